/*
 * Checks the stopwatch against a hand-set clock, then the real clock, and last the start-up count
 * and memory lock of nested System objects. The fake clock is global state, so it is installed
 * only for the scope of the test that needs it.
 */
#include "core/Core_Memory.h"
#include "core/Core_System.h"

#include <gtest/gtest.h>

namespace {

double g_fakeNow = 0.0;
double FakeClock() { return g_fakeNow; }

struct FakeClockScope {
    FakeClockScope() { Core::SetClockSource(&FakeClock); }
    // Without this, later GetTime calls would go on returning g_fakeNow.
    ~FakeClockScope() { Core::SetClockSource(nullptr); }
};

TEST(Stopwatch, MeasuresFromTheFirstStart)
{
    FakeClockScope clock;
    Core::Stopwatch watch;
    EXPECT_DOUBLE_EQ(watch.GetElapsed(), 0.0);
    g_fakeNow = 100.0;
    watch.Start();
    g_fakeNow = 150.0;
    watch.Start(); // a second start keeps the first start time
    g_fakeNow = 175.5;
    // 175.5 - 100 = 75.5; had the second Start counted, the result would be 25.5.
    EXPECT_DOUBLE_EQ(watch.GetElapsed(), 75.5);
    watch.Reset();
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_DOUBLE_EQ(watch.GetElapsed(), 0.0);
}

TEST(Clock, IsMonotonicMilliseconds)
{
    const double a = Core::GetTime();
    const double b = Core::GetTime();
    EXPECT_GT(a, 0.0);
    EXPECT_GE(b, a);
}

TEST(CoreSystem, StartUpAndShutDownNest)
{
    // The lock is expected to be released at the end, which holds only if no other System is
    // alive.
    ASSERT_EQ(Core::System::GetLiveCount(), 0);
    {
        Core::System outer;
        EXPECT_TRUE(outer.UsesHighResolutionCounter());
        EXPECT_TRUE(Core::IsMemoryLockEngaged());
        {
            Core::System inner;
            EXPECT_EQ(Core::System::GetLiveCount(), 2);
        }
        // The inner shut-down leaves the outer one's lock in place.
        EXPECT_TRUE(Core::IsMemoryLockEngaged());
        delete new int(5);
    }
    EXPECT_FALSE(Core::IsMemoryLockEngaged());
    EXPECT_GT(Core::GetTime(), 0.0); // the clock works after shut-down
}

} // namespace
