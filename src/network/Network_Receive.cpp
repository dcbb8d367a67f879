// Synchronous reading of a socket that the session thread does not watch (a client reads its join
// reply this way before handing the socket to the session thread).
//
// Every wait here is bounded: a blocking Receive gives up after the session's receive wait, and
// returns at once on end of file or an error, so a silent or vanished peer cannot hold the caller.
// The rest of a message that has begun is waited for as long again (at least kCompletionWaitMs), in
// all from its first bytes, however the peer paces its header and body: one Receive ends within the
// receive wait and that time together.
#include "network/Network_Frame.h"
#include "network/Network_Session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

#include <utility>
#include <vector>

namespace Network {

namespace {

// How long the rest of a message that has begun is waited for, in all, at least.
constexpr int kCompletionWaitMs = 1000;

// Waits until one of the handles is readable (data, end of file or an error), at most the given
// time; the index of the first, or -1.
int WaitReadable(const std::vector<int>& handles, int waitMs)
{
    if (handles.empty())
        return -1;
    std::vector<pollfd> watched;
    for (int handle : handles)
        watched.push_back(pollfd{handle, POLLIN, 0});
    Core::Stopwatch stopwatch;
    stopwatch.Start();
    for (;;) {
        const int left = waitMs - static_cast<int>(stopwatch.GetElapsed());
        const int ready = poll(watched.data(), watched.size(), left > 0 ? left : 0);
        if (ready > 0) {
            for (std::size_t index = 0; index < watched.size(); ++index)
                if (watched[index].revents != 0)
                    return static_cast<int>(index);
        }
        if (ready < 0 && errno == EINTR && left > 0)
            continue;
        return -1;
    }
}

// Makes the receive buffer hold at least size bytes, keeping what it holds: a message that has
// begun may lie at its front. Reserved first, so a buffer of megabytes grows to the size asked
// for and not to the vector's own doubling.
void Grow(NetSocket& owner, int size)
{
    const auto wanted = static_cast<std::size_t>(size);
    if (owner.receiveBuffer.size() >= wanted)
        return;
    owner.receiveBuffer.reserve(wanted);
    owner.receiveBuffer.resize(wanted);
}

// Reads until `have` reaches `need`, until waitMs have passed on the stopwatch (started as the
// message began). A message that has begun is finished even on a non-blocking socket, since dropping
// part of it would desynchronise the stream.
bool Complete(NetSocket& owner, int handle, int& have, int need, const Core::Stopwatch& stopwatch, int waitMs)
{
    Grow(owner, need);
    while (have < need) {
        const ssize_t count =
            recv(handle, owner.receiveBuffer.data() + have, static_cast<std::size_t>(need - have), MSG_DONTWAIT);
        if (count > 0) {
            have += static_cast<int>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        const int left = waitMs - static_cast<int>(stopwatch.GetElapsed());
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left > 0) {
            pollfd readable{handle, POLLIN, 0};
            if (poll(&readable, 1, left) > 0)
                continue;
        }
        return false;
    }
    return true;
}

} // namespace

bool Kel_Session::ReceiveStream(NetSocket& owner, int handle, int key, NetSocket* socket, const NetAddress& peer,
    EventList& events)
{
    PAL::MutexGuard guard(owner.receiveMutex);
    if (!guard.IsLocked())
        return false;
    const int waiting = WaitingBytes(handle);
    Grow(owner, waiting > 0 ? waiting : 1);
    const ssize_t received =
        recv(handle, owner.receiveBuffer.data(), static_cast<std::size_t>(waiting > 0 ? waiting : 1), MSG_DONTWAIT);
    if (received <= 0)
        return false; // end of file, an error, or nothing after all
    int have = static_cast<int>(received);
    int offset = 0;
    bool whole = true;
    const std::size_t before = events.size();
    const int completionWait = std::max(m_receiveWait.load(), kCompletionWaitMs);
    // One deadline for the rest, header and body alike.
    Core::Stopwatch begun;
    begun.Start();
    while (offset < have) {
        const int left = have - offset;
        const std::int32_t total = left >= kHeaderLength ? ReadInt32(owner.receiveBuffer.data() + offset + 4) : 0;
        if (left >= kHeaderLength && !IsSaneTotalLength(total)) {
            whole = false; // a refused header: the rest of these bytes cannot be framed
            break;
        }
        if (left < kHeaderLength || left < total) {
            // Only the last message can be incomplete: bring it to the front once and finish it.
            std::uint8_t* const front = owner.receiveBuffer.data();
            std::memmove(front, front + offset, static_cast<std::size_t>(left));
            have = left;
            offset = 0;
            whole = have >= kHeaderLength || Complete(owner, handle, have, kHeaderLength, begun, completionWait);
            const std::int32_t completed = whole ? ReadInt32(owner.receiveBuffer.data() + 4) : 0;
            whole = whole && IsSaneTotalLength(completed)
                && (have >= completed || Complete(owner, handle, have, completed, begun, completionWait));
            if (!whole)
                break;
            continue;
        }
        MessageBlock block(VW_NEW(Network_Engine) std::uint8_t[static_cast<std::size_t>(total)]);
        std::memcpy(block.get(), owner.receiveBuffer.data() + offset, static_cast<std::size_t>(total));
        NetEvent event(DataReceived, this, key, socket, peer, m_callback);
        event.SetData(std::move(block));
        events.push_back(std::move(event));
        offset += total;
    }
    // Part of a message was taken off the stream and dropped: whatever follows would be read from
    // its middle, so the connection ends here.
    if (!whole)
        shutdown(handle, SHUT_RDWR);
    return events.size() > before;
}

bool Kel_Session::Receive(int key, EventList& events)
{
    // What the session thread may change is read under the lock.
    NetSocket* socket = nullptr;
    int watchFlags = 0;
    bool connected = false;
    NetAddress peer;
    std::vector<NetSocket*> connections;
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
            if (!(watchFlags & kWatchRead) && socket->type == SocketStream && !connected)
                for (NetSocket& connection : m_connections)
                    if (connection.key == key && !connection.closing) {
                        AddUser(&connection);
                        connections.push_back(&connection);
                    }
        }
    }
    if (!socket)
        return false;

    bool received = false;
    const int waitMs = (socket->optionBits & kOptionNonBlocking) ? 0 : m_receiveWait.load();
    if (watchFlags & kWatchRead) {
        received = false;
    } else if (socket->type == SocketStream && connected) {
        received = WaitReadable({socket->handle}, waitMs) == 0
            && ReceiveStream(*socket, socket->handle, key, socket, peer, events);
    } else if (socket->type == SocketStream) {
        std::vector<int> handles;
        for (NetSocket* connection : connections)
            handles.push_back(connection->handle);
        if (WaitReadable(handles, waitMs) >= 0) {
            // One pass over every connection with bytes waiting; a closed one gives nothing.
            for (NetSocket* connection : connections)
                if (WaitingBytes(connection->handle) > 0)
                    received |= ReceiveStream(*connection, connection->handle, key, connection,
                        connection->peerAddress, events);
        }
    } else if (WaitReadable({socket->handle}, waitMs) == 0) {
        PAL::MutexGuard guard(socket->receiveMutex);
        while (guard.IsLocked()) {
            const int waiting = WaitingBytes(socket->handle);
            Grow(*socket, waiting > 0 ? waiting : 1);
            sockaddr_in sender{};
            socklen_t senderLength = sizeof(sender);
            const ssize_t count = recvfrom(socket->handle, socket->receiveBuffer.data(), socket->receiveBuffer.size(),
                MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &senderLength);
            if (count <= 0)
                break;
            if (MessageBlock message = CopyDatagram(socket->receiveBuffer.data(), static_cast<std::size_t>(count))) {
                NetAddress from;
                from.address = sender;
                from.SetHostTextFromAddress();
                NetEvent event(DataReceived, this, key, socket, from, m_callback);
                event.SetData(std::move(message));
                events.push_back(std::move(event));
            }
            if (WaitingBytes(socket->handle) == 0) {
                received = true;
                break;
            }
        }
    }
    for (NetSocket* connection : connections)
        RemoveUser(connection);
    RemoveUser(socket);
    return received;
}

} // namespace Network
