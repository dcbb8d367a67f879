// The network facade against raw loopback peers: the bytes it puts on the wire, the join in both
// roles, and what hostile peers can (not) do. Everything runs on 127.0.0.1; announcements use a port
// of the program's own (kAnnouncementPort), so the tests pass beside the game or another run.
#include "Brightloom_NetworkTestSupport.h"

#include "core/Core_Error.h"
#include "core/Core_Memory.h"
#include "core/Core_ProcessState.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_NetworkData.h"
#include "framework/Brightloom_NetworkFile.h"
#include "framework/Lua_ScriptEngine.h"
#include "TestRefusingLedger.h"
#include "TestSupport.h"

#include <lua.hpp>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count of the bytes the program holds.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace NetTest;
using Brightloom::KelNet;

namespace {

// With VW_TEST_HOLD_PORT set, another process holds that port for the whole run, UDP (shared, as a
// game listening for announcements holds it) and TCP (listening), as the game or another program
// beside the tests would: the tests must pass all the same.
class PortHolder final : public ::testing::Environment {
public:
    explicit PortHolder(int port) : m_port(port) {}

    void SetUp() override
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        m_holder = fork();
        ASSERT_GE(m_holder, 0);
        if (m_holder == 0) {
            close(ready[0]);
            const int yes = 1;
            const sockaddr_in any = AnyAddress(m_port);
            const int udp = socket(AF_INET, SOCK_DGRAM, 0);
            const int tcp = socket(AF_INET, SOCK_STREAM, 0);
            setsockopt(udp, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            const char held = bind(udp, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == 0
                    && bind(tcp, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == 0 && listen(tcp, 4) == 0
                ? 1
                : 0;
            (void)!write(ready[1], &held, 1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char held = 0;
        const bool answered = read(ready[0], &held, 1) == 1;
        close(ready[0]);
        ASSERT_TRUE(answered && held == 1) << "port " << m_port << " could not be held";
        std::printf("another process holds UDP and TCP port %d\n", m_port);
    }

    void TearDown() override
    {
        if (m_holder <= 0)
            return;
        kill(m_holder, SIGKILL);
        waitpid(m_holder, nullptr, 0);
    }

private:
    int m_port;
    pid_t m_holder = -1;
};

[[maybe_unused]] const bool g_portHeld = [] {
    if (const char* port = std::getenv("VW_TEST_HOLD_PORT"); port && *port)
        ::testing::AddGlobalTestEnvironment(new PortHolder(std::atoi(port)));
    return true;
}();

std::vector<std::string> g_trace;
bool g_accept = true;
// The start of the trace line at which the game ends the session from inside the notification, and
// what NetworkShutdown answered there.
std::string g_shutdownAt;
bool g_shutdownAnswer = false;
// The start of the trace line at which the game's notification runs out of memory.
std::string g_runOutAt;
// The program's log.
std::vector<std::string> g_reports;
// Whether the game keeps the texts it hears (a chat log) or only that they came.
bool g_keepTexts = true;

bool Record(Brightloom::NetMessage* message)
{
    std::string line = std::to_string(message->GetKind());
    switch (message->GetKind()) {
    case Brightloom::JoinRequested:
    case Brightloom::PlayerEntered:
    case Brightloom::PlayerExited: {
        Brightloom::KelPlayer* player = static_cast<Brightloom::NetPlayerMessage*>(message)->GetPlayer();
        line += " " + player->GetName() + " " + std::to_string(player->GetID());
        break;
    }
    case Brightloom::JoinAnswered:
        line += " " + std::to_string(static_cast<Brightloom::NetDataMessage*>(message)->GetReplyCode());
        break;
    case Brightloom::TextArrived: {
        auto* text = static_cast<Brightloom::NetTextMessage*>(message);
        line += " " + text->GetSender()->GetName() + (g_keepTexts ? ": " + text->GetText() : std::string());
        break;
    }
    default:
        break;
    }
    g_trace.push_back(line);
    if (!g_shutdownAt.empty() && line.rfind(g_shutdownAt, 0) == 0) {
        g_shutdownAt.clear();
        g_shutdownAnswer = KelNet::GetCurrent() && KelNet::GetCurrent()->NetworkShutdown();
    }
    if (!g_runOutAt.empty() && line.rfind(g_runOutAt, 0) == 0) {
        g_runOutAt.clear();
        Core::ThrowBadAllocation();
    }
    return message->GetKind() == Brightloom::JoinRequested ? g_accept : true;
}

class NetworkFacade : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv(KelNet::kHostSetting, "127.0.0.1", 1);
        setenv(KelNet::kBroadcastSetting, "127.0.0.1", 1);
        g_trace.clear();
        g_accept = true;
        g_shutdownAt.clear();
        g_runOutAt.clear();
        g_reports.clear();
        g_keepTexts = true;
        network = std::make_unique<KelNet>();
    }
    void TearDown() override
    {
        network->NetworkShutdown();
        network.reset();
        Core::SetErrorReporter(nullptr);
    }

    void Host(const std::string& password = "", int maximumPlayers = 4)
    {
        ASSERT_TRUE(network->Start(true, &Record, "ab", password, 5, 3, 60, kAnnouncementPort, 0));
        network->SetNetworkID("xyz");
        ASSERT_TRUE(network->BeginHosting("host", maximumPlayers, 1, 0.25f));
        hostAddress = network->GetHostAddress().address;
    }

    // Joins a raw peer; returns the id the host gave it (or the negative reply).
    std::int32_t Join(RawPeer& peer, const std::string& password, const std::string& name)
    {
        if (!peer.Connect(hostAddress))
            return -100;
        Bytes request;
        PutText(request, password);
        const Bytes record = PlayerRecordBytes(0, false, peer.local, name);
        request.insert(request.end(), record.begin(), record.end());
        peer.SendTcp(Brightloom::JoinRequest, request);
        std::int32_t reply = -100;
        PumpUntil(*network, [&] {
            for (const Frame& frame : peer.TakeTcp()) {
                if (frame.kind == Brightloom::JoinReply && frame.payload.size() == 4)
                    reply = GetInt(frame.payload, 0);
                else
                    frames.push_back(frame);
            }
            return reply != -100 || peer.closed;
        });
        return reply;
    }

    // Joins players "player0" on with the password; their ids go to ids.
    void JoinPlayers(int count, const std::string& password, std::vector<std::unique_ptr<RawPeer>>& players,
        std::vector<std::int32_t>& ids)
    {
        for (int index = 0; index < count; ++index) {
            players.push_back(std::make_unique<RawPeer>());
            ids.push_back(Join(*players.back(), password, "player" + std::to_string(index)));
            ASSERT_GE(ids.back(), 2);
        }
    }

    // A text of player `id` to everyone (group 1).
    static Bytes TextOf(std::int32_t id, const std::string& text)
    {
        Bytes bytes;
        PutInt(bytes, id);
        PutInt(bytes, 1);
        PutText(bytes, text);
        return bytes;
    }

    // Hosts a session of `players` with a witness (JoinWitness) and then a guest, with the log kept in
    // g_reports; returns the guest's id, with the trace and the log started anew.
    std::int32_t HostWitnessAndGuest(RawPeer& witness, std::vector<Frame>& heard, RawPeer& guest, int players = 4)
    {
        Core::SetErrorReporter([](std::string_view line) { g_reports.emplace_back(line); });
        Host("", players);
        JoinWitness(witness, heard);
        if (HasFatalFailure())
            return -1;
        const std::int32_t id = Join(guest, "", "guest");
        EXPECT_GE(id, 2);
        g_trace.clear();
        g_reports.clear();
        return id;
    }

    // Pumps until the host has closed `guest`, player `id`, and `witness` has heard that it left;
    // then the one report on the log says that the guest left because memory ran out.
    void ExpectLeftForMemory(RawPeer& guest, RawPeer& witness, std::int32_t id)
    {
        bool witnessHeard = false;
        ASSERT_TRUE(PumpUntil(*network, [&] {
            guest.TakeTcp();
            for (const Frame& frame : witness.TakeTcp())
                witnessHeard = witnessHeard || (frame.kind == Brightloom::PlayerLeft && GetInt(frame.payload, 0) == id);
            return guest.closed && witnessHeard;
        }));
        EXPECT_EQ(network->QueryPlayerByID(id), nullptr);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_NE(g_reports[0].find("player \"guest\""), std::string::npos) << g_reports[0];
        EXPECT_NE(g_reports[0].find("memory ran out"), std::string::npos) << g_reports[0];
    }

    // The host still hears the witness.
    void ExpectWitnessHeard(RawPeer& witness)
    {
        witness.SendTcp(Brightloom::TextMessage, TextOf(network->FindPlayerByName("witness")->GetID(), "still here"));
        ASSERT_TRUE(PumpUntil(*network, [] { return !g_trace.empty() && g_trace.back() == "6 witness: still here"; }));
    }

    // Joins a player who then hears of everyone who enters or leaves; `heard` collects what it hears
    // from then on (the host's record it is sent on joining left out), and the trace starts anew.
    void JoinWitness(RawPeer& witness, std::vector<Frame>& heard)
    {
        ASSERT_GE(Join(witness, "", "witness"), 2);
        heard = frames;
        ASSERT_TRUE(PumpUntil(*network, [&] {
            const std::vector<Frame> more = witness.TakeTcp();
            heard.insert(heard.end(), more.begin(), more.end());
            return !heard.empty();
        }));
        ASSERT_EQ(heard.size(), 1u);
        ASSERT_EQ(heard[0].kind, Brightloom::PlayerJoined);
        heard.clear();
        frames.clear();
        g_trace.clear();
    }

    // The client's join of the raw host, answered with `reply`; the connection of an earlier join
    // goes first.
    bool JoinRawHost(RawHost& host, std::int32_t reply, const std::string& password = "")
    {
        if (host.connection >= 0)
            close(host.connection);
        host.connection = -1;
        Network::NetAddress address;
        address.address = host.address;
        std::thread answer([&host, reply] { host.Answer(reply); });
        // The answer comes from a thread a loaded machine may run late.
        network->GetSession()->SetReceiveWait(kPatienceMs);
        const bool joined = network->JoinNetworkGame("me", address, password);
        answer.join();
        return joined;
    }

    std::unique_ptr<KelNet> network;
    sockaddr_in hostAddress{};
    std::vector<Frame> frames;
};

TEST_F(NetworkFacade, AnnouncementIsThirtySixBytesForShortNames)
{
    const int listener = socket(AF_INET, SOCK_DGRAM, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    const sockaddr_in port = Loopback(kAnnouncementPort);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&port), sizeof(port)), 0);
    Host();
    pollfd entry{listener, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, kPatienceMs), 1);
    std::uint8_t buffer[512];
    const ssize_t count = recv(listener, buffer, sizeof(buffer), 0);
    close(listener);
    ASSERT_EQ(count, 8 + 36);
    const Bytes bytes(buffer, buffer + count);
    EXPECT_EQ(GetInt(bytes, 0), Brightloom::SessionAnnouncement);
    EXPECT_EQ(GetInt(bytes, 4), 44);
    sockaddr_in announced{};
    std::memcpy(&announced, buffer + 8, sizeof(announced));
    EXPECT_EQ(announced.sin_family, AF_INET);
    EXPECT_EQ(announced.sin_port, hostAddress.sin_port);
    EXPECT_EQ(announced.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(GetInt(bytes, 8 + 16), 4); // maximum players
    EXPECT_EQ(GetInt(bytes, 8 + 20), 1); // players
    EXPECT_EQ(bytes[8 + 24], 0);          // no password
    EXPECT_EQ(GetInt(bytes, 8 + 25), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer + 8 + 29), 3), std::string("ab\0", 3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer + 8 + 32), 4), std::string("xyz\0", 4));
}

TEST_F(NetworkFacade, JoinAnswersWithTheIdAndThePlayerList)
{
    Host();
    RawPeer peer;
    const std::int32_t id = Join(peer, "", "guest");
    ASSERT_GE(id, 2);
    PumpUntil(*network, [&] {
        for (const Frame& frame : peer.TakeTcp())
            frames.push_back(frame);
        return !frames.empty();
    });
    // One PlayerJoined per member before the new player: the host's record.
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].kind, Brightloom::PlayerJoined);
    EXPECT_EQ(frames[0].payload, PlayerRecordBytes(network->GetLocalPlayer()->GetID(), true, hostAddress, "host"));
    const std::string hostId = std::to_string(network->GetLocalPlayer()->GetID());
    const std::vector<std::string> expected = {"0", "4 host " + hostId, "2 guest " + std::to_string(id),
        "4 guest " + std::to_string(id)};
    EXPECT_EQ(g_trace, expected);
    // The player is where its connection is.
    Brightloom::KelPlayer* guest = network->QueryPlayerByID(id);
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->GetAddress().address.sin_port, peer.local.sin_port);
    EXPECT_TRUE(network->IsNetworkGame());
    EXPECT_EQ(network->GetAllPlayers()->GetSize(), 2u);

    // Ping: the host asks every frame; the answer sets the ping time.
    bool answered = false;
    PumpUntil(*network, [&] {
        for (const Frame& frame : peer.TakeUdp())
            if (frame.kind == Brightloom::PingRequest && !answered) {
                Bytes reply;
                PutInt(reply, id);
                peer.SendUdp(Brightloom::PingReply, reply);
                answered = true;
            }
        return answered && guest->GetPingTime() > 0.0;
    });
    EXPECT_GT(guest->GetPingTime(), 0.0);

    // Text from the peer to everyone reaches the host's game.
    Bytes text;
    PutInt(text, id);
    PutInt(text, 1);
    PutText(text, "hello");
    peer.SendTcp(Brightloom::TextMessage, text);
    ASSERT_TRUE(PumpUntil(*network, [] { return !g_trace.empty() && g_trace.back() == "6 guest: hello"; }));

    // A closed connection is a player that left.
    peer.Close();
    ASSERT_TRUE(PumpUntil(*network, [&] { return network->GetAllPlayers()->GetSize() == 1; }));
    EXPECT_EQ(g_trace.back(), "5 guest " + std::to_string(id));
}

TEST_F(NetworkFacade, JoinRefusalsCarryTheirCodes)
{
    Host("secret", 2);
    RawPeer wrong;
    EXPECT_EQ(Join(wrong, "guess", "a"), -2);
    RawPeer right;
    EXPECT_GE(Join(right, "secret", "b"), 2);
    RawPeer late;
    EXPECT_EQ(Join(late, "secret", "c"), -1);
    g_accept = false;
    network->GetAllPlayers()->RemovePlayer(std::string("b"));
    RawPeer refused;
    EXPECT_EQ(Join(refused, "secret", "d"), -4);
    EXPECT_EQ(network->GetAllPlayers()->GetSize(), 1u);
}

