// Math values to and from their script value tables: a Vector2D as a "Point2D" or "Vector2D"
// table (or as a "Size" one, width in x), a Color as a "Color" table (core/Core_Script.h makes and
// reads the tables themselves). Every script read or push of a point, vector or colour goes
// through here, never through the float forms of core/Core_Script.h. Each Push here leaves one
// value on the stack and returns 1, the count of values a script function hands back.
#pragma once

#include "math/Math_Color.h"
#include "math/Math_Vector2D.h"

struct lua_State;

namespace Math {

// The table at `index`; (0, 0) or the colour (0, 0, 0, 1) when the value there is not a table.
// A field that is no number is a script error.
Vector2D ReadScriptPoint(lua_State* state, int index);
Vector2D ReadScriptVector(lua_State* state, int index);
Color ReadScriptColor(lua_State* state, int index);
// A "Size" table's Width and Height as x and y; (0, 0) for a value that is not a table.
Vector2D ReadScriptSize(lua_State* state, int index);

// The value of an optional argument: true and the value set when a table stands at `index`;
// false, the value untouched, when there is no argument there or it is not a table.
bool ReadScriptPointArgument(lua_State* state, int index, Vector2D& point);
bool ReadScriptColorArgument(lua_State* state, int index, Color& color);
// A point given either way: a table at `index`, or two numbers at `index` and the next argument
// (a script error when they are no numbers). False, `point` untouched, when there is no table at
// `index` and fewer than two arguments from it.
bool ReadScriptPointOrCoordinates(lua_State* state, int index, Vector2D& point);

// For code outside a protected call, which must raise no script error and run none of a script's
// code: true and `point` set when the value at `index` is a table whose own "X" and "Y" are
// numbers (read raw: a field that only comes through __index is missing); false, `point`
// untouched, otherwise.
bool TryReadScriptPoint(lua_State* state, int index, Vector2D& point);

// Raw reads (no metamethod runs and nothing raises) of a table at `index`, for copying a value
// from one state into another: a field that is no number reads as 0. A point's reader serves a
// Vector2D table too.
Vector2D ReadScriptPointRaw(lua_State* state, int index);
Color ReadScriptColorRaw(lua_State* state, int index);

int PushScriptPoint(lua_State* state, const Vector2D& point);
int PushScriptVector(lua_State* state, const Vector2D& vector);
int PushScriptColor(lua_State* state, const Color& color);

} // namespace Math
