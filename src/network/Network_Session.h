// The socket engine: sessions of keyed sockets served by one session thread each.
//
// A session owns its sockets under small integer keys chosen by the owner, runs one thread that
// multiplexes them with poll (accepting, reading framed messages, completing non-blocking connects
// and sending what was queued or what the kernel could not take at once) and hands everything that
// happens to the owner as events: at once on the caller's thread for SessionStarted, SocketOpened
// and SessionStopped, otherwise through the event queue, polled by the owner (ProcessEvents) or
// delivered by a dispatcher thread or by one worker thread per event.
//
// Locking: the session lock (read-write) guards the socket lists, the request lists and every
// record field that the session thread and the owner both use (watch flags, connected, peer and
// local address, listening). Operations that find a socket under the shared lock copy what they
// need and add themselves as its user before releasing the lock; the session thread frees a closed
// record only when nobody uses it. Nobody waits for the queue mutex while holding the session lock,
// and no lock of the queue is held while a callback runs: a callback may call any operation,
// including those that wait for the session thread, but stopping its own session is refused.
//
// The session thread sleeps in the kernel: every request wakes it through an event counter, and
// otherwise it waits on its sockets up to the next time-out it keeps. It reads only datagram,
// listening and connected stream sockets, a bounded amount per stream and pass, and each pass reads
// the connections that have bytes waiting before it accepts more. A source may have kSourceBacklog
// messages or kSourceByteBacklog bytes waiting in the queue; the limits are checked message by
// message, whole messages read past them wait in the socket's buffer, and the source is not read
// again until the owner has taken some (the kernel then holds the peer back). The queue itself holds
// at most EventQueue::kMaxQueuedEvents events, whatever their kind, and kMaxQueuedBytes bytes of
// messages. When a message does not fit, the source holding the most (by the measure that is full)
// goes with everything it has waiting and the message takes its room; but a connection that has not
// joined never makes a joined one go: it goes itself, and a datagram that does not fit is dropped.
// Connections that have not joined (strangers) have a budget of their own in the queue
// (EventQueue::kMaxStrangerEvents): when their events have piled up (the owner stalls while they
// connect and hang up), the closing of one whose acceptance nobody has taken yet folds both away,
// and at the budget newcomers are hung up on at the door before the owner hears of them. A join made
// during a stall has asked once its request is read: it waits for the owner, never pushed out (only
// its own hanging up folds it away). A reliable message goes out whole: what the kernel cannot take
// at once is kept, in order, and sent on as the socket becomes writable; a connection that fails or
// does not read (more than kMaximumPendingOutput kept) is closed rather than left with half a
// message, and what all stream sockets of the process keep stays within kMaximumPendingOutputInAll:
// past it the connection keeping the most goes first. What is kept is the connection's own, within
// those bounds: it is charged to no allocation ledger, whoever sends. Memory that runs out on the session thread ends only the
// connection it was for (or the pass, when it was for none), reported on the program's log; the
// process goes on.
//
// Against peers that connect and stay silent or say nothing useful: accepted connections that have
// not joined are capped on their own, so they never take the place of joined ones, which are capped
// apart. A connection joins by its first whole message or, when the owner admits connections itself
// (SetAdmissionByOwner), only when the owner says so (AdmitConnection); until its first whole message
// it is closed after a silence or after too long in all, and with the owner admitting, after the join
// time-out in all however it trickles. Nothing is read from a connection that has not joined beyond
// its first message: the header first, then exactly the rest, and a header announcing more than the
// owner's longest first message closes it. What the peer sends after that waits in the kernel until
// the connection joins (then it is read in order) or goes. With the owner admitting, a first message
// may be screened on the session thread (SetRequestScreen): handed to the owner, refused (the
// connection goes), or answered there and then (the connection goes after the answer), so requests
// that cannot succeed never wait for a busy owner. A connection whose first message, handed to the
// owner, is the owner's request has asked: the session thread marks it as it reads the message,
// before the owner takes it, and from then on it waits for the owner's answer and is never pushed
// out to make room. The others ("silent") are capped per peer address and in all: a newcomer pushes
// out a silent connection of its own address when that address is at its cap, else, at the cap in
// all, one from anywhere. Those whose first message was no request go first, then those that sent
// nothing or have a message begun (a header begun is as cheap to send as nothing); of equals, one of
// the address holding the most (so that one host's flood cannot push out another host's joins), the
// oldest of it. One whose first bytes wait unread (most likely a request that came in time) never
// goes: when only such ones could make room, the newcomer is hung up on instead. Accepted connections,
// those on their way out included, are kept within a descriptor budget (SetDescriptorBudget): at it,
// newcomers wait in the kernel, so a flood is met by pushing silent ones out, never by running out
// of descriptors.
//
// Memory while the owner takes nothing, however long: the queue holds at most kMaxQueuedEvents
// events (about 200 bytes each, 250 with a stranger's bookkeeping) and kMaxQueuedBytes of messages,
// beside the closing of each connection; strangers' part of that is at most kMaxStrangerEvents events
// (about 2 MiB) and their closings. Every accepted connection holds its record and its reassembly
// buffer, a stranger's no more than its first message: about 2 KiB in all. Strangers who connect and
// hang up as fast as they can therefore add at most about 2 MiB of events and 2 KiB per connection
// the caps allow (under 4 MiB at the framework's caps of 768); joined peers at most the queue's
// limits (about 77 MiB) and, each, one message under way (kMaxMessageLength) beyond them.
//
// Platform notes: a non-blocking connect is judged by SO_ERROR once poll reports the socket
// writable; sends never raise SIGPIPE; accepted sockets are made non-blocking. A handle closed
// while another thread still uses the record is shut down at once and closed only when the record
// is freed, so its number cannot be reused under that thread.
//
// Test seams: SetHostLookup replaces the local host name lookup of Start; SetBroadcastTarget
// replaces the broadcast destination derived from the host address (tests broadcast to loopback).
#pragma once

