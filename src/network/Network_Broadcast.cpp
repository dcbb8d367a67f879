// The session broadcast: one datagram repeated at an interval to a broadcast destination.
#include "network/Network_Frame.h"
#include "network/Network_Session.h"

#include <cstring>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

namespace Network {

namespace {
constexpr int kBroadcastKey = 0;
}

NetAddress MakeBroadcastDestination(const NetAddress& hostAddress, int kind, int port)
{
    NetAddress destination = hostAddress;
    // Octets counted from the most significant; s_addr is in network byte order.
    auto* octets = reinterpret_cast<std::uint8_t*>(&destination.address.sin_addr.s_addr);
    const int kept = kind >= 1 && kind <= 3 ? 4 - kind : 0;
    for (int octet = kept; octet < 4; ++octet)
        octets[octet] = 255;
    destination.address.sin_family = AF_INET;
    destination.address.sin_port = htons(static_cast<std::uint16_t>(port));
    destination.SetHostTextFromAddress();
    return destination;
}

bool FindSourceAddress(const NetAddress& destination, NetAddress& source)
{
    // Connecting a datagram socket sends nothing: it only asks the routing table.
    const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return false;
    // A broadcast destination is refused to a socket without it.
    const int on = 1;
    setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    const bool found =
        connect(handle, reinterpret_cast<const sockaddr*>(&destination.address), sizeof(sockaddr_in)) == 0
        && getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_addr.s_addr != INADDR_ANY;
    close(handle);
    if (!found)
        return false;
    source = NetAddress();
    source.address.sin_addr = local.sin_addr;
    source.SetHostTextFromAddress();
    return true;
}

Kel_Broadcast_Data::~Kel_Broadcast_Data() = default;

bool Kel_Session::StartBroadcast(int port, int kind, int interval, std::int32_t id, const void* data, int dataLength,
    int priority)
{
    if (m_broadcastThread || !m_broadcastEnded || !m_started || dataLength < 0 || dataLength > kMaxMessageLength - kHeaderLength
        || (dataLength > 0 && !data))
        return false;
    NetSocket* socket = OpenSocket(kBroadcastKey, SocketDatagram, NetAddress(), 0,
        kOptionBroadcast | kOptionReuseAddress | kOptionNonBlocking);
    if (!socket)
        return false;
    // Memory that runs out on the way leaves no broadcast behind: key 0 closed, and no thread the
    // session's end would wait for.
    Kel_Broadcast_Data* handed = nullptr;
    const auto abandon = [this, socket, &handed] {
        if (handed) {
            m_broadcastEnded = true;
            RemoveUser(socket);
            m_eventQueue.DestroyMutex(handed->mutex);
            Core::ReleaseReference(handed);
        }
        CloseSocket(kBroadcastKey, false);
    };
    try {
        MessageBlock envelope = MakeMessage(id, data, dataLength);
        // Written under the lock, as the session thread reads every record's peer address; after this
        // only the broadcast thread reads it.
        const NetAddress destination =
            m_broadcastTarget ? *m_broadcastTarget : MakeBroadcastDestination(m_hostAddress, kind, port);
        SetUnderLock([socket, &destination] { socket->peerAddress = destination; });

        Core::Ptr<Kel_Broadcast_Data> state = VW_NEW(Network_Engine) Kel_Broadcast_Data();
        state->socket = socket;
        state->session = this;
        state->mutex = m_eventQueue.CreateMutex();
        state->envelope = std::move(envelope);
        state->interval = interval;
        if (!state->mutex) {
            abandon();
            return false;
        }
        // The thread uses the record without the session lock: as a user it keeps the record alive
        // even when the owner closes key 0 while the broadcast runs.
        AddUser(socket);
        m_broadcastEnded = false;
        // The state is the thread's from here on and crosses to it through the thread's user data, a
        // void* that cannot hold a Ptr: its one reference is counted by hand, and BroadcastThread
        // releases it as it leaves. This thread keeps none, so the count is never touched by two.
        handed = state.Get();
        handed->AddReference();
        state.Reset();
        m_broadcastThread = m_threadManager->CreateThread(&Kel_Session::BroadcastThread, nullptr, handed, priority, false);
    } catch (...) {
        abandon();
        throw;
    }
    if (!m_broadcastThread) {
        abandon();
        return false;
    }
    return true;
}

bool Kel_Session::SetBroadcastData(const void* data, int dataLength)
{
    if (!m_broadcastThread || dataLength < 0 || dataLength > kMaxMessageLength - kHeaderLength
        || (dataLength > 0 && !data))
        return false;
    auto* state = static_cast<Kel_Broadcast_Data*>(m_broadcastThread->userData);
    if (!state)
        return false;
    PAL::MutexGuard guard(state->mutex);
    if (!guard.IsLocked())
        return false;
    const int total = dataLength + kHeaderLength;
    const std::int32_t id = ReadInt32(state->envelope.get());
    if (total > ReadInt32(state->envelope.get() + 4))
        state->envelope = MakeMessage(id, data, dataLength);
    else
        WriteMessage(state->envelope.get(), id, data, dataLength);
    return true;
}

bool Kel_Session::StopBroadcast()
{
    if (!m_broadcastThread)
        return false;
    // The thread releases its state as it leaves; it holds the key-0 record as a user, so closing the
    // key now cannot free the record under it.
    m_threadManager->StopThread(m_broadcastThread, false);
    m_broadcastThread = nullptr;
    CloseSocket(kBroadcastKey, false);
    return true;
}

void Kel_Session::BroadcastThread(PAL::Thread* thread)
{
    auto* state = static_cast<Kel_Broadcast_Data*>(thread->userData);
    for (;;) {
        // Leaving the loop lets the mutex go before it is destroyed.
        if (PAL::MutexGuard guard(state->mutex); guard.IsLocked()) {
            if (!PAL::Thread::IsRunning(thread))
                break;
            NetSocket* socket = state->socket;
            if (socket->handle >= 0 && state->envelope)
                sendto(socket->handle, state->envelope.get(), static_cast<std::size_t>(ReadInt32(state->envelope.get() + 4)),
                    MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&socket->peerAddress.address), sizeof(sockaddr_in));
        }
        PAL::ThreadManager::Sleep(static_cast<unsigned>(state->interval > 0 ? state->interval : 0), thread);
    }
    Kel_Session* session = state->session;
    session->RemoveUser(state->socket);
    session->m_eventQueue.DestroyMutex(state->mutex);
    thread->userData = nullptr;
    // The reference StartBroadcast handed over (see there).
    Core::ReleaseReference(state);
    session->m_broadcastEnded = true;
}

} // namespace Network
