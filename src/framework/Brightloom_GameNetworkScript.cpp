/*
 * Gives Lua scripts their hold on the game's network session. Arguments are checked first, then
 * the call goes to the Game or to the KelNet it hands out, and the return value tells Lua how many
 * results were pushed. With no network engine the yes/no functions answer false. Found sessions
 * are read by a count and an index that starts at 0.
 */
#include "framework/Brightloom_GameNetworkScript.h"

#include "core/Core_ScriptValues.h"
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
    if (!Core::HasScriptArguments(state))
        return 0;
    game.NetworkStart(Core::CheckScriptString(state, 1));
    return 0;
}

int GameScriptNetworkShutdown(Game& game, lua_State* state)
{
    KelNet* network = game.GetNetworkEngine();
    return Core::PushScriptBoolean(state, network && network->NetworkShutdown());
}

int GameScriptHostNetworkGame(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 4))
        return 0;
    // Every check before the texts are copied: an error would leave this frame without freeing them.
    const char* sessionName = Core::CheckScriptString(state, 1);
    const char* playerName = Core::CheckScriptString(state, 2);
    const char* password = Core::CheckScriptString(state, 3);
    const int maximumPlayers = Core::CheckScriptInteger(state, 4);
    // True can mean only that hosting is queued: while the network is busy, the game puts the work
    // off until it is idle and answers true at once.
    return Core::PushScriptBoolean(state, game.HostNetworkGame(sessionName, playerName, password, maximumPlayers));
}

int GameScriptJoinNetworkGame(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 3))
        return 0;
    // The checks first, as above.
    const char* playerName = Core::CheckScriptString(state, 1);
    const KelBroadcastScriptCopy* announcement = Core::CheckScriptObject<KelBroadcastScriptCopy>(state, 2);
    const char* password = Core::CheckScriptString(state, 3);
    KelNet* network = game.GetNetworkEngine();
    const bool joined = network && network->JoinNetworkGame(playerName, announcement->GetAddress(), password);
    return Core::PushScriptBoolean(state, joined);
}

int GameScriptIsNetworkGame(Game& game, lua_State* state)
{
    KelNet* network = game.GetNetworkEngine();
    return Core::PushScriptBoolean(state, network && network->IsNetworkGame());
}

int GameScriptIsServer(Game& game, lua_State* state)
{
    KelNet* network = game.GetNetworkEngine();
    return Core::PushScriptBoolean(state, network && network->IsServer());
}

int GameScriptGetOnlineSessionsCount(Game& game, lua_State* state)
{
    lua_pushnumber(state, static_cast<double>(game.GetSessionList().size()));
    return 1;
}

int GameScriptGetOnlineSession(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    const double wanted = Core::CheckScriptNumber(state, 1);
    const std::vector<KelBroadcast>& sessions = game.GetSessionList();
    // Written as a negated test so that NaN, which fails any comparison, is refused too. The range
    // is checked before the cast, since converting an out-of-range double to an integer is
    // undefined.
    if (!(wanted >= 0.0) || wanted >= static_cast<double>(sessions.size()))
        return 0;
    // The cast drops the fraction: with 3 sessions, 2.7 gives index 2, while 3 was refused above.
    sessions[static_cast<std::size_t>(wanted)].PushCopyToScript(state);
    return 1;
}

} // namespace Brightloom
