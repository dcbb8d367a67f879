// Raw loopback peers for the network facade's tests: plain sockets that speak the framing by hand,
// so the tests check the bytes on the wire and can send what no facade would.
#pragma once

#include "core/Core_Memory.h"
#include "framework/Brightloom_Network.h"
#include "network/Network_Frame.h"

#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace NetTest {

using Bytes = std::vector<std::uint8_t>;

struct Frame {
    std::int32_t kind = -1;
    Bytes payload;
    sockaddr_in from{};
};

inline void PutInt(Bytes& bytes, std::int32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
}

inline std::int32_t GetInt(const Bytes& bytes, std::size_t offset)
{
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

inline void PutText(Bytes& bytes, const std::string& text, bool terminate = true)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    if (terminate)
        bytes.push_back(0);
}

inline void PutAddress(Bytes& bytes, const sockaddr_in& address)
{
    sockaddr_in wire{};
    wire.sin_family = AF_INET;
    wire.sin_port = address.sin_port;
    wire.sin_addr = address.sin_addr;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&wire);
    bytes.insert(bytes.end(), raw, raw + sizeof(wire));
}

inline Bytes Framed(std::int32_t kind, const Bytes& payload)
{
    Bytes message;
    PutInt(message, kind);
    PutInt(message, static_cast<std::int32_t>(payload.size() + 8));
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

inline Bytes PlayerRecordBytes(std::int32_t id, bool host, const sockaddr_in& address, const std::string& name)
{
    Bytes bytes;
    PutInt(bytes, id);
    bytes.push_back(host ? 1 : 0);
    PutAddress(bytes, address);
    PutText(bytes, name);
    return bytes;
}

inline sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Every address of this machine, at the port.
inline sockaddr_in AnyAddress(int port)
{
    sockaddr_in address = Loopback(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return address;
}

inline sockaddr_in LocalOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

// A peer with a TCP socket and a UDP socket on the same address and port, as the facade's own
// client has.
class RawPeer {
public:
    RawPeer() = default;
    ~RawPeer() { Close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool Connect(const sockaddr_in& host)
    {
        // The datagram port is taken first and the TCP socket bound to the same number: a port the
        // kernel picks for TCP alone may be held by a datagram socket of another program.
        for (int attempt = 0; attempt < 64; ++attempt) {
            Close();
            udp = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in any = Loopback(0);
            if (udp < 0 || bind(udp, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0)
                return false;
            const sockaddr_in port = LocalOf(udp);
            tcp = socket(AF_INET, SOCK_STREAM, 0);
            if (tcp < 0)
                return false;
            if (bind(tcp, reinterpret_cast<const sockaddr*>(&port), sizeof(port)) != 0)
                continue;
            if (connect(tcp, reinterpret_cast<const sockaddr*>(&host), sizeof(host)) != 0)
                return false;
            hostAddress = host;
            local = LocalOf(tcp);
            return true;
        }
        return false;
    }

    // The TCP connection alone, for a peer that never uses the fast channel (hundreds of them need
    // no datagram port beside each one).
    bool ConnectStream(const sockaddr_in& host)
    {
        tcp = socket(AF_INET, SOCK_STREAM, 0);
        if (tcp < 0 || connect(tcp, reinterpret_cast<const sockaddr*>(&host), sizeof(host)) != 0)
            return false;
        hostAddress = host;
        local = LocalOf(tcp);
        return true;
    }

    // Both sockets on the address and port given (one a peer gone had), the TCP one connected.
    bool ConnectFrom(const sockaddr_in& address, const sockaddr_in& host)
    {
        Close();
        const int reuse = 1;
        udp = socket(AF_INET, SOCK_DGRAM, 0);
        tcp = socket(AF_INET, SOCK_STREAM, 0);
        for (const int fd : {udp, tcp})
            if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0
                || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
                return false;
        if (connect(tcp, reinterpret_cast<const sockaddr*>(&host), sizeof(host)) != 0)
            return false;
        hostAddress = host;
        local = LocalOf(tcp);
        return true;
    }

    // Hangs up with a reset, so that no side keeps the connection's address and port waiting.
    void Reset()
    {
        const linger abort{1, 0};
        if (tcp >= 0)
            setsockopt(tcp, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        Close();
    }

    void Close()
    {
        if (tcp >= 0)
            close(tcp);
        if (udp >= 0)
            close(udp);
        tcp = udp = -1;
    }

    void SendTcpRaw(const Bytes& bytes) const
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t count = send(tcp, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return;
            sent += static_cast<std::size_t>(count);
        }
    }
    void SendTcp(std::int32_t kind, const Bytes& payload) const { SendTcpRaw(Framed(kind, payload)); }
    void SendUdpRaw(const Bytes& bytes, const sockaddr_in& to) const
    {
        sendto(udp, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    void SendUdp(std::int32_t kind, const Bytes& payload) const { SendUdpRaw(Framed(kind, payload), hostAddress); }

    // Whole frames that arrived on TCP so far (non-blocking).
    std::vector<Frame> TakeTcp()
    {
        std::uint8_t buffer[65536];
        for (;;) {
            const ssize_t count = recv(tcp, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (count <= 0) {
                closed = closed || count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                break;
            }
            stream.insert(stream.end(), buffer, buffer + count);
        }
        std::vector<Frame> frames;
        while (stream.size() >= 8) {
            const std::int32_t total = GetInt(stream, 4);
            if (total < 8 || stream.size() < static_cast<std::size_t>(total))
                break;
            Frame frame;
            frame.kind = GetInt(stream, 0);
            frame.payload.assign(stream.begin() + 8, stream.begin() + total);
            frames.push_back(frame);
            stream.erase(stream.begin(), stream.begin() + total);
        }
        return frames;
    }

    std::vector<Frame> TakeUdp()
    {
        std::vector<Frame> frames;
        std::uint8_t buffer[65536];
        for (;;) {
            Frame frame;
            socklen_t length = sizeof(frame.from);
            const ssize_t count = recvfrom(udp, buffer, sizeof(buffer), MSG_DONTWAIT,
                reinterpret_cast<sockaddr*>(&frame.from), &length);
            if (count < 0)
                break;
            if (count < 8)
                continue;
            frame.kind = GetInt(Bytes(buffer, buffer + 8), 0);
            frame.payload.assign(buffer + 8, buffer + count);
            frames.push_back(frame);
        }
        return frames;
    }

    int tcp = -1;
    int udp = -1;
    bool closed = false;
    sockaddr_in hostAddress{};
    sockaddr_in local{};
    Bytes stream;
};

// A port of this program's own, free now for UDP and TCP on every address, other than `taken`. The
// facade takes ports below 32768 only, under the system's own choices, so one is drawn from
// 20000-32767 until one is free.
inline int ChooseFreePort(int taken = 0)
{
    std::mt19937 draw(static_cast<std::uint32_t>(getpid()) ^ std::random_device()());
    std::uniform_int_distribution<int> ports(20000, 32767);
    for (;;) {
        const int port = ports(draw);
        if (port == taken)
            continue;
        const sockaddr_in any = AnyAddress(port);
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        const int tcp = socket(AF_INET, SOCK_STREAM, 0);
        const bool free = udp >= 0 && tcp >= 0 && bind(udp, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == 0
            && bind(tcp, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == 0;
        close(udp);
        close(tcp);
        if (free)
            return port;
    }
}

// The port announcements go to: the program's own, so that its tests pass beside the game (whose
// default is 3000) or another run of them.
inline const int kAnnouncementPort = ChooseFreePort();

// An announcement datagram for a session of the network id, naming the address given.
inline Bytes AnnouncementBytes(const sockaddr_in& named, const std::string& session, const std::string& networkId)
{
    Bytes payload;
    PutAddress(payload, named);
    PutInt(payload, 4);
    PutInt(payload, 1);
    payload.push_back(0);
    PutInt(payload, static_cast<std::int32_t>(session.size() + 1));
    PutText(payload, session);
    PutText(payload, networkId);
    return Framed(Brightloom::SessionAnnouncement, payload);
}

inline void SendAll(int fd, const Bytes& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += static_cast<std::size_t>(count);
    }
}

// The bound of every wait for the program's state: far beyond what a loaded machine takes, so only
// a fault reaches it.
constexpr int kPatienceMs = 120000;

// A host made of plain sockets, for the client role: a TCP listener and a UDP socket on the same
// address and port.
class RawHost {
public:
    RawHost()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any = Loopback(0);
        bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof(any));
        listen(listener, 4);
        address = LocalOf(listener);
        udp = socket(AF_INET, SOCK_DGRAM, 0);
        bind(udp, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    }
    ~RawHost()
    {
        if (connection >= 0)
            close(connection);
        close(listener);
        close(udp);
    }
    RawHost(const RawHost&) = delete;
    RawHost& operator=(const RawHost&) = delete;

    void Announce(const sockaddr_in& named, const std::string& session, const std::string& networkId = "xyz") const
    {
        const Bytes datagram = AnnouncementBytes(named, session, networkId);
        const sockaddr_in to = Loopback(kAnnouncementPort);
        sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }

    // Accepts the client and reads its JoinRequest into `request`; false when none came.
    bool TakeRequest()
    {
        pollfd entry{listener, POLLIN, 0};
        if (poll(&entry, 1, kPatienceMs) != 1)
            return false;
        connection = accept(listener, nullptr, nullptr);
        Bytes stream;
        std::uint8_t buffer[4096];
        while (stream.size() < 8 || stream.size() < static_cast<std::size_t>(GetInt(stream, 4))) {
            pollfd wait{connection, POLLIN, 0};
            if (poll(&wait, 1, kPatienceMs) != 1)
                return false;
            const ssize_t count = recv(connection, buffer, sizeof(buffer), 0);
            if (count <= 0)
                return false;
            stream.insert(stream.end(), buffer, buffer + count);
        }
        request = stream;
        return true;
    }

    // The reply and, when the join is taken, the records of the host and of the new player.
    Bytes ReplyBytes(std::int32_t reply) const
    {
        Bytes code;
        PutInt(code, reply);
        Bytes bytes = Framed(Brightloom::JoinReply, code);
        if (reply < 1)
            return bytes;
        for (const Bytes& record : {PlayerRecordBytes(1, true, address, "server"),
                 PlayerRecordBytes(reply, false, LocalOf(connection), "me")}) {
            const Bytes message = Framed(Brightloom::PlayerJoined, record);
            bytes.insert(bytes.end(), message.begin(), message.end());
        }
        return bytes;
    }

    // Accepts the client, reads its JoinRequest and answers it (from a thread of its own, since
    // the client's join waits for the answer).
    void Answer(std::int32_t reply)
    {
        if (TakeRequest())
            SendAll(connection, ReplyBytes(reply));
    }

    void Send(std::int32_t kind, const Bytes& payload) const { SendAll(connection, Framed(kind, payload)); }
    void SendUdpTo(const sockaddr_in& to, std::int32_t kind, const Bytes& payload, int from = -1) const
    {
        const Bytes message = Framed(kind, payload);
        sendto(from >= 0 ? from : udp, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to),
            sizeof(to));
    }

    int listener = -1;
    int udp = -1;
    int connection = -1;
    sockaddr_in address{};
    Bytes request;
};

// Runs the facade's tick (about 60 frames a second) until the condition holds or the time is up.
inline bool PumpUntil(Brightloom::KelNet& network, const std::function<bool()>& done, int milliseconds = kPatienceMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    auto last = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        const auto now = std::chrono::steady_clock::now();
        const float dt = std::max(std::chrono::duration<float>(now - last).count(), 0.001f);
        last = now;
        network.ResetPlayerKeyboards();
        network.Update(dt);
        if (done())
            return true;
        usleep(2000);
    }
    return done();
}

inline void PumpFor(Brightloom::KelNet& network, int milliseconds)
{
    PumpUntil(network, [] { return false; }, milliseconds);
}

// --- refused blocks -------------------------------------------------------------------------------

// A ledger that admits the blocks it is asked for before the k-th (counted from 0) and refuses that
// one and every later one: memory runs out at the k-th block and stays out.
class RefusingLedger final : public Core::AllocationLedger {
public:
    explicit RefusingLedger(std::size_t refuseFrom) : m_refuseFrom(refuseFrom) {}
    bool Admits(std::size_t) const override { return m_asked++ < m_refuseFrom; }
    // A block was refused.
    bool Refused() const { return m_asked > m_refuseFrom; }

private:
    std::size_t m_refuseFrom;
    mutable std::size_t m_asked = 0;
};

// A ledger refusing from the k-th block on, kept for the process: blocks charged to it may be freed
// at any time.
inline RefusingLedger& MakeRefusingLedger(std::size_t refuseFrom)
{
    static auto* kept = new std::deque<RefusingLedger>();
    return kept->emplace_back(refuseFrom);
}

// Stands the ledger in for every peer's share while it lives.
class PeerLedgerScope {
public:
    explicit PeerLedgerScope(Core::AllocationLedger& ledger) { Brightloom::KelNet::SetPeerLedger(&ledger); }
    ~PeerLedgerScope() { Brightloom::KelNet::SetPeerLedger(nullptr); }
    PeerLedgerScope(const PeerLedgerScope&) = delete;
    PeerLedgerScope& operator=(const PeerLedgerScope&) = delete;
};

// The sockets the process holds open.
inline int OpenSockets()
{
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    while (const dirent* entry = readdir(folder)) {
        char target[64] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(path.c_str(), target, sizeof(target) - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
            ++count;
    }
    closedir(folder);
    return count;
}

// The facade listens for announcements.
inline bool Listening(Brightloom::KelNet& network)
{
    Network::NetAddress at;
    return network.GetSession() && network.GetSession()->GetLocalAddress(Brightloom::KelNet::kAnnouncementKey, at);
}

// A message from `from` handed to the facade's handler as the session hands it over, on the key.
inline void Deliver(bool server, int key, const Network::NetAddress& from, std::int32_t kind, const Bytes& payload)
{
    Brightloom::KelNet* network = Brightloom::KelNet::GetCurrent();
    Network::NetEvent event(Network::DataReceived, network ? network->GetSession() : nullptr, key, nullptr, from);
    event.SetData(Network::MakeMessage(kind, payload.data(), static_cast<int>(payload.size())));
    if (server)
        Brightloom::KelNet::ServerEventHandler(&event);
    else
        Brightloom::KelNet::ClientEventHandler(&event);
}

} // namespace NetTest
