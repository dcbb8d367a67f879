// Script method tables of the 2D shapes ("LineSegment2D", "Circle2D", "Ray2D", "Line2D").
//
// Points and vectors travel as "Point2D" / "Vector2D" value tables, shapes as userdata of their
// classes. An entry that needs an argument returns nothing (and a setter changes nothing) when it
// is called without one; an argument of another class is a script error. The segments and rays
// that entries hand back are new objects owned by the script (freed by its collector).
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "math/Math_Circle2D.h"
#include "math/Math_Line2D.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_Ray2D.h"
#include "math/Math_ScriptPush.h"
#include "math/Math_ScriptValues.h"

#include <lua.hpp>

#include <cmath>

namespace Math {

namespace {

// Tolerance of the two direction tests below, with the bound itself included. It applies to raw
// products that are not divided by the lengths, so the lengths of the directions scale what is
// compared with it.
constexpr float kEpsilon = 0.0005f;

// Callers pass a local that is gone when they return, so the script must get an object of its own
// and not the address of this one, as PushToScript would give. Callers count this value in their
// own return.
int PushSegment(lua_State* state, const LineSegment2D& segment)
{
    Core::PushOwnedScriptObject(state, segment, "LineSegment2D");
    return 1;
}

// The direction of a "Ray2D" or "Line2D" argument.
Vector2D CheckDirection(lua_State* state, int index)
{
    // ToScriptObject serves as a test here: a null result means another class and lets the next
    // type be tried. CheckScriptObject would raise on a Line2D before the second test was reached.
    if (const Ray2D* ray = Core::ToScriptObject<Ray2D>(state, index))
        return ray->direction;
    if (const Line2D* line = Core::ToScriptObject<Line2D>(state, index))
        return line->direction;
    // luaL_error leaves by a jump and does not come back, so the return after it only satisfies
    // the signature.
    luaL_error(state, "bad argument #%d (Ray2D or Line2D expected)", index);
    return Vector2D();
}

// Tests the dot product against zero: (2, 0) and (0, 3) give 0 and pass, (1, 0) and (1, 1) give 1
// and fail. A direction of (0, 0) passes with any finite partner.
bool DirectionsPerpendicular(const Vector2D& d1, const Vector2D& d2)
{
    return std::fabs(d1.x * d2.x + d1.y * d2.y) <= kEpsilon;
}

// Tests the cross product, so opposite directions count as parallel: (1, 0) and (-2, 0) give 1 * 0
// - 0 * -2 = 0. A direction of (0, 0) passes here as well as in DirectionsPerpendicular.
bool DirectionsParallel(const Vector2D& d1, const Vector2D& d2)
{
    return std::fabs(d1.x * d2.y - d1.y * d2.x) <= kEpsilon;
}

// --- LineSegment2D -----------------------------------------------------------------------------

int SegmentGetPointA(LineSegment2D& self, lua_State* state)
{
    PushScriptPoint(state, self.a);
    return 1;
}

int SegmentSetPointA(LineSegment2D& self, lua_State* state)
{
    // The guard asks only whether an argument is there. One that is not a table still writes,
    // since ReadScriptPoint then yields (0, 0).
    if (Core::HasScriptArguments(state))
        self.a = ReadScriptPoint(state, 1);
    return 0;
}

int SegmentGetPointB(LineSegment2D& self, lua_State* state)
{
    PushScriptPoint(state, self.b);
    return 1;
}

int SegmentSetPointB(LineSegment2D& self, lua_State* state)
{
    if (Core::HasScriptArguments(state))
        self.b = ReadScriptPoint(state, 1);
    return 0;
}

// Accepts the other segment in two forms: one argument is a LineSegment2D userdata, two or more
// are read as its two end points. Index 1 is the first script argument, because self has already
// been taken out and arrives as a reference.
int SegmentClassifyToLineSegment(LineSegment2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    LineSegment2D other;
    if (!Core::HasScriptArguments(state, 2))
        other = *Core::CheckScriptObject<LineSegment2D>(state, 1);
    else
        other = LineSegment2D(ReadScriptPoint(state, 1), ReadScriptPoint(state, 2));
    // Both out values start from their default constructors and are pushed whatever the code says.
    // The script gets three results each time and must look at the code to know which of them was
    // filled in.
    Vector2D point;
    LineSegment2D overlap;
    const int code = self.ClassifyToLineSegment(other, point, overlap);
    // Push order is result order: the script receives code, point, overlap. The returned 3 has to
    // match the number of pushes.
    lua_pushinteger(state, code);
    PushScriptPoint(state, point);
    PushSegment(state, overlap);
    return 3;
}

int SegmentPerpendicular(LineSegment2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // CheckScriptObject raises a script error for an argument of another class, so its result is
    // dereferenced without a null test.
    return Core::PushScriptBoolean(state, self.Perpendicular(*Core::CheckScriptObject<LineSegment2D>(state, 1)));
}

int SegmentParallel(LineSegment2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    return Core::PushScriptBoolean(state, self.Parallel(*Core::CheckScriptObject<LineSegment2D>(state, 1)));
}

int SegmentAlligned(LineSegment2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    return Core::PushScriptBoolean(state, self.Alligned(*Core::CheckScriptObject<LineSegment2D>(state, 1)));
}

int SegmentAngleBetween(LineSegment2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The number goes out just as the segment returns it, with no conversion. The design notes in
    // math/Math_Vector2D.h name the segment angle as the one given in radians, so scripts must not
    // mix it with the angles of rays and lines.
    lua_pushnumber(state, self.AngleBetween(*Core::CheckScriptObject<LineSegment2D>(state, 1)));
    return 1;
}

int SegmentClassifyToCircle(LineSegment2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D first, second;
    // The classification runs while the argument of lua_pushinteger is evaluated, so first and
    // second are filled in before the pushes below read them. With one intersection the second
    // point goes out as its initial (0, 0).
    lua_pushinteger(state, self.ClassifyToCircle(*Core::CheckScriptObject<Circle2D>(state, 1), first, second));
    PushScriptPoint(state, first);
    PushScriptPoint(state, second);
    return 3;
}

int SegmentTangent(LineSegment2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D point;
    // The boolean goes first and tells whether the point after it means anything; the point is
    // pushed in both cases to keep the result count at 2.
    lua_pushboolean(state, self.Tangent(*Core::CheckScriptObject<Circle2D>(state, 1), point));
    PushScriptPoint(state, point);
    return 2;
}

int SegmentClassifyToRay(LineSegment2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D point;
    LineSegment2D overlap;
    lua_pushinteger(state, self.ClassifyToRay(*Core::CheckScriptObject<Ray2D>(state, 1), point, overlap));
    PushScriptPoint(state, point);
    PushSegment(state, overlap);
    return 3;
}

int SegmentClassifyToLine(LineSegment2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D point;
    lua_pushinteger(state, self.ClassifyToLine(*Core::CheckScriptObject<Line2D>(state, 1), point));
    PushScriptPoint(state, point);
    return 2;
}

// The strings are the method names scripts call, so changing one breaks scripts. "Alligned" is
// spelt like the C++ method and must stay so, although the function behind it is SegmentAligned.
// The null pair closes the list, and new entries go before it.
const Core::ScriptFunctionRecord<LineSegment2D> kSegmentMethods[] = {
    {"GetPointA", &SegmentGetPointA},
    {"SetPointA", &SegmentSetPointA},
    {"GetPointB", &SegmentGetPointB},
    {"SetPointB", &SegmentSetPointB},
    {"ClassifyToLineSegment", &SegmentClassifyToLineSegment},
    {"Perpendicular", &SegmentPerpendicular},
    {"Parallel", &SegmentParallel},
    {"Alligned", &SegmentAlligned},
    {"AngleBetween", &SegmentAngleBetween},
    {"ClassifyToCircle", &SegmentClassifyToCircle},
    {"Tangent", &SegmentTangent},
    {"ClassifyToRay", &SegmentClassifyToRay},
    {"ClassifyToLine", &SegmentClassifyToLine},
    {nullptr, nullptr},
};

// --- Circle2D ----------------------------------------------------------------------------------

int CircleGetCenter(Circle2D& self, lua_State* state)
{
    PushScriptPoint(state, self.centre);
    return 1;
}

int CircleSetCenter(Circle2D& self, lua_State* state)
{
    if (Core::HasScriptArguments(state))
        self.centre = ReadScriptPoint(state, 1);
    return 0;
}

int CircleGetRadius(Circle2D& self, lua_State* state)
{
    lua_pushnumber(state, self.radius);
    return 1;
}

int CircleSetRadius(Circle2D& self, lua_State* state)
{
    // CheckScriptFloat raises before the assignment when the argument is no number, so a failed
    // call leaves the old radius in place.
    if (Core::HasScriptArguments(state))
        self.radius = Core::CheckScriptFloat(state, 1);
    return 0;
}

// Like the segment version, this takes two forms: a Circle2D userdata alone, or a centre table
// followed by a radius. For example, ({X=1, Y=2}, 3) builds a temporary circle of radius 3 around
// (1, 2).
int CircleClassifyToCircle(Circle2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Circle2D other;
    // The test is for the second argument, not for the type of the first, so a userdata followed
    // by anything else is read as a centre and a radius.
    if (!Core::HasScriptArguments(state, 2))
        other = *Core::CheckScriptObject<Circle2D>(state, 1);
    else
        other = Circle2D(ReadScriptPoint(state, 1), Core::CheckScriptFloat(state, 2));
    Vector2D first, second;
    lua_pushinteger(state, self.ClassifyToCircle(other, first, second));
    PushScriptPoint(state, first);
    PushScriptPoint(state, second);
    return 3;
}

int CircleClassifyToLineSegment(Circle2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D first, second;
    lua_pushinteger(state, self.ClassifyToLineSegment(*Core::CheckScriptObject<LineSegment2D>(state, 1), first, second));
    PushScriptPoint(state, first);
    PushScriptPoint(state, second);
    return 3;
}

// Entries bind a name to a function taking Circle2D&, so a function written for another shape does
// not compile here. The list ends with the null pair.
const Core::ScriptFunctionRecord<Circle2D> kCircleMethods[] = {
    {"GetCenter", &CircleGetCenter},
    {"SetCenter", &CircleSetCenter},
    {"GetRadius", &CircleGetRadius},
    {"SetRadius", &CircleSetRadius},
    {"ClassifyToCircle", &CircleClassifyToCircle},
    {"ClassifyToLineSegment", &CircleClassifyToLineSegment},
    {nullptr, nullptr},
};

// --- Ray2D -------------------------------------------------------------------------------------

// Operations that rays and lines share: both are a point and a direction.

template <typename Shape>
int DirectionalGetDirection(Shape& self, lua_State* state)
{
    // Pushed as a vector table, unlike the origin of a ray or the point of a line, which go out as
    // point tables.
    PushScriptVector(state, self.direction);
    return 1;
}

// CheckDirection lets the argument be a ray or a line whichever of them self is, so one template
// covers all four pairings. Only the directions count; origins and points play no part.
template <typename Shape>
int DirectionalPerpendicular(Shape& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    return Core::PushScriptBoolean(state, DirectionsPerpendicular(self.direction, CheckDirection(state, 1)));
}

template <typename Shape>
int DirectionalParallel(Shape& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    return Core::PushScriptBoolean(state, DirectionsParallel(self.direction, CheckDirection(state, 1)));
}

// Works on the two directions alone through AngleBetweenDirections, and does not call the
// AngleBetween members of the shape. That is how a ray or a line can be given to either class.
template <typename Shape>
int DirectionalAngleBetween(Shape& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    lua_pushnumber(state, AngleBetweenDirections(self.direction, CheckDirection(state, 1)));
    return 1;
}

// The member called is picked at compile time from Shape, so each class used with this template
// must offer ClassifyToCircle with the same out parameters.
template <typename Shape>
int DirectionalClassifyToCircle(Shape& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D first, second;
    lua_pushinteger(state, self.ClassifyToCircle(*Core::CheckScriptObject<Circle2D>(state, 1), first, second));
    PushScriptPoint(state, first);
    PushScriptPoint(state, second);
    return 3;
}

template <typename Shape>
int DirectionalTangent(Shape& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D point;
    // Evaluating the argument fills in the point, and the push below then reads it. Folding both
    // into one expression would lose that order.
    lua_pushboolean(state, self.Tangent(*Core::CheckScriptObject<Circle2D>(state, 1), point));
    PushScriptPoint(state, point);
    return 2;
}

int RayGetOrigin(Ray2D& self, lua_State* state)
{
    PushScriptPoint(state, self.origin);
    return 1;
}

int RaySetOrigin(Ray2D& self, lua_State* state)
{
    if (Core::HasScriptArguments(state))
        self.origin = ReadScriptPoint(state, 1);
    return 0;
}

// Unlike the other setters this one always writes: a missing argument or a non-table gives (0, 0).
int RaySetDirection(Ray2D& self, lua_State* state)
{
    self.direction = ReadScriptVector(state, 1);
    return 0;
}

// Returns four values: code, point, segment and ray. At most one of the last three is filled in,
// depending on the code, and the others go out as default values so that each result keeps its
// position.
int RayClassifyToRay(Ray2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D point;
    LineSegment2D segment;
    Ray2D overlap;
    lua_pushinteger(state, self.ClassifyToRay(*Core::CheckScriptObject<Ray2D>(state, 1), point, segment, overlap));
    PushScriptPoint(state, point);
    PushSegment(state, segment);
    // The overlap is a local, so it is handed over as a script-owned object like the segment
    // before it. The class name must be the one registered for Ray2D at the end of the file.
    Core::PushOwnedScriptObject(state, overlap, "Ray2D");
    return 4;
}

int RayClassifyToLineSegment(Ray2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D point;
    LineSegment2D overlap;
    // The roles are swapped: the segment given as argument classifies itself against this ray. The
    // results therefore match those of the segment's own ClassifyToRay with the same pair.
    lua_pushinteger(state, Core::CheckScriptObject<LineSegment2D>(state, 1)->ClassifyToRay(self, point, overlap));
    PushScriptPoint(state, point);
    PushSegment(state, overlap);
    return 3;
}

int RayClassifyToLine(Ray2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D point;
    // Swapped in the same way, with the line argument doing the work and self passed as the ray.
    lua_pushinteger(state, Core::CheckScriptObject<Line2D>(state, 1)->ClassifyToRay(self, point));
    PushScriptPoint(state, point);
    return 2;
}

// SetDirection has its own function for each class because rays and lines treat a missing argument
// differently, while the Directional entries are instantiated from the shared templates.
const Core::ScriptFunctionRecord<Ray2D> kRayMethods[] = {
    {"GetOrigin", &RayGetOrigin},
    {"SetOrigin", &RaySetOrigin},
    {"GetDirection", &DirectionalGetDirection<Ray2D>},
    {"SetDirection", &RaySetDirection},
    {"ClassifyToRay", &RayClassifyToRay},
    {"Perpendicular", &DirectionalPerpendicular<Ray2D>},
    {"Parallel", &DirectionalParallel<Ray2D>},
    {"AngleBetween", &DirectionalAngleBetween<Ray2D>},
    {"ClassifyToCircle", &DirectionalClassifyToCircle<Ray2D>},
    {"Tangent", &DirectionalTangent<Ray2D>},
    {"ClassifyToLineSegment", &RayClassifyToLineSegment},
    {"ClassifyToLine", &RayClassifyToLine},
    {nullptr, nullptr},
};

// --- Line2D ------------------------------------------------------------------------------------

int LineGetPoint(Line2D& self, lua_State* state)
{
    PushScriptPoint(state, self.point);
    return 1;
}

int LineSetPoint(Line2D& self, lua_State* state)
{
    if (Core::HasScriptArguments(state))
        self.point = ReadScriptPoint(state, 1);
    return 0;
}

// A call without an argument leaves the line's direction alone, where the same call on a ray
// writes (0, 0). Merging the two setters would change what one of them does.
int LineSetDirection(Line2D& self, lua_State* state)
{
    if (Core::HasScriptArguments(state))
        self.direction = ReadScriptVector(state, 1);
    return 0;
}

int LineClassifyToLine(Line2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D point;
    lua_pushinteger(state, self.ClassifyToLine(*Core::CheckScriptObject<Line2D>(state, 1), point));
    PushScriptPoint(state, point);
    return 2;
}

int LineClassifyToRay(Line2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D point;
    lua_pushinteger(state, self.ClassifyToRay(*Core::CheckScriptObject<Ray2D>(state, 1), point));
    PushScriptPoint(state, point);
    return 2;
}

int LineClassifyToLineSegment(Line2D& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Vector2D point;
    // Here too the argument does the classifying, with this line passed to the segment's
    // ClassifyToLine.
    lua_pushinteger(state, Core::CheckScriptObject<LineSegment2D>(state, 1)->ClassifyToLine(self, point));
    PushScriptPoint(state, point);
    return 2;
}

// The Directional entries are instantiated for Line2D, so a change in one of those templates
// alters rays and lines together.
const Core::ScriptFunctionRecord<Line2D> kLineMethods[] = {
    {"GetPoint", &LineGetPoint},
    {"SetPoint", &LineSetPoint},
    {"GetDirection", &DirectionalGetDirection<Line2D>},
    {"SetDirection", &LineSetDirection},
    {"ClassifyToLine", &LineClassifyToLine},
    {"Perpendicular", &DirectionalPerpendicular<Line2D>},
    {"Parallel", &DirectionalParallel<Line2D>},
    {"AngleBetween", &DirectionalAngleBetween<Line2D>},
    {"ClassifyToCircle", &DirectionalClassifyToCircle<Line2D>},
    {"Tangent", &DirectionalTangent<Line2D>},
    {"ClassifyToRay", &LineClassifyToRay},
    {"ClassifyToLineSegment", &LineClassifyToLineSegment},
    {nullptr, nullptr},
};

// These names must equal the strings given to PushOwnedScriptObject above and to PushShapeToScript
// by the shapes, since a pushed value finds its metatable by that name.
const Core::ScriptClass<LineSegment2D> g_segmentScriptClass("LineSegment2D", kSegmentMethods);
const Core::ScriptClass<Circle2D> g_circleScriptClass("Circle2D", kCircleMethods);
const Core::ScriptClass<Ray2D> g_rayScriptClass("Ray2D", kRayMethods);
const Core::ScriptClass<Line2D> g_lineScriptClass("Line2D", kLineMethods);

// The shapes push themselves through Math::PushShapeToScript; route it to the core push.
struct InstallShapePusher {
    // Runs during static initialization. The pointer it sets starts as a constant nullptr, which
    // is in place before any constructor runs, so the order in which source files are initialized
    // cannot undo the install.
    InstallShapePusher()
    {
        // The lambda captures nothing, which is what lets it convert to the plain function pointer
        // ShapeScriptPusher.
        SetShapeScriptPusher([](lua_State* state, void* shape, const char* scriptClassName, const Core::ScriptLife& life) {
            Core::PushScriptObject(state, shape, scriptClassName, life);
        });
    }
};
// Exists only for its constructor's effect; nothing reads it.
const InstallShapePusher g_installShapePusher;

} // namespace

} // namespace Math
