// A hosted layer's calls that memory refuses part way leave the layer and the replication as they
// were: an object is replicated exactly when the layer holds it. Each call is refused at every
// block in turn (RefusedBlocks.h). Hosted on 127.0.0.1 and announced to a port of the program's own.
#include "Brightloom_HostedGameTest.h"
#include "Brightloom_NetworkTestSupport.h"
#include "Brightloom_RefusedBlocks.h"

#include "core/Core_Script.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Network.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using GameTest::ExpectRanOrRefused;
using GameTest::WalkRefusedBlocks;

class RefusedNetworkCallTest : public GameTest::HostedGameTest {
protected:
    // The hosted game, and its layer as the global "layer" of the main script state.
    void Host()
    {
        m_network = HostOnOneLayer("refusals");
        ASSERT_FALSE(HasFailure());
        m_state = GetMainScriptState();
        m_layer->PushToScript(m_state);
        lua_setglobal(m_state, "layer");
    }

    // A new sprite of that name, the global "o".
    Brightloom::Sprite& NewObject(const std::string& name)
    {
        m_objects.emplace_back(VW_NEW(Test) Brightloom::Sprite());
        m_objects.back()->SetName(name);
        m_objects.back()->PushToScript(m_state);
        lua_setglobal(m_state, "o");
        return *m_objects.back();
    }

    // Runs the chunk in protected mode: its error message, or "" when it ran.
    std::string ErrorOf(const char* chunk)
    {
        const bool failed = luaL_dostring(m_state, chunk) != 0;
        Core::ScriptDetail::EndCallsWithin(m_state, __builtin_frame_address(0));
        if (!failed)
            return "";
        std::string error = lua_isstring(m_state, -1) ? lua_tostring(m_state, -1) : "?";
        lua_pop(m_state, 1);
        return error;
    }

    bool IsReplicated(const Brightloom::GameObject& object) const
    {
        const auto& replicated = m_network->GetReplicatedObjects();
        return std::any_of(replicated.begin(), replicated.end(),
                           [&object](const Core::Ptr<Brightloom::GameObject>& held) { return held.Get() == &object; });
    }

    std::size_t CountByName(const std::string& name) const
    {
        std::vector<Brightloom::GameObject*> objects;
        m_layer->GetGameObjectsByName(name, objects);
        return objects.size();
    }

    // A client session that listens for announcements of the network id and has joined no game.
    void ExpectListening(const std::string& networkId) const
    {
        ASSERT_TRUE(m_network->HasSession());
        ASSERT_FALSE(m_network->IsNetworkGame());
        ASSERT_EQ(m_network->GetNetworkID(), networkId);
        Network::NetAddress listener;
        ASSERT_TRUE(m_network->GetSession()->GetLocalAddress(Brightloom::KelNet::kAnnouncementKey, listener));
    }

    // The join request of a raw peer of that name, framed.
    static NetTest::Bytes JoinRequestOf(const NetTest::RawPeer& peer, const std::string& name)
    {
        NetTest::Bytes request;
        NetTest::PutText(request, "");
        const NetTest::Bytes record = NetTest::PlayerRecordBytes(0, false, peer.local, name);
        request.insert(request.end(), record.begin(), record.end());
        return NetTest::Framed(Brightloom::JoinRequest, request);
    }

    // The frames of the kind that came to the peer on TCP until one came (or the peer was closed).
    std::vector<NetTest::Frame> AwaitTcp(NetTest::RawPeer& peer, std::int32_t kind)
    {
        std::vector<NetTest::Frame> taken;
        PassUntil([&] {
            for (NetTest::Frame& frame : peer.TakeTcp())
                if (frame.kind == kind)
                    taken.push_back(std::move(frame));
            return !taken.empty() || peer.closed;
        });
        return taken;
    }

    // A raw peer of that name that joins the hosted game; its id.
    std::int32_t JoinPeer(NetTest::RawPeer& peer, const std::string& name)
    {
        Network::NetAddress host = m_network->GetHostAddress();
        if (!peer.Connect(host.address))
            return -100;
        peer.SendTcpRaw(JoinRequestOf(peer, name));
        const std::vector<NetTest::Frame> replies = AwaitTcp(peer, Brightloom::JoinReply);
        return replies.empty() || replies[0].payload.size() != 4 ? -100 : NetTest::GetInt(replies[0].payload, 0);
    }

    // The game as a script asks it to host ("" when it hosted, else the script's error).
    std::string HostFromScript() { return ErrorOf("game:HostNetworkGame('refusals', 'host', '', 4)"); }

