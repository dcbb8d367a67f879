#include "platform/PAL_ThreadManager.h"

#include "core/Core_Memory.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <sched.h>
#include <utility>

// Core's memory lock must not be disengaged while a managed thread may still allocate.
namespace Core {
void NoteManagedThreadStarted();
void NoteManagedThreadEnded();
}

namespace PAL {

namespace {

// Guards the owner field of every thread record across managers, so a thread that ends while its
// manager hands it to the fallback manager always locks the list it is really on. Never destroyed.
pthread_mutex_t g_ownerMutex = PTHREAD_MUTEX_INITIALIZER;

PriorityLevels g_priorities{};
bool g_prioritiesComputed = false;

// Synchronisation objects whose destruction would have been undefined (still held by another
// thread). They are parked here for the rest of the process instead of being destroyed.
template <typename T>
std::list<T>& Graveyard()
{
    static auto* list = new std::list<T>();
    return *list;
}

void SleepMilliseconds(unsigned ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec duration{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&duration, &duration) == -1 && errno == EINTR) {
    }
}

// A thread attribute initialised on construction and destroyed on every way out of the scope, or
// earlier through Destroy while the record that holds it is certainly alive.
class AttributeGuard {
public:
    explicit AttributeGuard(pthread_attr_t& attribute)
        : m_attribute(pthread_attr_init(&attribute) == 0 ? &attribute : nullptr)
    {
    }
    ~AttributeGuard() { Destroy(); }
    AttributeGuard(const AttributeGuard&) = delete;
    AttributeGuard& operator=(const AttributeGuard&) = delete;

    bool IsReady() const { return m_attribute != nullptr; }
    void Destroy()
    {
        if (m_attribute)
            pthread_attr_destroy(std::exchange(m_attribute, nullptr));
    }

private:
    pthread_attr_t* m_attribute;
};

template <typename T>
typename std::list<T>::iterator FindEntry(std::list<T>& list, const T* handle)
{
    return std::find_if(list.begin(), list.end(), [handle](const T& entry) { return &entry == handle; });
}

} // namespace

void Thread::RequestStop()
{
    // Raised under the sleeper's mutex and signalled before it is let go: a sleeper that has just
    // tested the flag is then already waiting, and the record cannot end under the signal.
    std::lock_guard<std::mutex> lock(wakeMutex);
    stopRequested = true;
    wake.notify_all();
}

bool Thread::IsRunning(Thread* thread)
{
    if (!thread)
        return false;
    if (!thread->stopRequested && thread->owner)
        return true;
    thread->status = -1;
    return false;
}

const PriorityLevels& ThreadManager::GetPriorities()
{
    if (!g_prioritiesComputed) {
        const int lowest = sched_get_priority_min(SCHED_OTHER);
        const int highest = sched_get_priority_max(SCHED_OTHER);
        const int normal = (lowest + highest) / 2;
        g_priorities = {lowest, lowest + (normal - lowest) / 2, normal, normal + (highest - normal) / 2, highest};
        g_prioritiesComputed = true;
    }
    return g_priorities;
}

ThreadManager& ThreadManager::GetCoreManager()
{
    static ThreadManager manager;
    return manager;
}

ThreadManager& ThreadManager::GetFallbackManager()
{
    // Never destroyed: threads adopted at exit end against its mutex and list whenever they finish.
    static ThreadManager* manager = new ThreadManager();
    return *manager;
}

ThreadManager::ThreadManager()
    : m_creator(pthread_self())
{
    GetPriorities();
    m_ownMutex = CreateMutex(0);
}

ThreadManager::~ThreadManager()
{
    m_shuttingDown = true;
    StopAllThreads(false);
    while (!m_mutexes.empty())
        DestroyMutexEntry(m_mutexes.front());
    m_ownMutex = nullptr;
    while (!m_readWriteLocks.empty())
        DestroyReadWriteLock(&m_readWriteLocks.front());
    while (!m_conditions.empty())
        DestroyCondition(&m_conditions.front());
}

