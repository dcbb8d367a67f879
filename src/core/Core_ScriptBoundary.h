// The boundary between the engine's C++ and the scripts' frames.
//
// Lua 5.1 is C, and raises its errors by longjmp. A C++ exception that leaves a C function Lua
// called would cross Lua's frames: the lua_pcall it passes is skipped, with whatever the engine
// restores after it, and the state's own record of its protected calls is left pointing into
// frames that are gone. So every C function the engine hands to Lua passes this boundary, which
// catches whatever the function throws and, once the exception is over, raises it as a script
// error from the function's own frame: std::bad_alloc as "<name>: not enough memory", any other
// exception as "<name>: <what it says>", where <name> is the name the script called the function
// by (left out when Lua knows none). The script's pcall catches that error as any other; a call
// from the engine returns it as its status.
//
// What passes it:
// - functions and closures given to scripts: PushScriptFunction, in two forms. For a function
//   fixed when the program is built, PushScriptFunction<&F>(state, upvalueCount) pushes F with
//   the guard compiled around it: a call costs what F costs. For a function chosen at run time
//   (a table of them), PushScriptFunction(state, function, upvalueCount) pushes a go-between that
//   finds the function in one more upvalue, after the closure's own, and calls it inside the
//   guard. Either closure sees its own upvalues at lua_upvalueindex(1) on, as lua_pushcclosure
//   makes them;
// - protected calls of the engine's own (lua_cpcall): CallScriptProtectedFunction<&F>(state, data);
// - count hooks, chunk readers and chunk writers: GuardedScriptHook<&F>, GuardedChunkReader<&F> and
//   GuardedChunkWriter<&F>. A hook and a reader raise what they catch as a script error (Lua allows
//   both to raise; a reader's error is lua_load's status); a writer, which lua_dump runs unprotected,
//   returns nonzero instead, which ends the dump with that status;
// - the method dispatchers of script classes (core/Core_Script.h: ScriptClass), which catch for
//   themselves: their call's record ends before the error is raised, and the error names the method.
//
// The source check (tools/check_layering.py) refuses lua_pushcfunction, lua_pushcclosure,
// lua_register, luaL_register, luaL_openlib and lua_cpcall anywhere but Core_ScriptBoundary.cpp.
//
// Every C function that passes the boundary is listed before the program's main function runs
// (each guarded function, go-between and dispatcher once, at no cost to its calls), so that
// IsGuardedScriptFunction tells it from a function Lua was handed raw: a check of everything
// scripts can reach looks there.
#pragma once

#include <cstddef>

struct lua_State;
struct lua_Debug;

namespace Core {

// The same type as lua_CFunction, without Lua's header.
using ScriptCFunction = int (*)(lua_State* state);
using ScriptHook = void (*)(lua_State* state, lua_Debug* debug);
using ScriptChunkReader = const char* (*)(lua_State* state, void* data, std::size_t* size);
using ScriptChunkWriter = int (*)(lua_State* state, const void* block, std::size_t size, void* data);

template <typename T, typename Parent>
class ScriptClass;

namespace ScriptDetail {

// What a guard caught.
enum class ScriptFault : unsigned char { OutOfMemory, Other };

// Inside a catch handler: what the exception in flight is. The text of another exception is kept
// for the raise that follows.
ScriptFault NoteScriptFault() noexcept;
// After the handler has ended: raises the fault as a script error of the running C function,
// named by `name` (null: no name).
int RaiseScriptFault(lua_State* state, ScriptFault fault, const char* name);
// The same, named by the name the script called the running C function by, when Lua knows one.
int RaiseCalledFunctionFault(lua_State* state, ScriptFault fault);

// Calls `function` inside the guard. The error is raised once the handler has ended: a longjmp out
// of a handler would leave the exception half handled.
[[gnu::always_inline]] inline int CallGuarded(lua_State* state, ScriptCFunction function)
{
    ScriptFault fault;
    try {
        return function(state);
    } catch (...) {
        fault = NoteScriptFault();
    }
    return RaiseCalledFunctionFault(state, fault);
}

template <ScriptCFunction function>
int GuardedCall(lua_State* state)
{
    return CallGuarded(state, function);
}

// One entry of the list of guarded functions, which links entries of static storage only.
struct GuardedListing {
    ScriptCFunction function;
    GuardedListing* next = nullptr;
    bool listed = false;
};
// Adds the entry to the list (once, however often it is called); true.
bool ListGuarded(GuardedListing& listing) noexcept;

// The listing of GuardedCall<function>, made before main for each function guarded so.
template <ScriptCFunction function>
struct GuardedCallListing {
    static inline GuardedListing listing{&GuardedCall<function>};
    static inline const bool listed = ListGuarded(listing);
};

} // namespace ScriptDetail

// A C function as Lua may be given it: with the boundary's guard around it. Made by
// GuardScriptFunction (and by the script class's dispatchers, which guard themselves).
class GuardedScriptFunction {
public:
    ScriptCFunction Get() const { return m_function; }

private:
    constexpr explicit GuardedScriptFunction(ScriptCFunction function) : m_function(function) {}

