// The small values every script table hands back and the one argument check they share. Tables
// written before Lua had booleans answer truth as the numbers 1 and 0 (PushScriptFlag); the others
// answer true and false (PushScriptBoolean). Each table keeps the form its scripts already test, so
// both stay.
#pragma once

struct lua_State;

namespace Core {

// Whether the call passed at least count arguments (a record called with fewer does nothing).
bool HasScriptArguments(lua_State* state, int count = 1);

// Each pushes one value and returns 1, the count a script function hands back.
int PushScriptBoolean(lua_State* state, bool value);
int PushScriptFlag(lua_State* state, bool value);
int PushScriptNumber(lua_State* state, double value);

} // namespace Core
