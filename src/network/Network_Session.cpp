#include "network/Network_Session.h"

#include "network/Network_Frame.h"

#include "core/Core_Error.h"
#include "core/Core_Memory.h"

#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <netdb.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Network {

namespace {

constexpr int kMaxDatagram = 65536;

bool LookUpLocalHost(Core::String& hostName, in_addr& address)
{
    char name[256] = {};
    if (gethostname(name, 255) != 0)
        return false;
    hostName = name;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

std::atomic<Kel_Session::HostLookup> g_hostLookup{&LookUpLocalHost};

// Connections accepted in one pass at most, so a flood of connects leaves time for the rest.
constexpr int kAcceptsPerPass = 64;
// Longest wait of an idle pass; the thread is woken at once by every request.
constexpr int kIdleWaitMs = 1000;
// Pause of accepting after a failed accept (out of handles).
constexpr double kAcceptPauseMs = 50.0;
// Bytes read from one stream per pass.
constexpr std::size_t kStreamReadPerPass = 64 * 1024;

} // namespace

void Kel_Session::SetHostLookup(HostLookup lookup)
{
    g_hostLookup = lookup ? lookup : &LookUpLocalHost;
}

Kel_Session::~Kel_Session()
{
    Stop();
    if (m_wakeHandle >= 0)
        close(m_wakeHandle);
    m_wakeHandle = -1;
    for (EventList* requests : {&m_connectRequests, &m_sendRequests, &m_closeRequests})
        FreeEventData(*requests);
    FreeEventData(m_raised);
    m_eventQueue.Release();
}

void Kel_Session::Wake()
{
    if (m_wakeHandle < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wakeHandle, &one, sizeof(one));
}

void Kel_Session::Raise(int kind, int key, NetSocket* socket, const NetAddress& address, bool error)
{
    NetEvent event(kind, this, key, socket, address, m_callback);
    event.error = error;
    m_raised.push_back(std::move(event));
}

bool Kel_Session::Start(const char* name, const char* password, bool hasPassword, EventCallback callback,
    int priority, bool threaded, int maximumWorkers, int idleSleep, int selectTimeout)
{
    if (m_started)
        return false;
    // The session's end hands threads that have not left to the process's fallback manager: made
    // now, so that no teardown (a destructor's) has to allocate it.
    PAL::ThreadManager::GetFallbackManager();
    in_addr hostAddress{};
    Core::String hostName;
    if (!g_hostLookup.load()(hostName, hostAddress))
        return false;
    m_hostName = hostName;
    m_hostAddress = NetAddress();
    m_hostAddress.address.sin_addr = hostAddress;
    m_hostAddress.SetHostTextFromAddress();
    m_hostAddressText = m_hostAddress.hostText;

    // Kept until the session is destroyed, so a late Wake never writes to a reused handle.
    if (m_wakeHandle < 0)
        m_wakeHandle = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeHandle < 0)
        return false;
    m_threadManager = &m_eventQueue.GetThreadManager();
    if (!m_eventQueue.Configure(&DispatchEvent, threaded, maximumWorkers, priority, idleSleep)) {
        m_threadManager = nullptr;
        return false;
    }
    m_sessionLock = m_eventQueue.CreateReadWriteLock();
    m_sessionMutex = m_sessionLock ? m_eventQueue.CreateMutex() : nullptr;
    m_sessionCondition = m_sessionMutex ? m_eventQueue.CreateCondition() : nullptr;
    // The thread reads these as soon as it runs.
    m_callback = callback;
    m_selectTimeout = selectTimeout > 0 ? static_cast<unsigned>(selectTimeout) : 0u;
    m_sessionThreadEnded = false;
    m_stopping = false;
    m_clock.Reset();
    m_clock.Start();
    if (m_sessionCondition)
        m_sessionThread = m_threadManager->CreateThread(&Kel_Session::SessionThread, nullptr, this, priority, false);
    if (!m_sessionThread) {
        m_eventQueue.DestroyCondition(m_sessionCondition);
        m_eventQueue.DestroyMutex(m_sessionMutex);
        m_eventQueue.DestroyReadWriteLock(m_sessionLock);
        m_eventQueue.Release();
        m_threadManager = nullptr;
        m_callback = nullptr;
        return false;
    }
    m_priority = priority;
    m_name = name ? name : "";
    m_password = password ? password : "";
    m_hasPassword = hasPassword;
    m_started = true;

    NetEvent started(SessionStarted, this, -1, nullptr, NetAddress(), m_callback);
    DispatchEvent(&started);
    return true;
}