#include "core/Core_Object.h"
#include "core/Core_String.h"
#include "network/Network_Address.h"
#include "network/Network_Event.h"
#include "network/Network_Socket.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <list>
#include <optional>

namespace Network {

class Kel_Broadcast_Data;

// What the session thread does with the first message of a connection that has not joined.
enum class FirstMessageVerdict {
    Deliver, // queued for the owner, as without a screen
    Refuse,  // the connection goes; nothing is queued
    Answer,  // the answer goes out on the connection, which then goes; nothing is queued
};

class Kel_Session : public Core::Object {
public:
    // Called on the session thread with a first message (valid during the call); fills answer with
    // a whole framed message for Answer. It must not call the session.
    using RequestScreen = FirstMessageVerdict (*)(void* context, const NetEvent& message, MessageBlock& answer);

    // Fills the host name and its first IPv4 address; false when the name does not resolve.
    using HostLookup = bool (*)(Core::String& hostName, in_addr& address);

    Kel_Session() = default;
    ~Kel_Session() override;

    bool Start(const char* name, const char* password, bool hasPassword, EventCallback callback, int priority,
        bool threaded, int maximumWorkers, int idleSleep, int selectTimeout);
    // False when not started, or when called from inside one of this session's callbacks.
    bool Stop();
    void ProcessEvents(int timeBudget, int idleLimit, int& delivered, int& remaining);

    const Core::String& GetName() const { return m_name; }
    const Core::String& GetPassword() const { return m_password; }
    bool HasPassword() const { return m_hasPassword; }
    const Core::String& GetHostAddressText() const { return m_hostAddressText; }
    const Core::String& GetHostName() const { return m_hostName; }
    const NetAddress& GetHostAddress() const { return m_hostAddress; }
    bool IsStarted() const { return m_started; }
    bool IsHosting() const { return m_hosting; }

