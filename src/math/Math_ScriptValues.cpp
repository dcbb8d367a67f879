/*
 * Converts points, vectors, sizes and colours between their C++ types and Lua tables. The ordinary
 * reads and the pushes hand the work to the core script functions, and the optional-argument
 * readers add a presence and table test in front of them. The raw readers go to the table fields
 * directly, for callers that must not run script code, and leave the stack as they found it.
 */
#include "math/Math_ScriptValues.h"

#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"

#include <lua.hpp>

namespace Math {

namespace {

// `table` is an absolute index: the key pushed above it would move a relative one.
float RawNumberField(lua_State* state, int table, const char* key)
{
    lua_pushstring(state, key);
    lua_rawget(state, table);
    // lua_tonumber gives 0 for a missing or non-numeric field, and also accepts a numeric string,
    // so "5" reads as 5.
    const double value = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return static_cast<float>(value);
}

int AbsoluteIndex(lua_State* state, int index)
{
    // With three values on the stack, -1 becomes 3 + -1 + 1 = 3. Pseudo-indices lie at or below
    // LUA_REGISTRYINDEX and are not stack positions, so they pass through unchanged.
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(state) + index + 1 : index;
}

} // namespace

Vector2D ReadScriptPoint(lua_State* state, int index)
{
    Vector2D point;
    Core::ToPoint2D(state, index, point.x, point.y);
    return point;
}

Vector2D ReadScriptVector(lua_State* state, int index)
{
    Vector2D vector;
    Core::ToVector2D(state, index, vector.x, vector.y);
    return vector;
}

Color ReadScriptColor(lua_State* state, int index)
{
    Color color;
    Core::ToColor(state, index, color.r, color.g, color.b, color.a);
    return color;
}

Vector2D ReadScriptSize(lua_State* state, int index)
{
    Vector2D size;
    Core::ToSize(state, index, size.x, size.y);
    return size;
}

bool ReadScriptPointArgument(lua_State* state, int index, Vector2D& point)
{
    if (!Core::HasScriptArguments(state, index) || !lua_istable(state, index))
        return false;
    // Assigned only after both tests, so a default the caller put in point survives an absent or
    // unsuitable argument.
    point = ReadScriptPoint(state, index);
    return true;
}

bool ReadScriptColorArgument(lua_State* state, int index, Color& color)
{
    if (!Core::HasScriptArguments(state, index) || !lua_istable(state, index))
        return false;
    color = ReadScriptColor(state, index);
    return true;
}

bool ReadScriptPointOrCoordinates(lua_State* state, int index, Vector2D& point)
{
    if (ReadScriptPointArgument(state, index, point))
        return true;
    if (!Core::HasScriptArguments(state, index + 1))
        return false;
    // x is read in its own statement so that it is checked before y; inside one constructor call
    // the order would be open. point is assigned only once both have passed.
    const float x = Core::CheckScriptFloat(state, index);
    point = Vector2D(x, Core::CheckScriptFloat(state, index + 1));
    return true;
}

bool TryReadScriptPoint(lua_State* state, int index, Vector2D& point)
{
    // Needed before the first push: a relative index would point at another slot as soon as a key
    // lies on top.
    index = AbsoluteIndex(state, index);
    if (!lua_istable(state, index))
        return false;
    lua_pushliteral(state, "X");
    lua_rawget(state, index);
    lua_pushliteral(state, "Y");
    lua_rawget(state, index);
    // X lies at -2 and Y at -1. lua_isnumber also accepts strings that convert to numbers.
    const bool numbers = lua_isnumber(state, -2) && lua_isnumber(state, -1);
    if (numbers)
        point = Vector2D(static_cast<float>(lua_tonumber(state, -2)), static_cast<float>(lua_tonumber(state, -1)));
    // Both fields are popped whether or not they were numbers, which keeps the stack balanced on
    // either path.
    lua_pop(state, 2);
    return numbers;
}

Vector2D ReadScriptPointRaw(lua_State* state, int index)
{
    index = AbsoluteIndex(state, index);
    // The two reads may run in either order; that is harmless because each one restores the stack
    // before returning.
    return Vector2D(RawNumberField(state, index, "X"), RawNumberField(state, index, "Y"));
}

Color ReadScriptColorRaw(lua_State* state, int index)
{
    index = AbsoluteIndex(state, index);
    return Color(RawNumberField(state, index, "R"), RawNumberField(state, index, "G"), RawNumberField(state, index, "B"),
                 RawNumberField(state, index, "A"));
}

int PushScriptPoint(lua_State* state, const Vector2D& point)
{
    return Core::PushPoint2D(state, point.x, point.y);
}

int PushScriptVector(lua_State* state, const Vector2D& vector)
{
    return Core::PushVector2D(state, vector.x, vector.y);
}

int PushScriptColor(lua_State* state, const Color& color)
{
    return Core::PushColor(state, color.r, color.g, color.b, color.a);
}

} // namespace Math
