// The network facade's costs on loopback: the server's tick with 100 and 1,000 replicated objects
// to 1 and 4 clients against sendto of the same datagrams from a plain socket, 64-byte and 64 KiB
// reliable messages through a hosted session against a plain TCP socket pair, and finding each of
// 100 to 4,096 replicated objects by its identity (the rate should not fall as they grow). The clients
// are raw sockets that drain what arrives. Rates are items per second; the ratios compare with the
// plain sockets (1.0: as fast).
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_NetworkData.h"
#include "framework/Brightloom_NetworkFile.h"
#include "framework/Brightloom_NetworkTestSupport.h"

#include "core/Core_System.h"
#include "network/Network_Frame.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

using namespace NetTest;

namespace {

bool Quiet(Brightloom::NetMessage*)
{
    return true;
}

// A hosted session with `clients` joined raw peers and `objects` replicated objects.
struct Server {
    Core::System system;
    Brightloom::KelNet network;
    std::vector<std::unique_ptr<RawPeer>> peers;
    Core::Ptr<Brightloom::Layer> layer;
    std::vector<Core::Ptr<Brightloom::GameObject>> objects;

    Server(int clients, int objectCount)
    {
        setenv(Brightloom::KelNet::kHostSetting, "127.0.0.1", 1);
        setenv(Brightloom::KelNet::kBroadcastSetting, "127.0.0.1", 1);
        // Announcements go to port 0 of loopback, which takes nothing.
        if (!network.Start(true, &Quiet, "bench", "", 5, 0, 60, 0, 0) || !network.BeginHosting("host", 64, 1, 0.25f))
            std::abort();
        const sockaddr_in host = network.GetHostAddress().address;
        for (int i = 0; i < clients; ++i) {
            auto peer = std::make_unique<RawPeer>();
            Bytes request(1, 0);
            if (!peer->Connect(host))
                std::abort();
            const Bytes record = PlayerRecordBytes(0, false, peer->local, "peer");
            request.insert(request.end(), record.begin(), record.end());
            peer->SendTcp(Brightloom::JoinRequest, request);
            peers.push_back(std::move(peer));
        }
        PumpUntil(network, [&] { return network.GetAllPlayers()->GetSize() == static_cast<std::size_t>(clients) + 1; });
        layer = VW_NEW(Bench) Brightloom::Layer(0.0f);
        for (int i = 0; i < objectCount; ++i) {
            Core::Ptr<Brightloom::GameObject> object(VW_NEW(Bench) Brightloom::GameObject());
            object->SetName("object" + std::to_string(i));
            object->SetNetworkPrototypeTag("Object");
            layer->QueueGameObjectAddition(object.Get());
            network.AddNetObject(object.Get(), 0, nullptr);
            objects.push_back(object);
        }
        Drain();
    }
    ~Server() { network.NetworkShutdown(); }

    void Drain()
    {
        for (auto& peer : peers) {
            peer->TakeTcp();
            peer->TakeUdp();
        }
    }
};

void ServerTick(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    const int objects = static_cast<int>(state.range(1));
    Server server(clients, objects);
    for (auto _ : state) {
        // One send interval per tick: every object's update to every client.
        server.network.Update(1.0f / 60.0f);
        state.PauseTiming();
        server.Drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * clients * objects);
}

// The same datagrams (one per object and client, of the size the updates have) by sendto.
void PlainSendto(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    const int objects = static_cast<int>(state.range(1));
    Server server(clients, 1);
    Brightloom::NetworkFile sample;
    sample.WriteInt32(objects);
    sample.WriteInt32(1);
    sample.WriteInt32(1);
    server.objects[0]->NetworkSyncSend(sample);
    const Bytes datagram = Framed(Brightloom::ObjectUpdate, Bytes(sample.GetData(), sample.GetData() + sample.GetDataSize()));
    const int plain = socket(AF_INET, SOCK_DGRAM, 0);
    for (auto _ : state) {
        for (int object = 0; object < objects; ++object)
            for (auto& peer : server.peers)
                sendto(plain, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&peer->local),
                    sizeof(peer->local));
        state.PauseTiming();
        server.Drain();
        state.ResumeTiming();
    }
    close(plain);
    state.SetItemsProcessed(state.iterations() * clients * objects);
}

