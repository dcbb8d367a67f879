// Math values to and from their script value tables: a Vector2D as a "Point2D" or "Vector2D"
// table, a Color as a "Color" table (core/Core_Script.h makes and reads the tables themselves).
// Like every Push function of the program, each Push here leaves one value on the stack and returns
// 1, the count of values a script function hands back.
#pragma once

#include "math/Math_Color.h"
#include "math/Math_Vector2D.h"

struct lua_State;

namespace Math {

// The table at `index`; (0, 0) or the colour (0, 0, 0, 1) when the value there is not a table.
Vector2D ReadScriptPoint(lua_State* state, int index);
Vector2D ReadScriptVector(lua_State* state, int index);
Color ReadScriptColor(lua_State* state, int index);

// The colour of an optional argument: true and `color` set when a table stands at `index`; false,
// `color` untouched, when there is no argument there or it is not a table.
bool ReadScriptColorArgument(lua_State* state, int index, Color& color);

int PushScriptPoint(lua_State* state, const Vector2D& point);
int PushScriptVector(lua_State* state, const Vector2D& vector);
int PushScriptColor(lua_State* state, const Color& color);

} // namespace Math
