// The game's network play in its frames: starting and hosting asked for by its own hooks while the
// network facade is at work (a player entering, inside the frame's network step), carried out once
// that step is over, exactly as when asked from outside, or refused on the log with a later start
// still working; the game's list of sessions while a stranger announces; a client's replicas and
// their texts held to their bounds against a hostile host, what its pools keep when a host walks a
// text through every length, its replicas leaving the level with the replica list, replayed
// creations and creations past the bound that cost it no copy, memory that runs out while it takes
// a host's message, and its request for the host's objects past a level name it cannot build. Hosted on 127.0.0.1 and announced to
// a port of the program's own (NetTest::kAnnouncementPort).
#include "Brightloom_GameTestSupport.h"
#include "Brightloom_NetworkTestSupport.h"
#include "TestSupport.h"

#include "core/Core_Error.h"
#include "core/Core_Memory.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_NetworkData.h"
#include "framework/Brightloom_NetworkFile.h"
#include "framework/Brightloom_Text.h"
#include "framework/Brightloom_Viewport.h"
#include "framework/Lua_ScriptEngine.h"
#include "engine/Engine_Text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A game whose hook for a guest entering runs the test's request, once, and that notes every
// notification of the network in a line of its own (as a game that keeps what it hears would).
class HookGame : public GameTest::TestGame {
public:
    using TestGame::TestGame;

    bool OnNetworkEvent(Brightloom::NetMessage* message) override
    {
        heard.push_back("the game heard a notification of kind " + std::to_string(message ? message->GetKind() : -1));
        return TestGame::OnNetworkEvent(message);
    }

    void OnNetworkEventKind4(Brightloom::KelPlayer* player) override
    {
        if (!player || player->IsLocal() || !onGuestEntered)
            return;
        const std::function<void(HookGame&)> hook = std::move(onGuestEntered);
        onGuestEntered = nullptr;
        hook(*this);
    }

    std::function<void(HookGame&)> onGuestEntered;
    std::vector<std::string> heard;
};

class GameNetworkTest : public GameTest::GameFixture {
protected:
    // The test's start made again, for a case after the first of a table: a case that leaves the
    // session takes a session of its own.
    void StartAgain()
    {
        TearDown();
        SetUp();
    }

    void SetUp() override
    {
        GameFixture::SetUp();
        if (IsSkipped())
            return;
        // The tests build the host's objects on threads of their own while the client's frames run:
        // the program's main holds Core start-up (THREADS), so no pool is worked by two threads at once.
        ASSERT_TRUE(Core::IsMemoryLockEngaged());
        // The session's event polling measures its time budget on the program's clock: a clock that
        // stands still would keep a frame's network step waiting for ever.
        Core::SetClockSource(nullptr);
        setenv(Brightloom::KelNet::kHostSetting, "127.0.0.1", 1);
        setenv(Brightloom::KelNet::kBroadcastSetting, "127.0.0.1", 1);
        Brightloom::Game::SetAnnouncementPort(NetTest::kAnnouncementPort);
        Core::SetErrorReporter([this](std::string_view line) { reports.emplace_back(line); });
    }

    void TearDown() override
    {
        GameFixture::TearDown();
        Core::SetErrorReporter(nullptr);
    }

    HookGame& MakeHookGame()
    {
        m_factory = VW_NEW(GameTest) GameTest::TestFactory(1);
        auto* game = VW_NEW(GameTest) HookGame(Core::Ptr<Brightloom::LevelFactory>(m_factory), 0);
        m_game = game;
        return *game;
    }

    // Frames until the condition holds; bounded in time.
    bool PassUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(NetTest::kPatienceMs);
        while (!done() && std::chrono::steady_clock::now() < end) {
            Pass();
            usleep(1000);
        }
        return done();
    }

    // Frames for about the given time.
    void PassFor(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        PassUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }

    std::vector<std::string> reports;
};

// Announces the sessions of a stranger and of a host from a thread of its own: the stranger's 64
// sessions of another game, from 64 ports of 127.0.0.2, every 100 ms; the host's, once it is
// switched on, every 250 ms.
class Announcers {
public:
    static constexpr int kStrangerSessions = 64;

    Announcers()
    {
        for (int i = 0; i < kStrangerSessions; ++i) {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in at = NetTest::Loopback(0);
            at.sin_addr.s_addr = htonl(0x7F000002);
            bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at));
            m_stranger.push_back(fd);
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~Announcers()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_stranger)
            close(fd);
    }
    Announcers(const Announcers&) = delete;
    Announcers& operator=(const Announcers&) = delete;

    NetTest::RawHost host;
    std::atomic<bool> hostAnnounces{false};

private:
    void Run()
    {
        const sockaddr_in to = NetTest::Loopback(NetTest::kAnnouncementPort);
        // 50 ms a round, at most for the patience of a test.
        for (int round = 0; !m_stop && round < NetTest::kPatienceMs / 50; ++round) {
            if (round % 2 == 0)
                for (int fd : m_stranger) {
                    const NetTest::Bytes datagram = NetTest::AnnouncementBytes(NetTest::LocalOf(fd), "spam", "other");
                    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
                }
            if (round % 5 == 0 && hostAnnounces)
                host.Announce(host.address, "arena", "xyz");
            usleep(50000);
        }
    }

    std::vector<int> m_stranger;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

TEST_F(GameNetworkTest, AHostOfTheGameIsListedWhileAStrangerAnnouncesSixtyFourSessions)
{
    GameTest::TestGame& game = MakeGame(1);
    Start();
    ASSERT_TRUE(game.NetworkStart("xyz"));
    Brightloom::KelNet& network = *game.GetNetworkEngine();
    Announcers announcers;
    Network::NetAddress hostAddress;
    hostAddress.address = announcers.host.address;
    const auto listed = [&] {
        for (const Brightloom::KelBroadcast& session : game.GetSessionList())
            if (session.hostAddress.SamePortAndHost(hostAddress))
                return true;
        return false;
    };
    ASSERT_TRUE(PassUntil([&] { return network.GetBroadcasts().size() == Brightloom::KelNet::kMaxAnnouncements; }));

    announcers.hostAnnounces = true;
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(PassUntil(listed)) << "the host was never listed";
    std::printf("listed %.0f ms after its first announcement\n",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count());
    // The stranger's sessions are of another game: the list holds them, the game's list does not.
    for (const Brightloom::KelBroadcast& session : game.GetSessionList())
        EXPECT_NE(session.networkId, "other");
    EXPECT_EQ(network.GetBroadcasts().size(), Brightloom::KelNet::kMaxAnnouncements);

    // A frame of 2 s ages every entry past the time-out; the host still announces, and is listed
    // again at its next announcement, the stranger's sessions notwithstanding.
    bool stalled = false;
    game.preUpdate = [&stalled](float) {
        if (!stalled)
            usleep(2000000);
        stalled = true;
    };
    Pass();
    since = std::chrono::steady_clock::now();
    Pass();
    game.preUpdate = nullptr;
    ASSERT_TRUE(PassUntil(listed)) << "the host was not listed again after a slow frame";
    std::printf("listed again %.0f ms after the frame of 2 s\n",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count());
    // And its later announcements are listed while the stranger goes on. (Whether it is listed at a
    // given moment depends on how late its last announcement came, which a loaded machine decides.)
    for (int round = 0; round < 4; ++round) {
        PassFor(250);
        EXPECT_TRUE(PassUntil(listed)) << "round " << round;
    }
}

namespace {

constexpr std::int32_t kHostId = 1;
constexpr std::int32_t kClientId = 7;

// A snapshot entry or an ObjectCreated payload: layer 0, the prototype ("Ball" unless told), the
// object's network form with its number and name.
class EntryMaker {
public:
    explicit EntryMaker(std::string prototype = "Ball") : m_prototype(std::move(prototype)) {}

