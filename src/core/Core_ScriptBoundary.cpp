#include "core/Core_ScriptBoundary.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace Core {

namespace {

// The text of the last fault other than memory that a guard caught on this thread, kept from its
// handler to its raise.
constexpr std::size_t kFaultTextBytes = 160;
thread_local char t_faultText[kFaultTextBytes];

void KeepFaultText(const char* text)
{
    std::strncpy(t_faultText, text ? text : "", kFaultTextBytes - 1);
    t_faultText[kFaultTextBytes - 1] = '\0';
}

// The go-between of a closure with `upvalues` upvalues of its own: the function it calls is the
// light userdata after them.
template <int upvalues>
int CallThrough(lua_State* state)
{
    const auto function = reinterpret_cast<ScriptCFunction>(lua_touserdata(state, lua_upvalueindex(upvalues + 1)));
    return ScriptDetail::CallGuarded(state, function);
}

template <int... counts>
constexpr std::array<ScriptCFunction, sizeof...(counts)> GoBetweens(std::integer_sequence<int, counts...>)
{
    return {&CallThrough<counts>...};
}

constexpr auto kGoBetweens = GoBetweens(std::make_integer_sequence<int, kMaxScriptFunctionUpvalues + 1>());

// The first of the guarded functions listed (ScriptDetail::ListGuarded), constant-initialized, so
// that listings made during static initialization in any order find it.
constinit ScriptDetail::GuardedListing* g_firstGuarded = nullptr;

} // namespace

bool ScriptDetail::ListGuarded(GuardedListing& listing) noexcept
{
    if (!listing.listed) {
        listing.listed = true;
        listing.next = g_firstGuarded;
        g_firstGuarded = &listing;
    }
    return true;
}

bool IsGuardedScriptFunction(ScriptCFunction function)
{
    if (std::find(kGoBetweens.begin(), kGoBetweens.end(), function) != kGoBetweens.end())
        return true;
    for (const ScriptDetail::GuardedListing* listing = g_firstGuarded; listing; listing = listing->next) {
        if (listing->function == function)
            return true;
    }
    return false;
}

ScriptDetail::ScriptFault ScriptDetail::NoteScriptFault() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return ScriptFault::OutOfMemory;
    } catch (const std::exception& exception) {
        KeepFaultText(exception.what());
    } catch (...) {
        KeepFaultText("an exception of an unknown kind");
    }
    return ScriptFault::Other;
}

int ScriptDetail::RaiseScriptFault(lua_State* state, ScriptFault fault, const char* name)
{
    const char* what = fault == ScriptFault::OutOfMemory ? "not enough memory" : t_faultText;
    if (name)
        return luaL_error(state, "%s: %s", name, what);
    return luaL_error(state, "%s", what);
}

int ScriptDetail::RaiseCalledFunctionFault(lua_State* state, ScriptFault fault)
{
    lua_Debug frame;
    const char* name = nullptr;
    if (lua_getstack(state, 0, &frame) && lua_getinfo(state, "n", &frame))
        name = frame.name;
    return RaiseScriptFault(state, fault, name);
}

void PushScriptFunction(lua_State* state, GuardedScriptFunction function, int upvalueCount)
{
    lua_pushcclosure(state, function.Get(), upvalueCount);
}

void PushScriptFunction(lua_State* state, ScriptCFunction function, int upvalueCount)
{
    if (upvalueCount < 0 || upvalueCount > kMaxScriptFunctionUpvalues) {
        luaL_error(state, "a script function with %d upvalues (at most %d)", upvalueCount, kMaxScriptFunctionUpvalues);
        return;
    }
    lua_pushlightuserdata(state, reinterpret_cast<void*>(function));
    lua_pushcclosure(state, kGoBetweens[static_cast<std::size_t>(upvalueCount)], upvalueCount + 1);
}

int CallScriptProtectedFunction(lua_State* state, GuardedScriptFunction function, void* data)
{
    return lua_cpcall(state, function.Get(), data);
}

} // namespace Core
