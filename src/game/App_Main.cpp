// The process entry point: hands over to the main function; the command line is not used.
#include "app/Engine_Application.h"

int main(int, char**)
{
    return Engine::MainFunction(&CreateApplication, "");
}
