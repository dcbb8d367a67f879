// 2D circle: the static circles of collision layers and the circles of collision frames.
#pragma once

#include "core/Core_ScriptLife.h"
#include "math/Math_ScriptPush.h"
#include "math/Math_Vector2D.h"

namespace Math {

class LineSegment2D;

class Circle2D final {
public:
    // Slot 1: shapes carry no per-object script.
    virtual void* GetScript() { return nullptr; }
    // Slot 2: a userdata holding this shape's address, metatable "Circle2D".
    virtual void PushToScript(lua_State* state) { PushShapeToScript(state, this, "Circle2D", m_scriptLife); }

    Vector2D centre;
    float radius = 1.0f;

    Circle2D() = default;
    Circle2D(const Vector2D& centreValue, float radiusValue) : centre(centreValue), radius(radiusValue) {}

    // ClassifyContains, ClassifyInside, ClassifyCollinearOverlapping (identical circles),
    // ClassifyTouchInside or ClassifyTouchOutside (first written), ClassifyOutside, or
    // ClassifyTwoIntersections (both written).
    int ClassifyToCircle(const Circle2D& other, Vector2D& first, Vector2D& second) const;
    // Exactly LineSegment2D::ClassifyToCircle of the segment against this circle.
    int ClassifyToLineSegment(const LineSegment2D& segment, Vector2D& first, Vector2D& second) const;

    // centre.x, centre.y, radius. A failed read leaves the circle as it was.
    // The member spelling of Math::Write and Math::Read (math/Math_Serialization.h), the same
    // bytes and the same all-or-nothing read; loaders call the free ones.
    void Write(Core::File& file) const;
    bool Read(Core::File& file);
    // The life of this shape's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

} // namespace Math
