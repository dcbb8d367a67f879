// Threads and synchronisation objects on POSIX threads.
//
// A manager creates detached threads with a chosen priority, keeps a record of each running one,
// lets a thread body ask whether it should stop, and owns the mutexes, read-write locks and
// condition variables it creates. Destroying a manager asks its threads to stop, waits up to
// 500 ms for them, and hands those still running to the process-wide fallback manager, which is
// never destroyed, so a late thread always ends against a live mutex and list.
//
// Threads are never joined. Handles are addresses of the POSIX objects inside the manager; every
// operation accepts a null handle and then reports false or does nothing.
//
// Built as its own library, vw_platform_threads, on core alone: components that need threads and
// locks but no window (audio, network) link it without the rest of the platform layer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <pthread.h>

namespace PAL {

class ThreadManager;

struct Thread {
    using Function = void (*)(Thread*);

    pthread_t handle{};
    pthread_attr_t attribute{};
    Function entry = nullptr;
    Function finish = nullptr;
    void* userData = nullptr;
    // Written under the manager's mutex, read by the thread body without it.
    std::atomic<ThreadManager*> owner{nullptr};
    // Raised only through RequestStop, so a thread sleeping in ThreadManager::Sleep wakes at once.
    std::atomic<bool> stopRequested{false};
    std::atomic<int> status{0};
    // What ThreadManager::Sleep waits on; RequestStop signals it.
    std::mutex wakeMutex;
    std::condition_variable wake;

    // True while no stop was requested and the thread has a manager; otherwise marks the thread as
    // having seen the stop (status -1) and returns false.
    static bool IsRunning(Thread* thread);
    // Sets stopRequested and wakes the thread if it sleeps.
    void RequestStop();
};

using MutexHandle = pthread_mutex_t*;
using ReadWriteLockHandle = pthread_rwlock_t*;
using ConditionHandle = pthread_cond_t*;

struct PriorityLevels {
    int lowest;
    int belowNormal;
    int normal;
    int aboveNormal;
    int highest;
};

class ThreadManager {
public:
    ThreadManager();
    ~ThreadManager();
    ThreadManager(const ThreadManager&) = delete;
    ThreadManager& operator=(const ThreadManager&) = delete;

    // The five process-wide priority levels of the default scheduling policy.
    static const PriorityLevels& GetPriorities();

    // The process-wide Core manager, and the fallback that adopts threads of destroyed managers.
    static ThreadManager& GetCoreManager();
    static ThreadManager& GetFallbackManager();

    Thread* CreateThread(Thread::Function entry, Thread::Function finish, void* userData, int priority,
        bool inheritPriority);
    void StopThread(Thread* thread, bool lowerPriority);
    void StopAllThreads(bool lowerPriority);

    // Sleeps ms milliseconds. With a thread and ms > 0 the sleep ends early (returning false, status
    // -1) once the thread is asked to stop or loses its manager. It waits on the thread's condition
    // variable rather than polling, so an idle sleeper costs no CPU and a stop request ends the
    // sleep at once.
    static bool Sleep(unsigned ms, Thread* thread);

    MutexHandle CreateMutex(int kind);
    void DestroyMutex(MutexHandle mutex);
    static bool LockMutex(MutexHandle mutex);
    // Takes the mutex only when nobody holds it; false otherwise (nothing waits).
    static bool TryLockMutex(MutexHandle mutex);
    static bool UnlockMutex(MutexHandle mutex);

    ReadWriteLockHandle CreateReadWriteLock();
    static bool ReadLock(ReadWriteLockHandle lock);
    static bool WriteLock(ReadWriteLockHandle lock);
    static bool TryWriteLock(ReadWriteLockHandle lock);
    static bool UnlockReadWriteLock(ReadWriteLockHandle lock);
    void DestroyReadWriteLock(ReadWriteLockHandle lock);

    ConditionHandle CreateCondition();
    static bool SignalCondition(ConditionHandle condition, bool all);
    static bool WaitCondition(ConditionHandle condition, MutexHandle lockedMutex);
    void DestroyCondition(ConditionHandle condition);