bool Kel_Session::Stop()
{
    // From inside one of this session's callbacks, stopping would wait for the delivery that is
    // running (and the caller would go on inside a stopped session): refused at once.
    if (!m_started || IsDeliveringFor(this))
        return false;
    m_started = false;
    m_stopping = true;

    if (m_broadcastThread) {
        m_threadManager->StopThread(m_broadcastThread, false);
        m_broadcastThread = nullptr;
    }

    {
        PAL::MutexGuard guard(m_sessionMutex);
        m_threadManager->StopThread(m_sessionThread, false);
        Wake();
        while (!m_sessionThreadEnded)
            PAL::ThreadManager::WaitCondition(m_sessionCondition, m_sessionMutex);
    }
    m_sessionThread = nullptr;

    PAL::ThreadManager::Sleep(100, nullptr);
    // The broadcast thread leaves within a few milliseconds of being told, however late a loaded
    // machine lets it run; it must be gone before the key-0 record it reads is freed.
    while (!m_broadcastEnded)
        PAL::ThreadManager::Sleep(1, nullptr);

    // With threaded delivery a callback may still be inside a socket operation; let it finish
    // before the records go.
    for (int wait = 0; wait < 1000 && !AllRecordsIdle(); ++wait)
        PAL::ThreadManager::Sleep(1, nullptr);

    {
        // The closing events and their room in the queue are the engine's own, freed as they are
        // delivered below: no ledger may refuse them, so a stop (a destructor's among them) never
        // fails half way.
        const Core::ChargeAllocations engineOwn(nullptr);
        PAL::WriteLockGuard lock(m_sessionLock);
        for (auto* list : {&m_sockets, &m_connections}) {
            const int kind = list == &m_sockets ? SocketClosed : ConnectionClosed;
            while (!list->empty()) {
                NetSocket& socket = list->front();
                const int key = socket.key;
                const NetAddress peer = socket.peerAddress;
                ReleaseRecord(socket);
                list->pop_front();
                Raise(kind, key, nullptr, peer);
            }
        }
        // Requests still waiting end with the session.
        FreeEventData(m_sendRequests);
        m_connectRequests.clear();
        for (NetEvent& request : m_closeRequests)
            if (request.done)
                *request.done = true;
        m_closeRequests.clear();
    }
    {
        const Core::ChargeAllocations engineOwn(nullptr);
        for (NetEvent& event : m_raised)
            m_eventQueue.Append(event);
        m_raised.clear();
    }

    m_eventQueue.StopDispatcher();
    m_eventQueue.DeliverAll();

    m_eventQueue.DestroyReadWriteLock(m_sessionLock);
    m_eventQueue.DestroyMutex(m_sessionMutex);
    m_eventQueue.DestroyCondition(m_sessionCondition);
    m_hosting = false;

    NetEvent stopped(SessionStopped, this, -1, nullptr, NetAddress(), m_callback);
    DispatchEvent(&stopped);
    return true;
}

bool Kel_Session::AllRecordsIdle()
{
    PAL::ReadLockGuard lock(m_sessionLock);
    if (!lock.IsLocked())
        return true;
    bool idle = true;
    for (auto* list : {&m_sockets, &m_connections})
        for (NetSocket& socket : *list) {
            PAL::MutexGuard guard(socket.useCountMutex);
            idle = idle && socket.useCount <= 0;
        }
    return idle;
}

void Kel_Session::ProcessEvents(int timeBudget, int idleLimit, int& delivered, int& remaining)
{
    m_eventQueue.ProcessEvents(timeBudget, idleLimit, delivered, remaining);
}

NetSocket* Kel_Session::FindSocket(int key)
{
    for (NetSocket& socket : m_sockets)
        if (socket.key == key && !socket.closing)
            return &socket;
    return nullptr;
}

NetSocket* Kel_Session::FindConnection(int key, const NetAddress& peer)
{
    for (NetSocket& socket : m_connections)
        if (socket.key == key && !socket.closing && socket.peerAddress.SamePortAndHost(peer))
            return &socket;
    return nullptr;
}

void Kel_Session::AddUser(NetSocket* socket)
{
    PAL::MutexGuard guard(socket->useCountMutex);
    ++socket->useCount;
}

void Kel_Session::RemoveUser(NetSocket* socket)
{
    PAL::MutexGuard guard(socket->useCountMutex);
    --socket->useCount;
}

NetSocket* Kel_Session::UseSocket(int key)
{
    PAL::ReadLockGuard lock(m_sessionLock);
    if (!lock.IsLocked())
        return nullptr;
    NetSocket* socket = FindSocket(key);
    if (socket)
        AddUser(socket);
    return socket;
}

void Kel_Session::ReleaseRecord(NetSocket& socket)
{
    if (socket.handle >= 0) {
        if (socket.type == SocketStream)
            DropStreamBuffer(socket.handle);
        close(socket.handle);
    }
    socket.handle = -1;
    socket.type = SocketNone;
    m_eventQueue.DestroyMutex(socket.receiveMutex);
    m_eventQueue.DestroyMutex(socket.sendMutex);
    m_eventQueue.DestroyMutex(socket.useCountMutex);
    std::vector<std::uint8_t>().swap(socket.receiveBuffer);
}

