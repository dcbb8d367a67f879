// 2D line through point along direction (all t of point + t * direction).
#pragma once

#include "core/Core_ScriptLife.h"
#include "math/Math_ScriptPush.h"
#include "math/Math_Vector2D.h"

namespace Math {

class Circle2D;
class Ray2D;

class Line2D final {
public:
    // Slot 1: shapes carry no per-object script.
    virtual void* GetScript() { return nullptr; }
    // Slot 2: a userdata holding this shape's address, metatable "Line2D".
    virtual void PushToScript(lua_State* state) { PushShapeToScript(state, this, "Line2D", m_scriptLife); }

    Vector2D point;
    Vector2D direction;

    Line2D() = default;
    Line2D(const Vector2D& pointValue, const Vector2D& directionValue) : point(pointValue), direction(directionValue) {}

    // ClassifyCrossing (point written), ClassifyParallel or ClassifyCollinearOverlapping.
    int ClassifyToLine(const Line2D& other, Vector2D& crossing) const;
    // ClassifyNoIntersection, ClassifyCrossing (both points written) or ClassifyTangent (first
    // written).
    int ClassifyToCircle(const Circle2D& circle, Vector2D& first, Vector2D& second) const;
    bool Tangent(const Circle2D& circle, Vector2D& touching) const;
    int ClassifyToRay(const Ray2D& ray, Vector2D& crossing) const;
    // In degrees.
    float AngleBetween(const Line2D& other) const;
    float AngleBetween(const Ray2D& other) const;
    // The life of this shape's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

// The angle in degrees between two directions, each made unit length with Normalized.
float AngleBetweenDirections(const Vector2D& first, const Vector2D& second);

} // namespace Math