    // Number of threads listed under this manager.
    int GetThreadCount();
    bool IsShuttingDown() const { return m_shuttingDown; }
    // Test seam: the number of 1 ms waits for threads at destruction (500).
    void SetWaitBudget(int waits) { m_waitBudget = waits; }

private:
    static void* ThreadMain(void* record);
    void DestroyMutexEntry(pthread_mutex_t& mutex);

    [[maybe_unused]] pthread_t m_creator;
    std::list<Thread*> m_threads;
    std::list<pthread_mutex_t> m_mutexes;
    std::list<pthread_rwlock_t> m_readWriteLocks;
    std::list<pthread_cond_t> m_conditions;
    MutexHandle m_ownMutex = nullptr;
    bool m_shuttingDown = false;
    int m_waitBudget = 500;
};

// Scoped locks: the lock is taken on construction and released on every way out of the scope, so
// no early return can leave it held. Take locks through these rather than pairs of Lock and Unlock
// calls. A null handle, or a lock that cannot be taken, holds nothing: IsLocked says so, and code
// that must not run unlocked checks it.
class MutexGuard {
public:
    explicit MutexGuard(MutexHandle mutex) : m_mutex(mutex), m_locked(ThreadManager::LockMutex(mutex)) {}
    ~MutexGuard()
    {
        if (m_locked)
            ThreadManager::UnlockMutex(m_mutex);
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

    bool IsLocked() const { return m_locked; }
    // The held mutex, for ThreadManager::WaitCondition (which gives it back locked); null if none.
    MutexHandle GetHandle() const { return m_locked ? m_mutex : nullptr; }
    // Tries once more to take the mutex when the guard does not hold it (its first lock failed, or
    // a MutexUnlockGuard could not take it back); true when held. A loop that cannot go on unlocked
    // repeats it.
    bool Relock()
    {
        if (!m_locked)
            m_locked = ThreadManager::LockMutex(m_mutex);
        return m_locked;
    }

private:
    friend class MutexUnlockGuard;
    MutexHandle m_mutex;
    bool m_locked;
};

// The opposite stretch inside a MutexGuard's scope: lets the guarded mutex go for this scope (a
// callback or a sleep that must not run under it) and takes it back on every way out. The enclosing
// guard knows whether that worked: IsLocked is false after the scope when the lock could not be
// taken again, and the guard then unlocks nothing.
class MutexUnlockGuard {
public:
    explicit MutexUnlockGuard(MutexGuard& held)
        : m_held(held), m_released(held.m_locked && ThreadManager::UnlockMutex(held.m_mutex))
    {
        if (m_released)
            held.m_locked = false;
    }
    ~MutexUnlockGuard()
    {
        if (m_released)
            m_held.Relock();
    }
    MutexUnlockGuard(const MutexUnlockGuard&) = delete;
    MutexUnlockGuard& operator=(const MutexUnlockGuard&) = delete;

private:
    MutexGuard& m_held;
    bool m_released;
};

// Shared (read) hold of a read-write lock for the scope.
class ReadLockGuard {
public:
    explicit ReadLockGuard(ReadWriteLockHandle lock) : m_lock(ThreadManager::ReadLock(lock) ? lock : nullptr) {}
    ~ReadLockGuard()
    {
        if (m_lock)
            ThreadManager::UnlockReadWriteLock(m_lock);
    }
    ReadLockGuard(const ReadLockGuard&) = delete;
    ReadLockGuard& operator=(const ReadLockGuard&) = delete;

    bool IsLocked() const { return m_lock != nullptr; }

private:
    ReadWriteLockHandle m_lock;
};

// Exclusive (write) hold of a read-write lock for the scope.
class WriteLockGuard {
public:
    explicit WriteLockGuard(ReadWriteLockHandle lock) : m_lock(ThreadManager::WriteLock(lock) ? lock : nullptr) {}
    ~WriteLockGuard()
    {
        if (m_lock)
            ThreadManager::UnlockReadWriteLock(m_lock);
    }
    WriteLockGuard(const WriteLockGuard&) = delete;
    WriteLockGuard& operator=(const WriteLockGuard&) = delete;

    bool IsLocked() const { return m_lock != nullptr; }

private:
    ReadWriteLockHandle m_lock;
};

} // namespace PAL