void Kel_Session::SessionThread(PAL::Thread* thread)
{
    static_cast<Kel_Session*>(thread->userData)->RunSessionThread(thread);
    thread->userData = nullptr;
}

// One socket the session thread waits on in a pass, with what it read of the record under the lock.
struct Kel_Session::Watched {
    NetSocket* socket = nullptr;
    int handle = -1;
    int key = -1;
    int type = SocketNone;
    bool accepted = false;
    bool listening = false;
    bool connected = false;
    bool reading = false;
    bool connecting = false;
    bool writing = false;
    // An accepted connection that has not joined: only its first message is read.
    bool firstMessage = false;
    bool joined = false;
    // Whole messages wait in its buffer and its source has room: served without waiting in poll.
    bool drain = false;
    // Its first message is with the owner: only its hang-up is watched for.
    bool hangUpOnly = false;
    NetAddress peer;
    std::uint64_t serial = 0;
};

// What the passes of the session thread reuse from one to the next.
struct Kel_Session::PassState {
    std::vector<Watched> watched;
    std::vector<pollfd> handles;
    std::vector<NetSocket*> sendTargets;
    std::vector<std::uint8_t> datagram;
    std::unordered_map<std::uint64_t, EventQueue::SourceLoad> loads;
};

void Kel_Session::RunSessionThread(PAL::Thread* thread)
{
    PassState pass;
    for (;;) {
        try {
            if (!RunPass(thread, pass))
                return;
        } catch (const std::bad_alloc&) {
            // Memory for the pass itself ran out: reported, and the next pass tries again a moment later.
            ReportNoMemory(nullptr);
            PAL::ThreadManager::Sleep(1, thread);
        }
    }
}

void Kel_Session::QueueRaised(PAL::Thread* thread)
{
    for (NetEvent& event : m_raised)
        m_eventQueue.Push(event, thread);
    m_raised.clear();
}