    template <ScriptCFunction function>
    friend GuardedScriptFunction GuardScriptFunction();
    template <typename T, typename Parent>
    friend class ScriptClass;

    ScriptCFunction m_function;
};

template <ScriptCFunction function>
GuardedScriptFunction GuardScriptFunction()
{
    // Names the listing, so that it is made.
    static_cast<void>(ScriptDetail::GuardedCallListing<function>::listed);
    return GuardedScriptFunction(&ScriptDetail::GuardedCall<function>);
}

// Whether `function` passes the boundary: a function guarded by GuardScriptFunction, a go-between
// of PushScriptFunction, or a dispatcher of a script class (listed when its class is registered).
bool IsGuardedScriptFunction(ScriptCFunction function);

// Pushes the guarded function as a closure of the `upvalueCount` values on top of the stack
// (lua_pushcclosure).
void PushScriptFunction(lua_State* state, GuardedScriptFunction function, int upvalueCount = 0);

template <ScriptCFunction function>
void PushScriptFunction(lua_State* state, int upvalueCount = 0)
{
    PushScriptFunction(state, GuardScriptFunction<function>(), upvalueCount);
}

// The form for a function chosen at run time: the closure calls `function` through a go-between
// that guards it. At most kMaxScriptFunctionUpvalues upvalues of its own; more are a script error.
inline constexpr int kMaxScriptFunctionUpvalues = 8;
void PushScriptFunction(lua_State* state, ScriptCFunction function, int upvalueCount = 0);

// lua_cpcall of the guarded function with `data` as its light userdata: its status, with the
// error message on top of the stack when it is not 0.
int CallScriptProtectedFunction(lua_State* state, GuardedScriptFunction function, void* data);

template <ScriptCFunction function>
int CallScriptProtectedFunction(lua_State* state, void* data)
{
    return CallScriptProtectedFunction(state, GuardScriptFunction<function>(), data);
}

template <ScriptHook hook>
void GuardedScriptHook(lua_State* state, lua_Debug* debug)
{
    ScriptDetail::ScriptFault fault;
    try {
        hook(state, debug);
        return;
    } catch (...) {
        fault = ScriptDetail::NoteScriptFault();
    }
    ScriptDetail::RaiseScriptFault(state, fault, nullptr);
}

template <ScriptChunkReader reader>
const char* GuardedChunkReader(lua_State* state, void* data, std::size_t* size)
{
    ScriptDetail::ScriptFault fault;
    try {
        return reader(state, data, size);
    } catch (...) {
        fault = ScriptDetail::NoteScriptFault();
    }
    ScriptDetail::RaiseScriptFault(state, fault, nullptr);
    return nullptr;
}

template <ScriptChunkWriter writer>
int GuardedChunkWriter(lua_State* state, const void* block, std::size_t size, void* data) noexcept
{
    try {
        return writer(state, block, size, data);
    } catch (...) {
        return 1;
    }
}

} // namespace Core