    // Socket operations; each takes the key first.
    NetSocket* OpenSocket(int key, int type, const NetAddress& bindAddress, int watchFlags, int optionBits);
    bool CloseSocket(int key, bool wait);
    bool CloseConnection(int key, const NetAddress& peer, bool noWait);
    bool Listen(int key, int backlog);
    bool Host(const NetAddress& bindAddress, int backlog);
    bool StopHosting(bool wait);
    bool ListenForBroadcasts(int port);
    bool StopListeningForBroadcasts(bool wait);
    bool Connect(int key, const NetAddress& target);
    bool Send(int key, std::int32_t messageKind, const void* payload, int payloadLength, const NetAddress& destination,
        int* bytesSent = nullptr);
    // Reads a socket the session thread does not watch, appending DataReceived events to the list;
    // true when at least one whole message came. A blocking socket is waited on for at most the
    // receive wait; end of file and errors end the call at once.
    bool Receive(int key, EventList& events);
    bool GetLocalAddress(int key, NetAddress& address);
    bool GetRemoteAddress(int key, NetAddress& address);
    bool SetWatchFlags(int key, int flags);
    static void DispatchEvents(EventList& events) { Network::DispatchEvents(events); }
    static void FreeEventData(EventList& events) { Network::FreeEventData(events); }

    // Broadcast: one datagram repeated at an interval on a thread of its own.
    bool StartBroadcast(int port, int kind, int interval, std::int32_t id, const void* data, int dataLength,
        int priority);
    bool SetBroadcastData(const void* data, int dataLength);
    // Ends the running broadcast (a hosted game that ended must not go on announcing itself) and
    // closes key 0; false when none runs.
    bool StopBroadcast();
    static void BroadcastThread(PAL::Thread* thread);

    static void SessionThread(PAL::Thread* thread);

    // Test seams (see the banner).
    static void SetHostLookup(HostLookup lookup);
    void SetBroadcastTarget(const NetAddress& target) { m_broadcastTarget = target; }
    // Limits against peers that connect and never speak (see the banner); the defaults suit a game.
    void SetConnectionLimits(int maximumUnjoined, int joinTimeout,
        int maximumUnjoinedPerAddress = kDefaultMaximumUnjoinedPerAddress)
    {
        m_maximumUnjoined = maximumUnjoined > 0 ? maximumUnjoined : 1;
        m_maximumUnjoinedPerAddress = maximumUnjoinedPerAddress > 0 ? maximumUnjoinedPerAddress : 1;
        m_joinTimeout = joinTimeout > 0 ? joinTimeout : 1;
    }
    // The most accepted connections kept at once, those on their way out included (each holds a
    // descriptor until the session thread lets it go), and of them the most that joined or asked.
    // At the first, newcomers wait in the kernel until some have gone; at the second, they are hung up
    // on. Sized from the descriptors the process may open (FreeDescriptors), a flood of silent
    // connections is met by pushing silent ones out, never by an accept that fails.
    void SetDescriptorBudget(int connections, int settled)
    {
        m_maximumSettled = std::max(settled, 1);
        m_maximumRecords = std::max(connections, 2);
    }
    // With true, an accepted connection joins only through AdmitConnection, whatever it sends. One
    // whose first whole message is of the request kind has asked to join (see the banner); without a
    // request kind, none has. A first message longer than longestFirstMessage bytes (header
    // included) closes the connection.
    void SetAdmissionByOwner(bool byOwner, std::optional<std::int32_t> requestKind = std::nullopt,
        int longestFirstMessage = kMaxMessageLength)
    {
        m_requestKind = requestKind ? *requestKind : kNoRequestKind;
        m_longestFirstMessage = std::clamp(longestFirstMessage, kHeaderLength, kMaxMessageLength);
        m_admissionByOwner = byOwner;
    }
    // With the owner admitting, screens every first message on the session thread (null: none).
    void SetRequestScreen(RequestScreen screen, void* context);
    // Makes the accepted connection of the key and peer a joined one; false when there is none.
    bool AdmitConnection(int key, const NetAddress& peer);
    // Events waiting for the owner, and of them those of connections that have not joined.
    std::size_t GetQueuedEventCount() { return m_eventQueue.GetQueuedCount(); }
    std::size_t GetQueuedStrangerEventCount() { return m_eventQueue.GetStrangerCount(); }
    // Bytes of peers' messages the session holds: those waiting for the owner and those in its
    // sockets' reassembly buffers.
    std::size_t GetHeldInputBytes();
    // Test seams: queue limits below EventQueue::kMaxQueuedEvents and kMaxQueuedBytes, and strangers'
    // below kMaxStrangerEvents and kFoldStrangerEvents.
    void SetQueueLimits(std::size_t events, std::size_t bytes) { m_eventQueue.SetLimits(events, bytes); }
    void SetStrangerLimits(std::size_t events, std::size_t foldFrom)
    {
        m_eventQueue.SetStrangerLimits(events, foldFrom);
    }
    // How long a blocking Receive waits for a silent peer, in ms; any Receive waits as long again (at
    // least a second) for the rest of a message that has begun.
    void SetReceiveWait(int milliseconds) { m_receiveWait = milliseconds > 0 ? milliseconds : 0; }
    // How long a blocking Connect waits for the peer, in ms.
    void SetConnectWait(int milliseconds) { m_connectWait = milliseconds > 0 ? milliseconds : 0; }

