#include "core/Core_ProcessState.h"
#include "core/Core_Random.h"

#include <gtest/gtest.h>

namespace {
int g_resetsRun = 0;
[[maybe_unused]] const bool g_testReset = Core::RegisterStateReset([] { ++g_resetsRun; });
} // namespace

// One call puts back every registered value: here the generator (seed 1 starts at 41) and a reset
// this test program registers, each run once per call.
TEST(CoreProcessState, ResetRunsEveryRegisteredResetOnce)
{
    Core::SeedRandom(12345);
    Core::DrawRandom();
    const int before = g_resetsRun;
    Core::ResetProcessState();
    EXPECT_EQ(Core::DrawRandom(), 41);
    EXPECT_EQ(g_resetsRun, before + 1);
}
