#include "framework/Brightloom_GameNetworkScript.h"

#include "framework/Brightloom_Game.h"

#include <lua.hpp>

namespace Brightloom {

int GameScriptGetNetworkEngine(Game& game, lua_State* state)
{
    KelNet* network = game.GetNetworkEngine();
    if (!network)
        return 0;
    network->PushToScript(state);
    return 1;
}

int GameScriptNetworkStart(Game& game, lua_State* state)
{
    if (lua_gettop(state) < 1)
        return 0;
    game.NetworkStart(Core::CheckScriptString(state, 1));
    return 0;
}

int GameScriptNetworkShutdown(Game& game, lua_State* state)
{
    KelNet* network = game.GetNetworkEngine();
    lua_pushboolean(state, network && network->NetworkShutdown() ? 1 : 0);
    return 1;
}

int GameScriptHostNetworkGame(Game& game, lua_State* state)
{
    if (lua_gettop(state) < 4)
        return 0;
    const std::string sessionName = Core::CheckScriptString(state, 1);
    const std::string playerName = Core::CheckScriptString(state, 2);
    const std::string password = Core::CheckScriptString(state, 3);
    const int maximumPlayers = Core::CheckScriptInteger(state, 4);
    lua_pushboolean(state, game.HostNetworkGame(sessionName, playerName, password, maximumPlayers) ? 1 : 0);
    return 1;
}

int GameScriptJoinNetworkGame(Game& game, lua_State* state)
{
    if (lua_gettop(state) < 3)
        return 0;
    const std::string playerName = Core::CheckScriptString(state, 1);
    const KelBroadcastScriptCopy* announcement = Core::CheckScriptObject<KelBroadcastScriptCopy>(state, 2);
    const std::string password = Core::CheckScriptString(state, 3);
    KelNet* network = game.GetNetworkEngine();
    const bool joined = network && network->JoinNetworkGame(playerName, announcement->GetAddress(), password);
    lua_pushboolean(state, joined ? 1 : 0);
    return 1;
}

int GameScriptIsNetworkGame(Game& game, lua_State* state)
{
    KelNet* network = game.GetNetworkEngine();
    lua_pushboolean(state, network && network->IsNetworkGame() ? 1 : 0);
    return 1;
}

int GameScriptIsServer(Game& game, lua_State* state)
{
    KelNet* network = game.GetNetworkEngine();
    lua_pushboolean(state, network && network->IsServer() ? 1 : 0);
    return 1;
}

int GameScriptGetOnlineSessionsCount(Game& game, lua_State* state)
{
    lua_pushnumber(state, static_cast<double>(game.GetSessionList().size()));
    return 1;
}

int GameScriptGetOnlineSession(Game& game, lua_State* state)
{
    if (lua_gettop(state) < 1)
        return 0;
    const double wanted = Core::CheckScriptNumber(state, 1);
    const std::vector<KelBroadcast>& sessions = game.GetSessionList();
    if (!(wanted >= 0.0) || wanted >= static_cast<double>(sessions.size()))
        return 0;
    sessions[static_cast<std::size_t>(wanted)].PushCopyToScript(state);
    return 1;
}

} // namespace Brightloom
