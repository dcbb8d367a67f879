// What the script engine's own source files share: the main state, its memory and the registry
// of scripts.
#pragma once

#include "framework/Lua_ScriptEngine.h"

#include <string_view>
#include <vector>

struct lua_State;

namespace ScriptEngineInternal {

// The main state when one is open, or null (GetMainScriptState opens one).
lua_State* OpenedMainState();

// A new main state on the script memory's allocator (Lua_ScriptMemory.cpp): null when it has none.
lua_State* NewMainState();
// Installs the script memory's checks for the main state just opened: its safe point, the room of
// a script's method call and the ledger of what such calls make the engine allocate.
void WatchScriptMemory();

// Moves a listed script's entry among the file names from `oldName` to `newName` (an empty name:
// none); a script that is not listed is left out. When memory runs out, nothing has changed.
void RefileScript(LuaScript* script, std::string_view oldName, std::string_view newName);
// Takes every script out of the registry, in creation order (empty slots among them are null).
std::vector<Core::Ptr<LuaScript>> TakeAllScripts();

} // namespace ScriptEngineInternal
