#include "core/Core_ProcessState.h"

#include <cassert>

namespace Core {

namespace {

// Filled while static objects are made, in no particular order across files: a plain array needs no
// construction, so a registration can never run before its list exists.
constexpr int kMaxResets = 32;
StateReset g_resets[kMaxResets];
int g_resetCount = 0;

} // namespace

bool RegisterStateReset(StateReset reset)
{
    assert(reset && g_resetCount < kMaxResets);
    if (reset && g_resetCount < kMaxResets)
        g_resets[g_resetCount++] = reset;
    return true;
}

void ResetProcessState()
{
    for (int i = g_resetCount - 1; i >= 0; --i)
        g_resets[i]();
}

} // namespace Core
