// How the 2D shapes reach scripts. The shapes are plain values, not Core::Objects, but scripts
// see them as userdata holding the shape's address, with the metatable registered under the
// shape's script class name. The script engine installs the push routine; until it does,
// PushToScript pushes nothing.
#pragma once

struct lua_State;

namespace Math {

using ShapeScriptPusher = void (*)(lua_State* state, void* shape, const char* scriptClassName);

void SetShapeScriptPusher(ShapeScriptPusher pusher);
void PushShapeToScript(lua_State* state, void* shape, const char* scriptClassName);

} // namespace Math
