// The process entry point: hands over to the main function; the command line is not used.
#include "app/Engine_Application.h"
#include "core/Core_Memory.h"

int main(int, char**)
{
    Core::ConfigureHeap();
    return Engine::MainFunction(&CreateApplication, "");
}
