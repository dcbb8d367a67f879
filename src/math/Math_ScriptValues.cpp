#include "math/Math_ScriptValues.h"

#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"

#include <lua.hpp>

namespace Math {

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

bool ReadScriptColorArgument(lua_State* state, int index, Color& color)
{
    if (!Core::HasScriptArguments(state, index) || !lua_istable(state, index))
        return false;
    color = ReadScriptColor(state, index);
    return true;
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