namespace {

// True once the host has closed the connection (end of file or a reset); the host never writes to
// the connections that use this.
bool HungUp(int handle)
{
    pollfd entry{handle, POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Enough descriptors for the connections of one test beside those of the host.
void AllowDescriptors(rlim_t wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

TEST_F(NetworkFacade, AJoinGetsThroughSixHundredConnectionsThatNeverAsked)
{
    constexpr int kConnections = 600;
    AllowDescriptors(4 * kConnections);
    struct Case {
        const char* name;
        bool speaks; // one 8-byte message of no kind the facade knows
    };
    for (const Case& item : {Case{"silent", false}, Case{"one message each", true}}) {
        SCOPED_TRACE(item.name);
        Host();
        Network::Kel_Session* session = network->GetSession();
        // Each is opened once the host has taken the one before in (accepted it and read its
        // message) or hung up on it, so none is dropped unread for coming too fast.
        const std::size_t takenIn = item.speaks ? 2 : 1;
        std::vector<int> attackers;
        for (int index = 0; index < kConnections; ++index) {
            const std::size_t before = session->GetQueuedEventCount();
            const int handle = socket(AF_INET, SOCK_STREAM, 0);
            ASSERT_GE(handle, 0);
            attackers.push_back(handle);
            ASSERT_EQ(connect(handle, reinterpret_cast<const sockaddr*>(&hostAddress), sizeof(hostAddress)), 0);
            if (item.speaks) {
                const Bytes message = Framed(12345, {});
                ASSERT_EQ(send(handle, message.data(), message.size(), MSG_NOSIGNAL), 8);
            }
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
            while (session->GetQueuedEventCount() < before + takenIn && !HungUp(handle)
                && std::chrono::steady_clock::now() < end) {
                pollfd entry{handle, POLLIN, 0};
                poll(&entry, 1, 1);
            }
        }

        RawPeer peer;
        EXPECT_GE(Join(peer, "", "real"), 2);
        EXPECT_EQ(network->GetAllPlayers()->GetSize(), 2u);
        // Every one of them goes: at once for a first message that is no join request, after the
        // join time-out for silence, or sooner to make room.
        EXPECT_TRUE(PumpUntil(*network, [&] {
            return std::all_of(attackers.begin(), attackers.end(), [](int handle) { return HungUp(handle); });
        }));
        EXPECT_EQ(network->GetAllPlayers()->GetSize(), 2u);
        for (int handle : attackers)
            close(handle);
        network->NetworkShutdown();
    }
}

namespace {

// A connection to the host from the given loopback address, or -1.
int DialFrom(const char* from, const sockaddr_in& host)
{
    const int handle = socket(AF_INET, SOCK_STREAM, 0);
    if (handle < 0)
        return -1;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&source), sizeof(source)) != 0
        || connect(handle, reinterpret_cast<const sockaddr*>(&host), sizeof(host)) != 0) {
        close(handle);
        return -1;
    }
    return handle;
}

// The loopback address of a flood's slot: 127.0.1.1 on, 250 to a third byte.
std::string FloodAddress(int slot)
{
    return "127.0." + std::to_string(1 + slot / 250) + "." + std::to_string(1 + slot % 250);
}

// Connections to the host from many addresses, one from each at a time, opened at a steady pace round
// and round (each address's next one replaces its last), each sending the given bytes first, until
// the flood is destroyed.
class RoundRobinFlood {
public:
    RoundRobinFlood(const sockaddr_in& host, int addresses, std::chrono::microseconds pace, Bytes first = {})
        : m_thread([this, host, addresses, pace, first] {
              std::vector<int> held(static_cast<std::size_t>(addresses), -1);
              for (int index = 0; !m_stop; ++index) {
                  int& handle = held[static_cast<std::size_t>(index % addresses)];
                  if (handle >= 0)
                      close(handle);
                  handle = DialFrom(FloodAddress(index % addresses).c_str(), host);
                  if (handle >= 0 && !first.empty())
                      send(handle, first.data(), first.size(), MSG_NOSIGNAL);
                  ++m_dialled;
                  std::this_thread::sleep_for(pace);
              }
              for (int handle : held)
                  if (handle >= 0)
                      close(handle);
          })
    {
    }
    ~RoundRobinFlood()
    {
        m_stop = true;
        m_thread.join();
    }
    RoundRobinFlood(const RoundRobinFlood&) = delete;
    RoundRobinFlood& operator=(const RoundRobinFlood&) = delete;
    int Dialled() const { return m_dialled; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_dialled{0};
    std::thread m_thread;
};

Bytes JoinRequestFrom(const RawPeer& peer, const std::string& name)
{
    Bytes request;
    PutText(request, "");
    const Bytes record = PlayerRecordBytes(0, false, peer.local, name);
    request.insert(request.end(), record.begin(), record.end());
    return request;
}

int CountFrames(const std::vector<Frame>& frames, std::int32_t kind)
{
    return static_cast<int>(
        std::count_if(frames.begin(), frames.end(), [kind](const Frame& frame) { return frame.kind == kind; }));
}

int CountTrace(const std::string& start)
{
    return static_cast<int>(std::count_if(g_trace.begin(), g_trace.end(),
        [&start](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

// A join time-out no test reaches: the flood tests must not depend on how soon a loaded machine
// lets a joining peer speak.
constexpr int kNoJoinTimeout = 24 * 60 * 60 * 1000;

} // namespace

TEST_F(NetworkFacade, JoinsGetThroughAFloodOfSilentConnections)
{
    constexpr int kSilent = 200;
    AllowDescriptors(4 * (20 + kSilent) + 256);
    struct Case {
        const char* name;
        const char* floodFrom;
        int joins;
        bool askBeforeTheFlood; // else the joins connect before the flood and ask after it
    };
    // Joins still silent when the flood comes are as many as one address may keep waiting.
    const Case cases[] = {
        {"from another address, the requests arrived before it", "127.0.0.2", 20, true},
        {"from the joins' own address, the requests arrived before it", "127.0.0.1", 20, true},
        {"from another address, the requests sent after it", "127.0.0.2", KelNet::kMaxJoiningConnectionsPerAddress,
            false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Room for every player, and a listening backlog (the maximum players) that takes the whole
        // flood, so that no connect waits for the kernel to try it again.
        Host("", kSilent + 2 * item.joins);
        Network::Kel_Session* session = network->GetSession();
        session->SetConnectionLimits(
            KelNet::kMaxJoiningConnections, kNoJoinTimeout, KelNet::kMaxJoiningConnectionsPerAddress);
        RawPeer witness;
        std::vector<Frame> heard;
        JoinWitness(witness, heard);

        // Each joiner is accepted (and its request read, when it asks now) before the next connects,
        // none of them taken by a frame yet.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        const std::size_t takenIn = item.askBeforeTheFlood ? 2 : 1;
        std::vector<std::unique_ptr<RawPeer>> joiners;
        const auto ask = [&](int index) {
            const RawPeer& joiner = *joiners[index];
            joiner.SendTcp(Brightloom::JoinRequest, JoinRequestFrom(joiner, "joiner" + std::to_string(index)));
        };
        for (int index = 0; index < item.joins; ++index) {
            const std::size_t before = session->GetQueuedEventCount();
            joiners.push_back(std::make_unique<RawPeer>());
            ASSERT_TRUE(joiners.back()->Connect(hostAddress));
            if (item.askBeforeTheFlood)
                ask(index);
            while (session->GetQueuedEventCount() < before + takenIn && std::chrono::steady_clock::now() < end)
                usleep(1000);
            ASSERT_GE(session->GetQueuedEventCount(), before + takenIn);
        }

        std::vector<int> silent;
        for (int index = 0; index < kSilent; ++index) {
            silent.push_back(DialFrom(item.floodFrom, hostAddress));
            ASSERT_GE(silent.back(), 0);
        }
        // No more than kMaxJoiningConnections silent ones wait at once: the host has taken the flood in
        // once it has hung up on all but that many.
        const auto hungUp = [&] {
            return static_cast<int>(
                std::count_if(silent.begin(), silent.end(), [](int handle) { return HungUp(handle); }));
        };
        while (hungUp() < kSilent - KelNet::kMaxJoiningConnections && std::chrono::steady_clock::now() < end)
            usleep(1000);
        if (!item.askBeforeTheFlood)
            for (int index = 0; index < item.joins; ++index)
                ask(index);

        std::vector<std::int32_t> replies(static_cast<std::size_t>(item.joins), -100);
        PumpUntil(*network, [&] {
            bool all = true;
            for (int index = 0; index < item.joins; ++index) {
                for (const Frame& frame : joiners[index]->TakeTcp())
                    if (frame.kind == Brightloom::JoinReply && frame.payload.size() == 4)
                        replies[index] = GetInt(frame.payload, 0);
                all = all && (replies[index] != -100 || joiners[index]->closed);
            }
            return all;
        });
        const int through = static_cast<int>(
            std::count_if(replies.begin(), replies.end(), [](std::int32_t id) { return id >= 2; }));
        std::printf("%s: %d of %d joins through\n", item.name, through, item.joins);
        EXPECT_EQ(through, item.joins);
        EXPECT_EQ(network->GetAllPlayers()->GetSize(), static_cast<std::size_t>(item.joins + 2));
        // Entered, and announced to the witness, once each; nobody left.
        PumpUntil(*network, [&] {
            const std::vector<Frame> more = witness.TakeTcp();
            heard.insert(heard.end(), more.begin(), more.end());
            return CountFrames(heard, Brightloom::PlayerJoined) >= through;
        });
        EXPECT_EQ(CountFrames(heard, Brightloom::PlayerJoined), through);
        EXPECT_EQ(CountFrames(heard, Brightloom::PlayerLeft), 0);
        EXPECT_EQ(CountTrace("4 joiner"), through);
        EXPECT_EQ(CountTrace("5 "), 0);

        for (int handle : silent)
            close(handle);
        network->NetworkShutdown();
    }
}

TEST_F(NetworkFacade, AJoinWhoseConnectionWentBeforeItWasTakenIsNeverAnnounced)
{
    Host();
    Network::Kel_Session* session = network->GetSession();
    RawPeer witness;
    std::vector<Frame> heard;
    JoinWitness(witness, heard);

    // It asks and hangs up at once: the host reads both (accepted, request, closed) before a frame
    // takes the request.
    const std::size_t before = session->GetQueuedEventCount();
    RawPeer leaver;
    ASSERT_TRUE(leaver.Connect(hostAddress));
    leaver.SendTcp(Brightloom::JoinRequest, JoinRequestFrom(leaver, "leaver"));
    leaver.Close();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (session->GetQueuedEventCount() < before + 3 && std::chrono::steady_clock::now() < end)
        usleep(1000);
    ASSERT_GE(session->GetQueuedEventCount(), before + 3);

    // A later join shows what the witness was told before it.
    RawPeer late;
    ASSERT_GE(Join(late, "", "late"), 2);
    PumpUntil(*network, [&] {
        const std::vector<Frame> more = witness.TakeTcp();
        heard.insert(heard.end(), more.begin(), more.end());
        return CountFrames(heard, Brightloom::PlayerJoined) >= 1;
    });
    EXPECT_EQ(CountFrames(heard, Brightloom::PlayerJoined), 1);
    EXPECT_EQ(CountFrames(heard, Brightloom::PlayerLeft), 0);
    EXPECT_EQ(CountTrace("4 leaver"), 0);
    EXPECT_EQ(CountTrace("5 leaver"), 0);
    EXPECT_EQ(network->GetAllPlayers()->GetSize(), 3u);
}

namespace {

Bytes JoinRequestWith(const std::string& password, const RawPeer& peer, const std::string& name)
{
    Bytes request;
    PutText(request, password);
    const Bytes record = PlayerRecordBytes(0, false, peer.local, name);
    request.insert(request.end(), record.begin(), record.end());
    return request;
}

// The join reply the peer has been sent, -100 while none has come.
std::int32_t TakeJoinReply(RawPeer& peer)
{
    std::int32_t reply = -100;
    for (const Frame& frame : peer.TakeTcp())
        if (frame.kind == Brightloom::JoinReply && frame.payload.size() == 4)
            reply = GetInt(frame.payload, 0);
    return reply;
}

// A text message from the player to everyone.
Bytes TextToAll(std::int32_t sender, const std::string& words)
{
    Bytes text;
    PutInt(text, sender);
    PutInt(text, 1);
    PutText(text, words);
    return text;
}

// Writes every byte to a peer that may stop reading or hang up; false once the connection is gone.
// Each wait for room is bounded; the host either reads or hangs up.
bool WriteUnlessHungUp(int handle, const Bytes& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd entry{handle, POLLOUT, 0};
        if (poll(&entry, 1, kPatienceMs) != 1)
            return true; // neither read nor hung up on within the patience: the caller's checks tell
        const ssize_t count = send(handle, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

// This process's resident memory, in bytes (0 when it cannot be read).
std::size_t ResidentBytes()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    std::size_t kilobytes = 0;
    while (std::fgets(line, sizeof(line), status))
        if (std::sscanf(line, "VmRSS: %zu kB", &kilobytes) == 1)
            break;
    std::fclose(status);
    return kilobytes * 1024;
}

} // namespace

TEST_F(NetworkFacade, JoinedPlayersStayWhileStrangersFloodBehindTheirRequests)
{
    constexpr int kStrangers = 200;
    constexpr int kJoins = 5;
    AllowDescriptors(4 * (kStrangers + kJoins) + 256);
    // Room for everyone who may join, and a listening backlog (the maximum players) that takes every
    // stranger at once.
    Host("secret", kStrangers + kJoins + 4);
    std::vector<std::unique_ptr<RawPeer>> players;
    std::vector<std::int32_t> ids;
    JoinPlayers(3, "secret", players, ids);
    if (HasFatalFailure())
        return;
    g_trace.clear();

    // Each stranger sends a join request with the wrong password, then 64 KiB of 8-byte messages, and
    // stays connected. Real joins come among them; every other one sends a message ahead of its answer.
    Bytes flood;
    for (int index = 0; index < 8192; ++index) {
        const Bytes frame = Framed(12345, {});
        flood.insert(flood.end(), frame.begin(), frame.end());
    }
    std::vector<std::unique_ptr<RawPeer>> strangers(kStrangers);
    std::vector<std::unique_ptr<RawPeer>> joins(kJoins);
    std::atomic<int> strangersDone{0};
    std::atomic<bool> joinsSent{false};
    std::thread attack([&] {
        for (int index = 0; index < kStrangers; ++index) {
            if (index % (kStrangers / kJoins) == kStrangers / kJoins / 2) {
                const int join = index / (kStrangers / kJoins);
                joins[join] = std::make_unique<RawPeer>();
                if (joins[join]->Connect(hostAddress)) {
                    joins[join]->SendTcp(Brightloom::JoinRequest,
                        JoinRequestWith("secret", *joins[join], "joiner" + std::to_string(join)));
                    if (join % 2 == 1)
                        joins[join]->SendTcp(Brightloom::PingReply, {0, 0, 0, 0});
                }
            }
            strangers[index] = std::make_unique<RawPeer>();
            RawPeer& stranger = *strangers[index];
            if (stranger.ConnectStream(hostAddress)) {
                Bytes bytes = Framed(Brightloom::JoinRequest, JoinRequestWith("guess", stranger, "stranger"));
                bytes.insert(bytes.end(), flood.begin(), flood.end());
                WriteUnlessHungUp(stranger.tcp, bytes);
            }
            ++strangersDone;
        }
        joinsSent = true;
    });
    // The players talk all along (every frame), and read what the host relays.
    std::vector<std::int32_t> replies(kJoins, -100);
    int frame = 0;
    const bool through = PumpUntil(*network, [&] {
        for (std::size_t index = 0; index < players.size(); ++index) {
            players[index]->SendTcp(Brightloom::TextMessage, TextToAll(ids[index], "frame " + std::to_string(frame)));
            players[index]->TakeTcp();
        }
        ++frame;
        if (!joinsSent)
            return false;
        bool answered = true;
        for (int index = 0; index < kJoins; ++index) {
            if (replies[index] == -100 && joins[index])
                replies[index] = TakeJoinReply(*joins[index]);
            answered = answered && (replies[index] != -100 || !joins[index] || joins[index]->closed);
        }
        return answered;
    });
    attack.join();
    EXPECT_TRUE(through);
    EXPECT_EQ(strangersDone, kStrangers);
    for (std::size_t index = 0; index < players.size(); ++index) {
        players[index]->TakeTcp();
        EXPECT_FALSE(players[index]->closed) << "player " << index;
        EXPECT_NE(network->QueryPlayerByID(ids[index]), nullptr) << "player " << index;
    }
    EXPECT_EQ(CountTrace("5 player"), 0);
    const int joined =
        static_cast<int>(std::count_if(replies.begin(), replies.end(), [](std::int32_t id) { return id >= 2; }));
    std::printf("%d of 3 players stayed, %d of %d joins through, %d frames\n",
        static_cast<int>(std::count_if(players.begin(), players.end(), [](const auto& peer) { return !peer->closed; })),
        joined, kJoins, frame);
    EXPECT_EQ(joined, kJoins);
    EXPECT_EQ(network->GetAllPlayers()->GetSize(), static_cast<std::size_t>(1 + 3 + kJoins));
}

TEST_F(NetworkFacade, AWrongPasswordSendingHugeMessagesDuringAStallIsHeldToItsRequest)
{
    // What the host may hold of this peer's input while no frame runs: its join request (at most
    // kMaxJoinRequestBytes) and nothing after it, well inside this budget.
    constexpr std::size_t kHeldBudget = 64 * 1024;
    // What the host's memory may grow by meanwhile, a sanity bound far below the 64 MiB sent.
    constexpr std::size_t kResidentBudget = 32u * 1024u * 1024u;
    constexpr int kMessages = 8;
    Host("secret");
    Network::Kel_Session* session = network->GetSession();
    const Bytes huge = Framed(12345, Bytes(static_cast<std::size_t>(Network::kMaxMessageLength - 8), 0x5A));
    RawPeer attacker;
    ASSERT_TRUE(attacker.ConnectStream(hostAddress));
    const std::size_t residentBefore = ResidentBytes();

    // The stall: no frame runs until the attacker is through or hung up on.
    attacker.SendTcp(Brightloom::JoinRequest, JoinRequestWith("guess", attacker, "attacker"));
    int sent = 0;
    std::thread writer([&] {
        while (sent < kMessages && WriteUnlessHungUp(attacker.tcp, huge))
            ++sent;
    });
    writer.join();
    const std::size_t held = session->GetHeldInputBytes();
    const std::size_t residentAfter = ResidentBytes();
    std::printf("%d of %d messages of 8 MiB written; the host holds %zu bytes of input; resident memory "
                "grew by %zu KiB\n",
        sent, kMessages, held, residentAfter > residentBefore ? (residentAfter - residentBefore) / 1024 : 0);
    EXPECT_LE(held, kHeldBudget);
    EXPECT_LT(residentAfter > residentBefore ? residentAfter - residentBefore : 0, kResidentBudget);

    // The stall ends: the host is still there and a real join gets in.
    RawPeer real;
    EXPECT_GE(Join(real, "secret", "real"), 2);
    EXPECT_EQ(network->GetAllPlayers()->GetSize(), 2u);
}

TEST_F(NetworkFacade, AJoinThatAsksLateGetsThroughAFloodFromManyAddresses)
{
    constexpr int kAddresses = 500;
    // A join's request sent this long after its connect, as after one lost packet.
    constexpr int kLateMs = 300;
    AllowDescriptors(4 * kAddresses + 1024);
    struct Case {
        const char* name;
        bool oneByte; // each flood connection sends the first byte of a header and no more
    };
    for (const Case& item : {Case{"silent", false}, Case{"one byte of a header each", true}}) {
        SCOPED_TRACE(item.name);
        Host("", 2 * kAddresses);
        // At about 280 connections a second.
        const RoundRobinFlood flood(hostAddress, kAddresses, std::chrono::microseconds(3500),
            item.oneByte ? Bytes{0x01} : Bytes{});
        // Every address has a connection before the join comes.
        ASSERT_TRUE(PumpUntil(*network, [&] { return flood.Dialled() >= kAddresses; }));
        RawPeer late;
        ASSERT_TRUE(late.Connect(hostAddress));
        PumpFor(*network, kLateMs);
        late.SendTcp(Brightloom::JoinRequest, JoinRequestWith("", late, "late"));
        std::int32_t reply = -100;
        PumpUntil(*network, [&] {
            reply = TakeJoinReply(late);
            return reply != -100 || late.closed;
        });
        std::printf("%s: the late join was answered %d after %d connections of the flood\n", item.name, reply,
            flood.Dialled());
        EXPECT_GE(reply, 2);
        network->NetworkShutdown();
    }
}

namespace {

// Bytes of the heap this process holds now; under a sanitizer, those the program asked for (what the
// sanitizer keeps of freed blocks left out).
std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
#endif
}

// Connects from the address and hangs up at once, by turns with a reset and an orderly close; false
// when the host could not be reached.
bool ConnectAndHangUp(const char* from, const sockaddr_in& host, bool reset)
{
    const int handle = DialFrom(from, host);
    if (handle < 0)
        return false;
    if (reset) {
        const linger hard{1, 0};
        setsockopt(handle, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    }
    close(handle);
    return true;
}

} // namespace

TEST_F(NetworkFacade, PlayersStayAndJoinsWaitWhileStrangersConnectAndHangUpThroughAStall)
{
    constexpr int kAddresses = 500;
    // The stall lasts this many steps of 10 ms at least, however loaded the machine: a join every
    // 100 steps, and the last 150 steps after the last join.
    constexpr int kJoins = 5;
    constexpr int kStallSteps = 100 * kJoins + 100;
    // What the host's heap may grow by during the stall: the session's bound for what strangers make
    // it hold (a few MiB whatever the stall's length) with room for the players' messages.
    constexpr std::size_t kHeapBudget = 8u * 1024u * 1024u;
    AllowDescriptors(4096);
    // A listening backlog (the maximum players) that lets strangers in as fast as they come.
    Host("secret", 1024);
    Network::Kel_Session* session = network->GetSession();
    std::vector<std::unique_ptr<RawPeer>> players;
    std::vector<std::int32_t> ids;
    JoinPlayers(3, "secret", players, ids);
    if (HasFatalFailure())
        return;
    PumpFor(*network, 100);
    g_trace.clear();

    // The stall: no frame runs. The players say something every 50 ms; strangers connect and hang up
    // as fast as they can from many addresses; real joins come now and then.
    std::atomic<bool> stalled{true};
    std::atomic<int> churned{0};
    std::thread talk([&] {
        for (int round = 0; stalled; ++round) {
            for (std::size_t index = 0; index < players.size(); ++index) {
                const Bytes text = TextToAll(ids[index], "round " + std::to_string(round));
                players[index]->SendTcp(Brightloom::TextMessage, text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::thread churn([&] {
        for (int index = 0; stalled; ++index) {
            churned += ConnectAndHangUp(FloodAddress(index % kAddresses).c_str(), hostAddress, index % 2 == 1) ? 1 : 0;
        }
    });
    const std::size_t heapBefore = HeapInUse();
    std::size_t heapMost = heapBefore;
    std::size_t queuedMost = 0;
    std::vector<std::unique_ptr<RawPeer>> joins;
    for (int step = 0; step < kStallSteps; ++step) {
        if (step % 100 == 50 && static_cast<int>(joins.size()) < kJoins) {
            joins.push_back(std::make_unique<RawPeer>());
            RawPeer& join = *joins.back();
            if (join.Connect(hostAddress))
                join.SendTcp(Brightloom::JoinRequest,
                    JoinRequestWith("secret", join, "joiner" + std::to_string(joins.size())));
        }
        heapMost = std::max(heapMost, HeapInUse());
        queuedMost = std::max(queuedMost, session->GetQueuedEventCount());
        usleep(10000);
    }
    stalled = false;
    churn.join();
    talk.join();

    // The stall ends: every join made during it gets in, and the players are all still there.
    std::vector<std::int32_t> replies(joins.size(), -100);
    PumpUntil(*network, [&] {
        bool all = true;
        for (std::size_t index = 0; index < joins.size(); ++index) {
            if (replies[index] == -100)
                replies[index] = TakeJoinReply(*joins[index]);
            all = all && (replies[index] != -100 || joins[index]->closed);
        }
        return all;
    });
    PumpFor(*network, 100);
    int stayed = 0;
    for (std::size_t index = 0; index < players.size(); ++index) {
        players[index]->TakeTcp();
        EXPECT_FALSE(players[index]->closed) << "player " << index;
        EXPECT_NE(network->QueryPlayerByID(ids[index]), nullptr) << "player " << index;
        stayed += players[index]->closed ? 0 : 1;
    }
    const int through =
        static_cast<int>(std::count_if(replies.begin(), replies.end(), [](std::int32_t id) { return id >= 2; }));
    const std::size_t heapGrowth = heapMost - heapBefore;
    std::printf("%d connections hung up during a stall of %d steps; %d of 3 players stayed, %d of %zu joins through; "
                "at most %zu events queued; heap grew by %zu KiB at most\n",
        churned.load(), kStallSteps, stayed, through, joins.size(), queuedMost, heapGrowth / 1024);
    EXPECT_EQ(CountTrace("5 player"), 0);
    EXPECT_EQ(static_cast<std::size_t>(through), joins.size());
    EXPECT_EQ(joins.size(), static_cast<std::size_t>(kJoins));
    // Strangers' events within their budget, beside the players' few hundred messages and the joins'.
    EXPECT_LE(queuedMost, Network::EventQueue::kMaxStrangerEvents + 1024);
    EXPECT_LE(heapGrowth, kHeapBudget);
}

namespace {

// Descriptors this process may still open under its soft limit.
long SpareDescriptors()
{
    long open = -1; // the folder's own handle
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder))
            open += entry->d_name[0] != '.' ? 1 : 0;
        closedir(folder);
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<long>(limit.rlim_cur) - open;
}

// The body of a host process whose descriptors are limited: it hosts, tells the parent its port and
// runs frames until the parent says it is done, then tells it the fewest descriptors it had to spare
// meanwhile and its limit by then. Nothing of GoogleTest runs here.
int RunLimitedHost(KelNet& network, rlim_t soft, bool hardToo, int toParent, int fromParent)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = soft;
    if (hardToo)
        limit.rlim_max = soft;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 10;
    // A listening backlog (the maximum players) that takes the whole flood, as in the tests above.
    if (!network.Start(true, &Record, "ab", "", 5, 3, 60, kAnnouncementPort, 0)
        || !network.BeginHosting("host", 1000, 1, 0.25f))
        return 11;
    const sockaddr_in host = network.GetHostAddress().address;
    if (write(toParent, &host, sizeof(host)) != static_cast<ssize_t>(sizeof(host)))
        return 12;
    long fewestSpare = SpareDescriptors();
    const bool told = PumpUntil(network, [&] {
        fewestSpare = std::min(fewestSpare, SpareDescriptors());
        pollfd entry{fromParent, POLLIN, 0};
        return poll(&entry, 1, 0) == 1;
    });
    getrlimit(RLIMIT_NOFILE, &limit);
    const long figures[2] = {fewestSpare, static_cast<long>(limit.rlim_cur)};
    if (write(toParent, figures, sizeof(figures)) != static_cast<ssize_t>(sizeof(figures)))
        return 13;
    return told ? 0 : 14;
}

} // namespace

TEST_F(NetworkFacade, AJoinGetsThroughASilentFloodWithFewDescriptors)
{
    constexpr int kAddresses = 500;
    constexpr rlim_t kDescriptors = 128;
    // A join's request sent this long after its connect, as after one lost packet.
    constexpr int kLateMs = 300;
    AllowDescriptors(4 * kAddresses + 1024);
    struct Case {
        const char* name;
        bool hardToo; // else the soft limit alone, which the host may raise
    };
    for (const Case& item : {Case{"128 at most", true}, Case{"128 until raised", false}}) {
        SCOPED_TRACE(item.name);
        int toParent[2] = {-1, -1};
        int fromParent[2] = {-1, -1};
        ASSERT_EQ(pipe(toParent), 0);
        ASSERT_EQ(pipe(fromParent), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(toParent[0]);
            close(fromParent[1]);
            _exit(RunLimitedHost(*network, kDescriptors, item.hardToo, toParent[1], fromParent[0]));
        }
        close(toParent[1]);
        close(fromParent[0]);
        sockaddr_in host{};
        pollfd entry{toParent[0], POLLIN, 0};
        const bool hosted = poll(&entry, 1, kPatienceMs) == 1
            && read(toParent[0], &host, sizeof(host)) == static_cast<ssize_t>(sizeof(host));
        // A silent flood of 100 connections a second.
        std::optional<RoundRobinFlood> flood;
        if (hosted)
            flood.emplace(host, kAddresses, std::chrono::milliseconds(10));
        // The join comes once the flood has made 200 connections, more than the host has descriptors,
        // and asks 300 ms later; the host runs its frames all along.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (flood && flood->Dialled() < 200 && std::chrono::steady_clock::now() < end)
            usleep(1000);
        RawPeer late;
        std::int32_t reply = -100;
        int askedAt = 0;
        if (flood && late.Connect(host)) {
            usleep(kLateMs * 1000);
            askedAt = flood->Dialled();
            late.SendTcp(Brightloom::JoinRequest, JoinRequestWith("", late, "late"));
            while (reply == -100 && !late.closed && std::chrono::steady_clock::now() < end) {
                reply = TakeJoinReply(late);
                usleep(1000);
            }
        }
        const int answeredAt = flood ? flood->Dialled() : 0;
        const std::uint8_t done = 1;
        EXPECT_EQ(write(fromParent[1], &done, 1), 1);
        long figures[2] = {-1, 0};
        entry = pollfd{toParent[0], POLLIN, 0};
        const bool reported = poll(&entry, 1, kPatienceMs) == 1
            && read(toParent[0], figures, sizeof(figures)) == static_cast<ssize_t>(sizeof(figures));
        flood.reset();
        int status = -1;
        waitpid(child, &status, 0);
        close(toParent[0]);
        close(fromParent[1]);
        std::printf("%s: the late join was answered %d, %d connections of the flood after its request; the host had "
                    "%ld descriptors to spare at the fewest (limit %ld)\n",
            item.name, reply, answeredAt - askedAt, figures[0], figures[1]);
        EXPECT_TRUE(hosted);
        EXPECT_TRUE(reported);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host ended with " << status;
        EXPECT_GE(reply, 2);
        // The flood was met by pushing silent connections out, never by running out of descriptors.
        EXPECT_GT(figures[0], 0);
    }
}

TEST_F(NetworkFacade, ARealJoinDuringAStallWaitsWhileRequestsThatCannotSucceedAreAnswered)
{
    constexpr int kRequests = 700;
    constexpr int kRealAfter = 600;
    AllowDescriptors(4 * kRequests + 1024);
    Host("secret", kRequests + 100);
    // The stall: no frame runs while the requests arrive. Most have the wrong password; every tenth
    // is empty (no password, no record).
    std::vector<std::unique_ptr<RawPeer>> refused;
    RawPeer real;
    for (int index = 0; index < kRequests; ++index) {
        if (index == kRealAfter) {
            ASSERT_TRUE(real.Connect(hostAddress));
            real.SendTcp(Brightloom::JoinRequest, JoinRequestWith("secret", real, "real"));
        }
        refused.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(refused.back()->ConnectStream(hostAddress));
        refused.back()->SendTcp(Brightloom::JoinRequest,
            index % 10 == 9 ? Bytes{} : JoinRequestWith("guess", *refused.back(), "guess" + std::to_string(index)));
    }
    // Still no frame: every refused request is answered or hung up on, or the real join is.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    const auto refusedThrough = [&] {
        return std::all_of(refused.begin(), refused.end(), [](const auto& peer) { return HungUp(peer->tcp); });
    };
    while (!refusedThrough() && !HungUp(real.tcp) && std::chrono::steady_clock::now() < end)
        usleep(1000);
    EXPECT_FALSE(HungUp(real.tcp)) << "the real join was answered or reset during the stall";
    EXPECT_TRUE(refusedThrough());
    // The same answer as a frame would give: -2 for a wrong password, nothing for an empty request.
    int answered = 0;
    for (int index = 0; index < kRequests; ++index) {
        std::vector<Frame> got;
        PumpUntil(*network, [&] {
            const std::vector<Frame> more = refused[index]->TakeTcp();
            got.insert(got.end(), more.begin(), more.end());
            return refused[index]->closed;
        });
        if (index % 10 == 9) {
            EXPECT_TRUE(got.empty()) << index;
            continue;
        }
        const Bytes wrongPassword = {0xFE, 0xFF, 0xFF, 0xFF}; // -2
        answered += got.size() == 1 && got[0].kind == Brightloom::JoinReply && got[0].payload == wrongPassword;
    }
    EXPECT_EQ(answered, kRequests - kRequests / 10);

    // The stall ends: the real join is taken.
    std::int32_t reply = -100;
    PumpUntil(*network, [&] {
        reply = TakeJoinReply(real);
        return reply != -100 || real.closed;
    });
    EXPECT_GE(reply, 2);
    EXPECT_EQ(network->GetAllPlayers()->GetSize(), 2u);
}

TEST_F(NetworkFacade, ShutdownFromANotificationEndsTheSessionOnceTheNotificationIsOver)
{
    struct Case {
        const char* name;
        const char* at;
        bool join;
    };
    // Inside the engine's events (a player enters as its join is taken), and inside hosting.
    for (const Case& item : {Case{"a player entered", "4 guest ", true}, Case{"the session is hosted", "0", false}}) {
        SCOPED_TRACE(item.name);
        g_shutdownAnswer = false;
        g_shutdownAt = item.at;
        Host();
        RawPeer peer;
        if (item.join) {
            EXPECT_GE(Join(peer, "", "guest"), 2);
            ASSERT_TRUE(PumpUntil(*network, [&] {
                peer.TakeTcp();
                return peer.closed;
            }));
        }
        EXPECT_TRUE(g_shutdownAnswer);
        EXPECT_TRUE(g_shutdownAt.empty());
        EXPECT_FALSE(network->HasSession());
        EXPECT_EQ(network->GetManager().GetSessionCount(), 0u);
        EXPECT_FALSE(network->IsNetworkGame());
        EXPECT_EQ(network->GetLocalPlayer(), nullptr);
        EXPECT_EQ(KelNet::GetCurrent(), nullptr);
        // A later start runs the one session.
        ASSERT_TRUE(network->Start(true, &Record, "ab", "", 5, 3, 60, kAnnouncementPort, 0));
        EXPECT_EQ(network->GetManager().GetSessionCount(), 1u);
        EXPECT_TRUE(network->NetworkShutdown());
        EXPECT_EQ(network->GetManager().GetSessionCount(), 0u);
    }
}

TEST_F(NetworkFacade, HostIsAnnouncedAtTheAddressItsAnnouncementsLeaveFrom)
{
    // What the host name resolves to on many machines; datagrams from here leave from 127.0.0.1.
    setenv(KelNet::kHostSetting, "127.0.1.1", 1);
    struct Case {
        const char* name;
        const char* destination; // empty: derived from the host address (127.0.1.255)
    };
    for (const Case& item : {Case{"to a set destination", "127.0.0.1"}, Case{"to the derived destination", ""}}) {
        SCOPED_TRACE(item.name);
        setenv(KelNet::kBroadcastSetting, item.destination, 1);
        const int listener = socket(AF_INET, SOCK_DGRAM, 0);
        const int yes = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in port{};
        port.sin_family = AF_INET;
        port.sin_port = htons(kAnnouncementPort);
        ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&port), sizeof(port)), 0);
        Host();
        // This host's announcement (another program may announce on this machine too).
        sockaddr_in announced{};
        sockaddr_in from{};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (announced.sin_port != hostAddress.sin_port && std::chrono::steady_clock::now() < end) {
            pollfd entry{listener, POLLIN, 0};
            if (poll(&entry, 1, 100) != 1)
                continue;
            std::uint8_t buffer[512];
            socklen_t length = sizeof(from);
            const ssize_t count =
                recvfrom(listener, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (count >= static_cast<ssize_t>(8 + sizeof(announced)) && GetInt(Bytes(buffer, buffer + 4), 0) == Brightloom::SessionAnnouncement)
                std::memcpy(&announced, buffer + 8, sizeof(announced));
        }
        close(listener);
        ASSERT_EQ(announced.sin_port, hostAddress.sin_port);
        EXPECT_EQ(announced.sin_addr.s_addr, from.sin_addr.s_addr);
        EXPECT_EQ(hostAddress.sin_addr.s_addr, from.sin_addr.s_addr);
        // And a client joins there.
        RawPeer peer;
        EXPECT_GE(Join(peer, "", "guest"), 2);
        network->NetworkShutdown();
    }
}

TEST_F(NetworkFacade, HostilePeerChangesNothing)
{
    Host();
    RawPeer peer;
    const std::int32_t id = Join(peer, "", "guest");
    ASSERT_GE(id, 2);
    const std::int32_t hostId = network->GetLocalPlayer()->GetID();
    Core::Ptr<Brightloom::Layer> layer(VW_NEW(Test) Brightloom::Layer(0.0f));
    Core::Ptr<Brightloom::GameObject> object(VW_NEW(Test) Brightloom::GameObject());
    layer->QueueGameObjectAddition(object.Get());
    ASSERT_TRUE(network->AddNetObject(object.Get(), 0, nullptr));
    PumpFor(*network, 100);
    peer.TakeTcp();
    g_trace.clear();
    const std::size_t groups = network->GetGroups().size();

    RawPeer silent;
    ASSERT_TRUE(silent.Connect(hostAddress));

    const auto ints = [](std::initializer_list<std::int32_t> values) {
        Bytes bytes;
        for (std::int32_t value : values)
            PutInt(bytes, value);
        return bytes;
    };
    Bytes unterminated = ints({id, 1});
    PutText(unterminated, "no end", false);
    Bytes spoofedText = ints({hostId, 1});
    PutText(spoofedText, "I am the host");
    Bytes hugeGroup = ints({id, 77});
    PutText(hugeGroup, "g");
    for (int i = 0; i < 2000; ++i)
        PutInt(hugeGroup, id);
    Bytes raggedGroup = ints({id, 78});
    PutText(raggedGroup, "g");
    raggedGroup.push_back(1);
    Bytes secondJoin;
    PutText(secondJoin, "");
    const Bytes again = PlayerRecordBytes(0, false, peer.local, "again");
    secondJoin.insert(secondJoin.end(), again.begin(), again.end());
    Bytes hugeData = ints({id, 1, 5, 0x7fffffff});

    peer.SendTcp(Brightloom::TextMessage, Bytes{1, 2, 3});                 // truncated
    peer.SendTcp(Brightloom::TextMessage, unterminated);                   // unterminated
    peer.SendTcp(Brightloom::TextMessage, spoofedText);                    // spoofed sender
    peer.SendTcp(Brightloom::GroupCreated, hugeGroup);                     // too many members
    peer.SendTcp(Brightloom::GroupCreated, raggedGroup);                   // ragged member list
    peer.SendTcp(Brightloom::GroupDestroyed, ints({id, 1}));               // "All_Players"
    peer.SendTcp(Brightloom::GroupDestroyed, ints({hostId, 1}));           // as the host
    peer.SendTcp(Brightloom::ObjectDestroyed, ints({hostId, 1}));          // the host's object
    peer.SendTcp(Brightloom::ObjectDestroyed, ints({id}));                 // short
    peer.SendTcp(Brightloom::SnapshotRequest, ints({hostId}));             // for another player
    peer.SendTcp(Brightloom::Snapshot, ints({0}));                         // a client's snapshot
    peer.SendTcp(Brightloom::JoinRequest, secondJoin);                     // second join
    peer.SendTcp(Brightloom::KeyboardState, ints({id}));                   // wrong channel
    peer.SendTcp(Brightloom::DataMessage, hugeData);                       // byte count past the end
    peer.SendUdp(Brightloom::JoinRequest, secondJoin);                     // join over UDP
    peer.SendUdp(Brightloom::TextMessage, spoofedText);                    // spoofed over UDP
    peer.SendUdpRaw(Bytes{}, hostAddress);                                 // empty datagrams
    peer.SendUdpRaw(Bytes{}, hostAddress);
    peer.SendUdpRaw(Bytes{1, 2, 3}, hostAddress);
    RawPeer stranger;                                                      // not joined at all
    ASSERT_TRUE(stranger.Connect(hostAddress));
    stranger.SendUdp(Brightloom::TextMessage, unterminated);
    PumpFor(*network, 400);

    EXPECT_TRUE(g_trace.empty()) << g_trace.front();
    EXPECT_EQ(network->GetGroups().size(), groups);
    EXPECT_EQ(network->GetAllPlayers()->GetSize(), 2u);
    EXPECT_EQ(network->GetReplicatedObjects().size(), 1u);
    EXPECT_EQ(network->QueryPlayerByID(id)->GetName(), "guest");
    for (const Frame& frame : peer.TakeTcp())
        EXPECT_NE(frame.kind, Brightloom::Snapshot) << "a snapshot for someone else";

    // The host's UDP socket survived the empty datagrams, and the peer still speaks normally.
    Bytes text = ints({id, 1});
    PutText(text, "still here");
    peer.SendUdp(Brightloom::TextMessage, text);
    ASSERT_TRUE(PumpUntil(*network, [] { return !g_trace.empty(); }));
    EXPECT_EQ(g_trace.back(), "6 guest: still here");

    // A group of its own is registered and destroyed; its id cannot be reused while it stands.
    Bytes group = ints({id, 40});
    PutText(group, "team");
    PutInt(group, id);
    PutInt(group, 999); // nobody
    peer.SendTcp(Brightloom::GroupCreated, group);
    ASSERT_TRUE(PumpUntil(*network, [&] { return network->GetGroups().size() == groups + 1; }));
    Brightloom::KelGroup* team = network->GetGroups().back().Get();
    EXPECT_EQ(team->GetName(), "team");
    EXPECT_EQ(team->GetID(), 40);
    EXPECT_EQ(team->GetSize(), 1u);
    EXPECT_EQ(team->GetOwner(), network->QueryPlayerByID(id));
    peer.SendTcp(Brightloom::GroupCreated, group);
    peer.SendTcp(Brightloom::GroupDestroyed, ints({id, 40}));
    ASSERT_TRUE(PumpUntil(*network, [&] { return network->GetGroups().size() == groups; }));

    // Its own snapshot request is answered with the one replicated object.
    peer.SendTcp(Brightloom::SnapshotRequest, ints({id}));
    std::vector<Frame> snapshots;
    PumpUntil(*network, [&] {
        for (const Frame& frame : peer.TakeTcp())
            if (frame.kind == Brightloom::Snapshot)
                snapshots.push_back(frame);
        return !snapshots.empty();
    });
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(GetInt(snapshots[0].payload, 0), 1);
}

// Memory that runs out while the host takes a player's message (here in the game's notification
// of the player's text) costs that player its place, the reason on the log; the others hear that it
// left, and the host and the program go on. (Before, the failure went up through the host's frame
// and ended the program.)
TEST_F(NetworkFacade, APlayerWhoseMessageMemoryRunsOutForLeavesAndTheHostGoesOn)
{
    RawPeer witness;
    std::vector<Frame> heard;
    RawPeer guest;
    const std::int32_t id = HostWitnessAndGuest(witness, heard, guest);
    ASSERT_FALSE(HasFailure());

    g_runOutAt = "6 guest";
    guest.SendTcp(Brightloom::TextMessage, TextOf(id, "hello"));
    ExpectLeftForMemory(guest, witness, id);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "5 guest " + std::to_string(id)), g_trace.end());

    // The host goes on with the witness.
    ASSERT_TRUE(network->IsNetworkGame());
    EXPECT_EQ(network->GetAllPlayers()->GetSize(), 2u);
    ExpectWitnessHeard(witness);
}

// What a player's messages make the host hold is charged to a share of the script memory of that
// player's own: half the limit split among the players the session takes. A game that keeps every
// text it hears (a chat log) keeps a flooding player's texts until they fill its share; the next one
// costs that player its place, the reason on the log, while another player is still heard and the
// host's scripts keep their room. (Before, a player's texts were kept without bound.)
TEST_F(NetworkFacade, APlayersMessagesFillAShareOfItsOwn)
{
    constexpr std::size_t kLimit = std::size_t{8} << 20;
    constexpr int kPlayers = 4;
    constexpr std::size_t kShare = kLimit / 2 / kPlayers;
    SetScriptMemoryLimit(kLimit);
    struct RestoreLimit {
        ~RestoreLimit() { SetScriptMemoryLimit(kDefaultScriptMemoryLimit); }
    } restore;
    g_trace.reserve(1024);
    RawPeer witness;
    std::vector<Frame> heard;
    RawPeer guest;
    const std::int32_t id = HostWitnessAndGuest(witness, heard, guest, kPlayers);
    ASSERT_FALSE(HasFailure());
    const std::size_t engineHeld = GetScriptEngineMemoryHeld();

    // Twice the share in texts of 60,000 bytes.
    const std::string flood(60000, 'f');
    const int texts = static_cast<int>(2 * kShare / flood.size());
    for (int i = 0; i < texts; ++i)
        guest.SendTcp(Brightloom::TextMessage, TextOf(id, flood));
    ExpectLeftForMemory(guest, witness, id);
    ASSERT_FALSE(HasFatalFailure());
    const auto kept = std::count_if(g_trace.begin(), g_trace.end(),
        [](const std::string& line) { return line.rfind("6 guest: ", 0) == 0; });
    EXPECT_GT(kept, 0);
    EXPECT_LE(static_cast<std::size_t>(kept) * flood.size(), kShare);
    // None of it was the scripts' memory.
    EXPECT_EQ(GetScriptEngineMemoryHeld(), engineHeld);

    // The witness's share is its own: its text is heard.
    ExpectWitnessHeard(witness);
}

namespace {

Bytes Ints(std::initializer_list<std::int32_t> values)
{
    Bytes bytes;
    for (std::int32_t value : values)
        PutInt(bytes, value);
    return bytes;
}

// A kind of message a player sends its host, for the walk of refused blocks: its payload from the
// player's id, what the host holds before it (from the player), and whether the work of the
// message, once it has gone through, shows (null: nothing to see).
struct PlayerMessage {
    const char* name;
    std::int32_t kind;
    bool reliable;
    std::function<Bytes(std::int32_t id)> payload;
    std::function<void(Brightloom::KelPlayer& sender)> prepare;
    std::function<bool()> done;
};

} // namespace

// What the host keeps queued for a player that does not read counts against that player's own
// bound, the queued output of its connection (Kel_Session::kMaximumPendingOutput), and never against
// the share of the player whose texts it relays: at the default limit, a talker's texts of 60,000
// bytes to everyone fill a silent player's queue until its connection ends, while the talker stays,
// nothing runs out of memory and the others hear every text. The game keeps nothing of the texts.
// (Before, the queue was charged to the talker's share: when that was full, after some 120 texts of
// the 560 the bound holds, the silent player was cut off for the talker's memory, or the talker left
// for it.)
TEST_F(NetworkFacade, WhatWaitsForAPlayerWhoDoesNotReadEndsItsConnectionAndNeverTheTalker)
{
    g_keepTexts = false;
    g_trace.reserve(4096);
    Core::SetErrorReporter([](std::string_view line) { g_reports.emplace_back(line); });
    Host("", 4);
    RawPeer listener;
    std::vector<Frame> heard;
    JoinWitness(listener, heard);
    ASSERT_FALSE(HasFatalFailure());
    RawPeer silent, talker;
    const std::int32_t silentId = Join(silent, "", "silent");
    const std::int32_t talkerId = Join(talker, "", "talker");
    ASSERT_GE(silentId, 2);
    ASSERT_GE(talkerId, 2);

    const Bytes text = TextOf(talkerId, std::string(60000, 't'));
    // The talker hears its own texts too, and reads them.
    std::size_t sent = 0, listenerHeard = 0, talkerHeard = 0;
    bool silentLeft = false;
    const auto listen = [&] {
        for (const Frame& frame : listener.TakeTcp()) {
            listenerHeard += frame.kind == Brightloom::TextMessage;
            silentLeft = silentLeft || (frame.kind == Brightloom::PlayerLeft && GetInt(frame.payload, 0) == silentId);
        }
        for (const Frame& frame : talker.TakeTcp())
            talkerHeard += frame.kind == Brightloom::TextMessage;
    };
    // However much the kernel keeps besides, twice the bound is far past what the silent player's
    // connection may hold.
    const std::size_t most = 2 * Network::Kel_Session::kMaximumPendingOutput / text.size();
    while (!silentLeft && sent < most) {
        talker.SendTcp(Brightloom::TextMessage, text);
        ++sent;
        ASSERT_TRUE(PumpUntil(*network, [&] {
            listen();
            return (listenerHeard == sent && talkerHeard == sent) || !network->QueryPlayerByID(talkerId);
        }));
        ASSERT_NE(network->QueryPlayerByID(talkerId), nullptr) << "the talker left after " << sent << " texts";
    }
    EXPECT_TRUE(silentLeft) << "the silent player stayed through " << sent << " texts";
    EXPECT_EQ(network->QueryPlayerByID(silentId), nullptr);
    EXPECT_GT(sent * text.size(), Network::Kel_Session::kMaximumPendingOutput);
    for (const std::string& report : g_reports)
        EXPECT_EQ(report.find("memory ran out"), std::string::npos) << report;

    // The talker is still heard.
    talker.SendTcp(Brightloom::TextMessage, TextOf(talkerId, "still here"));
    EXPECT_TRUE(PumpUntil(*network, [&] {
        listen();
        return listenerHeard == sent + 1;
    }));
}

namespace {

// What the host holds for its peers: under a sanitizer, the bytes the program asked for (its shadow
// and the blocks it keeps of freed ones left out); otherwise its resident memory.
std::size_t HostHolds()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return HeapInUse();
#else
    return ResidentBytes();
#endif
}

} // namespace

// What a host keeps for players who do not read is bounded for the process, not only by connection:
// with 8, then 16, silent players and a talker whose 60,000-byte texts go to everyone, the silent
// players go (the one keeping the most first) while the host's resident memory grows by at most
// kMaximumPendingOutputInAll + 32 MiB, and the talker, who reads, stays and is heard throughout.
// (Before, each connection kept up to 32 MiB: 8 silent players made the host hold 256 MiB more, 16
// made it 512.)
TEST_F(NetworkFacade, WhatAHostKeepsForPlayersWhoDoNotReadIsBoundedForTheProcess)
{
    g_keepTexts = false;
    constexpr std::size_t kSlack = std::size_t{32} << 20;
    for (const int silentCount : {8, 16}) {
        SCOPED_TRACE(std::to_string(silentCount) + " silent players");
        network->NetworkShutdown();
        network = std::make_unique<KelNet>();
        g_trace.clear();
        g_trace.reserve(8192);
        Host("", silentCount + 2);
        std::vector<std::unique_ptr<RawPeer>> silent;
        for (int index = 0; index < silentCount; ++index) {
            silent.push_back(std::make_unique<RawPeer>());
            ASSERT_GE(Join(*silent.back(), "", "silent" + std::to_string(index)), 2);
        }
        RawPeer talker;
        const std::int32_t talkerId = Join(talker, "", "talker");
        ASSERT_GE(talkerId, 2);
        const Bytes text = TextOf(talkerId, std::string(60000, 't'));
        const std::size_t start = HostHolds();
        std::size_t peak = start;
        std::size_t sent = 0, talkerHeard = 0;
        const auto silentLeft = [&] { return network->GetAllPlayers()->GetSize() == 2; };
        // Far past what the silent players may keep, the kernel's buffers besides.
        const std::size_t most = 4 * Network::Kel_Session::kMaximumPendingOutput / text.size();
        while (!silentLeft() && sent < most) {
            talker.SendTcp(Brightloom::TextMessage, text);
            ++sent;
            ASSERT_TRUE(PumpUntil(*network, [&] {
                peak = std::max(peak, HostHolds());
                for (const Frame& frame : talker.TakeTcp())
                    talkerHeard += frame.kind == Brightloom::TextMessage;
                return talkerHeard == sent || !network->QueryPlayerByID(talkerId);
            }));
            ASSERT_NE(network->QueryPlayerByID(talkerId), nullptr) << "the talker left after " << sent << " texts";
        }
        EXPECT_TRUE(silentLeft()) << network->GetAllPlayers()->GetSize() - 2 << " silent players stayed through "
                                  << sent << " texts";
        EXPECT_LE(peak - start, Network::Kel_Session::kMaximumPendingOutputInAll + kSlack)
            << "the host grew by " << (peak - start) / 1024 << " KiB over " << sent << " texts";
        std::printf("%d silent players: gone after %zu texts, the host grew by %zu KiB at most\n", silentCount,
            sent, (peak - start) / 1024);
        // The talker is still heard.
        talker.SendTcp(Brightloom::TextMessage, TextOf(talkerId, "still here"));
        EXPECT_TRUE(PumpUntil(*network, [&] {
            for (const Frame& frame : talker.TakeTcp())
                talkerHeard += frame.kind == Brightloom::TextMessage;
            return talkerHeard == sent + 1;
        }));
    }
}

// A hosting facade torn down while its players are connected (each with a share of its own) and
// every block is refused from the k-th on, for every k until the teardown needs no more: the program
// goes on (no destructor and no step that may not fail meets a refusal), the players' connections
// are closed, the shares of the players gone are handed back, and the game heard the session end.
// (A teardown that grew a list where it could not fail, the session's closing events or the retired
// shares, would end the program at a refusal.)
TEST_F(NetworkFacade, ATeardownThatMemoryRefusesEndsWholeAndTheProgramGoesOn)
{
    g_trace.reserve(64);
    for (std::size_t k = 0;; ++k) {
        SCOPED_TRACE("refused from block " + std::to_string(k));
        Host("", 4);
        RawPeer first, second;
        const std::int32_t firstId = Join(first, "", "first");
        const std::int32_t secondId = Join(second, "", "second");
        ASSERT_GE(firstId, 2);
        ASSERT_GE(secondId, 2);
        g_trace.clear();
        first.SendTcp(Brightloom::TextMessage, TextOf(firstId, "a"));
        second.SendTcp(Brightloom::TextMessage, TextOf(secondId, "b"));
        ASSERT_TRUE(PumpUntil(*network, [] { return g_trace.size() == 2; }));
        g_trace.clear();
        const std::size_t shares = KelNet::CountPeerShares();
        RefusingLedger& ledger = MakeRefusingLedger(k);
        {
            const Core::ChargeAllocations refused(&ledger);
            network.reset();
        }
        EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "8"), g_trace.end());
        for (RawPeer* peer : {&first, &second}) {
            pollfd entry{peer->tcp, POLLIN, 0};
            ASSERT_TRUE(poll(&entry, 1, kPatienceMs) == 1 && (peer->TakeTcp(), peer->closed));
        }
        EXPECT_LE(KelNet::CountPeerShares(), shares);
        network = std::make_unique<KelNet>();
        if (!ledger.Refused()) {
            std::printf("the teardown went through with every block refused from block %zu on\n", k);
            break;
        }
    }
}

// Each session of a client with a host has a share of its own: a hostile host whose texts the game
// keeps (a chat log) fills its session's share until the client leaves it, and what the game kept
// stays charged to that session's share; each of two honest hosts joined later has its texts heard,
// 8 of 8. (Before, one share served every host, and the hostile host's leftovers got each later host
// left at its first text.)
TEST_F(NetworkFacade, EachSessionWithAHostHasAShareOfItsOwn)
{
    constexpr std::size_t kLimit = std::size_t{8} << 20;
    constexpr std::size_t kShare = kLimit / 2;
    SetScriptMemoryLimit(kLimit);
    struct RestoreLimit {
        ~RestoreLimit() { SetScriptMemoryLimit(kDefaultScriptMemoryLimit); }
    } restore;
    g_trace.reserve(1024);
    Core::SetErrorReporter([](std::string_view line) { g_reports.emplace_back(line); });
    ASSERT_TRUE(network->Start(false, &Record, "", "", 5, 3, 60, kAnnouncementPort, 0));
    const auto heardTexts = [] {
        return static_cast<std::size_t>(std::count_if(g_trace.begin(), g_trace.end(),
            [](const std::string& line) { return line.rfind("6 server: ", 0) == 0; }));
    };

    {
        RawHost hostile;
        ASSERT_TRUE(JoinRawHost(hostile, 7));
        const Bytes flood = TextOf(1, std::string(60000, 'h'));
        std::size_t sent = 0;
        while (network->IsJoined() && sent < 2 * kShare / 60000) {
            hostile.Send(Brightloom::TextMessage, flood);
            ++sent;
            ASSERT_TRUE(PumpUntil(*network, [&] { return !network->IsJoined() || heardTexts() == sent; }));
        }
        ASSERT_FALSE(network->IsJoined()) << "the client kept its hostile host through " << sent << " texts";
        EXPECT_GT(heardTexts(), 0u);
        EXPECT_LE(heardTexts() * 60000, kShare);
    }

    for (const char letter : {'a', 'b'}) {
        SCOPED_TRACE(std::string("honest host ") + letter);
        RawHost honest;
        ASSERT_TRUE(JoinRawHost(honest, 7));
        const std::size_t before = heardTexts();
        for (int i = 0; i < 8; ++i)
            honest.Send(Brightloom::TextMessage, TextOf(1, std::string(60000, letter)));
        EXPECT_TRUE(PumpUntil(*network, [&] { return !network->IsJoined() || heardTexts() == before + 8; }));
        EXPECT_EQ(heardTexts() - before, 8u);
        ASSERT_TRUE(network->IsJoined());
        // The host goes, and the client with it.
        close(honest.connection);
        honest.connection = -1;
        ASSERT_TRUE(PumpUntil(*network, [&] { return !network->IsJoined(); }));
    }
}

// A player's share is its own while it is connected. What the game keeps of a player's texts after
// it has gone (a chat log) stays charged to that player's share, which lives as long as that; the
// engine itself keeps nothing charged to a player gone (its group goes with it), so once the game
// lets the texts go, the shares of the players gone are freed or given to a newcomer. (Before, every
// share ever made was kept for the program, empty or not.)
TEST_F(NetworkFacade, TheSharesOfPlayersGoneLiveOnlyWithWhatTheGameKeptOfThem)
{
    g_trace.reserve(1024);
    Host("", 4);
    // The player makes a group and says something, which the game keeps.
    const auto talk = [&](RawPeer& player, const std::string& name) {
        const std::int32_t id = Join(player, "", name);
        ASSERT_GE(id, 2);
        const std::size_t groups = network->GetGroups().size();
        Bytes group = Ints({id, 40});
        PutText(group, "team");
        PutInt(group, id);
        player.SendTcp(Brightloom::GroupCreated, group);
        player.SendTcp(Brightloom::TextMessage, TextOf(id, std::string(1000, 'x')));
        ASSERT_TRUE(PumpUntil(*network, [&] {
            return network->GetGroups().size() == groups + 1 && !g_trace.empty()
                && g_trace.back().rfind("6 " + name + ": ", 0) == 0;
        }));
    };
    // A player who stays: taking its share frees the empty shares earlier tests left.
    RawPeer stayer;
    talk(stayer, "stayer");
    ASSERT_FALSE(HasFatalFailure());
    const std::size_t shares = KelNet::CountPeerShares();

    for (int index = 0; index < 24; ++index) {
        RawPeer player;
        talk(player, "player" + std::to_string(index));
        ASSERT_FALSE(HasFatalFailure());
        const std::int32_t id = network->FindPlayerByName("player" + std::to_string(index))->GetID();
        player.Close();
        ASSERT_TRUE(PumpUntil(*network, [&] { return !network->QueryPlayerByID(id); }));
    }
    // The game keeps a text of each: their shares live on.
    EXPECT_EQ(KelNet::CountPeerShares(), shares + 24);

    // The game lets the texts go: a newcomer's share is one of theirs, and the rest are freed.
    g_trace.clear();
    RawPeer newcomer;
    talk(newcomer, "newcomer");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(KelNet::CountPeerShares(), shares + 1);
}

// The groups a player made go when it leaves, and those of every player when the session ends; the
// host's own groups and those of the players still there stay. 36 players come one after the other,
// each makes 32 groups and leaves: the table is back to its start each time, and the host's own
// CreateGroup works at the end. (Before, the groups of players gone were kept: the table was full
// at 1,024 after 32 players, and no player, nor the host, could make a group again.)
TEST_F(NetworkFacade, TheGroupsOfAPlayerGoWhenItLeaves)
{
    Host("", 4);
    const std::size_t start = network->GetGroups().size();
    const auto makeGroups = [&](RawPeer& player, std::int32_t id, int count) {
        for (int number = 0; number < count; ++number) {
            Bytes group = Ints({id, 100 + number});
            PutText(group, "team");
            PutInt(group, id);
            player.SendTcp(Brightloom::GroupCreated, group);
        }
    };
    RawPeer stayer;
    const std::int32_t stayerId = Join(stayer, "", "stayer");
    ASSERT_GE(stayerId, 2);
    makeGroups(stayer, stayerId, 1);
    ASSERT_TRUE(PumpUntil(*network, [&] { return network->GetGroups().size() == start + 1; }));

    for (int index = 0; index < 36; ++index) {
        SCOPED_TRACE("player " + std::to_string(index));
        RawPeer player;
        const std::int32_t id = Join(player, "", "player" + std::to_string(index));
        ASSERT_GE(id, 2);
        makeGroups(player, id, static_cast<int>(KelNet::kMaxGroupsPerPlayer));
        ASSERT_TRUE(PumpUntil(*network, [&] { return network->GetGroups().size() == start + 1 + KelNet::kMaxGroupsPerPlayer; }));
        player.Close();
        ASSERT_TRUE(PumpUntil(*network, [&] { return !network->QueryPlayerByID(id); }));
        ASSERT_EQ(network->GetGroups().size(), start + 1);
        EXPECT_EQ(network->GetGroups().back()->GetOwner(), network->QueryPlayerByID(stayerId));
    }
    stayer.Close();
    ASSERT_TRUE(PumpUntil(*network, [&] { return !network->QueryPlayerByID(stayerId); }));
    EXPECT_EQ(network->GetGroups().size(), start);

    Core::Ptr<Brightloom::KelGroup> own(VW_NEW(Test) Brightloom::KelGroup("own", network->GetLocalPlayer()));
    EXPECT_TRUE(network->CreateGroup(own.Get()));

    // The session ends with a player's groups: they go, the host's own stays.
    RawPeer last;
    const std::int32_t lastId = Join(last, "", "last");
    ASSERT_GE(lastId, 2);
    makeGroups(last, lastId, 2);
    ASSERT_TRUE(PumpUntil(*network, [&] { return network->GetGroups().size() == start + 3; }));
    EXPECT_TRUE(network->NetworkShutdown());
    ASSERT_EQ(network->GetGroups().size(), start + 1);
    EXPECT_EQ(network->GetGroups().back(), own);
}

// Texts that reached the peer on either channel since the last look.
std::size_t CountTexts(RawPeer& peer)
{
    std::size_t texts = 0;
    for (const std::vector<Frame>& frames : {peer.TakeTcp(), peer.TakeUdp()})
        texts += static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(),
            [](const Frame& frame) { return frame.kind == Brightloom::TextMessage; }));
    return texts;
}

