// Events the socket engine hands to its owner, and the queue that carries them across threads.
#pragma once

#include "core/Core_System.h"
#include "network/Network_Address.h"
#include "network/Network_Frame.h"
#include "platform/PAL_ThreadManager.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

namespace Network {

class Kel_Session;
struct NetSocket;
struct NetEvent;

// Called with an event that is valid only during the call. A DataReceived callback that keeps the
// message takes it out of the event (event->data.release(); it then frees it with delete[]) and
// returns false; whatever block the event still holds is freed with the event.
using EventCallback = bool (*)(NetEvent* event);

enum EventKind : int {
    SessionStarted = 0,
    ConnectionAccepted = 1,
    ConnectFinished = 2,
    DataReceived = 3,
    SendFinished = 4,
    SocketOpened = 5,
    SocketClosed = 6,
    ConnectionClosed = 7,
    SessionStopped = 8,
    ConnectRequest = 9,
    SendRequest = 10,
    CloseRequest = 11,
};

struct NetEvent {
    EventCallback callback = nullptr;
    // One whole framed message (header included), owned by the event, or null.
    MessageBlock data;
    int dataSize = 0;
    int kind = -1;
    Kel_Session* session = nullptr;
    int key = -1;
    NetSocket* socket = nullptr;
    NetAddress address;
    int messageKind = -1;
    std::uint8_t* payload = nullptr;
    int payloadLength = 0;
    // The operation failed; in a close request, marks a request about an accepted connection.
    bool error = false;
    // Close requests only: the waiting caller's done flag (borrowed: the caller waits until it is
    // set), or null. The session and socket pointers borrow as well: nothing is freed through them.
    std::atomic<bool>* done = nullptr;
    // The serial of the socket record a DataReceived came from (0: none); the queue counts the events
    // waiting per source, so one flooding peer can be held back without holding back the others.
    // Strangers' events carry it as well.
    std::uint64_t source = 0;
    // Raised for an accepted connection that had not joined (its acceptance, its first message, its
    // closing): the queue counts such events apart and may fold them away (see EventQueue).
    bool stranger = false;
    // The queue's: the event's place in the order of arrival.
    std::uint64_t order = 0;

    NetEvent() = default;
    NetEvent(int eventKind, Kel_Session* owner, int socketKey, NetSocket* record, const NetAddress& peer,
        EventCallback function = nullptr);

    // An event owns its message, so it moves and is never copied: a copy would leave two owners.
    NetEvent(NetEvent&&) = default;
    NetEvent& operator=(NetEvent&&) = default;
    NetEvent(const NetEvent&) = delete;
    NetEvent& operator=(const NetEvent&) = delete;
    ~NetEvent() = default;

    // Takes a framed message and fills size, kind, payload and payload length from its header.
    void SetData(MessageBlock message);
    // Frees the message and clears size, payload and payload length.
    void ClearData();
};

using EventList = std::list<NetEvent>;

// Delivers one event: for DataReceived calls the callback (if any) and, unless it returned false,
// frees the data (a callback that returns false has taken it); for every other kind calls the
// callback and returns its result.
bool DispatchEvent(NetEvent* event);
// True while the calling thread is inside a callback of the session's events; operations that wait
// for that session's threads refuse to run there.
bool IsDeliveringFor(const Kel_Session* session);
void DispatchEvents(EventList& events);
// Frees the data every event still holds and empties the list.
void FreeEventData(EventList& events);

enum DeliveryMode : int { DeliveryPolled = 0, DeliveryDispatcher = 1, DeliveryWorkers = 2 };

// The session's event queue. It embeds the session's thread manager, which makes every thread,
// mutex, lock and condition of the session; the manager's lists are not safe for concurrent
// creation, so everything is created and destroyed through the guarded helpers here.
class EventQueue {
public:
    using DispatchFunction = bool (*)(NetEvent*);

    EventQueue() = default;
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Mode 0 without threaded; mode 1 (one dispatcher thread) with threaded and no workers; mode 2
    // (a worker thread per event, at most maximumWorkers at once) with threaded and workers.
    bool Configure(DispatchFunction dispatch, bool threaded, int maximumWorkers, int priority, int idleSleep);

    // Most events a queue holds, and most bytes of messages. Every event counts; a DataReceived
    // beyond either is refused and full says which. The closing of a socket or connection, and the
    // answers to the owner's own requests, are never refused: there is one per record or request.
    static constexpr std::size_t kMaxQueuedEvents = 65536;
    static constexpr std::size_t kMaxQueuedBytes = 64u * 1024u * 1024u;
    // Strangers (connections that have not joined) have a budget of their own within those: at most
    // kMaxStrangerEvents of their events wait (closings aside), and past it the session refuses
    // newcomers at the door (HasRoomForStrangers). From kFoldStrangerEvents on, the closing of a
    // stranger whose acceptance still waits is not queued: it takes that acceptance (and the first
    // message, if one waits) out of the queue, since nobody was told of the connection. Below it,
    // every connection is heard of, so an owner that keeps up sees each one come and go.
    static constexpr std::size_t kMaxStrangerEvents = 8192;
    static constexpr std::size_t kFoldStrangerEvents = kMaxStrangerEvents / 2;
    enum class Full { No, Count, Bytes };
    // What one source (a socket record's serial) has waiting: DataReceived events and their bytes.
    struct SourceLoad {
        int count = 0;
        std::size_t bytes = 0;
    };

