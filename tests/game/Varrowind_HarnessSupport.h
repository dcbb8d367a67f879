// What the tests of the running game share beside the harness itself (the window test runs the
// program in a process of its own): finding the game's window with xdotool; the mix that OpenAL
// Soft's wave backend wrote is read by Varrowind_WaveSupport.h.
#pragma once

#include "TestSupport.h"
#include "Varrowind_WaveSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/types.h>

namespace VarrowindTest {

inline bool XdotoolAvailable()
{
    return std::system("command -v xdotool > /dev/null 2>&1") == 0;
}

// The window titled exactly "Varrowind" of process `pid`, found the way a script finds it; 0 when
// there is none. Other programs of the test run may show windows of the same title.
inline unsigned long FindGameWindow(pid_t pid)
{
    const std::string found = TestSupport::CaptureCommand("xdotool search --pid " + std::to_string(pid) +
                                                          " --name '^Varrowind$' 2>/dev/null | tail -n 1");
    return found.empty() ? 0 : std::strtoul(found.c_str(), nullptr, 10);
}

} // namespace VarrowindTest
