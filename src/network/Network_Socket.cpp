// The keyed socket operations of a session: open, options, close, listen, connect, send, addresses.
#include "core/Core_Memory.h"
#include "network/Network_Frame.h"
#include "network/Network_Session.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Network {

namespace {
bool SetFlag(int handle, int level, int option)
{
    const int on = 1;
    return setsockopt(handle, level, option, &on, sizeof(on)) == 0;
}

// A non-blocking send of the next bytes of a header and a body from `from` on, at most a socket
// buffer's worth: the kernel takes no more at once, and a checking build (ThreadSanitizer) inspects
// every byte offered, so offering megabytes a call at a time would cost it time in proportion to the
// square of the message.
ssize_t SendSome(int handle, const std::uint8_t* header, std::size_t headerCount, const std::uint8_t* body,
    std::size_t bodyCount, std::size_t from)
{
    constexpr std::size_t kMostPerCall = 1024 * 1024;
    iovec parts[2];
    int used = 0;
    std::size_t room = kMostPerCall;
    if (from < headerCount) {
        const std::size_t taken = std::min(headerCount - from, room);
        parts[used++] = {const_cast<std::uint8_t*>(header + from), taken};
        room -= taken;
    }
    const std::size_t bodyFrom = from > headerCount ? from - headerCount : 0;
    if (bodyFrom < bodyCount && room > 0)
        parts[used++] = {const_cast<std::uint8_t*>(body + bodyFrom), std::min(bodyCount - bodyFrom, room)};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(used);
    return sendmsg(handle, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}
}

bool Kel_Session::ApplyOptions(NetSocket& socket)
{
    const int bits = socket.optionBits;
    const int handle = socket.handle;
    if ((bits & kOptionBroadcast) && !SetFlag(handle, SOL_SOCKET, SO_BROADCAST))
        return false;
    if ((bits & kOptionDebug) && !SetFlag(handle, SOL_SOCKET, SO_DEBUG))
        return false;
    if ((bits & kOptionDontRoute) && !SetFlag(handle, SOL_SOCKET, SO_DONTROUTE))
        return false;
    if ((bits & kOptionKeepAlive) && !SetFlag(handle, SOL_SOCKET, SO_KEEPALIVE))
        return false;
    if ((bits & kOptionReuseAddress) && !SetFlag(handle, SOL_SOCKET, SO_REUSEADDR))
        return false;
    if ((bits & kOptionNoDelay) && !SetFlag(handle, IPPROTO_TCP, TCP_NODELAY))
        return false;
    if (bits & kOptionNonBlocking) {
        int on = 1;
        if (ioctl(handle, FIONBIO, &on) != 0)
            return false;
    }
    if ((bits & kOptionLinger) && socket.type == SocketStream) {
        // "Do not linger" switched off: lingering on with a zero time-out, a hard close.
        const linger value{1, 0};
        if (setsockopt(handle, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) != 0)
            return false;
    }
    return true;
}

NetSocket* Kel_Session::OpenSocket(int key, int type, const NetAddress& bindAddress, int watchFlags, int optionBits)
{
    // A session that stops has let its records go, and the closing events it delivers then must not
    // open a socket nobody would close.
    if ((type != SocketStream && type != SocketDatagram) || m_stopping)
        return nullptr;
    NetSocket* opened = nullptr;
    {
        PAL::WriteLockGuard lock(m_sessionLock);
        if (!lock.IsLocked() || FindSocket(key))
            return nullptr;
        opened = OpenSocketLocked(key, type, bindAddress, watchFlags, optionBits);
    }
    if (!opened)
        return nullptr;
    Wake();

    NetEvent event(SocketOpened, this, key, nullptr, NetAddress(), m_callback);
    DispatchEvent(&event);
    return opened;
}

NetSocket* Kel_Session::OpenSocketLocked(int key, int type, const NetAddress& bindAddress, int watchFlags,
    int optionBits)
{
    // The record, its close request and its mutexes are made before the handle: memory that runs
    // out leaves nothing behind.
    std::list<NetSocket> made;
    made.emplace_back();
    NetSocket& socket = made.back();
    socket.closeRequest.emplace_back();
    try {
        socket.receiveMutex = m_eventQueue.CreateMutex();
        socket.sendMutex = m_eventQueue.CreateMutex();
        socket.useCountMutex = m_eventQueue.CreateMutex();
    } catch (...) {
        ReleaseRecord(socket);
        throw;
    }
    const int handle = ::socket(AF_INET, type == SocketStream ? SOCK_STREAM : SOCK_DGRAM, 0);
    // Address reuse counts only when set before the bind: two listeners for announcements on one
    // machine share the port.
    const int reuse = 1;
    if (handle >= 0 && (optionBits & kOptionReuseAddress))
        setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    if (handle < 0 || bind(handle, reinterpret_cast<const sockaddr*>(&bindAddress.address), sizeof(sockaddr_in)) != 0) {
        if (handle >= 0)
            close(handle);
        ReleaseRecord(socket);
        return nullptr;
    }
    m_sockets.splice(m_sockets.end(), made);
    socket.key = key;
    socket.serial = m_nextSerial++;
    socket.handle = handle;
    socket.type = type;
    socklen_t length = sizeof(sockaddr_in);
    getsockname(handle, reinterpret_cast<sockaddr*>(&socket.localAddress.address), &length);

    bool ready = socket.receiveMutex && socket.sendMutex && socket.useCountMutex;
    if (ready) {
        socket.localAddress = bindAddress;
        socket.watchFlags = watchFlags;
        socket.optionBits = optionBits;
        ready = ApplyOptions(socket);
    }
    if (!ready) {
        // The record goes with the session thread's next pass; the key is free at once.
        MarkClosing(socket, nullptr);
        return nullptr;
    }
    return &socket;
}

void Kel_Session::MarkClosing(NetSocket& socket, std::atomic<bool>* done)
{
    // Marked once: the request made with the record goes to the close requests, allocating nothing.
    if (socket.closing || socket.closeRequest.empty())
        return;
    socket.closing = true;
    NetEvent& request = socket.closeRequest.front();
    request.kind = CloseRequest;
    request.session = this;
    request.key = socket.key;
    request.address = socket.peerAddress;
    request.error = socket.accepted;
    request.done = done;
    m_closeRequests.splice(m_closeRequests.end(), socket.closeRequest);
    Wake();
}

void Kel_Session::RequestClose(NetSocket* socket)
{
    PAL::WriteLockGuard lock(m_sessionLock);
    if (!socket->closing)
        MarkClosing(*socket, nullptr);
}

bool Kel_Session::CloseSocket(int key, bool wait)
{
    std::atomic<bool> done{false};
    // While the session stops, nothing carries a close out before Stop ends: no waiting then.
    wait = wait && !m_stopping;
    NetSocket* socket = nullptr;
    {
        PAL::WriteLockGuard lock(m_sessionLock);
        if (!lock.IsLocked())
            return false;
        socket = FindSocket(key);
        if (socket)
            MarkClosing(*socket, wait ? &done : nullptr);
    }
    while (socket && wait && !done)
        PAL::ThreadManager::Sleep(1, nullptr);
    return socket != nullptr;
}

bool Kel_Session::CloseConnection(int key, const NetAddress& peer, bool noWait)
{
    std::atomic<bool> done{false};
    noWait = noWait || m_stopping;
    NetSocket* connection = nullptr;
    {
        PAL::WriteLockGuard lock(m_sessionLock);
        if (!lock.IsLocked())
            return false;
        connection = FindConnection(key, peer);
        if (connection)
            MarkClosing(*connection, noWait ? nullptr : &done);
    }
    while (connection && !noWait && !done)
        PAL::ThreadManager::Sleep(1, nullptr);
    return connection != nullptr;
}

bool Kel_Session::Listen(int key, int backlog)
{
    NetSocket* socket = UseSocket(key);
    if (!socket)
        return false;
    const bool listening = socket->type == SocketStream && listen(socket->handle, backlog) == 0;
    if (listening && SetUnderLock([socket] { socket->listening = true; }))
        Wake();
    RemoveUser(socket);
    return listening;
}

bool Kel_Session::Host(const NetAddress& bindAddress, int backlog)
{
    if (m_hosting || !OpenSocket(2, SocketStream, bindAddress, kWatchRead, kOptionNonBlocking))
        return false;
    if (!Listen(2, backlog)) {
        CloseSocket(2, false);
        return false;
    }
    m_hosting = true;
    return true;
}

bool Kel_Session::StopHosting(bool wait)
{
    if (!CloseSocket(2, wait))
        return false;
    m_hosting = false;
    return true;
}

bool Kel_Session::ListenForBroadcasts(int port)
{
    return OpenSocket(1, SocketDatagram, NetAddress(nullptr, port), kWatchRead,
               kOptionBroadcast | kOptionReuseAddress | kOptionNonBlocking)
        != nullptr;
}

bool Kel_Session::StopListeningForBroadcasts(bool wait)
{
    return CloseSocket(1, wait);
}

namespace {

// A blocking connect that gives up after waitMs: the socket is made non-blocking for the attempt
// and blocking again afterwards.
bool ConnectWithin(int handle, const NetAddress& target, int waitMs)
{
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    bool connected = connect(handle, reinterpret_cast<const sockaddr*>(&target.address), sizeof(sockaddr_in)) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd entry{handle, POLLOUT, 0};
        int ready = 0;
        do
            ready = poll(&entry, 1, waitMs);
        while (ready < 0 && errno == EINTR);
        int failure = 0;
        socklen_t length = sizeof(failure);
        connected = ready == 1 && getsockopt(handle, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
    }
    fcntl(handle, F_SETFL, flags);
    return connected;
}

} // namespace

bool Kel_Session::Connect(int key, const NetAddress& target)
{
    NetSocket* socket = UseSocket(key);
    if (!socket)
        return false;
    bool accepted = false;
    if (!(socket->optionBits & kOptionNonBlocking)) {
        accepted = ConnectWithin(socket->handle, target, m_connectWait.load());
        if (accepted) {
            SetUnderLock([socket, &target] {
                socket->connected = true;
                socket->peerAddress = target;
            });
        }
    } else if (SetUnderLock([&] {
                   // One connect at a time, and none on a socket that is connected already.
                   accepted = !socket->connected && !socket->connectPending;
                   for (const NetEvent& request : m_connectRequests)
                       if (request.key == key)
                           accepted = false;
                   if (accepted)
                       m_connectRequests.push_back(NetEvent(ConnectRequest, this, key, nullptr, target));
               })) {
        Wake();
    }
    RemoveUser(socket);
    return accepted;
}

namespace {

std::atomic<std::size_t> g_keptOutputInAll{0};

} // namespace

std::size_t KeptOutputInAll()
{
    return g_keptOutputInAll.load();
}

NetSocket::~NetSocket()
{
    g_keptOutputInAll -= keptBytes.load();
}

void NetSocket::CountKeptOutput() noexcept
{
    const std::size_t now = pendingOutput.capacity();
    const std::size_t before = keptBytes.exchange(now);
    if (now >= before)
        g_keptOutputInAll += now - before;
    else
        g_keptOutputInAll -= before - now;
}

bool Kel_Session::MakeRoomInAll(NetSocket& target, std::size_t growth, bool evict)
{
    while (g_keptOutputInAll.load() + growth > kMaximumPendingOutputInAll) {
        if (!evict)
            return false;
        // The connection that keeps the most once the target has grown; none but the target: it goes.
        NetSocket* most = nullptr;
        {
            PAL::ReadLockGuard lock(m_sessionLock);
            if (!lock.IsLocked())
                return false;
            std::size_t mostBytes = target.keptBytes.load() + growth;
            for (std::list<NetSocket>* list : {&m_connections, &m_sockets})
                for (NetSocket& socket : *list)
                    if (&socket != &target && !socket.closing && socket.keptBytes.load() > mostBytes) {
                        most = &socket;
                        mostBytes = socket.keptBytes.load();
                    }
            if (most)
                AddUser(most);
        }
        if (!most)
            return false;
        // What it kept goes with it now, unless its own send is under way (the session thread sending
        // on what it kept): then with its record, at the session thread's next pass.
        const bool freed = PAL::ThreadManager::TryLockMutex(most->sendMutex);
        if (freed) {
            KeptOutput().swap(most->pendingOutput);
            most->pendingOffset = 0;
            most->hasPendingOutput = false;
            most->CountKeptOutput();
            PAL::ThreadManager::UnlockMutex(most->sendMutex);
        }
        RequestClose(most);
        RemoveUser(most);
        if (!freed)
            return true;
    }
    return true;
}

bool Kel_Session::SendWhole(NetSocket& target, const std::uint8_t* header, std::size_t headerCount,
    const std::uint8_t* body, std::size_t bodyCount, bool evict)
{
    if (target.handle < 0)
        return false;
    const std::size_t count = headerCount + bodyCount;
    std::size_t sent = 0;
    // Bytes kept earlier go first; the new ones wait behind them.
    if (!target.hasPendingOutput) {
        while (sent < count) {
            const ssize_t result = SendSome(target.handle, header, headerCount, body, bodyCount, sent);
            if (result > 0) {
                sent += static_cast<std::size_t>(result);
                continue;
            }
            if (result < 0 && errno == EINTR)
                continue;
            if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            return false;
        }
        if (sent == count)
            return true;
    }
    KeptOutput& kept = target.pendingOutput;
    if (kept.size() - target.pendingOffset + (count - sent) > kMaximumPendingOutput)
        return false; // the peer does not read: the stream cannot go on whole
    // What waits for a peer is the connection's own, within its bound, and never charged to whoever
    // sends (a player whose text is relayed, a script): the peer that does not read loses its
    // connection at the bound, and the sender is not made to pay for it.
    const Core::ChargeAllocations connectionOwn(nullptr);
    try {
        if (const std::size_t needed = kept.size() + (count - sent); kept.capacity() < needed) {
            // Bytes sent already make room first, so the buffer never holds more than the bound.
            if (target.pendingOffset > 0) {
                kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(target.pendingOffset));
                target.pendingOffset = 0;
            }
            const std::size_t wanted = kept.size() + (count - sent);
            if (kept.capacity() < wanted) {
                const std::size_t grown = std::min(std::max(wanted, 2 * kept.capacity()), kMaximumPendingOutput);
                // Past the process's bound the connection keeping the most goes, this one perhaps.
                if (!MakeRoomInAll(target, grown - kept.capacity(), evict))
                    return false;
                kept.reserve(grown);
                target.CountKeptOutput();
            }
        }
    } catch (const std::bad_alloc&) {
        // Memory ran out for the rest: with part of the message out, the stream cannot go on whole;
        // with none of it out, the send is refused and the stream is as it was.
        if (sent > 0)
            return false;
        throw;
    }
    if (sent < headerCount)
        kept.insert(kept.end(), header + sent, header + headerCount);
    const std::size_t bodySent = sent > headerCount ? sent - headerCount : 0;
    kept.insert(kept.end(), body + bodySent, body + bodyCount);
    target.hasPendingOutput = true;
    Wake();
    return true;
}