    // Refused (false) when stopping, unconfigured, full, or the pushing thread is null or told to stop.
    // The queue takes the event (and its message) only when it returns true; a refused event stays
    // with the caller, who frees it.
    bool Push(NetEvent& event, PAL::Thread* thread, Full* full = nullptr);
    // Appends events raised outside any thread (Stop), unless stopping; false when dropped (the
    // event stays with the caller).
    bool Append(NetEvent& event);

    // Delivers on the calling thread until the queue is empty or the budget spent. An empty queue
    // returns at once; after a delivery the call waits in the kernel for more, up to the idle limit.
    void ProcessEvents(int timeBudget, int idleLimit, int& delivered, int& remaining);
    void StopDispatcher();
    // Delivers every event still queued, oldest first, on the calling thread.
    void DeliverAll();
    // Frees what is still queued and destroys the queue's handles.
    void Release();

    int GetMode() const { return m_mode; }
    std::size_t GetQueuedCount();
    // Bytes of the messages waiting.
    std::size_t GetQueuedBytes();
    // What waits per source serial (sources with nothing waiting are absent).
    void CopySourceLoads(std::unordered_map<std::uint64_t, SourceLoad>& loads);
    // The source holding the most events (Full::Count) or bytes (Full::Bytes); 0 when none.
    std::uint64_t FindHeaviestSource(Full by);
    // Takes every waiting DataReceived of the source out of the queue and frees it; the number taken.
    std::size_t DropSource(std::uint64_t source);
    // Strangers' events waiting.
    std::size_t GetStrangerCount();
    // True while the queue has room for this many more strangers' events, by both budgets.
    bool HasRoomForStrangers(std::size_t more);
    // Test seam: smaller limits than kMaxQueuedEvents and kMaxQueuedBytes.
    void SetLimits(std::size_t events, std::size_t bytes);
    // Test seam: smaller limits than kMaxStrangerEvents and kFoldStrangerEvents.
    void SetStrangerLimits(std::size_t events, std::size_t foldFrom);

    PAL::ThreadManager& GetThreadManager() { return m_threadManager; }
    PAL::MutexHandle CreateMutex();
    void DestroyMutex(PAL::MutexHandle& mutex);
    PAL::ReadWriteLockHandle CreateReadWriteLock();
    void DestroyReadWriteLock(PAL::ReadWriteLockHandle& lock);
    PAL::ConditionHandle CreateCondition();
    void DestroyCondition(PAL::ConditionHandle& condition);

private:
    struct Worker;
    static void DispatcherThread(PAL::Thread* thread);
    static void WorkerDispatcherThread(PAL::Thread* thread);
    static void WorkerBody(PAL::Thread* thread);
    static void WorkerFinish(PAL::Thread* thread);
    static void HoldQueueMutex(PAL::MutexGuard& guard);
    void EndDispatcher();
    // Strangers' events of one connection still waiting, by their order (0: none).
    struct StrangerEvents {
        std::uint64_t accepted = 0;
        std::uint64_t message = 0;
    };

    // The caller holds the queue mutex for these. Whether anything waits, and the oldest event.
    bool Empty() const { return m_events.empty() && m_strangerEvents.empty(); }
    bool OldestIsStrangers() const;
    NetEvent& Oldest();
    // Removes the oldest event.
    NetEvent TakeOldest();
    // Takes one stranger's event out of the queue by its order; false when it does not wait.
    bool TakeStrangers(std::uint64_t order, NetEvent* into = nullptr);
    // Folds a stranger's closing away as EventQueue's limits say; true when it was.
    bool FoldClosing(const NetEvent& closing);
    // Calls the dispatch function without any lock of the queue held.
    void Deliver(NetEvent& event);
    // Waits on the queue condition (queue mutex held) until signalled or until the time has passed.
    void WaitFor(double milliseconds);

    // Counts an event in or out of the loads; the caller holds the queue mutex.
    void Count(const NetEvent& event, bool in);

    // Everyone else's events, oldest first, and strangers' by order; the two are delivered merged
    // by order.
    std::deque<NetEvent> m_events;
    std::map<std::uint64_t, NetEvent> m_strangerEvents;
    std::unordered_map<std::uint64_t, StrangerEvents> m_strangerSources;
    std::uint64_t m_nextOrder = 0;
    std::size_t m_maximumStrangerEvents = kMaxStrangerEvents;
    std::size_t m_foldStrangerEvents = kFoldStrangerEvents;
    std::unordered_map<std::uint64_t, SourceLoad> m_sourceLoads;
    std::size_t m_queuedBytes = 0;
    std::size_t m_maximumEvents = kMaxQueuedEvents;
    std::size_t m_maximumBytes = kMaxQueuedBytes;
    int m_mode = DeliveryPolled;
    std::atomic<bool> m_stopping{false};
    PAL::ThreadManager m_threadManager;
    PAL::MutexHandle m_queueMutex = nullptr;
    // Signalled when an event is queued, a worker ends or the dispatcher is told to stop.
    PAL::ConditionHandle m_queueCondition = nullptr;
    PAL::MutexHandle m_finishMutex = nullptr;
    PAL::ConditionHandle m_finishCondition = nullptr;
    PAL::Thread* m_dispatcherThread = nullptr;
    DispatchFunction m_dispatch = nullptr;
    int m_runningWorkers = 0;
    int m_maximumWorkers = 0;
    int m_idleSleep = 0;
    bool m_dispatcherEnded = false;
    std::mutex m_handleGuard;
};

} // namespace Network
