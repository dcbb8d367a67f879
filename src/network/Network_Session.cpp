#include "network/Network_Session.h"

#include "network/Network_Frame.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace Network {

namespace {

// WinSock's default set size: a socket that does not fit is not watched.
constexpr int kMaxSetSize = 64;
constexpr int kMaxDatagram = 65536;
// Key whose datagram socket stays open on an empty datagram or a reset (the host's UDP socket).
constexpr int kHostDatagramKey = 4;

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

struct SelectSet {
    fd_set set;
    int count = 0;

    SelectSet() { FD_ZERO(&set); }
    void Add(int handle, int& highest)
    {
        if (handle < 0 || handle >= FD_SETSIZE || count >= kMaxSetSize || FD_ISSET(handle, &set))
            return;
        FD_SET(handle, &set);
        ++count;
        if (handle > highest)
            highest = handle;
    }
    bool Has(int handle) const { return handle >= 0 && handle < FD_SETSIZE && FD_ISSET(handle, &set); }
};

template <typename T>
void AddOnce(std::vector<T*>& list, T* item)
{
    for (T* present : list)
        if (present == item)
            return;
    list.push_back(item);
}

bool IsListening(int handle)
{
    int value = 0;
    socklen_t length = sizeof(value);
    return getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) == 0 && value != 0;
}

} // namespace

void Kel_Session::SetHostLookup(HostLookup lookup)
{
    g_hostLookup = lookup ? lookup : &LookUpLocalHost;
}

Kel_Session::~Kel_Session()
{
    Stop();
    for (EventList* requests : {&m_connectRequests, &m_sendRequests, &m_closeRequests})
        FreeEventData(*requests);
    FreeEventData(m_raised);
    m_eventQueue.Release();
}

void Kel_Session::Raise(int kind, int key, NetSocket* socket, const NetAddress& address, bool error)
{
    NetEvent event(kind, this, key, socket, address, m_callback);
    event.error = error;
    m_raised.push_back(event);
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
    if (!m_started)
        return false;
    m_started = false;

    if (m_broadcastThread) {
        m_threadManager->StopThread(m_broadcastThread, false);
        m_broadcastThread = nullptr;
    }

    PAL::ThreadManager::LockMutex(m_sessionMutex);
    m_threadManager->StopThread(m_sessionThread, false);
    while (!m_sessionThreadEnded)
        PAL::ThreadManager::WaitCondition(m_sessionCondition, m_sessionMutex);
    PAL::ThreadManager::UnlockMutex(m_sessionMutex);
    m_sessionThread = nullptr;

    PAL::ThreadManager::Sleep(100, nullptr);
    // The broadcast thread leaves within a few milliseconds of being told; it must be gone before
    // the key-0 record it reads is freed.
    for (int wait = 0; wait < 1000 && !m_broadcastEnded; ++wait)
        PAL::ThreadManager::Sleep(1, nullptr);

    // With threaded delivery a callback may still be inside a socket operation; let it finish
    // before the records go.
    for (int wait = 0; wait < 1000 && !AllRecordsIdle(); ++wait)
        PAL::ThreadManager::Sleep(1, nullptr);

    PAL::ThreadManager::WriteLock(m_sessionLock);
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
    PAL::ThreadManager::UnlockReadWriteLock(m_sessionLock);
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
    if (!PAL::ThreadManager::ReadLock(m_sessionLock))
        return true;
    bool idle = true;
    for (auto* list : {&m_sockets, &m_connections})
        for (NetSocket& socket : *list) {
            PAL::ThreadManager::LockMutex(socket.useCountMutex);
            idle = idle && socket.useCount <= 0;
            PAL::ThreadManager::UnlockMutex(socket.useCountMutex);
        }
    PAL::ThreadManager::UnlockReadWriteLock(m_sessionLock);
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
    PAL::ThreadManager::LockMutex(socket->useCountMutex);
    ++socket->useCount;
    PAL::ThreadManager::UnlockMutex(socket->useCountMutex);
}

void Kel_Session::RemoveUser(NetSocket* socket)
{
    PAL::ThreadManager::LockMutex(socket->useCountMutex);
    --socket->useCount;
    PAL::ThreadManager::UnlockMutex(socket->useCountMutex);
}

NetSocket* Kel_Session::UseSocket(int key)
{
    if (!PAL::ThreadManager::ReadLock(m_sessionLock))
        return nullptr;
    NetSocket* socket = FindSocket(key);
    if (socket)
        AddUser(socket);
    PAL::ThreadManager::UnlockReadWriteLock(m_sessionLock);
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
    delete[] socket.receiveBuffer;
    delete[] socket.sendBuffer;
    socket.receiveBuffer = socket.sendBuffer = nullptr;
}

void Kel_Session::SessionThread(PAL::Thread* thread)
{
    static_cast<Kel_Session*>(thread->userData)->RunSessionThread(thread);
    thread->userData = nullptr;
}

