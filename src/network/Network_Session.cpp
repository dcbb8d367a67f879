#include "network/Network_Session.h"

#include "network/Network_Frame.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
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
    for (NetEvent& event : m_raised)
        m_eventQueue.Append(event);
    m_raised.clear();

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
    std::vector<std::uint8_t>().swap(socket.sendBuffer);
}

void Kel_Session::SessionThread(PAL::Thread* thread)
{
    static_cast<Kel_Session*>(thread->userData)->RunSessionThread(thread);
    thread->userData = nullptr;
}

namespace {

// One socket the session thread waits on in a pass, with what it read of the record under the lock.
struct Watched {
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
    NetAddress peer;
    std::uint64_t serial = 0;
};

} // namespace

void Kel_Session::RunSessionThread(PAL::Thread* thread)
{
    std::vector<Watched> watched;
    std::vector<pollfd> handles;
    std::vector<NetSocket*> sendTargets;
    std::vector<std::uint8_t> datagram;
    std::unordered_map<std::uint64_t, int> backlog;
    EventList sends;

    auto queueRaised = [&] {
        for (NetEvent& event : m_raised)
            m_eventQueue.Push(event, thread);
        m_raised.clear();
    };

    for (;;) {
        // Taken before the session lock: nobody waits for the queue mutex while holding it.
        m_eventQueue.CopySourceCounts(backlog);
        // Held while the pass looks at the records, let go before it waits in poll.
        std::optional<PAL::WriteLockGuard> lock;
        lock.emplace(m_sessionLock);
        if (!PAL::Thread::IsRunning(thread)) {
            lock.reset();
            FreeEventData(m_raised);
            PAL::MutexGuard guard(m_sessionMutex);
            m_sessionThreadEnded = true;
            PAL::ThreadManager::SignalCondition(m_sessionCondition, false);
            return;
        }

        watched.clear();
        handles.clear();
        sendTargets.clear();
        const double now = m_clock.GetElapsed();
        double nextDeadline = now + kIdleWaitMs;
        bool retrySoon = false;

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
            ReleaseRecord(*found);
            list.erase(found);
            if (request->done)
                *request->done = true;
            Raise(request->error ? ConnectionClosed : SocketClosed, key, nullptr, peer);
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
            } else if (socket && socket->type == SocketStream && !socket->peerAddress.SamePortAndHost(request->address)) {
                failed = true;
            }
            if (failed) {
                Raise(SendFinished, request->key, nullptr, request->address, true);
                request = m_sendRequests.erase(request);
                continue;
            }
            if (std::find(sendTargets.begin(), sendTargets.end(), target) == sendTargets.end())
                sendTargets.push_back(target);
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
                entry.peer = socket.peerAddress;
                entry.serial = socket.serial;
                // An unconnected stream socket that is not listening has nothing to read: waiting on
                // it would only report its hang-up over and over.
                const bool readable = socket.type == SocketDatagram || socket.listening || socket.connected;
                const auto waiting = backlog.find(socket.serial);
                const bool flooded = waiting != backlog.end() && waiting->second >= kSourceBacklog;
                entry.reading = (socket.watchFlags & kWatchRead) && readable && !flooded;
                if (entry.reading && socket.listening && socket.acceptPausedUntil > now) {
                    entry.reading = false;
                    nextDeadline = std::min(nextDeadline, socket.acceptPausedUntil);
                }
                if (flooded && (socket.watchFlags & kWatchRead))
                    retrySoon = true; // read on as soon as the owner has taken some
                entry.connecting = socket.connectPending;
                entry.writing = socket.hasPendingOutput
                    || std::find(sendTargets.begin(), sendTargets.end(), &socket) != sendTargets.end();
                short events = 0;
                if (entry.reading)
                    events |= POLLIN;
                if (entry.connecting || entry.writing)
                    events |= POLLOUT;
                if (events == 0)
                    continue;
                watched.push_back(entry);
                handles.push_back(pollfd{socket.handle, events, 0});
            }

        lock.reset();
        queueRaised();

        handles.push_back(pollfd{m_wakeHandle, POLLIN, 0});
        int timeout = 0;
        if (retrySoon)
            timeout = std::max(1, static_cast<int>(m_selectTimeout));
        else
            timeout = std::clamp(static_cast<int>(nextDeadline - now) + 1, 1, kIdleWaitMs);
        const int ready = poll(handles.data(), handles.size(), timeout);
        if (ready <= 0)
            continue;
        if (handles.back().revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = read(m_wakeHandle, &count, sizeof(count));
        }

        for (std::size_t index = 0; index < watched.size(); ++index) {
            const short revents = handles[index].revents;
            if (revents == 0)
                continue;
            Watched& entry = watched[index];
            NetSocket* socket = entry.socket;

            // A connect that finished, well or not.
            if (entry.connecting) {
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
                queueRaised();
                continue;
            }

            if (entry.reading && (revents & (POLLIN | POLLHUP | POLLERR))) {
                if (entry.listening) {
                    AcceptConnections(entry.socket, entry.handle, entry.key);
                    queueRaised();
                } else if (entry.type == SocketStream) {
                    MessageList messages;
                    std::size_t bytesRead = 0;
                    bool closed = ReadStream(entry.handle, messages, kStreamReadPerPass, &bytesRead);
                    // The time of this read, not of the pass: the wait in poll may have been long.
                    if (bytesRead > 0)
                        socket->heardAt = m_clock.GetElapsed();
                    if (!messages.empty() && entry.accepted && !socket->spoke) {
                        socket->spoke = true;
                        // Marked before the message is queued: from the moment the owner can see
                        // the request, the connection can no longer be pushed out to make room.
                        const bool joins = !m_admissionByOwner;
                        const bool asks = !joins && ReadInt32(messages.front().get()) == m_requestKind;
                        if (joins || asks)
                            SetUnderLock([socket, joins] { (joins ? socket->joined : socket->asked) = true; });
                    }
                    for (MessageBlock& message : messages) {
                        NetEvent event(DataReceived, this, entry.key, socket, entry.peer, m_callback);
                        event.SetData(std::move(message));
                        event.source = entry.serial;
                        bool full = false;
                        if (!m_eventQueue.Push(event, thread, &full)) {
                            // The owner cannot keep up with this peer: it goes, the others stay.
                            closed = closed || full;
                        }
                    }
                    if (closed)
                        RequestClose(socket);
                    continue;
                } else {
                    const int waiting = std::max(WaitingBytes(entry.handle), 1);
                    datagram.resize(static_cast<std::size_t>(std::min(waiting, kMaxDatagram)));
                    sockaddr_in sender{};
                    socklen_t senderLength = sizeof(sender);
                    const ssize_t count = recvfrom(entry.handle, datagram.data(), datagram.size(), MSG_DONTWAIT,
                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
                    if (count > 0) {
                        // A datagram whose header is refused or claims more than arrived is dropped.
                        if (MessageBlock message = CopyDatagram(datagram.data(), static_cast<std::size_t>(count))) {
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
    }
}

void Kel_Session::AcceptConnections(NetSocket* listener, int listenerHandle, int key)
{
    // Accepted now, whatever time the pass began: a connection's time-outs run from here.
    const double now = m_clock.GetElapsed();
    for (int accepted = 0; accepted < kAcceptsPerPass; ++accepted) {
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
        if (!AddAcceptedConnection(*listener, handle, peerAddress, receiveMutex, sendMutex, useCountMutex)) {
            // Full: the peer is hung up on before the owner hears of it.
            close(handle);
            m_eventQueue.DestroyMutex(receiveMutex);
            m_eventQueue.DestroyMutex(sendMutex);
            m_eventQueue.DestroyMutex(useCountMutex);
        }
    }
}

bool Kel_Session::AddAcceptedConnection(NetSocket& listener, int handle, const NetAddress& peerAddress,
    PAL::MutexHandle receiveMutex, PAL::MutexHandle sendMutex, PAL::MutexHandle useCountMutex)
{
    const double now = m_clock.GetElapsed();
    PAL::WriteLockGuard lock(m_sessionLock);
    // The silent connections per peer address, in the order of their oldest (the list is in the
    // order of acceptance); there are never more addresses than the cap of silent ones.
    struct AddressCount {
        in_addr_t address;
        int count;
    };
    std::vector<AddressCount> silentByAddress;
    int settled = 0;
    int silent = 0;
    for (NetSocket& connection : m_connections) {
        if (connection.closing)
            continue;
        if (connection.joined || connection.asked) {
            ++settled;
            continue;
        }
        ++silent;
        const in_addr_t address = connection.peerAddress.address.sin_addr.s_addr;
        const auto found = std::find_if(silentByAddress.begin(), silentByAddress.end(),
            [address](const AddressCount& entry) { return entry.address == address; });
        if (found == silentByAddress.end())
            silentByAddress.push_back({address, 1});
        else
            ++found->count;
    }
    if (settled >= kMaximumConnections)
        return false;
    // Silent connections make room for newcomers, those of the newcomer's own address first; they
    // never take the place of connections that joined or asked.
    const in_addr_t newcomer = peerAddress.address.sin_addr.s_addr;
    const auto own = std::find_if(silentByAddress.begin(), silentByAddress.end(),
        [newcomer](const AddressCount& entry) { return entry.address == newcomer; });
    const AddressCount* makesRoom = nullptr;
    if (own != silentByAddress.end() && own->count >= m_maximumUnjoinedPerAddress) {
        makesRoom = &*own;
    } else if (silent >= m_maximumUnjoined) {
        // The address holding the most; of equals, the one with the oldest connection.
        for (const AddressCount& entry : silentByAddress)
            if (!makesRoom || entry.count > makesRoom->count)
                makesRoom = &entry;
    }
    if (makesRoom) {
        // Of that address's silent connections, the oldest with nothing waiting goes: bytes waiting
        // unread are most likely the request that settles a connection, sent in time and only not
        // read yet. When every one has some, the oldest goes all the same.
        NetSocket* goes = nullptr;
        for (NetSocket& connection : m_connections) {
            if (connection.closing || connection.joined || connection.asked
                || connection.peerAddress.address.sin_addr.s_addr != makesRoom->address)
                continue;
            if (!goes)
                goes = &connection;
            if (WaitingBytes(connection.handle) == 0) {
                goes = &connection;
                break;
            }
        }
        MarkClosing(*goes, nullptr);
    }
    m_connections.emplace_back();
    NetSocket& record = m_connections.back();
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
    return connection != nullptr;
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
                    || !SendWhole(socket, request.data.get(), static_cast<std::size_t>(request.dataSize));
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

} // namespace Network
