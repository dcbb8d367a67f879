/*
 * Tests, combines and turns axis-aligned rectangles, and stores them as four floats. The free
 * functions hand their outcome back through out, while Write and Read share one field order, which
 * is the file layout. Nothing here reorders edges, so left <= right and bottom <= top are expected
 * on entry.
 */
#include "collision/Collision_Rectangle.h"

#include <algorithm>
#include <cmath>

#include "core/Core_File.h"
#include "core/Core_Script.h"
#include "math/Math_ScriptPush.h"
#include "math/Math_Vector2D.h"

namespace Collision2D {

void KelRect::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "KelRect", GetScriptLife());
}

void KelRect::Write(Core::File& file) const
{
    file.WriteFloat(top);
    file.WriteFloat(left);
    file.WriteFloat(right);
    file.WriteFloat(bottom);
}

bool KelRect::Read(Core::File& file)
{
    // The scratch array keeps the rectangle unchanged when a read fails partway.
    float values[4] = {top, left, right, bottom};
    for (float& value : values)
        file.ReadFloat(value);
    if (file.HasFailed())
        return false;
    top = values[0];
    left = values[1];
    right = values[2];
    bottom = values[3];
    return true;
}

namespace {
bool InClosedRange(float value, float low, float high)
{
    return low <= value && value <= high;
}
} // namespace

bool RectanglesOverlap(const KelRect& a, const KelRect& b)
{
    // Intervals meet when either end of b lies in a, or b covers a. With a from 0 to 10, b from 10
    // to 20 meets through b.left, while b from -5 to 15 needs the third test.
    const bool xMeet = InClosedRange(b.right, a.left, a.right) || InClosedRange(b.left, a.left, a.right) ||
                       (b.left <= a.left && a.right <= b.right);
    const bool yMeet = InClosedRange(b.top, a.bottom, a.top) || InClosedRange(b.bottom, a.bottom, a.top) ||
                       (b.bottom <= a.bottom && a.top <= b.top);
    return xMeet && yMeet;
}

bool IntersectRectangles(const KelRect& a, const KelRect& b, KelRect& out)
{
    out.left = std::max(a.left, b.left);
    out.right = std::min(a.right, b.right);
    out.bottom = std::max(a.bottom, b.bottom);
    out.top = std::min(a.top, b.top);
    const float width = out.right - out.left;
    const float height = out.top - out.bottom;
    // A strip 0.9 wide truncates to 0 and gives false, although out still holds it.
    return TruncateToInt(width) > 0 && TruncateToInt(height) > 0;
}

void UniteRectangles(const KelRect& a, const KelRect& b, KelRect& out)
{
    const KelRect result(std::max(a.top, b.top), std::min(a.left, b.left), std::max(a.right, b.right),
                         std::min(a.bottom, b.bottom));
    out = result;
}

void TransformRectangle(const KelRect& local, KelRect& out, float x, float y, float angle)
{
    KelRect result = local;
    // Unturned rectangles skip the trigonometry and keep their exact edges.
    if (angle != 0.0f && angle != 360.0f) {
        const double radians = static_cast<double>(angle) * 0.01745329238474369;
        const double c = std::cos(radians);
        const double s = std::sin(radians);
        const float corners[4][2] = {
            {local.right, local.top}, {local.left, local.top}, {local.left, local.bottom}, {local.right, local.bottom}};
        float minX = 99999.0f;
        float minY = 99999.0f;
        float maxX = -99999.0f;
        float maxY = -99999.0f;
        // Left 0, right 4, bottom 0, top 2 turned by 90 degrees sends (4, 2) to (-2, 4); the bound
        // becomes about left -2, right 0, bottom 0, top 4.
        for (const auto& corner : corners) {
            const float turnedX = static_cast<float>(corner[0] * c - corner[1] * s);
            const float turnedY = static_cast<float>(corner[0] * s + corner[1] * c);
            minX = std::min(minX, turnedX);
            maxX = std::max(maxX, turnedX);
            minY = std::min(minY, turnedY);
            maxY = std::max(maxY, turnedY);
        }
        result.left = minX;
        result.right = maxX;
        result.bottom = minY;
        result.top = maxY;
    }
    result.left += x;
    result.right += x;
    result.top += y;
    result.bottom += y;
    // Written last, so out may be the same object as local.
    out = result;
}

} // namespace Collision2D
