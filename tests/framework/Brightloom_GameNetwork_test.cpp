// The game's starting and hosting asked for by its own hooks while the network facade is at work (a
// player entering, inside the frame's network step): carried out once that step is over, exactly as
// when asked from outside, or refused on the log with a later start still working. Hosted on
// 127.0.0.1 and announced to the fixed port 3000 (hence the port's resource lock).
#include "Brightloom_GameTestSupport.h"
#include "Brightloom_NetworkTestSupport.h"

#include "core/Core_Error.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A game whose hook for a guest entering runs the test's request, once.
class HookGame : public GameTest::TestGame {
public:
    using TestGame::TestGame;

    void OnNetworkEventKind4(Brightloom::KelPlayer* player) override
    {
        if (!player || player->IsLocal() || !onGuestEntered)
            return;
        const std::function<void(HookGame&)> hook = std::move(onGuestEntered);
        onGuestEntered = nullptr;
        hook(*this);
    }

    std::function<void(HookGame&)> onGuestEntered;
};

class GameNetworkTest : public GameTest::GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        if (IsSkipped())
            return;
        // The session's event polling measures its time budget on the program's clock: a clock that
        // stands still would keep a frame's network step waiting for ever.
        Core::SetClockSource(nullptr);
        setenv(Brightloom::KelNet::kHostSetting, "127.0.0.1", 1);
        setenv(Brightloom::KelNet::kBroadcastSetting, "127.0.0.1", 1);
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

    std::vector<std::string> reports;
};

} // namespace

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