    NetTest::Bytes Make(std::int32_t number, const std::string& name, std::int32_t owner = kHostId)
    {
        if (name != m_name || owner != m_owner || m_template.empty()) {
            Core::Ptr<Brightloom::GameObject> object(VW_NEW(GameTest) Brightloom::GameObject());
            object->SetName(name);
            object->SetNetworkIdentity(VW_NEW(GameTest) Brightloom::NetObjectID(owner, kMarker));
            Brightloom::NetworkFile file;
            file.WriteInt32(0);
            Brightloom::WriteNetworkString(file, m_prototype);
            object->NetworkSave(file);
            m_template.assign(file.GetData(), file.GetData() + file.GetDataSize());
            m_name = name;
            m_owner = owner;
            const NetTest::Bytes marker = Int(kMarker);
            m_numberAt = static_cast<std::size_t>(
                std::search(m_template.begin(), m_template.end(), marker.begin(), marker.end()) - m_template.begin());
        }
        NetTest::Bytes entry = m_template;
        const NetTest::Bytes bytes = Int(number);
        std::copy(bytes.begin(), bytes.end(), entry.begin() + static_cast<std::ptrdiff_t>(m_numberAt));
        return entry;
    }

    NetTest::Bytes Snapshot(int count)
    {
        NetTest::Bytes payload = Int(count);
        for (int i = 0; i < count; ++i) {
            const NetTest::Bytes entry = Make(i + 1, "ball");
            payload.insert(payload.end(), entry.begin(), entry.end());
        }
        return payload;
    }

private:
    static constexpr std::int32_t kMarker = 0x5A5A5A5A;
    static NetTest::Bytes Int(std::int32_t value)
    {
        NetTest::Bytes bytes;
        NetTest::PutInt(bytes, value);
        return bytes;
    }

    std::string m_prototype;
    std::string m_name;
    std::int32_t m_owner = kHostId;
    NetTest::Bytes m_template;
    std::size_t m_numberAt = 0;
};

} // namespace

TEST_F(GameNetworkTest, AClientAppliesOnlyTheSnapshotsItAskedForAndHoldsItsReplicasToTheirBounds)
{
    constexpr std::size_t kBound = Brightloom::KelNet::kMaxReplicas;
    // What the host does once the client has joined, and how it ends.
    struct Case {
        const char* name;
        bool asks;        // the client asks for a snapshot
        int snapshot;     // entries of the snapshot the host sends (-1: none)
        int stream;       // ObjectCreated messages the host sends after it, at most (until the client goes)
        int nameBytes;    // the length of their object names
        const char* left; // the reason the client leaves the host with, or null when it stays
        std::size_t replicas; // replicas held at the end, when the client stays
    };
    const Case cases[] = {
        {"an unasked snapshot of 80,000 entries", false, 80000, 0, 4, nullptr, 0},
        {"an asked snapshot of 80,000 entries", true, 80000, 0, 4, "a snapshot of 80000 objects", 0},
        {"an asked snapshot at the bound", true, static_cast<int>(kBound), 0, 4, nullptr, kBound},
        {"one replica past the bound", true, static_cast<int>(kBound), 1, 4, "more than 4096 replicas", 0},
        {"1,000 replicas with names of 1 MB", true, 0, 1000, 1 << 20, "a name of 1048576 bytes", 0},
        {"an endless stream of small replicas", true, 0, 1000000, 4, "more than 4096 replicas", 0},
    };
    GameTest::TestGame& game = MakeGame(1);
    Brightloom::Layer* layer = nullptr;
    m_factory->build = [&layer](Brightloom::Level& level) {
        layer = VW_NEW(GameTest) Brightloom::Layer(0.0f);
        level.AddLayer(layer);
    };
    Start();
    Brightloom::KelNet& network = *game.GetNetworkEngine();
    EntryMaker entries;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        reports.clear();
        // A client's shutdown leaves its replicas to their level.
        const std::size_t objectsBefore = layer->GetGameObjectsCount();
        ASSERT_TRUE(game.NetworkStart("xyz"));
        Core::Ptr<Brightloom::GameObject> prototype(VW_NEW(GameTest) Brightloom::GameObject());
        ASSERT_TRUE(network.AddBaseNetObject(prototype.Get(), "Ball"));
        NetTest::RawHost host;
        Network::NetAddress hostAddress;
        hostAddress.address = host.address;
        std::thread answer([&host] { host.Answer(kClientId); });
        // The answer comes from a thread a loaded machine may run late.
        network.GetSession()->SetReceiveWait(NetTest::kPatienceMs);
        const bool joined = network.JoinNetworkGame("me", hostAddress, "");
        answer.join();
        ASSERT_TRUE(joined);
        if (item.asks) {
            ASSERT_TRUE(network.SendSnapshotRequest());
        }

        // The host sends from a thread of its own, since the client reads only as its frames run.
        std::thread hostSends([&] {
            if (item.snapshot >= 0)
                host.Send(Brightloom::Snapshot, entries.Snapshot(item.snapshot));
            const std::string name(static_cast<std::size_t>(item.nameBytes), 'n');
            for (int i = 0; i < item.stream; ++i) {
                const NetTest::Bytes message =
                    NetTest::Framed(Brightloom::ObjectCreated, entries.Make(item.snapshot + 1 + i, name));
                if (send(host.connection, message.data(), message.size(), MSG_NOSIGNAL)
                    != static_cast<ssize_t>(message.size()))
                    break;
            }
            // A player entering after it all tells the client has taken everything before.
            host.Send(Brightloom::PlayerJoined, NetTest::PlayerRecordBytes(9, false, host.address, "late"));
        });
        std::size_t most = 0, longest = 0;
        auto last = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration longestFrame{};
        const bool ended = PassUntil([&] {
            const auto now = std::chrono::steady_clock::now();
            longestFrame = std::max(longestFrame, now - last);
            last = now;
            most = std::max(most, network.GetReplicatedObjects().size());
            for (const Core::Ptr<Brightloom::GameObject>& replica : network.GetReplicatedObjects())
                longest = std::max(longest, replica->GetName().size());
            return item.left ? !network.IsNetworkGame() : network.GetAllPlayers()->GetSize() == 3;
        });
        // A client that never ends it would leave the host blocked in a send.
        if (!ended)
            shutdown(host.connection, SHUT_RDWR);
        hostSends.join();
        ASSERT_TRUE(ended);
        std::printf("%s: the longest frame took %.0f ms\n", item.name,
            std::chrono::duration<double, std::milli>(longestFrame).count());
        EXPECT_LE(most, kBound);
        EXPECT_LE(longest, static_cast<std::size_t>(Brightloom::kMaxReplicaNameBytes));
        if (item.left) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_NE(reports[0].find(item.left), std::string::npos) << reports[0];
            EXPECT_TRUE(network.GetReplicatedObjects().empty());
        } else {
            EXPECT_TRUE(reports.empty());
            EXPECT_TRUE(network.IsNetworkGame());
            EXPECT_EQ(network.GetReplicatedObjects().size(), item.replicas);
            // The next frame comes, and the layer takes the replicas in.
            Pass();
            EXPECT_EQ(layer->GetGameObjectsCount(), objectsBefore + item.replicas);
        }
        EXPECT_TRUE(network.NetworkShutdown());
        Pass();
    }
}

namespace {

// A label's snapshot entry or ObjectCreated payload (layer 0, prototype "Label"), and its update.
NetTest::Bytes LabelEntry(std::int32_t number, const std::string& text)
{
    Core::Ptr<Brightloom::Text> label(static_cast<Brightloom::Text*>(Brightloom::Text::Create()));
    label->SetText(text);
    label->SetNetworkIdentity(VW_NEW(GameTest) Brightloom::NetObjectID(kHostId, number));
    Brightloom::NetworkFile file;
    file.WriteInt32(0);
    Brightloom::WriteNetworkString(file, "Label");
    label->NetworkSave(file);
    return NetTest::Bytes(file.GetData(), file.GetData() + file.GetDataSize());
}

NetTest::Bytes LabelUpdate(std::int32_t number, const std::string& text)
{
    Core::Ptr<Brightloom::Text> label(static_cast<Brightloom::Text*>(Brightloom::Text::Create()));
    label->SetText(text);
    Brightloom::NetworkFile file;
    file.WriteInt32(1);
    file.WriteInt32(kHostId);
    file.WriteInt32(number);
    label->NetworkSyncSend(file);
    return NetTest::Bytes(file.GetData(), file.GetData() + file.GetDataSize());
}

// A client game with one level of one layer and a camera that sees the layer's origin, joined to a
// raw host as player kClientId.
class JoinedClient : public GameNetworkTest {
protected:
    void SetUp() override
    {
        GameNetworkTest::SetUp();
        if (IsSkipped())
            return;
        game = &MakeHookGame();
        m_factory->build = [this](Brightloom::Level& level) {
            level.SetName("zero");
            layer = VW_NEW(GameTest) Brightloom::Layer(0.0f);
            level.AddLayer(layer);
            auto* camera = VW_NEW(GameTest) Brightloom::Camera(45.0f);
            camera->SetZOrder(927.0f);
            layer->AddGameObject(camera);
            auto* viewport = VW_NEW(GameTest) Brightloom::Viewport(0, 0, 1280, 768);
            viewport->SetCamera(camera);
            level.AddViewport(viewport);
        };
        Start();
        network = game->GetNetworkEngine();
        ASSERT_TRUE(game->NetworkStart("xyz"));
        ball = VW_NEW(GameTest) Brightloom::GameObject();
        label = static_cast<Brightloom::Text*>(Brightloom::Text::Create());
        ASSERT_TRUE(network->AddBaseNetObject(ball.Get(), "Ball"));
        ASSERT_TRUE(network->AddBaseNetObject(label.Get(), "Label"));
        m_host = std::make_unique<NetTest::RawHost>();
        ASSERT_TRUE(JoinHost());
        clientUdp = network->GetLocalPlayer()->GetAddress().address;
    }