    // The game hosts anew: the server of a network game with its local player "host" alone.
    void ExpectHostedAnew() const
    {
        ASSERT_TRUE(m_network->IsServer());
        ASSERT_TRUE(m_network->IsNetworkGame());
        ASSERT_NE(m_network->GetLocalPlayer(), nullptr);
        ASSERT_EQ(m_network->GetLocalPlayer()->GetName(), "host");
        ASSERT_EQ(m_network->GetAllPlayers()->GetSize(), 1u);
    }

    Brightloom::KelNet* m_network = nullptr;
    lua_State* m_state = nullptr;
    std::vector<Core::Ptr<Brightloom::Sprite>> m_objects;
};

// A replicated add, each time of a new object, and the removal of a replicated object of the
// layer, each refused at every block in turn: the object is replicated exactly when the layer
// holds it (queued to come in and found by its name, or not queued to go). (Before, an add refused
// by the layer left an object replicated that the layer never took, and a removal refused by the
// layer left one in the layer that was no longer replicated.)
TEST_F(RefusedNetworkCallTest, AnObjectIsReplicatedExactlyWhenTheLayerHoldsIt)
{
    Host();
    ASSERT_FALSE(HasFatalFailure());
    std::string error;
    const long adds = WalkRefusedBlocks(
        [&] {
            NewObject("a replicated object, number " + std::to_string(m_objects.size()));
            error = ErrorOf("layer:AddGameObject(o, true)");
        },
        [&](long k, bool refused) {
            SCOPED_TRACE("add, block " + std::to_string(k));
            ExpectRanOrRefused(refused, error);
            const Brightloom::Sprite& object = *m_objects.back();
            const bool held = object.GetLayer() == m_layer;
            ASSERT_EQ(IsReplicated(object), held);
            ASSERT_EQ(CountByName(object.GetName()), held ? 1u : 0u);
        });
    EXPECT_GT(adds, 1);

    // Each removal from a layer of its own, whose queue has not grown yet.
    const long removals = WalkRefusedBlocks(
        [&] {
            m_layer = VW_NEW(Test) Brightloom::Layer(0.0f);
            m_game->GetCurrentLevel()->AddLayer(m_layer);
            m_layer->PushToScript(m_state);
            lua_setglobal(m_state, "layer");
            Brightloom::Sprite& object = NewObject("a replicated object to remove");
            m_layer->AddGameObject(&object, true);
            Pass();
            ASSERT_TRUE(IsReplicated(object));
            error = ErrorOf("layer:RemoveGameObject(o)");
        },
        [&](long k, bool refused) {
            SCOPED_TRACE("removal, block " + std::to_string(k));
            ExpectRanOrRefused(refused, error);
            const Brightloom::Sprite& object = *m_objects.back();
            const bool leaving = CountByName(object.GetName()) == 0;
            ASSERT_EQ(m_layer->GetRemovalQueueLength(), leaving ? 1u : 0u);
            ASSERT_EQ(IsReplicated(object), !leaving);
            Pass();
            ASSERT_EQ(object.GetLayer() == m_layer, !leaving);
            if (!leaving)
                m_layer->RemoveGameObject(m_objects.back().Get());
            Pass();
        });
    EXPECT_GT(removals, 1);
    lua_pushnil(m_state);
    lua_setglobal(m_state, "o");
    lua_pushnil(m_state);
    lua_setglobal(m_state, "layer");
}

// A script's NetworkStart while the game hosts, refused at every block in turn: the hosted session
// goes on as it was (hosting, its local player, its network id), or the new session has fully
// started (a client listening for announcements of the new network id). A run that starts it hosts
// again for the next. (Before, the hosted session ended before anything of the new one was made, and
// a refusal left the game with no session at all.)
TEST_F(RefusedNetworkCallTest, ARefusedNetworkStartLeavesTheRunningSessionAsItWas)
{
    Host();
    ASSERT_FALSE(HasFatalFailure());
    m_game->PushToScript(m_state);
    lua_setglobal(m_state, "game");
    std::string error;
    Brightloom::KelPlayer* host = nullptr;
    std::string networkId;
    const long runs = WalkRefusedBlocks(
        [&] {
            if (!m_network->IsServer()) {
                ASSERT_TRUE(m_game->HostNetworkGame("refusals", "host", "", 4));
            }
            host = m_network->GetLocalPlayer();
            networkId = m_network->GetNetworkID();
            error = ErrorOf("game:NetworkStart('elsewhere')");
        },
        [&](long k, bool refused) {
            SCOPED_TRACE("NetworkStart, block " + std::to_string(k));
            ExpectRanOrRefused(refused, error);
            if (m_network->IsServer()) {
                ASSERT_TRUE(refused);
                ASSERT_TRUE(m_network->IsNetworkGame());
                ASSERT_EQ(m_network->GetLocalPlayer(), host);
                ASSERT_EQ(m_network->GetNetworkID(), networkId);
                return;
            }
            ExpectListening("elsewhere");
        });
    EXPECT_GT(runs, 1);
    std::printf("NetworkStart was refused at each of %ld blocks\n", runs - 1);
    lua_pushnil(m_state);
    lua_setglobal(m_state, "game");
}

