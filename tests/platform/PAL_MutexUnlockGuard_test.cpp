// The unlock-for-a-scope guard: the stretch inside a guarded loop that runs without the mutex (a
// callback, a sleep) gives it back on every way out, and the enclosing guard still releases it once.
#include "platform/PAL_ThreadManager.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// True when nobody holds the mutex (the calling thread takes and gives it back to find out).
bool IsFree(PAL::MutexHandle mutex)
{
    if (pthread_mutex_trylock(mutex) != 0)
        return false;
    return PAL::ThreadManager::UnlockMutex(mutex);
}

} // namespace

TEST(MutexUnlockGuard, ReleasesForItsScopeAndTakesTheMutexBackOnEveryExit)
{
    PAL::ThreadManager manager;
    PAL::MutexHandle mutex = manager.CreateMutex(0);
    ASSERT_NE(mutex, nullptr);

    for (bool early : {true, false}) {
        {
            PAL::MutexGuard guard(mutex);
            ASSERT_TRUE(guard.IsLocked());
            [&] {
                PAL::MutexUnlockGuard unlocked(guard);
                EXPECT_FALSE(guard.IsLocked());
                EXPECT_EQ(guard.GetHandle(), nullptr);
                EXPECT_TRUE(IsFree(mutex)) << early;
                if (early)
                    return;
                EXPECT_TRUE(IsFree(mutex));
            }();
            EXPECT_TRUE(guard.IsLocked()) << early;
            EXPECT_EQ(guard.GetHandle(), mutex);
            EXPECT_EQ(pthread_mutex_trylock(mutex), EBUSY) << early;
        }
        // The enclosing guard released it once: the error-checking mutex refuses a second unlock.
        EXPECT_FALSE(PAL::ThreadManager::UnlockMutex(mutex)) << early;
        EXPECT_TRUE(IsFree(mutex)) << early;
    }

    // Inside a guard that holds nothing, it neither unlocks nor takes anything.
    {
        PAL::MutexGuard none(nullptr);
        {
            PAL::MutexUnlockGuard unlocked(none);
        }
        EXPECT_FALSE(none.IsLocked());
        EXPECT_FALSE(none.Relock());
    }
    manager.DestroyMutex(mutex);
}
