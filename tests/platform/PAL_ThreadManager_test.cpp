/*
 * Runs real threads to check how the thread manager sleeps, stops, waits for and hands over its
 * threads, and how its locks, conditions and guards behave. A thread body and its finish callback
 * report through a SleeperState passed as user data, which the test polls with WaitUntil before it
 * reads the results. Time limits are chosen so that a slow machine cannot turn a correct run into
 * a failure by waking late from a sleep. Thread counts of the shared fallback manager are compared
 * with the count taken at the start of the test.
 */
#include "platform/PAL_ThreadManager.h"

#include "core/Core_System.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot distort a measured wait.
double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits on the flag; the cap (a minute at the least) only keeps a broken thread from hanging the run.
void WaitUntil(const std::atomic<bool>& flag)
{
    // Returns without a word when the cap is reached, so a test that depends on the flag has to
    // check it afterwards.
    for (int i = 0; i < 60000 && !flag.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct SleeperState {
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    // This and statusAfter start at the values of an undisturbed sleep, so a test that expects a
    // stop cannot pass on the defaults.
    std::atomic<bool> sleepResult{true};
    std::atomic<int> statusAfter{0};
    std::atomic<double> sleptMs{0.0};
    // Not atomic, so it must be set before the thread is created.
    unsigned sleepMs = 100;
};

void SleeperBody(PAL::Thread* thread)
{
    auto* state = static_cast<SleeperState*>(thread->userData);
    // Set before the sleep, so a stop may arrive just before Sleep or during it; both have to end
    // it early.
    state->started = true;
    const auto start = Clock::now();
    state->sleepResult = PAL::ThreadManager::Sleep(state->sleepMs, thread);
    state->sleptMs = MillisecondsSince(start);
    // Read after Sleep returns, because an interrupted sleep leaves -1 here and a full one leaves
    // 0.
    state->statusAfter = thread->status.load();
}

void MarkFinished(PAL::Thread* thread)
{
    // The tests rely on this running after the body: once finished is set, the body's results are
    // complete.
    static_cast<SleeperState*>(thread->userData)->finished = true;
}

TEST(ThreadManager, PriorityLevelsAreOrdered)
{
    const auto& levels = PAL::ThreadManager::GetPriorities();
    // Neighbouring levels may be equal; only a reversed order fails.
    EXPECT_LE(levels.lowest, levels.belowNormal);
    EXPECT_LE(levels.belowNormal, levels.normal);
    EXPECT_LE(levels.normal, levels.aboveNormal);
    EXPECT_LE(levels.aboveNormal, levels.highest);
}

TEST(ThreadManager, SleepEndsSoonAfterAStopRequest)
{
    PAL::ThreadManager manager;
    SleeperState state;
    // Ten times the longest WaitUntil waits: the sleep can only have ended by the stop.
    state.sleepMs = 600000;
    PAL::Thread* thread = manager.CreateThread(&SleeperBody, &MarkFinished, &state,
        PAL::ThreadManager::GetPriorities().normal, false);
    ASSERT_NE(thread, nullptr);
    WaitUntil(state.started);
    manager.StopThread(thread, true);
    WaitUntil(state.finished);
    // Tells a real finish from a WaitUntil that gave up at its cap.
    EXPECT_TRUE(state.finished);
    EXPECT_FALSE(state.sleepResult);
    EXPECT_EQ(state.statusAfter, -1);
}

TEST(ThreadManager, SleepOfARunningThreadLastsItsTimeAndSucceeds)
{
    PAL::ThreadManager manager;
    SleeperState state;
    state.sleepMs = 40;
    ASSERT_NE(manager.CreateThread(&SleeperBody, &MarkFinished, &state, PAL::ThreadManager::GetPriorities().normal,
                  true),
        nullptr);
    WaitUntil(state.finished);
    ASSERT_TRUE(state.finished);
    EXPECT_TRUE(state.sleepResult);
    EXPECT_EQ(state.statusAfter, 0);
    // Only the lower bound is checked, since a busy machine may wake the thread late.
    EXPECT_GE(state.sleptMs, 40.0);
}

TEST(ThreadManager, ZeroSleepWithAThreadAlwaysSucceeds)
{
    // A bare record with no thread behind it is enough, because Sleep works on the record it is
    // given.
    PAL::Thread record;
    record.stopRequested = true;
    // A sleep of zero succeeds despite the pending stop, and one without a record has no stop to
    // notice. The 5 ms sleep is the one that fails, and it sets the status to -1.
    EXPECT_TRUE(PAL::ThreadManager::Sleep(0, &record));
    EXPECT_TRUE(PAL::ThreadManager::Sleep(1, nullptr));
    EXPECT_FALSE(PAL::ThreadManager::Sleep(5, &record));
    EXPECT_EQ(record.status, -1);
    EXPECT_FALSE(PAL::Thread::IsRunning(&record));
}

// The manager's end wakes the sleeping thread, which ends within the manager's wait instead of
// sleeping on: had it slept, the fallback manager would have adopted it. The sleep is ten times the
// longest the wait can last, so its end can never be taken for the wake.
TEST(ThreadManager, CooperativeThreadEndsWellBeforeTheWaitRunsOut)
{
    // Declared outside the manager's block, so it is still there while the thread writes its
    // results during the manager's destruction.
    SleeperState state;
    state.sleepMs = 600000;
    PAL::ThreadManager& fallback = PAL::ThreadManager::GetFallbackManager();
    const int adoptedBefore = fallback.GetThreadCount();
    {
        PAL::ThreadManager manager;
        // Waits of at least 1 ms each: however loaded the machine, a minute is enough for the wake.
        manager.SetWaitBudget(60000);
        ASSERT_NE(manager.CreateThread(&SleeperBody, &MarkFinished, &state, 0, true), nullptr);
        WaitUntil(state.started);
        // The manager must not end before the body runs, or the test would not show a sleeping
        // thread being woken.
        ASSERT_TRUE(state.started);
    }
    // Checked without another WaitUntil: the manager's destructor must itself have waited for the
    // thread.
    EXPECT_TRUE(state.finished);
    EXPECT_FALSE(state.sleepResult);
    EXPECT_EQ(state.statusAfter, -1);
    EXPECT_EQ(fallback.GetThreadCount(), adoptedBefore);
}

// Both flags are global because the thread goes on using them after its manager is gone.
std::atomic<bool> g_release{false};
std::atomic<bool> g_stubbornDone{false};

void StubbornBody(PAL::Thread* thread)
{
    // The user data is touched only here, before the loop; from then on the thread needs nothing
    // but the global flag.
    static_cast<SleeperState*>(thread->userData)->started = true;
    // Never looks at the stop request, so only g_release can end it.
    while (!g_release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ThreadManager, StubbornThreadIsWaitedForThenAdoptedByTheFallback)
{
    SleeperState state;
    PAL::ThreadManager& fallback = PAL::ThreadManager::GetFallbackManager();
    const int adoptedBefore = fallback.GetThreadCount();
    const auto start = Clock::now();
    {
        PAL::ThreadManager manager;
        ASSERT_NE(manager.CreateThread(&StubbornBody, [](PAL::Thread*) { g_stubbornDone = true; }, &state, 0, true),
            nullptr);
        WaitUntil(state.started);
    }
    const double waited = MillisecondsSince(start);
    // The time covers starting the thread as well as the manager's wait. The lower bound shows
    // that the manager did not give up at once, the upper one that it does not wait without end.
    EXPECT_GE(waited, 450.0);
    EXPECT_LT(waited, 5000.0);
    EXPECT_EQ(fallback.GetThreadCount(), adoptedBefore + 1);
    // When it finally ends it removes itself from the fallback manager's list.
    g_release = true;
    WaitUntil(g_stubbornDone);
    // The finish callback may run before the thread has left the list, so the count is polled as
    // well.
    for (int i = 0; i < 5000 && fallback.GetThreadCount() != adoptedBefore; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(fallback.GetThreadCount(), adoptedBefore);
}

TEST(ThreadManager, NullHandlesAreRefused)
{
    PAL::ThreadManager manager;
    EXPECT_FALSE(PAL::ThreadManager::LockMutex(nullptr));
    EXPECT_FALSE(PAL::ThreadManager::UnlockMutex(nullptr));
    EXPECT_FALSE(PAL::ThreadManager::ReadLock(nullptr));
    EXPECT_FALSE(PAL::ThreadManager::WriteLock(nullptr));
    EXPECT_FALSE(PAL::ThreadManager::TryWriteLock(nullptr));
    EXPECT_FALSE(PAL::ThreadManager::UnlockReadWriteLock(nullptr));
    EXPECT_FALSE(PAL::ThreadManager::SignalCondition(nullptr, true));
    EXPECT_FALSE(PAL::ThreadManager::WaitCondition(nullptr, nullptr));
    // These calls give no result to check; the test is that they return at all.
    manager.DestroyMutex(nullptr);
    manager.DestroyReadWriteLock(nullptr);
    manager.DestroyCondition(nullptr);
    manager.StopThread(nullptr, true);
    EXPECT_FALSE(PAL::Thread::IsRunning(nullptr));
}

TEST(ThreadManager, LocksAndConditionsWork)
{
    PAL::ThreadManager manager;
    PAL::MutexHandle mutex = manager.CreateMutex(0);
    PAL::ReadWriteLockHandle rw = manager.CreateReadWriteLock();
    PAL::ConditionHandle condition = manager.CreateCondition();
    ASSERT_TRUE(mutex && rw && condition);

    EXPECT_TRUE(PAL::ThreadManager::ReadLock(rw));
    EXPECT_TRUE(PAL::ThreadManager::ReadLock(rw));
    // Two read locks are held, so the try fails instead of blocking. Each needs its own unlock
    // before the write lock below can be had.
    EXPECT_FALSE(PAL::ThreadManager::TryWriteLock(rw));
    EXPECT_TRUE(PAL::ThreadManager::UnlockReadWriteLock(rw));
    EXPECT_TRUE(PAL::ThreadManager::UnlockReadWriteLock(rw));
    EXPECT_TRUE(PAL::ThreadManager::TryWriteLock(rw));
    EXPECT_TRUE(PAL::ThreadManager::UnlockReadWriteLock(rw));

    std::atomic<bool> ready{false};
    std::thread waker([&] {
        // Makes it likely that the main thread is already waiting, but the result does not depend
        // on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PAL::ThreadManager::LockMutex(mutex);
        // Changed while holding the mutex, so the main thread cannot miss the signal between
        // testing the flag and starting to wait.
        ready = true;
        PAL::ThreadManager::SignalCondition(condition, false);
        PAL::ThreadManager::UnlockMutex(mutex);
    });
    ASSERT_TRUE(PAL::ThreadManager::LockMutex(mutex));
    // Loops because a condition wait may return without a signal; the mutex is held again each
    // time the flag is tested.
    while (!ready)
        ASSERT_TRUE(PAL::ThreadManager::WaitCondition(condition, mutex));
    EXPECT_TRUE(PAL::ThreadManager::UnlockMutex(mutex));
    // The waker uses the mutex and the condition, so it must end before they are destroyed.
    waker.join();

    manager.DestroyCondition(condition);
    manager.DestroyReadWriteLock(rw);
    manager.DestroyMutex(mutex);
}

TEST(ThreadManager, DestroyingALockHeldByAnotherThreadNeverUnlocksIt)
{
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::atomic<bool> unlockedByOwner{false};
    {
        PAL::ThreadManager manager;
        PAL::MutexHandle mutex = manager.CreateMutex(0);
        PAL::ReadWriteLockHandle rw = manager.CreateReadWriteLock();
        std::thread holder([&] {
            PAL::ThreadManager::LockMutex(mutex);
            PAL::ThreadManager::ReadLock(rw);
            // Set only once both locks are taken, so the destroy calls below meet locks that
            // another thread holds.
            held = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The holder still owns both: its unlocks must succeed.
            unlockedByOwner = PAL::ThreadManager::UnlockMutex(mutex) && PAL::ThreadManager::UnlockReadWriteLock(rw);
        });
        WaitUntil(held);
        // Destroying comes before the release on purpose: the holder's later unlocks through the
        // same handles must still succeed.
        manager.DestroyMutex(mutex);
        manager.DestroyReadWriteLock(rw);
        release = true;
        // Joined inside the block, so the holder is done with the handles before the manager ends.
        holder.join();
    }
    EXPECT_TRUE(unlockedByOwner);
}

} // namespace

TEST(ThreadManager, GuardsHoldForTheScopeAndReleaseOnEveryExit)
{
    PAL::ThreadManager manager;
    PAL::MutexHandle mutex = manager.CreateMutex(0);
    PAL::ReadWriteLockHandle rw = manager.CreateReadWriteLock();
    ASSERT_TRUE(mutex && rw);

    // An early return and the end of the scope both release.
    for (bool early : {true, false}) {
        // The lambda gives the early return a scope of its own to leave, so the checks after it
        // run in both passes.
        [&] {
            PAL::MutexGuard mutexGuard(mutex);
            PAL::ReadLockGuard readGuard(rw);
            EXPECT_TRUE(mutexGuard.IsLocked() && readGuard.IsLocked());
            EXPECT_EQ(mutexGuard.GetHandle(), mutex);
            // A plain lock attempt that does not block, made on the raw handle, shows that the
            // guard really holds the mutex.
            EXPECT_EQ(pthread_mutex_trylock(mutex), EBUSY);
            EXPECT_FALSE(PAL::ThreadManager::TryWriteLock(rw));
            if (early)
                return;
        }();
        // The error-checking mutex refuses an unlock of a mutex nobody holds.
        EXPECT_FALSE(PAL::ThreadManager::UnlockMutex(mutex)) << early;
        {
            // Can take the lock only if the read guard has let go of it.
            PAL::WriteLockGuard writeGuard(rw);
            EXPECT_TRUE(writeGuard.IsLocked());
            EXPECT_FALSE(PAL::ThreadManager::TryWriteLock(rw));
        }
        EXPECT_TRUE(PAL::ThreadManager::TryWriteLock(rw)) << early;
        // Undoes the successful try above; otherwise the next pass could not take its read lock.
        EXPECT_TRUE(PAL::ThreadManager::UnlockReadWriteLock(rw));
    }

    // Null handles hold nothing and release nothing.
    PAL::MutexGuard noMutex(nullptr);
    PAL::ReadLockGuard noRead(nullptr);
    PAL::WriteLockGuard noWrite(nullptr);
    EXPECT_FALSE(noMutex.IsLocked() || noRead.IsLocked() || noWrite.IsLocked());
    EXPECT_EQ(noMutex.GetHandle(), nullptr);

    manager.DestroyReadWriteLock(rw);
    manager.DestroyMutex(mutex);
}
