// 2D line segment from a to b: the static segments of collision layers, the segments of
// collision frames and the pieces of the swept tests.
#pragma once

#include "core/Core_ScriptLife.h"
#include "math/Math_ScriptPush.h"
#include "math/Math_Vector2D.h"

namespace Math {

class Circle2D;
class Line2D;
class Ray2D;

class LineSegment2D final {
public:
    // Slot 1: shapes carry no per-object script.
    virtual void* GetScript() { return nullptr; }
    // Slot 2: a userdata holding this shape's address, metatable "LineSegment2D".
    virtual void PushToScript(lua_State* state) { PushShapeToScript(state, this, "LineSegment2D", m_scriptLife); }

    Vector2D a;
    Vector2D b;

    LineSegment2D() = default;
    LineSegment2D(const Vector2D& first, const Vector2D& second) : a(first), b(second) {}

    // ClassifyCrossing (point written), ClassifyNoIntersection, ClassifyCollinearOverlapping
    // (overlap written), ClassifyParallel or ClassifyCollinearDisjoint. Segments whose cross
    // product is within kNearZero count as collinear when the offset's cross product lies in
    // [-1, 1] (an unnormalised tolerance).
    int ClassifyToLineSegment(const LineSegment2D& other, Vector2D& point, LineSegment2D& overlap) const;
    bool Perpendicular(const LineSegment2D& other) const;
    bool Parallel(const LineSegment2D& other) const;
    // Parallel and on the same line (exactly).
    bool Alligned(const LineSegment2D& other) const;
    // In radians.
    float AngleBetween(const LineSegment2D& other) const;
    // ClassifyNoIntersection, ClassifyTangent (first written), ClassifyOneIntersection (first
    // written) or ClassifyTwoIntersections (both written, in the order from a to b).
    int ClassifyToCircle(const Circle2D& circle, Vector2D& first, Vector2D& second) const;
    // True (point written) when the segment touches the circle within kNearZero.
    bool Tangent(const Circle2D& circle, Vector2D& point) const;
    int ClassifyToRay(const Ray2D& ray, Vector2D& point, LineSegment2D& overlap) const;
    int ClassifyToLine(const Line2D& line, Vector2D& point) const;

    // a.x, a.y, b.x, b.y. A failed read leaves the segment as it was.
    // The member spelling of Math::Write and Math::Read (math/Math_Serialization.h), the same
    // bytes and the same all-or-nothing read; loaders call the free ones.
    void Write(Core::File& file) const;
    bool Read(Core::File& file);
    // The life of this shape's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

// The codes of ClassifyToLineSegment without writing anything; collinear only when exactly so.
// Used when static segments are entered into the collision grid.
int ClassifyLineSegments(const LineSegment2D& first, const LineSegment2D& second);

} // namespace Math
