// The network records of the "Game" script table, as free functions of the game: each takes its
// arguments from stack index 1 on (the game itself already taken off the stack) and returns the
// number of results it pushed. The game table lists them at their places.
#pragma once

#include "core/Core_Script.h"

namespace Brightloom {

class Game;

int GameScriptGetNetworkEngine(Game& game, lua_State* state);
int GameScriptNetworkStart(Game& game, lua_State* state);
int GameScriptNetworkShutdown(Game& game, lua_State* state);
int GameScriptHostNetworkGame(Game& game, lua_State* state);
int GameScriptJoinNetworkGame(Game& game, lua_State* state);
int GameScriptIsNetworkGame(Game& game, lua_State* state);
int GameScriptIsServer(Game& game, lua_State* state);
int GameScriptGetOnlineSessionsCount(Game& game, lua_State* state);
int GameScriptGetOnlineSession(Game& game, lua_State* state);

} // namespace Brightloom
