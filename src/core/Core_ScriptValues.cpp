/*
 * Checks argument counts and pushes single results on the caller's Lua stack, keeping no state.
 */
#include "core/Core_ScriptValues.h"

#include <lua.hpp>

namespace Core {

bool HasScriptArguments(lua_State* state, int count)
{
    // An explicit nil counts too: f(nil) gives a top of 1.
    return lua_gettop(state) >= count;
}

int PushScriptBoolean(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

int PushScriptFlag(lua_State* state, bool value)
{
    // Lua treats 0 as true, so scripts must compare this number.
    lua_pushnumber(state, value ? 1 : 0);
    return 1;
}

int PushScriptNumber(lua_State* state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

} // namespace Core
