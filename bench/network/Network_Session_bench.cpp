// The socket engine against plain sockets, on loopback TCP: framed messages of 64 bytes and of
// 64 KiB sent by one session and delivered by another's event poll, against a blocking socket pair
// moving the same bytes; the cost of polling an empty event queue; reassembling a read of many tiny
// messages; and the processor time of an idle session.
#include "core/Core_System.h"
#include "network/Network_Frame.h"
#include "network/Network_Manager.h"
#include "network/Network_Session.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

using namespace Network;

namespace {

constexpr int kBatch = 64;

bool LoopbackHost(Core::String& name, in_addr& address)
{
    name = "loopback";
    address.s_addr = inet_addr("127.0.0.1");
    return true;
}

std::atomic<long long> g_received{0};

bool CountingCallback(NetEvent* event)
{
    if (event->kind == DataReceived)
        ++g_received;
    return true;
}

// Messages per second of the plain pair, by payload size, for the ratios.
std::map<int, double> g_plainRate;

struct Sessions {
    Core::System system;
    Kel_Network_Manager manager;
    Kel_Session* host = nullptr;
    Kel_Session* client = nullptr;
    NetAddress listening;

    Sessions()
    {
        Kel_Session::SetHostLookup(&LoopbackHost);
        manager.StartUp();
        host = manager.CreateSession("host", "", false, &CountingCallback, 0, false, 0, 0, 1);
        client = manager.CreateSession("client", "", false, &CountingCallback, 0, false, 0, 0, 1);
        const NetAddress loopback("127.0.0.1", 0);
        host->Host(loopback, 4);
        host->GetLocalAddress(2, listening);
        client->OpenSocket(3, SocketStream, loopback, kWatchRead, kOptionNonBlocking | kOptionNoDelay);
        client->Connect(3, listening);
        for (int wait = 0; wait < 5000; ++wait) {
            int delivered = 0;
            int remaining = 0;
            host->ProcessEvents(5, 0, delivered, remaining);
            client->ProcessEvents(5, 0, delivered, remaining);
            NetAddress peer;
            if (client->GetRemoteAddress(3, peer) && peer.GetPort() != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Sessions()
    {
        manager.DestroyAllSessions();
        Kel_Session::SetHostLookup(nullptr);
    }
};

void BM_PlainSocketPair(benchmark::State& state)
{
    const int payload = static_cast<int>(state.range(0));
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = inet_addr("127.0.0.1");
    bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof(any));
    listen(listener, 1);
    socklen_t length = sizeof(any);
    getsockname(listener, reinterpret_cast<sockaddr*>(&any), &length);
    const int writer = socket(AF_INET, SOCK_STREAM, 0);
    connect(writer, reinterpret_cast<sockaddr*>(&any), sizeof(any));
    const int reader = accept(listener, nullptr, nullptr);
    const int on = 1;
    setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    std::vector<std::uint8_t> message(static_cast<std::size_t>(payload) + kHeaderLength);
    WriteMessage(message.data(), 1, std::vector<std::uint8_t>(static_cast<std::size_t>(payload), 7).data(), payload);
    std::vector<std::uint8_t> into(message.size());
    for (auto _ : state) {
        std::thread sender([&] {
            for (int index = 0; index < kBatch; ++index)
                for (std::size_t sent = 0; sent < message.size();)
                    sent += static_cast<std::size_t>(send(writer, message.data() + sent, message.size() - sent, MSG_NOSIGNAL));
        });
        // The reader takes each message whole, as the engine does: header, then the rest.
        for (int index = 0; index < kBatch; ++index)
            for (std::size_t have = 0; have < into.size();)
                have += static_cast<std::size_t>(recv(reader, into.data() + have, into.size() - have, 0));
        sender.join();
    }
    close(writer);
    close(reader);
    close(listener);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * static_cast<long long>(message.size()));
    state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
        benchmark::Counter::kIsRate);
}

void BM_SessionToSession(benchmark::State& state)
{
    const int payload = static_cast<int>(state.range(0));
    Sessions sessions;
    const std::vector<std::uint8_t> data(static_cast<std::size_t>(payload), 7);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        g_received = 0;
        std::thread sender([&] {
            for (int index = 0; index < kBatch; ++index)
                sessions.client->Send(3, 1, data.data(), payload, sessions.listening);
        });
        while (g_received < kBatch) {
            int delivered = 0;
            int remaining = 0;
            sessions.host->ProcessEvents(5, 1, delivered, remaining);
        }
        sender.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = seconds > 0.0 ? static_cast<double>(state.iterations() * kBatch) / seconds : 0.0;
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * static_cast<long long>(payload + kHeaderLength));
    state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
        benchmark::Counter::kIsRate);
    // Against the plain pair measured just before with the same payload (wall clock on both sides).
    if (g_plainRate.count(payload) && g_plainRate[payload] > 0.0)
        state.counters["vs_plain"] = rate / g_plainRate[payload];
}

void BM_PlainSocketPairTimed(benchmark::State& state)
{
    const auto start = std::chrono::steady_clock::now();
    BM_PlainSocketPair(state);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_plainRate[static_cast<int>(state.range(0))] =
        seconds > 0.0 ? static_cast<double>(state.iterations() * kBatch) / seconds : 0.0;
}

// One call as the game makes it every frame: a 5 ms budget and a 3 ms idle limit.
void BM_EmptyEventPoll(benchmark::State& state)
{
    Sessions sessions;
    for (auto _ : state) {
        int delivered = 0;
        int remaining = 0;
        sessions.host->ProcessEvents(5, 3, delivered, remaining);
        benchmark::DoNotOptimize(delivered);
    }
}

// One read that carries 100,000 messages of 8 bytes.
void BM_ReassembleTinyMessages(benchmark::State& state)
{
    std::vector<std::uint8_t> bytes;
    for (int index = 0; index < 100000; ++index) {
        std::uint8_t frame[kHeaderLength];
        WriteMessage(frame, index, nullptr, 0);
        bytes.insert(bytes.end(), frame, frame + kHeaderLength);
    }
    for (auto _ : state) {
        StreamBuffer buffer;
        MessageList messages;
        buffer.Append(bytes.data(), bytes.size());
        buffer.Split(messages);
        benchmark::DoNotOptimize(messages.size());
        FreeMessages(messages);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

// Processor time of a session that watches a socket nobody writes to, and of one that watches a
// stream socket that is neither connected nor listening, over a second of wall time.
void BM_IdleSessionCpu(benchmark::State& state)
{
    Sessions sessions;
    const NetAddress loopback("127.0.0.1", 0);
    sessions.host->OpenSocket(4, SocketDatagram, loopback, kWatchRead, kOptionNonBlocking);
    sessions.host->OpenSocket(6, SocketStream, loopback, kWatchRead, kOptionNonBlocking);
    double cpuPercent = 0.0;
    for (auto _ : state) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const auto micros = [](const rusage& usage) {
            return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6
                + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        };
        cpuPercent = (micros(after) - micros(before)) / 1e4;
    }
    state.counters["cpu_percent_of_a_core"] = cpuPercent;
}

} // namespace

BENCHMARK(BM_PlainSocketPairTimed)->Arg(64)->Arg(64 * 1024)->UseRealTime();
BENCHMARK(BM_SessionToSession)->Arg(64)->Arg(64 * 1024)->UseRealTime();
BENCHMARK(BM_EmptyEventPoll)->UseRealTime();
BENCHMARK(BM_ReassembleTinyMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleSessionCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