// A player that leaves (it hangs up) is a member of no group any more, neither its fellow's group
// that names it nor the host game's, and nothing sent to those groups goes to its address: a stranger
// who connects from that address and port and never asks to join gets none of the groups' texts,
// reliable or fast, and once it joins from there it is a new player of no group. (Before, the player
// gone stayed a member of both groups, and their texts went to whoever held its address next.)
TEST_F(NetworkFacade, APlayerGoneIsInNoGroupAndNothingOfThemReachesItsAddress)
{
    Host("", 8);
    const std::size_t start = network->GetGroups().size();
    RawPeer owner;
    RawPeer leaver;
    const std::int32_t ownerId = Join(owner, "", "owner");
    const std::int32_t leaverId = Join(leaver, "", "leaver");
    ASSERT_GE(ownerId, 2);
    ASSERT_GE(leaverId, 2);
    Bytes pair = Ints({ownerId, 50});
    PutText(pair, "pair");
    PutInt(pair, ownerId);
    PutInt(pair, leaverId);
    owner.SendTcp(Brightloom::GroupCreated, pair);
    ASSERT_TRUE(PumpUntil(*network, [&] { return network->GetGroups().size() == start + 1; }));
    Core::Ptr<Brightloom::KelGroup> watch(VW_NEW(Test) Brightloom::KelGroup("watch", nullptr));
    ASSERT_TRUE(watch->AddPlayer(network->QueryPlayerByID(leaverId)));
    ASSERT_TRUE(network->CreateGroup(watch.Get()));

    const sockaddr_in leaverAddress = leaver.local;
    const int sockets = OpenSockets();
    leaver.Reset();
    // Gone, its connection closed on the host's side too.
    ASSERT_TRUE(PumpUntil(*network, [&] { return !network->QueryPlayerByID(leaverId) && OpenSockets() == sockets - 3; }));
    for (const Core::Ptr<Brightloom::KelGroup>& group : network->GetGroups())
        EXPECT_EQ(group->FindPlayerByName("leaver"), nullptr) << group->GetName();
    Brightloom::KelPlayer* ownerPlayer = network->QueryPlayerByID(ownerId);
    ASSERT_NE(ownerPlayer, nullptr);

    // The owner's text to its group and the host game's texts to its own, on both channels; the
    // owner's own copy of its relayed text and a text of the host's to it say all has gone out.
    const auto speakToTheGroups = [&](RawPeer& listener) {
        Bytes text = Ints({ownerId, 50});
        PutText(text, "to the pair");
        owner.SendTcp(Brightloom::TextMessage, text);
        std::size_t heard = 0;
        ASSERT_TRUE(PumpUntil(*network, [&] { return (heard += CountTexts(owner)) >= 1; }));
        EXPECT_TRUE(network->SendTextMessageToGroup(true, "to the watch", watch.Get(), false));
        EXPECT_TRUE(network->SendTextMessageToGroup(false, "to the watch, fast", watch.Get(), false));
        ASSERT_TRUE(network->SendTextMessageToPlayer(true, "to the owner", ownerPlayer, false));
        ASSERT_TRUE(PumpUntil(*network, [&] { return (heard += CountTexts(owner)) >= 2; }));
        EXPECT_EQ(CountTexts(listener), 0u);
    };

    RawPeer stranger;
    ASSERT_TRUE(stranger.ConnectFrom(leaverAddress, hostAddress));
    // Taken by the host: its connection is open there.
    ASSERT_TRUE(PumpUntil(*network, [&] { return OpenSockets() == sockets; }));
    speakToTheGroups(stranger);
    ASSERT_FALSE(HasFatalFailure());

    Bytes request;
    PutText(request, "");
    const Bytes record = PlayerRecordBytes(0, false, stranger.local, "newcomer");
    request.insert(request.end(), record.begin(), record.end());
    stranger.SendTcp(Brightloom::JoinRequest, request);
    std::int32_t newcomerId = -1;
    ASSERT_TRUE(PumpUntil(*network, [&] {
        for (const Frame& frame : stranger.TakeTcp())
            if (frame.kind == Brightloom::JoinReply && frame.payload.size() == 4)
                newcomerId = GetInt(frame.payload, 0);
        return newcomerId != -1;
    }));
    ASSERT_GE(newcomerId, 2);
    ASSERT_NE(newcomerId, leaverId);
    EXPECT_EQ(watch->GetSize(), 0u);
    ASSERT_NE(network->FindGroupByID(50, ownerPlayer), nullptr);
    EXPECT_EQ(network->FindGroupByID(50, ownerPlayer)->GetSize(), 1u);
    speakToTheGroups(stranger);
}