    // The client's join of the raw host as player kClientId; the host's connection of an earlier
    // join goes first.
    bool JoinHost()
    {
        if (host().connection >= 0)
            close(host().connection);
        host().connection = -1;
        Network::NetAddress hostAddress;
        hostAddress.address = host().address;
        std::thread answer([this] { host().Answer(kClientId); });
        // The answer comes from a thread a loaded machine may run late.
        network->GetSession()->SetReceiveWait(NetTest::kPatienceMs);
        const bool joined = network->JoinNetworkGame("me", hostAddress, "");
        answer.join();
        return joined;
    }

    void TearDown() override
    {
        ball.Reset();
        label.Reset();
        GameNetworkTest::TearDown();
        m_host.reset();
        reports.clear();
    }

    NetTest::RawHost& host() { return *m_host; }

    // Asks for the host's objects and has the host answer with the entries.
    void TakeSnapshot(const std::vector<NetTest::Bytes>& entries)
    {
        ASSERT_TRUE(network->SendSnapshotRequest());
        NetTest::Bytes payload;
        NetTest::PutInt(payload, static_cast<std::int32_t>(entries.size()));
        for (const NetTest::Bytes& entry : entries)
            payload.insert(payload.end(), entry.begin(), entry.end());
        std::thread send([&] { host().Send(Brightloom::Snapshot, payload); });
        const bool taken = PassUntil([&] {
            return !network->IsNetworkGame() || !network->GetLocalPlayer() || network->GetLocalPlayer()->HasSnapshot();
        });
        send.join();
        ASSERT_TRUE(taken);
    }

    Brightloom::Text* Replica(std::int32_t number) const
    {
        for (const Core::Ptr<Brightloom::GameObject>& replica : network->GetReplicatedObjects())
            if (replica->GetNetworkIdentity() && static_cast<const Brightloom::NetObjectID*>(replica->GetNetworkIdentity())->GetObjectNumber() == number)
                return dynamic_cast<Brightloom::Text*>(replica.Get());
        return nullptr;
    }

    // The bytes the replicas' texts and their glyph meshes hold.
    std::size_t TextBytes() const
    {
        std::size_t bytes = 0;
        for (const Core::Ptr<Brightloom::GameObject>& replica : network->GetReplicatedObjects())
            if (const auto* text = dynamic_cast<const Brightloom::Text*>(replica.Get())) {
                const Engine::Text& engine = *text->GetEngineText();
                const Engine::Mesh& mesh = *engine.GetGlyphMesh();
                bytes += engine.GetText().capacity() + mesh.GetPositions().capacity() * sizeof(Math::Vector3D)
                    + mesh.GetTexCoords().capacity() * sizeof(Engine::TexCoord);
            }
        return bytes;
    }