bool Kel_Session::FlushOutput(NetSocket& target)
{
    while (target.pendingOffset < target.pendingOutput.size()) {
        const ssize_t result = SendSome(target.handle, target.pendingOutput.data(), target.pendingOutput.size(),
            nullptr, 0, target.pendingOffset);
        if (result > 0) {
            target.pendingOffset += static_cast<std::size_t>(result);
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
    // A large buffer goes; a small one is kept for the next time the kernel falls behind.
    if (target.pendingOutput.capacity() > 1024 * 1024) {
        KeptOutput().swap(target.pendingOutput);
        target.CountKeptOutput();
    } else {
        target.pendingOutput.clear();
    }
    target.pendingOffset = 0;
    target.hasPendingOutput = false;
    return true;
}

bool Kel_Session::SendOn(NetSocket& bufferOwner, NetSocket& target, bool datagram, std::int32_t messageKind,
    const void* payload, int payloadLength, const NetAddress& destination, int* bytesSent)
{
    const int total = payloadLength + kHeaderLength;
    std::uint8_t header[kHeaderLength];
    WriteInt32(header, messageKind);
    WriteInt32(header + 4, total);
    const auto* body = static_cast<const std::uint8_t*>(payload);
    const auto bodyCount = static_cast<std::size_t>(payloadLength);
    bool sent = false;
    {
        PAL::MutexGuard bufferGuard(bufferOwner.sendMutex);
        if (!bufferGuard.IsLocked())
            return false;
        if (datagram) {
            iovec parts[2] = {{header, sizeof(header)}, {const_cast<std::uint8_t*>(body), bodyCount}};
            msghdr message{};
            message.msg_name = const_cast<sockaddr_in*>(&destination.address);
            message.msg_namelen = sizeof(sockaddr_in);
            message.msg_iov = parts;
            message.msg_iovlen = bodyCount > 0 ? 2 : 1;
            sent = sendmsg(target.handle, &message, MSG_NOSIGNAL) >= 0;
        } else {
            // A connection's kept bytes are guarded by its own send mutex (lock order: the buffer
            // owner's, then the connection's).
            std::optional<PAL::MutexGuard> targetGuard;
            if (&target != &bufferOwner)
                targetGuard.emplace(target.sendMutex);
            sent = (!targetGuard || targetGuard->IsLocked())
                && SendWhole(target, header, sizeof(header), body, bodyCount, true);
        }
    }
    if (!sent && !datagram)
        RequestClose(&target); // part of the message may be out: the stream cannot carry another
    if (sent && bytesSent)
        *bytesSent = total;
    return sent;
}

bool Kel_Session::Send(int key, std::int32_t messageKind, const void* payload, int payloadLength,
    const NetAddress& destination, int* bytesSent)
{
    // The peer would refuse anything larger, so it is not sent.
    if (payloadLength < 0 || payloadLength > kMaxMessageLength - kHeaderLength || (payloadLength > 0 && !payload))
        return false;
    // What the session thread may change is read under the lock, the connection looked up with it.
    NetSocket* socket = nullptr;
    NetSocket* connection = nullptr;
    int watchFlags = 0;
    bool connected = false;
    NetAddress peer;
    {
        PAL::ReadLockGuard lock(m_sessionLock);
        if (!lock.IsLocked())
            return false;
        socket = FindSocket(key);
        if (socket) {
            AddUser(socket);
            watchFlags = socket->watchFlags;
            connected = socket->connected;
            peer = socket->peerAddress;
            if (!(watchFlags & kWatchQueued) && socket->type == SocketStream && !connected) {
                connection = FindConnection(key, destination);
                if (connection)
                    AddUser(connection);
            }
        }
    }
    if (!socket)
        return false;
    const auto send = [&]() -> bool {
        if (watchFlags & kWatchQueued) {
            NetEvent request(SendRequest, this, key, nullptr, destination, m_callback);
            request.SetData(MakeMessage(messageKind, payload, payloadLength));
            if (!SetUnderLock([this, &request] { m_sendRequests.push_back(std::move(request)); }))
                return false;
            Wake();
            return true;
        }
        if (socket->type == SocketDatagram)
            return SendOn(*socket, *socket, true, messageKind, payload, payloadLength, destination, bytesSent);
        if (connected)
            return peer.SamePortAndHost(destination)
                && SendOn(*socket, *socket, false, messageKind, payload, payloadLength, destination, bytesSent);
        // Every send of a host to its clients goes through the listening socket's buffer.
        return connection
            && SendOn(*socket, *connection, false, messageKind, payload, payloadLength, destination, bytesSent);
    };
    // The records are let go however the send ends (memory may run out for it).
    const auto letGo = [&] {
        if (connection)
            RemoveUser(connection);
        RemoveUser(socket);
    };
    bool sent = false;
    try {
        sent = send();
    } catch (...) {
        letGo();
        throw;
    }
    letGo();
    return sent;
}

bool Kel_Session::GetLocalAddress(int key, NetAddress& address)
{
    NetSocket* socket = UseSocket(key);
    if (!socket)
        return false;
    NetAddress local;
    socklen_t length = sizeof(sockaddr_in);
    getsockname(socket->handle, reinterpret_cast<sockaddr*>(&local.address), &length);
    local.SetHostTextFromAddress();
    // Accepting copies the listener's local address, so the record changes under the lock only.
    SetUnderLock([socket, &local] { socket->localAddress = local; });
    address = local;
    RemoveUser(socket);
    return true;
}

bool Kel_Session::GetRemoteAddress(int key, NetAddress& address)
{
    PAL::ReadLockGuard lock(m_sessionLock);
    if (!lock.IsLocked())
        return false;
    NetSocket* socket = FindSocket(key);
    if (socket)
        address = socket->peerAddress;
    return socket != nullptr;
}

bool Kel_Session::SetWatchFlags(int key, int flags)
{
    NetSocket* socket = nullptr;
    if (!SetUnderLock([&] {
            socket = FindSocket(key);
            if (socket)
                socket->watchFlags = flags;
        }))
        return false;
    Wake();
    return socket != nullptr;
}

} // namespace Network