// A script's HostNetworkGame while the game listens as a client, refused at every block in turn:
// the listening session goes on as it was (no network game, its network id, its announcement
// listener), or the game fully hosts (the server of a network game, with its local player). A run
// that hosts listens again for the next. (Before, the listening session ended before anything of
// the hosted one was made, and a refusal left the game with no session at all.)
TEST_F(RefusedNetworkCallTest, ARefusedHostNetworkGameLeavesTheListeningSessionAsItWas)
{
    Host();
    ASSERT_FALSE(HasFatalFailure());
    m_game->PushToScript(m_state);
    lua_setglobal(m_state, "game");
    std::string error;
    const long runs = WalkRefusedBlocks(
        [&] {
            if (m_network->IsServer()) {
                ASSERT_TRUE(m_game->NetworkStart("id"));
            }
            error = ErrorOf("game:HostNetworkGame('refusals', 'host', '', 4)");
        },
        [&](long k, bool refused) {
            SCOPED_TRACE("HostNetworkGame, block " + std::to_string(k));
            ExpectRanOrRefused(refused, error);
            ASSERT_TRUE(m_network->HasSession());
            if (m_network->IsServer()) {
                ASSERT_TRUE(m_network->IsNetworkGame());
                ASSERT_NE(m_network->GetLocalPlayer(), nullptr);
                ASSERT_EQ(m_network->GetLocalPlayer()->GetName(), "host");
                return;
            }
            ASSERT_TRUE(refused);
            ExpectListening("id");
        });
    EXPECT_GT(runs, 1);
    std::printf("HostNetworkGame was refused at each of %ld blocks\n", runs - 1);
    lua_pushnil(m_state);
    lua_setglobal(m_state, "game");
}

// Where the game is when a session call comes.
enum class SessionState { Idle, Listening, Hosting, Joined };
// The three calls that put a session in place of the running one.
enum class SessionCall { NetworkStart, HostNetworkGame, JoinNetworkGame };

class SessionCallWalkTest : public RefusedNetworkCallTest {
protected:
    static constexpr std::int32_t kClientId = 7;


    // The game listens for announcements of the network id, joined to nobody.
    bool ListensTo(const std::string& networkId) const
    {
        Network::NetAddress listener;
        return m_network->HasSession() && !m_network->IsServer() && !m_network->IsJoined()
            && m_network->GetNetworkID() == networkId
            && m_network->GetSession()->GetLocalAddress(Brightloom::KelNet::kAnnouncementKey, listener);
    }

    // Puts the game in the state (again, after a run that changed it); a hosted game gets a new
    // stranger half way through its join request each time.
    void Reach(SessionState state)
    {
        switch (state) {
        case SessionState::Idle:
            m_network->NetworkShutdown();
            break;
        case SessionState::Listening:
            if (!ListensTo("id")) {
                ASSERT_TRUE(m_game->NetworkStart("id"));
            }
            break;
        case SessionState::Hosting:
            if (!m_player || m_network->GetSession() != m_hosted) {
                m_player.reset();
                ASSERT_TRUE(m_game->NetworkStart("id"));
                ASSERT_TRUE(m_game->HostNetworkGame("refusals", "host", "", 4));
                m_hosted = m_network->GetSession();
                m_player = std::make_unique<NetTest::RawPeer>();
                ASSERT_GE(JoinPeer(*m_player, "player"), 2);
                ASSERT_TRUE(PassUntil([&] { return m_network->GetAllPlayers()->GetSize() == 2; }));
            }
            BeginStrangersJoin();
            break;
        case SessionState::Joined:
            if (!m_network->IsJoined()) {
                ASSERT_TRUE(m_game->NetworkStart("id"));
                ASSERT_TRUE(JoinRawHost());
            }
            break;
        }
        m_session = m_network->GetSession();
        m_local = m_network->GetLocalPlayer();
        m_players = m_network->GetAllPlayers()->GetSize();
    }