// Only the groups a player announced with its own GroupCreated go with it: a group the host's game
// made and gave that player as owner stays registered, alive and empty after the player leaves, and
// the game's groups stay across the end of the hosted session and the next one. (Before, a player's
// leave took every group it owned, the game's among them, and the host's session end took the rest.)
TEST_F(NetworkFacade, OnlyTheGroupsAPlayerAnnouncedGoWithItAndTheGamesStayAcrossSessions)
{
    Host("", 4);
    const std::size_t start = network->GetGroups().size();
    RawPeer player;
    const std::int32_t id = Join(player, "", "player");
    ASSERT_GE(id, 2);
    Bytes mine = Ints({id, 60});
    PutText(mine, "announced");
    PutInt(mine, id);
    player.SendTcp(Brightloom::GroupCreated, mine);
    ASSERT_TRUE(PumpUntil(*network, [&] { return network->GetGroups().size() == start + 1; }));
    Core::Ptr<Brightloom::KelGroup> given(VW_NEW(Test) Brightloom::KelGroup("given", network->QueryPlayerByID(id)));
    ASSERT_TRUE(given->AddPlayer(network->QueryPlayerByID(id)));
    ASSERT_TRUE(network->CreateGroup(given.Get()));
    const auto names = [&] {
        std::vector<std::string> registered;
        for (const Core::Ptr<Brightloom::KelGroup>& group : network->GetGroups())
            registered.push_back(group->GetName());
        return registered;
    };
    std::vector<std::string> expected = names();
    expected.erase(std::find(expected.begin(), expected.end(), "announced"));

    player.Close();
    ASSERT_TRUE(PumpUntil(*network, [&] { return !network->QueryPlayerByID(id); }));
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(given->GetSize(), 0u);
    EXPECT_EQ(given->GetName(), "given");
    ASSERT_TRUE(network->NetworkShutdown());
    EXPECT_EQ(names(), expected);
    Host("", 4);
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(network->FindGroupByName("given", given->GetOwner()), given.Get());
}

