// Values a script entry hands over while it holds C++ values with destructors (a text or a list it
// made for the answer). The state's allocations of the hand-over are not refused for the script
// memory: the error a refusal raises would leave the entry's frame without running those
// destructors, and what they free would be lost for good. What the hand-over adds past the limit
// fails the script at its next instruction instead (framework/Lua_ScriptEngine.h).
#pragma once

#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <string_view>

namespace Brightloom {

// Pushes the text; returns 1.
inline int PushHeldText(lua_State* state, std::string_view text)
{
    const UnrefusedScriptStep handOver;
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

} // namespace Brightloom
