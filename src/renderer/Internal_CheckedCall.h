// The renderer's checked window-system calls (context creation, making a context current, the swap
// interval) go through the platform's fatal path: the call is recorded, made, and a failure shows
// the "Error" box and ends the process.
#pragma once

#include "platform/PAL_Platform.h"

// `expression` makes the call and is true when it failed.
#define VW_RENDERER_CHECK(expression, call, function)                  \
    do {                                                               \
        ::PAL::BeginWin32Call((call), (function), __LINE__, __FILE__); \
        ::PAL::CheckWin32Call(expression);                             \
    } while (0)