    // A stranger's connection is taken and the first half of its join request read.
    void BeginStrangersJoin()
    {
        m_stranger = std::make_unique<NetTest::RawPeer>();
        ASSERT_TRUE(m_stranger->Connect(m_network->GetHostAddress().address));
        m_request = JoinRequestOf(*m_stranger, "stranger");
        const NetTest::Bytes half(m_request.begin(), m_request.begin() + static_cast<std::ptrdiff_t>(m_request.size() / 2));
        m_stranger->SendTcpRaw(half);
        ASSERT_TRUE(PassUntil([&] { return m_network->GetSession()->GetHeldInputBytes() >= half.size(); }));
    }

    // The game joins a raw host of its own (nothing of an earlier join waits at it), which answers
    // from a thread of its own, since the join waits for it; a join that never reaches the host ends
    // the host's wait with a connection that closes at once. With a ledger, the join's blocks are
    // charged to it.
    bool JoinRawHost(Core::AllocationLedger* ledger = nullptr)
    {
        m_rawHost = std::make_unique<NetTest::RawHost>();
        NetTest::RawHost& host = *m_rawHost;
        Network::NetAddress address;
        address.address = host.address;
        std::atomic<bool> answered{false};
        std::thread answer([&] {
            host.Answer(kClientId);
            answered = true;
        });
        if (m_network->GetSession())
            m_network->GetSession()->SetReceiveWait(NetTest::kPatienceMs);
        bool joined = false;
        try {
            std::optional<Core::ChargeAllocations> charged;
            if (ledger)
                charged.emplace(ledger);
            joined = m_network->JoinNetworkGame("me", address, "");
        } catch (const std::bad_alloc&) {
        }
        if (!answered) {
            const int poke = socket(AF_INET, SOCK_STREAM, 0);
            connect(poke, reinterpret_cast<const sockaddr*>(&host.address), sizeof(host.address));
            close(poke);
        }
        answer.join();
        return joined;
    }

    // The call as the game gets it: a script's for NetworkStart and HostNetworkGame; the facade's for
    // a join, its blocks charged to the refusing ledger as a script's call would charge them. The
    // script's error, or "".
    std::string Run(SessionCall call)
    {
        switch (call) {
        case SessionCall::NetworkStart:
            return ErrorOf("game:NetworkStart('elsewhere')");
        case SessionCall::HostNetworkGame:
            return HostFromScript();
        case SessionCall::JoinNetworkGame:
            JoinRawHost(&GameTest::TheRefusingLedger());
            return "";
        }
        return "";
    }

    // The call went through: the game is where it puts it.
    bool Done(SessionCall call) const
    {
        switch (call) {
        case SessionCall::NetworkStart:
            return ListensTo("elsewhere");
        case SessionCall::HostNetworkGame:
            return m_network->IsServer() && m_network->GetSession() != m_session;
        case SessionCall::JoinNetworkGame:
            return m_network->IsJoined() && m_network->GetSession() == m_session;
        }
        return false;
    }

    void ExpectDone(SessionCall call) const
    {
        if (call == SessionCall::HostNetworkGame) {
            ExpectHostedAnew();
            return;
        }
        if (call == SessionCall::JoinNetworkGame) {
            ASSERT_NE(m_network->GetLocalPlayer(), nullptr);
            ASSERT_EQ(m_network->GetLocalPlayer()->GetID(), kClientId);
        }
    }

