#include "math/Math_ScriptPush.h"

namespace Math {

namespace {
ShapeScriptPusher g_shapeScriptPusher = nullptr;
}

void SetShapeScriptPusher(ShapeScriptPusher pusher)
{
    g_shapeScriptPusher = pusher;
}

void PushShapeToScript(lua_State* state, void* shape, const char* scriptClassName)
{
    if (g_shapeScriptPusher)
        g_shapeScriptPusher(state, shape, scriptClassName);
}

} // namespace Math