    // Accepted connections that have neither joined nor asked, at most, per session and per peer
    // address.
    static constexpr int kDefaultMaximumUnjoined = 32;
    static constexpr int kDefaultMaximumUnjoinedPerAddress = 8;
    // Silence after which a connection that has not sent a whole message is closed, in ms. It has this
    // many times as long in all to complete that message, or once as long when the owner admits
    // connections (the first message is then a short request of the owner's protocol).
    static constexpr int kDefaultJoinTimeout = 10000;
    static constexpr int kJoinTimeoutsInAll = 6;
    // Connections that joined or asked, at most, per session unless the descriptor budget says fewer;
    // while there are this many, newcomers are closed at once.
    static constexpr int kMaximumConnections = 512;
    static constexpr int kDefaultReceiveWait = 5000;
    static constexpr int kDefaultConnectWait = 5000;
    // Unsent bytes a stream socket may hold before its peer counts as not reading and is dropped.
    static constexpr std::size_t kMaximumPendingOutput = 4u * 8u * 1024u * 1024u;
    // Unsent bytes all stream sockets of the process may hold together (KeptOutputInAll). A send that
    // would take the sum past it ends the connection of this session that keeps the most, with what
    // it kept, until the rest fits; when that is the connection sent to, its send fails and it goes,
    // as at its own bound. So a peer that reads, keeping little, never goes for another's backlog.
    static constexpr std::size_t kMaximumPendingOutputInAll = 64u * 1024u * 1024u;
    // Messages, and bytes of messages, of one source waiting in the queue at which the session stops
    // reading it (a single message may take it past the bytes). The bytes are one largest message:
    // a peer streaming large messages to an owner that keeps up is never held back.
    static constexpr int kSourceBacklog = 1024;
    static constexpr std::size_t kSourceByteBacklog = static_cast<std::size_t>(kMaxMessageLength);


private:
    friend class Kel_Broadcast_Data;
    // One socket the session thread waits on in a pass, and what passes reuse (Network_Session.cpp).
    struct Watched;
    struct PassState;