    HookGame* game = nullptr;
    Brightloom::KelNet* network = nullptr;
    Brightloom::Layer* layer = nullptr;
    Core::Ptr<Brightloom::GameObject> ball;
    Core::Ptr<Brightloom::Text> label;
    sockaddr_in clientUdp{};

private:
    std::unique_ptr<NetTest::RawHost> m_host;
};

constexpr std::size_t kMemoryBound = 64u << 20;

// The process's resident bytes, for the figures the tests print (the sanitizers' quarantine makes it
// no measure to hold a test to).
std::size_t ResidentBytes()
{
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0, resident = 0;
    if (file) {
        if (std::fscanf(file, "%lu %lu", &size, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The bytes the pool allocator holds (kept until exit), by its own count; none where the pools go
// straight to malloc.
std::size_t PoolsHeldBytes()
{
    Core::MemoryLockGuard lock;
    return Core::PoolAllocator::GetInstance().GetHeldBytes();
}

} // namespace

TEST_F(JoinedClient, AHostWhoseTextIsPastTheBoundIsLeftAndShorterTextsAreTaken)
{
    const std::string megabyte(1u << 20, 'm');
    const std::string ordinary(200, 'o');
    const std::string atTheBound(static_cast<std::size_t>(Brightloom::kMaxReplicaTextBytes), 'b');
    struct Case {
        const char* name;
        bool inSnapshot;                 // the labels come in the snapshot, else one ObjectCreated each
        std::vector<std::string> texts;  // one label each
        const char* left;                // the reason the client leaves the host with, or null
    };
    const Case cases[] = {
        {"four labels of 1 MB in the snapshot", true, {megabyte, megabyte, megabyte, megabyte}, "a text of 1048576 bytes"},
        {"four labels of 1 MB created", false, {megabyte, megabyte, megabyte, megabyte}, "a text of 1048576 bytes"},
        {"a label at the bound and one of 200 bytes", false, {atTheBound, ordinary}, nullptr},
        {"a label one byte past the bound", false, {atTheBound + "b"}, "a text of 4097 bytes"},
    };
    // Every case but the last leaves the host, so each takes a host of its own.
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        if (&item != &cases[0])
            StartAgain();
        ASSERT_FALSE(HasFatalFailure());
        reports.clear();
        const std::size_t residentBefore = ResidentBytes();
        std::vector<NetTest::Bytes> entries;
        for (std::size_t i = 0; i < item.texts.size(); ++i)
            entries.push_back(LabelEntry(static_cast<std::int32_t>(i + 1), item.texts[i]));
        TakeSnapshot(item.inSnapshot ? entries : std::vector<NetTest::Bytes>());
        std::thread hostSends([&] {
            if (!item.inSnapshot)
                for (const NetTest::Bytes& entry : entries)
                    host().Send(Brightloom::ObjectCreated, entry);
            host().Send(Brightloom::PlayerJoined, NetTest::PlayerRecordBytes(9, false, host().address, "late"));
        });
        std::size_t most = 0;
        auto last = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration longestFrame{};
        const bool ended = PassUntil([&] {
            const auto now = std::chrono::steady_clock::now();
            longestFrame = std::max(longestFrame, now - last);
            last = now;
            most = std::max(most, TextBytes());
            return item.left ? !network->IsNetworkGame() : network->GetAllPlayers()->GetSize() == 3;
        });
        if (!ended)
            shutdown(host().connection, SHUT_RDWR);
        hostSends.join();
        std::printf("%s: the longest frame took %.0f ms, the texts held %zu bytes at most, resident memory grew "
                    "%.1f MiB\n", item.name, std::chrono::duration<double, std::milli>(longestFrame).count(), most,
            (static_cast<double>(ResidentBytes()) - static_cast<double>(residentBefore)) / 1048576.0);
        ASSERT_TRUE(ended);
        EXPECT_LT(most, kMemoryBound);
        if (item.left) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_NE(reports[0].find(item.left), std::string::npos) << reports[0];
            EXPECT_TRUE(network->GetReplicatedObjects().empty());
            continue;
        }
        EXPECT_TRUE(reports.empty());
        ASSERT_EQ(network->GetReplicatedObjects().size(), item.texts.size());
        Pass();
        for (std::size_t i = 0; i < item.texts.size(); ++i) {
            Brightloom::Text* replica = Replica(static_cast<std::int32_t>(i + 1));
            ASSERT_NE(replica, nullptr);
            EXPECT_EQ(replica->GetText(), item.texts[i]);
            EXPECT_EQ(replica->GetLayer(), layer);
            // In view, it is drawn: its glyph cells are laid out.
            EXPECT_EQ(replica->GetEngineText()->GetGlyphMesh()->GetPositions().size(), item.texts[i].size() * 6);
        }
    }
}

TEST_F(JoinedClient, UpdatesOfTextsPastTheBoundChangeNoText)
{
    // 64 labels of 200 bytes, and label 65 that tells how far the client has read.
    constexpr std::int32_t kLabels = 64;
    constexpr std::int32_t kProgress = kLabels + 1;
    const std::string ordinary(200, 'o');
    std::vector<NetTest::Bytes> entries;
    for (std::int32_t number = 1; number <= kProgress; ++number)
        entries.push_back(LabelEntry(number, ordinary));
    TakeSnapshot(entries);
    ASSERT_TRUE(network->IsNetworkGame());
    ASSERT_EQ(network->GetReplicatedObjects().size(), static_cast<std::size_t>(kProgress));
    Pass();

    // The host's updates come by datagram from its own address and port; each update of 60 KB is
    // followed by one of the progress label, so the client is known to have read it.
    const std::string big(60000, 'x');
    const auto readThrough = [&](const std::string& mark) {
        host().SendUdpTo(clientUdp, Brightloom::ObjectUpdate, LabelUpdate(kProgress, mark));
        return PassUntil([&] { return Replica(kProgress)->GetText() == mark; });
    };
    // An update within the bound is taken.
    host().SendUdpTo(clientUdp, Brightloom::ObjectUpdate, LabelUpdate(1, "taken"));
    ASSERT_TRUE(readThrough("first"));
    EXPECT_EQ(Replica(1)->GetText(), "taken");

    const std::size_t residentBefore = ResidentBytes();
    std::size_t most = 0;
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longestFrame{};
    game->preUpdate = [&](float) {
        const auto now = std::chrono::steady_clock::now();
        longestFrame = std::max(longestFrame, now - last);
        last = now;
        most = std::max(most, TextBytes());
    };
    // The first label whose text changed, and whether the client read every update.
    std::int32_t changed = 0;
    bool read = true;
    for (std::int32_t number = 1; number <= kLabels && read && !changed; ++number) {
        host().SendUdpTo(clientUdp, Brightloom::ObjectUpdate, LabelUpdate(number, big));
        read = readThrough(std::to_string(number));
        if (Replica(number)->GetText() != (number == 1 ? std::string("taken") : ordinary))
            changed = number;
    }
    game->preUpdate = nullptr;
    ASSERT_TRUE(read);
    EXPECT_EQ(changed, 0) << "an update past the bound changed the text of label " << changed;
    std::printf("the longest frame took %.0f ms, the texts held %zu bytes at most, resident memory grew %.1f MiB\n",
        std::chrono::duration<double, std::milli>(longestFrame).count(), most,
        (static_cast<double>(ResidentBytes()) - static_cast<double>(residentBefore)) / 1048576.0);
    EXPECT_LT(most, kMemoryBound);
    EXPECT_TRUE(network->IsNetworkGame());
    for (const std::string& line : reports)
        EXPECT_EQ(line.find("the session with it ends"), std::string::npos) << line;
}

// A host (or a forger with its address and port) that walks one label's text through every length
// up to the bound leaves the client's pools holding less than 64 MiB more: the texts, the messages
// that carry them and the copies made of them take their storage from a few size classes, not a
// pool of every length each. Read from the pools' own count, after every batch of lengths, so that
// pools that keep every length fail long before they hold gigabytes.
TEST_F(JoinedClient, AHostWalkingALabelsTextThroughEveryLengthLeavesThePoolsUnderTheBound)
{
    TakeSnapshot({LabelEntry(1, "x")});
    ASSERT_TRUE(network->IsNetworkGame());
    ASSERT_EQ(network->GetReplicatedObjects().size(), 1u);
    Pass();
    const std::size_t heldBefore = PoolsHeldBytes();
    const std::size_t residentBefore = ResidentBytes();
    const auto bound = static_cast<std::size_t>(Brightloom::kMaxReplicaTextBytes);
    // Sixteen datagrams of at most 4 KiB at a time fit in the client's receive buffer; the last of
    // each batch tells that the client has read them all.
    constexpr std::size_t kBatch = 16;
    for (std::size_t first = 1; first <= bound; first += kBatch) {
        const std::size_t last = std::min(first + kBatch - 1, bound);
        for (std::size_t length = first; length <= last; ++length)
            host().SendUdpTo(clientUdp, Brightloom::ObjectUpdate,
                LabelUpdate(1, std::string(length, static_cast<char>('a' + length % 26))));
        ASSERT_TRUE(PassUntil([&] { return Replica(1)->GetText().size() == last; })) << "lengths up to " << last;
        ASSERT_LT(PoolsHeldBytes() - heldBefore, kMemoryBound) << "after lengths up to " << last;
    }
    Pass();
    EXPECT_EQ(Replica(1)->GetEngineText()->GetGlyphMesh()->GetPositions().size(), bound * 6);
    EXPECT_TRUE(network->IsNetworkGame());
    for (const std::string& line : reports)
        EXPECT_EQ(line.find("the session with it ends"), std::string::npos) << line;
    const std::size_t grew = PoolsHeldBytes() - heldBefore;
    std::printf("a label's text through every length from 1 to %zu: the pools grew %.2f MiB, resident memory "
                "%.1f MiB\n", bound, static_cast<double>(grew) / 1048576.0,
        (static_cast<double>(ResidentBytes()) - static_cast<double>(residentBefore)) / 1048576.0);
    EXPECT_LT(grew, kMemoryBound);
#ifdef VW_POOL_MALLOC
    GTEST_SKIP() << "the pools go straight to malloc in this tree (VW_POOL_MALLOC) and hold nothing: the texts "
                    "were walked, their bound on the pools is checked in the trees with real pools";
#endif
}

TEST_F(JoinedClient, TheTextsOfAllReplicasTogetherHaveABound)
{
    // Fifteen labels at the bound, label 16 of 100 bytes and label 17, which tells how far the
    // client has read.
    constexpr std::int32_t kFull = 15, kGrowing = 16, kProgress = 17;
    const auto bytes = static_cast<std::size_t>(Brightloom::kMaxReplicaTextBytes);
    std::vector<NetTest::Bytes> entries;
    for (std::int32_t number = 1; number <= kFull; ++number)
        entries.push_back(LabelEntry(number, std::string(bytes, 'f')));
    entries.push_back(LabelEntry(kGrowing, std::string(100, 'g')));
    entries.push_back(LabelEntry(kProgress, std::string(100, 'p')));
    reports.clear();
    TakeSnapshot(entries);
    ASSERT_TRUE(network->IsNetworkGame());
    ASSERT_EQ(network->GetReplicatedObjects().size(), static_cast<std::size_t>(kProgress));
    const auto readThrough = [&](const std::string& mark) {
        host().SendUdpTo(clientUdp, Brightloom::ObjectUpdate, LabelUpdate(kProgress, mark));
        return PassUntil([&] { return Replica(kProgress)->GetText() == mark; });
    };
    // Every mark of label 17 has two bytes.
    ASSERT_TRUE(readThrough("m0"));
    const std::size_t room = Brightloom::kMaxReplicaTextBytesInAll - kFull * bytes - 100 - 2;

    // Label 16 grown one byte past the room left is put back; grown to fill it exactly, it is taken.
    const struct {
        std::size_t length;
        bool taken;
    } updates[] = {{100 + room + 1, false}, {100 + room, true}};
    std::string expected(100, 'g');
    char mark = '1';
    for (const auto& update : updates) {
        const std::string text(update.length, 'q');
        host().SendUdpTo(clientUdp, Brightloom::ObjectUpdate, LabelUpdate(kGrowing, text));
        ASSERT_TRUE(readThrough(std::string("m") + mark++));
        if (update.taken)
            expected = text;
        EXPECT_EQ(Replica(kGrowing)->GetText(), expected) << update.length << " bytes";
    }
    EXPECT_TRUE(reports.empty());

    // A new replica with a text of one byte more leaves the host.
    std::thread send([&] { host().Send(Brightloom::ObjectCreated, LabelEntry(kProgress + 1, "x")); });
    const bool left = PassUntil([&] { return !network->IsNetworkGame(); });
    send.join();
    ASSERT_TRUE(left);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("bytes in all"), std::string::npos) << reports[0];
}

TEST_F(JoinedClient, ReplicasThatLeaveTheListLeaveTheLevel)
{
    constexpr std::size_t kBound = Brightloom::KelNet::kMaxReplicas;
    TakeSnapshot({});
    Pass();
    const std::size_t objectsBefore = layer->GetGameObjectsCount();
    EntryMaker entries;
    std::int32_t number = 0;
    // Four players in turn join, own as many objects as a client holds, and leave; the game takes
    // their objects away as they go.
    for (std::int32_t player = 10; player < 14; ++player) {
        SCOPED_TRACE(player);
        std::thread hostSends([&] {
            host().Send(Brightloom::PlayerJoined, NetTest::PlayerRecordBytes(player, false, host().address, "p"));
            for (std::size_t i = 0; i < kBound; ++i)
                host().Send(Brightloom::ObjectCreated, entries.Make(++number, "ball", player));
        });
        const bool taken = PassUntil([&] { return network->GetReplicatedObjects().size() == kBound; });
        hostSends.join();
        ASSERT_TRUE(taken);
        Brightloom::KelPlayer* owner = network->GetAllPlayers()->FindPlayerByID(player);
        ASSERT_NE(owner, nullptr);
        network->RemoveNetObjectsControlledBy(owner);
        EXPECT_TRUE(network->GetReplicatedObjects().empty());
        host().Send(Brightloom::PlayerLeft, NetTest::PlayerRecordBytes(player, false, host().address, "p"));
        ASSERT_TRUE(PassUntil([&] { return network->GetAllPlayers()->GetSize() == 2; }));
        Pass();
        EXPECT_LE(layer->GetGameObjectsCount(), objectsBefore + kBound);
    }
    EXPECT_EQ(layer->GetGameObjectsCount(), objectsBefore);
    EXPECT_TRUE(network->IsNetworkGame());
}

namespace {

// A game object that counts the copies made of objects of its class, and whose copy, network load
// or update runs out of memory when it is told to (its copies are told the same).
class TestBall : public Brightloom::GameObject {
public:
    enum class RunsOut { Never, InCopy, InLoad, InUpdate };