Thread* ThreadManager::CreateThread(Thread::Function entry, Thread::Function finish, void* userData, int priority,
    bool inheritPriority)
{
    std::unique_ptr<Thread> record(new ("PAL_ThreadManager", __LINE__) Thread());
    AttributeGuard attribute(record->attribute);
    if (!attribute.IsReady())
        return nullptr;
    sched_param parameter{};
    parameter.sched_priority = priority;
    const bool prepared = pthread_attr_setdetachstate(&record->attribute, PTHREAD_CREATE_DETACHED) == 0
        && pthread_attr_setschedpolicy(&record->attribute, SCHED_OTHER) == 0
        && pthread_attr_setschedparam(&record->attribute, &parameter) == 0
        && pthread_attr_setinheritsched(&record->attribute,
               inheritPriority ? PTHREAD_INHERIT_SCHED : PTHREAD_EXPLICIT_SCHED) == 0;
    if (!prepared)
        return nullptr;
    record->entry = entry;
    record->finish = finish;
    record->userData = userData;
    record->owner = this;

    MutexGuard listGuard(m_ownMutex);
    if (!listGuard.IsLocked())
        return nullptr;
    m_threads.push_back(record.get());
    Core::NoteManagedThreadStarted();
    // The handle is written before the thread can remove itself: it must take m_ownMutex first.
    if (pthread_create(&record->handle, &record->attribute, &ThreadManager::ThreadMain, record.get()) != 0) {
        Core::NoteManagedThreadEnded();
        m_threads.pop_back();
        return nullptr;
    }
    // From here the thread owns the record and frees it once it has removed itself from the list,
    // which it cannot do before m_ownMutex is let go: the attribute inside it goes first.
    attribute.Destroy();
    return record.release();
}

void* ThreadManager::ThreadMain(void* argument)
{
    auto* record = static_cast<Thread*>(argument);
    if (record->entry)
        record->entry(record);
    if (record->finish)
        record->finish(record);

    bool removed = false;
    {
        MutexGuard ownerGuard(&g_ownerMutex);
        ThreadManager* owner = record->owner;
        MutexGuard listGuard(owner ? owner->m_ownMutex : nullptr);
        if (listGuard.IsLocked()) {
            owner->m_threads.remove(record);
            removed = true;
        }
    }
    if (removed)
        delete record;
    Core::NoteManagedThreadEnded();
    return nullptr;
}

void ThreadManager::StopThread(Thread* thread, bool lowerPriority)
{
    if (!thread)
        return;
    MutexGuard listGuard(m_ownMutex);
    if (!listGuard.IsLocked())
        return;
    thread->RequestStop();
    if (lowerPriority)
        pthread_setschedprio(thread->handle, GetPriorities().lowest);
}

void ThreadManager::StopAllThreads(bool lowerPriority)
{
    {
        MutexGuard listGuard(m_ownMutex);
        if (!listGuard.IsLocked())
            return;
        for (Thread* thread : m_threads) {
            thread->RequestStop();
            if (lowerPriority)
                pthread_setschedprio(thread->handle, GetPriorities().lowest);
        }
    }

    if (m_shuttingDown) {
        for (int wait = 0; wait < m_waitBudget && GetThreadCount() > 0; ++wait)
            SleepMilliseconds(1);
    }

    ThreadManager& fallback = GetFallbackManager();
    if (&fallback == this)
        return;
    MutexGuard ownerGuard(&g_ownerMutex);
    MutexGuard listGuard(m_ownMutex);
    if (!m_threads.empty()) {
        MutexGuard fallbackGuard(fallback.m_ownMutex);
        for (Thread* thread : m_threads)
            thread->owner = &fallback;
        fallback.m_threads.splice(fallback.m_threads.end(), m_threads);
    }
}

int ThreadManager::GetThreadCount()
{
    MutexGuard listGuard(m_ownMutex);
    return listGuard.IsLocked() ? static_cast<int>(m_threads.size()) : 0;
}

