// How the 2D shapes reach scripts. The shapes are plain values, not Core::Objects, but scripts
// see them as userdata holding the shape's address, with the metatable registered under the
// shape's script class name, and a hold on the lifeline of the ScriptLife of the shape's place
// (core/Core_ScriptLife.h), so that a value kept after the shape goes never reaches it. The
// shapes' script tables (Math_ScriptTables.cpp) install the push routine; until they do,
// PushToScript pushes nil.
#pragma once

struct lua_State;

namespace Core {
class ScriptLife;
}

namespace Math {

using ShapeScriptPusher = void (*)(lua_State* state, void* shape, const char* scriptClassName,
                                   const Core::ScriptLife& life);

void SetShapeScriptPusher(ShapeScriptPusher pusher);
// Pushes one value and returns 1, like the script value pushes of math/Math_ScriptValues.h.
int PushShapeToScript(lua_State* state, void* shape, const char* scriptClassName, const Core::ScriptLife& life);

} // namespace Math
