// 2D ray: the half-line origin + s * direction, s >= 0. The direction need not be unit length.
#pragma once

#include "core/Core_ScriptLife.h"
#include "math/Math_ScriptPush.h"
#include "math/Math_Vector2D.h"

namespace Math {

class Circle2D;
class Line2D;
class LineSegment2D;

class Ray2D final {
public:
    // Slot 1: shapes carry no per-object script.
    virtual void* GetScript() { return nullptr; }
    // Slot 2: a userdata holding this shape's address, metatable "Ray2D".
    virtual void PushToScript(lua_State* state) { PushShapeToScript(state, this, "Ray2D", m_scriptLife); }

    Vector2D origin;
    Vector2D direction;

    Ray2D() = default;
    Ray2D(const Vector2D& originValue, const Vector2D& directionValue) : origin(originValue), direction(directionValue) {}

    // ClassifyNoIntersection, ClassifyOneIntersection (first written; a touching point counts as
    // one intersection) or ClassifyTwoIntersections (both written, nearer first).
    int ClassifyToCircle(const Circle2D& circle, Vector2D& first, Vector2D& second) const;
    bool Tangent(const Circle2D& circle, Vector2D& point) const;
    // ClassifyCrossing (point written), ClassifyNoIntersection, ClassifyParallel,
    // ClassifyCollinearDisjoint, ClassifyRaysOverlapInSegment (segment written) or
    // ClassifyRaysOverlapInRay (ray written).
    int ClassifyToRay(const Ray2D& other, Vector2D& point, LineSegment2D& segment, Ray2D& ray) const;
    // In degrees.
    float AngleBetween(const Ray2D& other) const;
    float AngleBetween(const Line2D& other) const;
    // The life of this shape's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

} // namespace Math