    explicit TestBall(RunsOut runsOut = RunsOut::Never) : m_runsOut(runsOut) {}
    TestBall(const TestBall& source) : Brightloom::GameObject(source), m_runsOut(source.m_runsOut)
    {
        ++s_copies;
        if (m_runsOut == RunsOut::InCopy)
            Core::ThrowBadAllocation();
    }
    Core::Object* Clone() override { return VW_NEW(GameTest) TestBall(*this); }
    std::size_t GetSize() const override { return sizeof(TestBall); }

    void NetworkLoad(Core::File& file) override
    {
        Brightloom::GameObject::NetworkLoad(file);
        if (m_runsOut == RunsOut::InLoad)
            Core::ThrowBadAllocation();
    }
    void NetworkSyncReceive(Core::File& file) override
    {
        Brightloom::GameObject::NetworkSyncReceive(file);
        if (m_runsOut == RunsOut::InUpdate)
            Core::ThrowBadAllocation();
    }

    static inline std::size_t s_copies = 0;

private:
    RunsOut m_runsOut;
};

// A script in the game's scripts folder for the tests' prototypes, gone with this. Only an object
// whose script runs copies the objects it manages along.
class PrototypeScript {
public:
    PrototypeScript()
    {
        const std::filesystem::path folder =
            std::filesystem::path(Brightloom::Game::GetDirectory()) / "Resources" / "Scripts";
        std::filesystem::create_directories(folder);
        name = "vw_replica_copies_" + std::to_string(::getpid()) + ".lua";
        m_path = folder / name;
        std::ofstream(m_path) << "function OnClone(source) end\n";
    }
    ~PrototypeScript()
    {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    PrototypeScript(const PrototypeScript&) = delete;
    PrototypeScript& operator=(const PrototypeScript&) = delete;

    std::string name;

private:
    std::filesystem::path m_path;
};

// A prototype whose script runs and that manages the objects given, in that order: each of its
// copies copies them along, once for each time they are listed.
Core::Ptr<TestBall> ManagingPrototype(const PrototypeScript& script, const std::vector<Core::Ptr<TestBall>>& managed)
{
    Core::Ptr<TestBall> prototype(VW_NEW(GameTest) TestBall());
    prototype->SetScript(script.name);
    prototype->RunScript();
    for (const Core::Ptr<TestBall>& object : managed)
        prototype->AddManagedObject(object.Get(), "managed");
    return prototype;
}

// The host's update of a replica: the network form of an update of a plain game object.
NetTest::Bytes BallUpdate(std::int32_t number)
{
    Core::Ptr<Brightloom::GameObject> object(VW_NEW(GameTest) Brightloom::GameObject());
    Brightloom::NetworkFile file;
    file.WriteInt32(1);
    file.WriteInt32(kHostId);
    file.WriteInt32(number);
    object->NetworkSyncSend(file);
    return NetTest::Bytes(file.GetData(), file.GetData() + file.GetDataSize());
}

} // namespace

// A host that replays the creation of a replica the client holds, in its snapshot and in creations,
// and creates one past the bound, costs the client no copy of the prototype, which here copies
// 1,000 objects along: the entry's object number decides before anything is copied. (Before, each
// such entry copied the prototype and loaded the copy before the number was looked at, so creations
// of 100 bytes replayed for a prototype that manages 65,536 objects made the client copy them all
// for each one.)
TEST_F(JoinedClient, ReplayedCreationsAndCreationsPastTheBoundCopyNothing)
{
    constexpr std::size_t kBound = Brightloom::KelNet::kMaxReplicas;
    constexpr std::size_t kManaged = 1000;
    constexpr std::size_t kOneCopy = kManaged + 1;
    PrototypeScript script;
    const Core::Ptr<TestBall> leaf(VW_NEW(GameTest) TestBall());
    const Core::Ptr<TestBall> heavy = ManagingPrototype(script, std::vector<Core::Ptr<TestBall>>(kManaged, leaf));
    ASSERT_TRUE(network->AddBaseNetObject(heavy.Get(), "Heavy"));
    EntryMaker heavies("Heavy"), balls;
    TestBall::s_copies = 0;
    reports.clear();

    // The snapshot lists heavy replica 1 twice.
    TakeSnapshot({heavies.Make(1, "heavy"), heavies.Make(1, "heavy")});
    ASSERT_TRUE(network->IsNetworkGame());
    ASSERT_EQ(network->GetReplicatedObjects().size(), 1u);
    EXPECT_EQ(TestBall::s_copies, kOneCopy) << "the snapshot's second entry of replica 1 was copied";

    // Then 100 creations of replica 1, plain replicas up to the bound, and heavy replica 4097.
    std::thread hostSends([&] {
        for (int i = 0; i < 100; ++i)
            host().Send(Brightloom::ObjectCreated, heavies.Make(1, "heavy"));
        for (std::int32_t number = 2; number <= static_cast<std::int32_t>(kBound); ++number)
            host().Send(Brightloom::ObjectCreated, balls.Make(number, "ball"));
        host().Send(Brightloom::ObjectCreated, heavies.Make(static_cast<std::int32_t>(kBound) + 1, "heavy"));
    });
    const bool left = PassUntil([&] { return !network->IsNetworkGame(); });
    if (!left)
        shutdown(host().connection, SHUT_RDWR);
    hostSends.join();
    ASSERT_TRUE(left);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("more than 4096 replicas"), std::string::npos) << reports[0];
    EXPECT_EQ(TestBall::s_copies, kOneCopy) << "replayed creations or the one past the bound were copied";
}

// Memory that runs out while the client takes its host's message (in a creation: the copy of the
// prototype, of an object its copy copies along, or the copy's load; in a snapshot; in an update)
// ends the session with the host, the reason on the log, and the game goes on: nothing the message
// was making stays in the level or keeps a script. (Before, the failure went up through the frame
// and ended the program.)
TEST_F(JoinedClient, MemoryRunningOutForAHostsMessageLeavesTheHostAndTheGameGoesOn)
{
    enum class Message { Creation, Snapshot, Update };
    using RunsOut = TestBall::RunsOut;
    struct Case {
        const char* name;
        Message message;
        RunsOut runsOut;
        bool inManaged; // in the second object the prototype manages, else in the prototype's copies
    };
    const Case cases[] = {
        {"a creation whose copy runs out", Message::Creation, RunsOut::InCopy, false},
        {"a creation whose copy of a managed object runs out", Message::Creation, RunsOut::InCopy, true},
        {"a creation whose load runs out", Message::Creation, RunsOut::InLoad, false},
        {"a snapshot whose second copy runs out", Message::Snapshot, RunsOut::InCopy, false},
        {"an update that runs out", Message::Update, RunsOut::InUpdate, false},
    };
    PrototypeScript script;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        if (&item != &cases[0])
            StartAgain();
        ASSERT_FALSE(HasFatalFailure());
        const Core::Ptr<TestBall> prototype = item.inManaged
            ? ManagingPrototype(script, {Core::Ptr<TestBall>(VW_NEW(GameTest) TestBall()),
                                            Core::Ptr<TestBall>(VW_NEW(GameTest) TestBall(item.runsOut))})
            : Core::Ptr<TestBall>(VW_NEW(GameTest) TestBall(item.runsOut));
        ASSERT_TRUE(network->AddBaseNetObject(prototype.Get(), "Starved"));
        EntryMaker starved("Starved"), balls;
        Pass();
        const std::size_t objectsBefore = layer->GetGameObjectsCount();
        const std::size_t scriptsBefore = GetScripts().size();
        reports.clear();

        std::vector<NetTest::Bytes> snapshot;
        if (item.message == Message::Snapshot)
            snapshot = {balls.Make(1, "ball"), starved.Make(2, "starved")};
        else if (item.message == Message::Update)
            snapshot = {starved.Make(1, "starved")};
        TakeSnapshot(snapshot);
        std::thread hostSends([&] {
            if (item.message == Message::Creation)
                host().Send(Brightloom::ObjectCreated, starved.Make(1, "starved"));
            else if (item.message == Message::Update)
                host().SendUdpTo(clientUdp, Brightloom::ObjectUpdate, BallUpdate(1));
        });
        const bool left = PassUntil([&] { return !network->IsNetworkGame(); });
        hostSends.join();
        ASSERT_TRUE(left);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("memory ran out"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("the session with it ends"), std::string::npos) << reports[0];
        Pass();
        Pass();
        EXPECT_EQ(layer->GetGameObjectsCount(), objectsBefore);
        EXPECT_EQ(GetScripts().size(), scriptsBefore);
        EXPECT_TRUE(network->GetReplicatedObjects().empty());
    }
}