// Every kind of message a player sends its host, the join request first, with its handling refused
// from the k-th block on, for every k until the handling needs no more (a ledger standing in for the
// player's share): the message goes through whole, or the player leaves. After each refusal the
// host's session is whole (its player, the witness, "All_Players" first, every replica found by its
// number), the witness knows exactly the players the host has, a player that left has lost its
// connection and the host holds the sockets it held before the player came, every block the
// handling was charged is given back once the player is gone, and the next join works.
TEST_F(NetworkFacade, EveryMessageOfAPlayerGoesThroughWholeOrCostsItsPlaceWhereverMemoryRunsOut)
{
    Host("", 4);
    RawPeer witness;
    std::vector<Frame> heard;
    JoinWitness(witness, heard);
    ASSERT_FALSE(HasFatalFailure());
    const std::int32_t witnessId = network->FindPlayerByName("witness")->GetID();
    // The trace's own room is the test's, not the messages'.
    g_trace.reserve(1024);
    Core::Ptr<Brightloom::Layer> layer(VW_NEW(Test) Brightloom::Layer(0.0f));
    Core::Ptr<Brightloom::GameObject> hosts(VW_NEW(Test) Brightloom::GameObject());
    layer->QueueGameObjectAddition(hosts.Get());
    ASSERT_TRUE(network->AddNetObject(hosts.Get(), 0, nullptr));
    Core::Ptr<Brightloom::GameObject> guests;
    // The host's tables and the layer's queues have had room for more than the walk brings: the room
    // they keep is the engine's, not what a message made.
    {
        RawPeer first, second;
        ASSERT_GE(Join(first, "", "first"), 2);
        ASSERT_GE(Join(second, "", "second"), 2);
        for (int i = 0; i < 4; ++i) {
            Core::Ptr<Brightloom::GameObject> passing(VW_NEW(Test) Brightloom::GameObject());
            layer->QueueGameObjectAddition(passing.Get());
            layer->QueueGameObjectRemoval(passing.Get());
        }
        layer->Update(0.0f);
    }
    ASSERT_TRUE(PumpUntil(*network, [&] { return network->GetAllPlayers()->GetSize() == 2; }));
    g_trace.clear();
    const int socketsBefore = OpenSockets();

    // The players the witness has heard of, besides the host and itself.
    std::vector<std::int32_t> witnessKnows;
    std::vector<Frame> toGuest;
    const auto listen = [&](RawPeer* guest) {
        for (const Frame& frame : witness.TakeTcp()) {
            const std::int32_t player = frame.payload.size() >= 4 ? GetInt(frame.payload, 0) : 0;
            if (frame.kind == Brightloom::PlayerJoined)
                witnessKnows.push_back(player);
            else if (frame.kind == Brightloom::PlayerLeft)
                std::erase(witnessKnows, player);
        }
        if (guest)
            for (const Frame& frame : guest->TakeTcp())
                toGuest.push_back(frame);
    };
    const auto othersOfHost = [&] {
        std::vector<std::int32_t> ids;
        for (const Core::Ptr<Brightloom::KelPlayer>& member : network->GetAllPlayers()->GetPlayers())
            if (!member->IsLocal() && member->GetID() != witnessId)
                ids.push_back(member->GetID());
        return ids;
    };
    const auto expectHostWhole = [&](RawPeer* guest) {
        ASSERT_TRUE(network->IsNetworkGame());
        ASSERT_NE(network->GetLocalPlayer(), nullptr);
        ASSERT_NE(network->QueryPlayerByID(witnessId), nullptr);
        ASSERT_EQ(network->GetGroups().front()->GetID(), KelNet::kAllPlayersGroupId);
        for (const Core::Ptr<Brightloom::GameObject>& replica : network->GetReplicatedObjects()) {
            const auto* identity = dynamic_cast<const Brightloom::NetObjectID*>(replica->GetNetworkIdentity());
            ASSERT_NE(identity, nullptr);
            EXPECT_EQ(network->FindNetObject(identity->GetOwnerPlayerId(), identity->GetObjectNumber()), replica.Get());
        }
        EXPECT_TRUE(PumpUntil(*network, [&] {
            listen(guest);
            std::vector<std::int32_t> knows = witnessKnows, has = othersOfHost();
            std::sort(knows.begin(), knows.end());
            std::sort(has.begin(), has.end());
            return knows == has;
        })) << "the witness knows other players than the host has";
    };
    // A player that left: its connection is gone, and with it every socket the host held for it.
    const auto expectGone = [&](std::unique_ptr<RawPeer>& guest, RefusingLedger& ledger) {
        EXPECT_TRUE(ledger.Refused());
        ASSERT_TRUE(PumpUntil(*network, [&] {
            listen(guest.get());
            return guest->closed;
        }));
        guest.reset();
        ASSERT_TRUE(PumpUntil(*network, [&] { return OpenSockets() == socketsBefore; }))
            << OpenSockets() << " sockets, " << socketsBefore << " before the player came";
        g_trace.clear();
        EXPECT_EQ(ledger.GetCharged(), 0u);
    };

    // The join request, from a connection of its own each time.
    std::unique_ptr<RawPeer> guest;
    std::int32_t id = 0;
    for (std::size_t k = 0;; ++k) {
        SCOPED_TRACE("a join request refused from block " + std::to_string(k));
        guest = std::make_unique<RawPeer>();
        ASSERT_TRUE(guest->Connect(hostAddress));
        RefusingLedger& ledger = MakeRefusingLedger(k);
        Brightloom::KelPlayer* joined = nullptr;
        {
            const PeerLedgerScope scope(ledger);
            guest->SendTcp(Brightloom::JoinRequest, JoinRequestWith("", *guest, "guest"));
            ASSERT_TRUE(PumpUntil(*network, [&] {
                listen(guest.get());
                joined = network->FindPlayerByName("guest");
                return joined || guest->closed;
            }));
        }
        expectHostWhole(guest.get());
        ASSERT_FALSE(HasFatalFailure());
        if (!joined) {
            expectGone(guest, ledger);
            ASSERT_FALSE(HasFatalFailure());
            continue;
        }
        id = joined->GetID();
        if (!ledger.Refused()) {
            std::printf("JoinRequest: through whole with every block it asked for, %zu\n", k);
            break;
        }
        // Through whole although a block was refused: the player goes for the next try.
        guest->Close();
        ASSERT_TRUE(PumpUntil(*network, [&] { return !network->FindPlayerByName("guest"); }));
    }
    EXPECT_NE(std::find_if(toGuest.begin(), toGuest.end(), [&](const Frame& frame) {
        return frame.kind == Brightloom::JoinReply && GetInt(frame.payload, 0) == id;
    }), toGuest.end());

    const auto traced = [](const std::string& line) {
        return std::find(g_trace.begin(), g_trace.end(), line) != g_trace.end();
    };
    const auto guestHeard = [&](std::int32_t kind) {
        listen(guest.get());
        return std::any_of(toGuest.begin(), toGuest.end(), [kind](const Frame& frame) { return frame.kind == kind; });
    };
    Bytes data = Ints({0, 1, 5, 3});
    data.insert(data.end(), {7, 8, 9});
    const PlayerMessage messages[] = {
        {"GroupCreated", Brightloom::GroupCreated, true,
            [&](std::int32_t sender) {
                Bytes group = Ints({sender, 40});
                PutText(group, "a team with a name longer than a short string");
                PutInt(group, sender);
                PutInt(group, witnessId);
                return group;
            },
            nullptr, [&] { return network->FindGroupByID(40, network->QueryPlayerByID(id)) != nullptr; }},
        {"GroupDestroyed", Brightloom::GroupDestroyed, true, [](std::int32_t sender) { return Ints({sender, 41}); },
            [&](Brightloom::KelPlayer& sender) {
                Bytes group = Ints({sender.GetID(), 41});
                PutText(group, "own");
                Deliver(true, KelNet::kServerTcpKey, sender.GetAddress(), Brightloom::GroupCreated, group);
                ASSERT_NE(network->FindGroupByID(41, &sender), nullptr);
            },
            [&] { return network->FindGroupByID(41, network->QueryPlayerByID(id)) == nullptr; }},
        {"ObjectDestroyed", Brightloom::ObjectDestroyed, true,
            [&](std::int32_t sender) {
                const auto* identity = dynamic_cast<const Brightloom::NetObjectID*>(guests->GetNetworkIdentity());
                return Ints({sender, identity->GetObjectNumber()});
            },
            [&](Brightloom::KelPlayer& sender) {
                if (guests)
                    network->RemoveNetObject(guests.Get());
                guests = VW_NEW(Test) Brightloom::GameObject();
                layer->QueueGameObjectAddition(guests.Get());
                ASSERT_TRUE(network->AddNetObject(guests.Get(), 0, &sender));
            },
            [&] { return network->GetReplicatedObjects().size() == 1; }},
        {"TextMessage", Brightloom::TextMessage, true,
            [](std::int32_t sender) { return TextToAll(sender, "hello, all of you in the session"); }, nullptr,
            [&] { return traced("6 guest: hello, all of you in the session"); }},
        {"DataMessage", Brightloom::DataMessage, true,
            [&](std::int32_t sender) {
                Bytes payload = data;
                std::copy_n(Ints({sender}).begin(), 4, payload.begin());
                return payload;
            },
            nullptr, [&] { return traced("7"); }},
        {"KeyboardState", Brightloom::KeyboardState, false, [](std::int32_t sender) { return Ints({sender, 0, 0}); },
            nullptr, nullptr},
        {"MouseState", Brightloom::MouseState, false, [](std::int32_t sender) { return Ints({sender, 0, 0}); }, nullptr,
            nullptr},
        {"SnapshotRequest", Brightloom::SnapshotRequest, true, [](std::int32_t sender) { return Ints({sender}); },
            nullptr, [&] { return guestHeard(Brightloom::Snapshot); }},
        {"PingReply", Brightloom::PingReply, false, [](std::int32_t sender) { return Ints({sender}); }, nullptr,
            nullptr},
    };
    for (const PlayerMessage& message : messages) {
        for (std::size_t k = 0;; ++k) {
            SCOPED_TRACE(std::string(message.name) + " refused from block " + std::to_string(k));
            const bool fresh = !guest;
            if (fresh) {
                guest = std::make_unique<RawPeer>();
                id = Join(*guest, "", "guest");
                ASSERT_GE(id, 2);
            }
            Brightloom::KelPlayer* sender = network->QueryPlayerByID(id);
            ASSERT_NE(sender, nullptr);
            if (message.prepare && (k == 0 || fresh))
                message.prepare(*sender);
            ASSERT_FALSE(HasFatalFailure());
            toGuest.clear();
            g_trace.clear();
            RefusingLedger& ledger = MakeRefusingLedger(k);
            {
                const PeerLedgerScope scope(ledger);
                Deliver(true, message.reliable ? KelNet::kServerTcpKey : KelNet::kServerUdpKey, sender->GetAddress(),
                    message.kind, message.payload(id));
            }
            expectHostWhole(guest.get());
            ASSERT_FALSE(HasFatalFailure());
            // The objects the message took out of the level go.
            layer->Update(0.0f);
            if (!network->QueryPlayerByID(id)) {
                expectGone(guest, ledger);
                ASSERT_FALSE(HasFatalFailure());
                continue;
            }
            if (!ledger.Refused()) {
                if (message.done) {
                    EXPECT_TRUE(PumpUntil(*network, message.done));
                }
                std::printf("%s: through whole with every block it asked for, %zu\n", message.name, k);
                break;
            }
        }
    }
}

