#include "core/Core_ScriptLife.h"
#include "core/Core_Script.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <new>

namespace Core {

// --- lifelines ---------------------------------------------------------------------------------

ScriptLifeline* ScriptLife::MakeLine() const noexcept
{
    // The line belongs to the place, however a script came to ask for it first.
    const ChargeAllocations engineOwn(nullptr);
    m_line = new (std::nothrow) ScriptLifeline();
    return m_line;
}

void ScriptLife::Cut() noexcept
{
    ScriptLifeline* line = m_line;
    m_line = nullptr;
    line->cut.store(true, std::memory_order_relaxed);
    ReleaseScriptLifeline(*line);
}

void HoldScriptLifeline(ScriptLifeline& line) noexcept
{
    line.holders.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseScriptLifeline(ScriptLifeline& line) noexcept
{
    if (line.holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete &line;
}

namespace {

// What every object value's userdata starts with. A value the engine pushed holds the address and
// a hold on its place's lifeline; a value that owns its object (PushOwnedScriptObject) holds the
// object right after this header, and the destructor the collector runs on it.
struct ObjectValue {
    void* address;
    ScriptLifeline* line;
    // What the collector does when it takes the value: destroy(destroyed).
    void (*destroy)(void* object);
    void* destroyed;
};

// The class record of the registered metatable of the userdata at `index`, or null.
[[gnu::always_inline]] inline const ScriptClassInfo* ClassOfUserdata(lua_State* state, int index)
{
    if (lua_type(state, index) != LUA_TUSERDATA || lua_objlen(state, index) < sizeof(ObjectValue))
        return nullptr;
    if (!lua_getmetatable(state, index))
        return nullptr;
    lua_rawgeti(state, -1, ScriptDetail::kClassSlot);
    const auto* info = lua_type(state, -1) == LUA_TLIGHTUSERDATA
                           ? static_cast<const ScriptClassInfo*>(lua_touserdata(state, -1))
                           : nullptr;
    lua_pop(state, 2);
    return info;
}

ObjectValue* ValueAt(lua_State* state, int index)
{
    return static_cast<ObjectValue*>(lua_touserdata(state, index));
}

// What the object value at `index` holds: its class (null for no object value), the address while
// its object lives, and whether its object no longer exists.
struct HeldObject {
    const ScriptClassInfo* actual = nullptr;
    void* address = nullptr;
    bool ended = false;
    const ObjectValue* value = nullptr;
};

// Inline: it is most of what a method call does to find its self.
[[gnu::always_inline]] inline HeldObject ReadObjectValue(lua_State* state, int index)
{
    HeldObject held;
    held.actual = ClassOfUserdata(state, index);
    if (!held.actual)
        return held;
    const ObjectValue* value = ValueAt(state, index);
    held.value = value;
    if (value->line && value->line->cut.load(std::memory_order_relaxed))
        held.ended = true;
    else
        held.address = value->address;
    return held;
}

// --- the calls in progress -----------------------------------------------------------------------
//
// Every script method call in progress on this thread, innermost last: where its frame lies on the
// thread's stack, its self's value and what that value names, and the lifelines of the object
// arguments it read. A call made inside another lies lower on the stack, so a record whose frame
// is not above a new call's frame belongs to a call that an error ended (Lua unwinds by longjmp,
// past the call's end): it goes when a later call, an argument read, the method call around it or
// the end of the engine's outermost call into scripts finds it. Until then it only holds places
// longer than needed.
//
// The self value is off the Lua stack while its method runs, so a temporary one (`make():Clone()`)
// is reachable by nothing: when the collector takes it during its own call, its finalizer holds the
// value in a table of the state instead, and the call's end does what the finalizer would have
// done (frees the object the value owns, drops the copy it holds) and lets the value go.

using ScriptDetail::kMaxNamedArguments;
using ScriptDetail::kMaxRunningCalls;
using ScriptDetail::RunningCall;
using ScriptDetail::RunningCalls;

// The registry key of a state's table of values held past their collection (a light userdata).
const char kHeldValuesKey = 0;

// What the collector does with a value it takes: lets go of its lifeline, and destroys the object
// the value owns (or hands the copy it holds to its keeper). Another finalizer of the same
// collection may still reach the value: it then holds nothing.
void FinishValue(ObjectValue& value)
{
    const ObjectValue held = value;
    value = ObjectValue{nullptr, nullptr, nullptr, nullptr};
    if (held.destroy)
        held.destroy(held.destroyed);
    if (held.line)
        ReleaseScriptLifeline(*held.line);
}

// Pushes the state's table of held values, or nil.
void PushHeldValues(lua_State* state)
{
    lua_pushlightuserdata(state, const_cast<char*>(&kHeldValuesKey));
    lua_rawget(state, LUA_REGISTRYINDEX);
}

// Does what the collector's finalizer would have done with the value held past its collection for
// the call that ends (whose record was at `index`), and lets the value go.
void ReleaseHeldValue(lua_State* state, const RunningCall& call, int index)
{
    FinishValue(*static_cast<ObjectValue*>(const_cast<void*>(call.value)));
    if (!lua_checkstack(state, 2))
        return;
    PushHeldValues(state);
    // A value held by another state stays in its table until that slot is used again.
    if (lua_topointer(state, -1) == call.heldIn) {
        lua_pushnil(state);
        lua_rawseti(state, -2, index + 1);
    }
    lua_pop(state, 1);
}

// The finalizer of a marker the table of held values keeps: runs when its state closes, which
// happens outside every call. The records left by calls that an error ended go, and values held
// past their collection are done with before the state frees them.
int CloseRunningCalls(lua_State*)
{
    RunningCalls& running = ScriptDetail::g_runningCalls;
    while (MemoryDetail::t_scriptCallsInProgress > 0) {
        RunningCall& call = running.calls[--MemoryDetail::t_scriptCallsInProgress];
        if (!call.heldIn)
            continue;
        FinishValue(*static_cast<ObjectValue*>(const_cast<void*>(call.value)));
    }
    running.argumentCount = 0;
    MemoryDetail::t_notedCalls = 0;
    return 0;
}

// Marks the places of the call that returns, the innermost in progress, as holding what scripts
// made when it leaves more charged to the scripts than there was before it.
void NoteWhatTheCallLeft(const RunningCall& call)
{
    const int depth = MemoryDetail::t_scriptCallsInProgress;
    const AllocationLedger* ledger = MemoryDetail::g_scriptCallLedger;
    if (depth > MemoryDetail::t_notedCalls || !ledger ||
        ledger->GetCharged() <= MemoryDetail::t_chargeBeforeCall[depth - 1])
        return;
    if (call.line)
        call.line->scriptsCharged.store(true, std::memory_order_relaxed);
    const RunningCalls& running = ScriptDetail::g_runningCalls;
    for (int index = call.firstArgument; index < running.argumentCount; ++index)
        running.arguments[index]->scriptsCharged.store(true, std::memory_order_relaxed);
}

// Drops the records of calls whose frame lies at `frame` or below (`inclusive`), or below it.
// `returns`: the call at `frame` is the method call returning (those below it were ended by an
// error, as every call dropped otherwise was).
void EndCallsFrom(lua_State* state, const void* frame, bool inclusive, bool returns = false)
{
    RunningCalls& running = ScriptDetail::g_runningCalls;
    while (MemoryDetail::t_scriptCallsInProgress > 0) {
        const RunningCall call = running.calls[MemoryDetail::t_scriptCallsInProgress - 1];
        if (call.frame > frame || (!inclusive && call.frame == frame))
            return;
        if (returns && call.frame == frame)
            NoteWhatTheCallLeft(call);
        --MemoryDetail::t_scriptCallsInProgress;
        MemoryDetail::t_notedCalls = std::min(MemoryDetail::t_notedCalls, MemoryDetail::t_scriptCallsInProgress);
        running.argumentCount = call.firstArgument;
        if (call.heldIn)
            ReleaseHeldValue(state, call, MemoryDetail::t_scriptCallsInProgress);
    }
}

// Starts the record of a method call on the value at index 1 whose lifeline is `line`; false when
// too many calls are in progress.
bool StartCall(lua_State* state, const void* frame, const ObjectValue* value)
{
    RunningCalls& running = ScriptDetail::g_runningCalls;
    if (MemoryDetail::t_scriptCallsInProgress > 0 && running.calls[MemoryDetail::t_scriptCallsInProgress - 1].frame <= frame)
        EndCallsFrom(state, frame, true);
    if (MemoryDetail::t_scriptCallsInProgress == kMaxRunningCalls)
        return false;
    running.calls[MemoryDetail::t_scriptCallsInProgress++] = RunningCall{frame, value, value->line, nullptr, running.argumentCount, false};
    return true;
}

// Notes the lifeline of an object argument read by the innermost call in progress.
void NoteArgument(lua_State* state, const ScriptLifeline* line)
{
    RunningCalls& running = ScriptDetail::g_runningCalls;
    if (MemoryDetail::t_scriptCallsInProgress == 0 || !line)
        return;
    const void* frame = __builtin_frame_address(0);
    if (running.calls[MemoryDetail::t_scriptCallsInProgress - 1].frame <= frame)
        EndCallsFrom(state, frame, true);
    if (MemoryDetail::t_scriptCallsInProgress == 0)
        return;
    if (running.argumentCount < kMaxNamedArguments)
        running.arguments[running.argumentCount++] = line;
    else
        running.calls[MemoryDetail::t_scriptCallsInProgress - 1].argumentsLost = true;
}

// Holds a value the collector takes while a call is on it past its collection; false when no call
// is on it.
bool HoldPastCollection(lua_State* state, const ObjectValue* value)
{
    RunningCalls& running = ScriptDetail::g_runningCalls;
    // The outermost call on it: calls made inside it end first.
    for (int index = 0; index < MemoryDetail::t_scriptCallsInProgress; ++index) {
        RunningCall& call = running.calls[index];
        if (call.value != value || call.heldIn)
            continue;
        if (!lua_checkstack(state, 2))
            return false;
        PushHeldValues(state);
        if (!lua_istable(state, -1)) {
            lua_pop(state, 1);
            return false;
        }
        // The table's slots were made with it: storing allocates nothing.
        lua_pushvalue(state, 1);
        lua_rawseti(state, -2, index + 1);
        call.heldIn = lua_topointer(state, -1);
        lua_pop(state, 1);
        return true;
    }
    return false;
}

} // namespace

bool IsInRunningScriptCall(const ScriptLife& life) noexcept
{
    const ScriptLifeline* line = life.PeekLine();
    if (!line)
        return false;
    const RunningCalls& running = ScriptDetail::g_runningCalls;
    for (int index = 0; index < MemoryDetail::t_scriptCallsInProgress; ++index) {
        if (running.calls[index].line == line || running.calls[index].argumentsLost)
            return true;
    }
    for (int index = 0; index < running.argumentCount; ++index) {
        if (running.arguments[index] == line)
            return true;
    }
    return false;
}

namespace {

// Raises the error of an argument at `index` whose object no longer exists, naming the entry
// running on `state`.
void RaiseEndedArgument(lua_State* state, int index, const HeldObject& held)
{
    lua_Debug entry;
    const bool named = lua_getstack(state, 0, &entry) && lua_getinfo(state, "n", &entry) && entry.name;
    luaL_error(state, "bad argument #%d to '%s' (the %s it names no longer exists)", index,
               named ? entry.name : "?", held.actual->name);
}

ObjectValue* NewObjectValue(lua_State* state, std::size_t extra, const char* scriptClassName, bool& registered)
{
    lua_checkstack(state, 4);
    auto* value = static_cast<ObjectValue*>(lua_newuserdata(state, sizeof(ObjectValue) + extra));
    *value = ObjectValue{nullptr, nullptr, nullptr, nullptr};
    lua_getfield(state, LUA_REGISTRYINDEX, scriptClassName);
    registered = lua_istable(state, -1);
    if (registered)
        lua_setmetatable(state, -2);
    else
        lua_pop(state, 1);
    return value;
}

// Fills a pushed value once its metatable, whose __gc lets the hold go, is set.
void HoldObject(ObjectValue& value, void* address, ScriptLifeline* line)
{
    if (!line)
        return;
    HoldScriptLifeline(*line);
    value.address = address;
    value.line = line;
}

} // namespace

// --- pushing and reading values ------------------------------------------------------------------

namespace ScriptDetail {

int AbsoluteIndex(lua_State* state, int index)
{
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(state) + index + 1 : index;
}

const char* TypeNameAt(lua_State* state, int index)
{
    return lua_type(state, index) == LUA_TNONE ? "no value" : luaL_typename(state, index);
}

int CollectObjectValue(lua_State* state)
{
    if (lua_objlen(state, 1) < sizeof(ObjectValue))
        return 0;
    ObjectValue* value = ValueAt(state, 1);
    if (!HoldPastCollection(state, value))
        FinishValue(*value);
    return 0;
}

void* NewOwnedBlock(lua_State* state, std::size_t size, const char* scriptClassName, void (*destroy)(void* object))
{
    bool registered = false;
    ObjectValue* value = NewObjectValue(state, size, scriptClassName, registered);
    void* object = value + 1;
    // Without a metatable no __gc runs the destructor: such a value holds no object either.
    if (registered) {
        value->address = object;
        value->destroy = destroy;
        value->destroyed = object;
    }
    return object;
}

void OpenHeldValues(lua_State* state)
{
    lua_checkstack(state, 4);
    lua_pushlightuserdata(state, const_cast<char*>(&kHeldValuesKey));
    lua_createtable(state, kMaxRunningCalls, 1);
    lua_newuserdata(state, 1);
    lua_createtable(state, 0, 1);
    PushScriptFunction<&CloseRunningCalls>(state);
    lua_setfield(state, -2, "__gc");
    lua_setmetatable(state, -2);
    lua_setfield(state, -2, "closing");
    lua_rawset(state, LUA_REGISTRYINDEX);
}

void* BeginMethod(lua_State* state, const void** record, std::size_t endedOffset, const void* frame)
{
    *record = lua_touserdata(state, lua_upvalueindex(1));
    const auto* info = static_cast<const ScriptClassInfo*>(lua_touserdata(state, lua_upvalueindex(2)));
    HeldObject held = ReadObjectValue(state, 1);
    if (held.actual && ConvertToClass(held.actual, info, held.address)) {
        if (held.address) {
            if (!StartCall(state, frame, held.value)) {
                const char* method = nullptr;
                std::memcpy(&method, *record, sizeof(method));
                luaL_error(state, "calling '%s': more than %d calls in progress", method, kMaxRunningCalls);
            }
            lua_remove(state, 1);
            return held.address;
        }
        ScriptEndedAnswer ended = nullptr;
        std::memcpy(&ended, static_cast<const unsigned char*>(*record) + endedOffset, sizeof(ended));
        if (held.ended && ended) {
            lua_remove(state, 1);
            return nullptr;
        }
    }
    const char* method = nullptr;
    std::memcpy(&method, *record, sizeof(method));
    if (held.ended)
        luaL_error(state, "calling '%s' on a %s that no longer exists", method, held.actual->name);
    luaL_error(state, "calling '%s' on bad self (%s expected, got %s)", method, info->name,
               held.actual ? (held.address ? held.actual->name : "a userdata holding no object") : TypeNameAt(state, 1));
    return nullptr;
}

thread_local constinit RunningCalls g_runningCalls{};

void EndMethodSlow(lua_State* state, const void* frame)
{
    EndCallsFrom(state, frame, true, true);
}

void EndCallsWithinSlow(lua_State* state, const void* frame)
{
    EndCallsFrom(state, frame, false);
}

void* ToObject(lua_State* state, int index, const ScriptClassInfo* expected, bool raise)
{
    index = AbsoluteIndex(state, index);
    HeldObject held = ReadObjectValue(state, index);
    // Whatever was expected: an argument naming an object that is gone never passes for nothing.
    if (held.ended)
        RaiseEndedArgument(state, index, held);
    if (expected && held.actual && ConvertToClass(held.actual, expected, held.address) && held.address) {
        NoteArgument(state, held.value->line);
        return held.address;
    }
    if (raise) {
        luaL_error(state, "bad argument #%d (%s expected, got %s)", index, expected ? expected->name : "object",
                   held.actual ? (held.address ? held.actual->name : "a userdata holding no object")
                               : TypeNameAt(state, index));
    }
    return nullptr;
}

} // namespace ScriptDetail

int PushScriptObject(lua_State* state, void* address, const char* scriptClassName, const ScriptLife& life)
{
    ScriptLifeline* line = address ? life.GetLine() : nullptr;
    bool registered = false;
    ObjectValue* value = NewObjectValue(state, 0, scriptClassName, registered);
    if (registered)
        HoldObject(*value, address, line);
    return 1;
}

int PushObjectToScript(lua_State* state, Object* object)
{
    const char* name = object ? object->GetScriptClassName() : "Object";
    void* address = object;
    if (object) {
        lua_checkstack(state, 4);
        lua_getfield(state, LUA_REGISTRYINDEX, name);
        if (lua_istable(state, -1)) {
            lua_rawgeti(state, -1, ScriptDetail::kClassSlot);
            const auto* info = static_cast<const ScriptClassInfo*>(lua_touserdata(state, -1));
            lua_pop(state, 1);
            if (info && info->fromObject)
                address = info->fromObject(object);
        }
        lua_pop(state, 1);
        return PushScriptObject(state, address, name, object->GetScriptLife());
    }
    return PushScriptObject(state, nullptr, name, ScriptLife());
}

bool CopyScriptObject(lua_State* source, int index, lua_State* target)
{
    const HeldObject held = ReadObjectValue(source, ScriptDetail::AbsoluteIndex(source, index));
    const ObjectValue* from = held.value;
    // A value whose object lives inside it goes with the source's collector.
    if (!from || held.ended || from->address == from + 1)
        return false;
    bool registered = false;
    ObjectValue* value = NewObjectValue(target, 0, held.actual->name, registered);
    if (registered)
        HoldObject(*value, from->address, from->line);
    return true;
}

bool HoldObjectWithScriptValue(lua_State* state, int index, Object& object, void (*dropped)(void* object))
{
    if (!ClassOfUserdata(state, ScriptDetail::AbsoluteIndex(state, index)))
        return false;
    ObjectValue* value = ValueAt(state, index);
    if (value->destroy || !value->line)
        return false;
    object.AddReference();
    value->destroy = dropped;
    value->destroyed = &object;
    return true;
}

bool IsScriptObjectValue(lua_State* state, int index)
{
    return ReadObjectValue(state, ScriptDetail::AbsoluteIndex(state, index)).address != nullptr;
}

void* ToAnyScriptObject(lua_State* state, int index, const ScriptClassInfo** actualClass)
{
    index = ScriptDetail::AbsoluteIndex(state, index);
    const HeldObject held = ReadObjectValue(state, index);
    if (held.ended)
        RaiseEndedArgument(state, index, held);
    if (actualClass)
        *actualClass = held.actual;
    if (held.address)
        NoteArgument(state, held.value->line);
    return held.address;
}

} // namespace Core
