// A host under attack from misbehaving peers, all on 127.0.0.1 and all threads of this program,
// while a well-behaved client keeps exchanging framed messages with it. Every attack is bounded in
// count and time; the program ends by itself, and under the sanitizer presets the host must end
// with every record, buffer and message freed.
#include "network/Network_Frame.h"
#include "network/Network_Manager.h"
#include "network/Network_Session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace Network;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kEcho = 1000;
constexpr std::int32_t kEchoReply = 1001;
constexpr std::int32_t kBurst = 2000;
constexpr int kBurstFrames = 100000;
constexpr int kBigDatagram = 65507;
// The bound of every wait for the program's state: far beyond what a loaded machine takes.
constexpr auto kPatience = std::chrono::seconds(120);
// Burst frames the host may deliver ahead of a well-behaved peer's message, however fast or slow
// the machine: what it keeps waiting of one source before it stops reading it, and what one read
// of 64 KiB (with a frame begun in the read before) adds to that.
constexpr int kMostAheadOfAPeer = Kel_Session::kSourceBacklog + (64 * 1024 + 11) / 12;

struct HostState {
    Kel_Session* host = nullptr;
    std::atomic<int> burstFrames{0};
    // Burst frames delivered when the last echo was.
    std::atomic<int> burstAtLastEcho{0};
    bool burstInOrder = true;
    std::atomic<int> bigDatagrams{0};
    std::atomic<int> other{0};
};
HostState* g_state = nullptr;

bool HostCallback(NetEvent* event)
{
    if (event->kind != DataReceived)
        return true;
    if (event->key == 4) {
        g_state->bigDatagrams += event->dataSize == kBigDatagram ? 1 : 0;
    } else if (event->messageKind == kEcho) {
        g_state->burstAtLastEcho = g_state->burstFrames.load();
        g_state->host->Send(2, kEchoReply, event->payload, event->payloadLength, event->address);
    } else if (event->messageKind == kBurst && event->payloadLength == 4) {
        const int sequence = ReadInt32(event->payload);
        g_state->burstInOrder = g_state->burstInOrder && sequence == g_state->burstFrames;
        ++g_state->burstFrames;
    } else {
        ++g_state->other; // whatever garbage happened to frame well
    }
    return true;
}

std::vector<std::uint8_t> Frame(std::int32_t kind, const void* payload, int length)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length) + kHeaderLength);
    WriteMessage(bytes.data(), kind, payload, length);
    return bytes;
}

int Dial(const NetAddress& to)
{
    const int handle = socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{static_cast<time_t>(kPatience.count()), 0};
    setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    if (connect(handle, reinterpret_cast<const sockaddr*>(&to.address), sizeof(sockaddr_in)) != 0) {
        close(handle);
        return -1;
    }
    return handle;
}