void Kel_Session::RunSessionThread(PAL::Thread* thread)
{
    std::vector<NetSocket*> readCandidates;
    std::vector<NetSocket*> writeCandidates;
    std::vector<NetSocket*> connectCandidates;
    std::vector<std::uint8_t> datagram;
    Core::Stopwatch passStopwatch;
    passStopwatch.Start();
    double oversleep = 0.0;

    auto queueRaised = [&] {
        for (NetEvent& event : m_raised)
            if (!m_eventQueue.Push(event, thread))
                delete[] event.data;
        m_raised.clear();
    };

    for (;;) {
        PAL::ThreadManager::WriteLock(m_sessionLock);
        if (!PAL::Thread::IsRunning(thread)) {
            PAL::ThreadManager::UnlockReadWriteLock(m_sessionLock);
            FreeEventData(m_raised);
            PAL::ThreadManager::LockMutex(m_sessionMutex);
            m_sessionThreadEnded = true;
            PAL::ThreadManager::SignalCondition(m_sessionCondition, false);
            PAL::ThreadManager::UnlockMutex(m_sessionMutex);
            return;
        }

        SelectSet readSet;
        SelectSet writeSet;
        SelectSet exceptSet;
        int highest = -1;
        readCandidates.clear();
        writeCandidates.clear();
        connectCandidates.clear();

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
            PAL::ThreadManager::LockMutex(found->useCountMutex);
            const int users = found->useCount;
            PAL::ThreadManager::UnlockMutex(found->useCountMutex);
            if (users > 0) {
                // Another thread still works on the handle: stop its traffic now, close it later.
                if (found->handle >= 0 && !found->shutDown) {
                    shutdown(found->handle, SHUT_RDWR);
                    found->shutDown = true;
                }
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

        // Connect requests.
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
            writeSet.Add(socket->handle, highest);
            exceptSet.Add(socket->handle, highest);
            AddOnce(writeCandidates, socket);
            AddOnce(connectCandidates, socket);
            ++request;
        }

        // Send requests.
        for (auto request = m_sendRequests.begin(); request != m_sendRequests.end();) {
            NetSocket* socket = FindSocket(request->key);
            NetSocket* watched = socket;
            bool failed = !socket;
            if (socket && socket->type == SocketStream && !socket->connected) {
                if (socket->connectPending) {
                    ++request;
                    continue;
                }
                watched = nullptr;
                for (NetSocket& connection : m_connections)
                    if (connection.key == request->key && !connection.closing
                        && connection.peerAddress.SamePortAndHost(request->address))
                        watched = &connection;
                failed = !watched;
            } else if (socket && socket->type == SocketStream && !socket->peerAddress.SamePortAndHost(request->address)) {
                failed = true;
            }
            if (failed) {
                delete[] request->data;
                Raise(SendFinished, request->key, nullptr, request->address, true);
                request = m_sendRequests.erase(request);
                continue;
            }
            writeSet.Add(watched->handle, highest);
            AddOnce(writeCandidates, watched);
            ++request;
        }

        for (auto* list : {&m_sockets, &m_connections})
            for (NetSocket& socket : *list)
                if ((socket.watchFlags & kWatchRead) && socket.handle >= 0 && !socket.closing) {
                    readSet.Add(socket.handle, highest);
                    readCandidates.push_back(&socket);
                }

        PAL::ThreadManager::UnlockReadWriteLock(m_sessionLock);
        queueRaised();

        if (readSet.count == 0 && writeSet.count == 0 && exceptSet.count == 0) {
            if (passStopwatch.GetElapsed() > oversleep) {
                passStopwatch.Reset();
                passStopwatch.Start();
                PAL::ThreadManager::Sleep(m_selectTimeout, thread);
                oversleep = passStopwatch.GetElapsed() - m_selectTimeout;
                passStopwatch.Reset();
                passStopwatch.Start();
            } else {
                PAL::ThreadManager::Sleep(0, nullptr);
            }
            continue;
        }

        // Linux refuses microseconds of a second or more, so the time-out is split properly.
        timeval timeout{};
        timeout.tv_sec = static_cast<time_t>(m_selectTimeout / 1000);
        timeout.tv_usec = static_cast<suseconds_t>((m_selectTimeout % 1000) * 1000);
        const int ready = select(highest + 1, &readSet.set, &writeSet.set, &exceptSet.set, &timeout);
        if (ready <= 0)
            continue;

        // Reading.
        for (NetSocket* socket : readCandidates) {
            if (!readSet.Has(socket->handle))
                continue;
            if (socket->type == SocketStream && !socket->accepted && IsListening(socket->handle)) {
                sockaddr_in peer{};
                socklen_t peerLength = sizeof(peer);
                const int handle = accept(socket->handle, reinterpret_cast<sockaddr*>(&peer), &peerLength);
                if (handle < 0) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK)
                        Raise(ConnectionAccepted, socket->key, nullptr, NetAddress(), true);
                    queueRaised();
                    continue;
                }
                NetSocket connection;
                connection.handle = handle;
                connection.type = socket->type;
                connection.key = socket->key;
                connection.watchFlags = socket->watchFlags;
                connection.optionBits = socket->optionBits;
                connection.localAddress = socket->localAddress;
                connection.accepted = true;
                connection.connected = true;
                connection.peerAddress.address = peer;
                connection.peerAddress.SetHostTextFromAddress();
                int nonBlocking = 1;
                ioctl(handle, FIONBIO, &nonBlocking);
                connection.receiveMutex = m_eventQueue.CreateMutex();
                connection.sendMutex = connection.receiveMutex ? m_eventQueue.CreateMutex() : nullptr;
                connection.useCountMutex = connection.sendMutex ? m_eventQueue.CreateMutex() : nullptr;
                if (!connection.useCountMutex) {
                    close(handle);
                    m_eventQueue.DestroyMutex(connection.receiveMutex);
                    m_eventQueue.DestroyMutex(connection.sendMutex);
                    Raise(ConnectionAccepted, socket->key, nullptr, connection.peerAddress, true);
                } else {
                    PAL::ThreadManager::WriteLock(m_sessionLock);
                    m_connections.push_back(connection);
                    NetSocket* record = &m_connections.back();
                    PAL::ThreadManager::UnlockReadWriteLock(m_sessionLock);
                    Raise(ConnectionAccepted, record->key, record, record->peerAddress);
                }
                queueRaised();
                continue;
            }
            if (socket->type == SocketStream) {
                if (!socket->connected)
                    continue;
                MessageList messages;
                const bool closed = ReadStream(socket->handle, messages);
                for (std::uint8_t* message : messages) {
                    NetEvent event(DataReceived, this, socket->key, socket, socket->peerAddress, m_callback);
                    event.SetData(message);
                    if (!m_eventQueue.Push(event, thread))
                        delete[] message;
                }
                if (closed)
                    RequestClose(socket);
                continue;
            }
            // Datagram.
            int waiting = 0;
            if (ioctl(socket->handle, FIONREAD, &waiting) != 0 || waiting <= 0)
                waiting = 1;
            datagram.resize(static_cast<std::size_t>(std::min(waiting, kMaxDatagram)));
            sockaddr_in sender{};
            socklen_t senderLength = sizeof(sender);
            const ssize_t count = recvfrom(socket->handle, datagram.data(), datagram.size(), 0,
                reinterpret_cast<sockaddr*>(&sender), &senderLength);
            if (count > 0) {
                // A datagram whose header is refused or claims more than arrived is dropped.
                if (std::uint8_t* message = CopyDatagram(datagram.data(), static_cast<std::size_t>(count))) {
                    NetAddress from;
                    from.address = sender;
                    from.SetHostTextFromAddress();
                    NetEvent event(DataReceived, this, socket->key, socket, from, m_callback);
                    event.SetData(message);
                    if (!m_eventQueue.Push(event, thread))
                        delete[] message;
                }
            } else if ((count == 0 || errno == ECONNRESET || errno == ECONNREFUSED) && socket->key != kHostDatagramKey) {
                RequestClose(socket);
            }
        }

        // Writing: finished connects and queued sends.
        for (NetSocket* socket : writeCandidates) {
            if (!writeSet.Has(socket->handle))
                continue;
            PAL::ThreadManager::WriteLock(m_sessionLock);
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
                PAL::ThreadManager::UnlockReadWriteLock(m_sessionLock);
                queueRaised();
                continue;
            }
            // The oldest request for this socket; on an accepted connection, the oldest addressed to its peer.
            auto request = m_sendRequests.begin();
            for (; request != m_sendRequests.end(); ++request)
                if (request->key == socket->key && (!socket->accepted || socket->peerAddress.SamePortAndHost(request->address)))
                    break;
            if (request == m_sendRequests.end()) {
                PAL::ThreadManager::UnlockReadWriteLock(m_sessionLock);
                continue;
            }
            NetEvent taken = *request;
            m_sendRequests.erase(request);
            PAL::ThreadManager::UnlockReadWriteLock(m_sessionLock);
            bool failed = true;
            if (socket->type == SocketStream) {
                if (socket->connected && socket->peerAddress.SamePortAndHost(taken.address))
                    failed = send(socket->handle, taken.data, static_cast<std::size_t>(taken.dataSize), MSG_NOSIGNAL) < 0;
            } else {
                failed = sendto(socket->handle, taken.data, static_cast<std::size_t>(taken.dataSize), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&taken.address.address), sizeof(sockaddr_in))
                    < 0;
            }
            delete[] taken.data;
            Raise(SendFinished, taken.key, nullptr, taken.address, failed);
            queueRaised();
        }

        // Connects the except set reports as failed.
        for (NetSocket* socket : connectCandidates) {
            if (!exceptSet.Has(socket->handle))
                continue;
            PAL::ThreadManager::WriteLock(m_sessionLock);
            if (socket->connectPending) {
                socket->connectPending = false;
                socket->connected = false;
                for (auto request = m_connectRequests.begin(); request != m_connectRequests.end();)
                    request = request->key == socket->key ? m_connectRequests.erase(request) : std::next(request);
                Raise(ConnectFinished, socket->key, nullptr, socket->peerAddress, true);
            }
            PAL::ThreadManager::UnlockReadWriteLock(m_sessionLock);
            queueRaised();
        }
    }
}

} // namespace Network