TEST_F(NetworkFacade, ReplicationMessagesCarryTheObject)
{
    Host();
    RawPeer peer;
    const std::int32_t id = Join(peer, "", "guest");
    ASSERT_GE(id, 2);
    PumpFor(*network, 100);
    peer.TakeTcp();

    // Nothing replicated: a snapshot request still gets an answer, with count 0.
    Bytes request;
    PutInt(request, id);
    peer.SendTcp(Brightloom::SnapshotRequest, request);
    std::vector<Frame> tcp;
    PumpUntil(*network, [&] {
        for (const Frame& frame : peer.TakeTcp())
            tcp.push_back(frame);
        return !tcp.empty();
    });
    ASSERT_EQ(tcp.size(), 1u);
    EXPECT_EQ(tcp[0].kind, Brightloom::Snapshot);
    EXPECT_EQ(tcp[0].payload, Bytes({0, 0, 0, 0}));
    tcp.clear();

    Core::Ptr<Brightloom::GameObject> prototype(VW_NEW(Test) Brightloom::GameObject());
    ASSERT_TRUE(network->AddBaseNetObject(prototype.Get(), "Ball"));
    EXPECT_FALSE(network->AddBaseNetObject(prototype.Get(), "Ball"));
    Core::Ptr<Brightloom::GameObject> ball(static_cast<Brightloom::GameObject*>(prototype->Clone()));
    ball->SetNetworkPrototypeTag("Ball");
    ball->SetName("ball");
    ASSERT_TRUE(network->AddNetObject(ball.Get(), 2, nullptr));
    EXPECT_FALSE(network->AddNetObject(ball.Get(), 2, nullptr));
    const auto* identity = dynamic_cast<const Brightloom::NetObjectID*>(ball->GetNetworkIdentity());
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->GetOwnerPlayerId(), network->GetLocalPlayer()->GetID());

    std::vector<Frame> udp;
    PumpUntil(*network, [&] {
        for (const Frame& frame : peer.TakeTcp())
            tcp.push_back(frame);
        for (const Frame& frame : peer.TakeUdp())
            if (frame.kind == Brightloom::ObjectUpdate)
                udp.push_back(frame);
        return !tcp.empty() && !udp.empty();
    });
    ASSERT_EQ(tcp.size(), 1u);
    EXPECT_EQ(tcp[0].kind, Brightloom::ObjectCreated);
    Brightloom::NetworkFile expected;
    expected.WriteInt32(2);
    Brightloom::WriteNetworkString(expected, "Ball");
    ball->NetworkSave(expected);
    EXPECT_EQ(tcp[0].payload, Bytes(expected.GetData(), expected.GetData() + expected.GetDataSize()));
    ASSERT_FALSE(udp.empty());
    EXPECT_EQ(GetInt(udp[0].payload, 0), 1);
    EXPECT_EQ(GetInt(udp[0].payload, 4), identity->GetOwnerPlayerId());
    EXPECT_EQ(GetInt(udp[0].payload, 8), identity->GetObjectNumber());

    // Removing it tells the clients.
    tcp.clear();
    EXPECT_TRUE(network->RemoveNetObject(ball.Get()));
    PumpUntil(*network, [&] {
        for (const Frame& frame : peer.TakeTcp())
            tcp.push_back(frame);
        return !tcp.empty();
    });
    ASSERT_EQ(tcp.size(), 1u);
    EXPECT_EQ(tcp[0].kind, Brightloom::ObjectDestroyed);
    EXPECT_EQ(GetInt(tcp[0].payload, 4), identity->GetObjectNumber());
    EXPECT_TRUE(network->GetReplicatedObjects().empty());
}

