// How the 2D shapes reach scripts. The shapes are plain values, not Core::Objects, but scripts
// see them as userdata holding the shape's address, with the metatable registered under the
// shape's script class name. The shapes' script tables (Math_ScriptTables.cpp) install the push
// routine; until they do, PushToScript pushes nil.
#pragma once

struct lua_State;

namespace Math {

using ShapeScriptPusher = void (*)(lua_State* state, void* shape, const char* scriptClassName);

void SetShapeScriptPusher(ShapeScriptPusher pusher);
// Pushes one value and returns 1, like the script value pushes of math/Math_ScriptValues.h.
int PushShapeToScript(lua_State* state, void* shape, const char* scriptClassName);

} // namespace Math