bool ThreadManager::Sleep(unsigned ms, Thread* thread)
{
    if (!thread || ms == 0) {
        SleepMilliseconds(ms);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool stopped = false;
    {
        std::unique_lock<std::mutex> lock(thread->wakeMutex);
        stopped = thread->wake.wait_until(lock, deadline,
            [thread] { return thread->stopRequested.load() || thread->owner.load() == nullptr; });
    }
    if (!stopped)
        return true;
    thread->status = -1;
    return false;
}

MutexHandle ThreadManager::CreateMutex(int /*kind*/)
{
    // Every caller asks for the normal kind. The error-checking type behaves the same for correct
    // use and lets destruction tell a mutex this thread holds from one another thread holds.
    m_mutexes.emplace_back();
    pthread_mutex_t& mutex = m_mutexes.back();
    pthread_mutexattr_t attribute;
    bool ok = pthread_mutexattr_init(&attribute) == 0;
    if (ok) {
        ok = pthread_mutexattr_settype(&attribute, PTHREAD_MUTEX_ERRORCHECK) == 0
            && pthread_mutex_init(&mutex, &attribute) == 0;
        pthread_mutexattr_destroy(&attribute);
    }
    if (!ok) {
        m_mutexes.pop_back();
        return nullptr;
    }
    return &mutex;
}

void ThreadManager::DestroyMutexEntry(pthread_mutex_t& mutex)
{
    auto it = FindEntry(m_mutexes, &mutex);
    if (it == m_mutexes.end())
        return;
    const int tried = pthread_mutex_trylock(&mutex);
    // Either we just took it, or this thread already held it (then the unlock succeeds); when
    // another thread holds it the unlock is refused and the mutex must not be destroyed.
    const bool released = pthread_mutex_unlock(&mutex) == 0;
    if (tried == 0 || released) {
        pthread_mutex_destroy(&mutex);
        m_mutexes.erase(it);
    } else {
        Graveyard<pthread_mutex_t>().splice(Graveyard<pthread_mutex_t>().end(), m_mutexes, it);
    }
}

void ThreadManager::DestroyMutex(MutexHandle mutex)
{
    if (!mutex)
        return;
    if (mutex == m_ownMutex)
        m_ownMutex = nullptr;
    DestroyMutexEntry(*mutex);
}

bool ThreadManager::LockMutex(MutexHandle mutex)
{
    return mutex && pthread_mutex_lock(mutex) == 0;
}

bool ThreadManager::TryLockMutex(MutexHandle mutex)
{
    return mutex && pthread_mutex_trylock(mutex) == 0;
}

bool ThreadManager::UnlockMutex(MutexHandle mutex)
{
    return mutex && pthread_mutex_unlock(mutex) == 0;
}

ReadWriteLockHandle ThreadManager::CreateReadWriteLock()
{
    m_readWriteLocks.emplace_back();
    if (pthread_rwlock_init(&m_readWriteLocks.back(), nullptr) != 0) {
        m_readWriteLocks.pop_back();
        return nullptr;
    }
    return &m_readWriteLocks.back();
}

bool ThreadManager::ReadLock(ReadWriteLockHandle lock)
{
    return lock && pthread_rwlock_rdlock(lock) == 0;
}

bool ThreadManager::WriteLock(ReadWriteLockHandle lock)
{
    return lock && pthread_rwlock_wrlock(lock) == 0;
}

bool ThreadManager::TryWriteLock(ReadWriteLockHandle lock)
{
    return lock && pthread_rwlock_trywrlock(lock) == 0;
}

bool ThreadManager::UnlockReadWriteLock(ReadWriteLockHandle lock)
{
    return lock && pthread_rwlock_unlock(lock) == 0;
}

void ThreadManager::DestroyReadWriteLock(ReadWriteLockHandle lock)
{
    if (!lock)
        return;
    auto it = FindEntry(m_readWriteLocks, lock);
    if (it == m_readWriteLocks.end())
        return;
    // Only a lock nobody holds may be destroyed; one still held elsewhere is parked, never unlocked
    // on another holder's behalf.
    if (pthread_rwlock_trywrlock(lock) == 0) {
        pthread_rwlock_unlock(lock);
        pthread_rwlock_destroy(lock);
        m_readWriteLocks.erase(it);
    } else {
        Graveyard<pthread_rwlock_t>().splice(Graveyard<pthread_rwlock_t>().end(), m_readWriteLocks, it);
    }
}

ConditionHandle ThreadManager::CreateCondition()
{
    m_conditions.emplace_back();
    if (pthread_cond_init(&m_conditions.back(), nullptr) != 0) {
        m_conditions.pop_back();
        return nullptr;
    }
    return &m_conditions.back();
}

bool ThreadManager::SignalCondition(ConditionHandle condition, bool all)
{
    if (!condition)
        return false;
    return (all ? pthread_cond_broadcast(condition) : pthread_cond_signal(condition)) == 0;
}

bool ThreadManager::WaitCondition(ConditionHandle condition, MutexHandle lockedMutex)
{
    return condition && lockedMutex && pthread_cond_wait(condition, lockedMutex) == 0;
}

void ThreadManager::DestroyCondition(ConditionHandle condition)
{
    if (!condition)
        return;
    auto it = FindEntry(m_conditions, condition);
    if (it == m_conditions.end())
        return;
    pthread_cond_broadcast(condition);
    pthread_cond_destroy(condition);
    m_conditions.erase(it);
}

} // namespace PAL