    // The game is as it was before the call, with all it had: its session, its local player and its
    // players, the listener, the announcements, the connection to its host and the joins under way.
    void ExpectAsItWas(SessionState state)
    {
        ASSERT_EQ(m_network->GetSession(), m_session);
        ASSERT_EQ(m_network->GetLocalPlayer(), m_local);
        ASSERT_EQ(m_network->GetAllPlayers()->GetSize(), m_players);
        switch (state) {
        case SessionState::Idle:
            ASSERT_FALSE(m_network->HasSession());
            break;
        case SessionState::Listening:
            ASSERT_TRUE(ListensTo("id"));
            break;
        case SessionState::Hosting: {
            ASSERT_TRUE(m_network->IsServer());
            ASSERT_TRUE(m_network->IsNetworkGame());
            Network::NetAddress announcing;
            ASSERT_TRUE(m_session->GetLocalAddress(0, announcing));
            // The rest of the stranger's request: it is answered and joins, and the player hears of it.
            m_stranger->SendTcpRaw(
                NetTest::Bytes(m_request.begin() + static_cast<std::ptrdiff_t>(m_request.size() / 2), m_request.end()));
            const std::vector<NetTest::Frame> replies = AwaitTcp(*m_stranger, Brightloom::JoinReply);
            ASSERT_EQ(replies.size(), 1u);
            ASSERT_GE(NetTest::GetInt(replies[0].payload, 0), 2);
            ASSERT_FALSE(AwaitTcp(*m_player, Brightloom::PlayerJoined).empty());
            ASSERT_FALSE(m_player->closed);
            // The stranger goes again for the next run.
            m_stranger.reset();
            ASSERT_TRUE(PassUntil([&] { return m_network->GetAllPlayers()->GetSize() == m_players; }));
            ASSERT_FALSE(AwaitTcp(*m_player, Brightloom::PlayerLeft).empty());
            break;
        }
        case SessionState::Joined: {
            ASSERT_TRUE(m_network->IsJoined());
            // The host's connection still brings its messages: a new player it announces arrives.
            const std::int32_t newcomer = 100 + ++m_newcomers;
            m_rawHost->Send(Brightloom::PlayerJoined,
                NetTest::PlayerRecordBytes(newcomer, false, NetTest::Loopback(9), "newcomer"));
            ASSERT_TRUE(PassUntil([&] { return m_network->QueryPlayerByID(newcomer) != nullptr; }));
            ASSERT_TRUE(m_network->IsJoined());
            ++m_players;
            break;
        }
        }
    }

    std::unique_ptr<NetTest::RawHost> m_rawHost;
    std::unique_ptr<NetTest::RawPeer> m_player;
    std::unique_ptr<NetTest::RawPeer> m_stranger;
    NetTest::Bytes m_request;
    Network::Kel_Session* m_hosted = nullptr;
    Network::Kel_Session* m_session = nullptr;
    Brightloom::KelPlayer* m_local = nullptr;
    std::size_t m_players = 0;
    int m_newcomers = 0;
};

// NetworkStart, HostNetworkGame and JoinNetworkGame, each from every state the game can be in (no
// session, listening, hosting a player while a stranger's join is half way, joined to a host),
// refused at every block in turn: the game ends each run where the call puts it, or as it was, with
// all it had (ExpectAsItWas), the stranger's join answered and taken, the player hearing of it.
// (Before, undoing a session being made closed that session's listener and the running session took
// the closing for its own: HostNetworkGame refused part way while hosting dropped the player and
// never answered the stranger, and while joined left the client unjoined.)
TEST_F(SessionCallWalkTest, ARefusedSessionCallLeavesTheGameAsItWasFromEveryState)
{
    Host();
    ASSERT_FALSE(HasFatalFailure());
    m_game->PushToScript(m_state);
    lua_setglobal(m_state, "game");
    const std::pair<SessionState, const char*> states[] = {{SessionState::Idle, "idle"},
        {SessionState::Listening, "listening"}, {SessionState::Hosting, "hosting a player and a joining stranger"},
        {SessionState::Joined, "joined"}};
    const std::pair<SessionCall, const char*> calls[] = {{SessionCall::NetworkStart, "NetworkStart"},
        {SessionCall::HostNetworkGame, "HostNetworkGame"}, {SessionCall::JoinNetworkGame, "JoinNetworkGame"}};
    for (const auto& [state, stateName] : states)
        for (const auto& [call, callName] : calls) {
            const std::string walk = std::string(callName) + " while " + stateName;
            SCOPED_TRACE(walk);
            std::string error;
            const long runs = WalkRefusedBlocks(
                [&] {
                    Reach(state);
                    ASSERT_FALSE(HasFatalFailure());
                    error = Run(call);
                },
                [&](long k, bool refused) {
                    SCOPED_TRACE("block " + std::to_string(k));
                    ExpectRanOrRefused(refused, error);
                    if (Done(call)) {
                        ExpectDone(call);
                        return;
                    }
                    ExpectAsItWas(state);
                });
            ASSERT_FALSE(HasFatalFailure());
            std::printf("%s: refused at each of %ld blocks\n", walk.c_str(), runs - 1);
        }
    lua_pushnil(m_state);
    lua_setglobal(m_state, "game");
}

} // namespace