TEST_F(NetworkFacade, ScriptTablesAnswerForTheSession)
{
    Host();
    RawPeer peer;
    const std::int32_t id = Join(peer, "", "guest");
    ASSERT_GE(id, 2);
    lua_State* state = GetMainScriptState();
    network->PushToScript(state);
    lua_setglobal(state, "net");
    const std::string hostId = std::to_string(network->GetLocalPlayer()->GetID());
    const auto run = [state](const char* code) { return TestSupport::RunScriptChunk(state, code); };
    EXPECT_EQ(run("return net:GetSessionPlayersNumber(), net:GetBroadcastTimeOut()"), "2,0.5");
    EXPECT_EQ(run("local p = net:GetLocalPlayer() return p:GetName(), p:IsLocal(), p:IsHost(), p:GetID()"),
        "host,true,true," + hostId);
    EXPECT_EQ(run("local p = net:QueryPlayer('guest') return p:GetID(), p:IsLocal(), p:IsHost()"),
        std::to_string(id) + ",false,false");
    EXPECT_EQ(run("return net:QueryPlayer(9999), net:QueryGroup('nobody')"), "nil,nil");
    EXPECT_EQ(run("local all = net:GetSessionPlayers() return #all, all[1]:GetName(), all[2]:GetName()"),
        "2,host,guest");
    EXPECT_EQ(run("local g = net:QueryGroup(1) return g:GetName(), g:GetID(), g:GetOwner(), g:GetSize(),"
                  " g:QueryPlayer('guest'):GetID()"),
        "All_Players,1,nil,2," + std::to_string(id));
    EXPECT_EQ(run("return net:SendDataMessage()"), "");
    EXPECT_EQ(run("return net:SendTextMessage(true)"), ""); // too few arguments: no result
    EXPECT_EQ(run("return net:SendTextMessage(true, 'to all')"), "true");
    EXPECT_EQ(run("return net:SendTextMessageToPlayer(true, 'to you', net:QueryPlayer('guest'))"), "true");
    EXPECT_EQ(run("return net:RemoveNetObjectsControlledBy(net:QueryPlayer('guest'))"), "");
    std::vector<std::string> texts;
    PumpUntil(*network, [&] {
        for (const Frame& frame : peer.TakeTcp())
            if (frame.kind == Brightloom::TextMessage)
                texts.emplace_back(reinterpret_cast<const char*>(frame.payload.data() + 8));
        return texts.size() == 2;
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"to all", "to you"}));

    // An announcement reaches scripts as a copy of its own.
    Brightloom::KelBroadcast announcement;
    announcement.hostName = "arena";
    announcement.networkId = "xyz";
    announcement.maximumPlayers = 4;
    announcement.players = 3;
    announcement.passwordProtected = true;
    announcement.PushCopyToScript(state);
    lua_setglobal(state, "session");
    announcement.hostName = "changed";
    EXPECT_EQ(run("return session:GetHostName(), session:GetNetworkID(), session:GetSessionMaxPlayers(),"
                  " session:GetSessionPlayersNumber(), session:IsPasswordProtected()"),
        "arena,xyz,4,3,true");
    run("net = nil session = nil");
    Core::ResetProcessState();
}

TEST_F(NetworkFacade, NetworkFileWritesClassNameThenNetworkState)
{
    Core::Ptr<Brightloom::GameObject> object(VW_NEW(Test) Brightloom::GameObject());
    Brightloom::NetworkFile file;
    file.WriteObject(nullptr);
    file.WriteObject(object.Get());
    const std::string name = "Brightloom::GameObject";
    Bytes expected = {0, 1};
    PutInt(expected, static_cast<std::int32_t>(name.size()));
    PutText(expected, name, false);
    Brightloom::NetworkFile state;
    object->NetworkSave(state);
    expected.insert(expected.end(), state.GetData(), state.GetData() + state.GetDataSize());
    EXPECT_EQ(Bytes(file.GetData(), file.GetData() + file.GetDataSize()), expected);

    // Without a session nothing is replicated here, so no class is read back.
    Brightloom::NetworkFile reader(file.GetData(), file.GetDataSize());
    EXPECT_EQ(reader.ReadObject<Brightloom::GameObject>(), nullptr);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.ReadObject<Brightloom::GameObject>(), nullptr);
    EXPECT_TRUE(reader.HasFailed());

    // With a prototype of the class it is; another class name is refused.
    Host();
    Core::Ptr<Brightloom::GameObject> prototype(VW_NEW(Test) Brightloom::GameObject());
    ASSERT_TRUE(network->AddBaseNetObject(prototype.Get(), "Thing"));
    Brightloom::NetworkFile again(file.GetData(), file.GetDataSize());
    EXPECT_EQ(again.ReadObject<Brightloom::GameObject>(), nullptr);
    EXPECT_NE(again.ReadObject<Brightloom::GameObject>(), nullptr);
    Brightloom::NetworkFile cursor;
    cursor.WriteByte(1);
    Brightloom::WriteNetworkString(cursor, "GUI::CursorManager");
    Brightloom::NetworkFile cursorReader(cursor.GetData(), cursor.GetDataSize());
    EXPECT_EQ(cursorReader.ReadObject<Brightloom::GameObject>(), nullptr);
    EXPECT_TRUE(cursorReader.HasFailed());
}

TEST_F(NetworkFacade, AnUpdateRenamesAnObjectOnlyWithinTheNameBound)
{
    const std::size_t bound = static_cast<std::size_t>(Brightloom::kMaxReplicaNameBytes);
    struct Case {
        std::size_t nameBytes;
        bool taken;
    };
    for (const Case item : {Case{bound, true}, Case{bound + 1, false}, Case{60000, false}}) {
        SCOPED_TRACE(item.nameBytes);
        Core::Ptr<Brightloom::GameObject> sender(VW_NEW(Test) Brightloom::GameObject());
        sender->SetName(std::string(item.nameBytes, 'n'));
        Brightloom::NetworkFile update;
        sender->NetworkSyncSend(update);
        Core::Ptr<Brightloom::GameObject> replica(VW_NEW(Test) Brightloom::GameObject());
        replica->SetName("ball");
        Brightloom::NetworkFile reader(update.GetData(), update.GetDataSize());
        replica->NetworkSyncReceive(reader);
        EXPECT_EQ(reader.HasFailed(), !item.taken);
        EXPECT_EQ(replica->GetName().size(), item.taken ? item.nameBytes : 4u);
    }
}

// --- the client role against a raw host ----------------------------------------------------------

TEST_F(NetworkFacade, ClientHearsAnnouncementsOnlyFromTheirOwnHosts)
{
    ASSERT_TRUE(network->Start(false, &Record, "", "", 5, 3, 60, kAnnouncementPort, 0));
    network->SetNetworkID("xyz");
    RawHost host;
    sockaddr_in elsewhere = host.address;
    elsewhere.sin_addr.s_addr = inet_addr("10.1.2.3");
    // What the client lists of this test's host and of the liar. Any other program on the machine
    // that hosts a session announces on the same port, and the client rightly lists it too.
    const auto heard = [&] {
        std::vector<Brightloom::KelBroadcast> ours;
        for (const Brightloom::KelBroadcast& b : network->GetBroadcasts()) {
            const sockaddr_in& at = b.hostAddress.address;
            if (at.sin_port == host.address.sin_port &&
                (at.sin_addr.s_addr == host.address.sin_addr.s_addr || at.sin_addr.s_addr == elsewhere.sin_addr.s_addr))
                ours.push_back(b);
        }
        return ours;
    };
    host.Announce(elsewhere, "liar");
    host.Announce(host.address, "ab");
    ASSERT_TRUE(PumpUntil(*network, [&] { return !heard().empty(); }));
    PumpFor(*network, 100);
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(heard().front().hostName, "ab");
    EXPECT_EQ(heard().front().networkId, "xyz");
    // Heard again with a new name: one entry, the newer name.
    host.Announce(host.address, "cd");
    ASSERT_TRUE(PumpUntil(*network, [&] { return !heard().empty() && heard().front().hostName == "cd"; }));
    EXPECT_EQ(heard().size(), 1u);
    // Silence: gone after the time-out.
    EXPECT_TRUE(PumpUntil(*network, [&] { return heard().empty(); }));
}

TEST_F(NetworkFacade, ClientJoinsTakesOnlyTheHostsMessagesAndListensAgainWhenItEnds)
{
    ASSERT_TRUE(network->Start(false, &Record, "", "", 5, 3, 60, kAnnouncementPort, 0));
    RawHost host;
    Network::NetAddress hostAddress;
    hostAddress.address = host.address;
    std::thread answer([&host] { host.Answer(7); });
    // The answer comes from a thread a loaded machine may run late.
    network->GetSession()->SetReceiveWait(kPatienceMs);
    const bool joined = network->JoinNetworkGame("me", hostAddress, "pw");
    answer.join();
    ASSERT_TRUE(joined);

    // The request: password with terminator, then the record (id 0, no host flag, its own TCP address).
    Bytes expected;
    PutText(expected, "pw");
    const Bytes record = PlayerRecordBytes(0, false, network->GetLocalPlayer()->GetAddress().address, "me");
    expected.insert(expected.end(), record.begin(), record.end());
    ASSERT_GE(host.request.size(), 8u);
    EXPECT_EQ(GetInt(host.request, 0), Brightloom::JoinRequest);
    EXPECT_EQ(Bytes(host.request.begin() + 8, host.request.end()), expected);
    EXPECT_TRUE(network->IsNetworkGame());
    EXPECT_EQ(network->GetLocalPlayer()->GetID(), 7);
    PumpUntil(*network, [&] { return network->GetAllPlayers()->GetSize() == 2; });
    ASSERT_EQ(network->GetAllPlayers()->GetSize(), 2u);
    // The local player enters, the reply comes, then the join completes; the host's record may
    // arrive in the same read as the reply or in a later one.
    ASSERT_EQ(g_trace.size(), 4u);
    EXPECT_EQ(g_trace[0], "4 me 0");
    EXPECT_EQ(g_trace[1], "3 7");
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "1"), g_trace.end());
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "4 server 1"), g_trace.end());
    g_trace.clear();

    // Hostile or misplaced messages from the host's side change nothing.
    Bytes text;
    PutInt(text, 1);
    PutInt(text, 1);
    PutText(text, "hi");
    Bytes code;
    PutInt(code, 9);
    host.Send(Brightloom::JoinReply, code);                                          // a second reply
    host.Send(Brightloom::LevelName, Bytes{'x', 0});                                 // wrong channel
    Bytes badRecord;
    PutInt(badRecord, 5);
    badRecord.push_back(0);
    host.Send(Brightloom::PlayerJoined, badRecord);                                  // truncated record
    Bytes noEnd = PlayerRecordBytes(6, false, host.address, "x");
    noEnd.pop_back();
    host.Send(Brightloom::PlayerJoined, noEnd);                                      // unterminated name
    Bytes unknown;
    PutInt(unknown, 0);
    PutInt(unknown, 3);
    PutText(unknown, "Bad", false);
    host.Send(Brightloom::Snapshot, Bytes{1, 0, 0, 0});                              // count past the end
    host.Send(Brightloom::ObjectCreated, unknown);                                   // unknown prototype
    Bytes spoofedPing;
    PutInt(spoofedPing, 1);
    const int stranger = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in strangerAddress = Loopback(0);
    bind(stranger, reinterpret_cast<const sockaddr*>(&strangerAddress), sizeof(strangerAddress));
    const sockaddr_in clientUdp = network->GetLocalPlayer()->GetAddress().address;
    host.SendUdpTo(clientUdp, Brightloom::TextMessage, text, stranger);             // not from the host
    host.SendUdpTo(clientUdp, Brightloom::PingRequest, spoofedPing, stranger);
    const Bytes empty;
    sendto(stranger, empty.data(), 0, 0, reinterpret_cast<const sockaddr*>(&clientUdp), sizeof(clientUdp));
    PumpFor(*network, 300);
    EXPECT_TRUE(g_trace.empty());
    EXPECT_EQ(network->GetLocalPlayer()->GetID(), 7);
    EXPECT_EQ(network->GetAllPlayers()->GetSize(), 2u);
    std::uint8_t buffer[256];
    EXPECT_LT(recv(stranger, buffer, sizeof(buffer), MSG_DONTWAIT), 0) << "the client answered a stranger";
    close(stranger);

    // The host's own ping and text count, and the client's UDP socket survived the empty datagram.
    host.SendUdpTo(clientUdp, Brightloom::PingRequest, spoofedPing);
    host.Send(Brightloom::TextMessage, text);
    ASSERT_TRUE(PumpUntil(*network, [] { return !g_trace.empty(); }));
    EXPECT_EQ(g_trace.back(), "6 server: hi");
    pollfd entry{host.udp, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, kPatienceMs), 1);
    ASSERT_EQ(recv(host.udp, buffer, sizeof(buffer), 0), 12);
    EXPECT_EQ(GetInt(Bytes(buffer, buffer + 12), 0), Brightloom::PingReply);
    EXPECT_EQ(GetInt(Bytes(buffer, buffer + 12), 8), 7);

    // The host goes: the client's player exits, the session ends and it listens again.
    g_trace.clear();
    close(host.connection);
    host.connection = -1;
    ASSERT_TRUE(PumpUntil(*network, [] { return g_trace.size() >= 2; }));
    const std::vector<std::string> endTrace = {"5 me 7", "8"};
    EXPECT_EQ(g_trace, endTrace);
    EXPECT_FALSE(network->IsNetworkGame());
    host.Announce(host.address, "back");
    EXPECT_TRUE(PumpUntil(*network, [&] { return !network->GetBroadcasts().empty(); }));
}