TEST_F(JoinedClient, ALevelNameTheGameCannotBuildDoesNotStopTheRequestForTheHostsObjects)
{
    // The frames the client sends the host on its connection, read as they come.
    NetTest::Bytes stream;
    const auto asked = [&] {
        std::uint8_t buffer[4096];
        ssize_t count;
        while ((count = recv(host().connection, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
            stream.insert(stream.end(), buffer, buffer + count);
        for (std::size_t at = 0; at + 8 <= stream.size();) {
            if (NetTest::GetInt(stream, at) == Brightloom::SnapshotRequest)
                return true;
            at += static_cast<std::size_t>(std::max(8, NetTest::GetInt(stream, at + 4)));
        }
        return false;
    };
    ASSERT_EQ(game->GetCurrentLevel()->GetName(), "zero");
    struct Case {
        const char* name;
        const char* level;
    };
    // "one" is a name the factory knows, of a level past the game's count.
    const Case cases[] = {{"a name no level has", "nowhere"}, {"a level the game does not have", "one"}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        if (&item != &cases[0]) {
            StartAgain();
            ASSERT_FALSE(HasFatalFailure());
            stream.clear();
        }
        NetTest::Bytes unknown, own;
        NetTest::PutText(unknown, item.level);
        NetTest::PutText(own, "zero");
        host().SendUdpTo(clientUdp, Brightloom::LevelName, unknown);
        host().SendUdpTo(clientUdp, Brightloom::LevelName, own);
        EXPECT_TRUE(PassUntil(asked)) << "the client never asked for the host's objects";
        EXPECT_EQ(game->GetCurrentLevelIndex(), 0u);
    }
}

TEST_F(GameNetworkTest, StartAndHostAskedFromAHookRunOnceTheHookIsOver)
{
    struct Case {
        const char* name;
        std::function<void(HookGame&)> hook;
        bool session;            // a session runs afterwards
        bool hosting;            // ... and it is hosted
        const char* sessionName; // the hosted session's name
        const char* networkId;
        bool reported; // refused, with a line on the log
    };
    const Case cases[] = {
        {"start", [](HookGame& game) { EXPECT_TRUE(game.NetworkStart("second")); }, true, false, "", "second", false},
        {"host", [](HookGame& game) { EXPECT_TRUE(game.HostNetworkGame("again", "host2", "", 4)); }, true, true,
            "again", "first", false},
        {"start, then host",
            [](HookGame& game) {
                EXPECT_TRUE(game.NetworkStart("second"));
                EXPECT_TRUE(game.HostNetworkGame("again", "host2", "", 4));
            },
            true, true, "again", "second", false},
        // Hosting needs a session to end, as from outside: after a shutdown it is refused.
        {"shut down, then host",
            [](HookGame& game) {
                EXPECT_TRUE(game.GetNetworkEngine()->NetworkShutdown());
                game.HostNetworkGame("again", "host2", "", 4);
            },
            false, false, "", "first", true},
    };
    HookGame& game = MakeHookGame();
    Start();
    Brightloom::KelNet& network = *game.GetNetworkEngine();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        reports.clear();
        ASSERT_TRUE(game.NetworkStart("first"));
        ASSERT_TRUE(game.HostNetworkGame("arena", "host", "", 4));
        game.onGuestEntered = item.hook;

        NetTest::RawPeer guest;
        ASSERT_TRUE(guest.Connect(network.GetHostAddress().address));
        NetTest::Bytes request;
        NetTest::PutText(request, "");
        const NetTest::Bytes record = NetTest::PlayerRecordBytes(0, false, guest.local, "guest");
        request.insert(request.end(), record.begin(), record.end());
        guest.SendTcp(Brightloom::JoinRequest, request);
        ASSERT_TRUE(PassUntil([&] { return !game.onGuestEntered; }));

        // The frame whose network step ran the hook ended with the request carried out.
        EXPECT_EQ(network.HasSession(), item.session);
        EXPECT_EQ(network.IsServer(), item.hosting);
        EXPECT_EQ(network.IsNetworkGame(), item.hosting);
        EXPECT_EQ(network.GetNetworkID(), item.networkId);
        if (item.hosting && network.HasSession()) {
            EXPECT_EQ(std::string(network.GetSession()->GetName()), item.sessionName);
            ASSERT_NE(network.GetLocalPlayer(), nullptr);
            EXPECT_EQ(network.GetLocalPlayer()->GetName(), "host2");
            EXPECT_EQ(network.GetAllPlayers()->GetSize(), 1u);
        }
        EXPECT_EQ(reports.size(), item.reported ? 1u : 0u);
        for (const std::string& line : reports)
            EXPECT_NE(line.find("HostNetworkGame"), std::string::npos) << line;

        // A start from outside afterwards runs as ever.
        EXPECT_TRUE(game.NetworkStart("later"));
        EXPECT_TRUE(network.HasSession());
        EXPECT_FALSE(network.IsServer());
        EXPECT_TRUE(network.NetworkShutdown());
    }
}

// A host that creates new replicas of a scripted prototype, within the bound of replicas, fills
// the share of the script memory its messages may make the client hold (half the limit), and is
// left with the reason on the log; the client's memory grows by no more than that share, the
// game's own scripts keep their room (a chunk of its own that makes 1 MiB still runs), and what
// the replicas held is given back when they go. (Before, what a host's messages made was charged
// nowhere: creations within the bound could fill the client's memory and its script state.)
TEST_F(JoinedClient, AHostsReplicasFillTheirShareAndNeverTheGamesScriptMemory)
{
    constexpr std::size_t kLimit = 16u << 20;
    SetScriptMemoryLimit(kLimit);
    PrototypeScript script;
    const Core::Ptr<TestBall> leaf(VW_NEW(GameTest) TestBall());
    const Core::Ptr<TestBall> heavy = ManagingPrototype(script, std::vector<Core::Ptr<TestBall>>(50, leaf));
    ASSERT_TRUE(network->AddBaseNetObject(heavy.Get(), "Heavy"));
    EntryMaker heavies("Heavy");
    TakeSnapshot({});
    ASSERT_TRUE(network->IsNetworkGame());
    reports.clear();
    const std::size_t heapBefore = TestSupport::LiveHeapBytes();
    const std::size_t stateBefore = GetScriptMemoryInUse();

    std::thread hostSends([&] {
        for (std::int32_t number = 1; number <= static_cast<std::int32_t>(Brightloom::KelNet::kMaxReplicas); ++number)
            host().Send(Brightloom::ObjectCreated, heavies.Make(number, "heavy"));
    });
    const bool left = PassUntil([&] { return !network->IsNetworkGame(); });
    if (!left)
        shutdown(host().connection, SHUT_RDWR);
    hostSends.join();
    ASSERT_TRUE(left);
    const std::size_t heapAfter = TestSupport::LiveHeapBytes();
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().find("the session with it ends"), std::string::npos) << reports.back();
    EXPECT_LE(heapAfter, heapBefore + kLimit / 2 + (8u << 20)) << "heap " << heapBefore << " -> " << heapAfter;
    EXPECT_LE(GetScriptMemoryInUse(), stateBefore + kLimit / 2 + (1u << 20));

    // The game's own script still has its room.
    LuaScript* own = CreateScript();
    const std::string text = "function Make() local made = string.rep('x', 2^20) return #made end";
    std::string error;
    ASSERT_TRUE(own->LoadText(text.c_str(), text.size(), "own", error)) << error;
    EXPECT_TRUE(own->CallFunction("Make", 0));
    DestroyScript(own);
}

namespace {

// A kind of message a host sends its client, for the walk of refused blocks: the key it comes on,
// its payload, what the client holds before it (beyond its join and the host's snapshot), and
// whether its work shows once it has gone through (null: nothing to see).
struct HostMessage {
    const char* name;
    std::int32_t kind;
    int key;
    std::function<NetTest::Bytes()> payload;
    std::function<void()> prepare;
    std::function<bool()> done;
};

NetTest::Bytes Ints(std::initializer_list<std::int32_t> values)
{
    NetTest::Bytes bytes;
    for (std::int32_t value : values)
        NetTest::PutInt(bytes, value);
    return bytes;
}

} // namespace

// Every kind of message a host sends its client, with its handling refused from the k-th block on,
// for every k until the handling needs no more (a ledger standing in for the host's share; the
// game notes what it hears, so its hooks run out too): the message goes through whole, or the
// session ends whole. After each refusal the client is either joined with its tables whole (its
// player and the host's, every replica found by its number and in the level) or fully ended: no
// join, no local player, no players, no replicas in the level, listening for announcements, holding
// the sockets it held before it joined, and every block the handling was charged given back; and
// the next join works. The announcement and the join's reply are walked before a join, the host's
// own leaving last.
TEST_F(JoinedClient, EveryMessageOfAHostGoesThroughWholeOrEndsTheSessionWhole)
{
    // A session of its own, counted before it joins: a shutdown closes its sockets before it returns.
    ASSERT_TRUE(network->NetworkShutdown());
    close(host().connection);
    host().connection = -1;
    ASSERT_TRUE(game->NetworkStart("xyz"));
    ASSERT_TRUE(network->AddBaseNetObject(ball.Get(), "Ball"));
    ASSERT_TRUE(network->AddBaseNetObject(label.Get(), "Label"));
    const int socketsBefore = NetTest::OpenSockets();
    // What the game and the client keep room in is the test's and the engine's, not what a message
    // made: it has had room for more than the walk brings.
    game->heard.reserve(1024);
    EntryMaker balls;
    const std::vector<NetTest::Bytes> snapshot = {balls.Make(1, "ball"), LabelEntry(2, "label")};
    ASSERT_TRUE(JoinHost());
    TakeSnapshot({balls.Make(1, "ball"), LabelEntry(2, "label"), balls.Make(3, "ball"), LabelEntry(4, "label")});
    ASSERT_FALSE(HasFatalFailure());
    for (std::int32_t player = 10; player < 13; ++player)
        host().Send(Brightloom::PlayerJoined, NetTest::PlayerRecordBytes(player, false, host().address, "p"));
    ASSERT_TRUE(PassUntil([&] { return network->GetAllPlayers()->GetSize() == 5; }));
    Pass();
    network->NetworkShutdown();
    close(host().connection);
    host().connection = -1;
    Pass();
    ASSERT_TRUE(game->NetworkStart("xyz"));
    ASSERT_TRUE(network->AddBaseNetObject(ball.Get(), "Ball"));
    ASSERT_TRUE(network->AddBaseNetObject(label.Get(), "Label"));
    ASSERT_EQ(NetTest::OpenSockets(), socketsBefore);
    // A shutdown leaves the replicas to their level.
    const std::size_t objectsBefore = layer->GetGameObjectsCount();

    const auto expectWhole = [&] {
        ASSERT_NE(network->GetLocalPlayer(), nullptr);
        EXPECT_EQ(network->GetLocalPlayer()->GetID(), kClientId);
        EXPECT_EQ(network->QueryPlayerByID(kClientId), network->GetLocalPlayer());
        EXPECT_NE(network->QueryPlayerByID(kHostId), nullptr);
        for (const Core::Ptr<Brightloom::GameObject>& replica : network->GetReplicatedObjects()) {
            const auto* identity = dynamic_cast<const Brightloom::NetObjectID*>(replica->GetNetworkIdentity());
            ASSERT_NE(identity, nullptr);
            EXPECT_EQ(network->FindNetObject(identity->GetOwnerPlayerId(), identity->GetObjectNumber()), replica.Get());
            EXPECT_EQ(replica->GetLayer(), layer);
        }
    };
    const auto expectEnded = [&](NetTest::RefusingLedger& ledger) {
        ASSERT_FALSE(network->IsJoined());
        ASSERT_EQ(network->GetLocalPlayer(), nullptr);
        ASSERT_EQ(network->GetAllPlayers()->GetSize(), 0u);
        close(host().connection);
        host().connection = -1;
        // What the end could not do for memory, the next frame does.
        ASSERT_TRUE(PassUntil([&] {
            return NetTest::Listening(*network) && NetTest::OpenSockets() == socketsBefore
                && network->GetReplicatedObjects().empty() && layer->GetGameObjectsCount() == objectsBefore
                && layer->GetAdditionQueueLength() == 0 && layer->GetRemovalQueueLength() == 0;
        })) << "listening " << NetTest::Listening(*network) << ", " << NetTest::OpenSockets() << " sockets, "
            << socketsBefore << " before the join, " << network->GetReplicatedObjects().size() << " replicas, "
            << layer->GetGameObjectsCount() << " objects in the level";
        game->heard.clear();
        EXPECT_EQ(ledger.GetCharged(), 0u);
    };
    const auto heard = [&](int kind) {
        const std::string line = "the game heard a notification of kind " + std::to_string(kind);
        return std::find(game->heard.begin(), game->heard.end(), line) != game->heard.end();
    };

    // Announcements, before any join: the host's, to a list full of a stranger's sessions (it takes a
    // stranger's place), then heard again under a new name (it takes its own).
    const auto announcement = [](const sockaddr_in& named, const std::string& session, const std::string& game) {
        NetTest::Bytes payload = NetTest::AnnouncementBytes(named, session, game);
        payload.erase(payload.begin(), payload.begin() + 8);
        return payload;
    };
    const auto from = [](const sockaddr_in& at) {
        Network::NetAddress address;
        address.address = at;
        return address;
    };
    const auto listed = [&] {
        std::vector<std::string> entries;
        for (const Brightloom::KelBroadcast& entry : network->GetBroadcasts())
            entries.push_back(std::to_string(entry.hostAddress.GetPort()) + " " + entry.hostName);
        return entries;
    };
    for (int port = 1; port <= static_cast<int>(Brightloom::KelNet::kMaxAnnouncements); ++port) {
        sockaddr_in stranger = NetTest::Loopback(port);
        stranger.sin_addr.s_addr = htonl(0x7F000002);
        NetTest::Deliver(false, Brightloom::KelNet::kAnnouncementKey, from(stranger), Brightloom::SessionAnnouncement,
            announcement(stranger, "a session of another game", "other"));
    }
    ASSERT_EQ(network->GetBroadcasts().size(), Brightloom::KelNet::kMaxAnnouncements);
    for (const char* session : {"a session of a name past a short one", "the same session under a new name"}) {
        for (std::size_t k = 0;; ++k) {
            SCOPED_TRACE(std::string("SessionAnnouncement of ") + session + " refused from block " + std::to_string(k));
            const std::vector<std::string> before = listed();
            NetTest::RefusingLedger& ledger = NetTest::MakeRefusingLedger(k);
            {
                const NetTest::PeerLedgerScope scope(ledger);
                NetTest::Deliver(false, Brightloom::KelNet::kAnnouncementKey, from(host().address),
                    Brightloom::SessionAnnouncement, announcement(host().address, session, "xyz"));
            }
            ASSERT_TRUE(NetTest::Listening(*network));
            if (!ledger.Refused()) {
                EXPECT_EQ(network->GetBroadcasts().size(), Brightloom::KelNet::kMaxAnnouncements);
                EXPECT_EQ(network->GetBroadcasts().back().hostName, session);
                std::printf("SessionAnnouncement of %s: through whole with every block it asked for, %zu\n", session, k);
                break;
            }
            EXPECT_EQ(listed(), before);
            EXPECT_EQ(ledger.GetCharged(), 0u);
        }
    }

    // The join's reply and what comes with it (the records of the host and of the client).
    for (std::size_t k = 0;; ++k) {
        SCOPED_TRACE("the join's reply refused from block " + std::to_string(k));
        NetTest::RefusingLedger& ledger = NetTest::MakeRefusingLedger(k);
        bool joined = false;
        {
            const NetTest::PeerLedgerScope scope(ledger);
            joined = JoinHost();
        }
        if (!joined) {
            expectEnded(ledger);
            ASSERT_FALSE(HasFatalFailure());
            continue;
        }
        ASSERT_TRUE(PassUntil([&] { return network->GetAllPlayers()->GetSize() == 2; }));
        expectWhole();
        ASSERT_FALSE(HasFatalFailure());
        if (!ledger.Refused()) {
            std::printf("JoinReply: through whole with every block it asked for, %zu\n", k);
            break;
        }
        // Joined although a block was refused: the host goes for the next try.
        close(host().connection);
        host().connection = -1;
        ASSERT_TRUE(PassUntil([&] { return !network->IsJoined(); }));
    }

    const NetTest::Bytes late = NetTest::PlayerRecordBytes(9, false, host().address, "a player who came to the session late");
    const HostMessage messages[] = {
        {"PlayerJoined", Brightloom::PlayerJoined, Brightloom::KelNet::kClientTcpKey, [&] { return late; }, nullptr,
            [&] { return network->QueryPlayerByID(9) != nullptr; }},
        {"PlayerLeft of another player", Brightloom::PlayerLeft, Brightloom::KelNet::kClientTcpKey, [&] { return late; },
            [&] {
                if (!network->QueryPlayerByID(9))
                    NetTest::Deliver(false, Brightloom::KelNet::kClientTcpKey, network->GetHostAddress(),
                        Brightloom::PlayerJoined, late);
                ASSERT_NE(network->QueryPlayerByID(9), nullptr);
            },
            [&] { return network->QueryPlayerByID(9) == nullptr; }},
        {"PlayerLeft of the client", Brightloom::PlayerLeft, Brightloom::KelNet::kClientTcpKey,
            [&] { return NetTest::PlayerRecordBytes(kClientId, false, host().address, "me"); }, nullptr,
            [&] { return network->IsJoined(); }},
        {"ObjectCreated of a ball", Brightloom::ObjectCreated, Brightloom::KelNet::kClientTcpKey,
            [&] { return balls.Make(5, "ball"); }, nullptr, [&] { return network->FindNetObject(kHostId, 5) != nullptr; }},
        {"ObjectCreated of a label", Brightloom::ObjectCreated, Brightloom::KelNet::kClientTcpKey,
            [&] { return LabelEntry(6, "label"); }, nullptr, [&] { return Replica(6) != nullptr; }},
        {"ObjectDestroyed", Brightloom::ObjectDestroyed, Brightloom::KelNet::kClientTcpKey,
            [&] { return Ints({kHostId, 1}); }, nullptr, [&] { return network->FindNetObject(kHostId, 1) == nullptr; }},
        {"ObjectUpdate", Brightloom::ObjectUpdate, Brightloom::KelNet::kClientUdpKey,
            [&] { return LabelUpdate(2, "label label label"); }, nullptr,
            [&] { return Replica(2) && Replica(2)->GetText() == "label label label"; }},
        {"Snapshot", Brightloom::Snapshot, Brightloom::KelNet::kClientTcpKey,
            [&] {
                NetTest::Bytes payload = Ints({static_cast<std::int32_t>(snapshot.size())});
                for (const NetTest::Bytes& entry : snapshot)
                    payload.insert(payload.end(), entry.begin(), entry.end());
                return payload;
            },
            [&] { ASSERT_TRUE(network->SendSnapshotRequest()); },
            [&] { return network->GetReplicatedObjects().size() == snapshot.size(); }},
        {"TextMessage", Brightloom::TextMessage, Brightloom::KelNet::kClientTcpKey,
            [&] {
                NetTest::Bytes text = Ints({kHostId, 1});
                NetTest::PutText(text, "a text from the host, past a short one");
                return text;
            },
            nullptr, [&] { return heard(Brightloom::TextArrived); }},
        {"DataMessage", Brightloom::DataMessage, Brightloom::KelNet::kClientTcpKey,
            [&] {
                NetTest::Bytes data = Ints({kHostId, 1, 5, 3});
                data.insert(data.end(), {7, 8, 9});
                return data;
            },
            nullptr, [&] { return heard(Brightloom::DataArrived); }},
        {"LevelName", Brightloom::LevelName, Brightloom::KelNet::kClientUdpKey,
            [&] {
                NetTest::Bytes name;
                NetTest::PutText(name, "a level this game does not have");
                return name;
            },
            nullptr, nullptr},
        {"PingRequest", Brightloom::PingRequest, Brightloom::KelNet::kClientUdpKey, [&] { return Ints({kClientId}); },
            nullptr, nullptr},
        {"PlayerLeft of the host", Brightloom::PlayerLeft, Brightloom::KelNet::kClientTcpKey,
            [&] { return NetTest::PlayerRecordBytes(kHostId, true, host().address, "server"); }, nullptr,
            [&] { return !network->IsJoined(); }},
    };
    for (const HostMessage& message : messages) {
        for (std::size_t k = 0;; ++k) {
            SCOPED_TRACE(std::string(message.name) + " refused from block " + std::to_string(k));
            if (!network->IsJoined()) {
                ASSERT_TRUE(JoinHost());
                ASSERT_TRUE(PassUntil([&] { return network->GetAllPlayers()->GetSize() == 2; }));
            }
            if (!network->GetLocalPlayer()->HasSnapshot())
                TakeSnapshot(snapshot);
            ASSERT_TRUE(network->IsJoined());
            if (message.prepare)
                message.prepare();
            ASSERT_FALSE(HasFatalFailure());
            game->heard.clear();
            NetTest::RefusingLedger& ledger = NetTest::MakeRefusingLedger(k);
            {
                const NetTest::PeerLedgerScope scope(ledger);
                NetTest::Deliver(false, message.key, network->GetHostAddress(), message.kind, message.payload());
            }
            if (network->IsJoined())
                expectWhole();
            else
                expectEnded(ledger);
            ASSERT_FALSE(HasFatalFailure());
            if (!ledger.Refused()) {
                if (message.done) {
                    EXPECT_TRUE(PassUntil(message.done));
                }
                std::printf("%s: through whole with every block it asked for, %zu\n", message.name, k);
                break;
            }
        }
    }
    // A later join works.
    if (!network->IsJoined()) {
        EXPECT_TRUE(JoinHost());
    }
}