// Reliable messages to one client through the session; a thread drains the client's socket.
void SessionMessages(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    Server server(1, 0);
    RawPeer& peer = *server.peers[0];
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        std::vector<std::uint8_t> buffer(1 << 20);
        while (!stop)
            if (recv(peer.tcp, buffer.data(), buffer.size(), MSG_DONTWAIT) <= 0)
                std::this_thread::yield();
    });
    Brightloom::KelPlayer* player = server.network.GetAllPlayers()->GetPlayers().back().Get();
    const std::vector<std::uint8_t> payload(static_cast<std::size_t>(size), 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            server.network.SendToPlayer(Brightloom::DataMessage, payload.data(), size, player, true));
    stop = true;
    drain.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}

// The same framed messages over a plain connected TCP pair on loopback.
void PlainSocketPair(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any = Loopback(0);
    bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof(any));
    listen(listener, 1);
    const sockaddr_in address = LocalOf(listener);
    const int sender = socket(AF_INET, SOCK_STREAM, 0);
    connect(sender, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int receiver = accept(listener, nullptr, nullptr);
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        std::vector<std::uint8_t> buffer(1 << 20);
        while (!stop)
            if (recv(receiver, buffer.data(), buffer.size(), MSG_DONTWAIT) <= 0)
                std::this_thread::yield();
    });
    const Bytes message = Framed(Brightloom::DataMessage, Bytes(static_cast<std::size_t>(size), 7));
    for (auto _ : state) {
        std::size_t sent = 0;
        while (sent < message.size()) {
            const ssize_t count = send(sender, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (count > 0)
                sent += static_cast<std::size_t>(count);
        }
    }
    stop = true;
    drain.join();
    close(sender);
    close(receiver);
    close(listener);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}

// Finding each of the replicated objects by its identity, as every message about a replica does
// (an update, a destruction, a replayed entry of a snapshot). Items: objects found.
void FindReplicas(benchmark::State& state)
{
    const int objects = static_cast<int>(state.range(0));
    Server server(0, objects);
    std::vector<std::pair<std::int32_t, std::int32_t>> ids;
    for (const Core::Ptr<Brightloom::GameObject>& object : server.objects) {
        const auto* identity = dynamic_cast<const Brightloom::NetObjectID*>(object->GetNetworkIdentity());
        ids.emplace_back(identity->GetOwnerPlayerId(), identity->GetObjectNumber());
    }
    for (auto _ : state)
        for (const auto& [owner, number] : ids)
            benchmark::DoNotOptimize(server.network.FindNetObject(owner, number));
    state.SetItemsProcessed(state.iterations() * objects);
}

} // namespace

BENCHMARK(FindReplicas)->ArgName("objects")->Arg(100)->Arg(1000)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(ServerTick)->ArgNames({"clients", "objects"})->Args({1, 100})->Args({4, 100})->Args({1, 1000})->Args({4, 1000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainSendto)->ArgNames({"clients", "objects"})->Args({1, 100})->Args({4, 100})->Args({1, 1000})->Args({4, 1000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SessionMessages)->ArgName("bytes")->Arg(64)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainSocketPair)->ArgName("bytes")->Arg(64)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);

// Rates and ratios: Google Benchmark prints items/s per run; the ratio of each facade run to its
// plain counterpart is printed at the end.
namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end())
                m_rates[run.benchmark_name()] = items->second;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto ratio = [this](const std::string& facade, const std::string& plain) {
            const auto a = m_rates.find(facade), b = m_rates.find(plain);
            if (a != m_rates.end() && b != m_rates.end() && b->second > 0)
                std::printf("%-45s %10.0f/s vs plain %10.0f/s: ratio %.2f\n", facade.c_str(), a->second, b->second,
                    a->second / b->second);
        };
        for (const char* args : {"clients:1/objects:100", "clients:4/objects:100", "clients:1/objects:1000",
                 "clients:4/objects:1000"})
            ratio(std::string("ServerTick/") + args, std::string("PlainSendto/") + args);
        for (const char* args : {"bytes:64", "bytes:65536"})
            ratio(std::string("SessionMessages/") + args, std::string("PlainSocketPair/") + args);
    }

private:
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
