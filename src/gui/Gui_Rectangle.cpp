/*
 * Does the rectangle arithmetic behind GUI drawing and offers rectangles to Lua. ClipTextured
 * builds on Intersect and then moves the texture coordinates by the shares that were cut off. The
 * script functions each take the rectangle they are called on and the Lua state, work on its
 * fields directly, and return the number of results they pushed. New rectangles reach a script as
 * copies that it owns.
 */
#include "gui/Gui_Rectangle.h"

#include <algorithm>

#include <lua.hpp>

#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "math/Math_ScriptValues.h"

namespace GUI {

void NRectangle::PushToScript(lua_State* state)
{
    Core::PushScriptObject(state, this, "NRectangle");
}

// The larger of the left and bottom edges and the smaller of the right and top edges bound the
// overlap. For (0, 0, 10, 10) and (6, 4, 10, 10) that gives left 6, bottom 4, width 4 and height
// 6. Were the second one at left 20, the width would be 10 - 20 = -10 and the result not valid.
bool Intersect(NRectangle& out, const NRectangle& a, const NRectangle& b)
{
    const float left = std::max(a.left, b.left);
    const float bottom = std::max(a.bottom, b.bottom);
    out.width = std::min(a.GetRight(), b.GetRight()) - left;
    out.height = std::min(a.GetTop(), b.GetTop()) - bottom;
    out.left = left;
    out.bottom = bottom;
    return out.IsValid();
}

bool ClipTextured(TRectangle& out, const TRectangle& r, const NRectangle& clip)
{
    NRectangle kept;
    if (!Intersect(kept, r, clip))
        return false;
    // The spans come from the bottom and left edges and serve for the opposite edges too, so the
    // mapping is taken to be an upright, unskewed one. A mirrored texture merely gives a negative
    // span.
    const float du = r.u[1] - r.u[0];
    const float dv = r.v[3] - r.v[0];
    // Shares of r cut off at the left, bottom, right and top. The divisions cannot meet a zero
    // size, since an overlap of at least 1 by 1 needs an r at least that large. With r 100 wide
    // from 0 and a clip starting at 25, fl is 0.25 and a full texture's left u moves from 0 to
    // 0.25.
    const float fl = (kept.left - r.left) / r.width;
    const float fb = (kept.bottom - r.bottom) / r.height;
    const float fr = (r.GetRight() - kept.GetRight()) / r.width;
    const float ft = (r.GetTop() - kept.GetTop()) / r.height;
    // Built apart from out, so out may be the same object as r.
    TRectangle result(kept);
    result.SetTexCoord(0, r.u[0] + fl * du, r.v[0] + fb * dv);
    result.SetTexCoord(1, r.u[1] - fr * du, r.v[1] + fb * dv);
    result.SetTexCoord(2, r.u[2] - fr * du, r.v[2] - ft * dv);
    result.SetTexCoord(3, r.u[3] + fl * du, r.v[3] - ft * dv);
    out = result;
    return true;
}

int PushRectangleCopy(lua_State* state, const NRectangle& rectangle)
{
    Core::PushOwnedScriptObject(state, NRectangle(rectangle), "NRectangle");
    return 1;
}

namespace {

// --- The "NRectangle" script table -----------------------------------------------------------
// Setters called without their arguments change nothing; numbers are read as floats.

int Zeroize(NRectangle& self, lua_State*)
{
    // The cleared rectangle has no size, so IsValid answers false for it.
    self = NRectangle(0.0f, 0.0f, 0.0f, 0.0f);
    return 0;
}

int SetPosition(NRectangle& self, lua_State* state)
{
    if (Core::HasScriptArguments(state, 1)) {
        const Math::Point2D position = Math::ReadScriptPoint(state, 1);
        self.left = position.x;
        self.bottom = position.y;
    }
    return 0;
}

int GetPosition(NRectangle& self, lua_State* state)
{
    return Math::PushScriptPoint(state, Math::Point2D(self.left, self.bottom));
}

int SetSize(NRectangle& self, lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        Core::ToSize(state, 1, self.width, self.height);
    return 0;
}

int GetSize(NRectangle& self, lua_State* state)
{
    return Core::PushSize(state, self.width, self.height);
}

// The field is a template argument, so each instance is a plain function with an address of its
// own, as the method table needs.
template <float NRectangle::*Field>
int SetField(NRectangle& self, lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        self.*Field = Core::CheckScriptFloat(state, 1);
    return 0;
}

template <float NRectangle::*Field>
int GetField(NRectangle& self, lua_State* state)
{
    lua_pushnumber(state, self.*Field);
    return 1;
}

int GetRight(NRectangle& self, lua_State* state)
{
    lua_pushnumber(state, self.GetRight());
    return 1;
}

int GetTop(NRectangle& self, lua_State* state)
{
    lua_pushnumber(state, self.GetTop());
    return 1;
}

// With fewer than two arguments it returns no value at all, which a Lua expression sees as nil,
// not false.
int IsInside(NRectangle& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const float x = Core::CheckScriptFloat(state, 1);
    const float y = Core::CheckScriptFloat(state, 2);
    return Core::PushScriptBoolean(state, self.Contains(x, y));
}

int IsValid(NRectangle& self, lua_State* state)
{
    return Core::PushScriptBoolean(state, self.IsValid());
}

int Translate(NRectangle& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const float dx = Core::CheckScriptFloat(state, 1);
    const float dy = Core::CheckScriptFloat(state, 2);
    self.left += dx;
    self.bottom += dy;
    return 0;
}

// The rectangle it is called on plays no part; both operands are arguments. The result is pushed
// even when they do not overlap, so a script has to ask IsValid.
int IntersectEntry(NRectangle&, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const NRectangle a = *Core::CheckScriptObject<NRectangle>(state, 1);
    const NRectangle b = *Core::CheckScriptObject<NRectangle>(state, 2);
    NRectangle out;
    Intersect(out, a, b);
    PushRectangleCopy(state, out);
    return 1;
}

const Core::ScriptFunctionRecord<NRectangle> kRectangleMethods[] = {
    {"LuaZeroize", &Zeroize},
    {"SetPosition", &SetPosition},
    {"GetPosition", &GetPosition},
    {"SetSize", &SetSize},
    {"GetSize", &GetSize},
    {"SetLeft", &SetField<&NRectangle::left>},
    {"SetBottom", &SetField<&NRectangle::bottom>},
    {"SetWidth", &SetField<&NRectangle::width>},
    {"SetHeight", &SetField<&NRectangle::height>},
    {"GetLeft", &GetField<&NRectangle::left>},
    {"GetBottom", &GetField<&NRectangle::bottom>},
    {"GetWidth", &GetField<&NRectangle::width>},
    {"GetHeight", &GetField<&NRectangle::height>},
    {"GetRight", &GetRight},
    {"GetTop", &GetTop},
    {"IsInside", &IsInside},
    {"IsValid", &IsValid},
    {"Translate", &Translate},
    {"Intersect", &IntersectEntry},
    {nullptr, nullptr},
};

const Core::ScriptClass<NRectangle> g_rectangleScript("NRectangle", kRectangleMethods);

} // namespace

} // namespace GUI
