#include "core/Core_ScriptLife.h"
#include "core/Core_Script.h"

#include <lua.hpp>

#include <cstring>
#include <new>

namespace Core {

// --- lifelines ---------------------------------------------------------------------------------

ScriptLifeline* ScriptLife::MakeLine() const noexcept
{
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
const ScriptClassInfo* ClassOfUserdata(lua_State* state, int index)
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
};

HeldObject ReadObjectValue(lua_State* state, int index)
{
    HeldObject held;
    held.actual = ClassOfUserdata(state, index);
    if (!held.actual)
        return held;
    const ObjectValue* value = ValueAt(state, index);
    if (value->line && value->line->cut.load(std::memory_order_relaxed))
        held.ended = true;
    else
        held.address = value->address;
    return held;
}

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

int RaiseOutOfMemory(lua_State* state, const char* method)
{
    return luaL_error(state, "%s: not enough memory", method);
}

int CollectObjectValue(lua_State* state)
{
    if (lua_objlen(state, 1) < sizeof(ObjectValue))
        return 0;
    ObjectValue* value = ValueAt(state, 1);
    // Another finalizer of the same collection may still reach this value: it then holds nothing.
    const ObjectValue held = *value;
    *value = ObjectValue{nullptr, nullptr, nullptr, nullptr};
    if (held.destroy)
        held.destroy(held.destroyed);
    if (held.line)
        ReleaseScriptLifeline(*held.line);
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

void* BeginMethod(lua_State* state, const void** record, std::size_t endedOffset)
{
    *record = lua_touserdata(state, lua_upvalueindex(1));
    const auto* info = static_cast<const ScriptClassInfo*>(lua_touserdata(state, lua_upvalueindex(2)));
    HeldObject held = ReadObjectValue(state, 1);
    if (held.actual && ConvertToClass(held.actual, info, held.address)) {
        if (held.address) {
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

void* ToObject(lua_State* state, int index, const ScriptClassInfo* expected, bool raise)
{
    index = AbsoluteIndex(state, index);
    HeldObject held = ReadObjectValue(state, index);
    // Whatever was expected: an argument naming an object that is gone never passes for nothing.
    if (held.ended)
        RaiseEndedArgument(state, index, held);
    if (expected && held.actual && ConvertToClass(held.actual, expected, held.address) && held.address)
        return held.address;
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
    index = ScriptDetail::AbsoluteIndex(source, index);
    const ScriptClassInfo* actual = ClassOfUserdata(source, index);
    const ObjectValue* from = actual ? ValueAt(source, index) : nullptr;
    // A value whose object lives inside it goes with the source's collector.
    if (!from || from->address == from + 1)
        return false;
    bool registered = false;
    ObjectValue* value = NewObjectValue(target, 0, actual->name, registered);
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
    if (!ClassOfUserdata(state, ScriptDetail::AbsoluteIndex(state, index)))
        return false;
    const ObjectValue* value = ValueAt(state, index);
    return value->address || value->line;
}

void* ToAnyScriptObject(lua_State* state, int index, const ScriptClassInfo** actualClass)
{
    index = ScriptDetail::AbsoluteIndex(state, index);
    const HeldObject held = ReadObjectValue(state, index);
    if (held.ended)
        RaiseEndedArgument(state, index, held);
    if (actualClass)
        *actualClass = held.actual;
    return held.address;
}

} // namespace Core
