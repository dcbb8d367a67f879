/*
 * Carries network events from the threads that produce them to callbacks, through a queue guarded
 * by one mutex. Push and Append number the events and signal waiters; strangers' events with a
 * source wait in a container of their own, and the lowest number across both containers goes out
 * next. Configure chooses who delivers: the caller of ProcessEvents, one dispatcher thread, or a
 * dispatcher that starts a worker thread for an event. At the end StopDispatcher must come before
 * DeliverAll if the rest is to be delivered by the caller, since Release discards whatever is
 * still queued.
 */
#include "network/Network_Event.h"

#include "network/Network_Frame.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

namespace Network {

namespace {

// The sessions whose callbacks the calling thread is inside, innermost last. Plain arrays: a
// session whose owner is destroyed at exit still delivers its closing events after the thread's
// own objects are gone. Deliveries nest only as deep as callbacks call into other sessions.
constexpr int kMaxNestedDeliveries = 32;
thread_local const Kel_Session* t_delivering[kMaxNestedDeliveries];
thread_local int t_deliveringDepth = 0;

class DeliveryScope {
public:
    explicit DeliveryScope(const Kel_Session* session)
    {
        // Deeper levels are counted but not recorded, so the destructor's decrement still
        // balances: a 33rd nested delivery raises the depth to 33 and writes no slot.
        if (t_deliveringDepth < kMaxNestedDeliveries)
            t_delivering[t_deliveringDepth] = session;
        ++t_deliveringDepth;
    }
    ~DeliveryScope() { --t_deliveringDepth; }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
};

} // namespace

// Answers for the calling thread alone, as the stack is thread-local; a delivery running on
// another thread gives false.
bool IsDeliveringFor(const Kel_Session* session)
{
    // The depth can exceed the array, so at depth 33 the 32 recorded sessions are searched.
    const int depth = t_deliveringDepth < kMaxNestedDeliveries ? t_deliveringDepth : kMaxNestedDeliveries;
    for (int level = 0; level < depth; ++level)
        if (t_delivering[level] == session)
            return true;
    return false;
}

NetEvent::NetEvent(int eventKind, Kel_Session* owner, int socketKey, NetSocket* record, const NetAddress& peer,
    EventCallback function)
    : callback(function), kind(eventKind), session(owner), key(socketKey), socket(record), address(peer)
{
}

// Takes over a framed message: its kind at byte 0, its total size with the header at byte 4, then
// the payload. The message must hold at least a full header. payload points into data, so it is
// valid only while this event keeps the message.
void NetEvent::SetData(MessageBlock message)
{
    if (!message) {
        ClearData();
        return;
    }
    data = std::move(message);
    dataSize = ReadInt32(data.get() + 4);
    messageKind = ReadInt32(data.get());
    payload = data.get() + kHeaderLength;
    payloadLength = dataSize - kHeaderLength;
}

void NetEvent::ClearData()
{
    data.reset();
    dataSize = 0;
    payload = nullptr;
    payloadLength = 0;
}

// For received data the callback's answer decides who keeps the message: true, or no callback at
// all, frees it here, while false leaves it in the event for whoever holds that. Other kinds
// return the callback's answer, or false without one.
bool DispatchEvent(NetEvent* event)
{
    // Marks the session as delivering for the length of the callback, which is what
    // IsDeliveringFor looks up.
    DeliveryScope scope(event->session);
    if (event->kind == DataReceived) {
        const bool release = !event->callback || event->callback(event);
        if (release)
            event->ClearData();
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
    events.clear();
}

EventQueue::~EventQueue()
{
    Release();
}

PAL::MutexHandle EventQueue::CreateMutex()
{
    // Handles are made and destroyed from several threads, BroadcastThread among them, so these
    // calls to the thread manager are serialised. The queue mutex could not do this, being made
    // here itself.
    std::lock_guard<std::mutex> guard(m_handleGuard);
    return m_threadManager.CreateMutex(0);
}

void EventQueue::DestroyMutex(PAL::MutexHandle& mutex)
{
    std::lock_guard<std::mutex> guard(m_handleGuard);
    m_threadManager.DestroyMutex(mutex);
    // Cleared through the reference, so that later tests of the handle, such as the one in Push,
    // see that it is gone.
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
    m_queueCondition = CreateCondition();
    m_finishMutex = CreateMutex();
    m_finishCondition = CreateCondition();
    if (!m_queueMutex || !m_queueCondition || !m_finishMutex || !m_finishCondition) {
        Release();
        return false;
    }
    // Without threaded the worker count is ignored and the owner polls. With it, a maximum of 4
    // gives worker threads and a maximum of 0 gives the single dispatcher that runs callbacks
    // itself.
    m_mode = !threaded ? DeliveryPolled : maximumWorkers > 0 ? DeliveryWorkers : DeliveryDispatcher;
    m_runningWorkers = 0;
    if (m_mode != DeliveryPolled) {
        // Reset before the thread exists; done afterwards, it could overwrite the flag of a
        // dispatcher that had already ended, and StopDispatcher would wait forever.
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

// Keeps the byte total and the loads per source in step with the containers, so it runs under the
// queue mutex, once as an event enters and once as it leaves. Messages of 100 and 40 bytes from
// source 7 give it a load of 2 and 140; taking out the first leaves 1 and 40, and taking out the
// second erases the entry.
void EventQueue::Count(const NetEvent& event, bool in)
{
    // By the size alone: an event moved out to a worker is counted out after the move.
    const std::size_t bytes = event.kind == DataReceived ? static_cast<std::size_t>(std::max(event.dataSize, 0)) : 0;
    if (in)
        m_queuedBytes += bytes;
    else
        m_queuedBytes -= std::min(m_queuedBytes, bytes);
    // Messages of source 0 add to the total bytes but get no load, so they cannot be picked by
    // FindHeaviestSource.
    if (event.source == 0 || event.kind != DataReceived)
        return;
    if (in) {
        SourceLoad& load = m_sourceLoads[event.source];
        ++load.count;
        load.bytes += bytes;
        return;
    }
    const auto found = m_sourceLoads.find(event.source);
    if (found == m_sourceLoads.end())
        return;
    found->second.bytes -= std::min(found->second.bytes, bytes);
    if (--found->second.count <= 0)
        m_sourceLoads.erase(found);
}

// On false the event has not been moved from, and the caller still owns its message. True can also
// mean that a closing was folded away and nothing was queued. full reports a reason only when a
// limit refused the event.
bool EventQueue::Push(NetEvent& event, PAL::Thread* thread, Full* full)
{
    if (full)
        *full = Full::No;
    if (m_stopping || !m_queueMutex || !thread || thread->stopRequested)
        return false;
    PAL::MutexGuard guard(m_queueMutex);
    // Tested again because a stop may arrive while this thread waits for the mutex.
    if (!guard.IsLocked() || m_stopping || thread->stopRequested)
        return false;
    if (FoldClosing(event))
        return true;
    // Only received data is held to the limits; other kinds enter a full queue too, so news of a
    // connection is not lost to a flood of messages. With a byte limit of 1000 and 900 queued, a
    // message of 100 still fits and one of 101 gives Full::Bytes. Full::Count is reported first
    // when both limits are hit.
    if (event.kind == DataReceived) {
        const bool strangersFull = event.stranger && m_strangerEvents.size() >= m_maximumStrangerEvents;
        const Full reason = m_events.size() + m_strangerEvents.size() >= m_maximumEvents || strangersFull
            ? Full::Count
            : m_queuedBytes + static_cast<std::size_t>(std::max(event.dataSize, 0)) > m_maximumBytes
            ? Full::Bytes
            : Full::No;
        if (reason != Full::No) {
            if (full)
                *full = reason;
            return false;
        }
    }
    Count(event, true);
    event.order = ++m_nextOrder;
    if (event.stranger && event.source != 0) {
        // Notes the order numbers of the waiting events, so FoldClosing and DropSource can find
        // them without a search.
        StrangerEvents& waiting = m_strangerSources[event.source];
        if (event.kind == ConnectionAccepted)
            waiting.accepted = event.order;
        else if (event.kind == DataReceived)
            waiting.message = event.order;
        m_strangerEvents.emplace(event.order, std::move(event));
    } else {
        m_events.push_back(std::move(event));
    }
    PAL::ThreadManager::SignalCondition(m_queueCondition, true);
    return true;
}

// Once enough stranger events wait, a connection that came and went before its accepted event was
// delivered disappears whole. With accepted waiting as 12 and a message as 15, both are removed
// and the closing is not queued. If accepted has already been taken, its number is 0 and the
// closing is queued as usual, so the receiver still learns of the end.
bool EventQueue::FoldClosing(const NetEvent& closing)
{
    if (!closing.stranger || closing.kind != ConnectionClosed || closing.source == 0
        || m_strangerEvents.size() < m_foldStrangerEvents)
        return false;
    const auto found = m_strangerSources.find(closing.source);
    if (found == m_strangerSources.end() || found->second.accepted == 0)
        return false;
    // A copy, because TakeStrangers zeroes the fields of the entry and erases it once both are 0.
    const StrangerEvents waiting = found->second;
    TakeStrangers(waiting.accepted);
    TakeStrangers(waiting.message);
    return true;
}

// Removes one stranger event by its number, keeping the counts and the source's entry in step.
// Order 0 means that no such event waits. Without a target the event is destroyed together with
// its message.
bool EventQueue::TakeStrangers(std::uint64_t order, NetEvent* into)
{
    const auto found = order == 0 ? m_strangerEvents.end() : m_strangerEvents.find(order);
    if (found == m_strangerEvents.end())
        return false;
    NetEvent& event = found->second;
    Count(event, false);
    if (const auto source = m_strangerSources.find(event.source); source != m_strangerSources.end()) {
        StrangerEvents& waiting = source->second;
        waiting.accepted = waiting.accepted == order ? 0 : waiting.accepted;
        waiting.message = waiting.message == order ? 0 : waiting.message;
        if (waiting.accepted == 0 && waiting.message == 0)
            m_strangerSources.erase(source);
    }
    if (into)
        *into = std::move(event);
    m_strangerEvents.erase(found);
    return true;
}

// Unlike Push this applies no limits and no folding, and it asks for no running thread, so an
// event can still enter after the producing thread was told to stop. Even a stranger's event goes
// into the common container here.
bool EventQueue::Append(NetEvent& event)
{
    if (m_stopping || !m_queueMutex)
        return false;
    PAL::MutexGuard guard(m_queueMutex);
    if (!guard.IsLocked() || m_stopping)
        return false;
    Count(event, true);
    event.order = ++m_nextOrder;
    m_events.push_back(std::move(event));
    PAL::ThreadManager::SignalCondition(m_queueCondition, true);
    return true;
}

std::size_t EventQueue::GetQueuedCount()
{
    PAL::MutexGuard guard(m_queueMutex);
    return m_events.size() + m_strangerEvents.size();
}

std::size_t EventQueue::GetStrangerCount()
{
    PAL::MutexGuard guard(m_queueMutex);
    return m_strangerEvents.size();
}

// Strangers count against their own limit and the common one. With limits of 10 and 100, 8
// strangers and 91 other events, two more would fit the first but make 101 in all, so the answer
// is false.
bool EventQueue::HasRoomForStrangers(std::size_t more)
{
    PAL::MutexGuard guard(m_queueMutex);
    return m_strangerEvents.size() + more <= m_maximumStrangerEvents
        && m_events.size() + m_strangerEvents.size() + more <= m_maximumEvents;
}

std::size_t EventQueue::GetQueuedBytes()
{
    PAL::MutexGuard guard(m_queueMutex);
    return m_queuedBytes;
}

// Gives the caller a snapshot to examine without holding the queue mutex; it is empty if the lock
// was not obtained.
void EventQueue::CopySourceLoads(std::unordered_map<std::uint64_t, SourceLoad>& loads)
{
    loads.clear();
    PAL::MutexGuard guard(m_queueMutex);
    if (guard.IsLocked())
        loads = m_sourceLoads;
}

// Returns 0 when no source has messages waiting. If one source has 3 messages of 10 bytes and
// another has 1 of 500, Full::Bytes picks the second and Full::Count the first.
std::uint64_t EventQueue::FindHeaviestSource(Full by)
{
    PAL::MutexGuard guard(m_queueMutex);
    std::uint64_t heaviest = 0;
    SourceLoad most;
    for (const auto& [source, load] : m_sourceLoads) {
        const bool more = by == Full::Bytes ? load.bytes > most.bytes : load.count > most.count;
        if (heaviest == 0 || more) {
            heaviest = source;
            most = load;
        }
    }
    return heaviest;
}

// Removes the waiting messages of one source and returns their number. Its other events stay, so
// the receiver still sees the connection open and close.
std::size_t EventQueue::DropSource(std::uint64_t source)
{
    if (source == 0)
        return 0;
    std::deque<NetEvent> dropped;
    {
        PAL::MutexGuard guard(m_queueMutex);
        // A load entry exists only while the source has messages waiting, so its absence saves the
        // scan.
        if (!guard.IsLocked() || m_sourceLoads.find(source) == m_sourceLoads.end())
            return 0;
        std::deque<NetEvent> kept;
        for (NetEvent& event : m_events) {
            const bool goes = event.kind == DataReceived && event.source == source;
            if (goes)
                Count(event, false);
            (goes ? dropped : kept).push_back(std::move(event));
        }
        m_events.swap(kept);
        // A stranger's one message waits apart.
        if (const auto stranger = m_strangerSources.find(source); stranger != m_strangerSources.end()) {
            NetEvent message;
            if (TakeStrangers(stranger->second.message, &message))
                dropped.push_back(std::move(message));
        }
    }
    // The messages are freed outside the lock.
    return dropped.size();
}

// A limit of 0 is raised to 1. Lowering a limit drops nothing already queued; it applies to later
// pushes.
void EventQueue::SetLimits(std::size_t events, std::size_t bytes)
{
    PAL::MutexGuard guard(m_queueMutex);
    m_maximumEvents = events > 0 ? events : 1;
    m_maximumBytes = bytes > 0 ? bytes : 1;
}

// foldFrom is taken as given: 0 allows folding however few stranger events wait.
void EventQueue::SetStrangerLimits(std::size_t events, std::size_t foldFrom)
{
    PAL::MutexGuard guard(m_queueMutex);
    m_maximumStrangerEvents = events > 0 ? events : 1;
    m_foldStrangerEvents = foldFrom;
}

// The shared numbering makes one queue of the two containers: a stranger's event 4 goes before a
// common event 6. The caller holds the queue mutex.
bool EventQueue::OldestIsStrangers() const
{
    return !m_strangerEvents.empty() && (m_events.empty() || m_strangerEvents.begin()->first < m_events.front().order);
}

// The queue must not be empty, and the reference is good only until that event is removed.
NetEvent& EventQueue::Oldest()
{
    return OldestIsStrangers() ? m_strangerEvents.begin()->second : m_events.front();
}

NetEvent EventQueue::TakeOldest()
{
    NetEvent event;
    if (OldestIsStrangers()) {
        TakeStrangers(m_strangerEvents.begin()->first, &event);
        return event;
    }
    event = std::move(m_events.front());
    m_events.pop_front();
    Count(event, false);
    return event;
}

// A function given to Configure replaces DispatchEvent altogether, including its DeliveryScope,
// unless it calls DispatchEvent itself.
void EventQueue::Deliver(NetEvent& event)
{
    (m_dispatch ? m_dispatch : &DispatchEvent)(&event);
}

// Needs the queue mutex held, and may return early, so the caller has to look at the queue again.
void EventQueue::WaitFor(double milliseconds)
{
    if (milliseconds <= 0.0)
        return;
    // The wait takes an absolute time, so the duration is added to the clock and the nanoseconds
    // carried over. For 1500.5 ms at .8 s past a second, the nanoseconds sum to 1300500000: the
    // seconds grow by 1 + 1 and 300500000 remain.
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    const auto whole = static_cast<long long>(milliseconds);
    const long long nanoseconds = until.tv_nsec + static_cast<long long>((milliseconds - static_cast<double>(whole)) * 1e6)
        + (whole % 1000) * 1000000LL;
    until.tv_sec += static_cast<time_t>(whole / 1000 + nanoseconds / 1000000000LL);
    until.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    pthread_cond_timedwait(m_queueCondition, m_queueMutex, &until);
}

// Callbacks run with no lock of the queue held: the session thread keeps queueing meanwhile, and a
// callback may call any operation of the session that does not wait for its own delivery.
void EventQueue::ProcessEvents(int timeBudget, int idleLimit, int& delivered, int& remaining)
{
    // Local: a callback may poll again from inside this call.
    Core::Stopwatch pollStopwatch;
    pollStopwatch.Start();
    // remaining, by contrast, is written only when an event is taken, so the caller should give it
    // a value first.
    delivered = 0;
    PAL::MutexGuard guard(m_queueMutex);
    if (!guard.IsLocked())
        return;
    // The budget is tested between events, so a slow callback can overrun it, and a budget of 0
    // delivers nothing.
    while (pollStopwatch.GetElapsed() < timeBudget) {
        if (!Empty()) {
            NetEvent event = TakeOldest();
            remaining = static_cast<int>(m_events.size() + m_strangerEvents.size());
            {
                PAL::MutexUnlockGuard unlocked(guard);
                Deliver(event);
            }
            ++delivered;
            // The mutex may not have been regained after the callback, and without it the queue
            // must not be read.
            if (!guard.IsLocked())
                return;
            continue;
        }
        // An empty queue costs nothing: only a poll that delivered waits, in the kernel, for the
        // events that follow, up to the idle limit.
        const double left = idleLimit - pollStopwatch.GetElapsed();
        // The idle limit runs from the start of the poll, not from the last event: with a limit of
        // 5 and 3 already gone, the wait lasts at most 2 ms.
        if (delivered == 0 || left <= 0.0 || m_stopping)
            break;
        WaitFor(left);
    }
}

// A dispatcher cannot go on without the queue mutex, so it keeps trying until it has it.
void EventQueue::HoldQueueMutex(PAL::MutexGuard& guard)
{
    while (!guard.Relock()) {
    }
}

void EventQueue::DispatcherThread(PAL::Thread* thread)
{
    auto* queue = static_cast<EventQueue*>(thread->userData);
    {
        PAL::MutexGuard guard(queue->m_queueMutex);
        HoldQueueMutex(guard);
        for (;;) {
            // Tested before the queue is looked at, so a stop leaves the waiting events where they
            // are for DeliverAll.
            if (!PAL::Thread::IsRunning(thread))
                break;
            if (queue->Empty()) {
                // StopDispatcher signals under the queue mutex, so the stop cannot be missed.
                PAL::ThreadManager::WaitCondition(queue->m_queueCondition, queue->m_queueMutex);
                continue;
            }
            NetEvent event = queue->TakeOldest();
            {
                PAL::MutexUnlockGuard unlocked(guard);
                queue->Deliver(event);
            }
            HoldQueueMutex(guard);
        }
    }
    queue->EndDispatcher();
    thread->userData = nullptr;
}

// Tells StopDispatcher that the dispatcher loop has ended (and let the queue mutex go).
void EventQueue::EndDispatcher()
{
    PAL::MutexGuard guard(m_finishMutex);
    m_dispatcherEnded = true;
    PAL::ThreadManager::SignalCondition(m_finishCondition, false);
}

// Carries the dispatch function along, so WorkerBody need not touch the queue; the queue pointer
// serves WorkerFinish.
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

// The worker (and its event, with any message the callback left in it) is the thread's: made by
// the worker dispatcher, handed over through the thread's user data (a void*, so released from its
// unique_ptr there) and taken back into one here, which frees it as the thread finishes.
void EventQueue::WorkerFinish(PAL::Thread* thread)
{
    const std::unique_ptr<Worker> worker(static_cast<Worker*>(thread->userData));
    // Counted down even when told to stop: StopDispatcher waits for every worker, so none can
    // touch the queue after it is gone.
    {
        PAL::MutexGuard guard(worker->queue->m_queueMutex);
        --worker->queue->m_runningWorkers;
        PAL::ThreadManager::SignalCondition(worker->queue->m_queueCondition, true);
    }
    thread->userData = nullptr;
}

// Starts a thread for each event it hands out, in queue order and up to m_maximumWorkers at once.
// Callbacks may therefore overlap and finish in a different order.
void EventQueue::WorkerDispatcherThread(PAL::Thread* thread)
{
    auto* queue = static_cast<EventQueue*>(thread->userData);
    {
        PAL::MutexGuard guard(queue->m_queueMutex);
        HoldQueueMutex(guard);
        for (;;) {
            if (!PAL::Thread::IsRunning(thread))
                break;
            // At the worker limit it waits on the same condition, which WorkerFinish signals when
            // a place becomes free.
            if (queue->m_runningWorkers >= queue->m_maximumWorkers || queue->Empty()) {
                PAL::ThreadManager::WaitCondition(queue->m_queueCondition, queue->m_queueMutex);
                continue;
            }
            // The content moves to the worker while its slot stays in the queue until a thread has
            // taken it. The mutex is held throughout, so no other thread meets the emptied slot
            // and Oldest still names it below.
            auto worker = std::make_unique<Worker>(Worker{queue, std::move(queue->Oldest()),
                queue->m_dispatch ? queue->m_dispatch : &DispatchEvent});
            // Raised before the thread starts. A worker that finishes at once still needs the
            // queue mutex to count itself down, so the number cannot fall too early.
            ++queue->m_runningWorkers;
            Worker* handed = worker.release();
            if (queue->m_threadManager.CreateThread(&EventQueue::WorkerBody, &EventQueue::WorkerFinish, handed, 0, true)) {
                queue->TakeOldest();
                continue;
            }
            // No thread took it: the event goes back to the front of the queue for another try.
            worker.reset(handed);
            queue->Oldest() = std::move(worker->event);
            --queue->m_runningWorkers;
            worker.reset();
            {
                // Sleeping without the mutex lets Push go on and lets running workers finish
                // before the next try.
                PAL::MutexUnlockGuard unlocked(guard);
                PAL::ThreadManager::Sleep(static_cast<unsigned>(queue->m_idleSleep > 0 ? queue->m_idleSleep : 1), thread);
            }
            HoldQueueMutex(guard);
        }
    }
    queue->EndDispatcher();
    thread->userData = nullptr;
}

// Waits for the dispatcher first and the workers second, as a live dispatcher could start another
// worker after the count had reached 0. It must not be called from a callback on one of these
// threads, because it would wait for that callback to return.
void EventQueue::StopDispatcher()
{
    if (m_stopping || !m_dispatcherThread)
        return;
    {
        PAL::MutexGuard queueGuard(m_queueMutex);
        // Set under the queue mutex, so a Push already inside completes and later ones are
        // refused.
        m_stopping = true;
        // Only the dispatcher still runs by now: the session and broadcast threads have ended.
        m_threadManager.StopThread(m_dispatcherThread, false);
        PAL::ThreadManager::SignalCondition(m_queueCondition, true);
    }
    {
        // The dispatcher sets the flag under the finish mutex, so the wait cannot miss it.
        PAL::MutexGuard finishGuard(m_finishMutex);
        // Looped because a condition wait can return without the flag being set.
        while (!m_dispatcherEnded)
            PAL::ThreadManager::WaitCondition(m_finishCondition, m_finishMutex);
    }
    m_dispatcherThread = nullptr;
    PAL::MutexGuard guard(m_queueMutex);
    while (m_runningWorkers > 0)
        PAL::ThreadManager::WaitCondition(m_queueCondition, m_queueMutex);
}

// Delivers on the calling thread until the queue is empty, including events that callbacks manage
// to queue meanwhile.
void EventQueue::DeliverAll()
{
    if (!m_queueMutex)
        return;
    PAL::MutexGuard guard(m_queueMutex);
    while (guard.IsLocked() && !Empty()) {
        NetEvent event = TakeOldest();
        // Takes the mutex back at the end of each pass, before the loop tests the guard and the
        // queue again.
        PAL::MutexUnlockGuard unlocked(guard);
        Deliver(event);
    }
}

void EventQueue::Release()
{
    // The threads must end first, since they use the containers and handles released below.
    if (m_dispatcherThread)
        StopDispatcher();
    m_events.clear();
    m_strangerEvents.clear();
    m_strangerSources.clear();
    m_sourceLoads.clear();
    m_queuedBytes = 0;
    DestroyMutex(m_queueMutex);
    DestroyCondition(m_queueCondition);
    DestroyMutex(m_finishMutex);
    DestroyCondition(m_finishCondition);
    // Push and Append refuse events from here on, until Configure clears the flag.
    m_stopping = true;
}

} // namespace Network
