// Axis-aligned rectangles of the collision system, y up: top is the largest y.
#pragma once

#include "core/Core_ScriptLife.h"
#include "collision/Collision_Id.h"

struct lua_State;

namespace Core {
class File;
} // namespace Core

namespace Collision2D {

class KelRect final {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);

    // Plain value: copies handed to scripts are freed by the collector without a destructor.
    KelRect() = default;
    KelRect(float topValue, float leftValue, float rightValue, float bottomValue)
        : top(topValue), left(leftValue), right(rightValue), bottom(bottomValue)
    {
    }
    KelRect(const KelRect&) = default;
    KelRect& operator=(const KelRect&) = default;

    bool operator==(const KelRect& other) const
    {
        return top == other.top && left == other.left && right == other.right && bottom == other.bottom;
    }

    void Write(Core::File& file) const;
    bool Read(Core::File& file);

    float top = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    // The life of this object's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

// Inclusive: rectangles that only touch overlap.
bool RectanglesOverlap(const KelRect& a, const KelRect& b);
// out always receives the intersection; true only when it is at least one unit wide and high
// (each extent truncated to an integer).
bool IntersectRectangles(const KelRect& a, const KelRect& b, KelRect& out);
void UniteRectangles(const KelRect& a, const KelRect& b, KelRect& out);
// The axis-aligned bound of local turned about (0, 0) by angle degrees, moved by (x, y).
void TransformRectangle(const KelRect& local, KelRect& out, float x, float y, float angle);

} // namespace Collision2D