bool Kel_Session::RunPass(PAL::Thread* thread, PassState& pass)
{
    // Taken before the session lock: nobody waits for the queue mutex while holding it.
    m_eventQueue.CopySourceLoads(pass.loads);
    // Held while the pass looks at the records, let go before it waits in poll.
    std::optional<PAL::WriteLockGuard> lock;
    lock.emplace(m_sessionLock);
    if (!PAL::Thread::IsRunning(thread)) {
        lock.reset();
        FreeEventData(m_raised);
        PAL::MutexGuard guard(m_sessionMutex);
        m_sessionThreadEnded = true;
        PAL::ThreadManager::SignalCondition(m_sessionCondition, false);
        return false;
    }

    pass.watched.clear();
    pass.handles.clear();
    pass.sendTargets.clear();
    const double now = m_clock.GetElapsed();
    double nextDeadline = now + kIdleWaitMs;
    bool retrySoon = false;
    bool drainNow = false;

    // Close requests.
    for (auto request = m_closeRequests.begin(); request != m_closeRequests.end();) {
        std::list<NetSocket>& list = request->error ? m_connections : m_sockets;
        auto found = list.end();
        for (auto it = list.begin(); it != list.end(); ++it) {
            // Only records marked closing: the key may already be open again.
            const bool match = it->key == request->key && it->closing
                && (!request->error || it->peerAddress.SamePortAndHost(request->address));
            if (match) {
                found = it;
                break;
            }
        }
        if (found == list.end()) {
            if (request->done)
                *request->done = true;
            request = m_closeRequests.erase(request);
            continue;
        }
        int users = 0;
        {
            PAL::MutexGuard guard(found->useCountMutex);
            users = found->useCount;
        }
        if (users > 0) {
            // Another thread still works on the handle: stop its traffic now, close it later.
            if (found->handle >= 0 && !found->shutDown) {
                shutdown(found->handle, SHUT_RDWR);
                found->shutDown = true;
            }
            retrySoon = true;
            ++request;
            continue;
        }
        const NetAddress peer = found->peerAddress;
        const int key = found->key;
        const std::uint64_t serial = found->serial;
        const bool stranger = found->accepted && !found->joined;
        ReleaseRecord(*found);
        list.erase(found);
        if (request->done)
            *request->done = true;
        Raise(request->error ? ConnectionClosed : SocketClosed, key, nullptr, peer);
        m_raised.back().source = serial;
        m_raised.back().stranger = stranger;
        request = m_closeRequests.erase(request);
    }

    // Connect requests: the socket is watched for writing until the connect completes.
    for (auto request = m_connectRequests.begin(); request != m_connectRequests.end();) {
        NetSocket* socket = FindSocket(request->key);
        if (!socket) {
            Raise(ConnectFinished, request->key, nullptr, request->address, true);
            request = m_connectRequests.erase(request);
            continue;
        }
        if (!socket->connectPending) {
            socket->connectPending = true;
            if (connect(socket->handle, reinterpret_cast<const sockaddr*>(&request->address.address),
                    sizeof(sockaddr_in))
                    != 0
                && errno != EINPROGRESS && errno != EWOULDBLOCK && errno != EAGAIN) {
                socket->connectPending = false;
                Raise(ConnectFinished, request->key, nullptr, request->address, true);
                request = m_connectRequests.erase(request);
                continue;
            }
        }
        ++request;
    }

    // Send requests.
    for (auto request = m_sendRequests.begin(); request != m_sendRequests.end();) {
        NetSocket* socket = FindSocket(request->key);
        NetSocket* target = socket;
        bool failed = !socket;
        if (socket && socket->type == SocketStream && !socket->connected) {
            if (socket->connectPending) {
                ++request;
                continue;
            }
            target = nullptr;
            for (NetSocket& connection : m_connections)
                if (connection.key == request->key && !connection.closing
                    && connection.peerAddress.SamePortAndHost(request->address))
                    target = &connection;
            failed = !target;
        } else if (socket && socket->type == SocketStream
            && !socket->peerAddress.SamePortAndHost(request->address)) {
            failed = true;
        }
        if (failed) {
            Raise(SendFinished, request->key, nullptr, request->address, true);
            request = m_sendRequests.erase(request);
            continue;
        }
        if (std::find(pass.sendTargets.begin(), pass.sendTargets.end(), target) == pass.sendTargets.end())
            pass.sendTargets.push_back(target);
        ++request;
    }

    // Every record: what to wait for, and the connections that never spoke.
    for (auto* list : {&m_sockets, &m_connections})
        for (NetSocket& socket : *list) {
            if (socket.closing || socket.handle < 0)
                continue;
            if (socket.accepted && !socket.spoke) {
                const double joinTimeout = m_joinTimeout;
                const double silentUntil = socket.heardAt + joinTimeout;
                const double allUntil =
                    socket.acceptedAt + joinTimeout * (m_admissionByOwner ? 1 : kJoinTimeoutsInAll);
                // Bytes already waiting were sent in time: the silence is this thread's delay in
                // reading them, so they are read first.
                if (now >= allUntil || (now >= silentUntil && WaitingBytes(socket.handle) == 0)) {
                    MarkClosing(socket, nullptr);
                    retrySoon = true;
                    continue;
                }
                nextDeadline = std::min(nextDeadline, std::min(silentUntil, allUntil));
            }
            Watched entry;
            entry.socket = &socket;
            entry.handle = socket.handle;
            entry.key = socket.key;
            entry.type = socket.type;
            entry.accepted = socket.accepted;
            entry.listening = socket.listening;
            entry.connected = socket.connected;
            entry.joined = !socket.accepted || socket.joined;
            entry.firstMessage = socket.accepted && !socket.joined && !socket.spoke;
            entry.peer = socket.peerAddress;
            entry.serial = socket.serial;
            // An unconnected stream socket that is not listening has nothing to read: waiting on
            // it would only report its hang-up over and over.
            const bool readable = socket.type == SocketDatagram || socket.listening || socket.connected;
            const auto waiting = pass.loads.find(socket.serial);
            const bool flooded = waiting != pass.loads.end()
                && (waiting->second.count >= kSourceBacklog || waiting->second.bytes >= kSourceByteBacklog);
            // A connection whose first message is with the owner says nothing more until it joins:
            // what it sends meanwhile waits in the kernel.
            const bool waitsForOwner = socket.accepted && !socket.joined && socket.spoke;
            entry.reading = (socket.watchFlags & kWatchRead) && readable && !flooded && !waitsForOwner;
            if (entry.reading && socket.listening && socket.acceptPausedUntil > now) {
                entry.reading = false;
                nextDeadline = std::min(nextDeadline, socket.acceptPausedUntil);
            }
            // With every descriptor of the budget held, newcomers wait in the kernel until a connection
            // goes (a closing wakes the thread, a time-out is among the deadlines).
            if (entry.reading && socket.listening && !HasDescriptorForNewcomer())
                entry.reading = false;
            entry.drain = entry.reading && socket.bufferedMessages;
            drainNow = drainNow || entry.drain;
            if (flooded && (socket.watchFlags & kWatchRead))
                retrySoon = true; // read on as soon as the owner has taken some
            entry.connecting = socket.connectPending;
            entry.writing = socket.hasPendingOutput
                || std::find(pass.sendTargets.begin(), pass.sendTargets.end(), &socket) != pass.sendTargets.end();
            // Its hang-up is still heard: it is nobody to admit then.
            entry.hangUpOnly = waitsForOwner && (socket.watchFlags & kWatchRead) != 0;
            short events = 0;
            if (entry.reading)
                events |= POLLIN;
            if (entry.hangUpOnly)
                events |= POLLRDHUP;
            if (entry.connecting || entry.writing)
                events |= POLLOUT;
            if (events == 0)
                continue;
            pass.watched.push_back(entry);
            pass.handles.push_back(pollfd{socket.handle, events, 0});
        }

    lock.reset();
    QueueRaised(thread);

    pass.handles.push_back(pollfd{m_wakeHandle, POLLIN, 0});
    int timeout = 0;
    if (drainNow)
        timeout = 0;
    else if (retrySoon)
        timeout = std::max(1, static_cast<int>(m_selectTimeout));
    else
        timeout = std::clamp(static_cast<int>(nextDeadline - now) + 1, 1, kIdleWaitMs);
    const int ready = poll(pass.handles.data(), pass.handles.size(), timeout);
    if (ready < 0 || (ready == 0 && !drainNow))
        return true;
    if (pass.handles.back().revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(m_wakeHandle, &count, sizeof(count));
    }

    // Connections first, listeners last: bytes that wait are read before more peers come in,
    // so a request that arrived in time is never pushed out by those accepted after it.
    for (const bool listeners : {false, true})
        for (std::size_t index = 0; index < pass.watched.size(); ++index) {
            Watched& entry = pass.watched[index];
            if (entry.listening != listeners)
                continue;
            const short revents = pass.handles[index].revents;
            if (revents == 0 && !entry.drain)
                continue;
            NetSocket* socket = entry.socket;

            // A connect that finished, well or not.
            if (entry.connecting) {
                if (revents == 0)
                    continue;
                lock.emplace(m_sessionLock);
                if (socket->connectPending) {
                    int failure = 0;
                    socklen_t length = sizeof(failure);
                    if (getsockopt(socket->handle, SOL_SOCKET, SO_ERROR, &failure, &length) != 0)
                        failure = errno;
                    socket->connectPending = false;
                    socket->connected = failure == 0;
                    NetAddress target = socket->peerAddress;
                    for (auto request = m_connectRequests.begin(); request != m_connectRequests.end();) {
                        if (request->key != socket->key) {
                            ++request;
                            continue;
                        }
                        target = request->address;
                        request = m_connectRequests.erase(request);
                        if (failure == 0)
                            break; // a failed connect ends every request of its key
                    }
                    socket->peerAddress = target;
                    Raise(ConnectFinished, socket->key, failure == 0 ? socket : nullptr, target, failure != 0);
                }
                lock.reset();
                QueueRaised(thread);
                continue;
            }

            if (entry.hangUpOnly && (revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                RequestClose(socket);
                continue;
            }
            const bool reported = (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            if (entry.reading && (reported || entry.drain)) {
                if (entry.listening) {
                    AcceptConnections(entry.socket, entry.handle, entry.key);
                    QueueRaised(thread);
                } else if (entry.type == SocketStream) {
                    const auto found = pass.loads.find(entry.serial);
                    const EventQueue::SourceLoad load =
                        found == pass.loads.end() ? EventQueue::SourceLoad() : found->second;
                    try {
                        ServeStream(entry, reported, load, thread);
                    } catch (const std::bad_alloc&) {
                        // That peer goes; the others are served on.
                        ReportNoMemory(&entry.peer);
                        RequestClose(socket);
                    }
                    continue;
                } else {
                    const int waiting = std::max(WaitingBytes(entry.handle), 1);
                    pass.datagram.resize(static_cast<std::size_t>(std::min(waiting, kMaxDatagram)));
                    sockaddr_in sender{};
                    socklen_t senderLength = sizeof(sender);
                    const ssize_t count = recvfrom(entry.handle, pass.datagram.data(), pass.datagram.size(),
                        MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &senderLength);
                    if (count > 0) {
                        // A datagram whose header is refused or claims more than arrived is dropped,
                        // and so is one the queue has no room for: anyone can send datagrams.
                        const auto length = static_cast<std::size_t>(count);
                        if (MessageBlock message = CopyDatagram(pass.datagram.data(), length)) {
                            NetAddress from;
                            from.address = sender;
                            from.SetHostTextFromAddress();
                            NetEvent event(DataReceived, this, entry.key, socket, from, m_callback);
                            event.SetData(std::move(message));
                            event.source = entry.serial;
                            m_eventQueue.Push(event, thread);
                        }
                    }
                    // An empty datagram, or an error a stray datagram left behind, says nothing
                    // about this socket: anyone can send one, so datagram sockets stay open.
                }
            }

            if (entry.writing && (revents & (POLLOUT | POLLHUP | POLLERR)))
                CarryOutSends(*socket, entry.accepted, entry.connected, entry.peer, thread);
        }
    return true;
}

void Kel_Session::ReportNoMemory(const NetAddress* peer)
{
    try {
        if (peer) {
            Core::ReportRefusal("a message from " + std::string(peer->hostText.c_str()) + ":"
                    + std::to_string(peer->GetPort()),
                "no memory for it (bad allocation); the connection is closed");
        } else {
            Core::ReportRefusal("the network session's work", "no memory for it (bad allocation)");
        }
    } catch (...) {
        // Not even the report fits: the closing above is what counts.
    }
}

void Kel_Session::ServeStream(const Watched& entry, bool reported, const EventQueue::SourceLoad& load,
    PAL::Thread* thread)
{
    NetSocket* socket = entry.socket;
    MessageList messages;
    StreamRead read;
    read.readable = reported;
    read.maximumBytes = kStreamReadPerPass;
    if (entry.firstMessage) {
        // Exactly the first message, and no longer than the owner's longest.
        read.wholeMessageOnly = true;
        read.limits.maximumMessages = 1;
        if (m_admissionByOwner)
            read.limits.longestMessage = m_longestFirstMessage;
    } else {
        // The source's room in the queue, checked message by message (it has some, or it would not be read).
        read.limits.maximumMessages = static_cast<std::size_t>(std::max(kSourceBacklog - load.count, 1));
        read.limits.maximumBytes = kSourceByteBacklog > load.bytes ? kSourceByteBacklog - load.bytes : 1;
    }
    bool closed = ReadStream(entry.handle, messages, read);
    socket->bufferedMessages = read.moreBuffered;
    // The time of this read, not of the pass: the wait in poll may have been long.
    if (read.bytesRead > 0)
        socket->heardAt = m_clock.GetElapsed();
    // Messages read before a refused header (or the end of the stream) are queued all the same.
    bool joined = entry.joined;
    bool goes = false;
    for (MessageBlock& message : messages) {
        NetEvent event(DataReceived, this, entry.key, socket, entry.peer, m_callback);
        event.SetData(std::move(message));
        event.source = entry.serial;
        if (entry.firstMessage && !socket->spoke) {
            socket->spoke = true;
            if (!TakeFirstMessage(entry, event)) {
                goes = true;
                break;
            }
            joined = !m_admissionByOwner;
        }
        event.stranger = entry.accepted && !joined;
        if (!QueueMessage(entry, joined, event, thread)) {
            goes = true;
            break;
        }
    }
    if (closed || goes)
        RequestClose(socket);
}

bool Kel_Session::TakeFirstMessage(const Watched& entry, NetEvent& event)
{
    NetSocket* socket = entry.socket;
    if (!m_admissionByOwner) {
        SetUnderLock([socket] { socket->joined = true; });
        return true;
    }
    RequestScreen screen = nullptr;
    void* context = nullptr;
    {
        PAL::ReadLockGuard lock(m_sessionLock);
        screen = m_requestScreen;
        context = m_requestScreenContext;
    }
    MessageBlock answer;
    const FirstMessageVerdict verdict = screen ? screen(context, event, answer) : FirstMessageVerdict::Deliver;
    if (verdict == FirstMessageVerdict::Answer && answer) {
        PAL::MutexGuard guard(socket->sendMutex);
        if (guard.IsLocked())
            SendWhole(*socket, answer.get(), static_cast<std::size_t>(ReadInt32(answer.get() + 4)), nullptr, 0);
    }
    if (verdict != FirstMessageVerdict::Deliver)
        return false;
    // Marked before the message is queued: from the moment the owner can see the request, the
    // connection can no longer be pushed out to make room.
    if (event.messageKind == m_requestKind)
        SetUnderLock([socket] { socket->asked = true; });
    return true;
}

bool Kel_Session::QueueMessage(const Watched& entry, bool joined, NetEvent& event, PAL::Thread* thread)
{
    // A few rounds at most: each one closes a source.
    for (int round = 0; round < 8; ++round) {
        EventQueue::Full full = EventQueue::Full::No;
        if (m_eventQueue.Push(event, thread, &full) || full == EventQueue::Full::No)
            return true; // queued, or dropped as the session stops
        // A connection that has not joined never makes a joined one go.
        if (entry.accepted && !joined)
            return false;
        const std::uint64_t heaviest = m_eventQueue.FindHeaviestSource(full);
        if (heaviest == 0 || heaviest == entry.serial) {
            m_eventQueue.DropSource(entry.serial);
            return false;
        }
        CloseSource(heaviest);
        m_eventQueue.DropSource(heaviest);
    }
    m_eventQueue.DropSource(entry.serial);
    return false;
}

void Kel_Session::CloseSource(std::uint64_t serial)
{
    SetUnderLock([&] {
        for (auto* list : {&m_sockets, &m_connections})
            for (NetSocket& socket : *list)
                if (socket.serial == serial && socket.type == SocketStream && !socket.closing)
                    MarkClosing(socket, nullptr);
    });
}

void Kel_Session::AcceptConnections(NetSocket* listener, int listenerHandle, int key)
{
    // Accepted now, whatever time the pass began: a connection's time-outs run from here.
    const double now = m_clock.GetElapsed();
    std::size_t heard = 0;
    for (int accepted = 0; accepted < kAcceptsPerPass; ++accepted) {
        // Only connections whose first bytes wait unread could make room: the next pass reads them
        // before it takes more in, and the newcomers wait in the kernel meanwhile. So do they while
        // the descriptor budget is held: those closing are let go at the start of the next pass.
        if (!HasRoomForNewcomer() || !HasDescriptorForNewcomer())
            return;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof(peer);
        const int handle =
            accept4(listenerHandle, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (handle < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of handles, most likely: reported, and the listener rests for a moment.
                Raise(ConnectionAccepted, key, nullptr, NetAddress(), true);
                listener->acceptPausedUntil = now + kAcceptPauseMs;
            }
            return;
        }
        // Strangers' events are at their budget (the owner has not taken any for long): refused at
        // the door, before anyone hears of it.
        if (!m_eventQueue.HasRoomForStrangers(heard + 1)) {
            close(handle);
            continue;
        }
        NetAddress peerAddress;
        peerAddress.address = peer;
        peerAddress.SetHostTextFromAddress();
        PAL::MutexHandle receiveMutex = m_eventQueue.CreateMutex();
        PAL::MutexHandle sendMutex = receiveMutex ? m_eventQueue.CreateMutex() : nullptr;
        PAL::MutexHandle useCountMutex = sendMutex ? m_eventQueue.CreateMutex() : nullptr;
        if (!useCountMutex) {
            close(handle);
            m_eventQueue.DestroyMutex(receiveMutex);
            m_eventQueue.DestroyMutex(sendMutex);
            Raise(ConnectionAccepted, key, nullptr, peerAddress, true);
            continue;
        }
        bool added = false;
        try {
            added = AddAcceptedConnection(*listener, handle, peerAddress, receiveMutex, sendMutex, useCountMutex);
        } catch (const std::bad_alloc&) {
            ReportNoMemory(&peerAddress);
        }
        if (!added) {
            // Full, or no memory: the peer is hung up on before the owner hears of it.
            close(handle);
            m_eventQueue.DestroyMutex(receiveMutex);
            m_eventQueue.DestroyMutex(sendMutex);
            m_eventQueue.DestroyMutex(useCountMutex);
            continue;
        }
        ++heard;
    }
}

bool Kel_Session::HasDescriptorForNewcomer() const
{
    // Only this thread adds or removes accepted records while it runs.
    return m_connections.size() < static_cast<std::size_t>(m_maximumRecords.load());
}

bool Kel_Session::HasRoomForNewcomer()
{
    PAL::ReadLockGuard lock(m_sessionLock);
    int unsettled = 0;
    bool makesRoom = false;
    for (NetSocket& connection : m_connections) {
        if (connection.closing || connection.joined || connection.asked)
            continue;
        ++unsettled;
        makesRoom = makesRoom || connection.spoke || WaitingBytes(connection.handle) == 0;
        if (makesRoom)
            return true;
    }
    return unsettled < m_maximumUnjoined;
}

bool Kel_Session::AddAcceptedConnection(NetSocket& listener, int handle, const NetAddress& peerAddress,
    PAL::MutexHandle receiveMutex, PAL::MutexHandle sendMutex, PAL::MutexHandle useCountMutex)
{
    const double now = m_clock.GetElapsed();
    PAL::WriteLockGuard lock(m_sessionLock);
    // The connections that have neither joined nor asked, in the order of acceptance, and how many
    // of them each peer address holds.
    std::vector<NetSocket*> unsettled;
    std::unordered_map<in_addr_t, int> byAddress;
    int settled = 0;
    for (NetSocket& connection : m_connections) {
        if (connection.closing)
            continue;
        if (connection.joined || connection.asked) {
            ++settled;
            continue;
        }
        unsettled.push_back(&connection);
        ++byAddress[connection.peerAddress.address.sin_addr.s_addr];
    }
    if (settled >= m_maximumSettled)
        return false;
    const in_addr_t newcomer = peerAddress.address.sin_addr.s_addr;
    const auto own = byAddress.find(newcomer);
    // The one to make room, of those that may: the first whose first message was no request; else
    // the first that sent nothing or has a message begun (a header or a request half sent is as
    // cheap to send as nothing); never one whose bytes wait unread. Of the address holding the most
    // first, the oldest of it first.
    const auto chooseOf = [&](bool ownAddressOnly) -> NetSocket* {
        std::vector<NetSocket*> candidates;
        for (NetSocket* connection : unsettled)
            if (!ownAddressOnly || connection->peerAddress.address.sin_addr.s_addr == newcomer)
                candidates.push_back(connection);
        std::stable_sort(candidates.begin(), candidates.end(), [&byAddress](NetSocket* a, NetSocket* b) {
            return byAddress[a->peerAddress.address.sin_addr.s_addr]
                > byAddress[b->peerAddress.address.sin_addr.s_addr];
        });
        for (NetSocket* connection : candidates)
            if (connection->spoke)
                return connection;
        for (NetSocket* connection : candidates)
            if (WaitingBytes(connection->handle) == 0)
                return connection;
        return nullptr;
    };
    NetSocket* goes = nullptr;
    // At its address's cap, one of its own address makes room; when each of those has its request
    // waiting unread, the address may go past its cap for the moment (they are read next), within
    // the cap in all.
    if (own != byAddress.end() && own->second >= m_maximumUnjoinedPerAddress)
        goes = chooseOf(true);
    if (!goes && static_cast<int>(unsettled.size()) >= m_maximumUnjoined) {
        goes = chooseOf(false);
        if (!goes)
            return false; // only connections whose requests wait could make room: the newcomer goes
    }
    // The record, its close request and the event of its acceptance are made before anything
    // changes: memory that runs out leaves the connections as they were.
    std::list<NetSocket> made;
    made.emplace_back();
    NetSocket& record = made.back();
    record.closeRequest.emplace_back();
    record.handle = handle;
    record.type = SocketStream;
    record.key = listener.key;
    record.watchFlags = listener.watchFlags;
    record.optionBits = listener.optionBits;
    record.localAddress = listener.localAddress;
    record.accepted = true;
    record.connected = true;
    record.peerAddress = peerAddress;
    record.receiveMutex = receiveMutex;
    record.sendMutex = sendMutex;
    record.useCountMutex = useCountMutex;
    record.serial = m_nextSerial++;
    record.acceptedAt = now;
    record.heardAt = now;
    Raise(ConnectionAccepted, record.key, &record, peerAddress);
    m_raised.back().source = record.serial;
    m_raised.back().stranger = true;
    m_connections.splice(m_connections.end(), made);
    if (goes)
        MarkClosing(*goes, nullptr);
    return true;
}

bool Kel_Session::AdmitConnection(int key, const NetAddress& peer)
{
    NetSocket* connection = nullptr;
    SetUnderLock([&] {
        connection = FindConnection(key, peer);
        if (connection)
            connection->joined = true;
    });
    // What it sent after its first message is read from now on.
    if (connection)
        Wake();
    return connection != nullptr;
}

void Kel_Session::SetRequestScreen(RequestScreen screen, void* context)
{
    SetUnderLock([&] {
        m_requestScreen = screen;
        m_requestScreenContext = context;
    });
}

std::size_t Kel_Session::GetHeldInputBytes()
{
    std::size_t held = m_eventQueue.GetQueuedBytes();
    PAL::ReadLockGuard lock(m_sessionLock);
    if (!lock.IsLocked())
        return held;
    for (auto* list : {&m_sockets, &m_connections})
        for (const NetSocket& socket : *list)
            if (socket.type == SocketStream && socket.handle >= 0)
                held += StreamBufferedBytes(socket.handle);
    return held;
}

void Kel_Session::CarryOutSends(NetSocket& socket, bool accepted, bool connected, const NetAddress& peer,
    PAL::Thread* thread)
{
    // The queued requests this socket carries, oldest first; on an accepted connection, those
    // addressed to its peer.
    EventList taken;
    SetUnderLock([&] {
        for (auto request = m_sendRequests.begin(); request != m_sendRequests.end();) {
            const bool mine = request->key == socket.key
                && (accepted ? peer.SamePortAndHost(request->address) : socket.type == SocketDatagram || connected);
            if (mine)
                taken.splice(taken.end(), m_sendRequests, request++);
            else
                ++request;
        }
    });

    bool broken = false;
    for (NetEvent& request : taken) {
        bool failed = true;
        if (socket.type == SocketStream) {
            if (!broken && connected && peer.SamePortAndHost(request.address)) {
                PAL::MutexGuard guard(socket.sendMutex);
                failed = !guard.IsLocked()
                    || !SendWhole(socket, request.data.get(), static_cast<std::size_t>(request.dataSize), nullptr, 0);
                broken = failed;
            }
        } else {
            failed = sendto(socket.handle, request.data.get(), static_cast<std::size_t>(request.dataSize), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&request.address.address), sizeof(sockaddr_in))
                < 0;
        }
        request.ClearData();
        Raise(SendFinished, request.key, nullptr, request.address, failed);
    }
    if (!broken && socket.hasPendingOutput) {
        PAL::MutexGuard guard(socket.sendMutex);
        broken = !guard.IsLocked() || !FlushOutput(socket);
    }
    if (broken)
        RequestClose(&socket);
    for (NetEvent& event : m_raised)
        m_eventQueue.Push(event, thread);
    m_raised.clear();
}

int FreeDescriptors(int wanted)
{
    // Those open now: the entries of the process's descriptor folder, its own handle left out.
    int open = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder))
            open += entry->d_name[0] != '.' ? 1 : 0;
        closedir(folder);
        --open;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    const rlim_t needed = static_cast<rlim_t>(std::max(open, 0)) + static_cast<rlim_t>(std::max(wanted, 0));
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(INT_MAX))
        return INT_MAX - open;
    return std::max(static_cast<int>(limit.rlim_cur) - open, 0);
}

} // namespace Network
