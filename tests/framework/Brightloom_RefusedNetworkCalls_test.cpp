// A hosted layer's calls that memory refuses part way leave the layer and the replication as they
// were: an object is replicated exactly when the layer holds it. Each call is refused at every
// block in turn (RefusedBlocks.h). Hosted on 127.0.0.1 and announced to the fixed port 3000.
#include "Brightloom_HostedGameTest.h"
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
#include <string>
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

} // namespace