bool WriteAll(int handle, const std::vector<std::uint8_t>& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = send(handle, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

bool ReadAll(int handle, std::uint8_t* into, std::size_t size)
{
    std::size_t have = 0;
    while (have < size) {
        const ssize_t count = recv(handle, into + have, size - have, 0);
        if (count <= 0)
            return false;
        have += static_cast<std::size_t>(count);
    }
    return true;
}

// True once the host hangs up (end of file or a reset), within the handle's receive time-out.
bool HostHangsUp(int handle)
{
    std::uint8_t sink[256];
    for (;;) {
        const ssize_t count = recv(handle, sink, sizeof(sink), 0);
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return true;
        if (count < 0)
            return false;
    }
}

struct Attacks {
    NetAddress tcp;
    NetAddress udp;
    HostState* state = nullptr;
    std::atomic<bool> done{false};
    // The attack under way, for the report.
    std::atomic<const char*> phase{"none yet"};
    std::vector<std::string> failures;

    void Expect(bool condition, const char* what)
    {
        if (!condition)
            failures.push_back(what);
    }

    void HangUpAfter(const std::vector<std::uint8_t>& bytes, const char* what)
    {
        const int handle = Dial(tcp);
        Expect(handle >= 0 && WriteAll(handle, bytes) && HostHangsUp(handle), what);
        if (handle >= 0)
            close(handle);
    }

    void Run()
    {
        // Garbage: whatever it frames as, it is refused or never completes.
        std::vector<std::uint8_t> garbage(4096);
        std::uint32_t seed = 12345;
        for (auto& byte : garbage) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(seed >> 16);
        }
        phase = "garbage";
        HangUpAfter(garbage, "garbage bytes");

        phase = "bad headers";
        std::vector<std::uint8_t> header(kHeaderLength + 64, 0xAB);
        WriteInt32(header.data(), 9);
        WriteInt32(header.data() + 4, static_cast<std::int32_t>(0x80000000u));
        HangUpAfter(header, "a header announcing 2^31 bytes");
        WriteInt32(header.data() + 4, 4);
        HangUpAfter(header, "a length below the header");

        phase = "half headers";
        // Half a header, then gone.
        for (int index = 0; index < 10; ++index) {
            const int handle = Dial(tcp);
            Expect(handle >= 0 && WriteAll(handle, {1, 0, 0, 0}), "half a header");
            if (handle >= 0)
                close(handle);
        }

        phase = "1,000 dropped connections";
        // 1,000 connections opened and dropped, some with a reset.
        for (int batch = 0; batch < 20; ++batch) {
            std::vector<int> handles;
            for (int index = 0; index < 50; ++index)
                handles.push_back(Dial(tcp));
            for (std::size_t index = 0; index < handles.size(); ++index) {
                if (handles[index] < 0) {
                    Expect(false, "a dropped connection could connect");
                    continue;
                }
                if (index % 5 == 0) {
                    const linger hard{1, 0};
                    setsockopt(handles[index], SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
                }
                close(handles[index]);
            }
        }

        phase = "silent and slow peers";
        // 100 silent connections and one that sends a byte a second, at once.
        std::vector<int> silent;
        for (int index = 0; index < 100; ++index)
            silent.push_back(Dial(tcp));
        std::thread slow([this] {
            const int handle = Dial(tcp);
            std::uint8_t payload[8] = {};
            const auto frame = Frame(7, payload, 8);
            bool hungUp = false;
            for (std::size_t index = 0; index < frame.size() && !hungUp; ++index) {
                hungUp = send(handle, &frame[index], 1, MSG_NOSIGNAL) != 1;
                pollfd readable{handle, POLLIN, 0};
                hungUp = hungUp || poll(&readable, 1, 1000) > 0;
            }
            Expect(hungUp, "a peer sending one byte a second is dropped");
            close(handle);
        });
        int hungUp = 0;
        for (int handle : silent) {
            hungUp += handle >= 0 && HostHangsUp(handle) ? 1 : 0;
            if (handle >= 0)
                close(handle);
        }
        Expect(hungUp == 100, "every silent connection is dropped");
        slow.join();

        phase = "burst";
        // A burst of 100,000 tiny frames in one go.
        std::vector<std::uint8_t> burst;
        for (int index = 0; index < kBurstFrames; ++index) {
            std::uint8_t sequence[4];
            WriteInt32(sequence, index);
            const auto frame = Frame(kBurst, sequence, 4);
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        const int burster = Dial(tcp);
        Expect(burster >= 0 && WriteAll(burster, burst), "the burst is taken");
        const auto burstStart = Clock::now();
        while (state->burstFrames < kBurstFrames && Clock::now() - burstStart < kPatience)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (burster >= 0)
            close(burster);

        phase = "datagrams";
        // Datagrams of 0 and 65,507 bytes on the host's datagram socket.
        const int datagram = socket(AF_INET, SOCK_DGRAM, 0);
        std::vector<std::uint8_t> big(kBigDatagram, 0x5A);
        WriteInt32(big.data(), 3000);
        WriteInt32(big.data() + 4, kBigDatagram);
        for (int repeat = 0; repeat < 3; ++repeat) {
            sendto(datagram, big.data(), 0, 0, reinterpret_cast<const sockaddr*>(&udp.address), sizeof(sockaddr_in));
            sendto(datagram, big.data(), big.size(), 0, reinterpret_cast<const sockaddr*>(&udp.address),
                sizeof(sockaddr_in));
        }
        const auto datagramStart = Clock::now();
        while (state->bigDatagrams == 0 && Clock::now() - datagramStart < kPatience)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        close(datagram);
        done = true;
    }
};

struct GoodPeer {
    NetAddress tcp;
    HostState* state = nullptr;
    std::atomic<bool>* stop = nullptr;
    std::atomic<const char*>* phase = nullptr;
    const char* worstPhase = "";
    std::atomic<int> exchanges{0};
    double worstMs = 0.0;
    double totalMs = 0.0;
    // Most burst frames delivered between an echo's sending and its delivery.
    int mostBurstAhead = 0;
    std::atomic<bool> failed{false};
    std::atomic<bool> finished{false};

    void Run()
    {
        const int handle = Dial(tcp);
        failed = handle < 0;
        for (int sequence = 0; !failed && (!*stop || exchanges < 50); ++sequence) {
            std::uint8_t payload[8] = {};
            WriteInt32(payload, sequence);
            const auto start = Clock::now();
            std::uint8_t reply[16];
            const bool sent = WriteAll(handle, Frame(kEcho, payload, 8));
            // Counted after the sending, so a late count can only make the figure smaller.
            const int burstAtSend = state->burstFrames;
            failed = !sent || !ReadAll(handle, reply, sizeof(reply)) || ReadInt32(reply) != kEchoReply
                || ReadInt32(reply + 8) != sequence;
            if (!failed)
                mostBurstAhead = std::max(mostBurstAhead, state->burstAtLastEcho - burstAtSend);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (ms > worstMs) {
                worstMs = ms;
                worstPhase = phase->load();
            }
            totalMs += ms;
            ++exchanges;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (handle >= 0)
            close(handle);
        finished = true;
    }
};

bool LoopbackHost(Core::String& name, in_addr& address)
{
    name = "loopback";
    address.s_addr = inet_addr("127.0.0.1");
    return true;
}

} // namespace

TEST(NetworkHostile, HostKeepsServingAWellBehavedPeerUnderAttack)
{
    Kel_Session::SetHostLookup(&LoopbackHost);
    Kel_Network_Manager manager;
    ASSERT_TRUE(manager.StartUp());
    HostState state;
    g_state = &state;
    Kel_Session* host = manager.CreateSession("host", "", false, &HostCallback, 0, false, 0, 0, 1);
    ASSERT_TRUE(host);
    state.host = host;
    host->SetConnectionLimits(16, 500);
    const NetAddress loopback("127.0.0.1", 0);
    ASSERT_TRUE(host->Host(loopback, 128));
    ASSERT_NE(host->OpenSocket(4, SocketDatagram, loopback, kWatchRead, kOptionNonBlocking), nullptr);
    Attacks attacks;
    attacks.state = &state;
    ASSERT_TRUE(host->GetLocalAddress(2, attacks.tcp));
    ASSERT_TRUE(host->GetLocalAddress(4, attacks.udp));

    GoodPeer good;
    good.tcp = attacks.tcp;
    good.state = &state;
    good.stop = &attacks.done;
    good.phase = &attacks.phase;
    std::thread goodThread([&] { good.Run(); });
    std::thread attackThread;
    // The game's frame: poll the events, then the rest of the frame.
    const auto start = Clock::now();
    // Polled until the well-behaved peer is through, so its last exchange is answered too.
    while (!good.finished && Clock::now() - start < 2 * kPatience) {
        int delivered = 0;
        int remaining = 0;
        host->ProcessEvents(5, 3, delivered, remaining);
        // The attacks begin once the well-behaved peer has joined.
        if (!attackThread.joinable() && good.exchanges > 0)
            attackThread = std::thread([&] { attacks.Run(); });
        if (delivered == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    attacks.done = true;
    goodThread.join();
    EXPECT_TRUE(good.finished);
    if (attackThread.joinable())
        attackThread.join();

    // The round trips depend on the machine and its load; what bounds them is how many of the
    // attacker's messages the host lets go first.
    std::printf("well-behaved peer: %d exchanges, worst round trip %.1f ms (during %s), mean %.2f ms, "
                "at most %d burst frames ahead\n",
        good.exchanges.load(), good.worstMs, good.worstPhase, good.exchanges > 0 ? good.totalMs / good.exchanges : 0.0,
        good.mostBurstAhead);
    EXPECT_FALSE(good.failed);
    EXPECT_GE(good.exchanges, 50);
    EXPECT_LT(good.mostBurstAhead, kMostAheadOfAPeer);
    for (const std::string& failure : attacks.failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(state.burstFrames, kBurstFrames);
    EXPECT_TRUE(state.burstInOrder);
    EXPECT_GE(state.bigDatagrams, 1);
    EXPECT_TRUE(manager.DestroySession(host));
    g_state = nullptr;
    Kel_Session::SetHostLookup(nullptr);
}
