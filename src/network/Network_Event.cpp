#include "network/Network_Event.h"

#include "network/Network_Frame.h"

namespace Network {

NetEvent::NetEvent(int eventKind, Kel_Session* owner, int socketKey, NetSocket* record, const NetAddress& peer,
    EventCallback function)
    : callback(function), kind(eventKind), session(owner), key(socketKey), socket(record), address(peer)
{
}

void NetEvent::SetData(std::uint8_t* message)
{
    data = message;
    if (!message) {
        ClearData();
        return;
    }
    dataSize = ReadInt32(message + 4);
    messageKind = ReadInt32(message);
    payload = message + kHeaderLength;
    payloadLength = dataSize - kHeaderLength;
}

void NetEvent::ClearData()
{
    data = nullptr;
    dataSize = 0;
    payload = nullptr;
    payloadLength = 0;
}

bool DispatchEvent(NetEvent* event)
{
    if (event->kind == DataReceived) {
        const bool release = !event->callback || event->callback(event);
        if (release) {
            delete[] event->data;
            event->ClearData();
        }
        return release;
    }
    return event->callback ? event->callback(event) : false;
}

void DispatchEvents(EventList& events)
{
    for (NetEvent& event : events)
        DispatchEvent(&event);
}

void FreeEventData(EventList& events)
{
    for (NetEvent& event : events)
        delete[] event.data;
    events.clear();
}

EventQueue::~EventQueue()
{
    Release();
}

PAL::MutexHandle EventQueue::CreateMutex()
{
    std::lock_guard<std::mutex> guard(m_handleGuard);
    return m_threadManager.CreateMutex(0);
}

void EventQueue::DestroyMutex(PAL::MutexHandle& mutex)
{
    std::lock_guard<std::mutex> guard(m_handleGuard);
    m_threadManager.DestroyMutex(mutex);
    mutex = nullptr;
}

PAL::ReadWriteLockHandle EventQueue::CreateReadWriteLock()
{
    std::lock_guard<std::mutex> guard(m_handleGuard);
    return m_threadManager.CreateReadWriteLock();
}

void EventQueue::DestroyReadWriteLock(PAL::ReadWriteLockHandle& lock)
{
    std::lock_guard<std::mutex> guard(m_handleGuard);
    m_threadManager.DestroyReadWriteLock(lock);
    lock = nullptr;
}

PAL::ConditionHandle EventQueue::CreateCondition()
{
    std::lock_guard<std::mutex> guard(m_handleGuard);
    return m_threadManager.CreateCondition();
}

void EventQueue::DestroyCondition(PAL::ConditionHandle& condition)
{
    std::lock_guard<std::mutex> guard(m_handleGuard);
    m_threadManager.DestroyCondition(condition);
    condition = nullptr;
}

bool EventQueue::Configure(DispatchFunction dispatch, bool threaded, int maximumWorkers, int priority, int idleSleep)
{
    m_dispatch = dispatch;
    m_maximumWorkers = maximumWorkers;
    m_idleSleep = idleSleep;
    m_stopping = false;
    m_queueMutex = CreateMutex();
    m_finishMutex = CreateMutex();
    m_finishCondition = CreateCondition();
    if (!m_queueMutex || !m_finishMutex || !m_finishCondition) {
        Release();
        return false;
    }
    m_mode = !threaded ? DeliveryPolled : maximumWorkers > 0 ? DeliveryWorkers : DeliveryDispatcher;
    m_runningWorkers = 0;
    if (m_mode != DeliveryPolled) {
        m_dispatcherEnded = false;
        m_dispatcherThread = m_threadManager.CreateThread(
            m_mode == DeliveryWorkers ? &EventQueue::WorkerDispatcherThread : &EventQueue::DispatcherThread, nullptr,
            this, priority, false);
        if (!m_dispatcherThread) {
            Release();
            return false;
        }
    }
    return true;
}

bool EventQueue::Push(const NetEvent& event, PAL::Thread* thread)
{
    if (m_stopping || !m_queueMutex || !thread || thread->stopRequested)
        return false;
    if (!PAL::ThreadManager::LockMutex(m_queueMutex))
        return false;
    if (m_stopping || thread->stopRequested) {
        PAL::ThreadManager::UnlockMutex(m_queueMutex);
        return false;
    }
    m_events.push_back(event);
    PAL::ThreadManager::UnlockMutex(m_queueMutex);
    return true;
}

bool EventQueue::Append(const NetEvent& event)
{
    if (m_stopping || !PAL::ThreadManager::LockMutex(m_queueMutex))
        return false;
    const bool queued = !m_stopping;
    if (queued)
        m_events.push_back(event);
    PAL::ThreadManager::UnlockMutex(m_queueMutex);
    return queued;
}

std::size_t EventQueue::GetQueuedCount()
{
    if (!PAL::ThreadManager::LockMutex(m_queueMutex))
        return m_events.size();
    const std::size_t count = m_events.size();
    PAL::ThreadManager::UnlockMutex(m_queueMutex);
    return count;
}

void EventQueue::DeliverOldest()
{
    (m_dispatch ? m_dispatch : &DispatchEvent)(&m_events.front());
    m_events.pop_front();
}

void EventQueue::ProcessEvents(int timeBudget, int idleLimit, int& delivered, int& remaining)
{
    m_pollStopwatch.Reset();
    m_pollStopwatch.Start();
    Core::Stopwatch sleepStopwatch;
    sleepStopwatch.Start();
    double oversleep = 0.0;
    delivered = 0;
    if (!m_queueMutex)
        return;
    while (m_pollStopwatch.GetElapsed() < timeBudget) {
        if (!PAL::ThreadManager::LockMutex(m_queueMutex))
            continue;
        if (!m_events.empty()) {
            DeliverOldest();
            ++delivered;
            remaining = static_cast<int>(m_events.size());
            PAL::ThreadManager::UnlockMutex(m_queueMutex);
            continue;
        }
        PAL::ThreadManager::UnlockMutex(m_queueMutex);
        if (m_pollStopwatch.GetElapsed() >= idleLimit)
            return;
        if (m_idleSleep > 0 && sleepStopwatch.GetElapsed() > oversleep) {
            sleepStopwatch.Reset();
            sleepStopwatch.Start();
            PAL::ThreadManager::Sleep(static_cast<unsigned>(m_idleSleep), nullptr);
            oversleep = sleepStopwatch.GetElapsed() - m_idleSleep;
            sleepStopwatch.Reset();
            sleepStopwatch.Start();
        } else {
            PAL::ThreadManager::Sleep(0, nullptr);
        }
    }
}

void EventQueue::DispatcherThread(PAL::Thread* thread)
{
    auto* queue = static_cast<EventQueue*>(thread->userData);
    for (;;) {
        if (!PAL::ThreadManager::LockMutex(queue->m_queueMutex))
            continue;
        if (!PAL::Thread::IsRunning(thread))
            break;
        if (queue->m_events.empty()) {
            PAL::ThreadManager::UnlockMutex(queue->m_queueMutex);
            PAL::ThreadManager::Sleep(static_cast<unsigned>(queue->m_idleSleep), thread);
            continue;
        }
        queue->DeliverOldest();
        PAL::ThreadManager::UnlockMutex(queue->m_queueMutex);
    }
    queue->EndDispatcher();
    thread->userData = nullptr;
}

// Leaves a dispatcher loop that broke out with the queue mutex held.
void EventQueue::EndDispatcher()
{
    PAL::ThreadManager::UnlockMutex(m_queueMutex);
    PAL::ThreadManager::LockMutex(m_finishMutex);
    m_dispatcherEnded = true;
    PAL::ThreadManager::SignalCondition(m_finishCondition, false);
    PAL::ThreadManager::UnlockMutex(m_finishMutex);
}

struct EventQueue::Worker {
    EventQueue* queue;
    NetEvent event;
    DispatchFunction dispatch;
};

void EventQueue::WorkerBody(PAL::Thread* thread)
{
    auto* worker = static_cast<Worker*>(thread->userData);
    worker->dispatch(&worker->event);
}

void EventQueue::WorkerFinish(PAL::Thread* thread)
{
    auto* worker = static_cast<Worker*>(thread->userData);
    // Counted down even when told to stop: StopDispatcher waits for every worker, so none can
    // touch the queue after it is gone.
    PAL::ThreadManager::LockMutex(worker->queue->m_queueMutex);
    --worker->queue->m_runningWorkers;
    PAL::ThreadManager::UnlockMutex(worker->queue->m_queueMutex);
    delete worker;
    thread->userData = nullptr;
}

void EventQueue::WorkerDispatcherThread(PAL::Thread* thread)
{
    auto* queue = static_cast<EventQueue*>(thread->userData);
    for (;;) {
        if (!PAL::ThreadManager::LockMutex(queue->m_queueMutex))
            continue;
        if (!PAL::Thread::IsRunning(thread))
            break;
        bool started = false;
        if (queue->m_runningWorkers < queue->m_maximumWorkers && !queue->m_events.empty()) {
            auto* worker = new Worker{queue, queue->m_events.front(), queue->m_dispatch ? queue->m_dispatch : &DispatchEvent};
            ++queue->m_runningWorkers;
            if (queue->m_threadManager.CreateThread(&EventQueue::WorkerBody, &EventQueue::WorkerFinish, worker, 0, true)) {
                queue->m_events.pop_front();
                started = true;
            } else {
                // The event stays queued for another try.
                --queue->m_runningWorkers;
                delete worker;
            }
        }
        PAL::ThreadManager::UnlockMutex(queue->m_queueMutex);
        if (!started)
            PAL::ThreadManager::Sleep(static_cast<unsigned>(queue->m_idleSleep), thread);
    }
    queue->EndDispatcher();
    thread->userData = nullptr;
}

void EventQueue::StopDispatcher()
{
    if (m_stopping || !m_dispatcherThread)
        return;
    PAL::ThreadManager::LockMutex(m_queueMutex);
    m_stopping = true;
    PAL::ThreadManager::LockMutex(m_finishMutex);
    // Only the dispatcher still runs by now: the session and broadcast threads have ended.
    m_threadManager.StopThread(m_dispatcherThread, false);
    PAL::ThreadManager::UnlockMutex(m_queueMutex);
    while (!m_dispatcherEnded)
        PAL::ThreadManager::WaitCondition(m_finishCondition, m_finishMutex);
    PAL::ThreadManager::UnlockMutex(m_finishMutex);
    m_dispatcherThread = nullptr;
    for (;;) {
        PAL::ThreadManager::LockMutex(m_queueMutex);
        const int running = m_runningWorkers;
        PAL::ThreadManager::UnlockMutex(m_queueMutex);
        if (running <= 0)
            break;
        PAL::ThreadManager::Sleep(1, nullptr);
    }
}

void EventQueue::DeliverAll()
{
    if (!m_queueMutex) {
        return;
    }
    PAL::ThreadManager::LockMutex(m_queueMutex);
    while (!m_events.empty())
        DeliverOldest();
    PAL::ThreadManager::UnlockMutex(m_queueMutex);
}

void EventQueue::Release()
{
    if (m_dispatcherThread)
        StopDispatcher();
    for (NetEvent& event : m_events)
        delete[] event.data;
    m_events.clear();
    DestroyMutex(m_queueMutex);
    DestroyMutex(m_finishMutex);
    DestroyCondition(m_finishCondition);
    m_stopping = true;
}

} // namespace Network
