// Synchronous reading of a socket that the session thread does not watch (a client reads its join
// reply this way before handing the socket to the session thread).
#include "network/Network_Frame.h"
#include "network/Network_Session.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <vector>

namespace Network {

namespace {

// How long the rest of a message that has begun is waited for on a non-blocking socket.
constexpr int kCompletionWaitMs = 1000;

int WaitingBytes(int handle)
{
    int waiting = 0;
    return ioctl(handle, FIONREAD, &waiting) == 0 && waiting > 0 ? waiting : 0;
}

// Waits until bytes wait; false at once on a non-blocking socket that has none.
bool WaitForBytes(int handle, bool nonBlocking)
{
    while (WaitingBytes(handle) == 0) {
        if (nonBlocking)
            return false;
        PAL::ThreadManager::Sleep(0, nullptr);
    }
    return true;
}

void Grow(NetSocket& owner, int size)
{
    if (owner.receiveCapacity >= size)
        return;
    auto* grown = VW_NEW(Network_Engine) std::uint8_t[static_cast<std::size_t>(size)];
    if (owner.receiveBuffer)
        std::memcpy(grown, owner.receiveBuffer, static_cast<std::size_t>(owner.receiveCapacity));
    delete[] owner.receiveBuffer;
    owner.receiveBuffer = grown;
    owner.receiveCapacity = size;
}

// Reads until `have` reaches `need`. A message that has begun is finished even on a non-blocking
// socket (for a bounded time), since dropping part of it would desynchronise the stream.
bool Complete(NetSocket& owner, int handle, int& have, int need)
{
    Grow(owner, need);
    while (have < need) {
        const ssize_t count = recv(handle, owner.receiveBuffer + have, static_cast<std::size_t>(need - have), 0);
        if (count > 0) {
            have += static_cast<int>(count);
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd readable{handle, POLLIN, 0};
            if (poll(&readable, 1, kCompletionWaitMs) > 0)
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
    const int waiting = WaitingBytes(handle);
    if (waiting == 0 || !PAL::ThreadManager::LockMutex(owner.receiveMutex))
        return false;
    Grow(owner, waiting);
    const ssize_t received = recv(handle, owner.receiveBuffer, static_cast<std::size_t>(waiting), 0);
    if (received <= 0) {
        PAL::ThreadManager::UnlockMutex(owner.receiveMutex);
        return false;
    }
    int have = static_cast<int>(received);
    int offset = 0;
    while (offset < have) {
        // Bring the unread bytes to the front, so that completing a message only appends.
        if (offset > 0) {
            std::memmove(owner.receiveBuffer, owner.receiveBuffer + offset, static_cast<std::size_t>(have - offset));
            have -= offset;
            offset = 0;
        }
        if (have < kHeaderLength && !Complete(owner, handle, have, kHeaderLength))
            break;
        const std::int32_t total = ReadInt32(owner.receiveBuffer + 4);
        if (!IsSaneTotalLength(total))
            break; // a refused header: the rest of these bytes cannot be framed
        if (have < total && !Complete(owner, handle, have, total))
            break;
        auto* block = VW_NEW(Network_Engine) std::uint8_t[static_cast<std::size_t>(total)];
        std::memcpy(block, owner.receiveBuffer, static_cast<std::size_t>(total));
        NetEvent event(DataReceived, this, key, socket, peer, m_callback);
        event.SetData(block);
        events.push_back(event);
        offset = total;
    }
    PAL::ThreadManager::UnlockMutex(owner.receiveMutex);
    return true;
}

bool Kel_Session::Receive(int key, EventList& events)
{
    NetSocket* socket = UseSocket(key);
    if (!socket)
        return false;
    bool received = false;
    const bool nonBlocking = (socket->optionBits & kOptionNonBlocking) != 0;
    if (socket->watchFlags & kWatchRead) {
        received = false;
    } else if (socket->type == SocketStream && socket->connected) {
        received = WaitForBytes(socket->handle, nonBlocking)
            && ReceiveStream(*socket, socket->handle, key, socket, socket->peerAddress, events);
    } else if (socket->type == SocketStream) {
        std::vector<NetSocket*> connections;
        if (PAL::ThreadManager::ReadLock(m_sessionLock)) {
            for (NetSocket& connection : m_connections)
                if (connection.key == key && !connection.closing) {
                    AddUser(&connection);
                    connections.push_back(&connection);
                }
            PAL::ThreadManager::UnlockReadWriteLock(m_sessionLock);
        }
        for (;;) {
            bool any = false;
            for (NetSocket* connection : connections)
                if (WaitingBytes(connection->handle) > 0)
                    any |= ReceiveStream(*connection, connection->handle, key, connection, connection->peerAddress, events);
            if (any) {
                received = true;
                break;
            }
            if (nonBlocking || connections.empty())
                break;
            PAL::ThreadManager::Sleep(0, nullptr);
        }
        for (NetSocket* connection : connections)
            RemoveUser(connection);
    } else {
        while (WaitForBytes(socket->handle, nonBlocking)) {
            if (!PAL::ThreadManager::LockMutex(socket->receiveMutex))
                break;
            const int waiting = WaitingBytes(socket->handle);
            Grow(*socket, waiting > 0 ? waiting : 1);
            sockaddr_in sender{};
            socklen_t senderLength = sizeof(sender);
            const ssize_t count = recvfrom(socket->handle, socket->receiveBuffer, static_cast<std::size_t>(socket->receiveCapacity),
                0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
            if (count <= 0) {
                PAL::ThreadManager::UnlockMutex(socket->receiveMutex);
                break;
            }
            if (std::uint8_t* message = CopyDatagram(socket->receiveBuffer, static_cast<std::size_t>(count))) {
                NetAddress from;
                from.address = sender;
                from.SetHostTextFromAddress();
                NetEvent event(DataReceived, this, key, socket, from, m_callback);
                event.SetData(message);
                events.push_back(event);
            }
            PAL::ThreadManager::UnlockMutex(socket->receiveMutex);
            if (WaitingBytes(socket->handle) == 0) {
                received = true;
                break;
            }
        }
    }
    RemoveUser(socket);
    return received;
}

} // namespace Network
