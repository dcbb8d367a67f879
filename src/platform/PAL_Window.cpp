#include "platform/PAL_Window.h"

namespace PAL {

namespace {
bool g_quitPosted = false;
}

bool PumpMessages()
{
    return !g_quitPosted;
}

void PostQuit()
{
    g_quitPosted = true;
}

void ResetQuit()
{
    g_quitPosted = false;
}

} // namespace PAL