    void RunSessionThread(PAL::Thread* thread);
    // One pass of the session thread; false once the thread is told to stop.
    bool RunPass(PAL::Thread* thread, PassState& pass);
    // Queues the events raised so far, in order.
    void QueueRaised(PAL::Thread* thread);
    bool AllRecordsIdle();
    // Finds the first own socket with the key that is not closing; the caller holds the session lock.
    NetSocket* FindSocket(int key);
    NetSocket* FindConnection(int key, const NetAddress& peer);
    // Looks the key up under the shared lock and adds a user; null when there is none.
    NetSocket* UseSocket(int key);
    void AddUser(NetSocket* socket);
    void RemoveUser(NetSocket* socket);
    // Makes and links the record of a new socket; the caller holds the session lock for writing.
    NetSocket* OpenSocketLocked(int key, int type, const NetAddress& bindAddress, int watchFlags, int optionBits);
    // Runs change with the session lock held for writing; false (nothing run) when it cannot be taken.
    template <typename Change>
    bool SetUnderLock(Change&& change)
    {
        PAL::WriteLockGuard lock(m_sessionLock);
        if (!lock.IsLocked())
            return false;
        change();
        return true;
    }
    // Marks the record closing and queues its close request; the caller holds the session lock.
    void MarkClosing(NetSocket& socket, std::atomic<bool>* done);
    // The same, taking the lock, for the session thread (never waits).
    void RequestClose(NetSocket* socket);
    // Closes the handle, destroys the mutexes and buffers of a record about to be unlinked.
    void ReleaseRecord(NetSocket& socket);
    bool ApplyOptions(NetSocket& socket);
    // Sends the message on the target's handle, in order with the other sends through the buffer
    // owner (under its send mutex); a stream message goes out whole or, when the target cannot take
    // it, its connection is closed. Allocates nothing unless the target's kernel falls behind.
    bool SendOn(NetSocket& bufferOwner, NetSocket& target, bool datagram, std::int32_t messageKind,
        const void* payload, int payloadLength, const NetAddress& destination, int* bytesSent);
    // Sends what the kernel takes at once of the header and the body and keeps the rest, after any
    // bytes kept before, for the session thread. The caller holds the target's send mutex. False
    // when the target failed; memory that runs out before any of it went throws, the rest kept. With
    // `evict` (the owner's sends), other connections may go for the process's bound (MakeRoomInAll).
    bool SendWhole(NetSocket& target, const std::uint8_t* header, std::size_t headerCount, const std::uint8_t* body,
        std::size_t bodyCount, bool evict = false);
    // Sends on kept bytes; the caller holds the target's send mutex. False when the target failed.
    bool FlushOutput(NetSocket& target);
    // Makes room for the target to keep `growth` more bytes within kMaximumPendingOutputInAll, ending
    // the connections that keep more than the target would (see there); false when the target keeps
    // the most. The caller holds the target's send mutex and no session lock. Without `evict` (the
    // session thread's own sends) nothing else is ended: the target's send fails instead.
    bool MakeRoomInAll(NetSocket& target, std::size_t growth, bool evict);
    // Makes the session thread start a pass now.
    void Wake();
    // Reads what waits on one stream handle into the buffer owner's receive buffer and appends its
    // messages; false when nothing could be read.
    bool ReceiveStream(NetSocket& bufferOwner, int handle, int key, NetSocket* socket, const NetAddress& peer,
        EventList& events);
    void Raise(int kind, int key, NetSocket* socket, const NetAddress& address, bool error = false);
    // Session thread: takes the connections waiting on a listener, within the connection limits.
    void AcceptConnections(NetSocket* listener, int listenerHandle, int key);
    // Session thread: false when the silent connections are at their cap and every one of them has
    // bytes waiting unread, so none could make room for a newcomer.
    bool HasRoomForNewcomer();
    // Session thread: false while the accepted connections hold the whole descriptor budget.
    bool HasDescriptorForNewcomer() const;
    // Session thread: links the record of an accepted connection unless the joined connections are
    // at their limit (false: the caller hangs up); a silent connection makes room (see the banner).
    bool AddAcceptedConnection(NetSocket& listener, int handle, const NetAddress& peerAddress,
        PAL::MutexHandle receiveMutex, PAL::MutexHandle sendMutex, PAL::MutexHandle useCountMutex);
    // Session thread: hands the socket's queued send requests to the kernel, whole, and sends on
    // what it kept before.
    void CarryOutSends(NetSocket& socket, bool accepted, bool connected, const NetAddress& peer, PAL::Thread* thread);
    // Session thread: reads one stream socket within its limits and queues its messages.
    void ServeStream(const Watched& entry, bool reported, const EventQueue::SourceLoad& load, PAL::Thread* thread);
    // Session thread: the first message of a connection that has not joined; false when it is not
    // to be queued (the connection goes).
    bool TakeFirstMessage(const Watched& entry, NetEvent& event);
    // Session thread: queues a message, making room as the banner says; false when its source goes.
    bool QueueMessage(const Watched& entry, bool joined, NetEvent& event, PAL::Thread* thread);
    // Session thread: closes the stream source with the serial (a datagram socket stays open).
    void CloseSource(std::uint64_t serial);
    // Session thread: memory ran out serving the peer (or, with none, a pass); reported on the log.
    void ReportNoMemory(const NetAddress* peer);