// A client whose memory runs out while it takes its host's leaving (the host's PlayerLeft of its own
// record, refused from the k-th block of the handling on, for every k until the handling needs no
// more; the game's notifications run out too) ends its session whole: it is joined no longer and has
// no local player, listens for announcements again, holds the sockets it held before it joined,
// has given back every block the handling was charged, and joins again. (Before, the local player
// was kept, the listener stayed closed, a socket was left behind each time and the next join failed.)
// The leave now needs no block at all: memory refused from the first block on is the one run.
TEST_F(NetworkFacade, AClientWhoseMemoryRunsOutAsItsHostLeavesEndsItsSessionWhole)
{
    ASSERT_TRUE(network->Start(false, &Record, "", "", 5, 3, 60, kAnnouncementPort, 0));
    RawHost host;
    const int socketsBefore = OpenSockets();
    const Bytes hostRecord = PlayerRecordBytes(1, true, host.address, "server");
    // The trace's own room is the test's, not the message's.
    g_trace.reserve(64);
    std::size_t refusals = 0;
    for (std::size_t k = 0;; ++k) {
        SCOPED_TRACE("refused from block " + std::to_string(k));
        ASSERT_TRUE(JoinRawHost(host, 7));
        ASSERT_TRUE(PumpUntil(*network, [&] { return network->GetAllPlayers()->GetSize() == 2; }));
        RefusingLedger& ledger = MakeRefusingLedger(k);
        {
            const PeerLedgerScope scope(ledger);
            Deliver(false, KelNet::kClientTcpKey, network->GetHostAddress(), Brightloom::PlayerLeft, hostRecord);
        }
        ASSERT_FALSE(network->IsJoined());
        ASSERT_EQ(network->GetLocalPlayer(), nullptr);
        ASSERT_EQ(network->GetAllPlayers()->GetSize(), 0u);
        close(host.connection);
        host.connection = -1;
        // What the end could not do for memory, the next tick does.
        ASSERT_TRUE(PumpUntil(*network, [&] { return Listening(*network) && OpenSockets() == socketsBefore; }))
            << "listening " << Listening(*network) << ", " << OpenSockets() << " sockets, " << socketsBefore
            << " before the join";
        g_trace.clear();
        EXPECT_EQ(ledger.GetCharged(), 0u);
        if (!ledger.Refused())
            break;
        ++refusals;
    }
    EXPECT_EQ(refusals, 0u) << "the host's leave needs no block";
    EXPECT_TRUE(JoinRawHost(host, 7));
}

// A joined client's session ends as its host leaves while every block is refused from the k-th on,
// for every k until the end needs no more (the blocks of the end charged to the refusing ledger, the
// host's message to a share refusing likewise): the game hears the host's leave and then the session's
// end in every run. (Before, both notifications were made as the session ended, and memory refused
// there kept them from the game, then and at every later tick.)
TEST_F(NetworkFacade, AClientsSessionEndReachesTheGameWhereverMemoryRunsOut)
{
    ASSERT_TRUE(network->Start(false, &Record, "", "", 5, 3, 60, kAnnouncementPort, 0));
    RawHost host;
    const Bytes hostRecord = PlayerRecordBytes(1, true, host.address, "server");
    // The trace's own room is the test's; its lines are short enough to need none.
    g_trace.reserve(64);
    const std::vector<std::string> told{"5 server 1", "8"};
    for (std::size_t k = 0;; ++k) {
        SCOPED_TRACE("refused from block " + std::to_string(k));
        ASSERT_TRUE(JoinRawHost(host, 7));
        ASSERT_TRUE(PumpUntil(*network, [&] { return network->GetAllPlayers()->GetSize() == 2; }));
        g_trace.clear();
        Network::NetEvent event(Network::DataReceived, network->GetSession(), KelNet::kClientTcpKey, nullptr,
            network->GetHostAddress());
        event.SetData(Network::MakeMessage(Brightloom::PlayerLeft, hostRecord.data(), static_cast<int>(hostRecord.size())));
        RefusingLedger& ledger = MakeRefusingLedger(k);
        {
            const Core::ChargeAllocations refused(&ledger);
            const PeerLedgerScope scope(ledger);
            KelNet::ClientEventHandler(&event);
        }
        ASSERT_FALSE(network->IsJoined());
        ASSERT_EQ(g_trace, told);
        close(host.connection);
        host.connection = -1;
        ASSERT_TRUE(PumpUntil(*network, [&] { return Listening(*network); }));
        if (!ledger.Refused())
            break;
    }
}

// A joined client's shutdown closes every socket its session had: the end of the session its
// closing events report opens no listener on the session that goes. (Before, a listener was opened
// there and never closed.)
TEST_F(NetworkFacade, AJoinedClientsShutdownLeavesNoSocketOpen)
{
    RawHost host;
    const int socketsBefore = OpenSockets();
    ASSERT_TRUE(network->Start(false, &Record, "", "", 5, 3, 60, kAnnouncementPort, 0));
    ASSERT_TRUE(JoinRawHost(host, 7));
    close(host.connection);
    host.connection = -1;
    EXPECT_TRUE(network->NetworkShutdown());
    EXPECT_EQ(OpenSockets(), socketsBefore);
}

TEST_F(NetworkFacade, ClientJoinRefusedDropsItsPlayer)
{
    ASSERT_TRUE(network->Start(false, &Record, "", "", 5, 3, 60, kAnnouncementPort, 0));
    RawHost host;
    Network::NetAddress hostAddress;
    hostAddress.address = host.address;
    std::thread answer([&host] { host.Answer(-2); });
    // The answer comes from a thread a loaded machine may run late.
    network->GetSession()->SetReceiveWait(kPatienceMs);
    EXPECT_FALSE(network->JoinNetworkGame("me", hostAddress, "wrong"));
    answer.join();
    EXPECT_EQ(network->GetLocalPlayer(), nullptr);
    EXPECT_FALSE(network->IsNetworkGame());
    EXPECT_EQ(network->GetAllPlayers()->GetSize(), 0u);
    const std::vector<std::string> trace = {"4 me 0", "3 -2"};
    EXPECT_EQ(g_trace, trace);
}

TEST_F(NetworkFacade, AJoinReplyTrickledInThreePartsEndsWithinTheReceiveBound)
{
    // The engine's stated waits: 5 s for the reply's first bytes, as long again for the rest.
    constexpr auto kReceiveBound = std::chrono::milliseconds(2 * Network::Kel_Session::kDefaultReceiveWait);
    constexpr auto kPause = std::chrono::milliseconds(4900);
    ASSERT_TRUE(network->Start(false, &Record, "", "", 5, 3, 60, kAnnouncementPort, 0));
    RawHost host;
    Network::NetAddress hostAddress;
    hostAddress.address = host.address;
    // The reply (taken, with both records) in three parts, each just inside the wait a single read
    // of it would allow: part of the header, the rest of it with part of the body, the rest.
    std::atomic<bool> closedBeforeTheLastPart{false};
    std::thread trickle([&] {
        if (!host.TakeRequest())
            return;
        const Bytes reply = host.ReplyBytes(7);
        const std::size_t cuts[] = {0, 4, 10, reply.size()};
        for (int part = 0; part < 3; ++part) {
            // Waits out the pause, or until the client hangs up.
            pollfd hangUp{host.connection, POLLIN, 0};
            if (poll(&hangUp, 1, static_cast<int>(kPause.count())) == 1) {
                closedBeforeTheLastPart = true;
                return;
            }
            SendAll(host.connection, Bytes(reply.begin() + static_cast<std::ptrdiff_t>(cuts[part]),
                reply.begin() + static_cast<std::ptrdiff_t>(cuts[part + 1])));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const bool joined = network->JoinNetworkGame("me", hostAddress, "");
    const auto took = std::chrono::steady_clock::now() - start;
    trickle.join();
    EXPECT_FALSE(joined);
    EXPECT_TRUE(closedBeforeTheLastPart) << "the join still waited when the last part was due";
    // The join gives up at about 9.9 s; the margin is for a loaded machine.
    EXPECT_LT(took, kReceiveBound + std::chrono::seconds(2));
    EXPECT_EQ(network->GetLocalPlayer(), nullptr);
    std::printf("the trickled join ended after %.2f s\n", std::chrono::duration<double>(took).count());
}

TEST_F(NetworkFacade, OneSessionPerProcessAndQuietWithout)
{
    EXPECT_FALSE(network->NetworkShutdown());
    EXPECT_FALSE(network->IsNetworkGame());
    EXPECT_FALSE(network->SendToGroup(Brightloom::TextMessage, "x", 1, nullptr, true));
    EXPECT_FALSE(network->BeginHosting("x", 2, 1, 0.25f));
    ASSERT_TRUE(network->Start(false, &Record, "", "", 5, 3, 60, kAnnouncementPort, 0));
    KelNet second;
    EXPECT_FALSE(second.Start(true, &Record, "s", "", 5, 3, 60, kAnnouncementPort, 0));
    EXPECT_TRUE(network->HasSession());
    EXPECT_TRUE(network->NetworkShutdown());
    EXPECT_FALSE(network->NetworkShutdown());
}

TEST_F(NetworkFacade, GroupsKeepMembersByIdAndRefuseDuplicates)
{
    Core::Ptr<Brightloom::KelGroup> held(VW_NEW(Test) Brightloom::KelGroup("g", nullptr));
    Brightloom::KelGroup& group = *held;
    Core::Ptr<Brightloom::KelPlayer> five(VW_NEW(Test) Brightloom::KelPlayer("a", false, false, Network::NetAddress()));
    Core::Ptr<Brightloom::KelPlayer> two(VW_NEW(Test) Brightloom::KelPlayer("b", false, false, Network::NetAddress()));
    Core::Ptr<Brightloom::KelPlayer> nine(VW_NEW(Test) Brightloom::KelPlayer("a", false, false, Network::NetAddress()));
    Core::Ptr<Brightloom::KelPlayer> again(VW_NEW(Test) Brightloom::KelPlayer("c", false, false, Network::NetAddress()));
    five->SetID(5);
    two->SetID(2);
    nine->SetID(9);
    again->SetID(5);
    EXPECT_TRUE(group.AddPlayer(five.Get()));
    EXPECT_TRUE(group.AddPlayer(two.Get()));
    EXPECT_TRUE(group.AddPlayer(nine.Get()));
    EXPECT_FALSE(group.AddPlayer(again.Get()));
    const auto members = group.GetPlayers();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0]->GetID(), 2);
    EXPECT_EQ(members[1]->GetID(), 5);
    EXPECT_EQ(members[2]->GetID(), 9);
    EXPECT_TRUE(group.RemovePlayer(std::string("a")));
    EXPECT_EQ(group.FindPlayerByName("a"), nine.Get());
}

} // namespace


namespace {

// It outlives every block charged to it: the process's.
TestSupport::RefusingLedger g_joinLedger;

} // namespace

// A join whose memory runs out part way (each of its blocks refused in turn, charged as a script's
// call charges what it makes the engine allocate) leaves the client listening as it was, with no
// local player and no socket of the join left open, or joined whole; the join that is not refused
// goes through. (A refusal in the middle of the exchange left the local player and the join's
// sockets behind, and the next join was refused.) Announcements are heard on a port of the test's
// own.
TEST_F(NetworkFacade, AJoinMemoryRefusesPartWayLeavesTheClientListeningAsItWas)
{
    const int ownPort = ChooseFreePort(kAnnouncementPort);
    ASSERT_TRUE(network->Start(false, &Record, "", "", 5, 3, 60, ownPort, 0));
    network->GetSession()->SetReceiveWait(kPatienceMs);
    bool joined = false;
    std::size_t k = 0;
    for (; !joined; ++k) {
        SCOPED_TRACE("block " + std::to_string(k));
        // A host of its own each time, so that nothing of an earlier join waits at it.
        RawHost host;
        std::atomic<bool> answered{false};
        std::thread answer([&] {
            host.Answer(7);
            answered = true;
        });
        Network::NetAddress address;
        address.address = host.address;
        g_joinLedger.Arm(k);
        {
            const Core::ChargeAllocations charged(&g_joinLedger);
            try {
                joined = network->JoinNetworkGame("me", address, "");
            } catch (const std::bad_alloc&) {
                joined = false;
            }
        }
        const bool refused = g_joinLedger.HasRefused();
        g_joinLedger.Arm(TestSupport::RefusingLedger::kNothingRefused);
        // A join refused before it reached the host leaves the host waiting: a connection that
        // closes at once ends its wait.
        if (!answered) {
            const int poke = socket(AF_INET, SOCK_STREAM, 0);
            connect(poke, reinterpret_cast<const sockaddr*>(&host.address), sizeof(host.address));
            close(poke);
        }
        answer.join();
        ASSERT_TRUE(joined || refused) << "a join with nothing refused failed";
        if (joined) {
            EXPECT_TRUE(network->IsNetworkGame());
            ASSERT_NE(network->GetLocalPlayer(), nullptr);
            EXPECT_EQ(network->GetLocalPlayer()->GetID(), 7);
            break;
        }
        EXPECT_FALSE(network->IsNetworkGame());
        EXPECT_EQ(network->GetLocalPlayer(), nullptr);
        EXPECT_TRUE(network->HasSession());
        Network::NetAddress open;
        EXPECT_TRUE(network->GetSession()->GetLocalAddress(KelNet::kAnnouncementKey, open)) << "the listener closed";
        EXPECT_FALSE(network->GetSession()->GetLocalAddress(KelNet::kClientTcpKey, open)) << "the join's socket is left";
        ASSERT_LT(k, 10000u);
    }
    EXPECT_GT(k, 0u);
    std::printf("the join was refused at each of %zu blocks\n", k);
    EXPECT_TRUE(network->NetworkShutdown());
}
