/*
 * Keeps the single routine that puts a shape on a Lua stack, so the shape headers need no Lua push
 * code of their own.
 */
#include "math/Math_ScriptPush.h"

#include <lua.hpp>

namespace Math {

namespace {
ShapeScriptPusher g_shapeScriptPusher = nullptr;
}

void SetShapeScriptPusher(ShapeScriptPusher pusher)
{
    g_shapeScriptPusher = pusher;
}

int PushShapeToScript(lua_State* state, void* shape, const char* scriptClassName, const Core::ScriptLife& life)
{
    // Exactly one value is pushed on either path, which is what the constant return of 1 relies
    // on.
    if (g_shapeScriptPusher)
        g_shapeScriptPusher(state, shape, scriptClassName, life);
    else
        lua_pushnil(state);
    return 1;
}

} // namespace Math