    EventQueue m_eventQueue;
    PAL::ThreadManager* m_threadManager = nullptr;
    bool m_started = false;
    bool m_hasPassword = false;
    bool m_hosting = false;
    int m_priority = 0;
    Core::String m_hostName;
    Core::String m_hostAddressText;
    NetAddress m_hostAddress;
    Core::String m_name;
    Core::String m_password;
    std::list<NetSocket> m_sockets;
    std::list<NetSocket> m_connections;
    EventList m_closeRequests;
    EventList m_connectRequests;
    EventList m_sendRequests;
    PAL::Thread* m_sessionThread = nullptr;
    PAL::Thread* m_broadcastThread = nullptr;
    PAL::ReadWriteLockHandle m_sessionLock = nullptr;
    PAL::MutexHandle m_sessionMutex = nullptr;
    PAL::ConditionHandle m_sessionCondition = nullptr;
    // The wait of a pass while something must be retried soon (a record still in use, a source held back).
    unsigned m_selectTimeout = 1;
    EventCallback m_callback = nullptr;
    // An event counter the session thread waits on beside its sockets; any request writes to it.
    int m_wakeHandle = -1;
    std::atomic<bool> m_stopping{false};
    std::uint64_t m_nextSerial = 1;
    Core::Stopwatch m_clock;
    std::atomic<int> m_maximumUnjoined{kDefaultMaximumUnjoined};
    std::atomic<int> m_maximumUnjoinedPerAddress{kDefaultMaximumUnjoinedPerAddress};
    std::atomic<int> m_maximumSettled{kMaximumConnections};
    std::atomic<int> m_maximumRecords{INT_MAX};
    std::atomic<int> m_joinTimeout{kDefaultJoinTimeout};
    std::atomic<int> m_receiveWait{kDefaultReceiveWait};
    std::atomic<int> m_connectWait{kDefaultConnectWait};
    std::atomic<bool> m_admissionByOwner{false};
    // The message kind of the owner's join request, or kNoRequestKind (outside the range of a kind).
    static constexpr std::int64_t kNoRequestKind = INT64_MIN;
    std::atomic<std::int64_t> m_requestKind{kNoRequestKind};
    std::atomic<int> m_longestFirstMessage{kMaxMessageLength};
    // Under the session lock.
    RequestScreen m_requestScreen = nullptr;
    void* m_requestScreenContext = nullptr;

    // Events raised while the session thread or Stop holds the session lock, queued afterwards.
    EventList m_raised;
    bool m_sessionThreadEnded = false;
    std::atomic<bool> m_broadcastEnded{true};
    std::optional<NetAddress> m_broadcastTarget;
};

// The state of a running broadcast; made by StartBroadcast and owned by the broadcast thread, which
// releases it as it leaves. The socket and session pointers borrow: the thread counts as a user of
// the record, and the session ends the thread before it goes.
class Kel_Broadcast_Data : public Core::Object {
public:
    Kel_Broadcast_Data() = default;
    ~Kel_Broadcast_Data() override;

    NetSocket* socket = nullptr;
    PAL::MutexHandle mutex = nullptr;
    MessageBlock envelope;
    int interval = 0;
    Kel_Session* session = nullptr;

};

// The broadcast destination for a host address and a kind (1: a.b.c.255, 2: a.b.255.255,
// 3: a.255.255.255, any other: 255.255.255.255), port in network byte order.
NetAddress MakeBroadcastDestination(const NetAddress& hostAddress, int kind, int port);

// How many more descriptors this process may open, those open now counted; first the soft limit is
// raised toward the hard one, where the system allows, so that at least `wanted` more may be.
int FreeDescriptors(int wanted);

// The address of this machine's interface that datagrams to the destination leave from (its
// source address), port 0; false when no route reaches the destination.
bool FindSourceAddress(const NetAddress& destination, NetAddress& source);

} // namespace Network
