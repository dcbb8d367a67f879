/*
 * Implements the larger Vector2D operations: length, normalizing, the circle test and projection
 * onto a line. Both projections share ProjectFoot and differ in how they treat a zero direction.
 */
#include "math/Math_Vector2D.h"

#include "math/Math_Serialization.h"

#include <cmath>

#include "core/Core_File.h"
#include "math/Math_Circle2D.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_Constants.h"
#include "math/Math_Line2D.h"

namespace Math {

float Vector2D::GetLength() const
{
    return std::sqrt(x * x + y * y);
}

void Vector2D::Normalize()
{
    // Taken once, before x changes, so that both components are divided by the same length.
    const float length = GetLength();
    if (length >= kNearZero) {
        x /= length;
        y /= length;
    }
}

int Vector2D::ClassifyToCircle(const Circle2D& circle) const
{
    const float distance = (*this - circle.centre).GetLength();
    if (circle.radius < distance)
        return ClassifyOutside;
    if (circle.radius > distance)
        return ClassifyInside;
    return ClassifyCrossing;
}

namespace {
// The projection shared by both line forms; the caller has checked that s is usable.
void ProjectFoot(const Vector2D& p, const Vector2D& origin, const Vector2D& direction, float s, Vector2D& foot)
{
    // s is the squared length of direction, which makes unit length unnecessary. For p (3, 4),
    // origin (0, 0) and direction (2, 0), s is 4 and t is 6, so the foot is (2 / 4 * 6, 0) = (3,
    // 0).
    const float t = direction.x * (p.x - origin.x) + direction.y * (p.y - origin.y);
    foot.x = direction.x / s * t + origin.x;
    foot.y = t * (direction.y / s) + origin.y;
}
} // namespace

float Vector2D::ProjectOntoLine(const Vector2D& origin, const Vector2D& direction, Vector2D& foot) const
{
    const float s = direction.x * direction.x + direction.y * direction.y;
    ProjectFoot(*this, origin, direction, s, foot);
    return (*this - foot).GetLength();
}

float Vector2D::ProjectOntoLine2D(const Line2D& line, Vector2D& foot) const
{
    const float s = line.direction.x * line.direction.x + line.direction.y * line.direction.y;
    // Guards the division by s in ProjectFoot.
    if (s != 0.0f)
        ProjectFoot(*this, line.point, line.direction, s, foot);
    return (*this - foot).GetLength();
}

Vector2D Normalized(const Vector2D& v)
{
    const float length = v.GetLength();
    // Only an exact zero is caught, so a vector too short for Normalize to change is still scaled
    // here.
    if (length == 0.0f)
        return Vector2D(0.0f, 0.0f);
    return Vector2D(v.x / length, v.y / length);
}

void Vector2D::Write(Core::File& file) const
{
    // The Math:: qualifier is required: a plain Write would find this member instead of the free
    // function.
    Math::Write(file, *this);
}

bool Vector2D::Read(Core::File& file)
{
    return Math::Read(file, *this);
}

bool IsInRange(float value, float centre, float tolerance)
{
    // Both ends count: value 1.5 with centre 1 and tolerance 0.5 is in range. A negative tolerance
    // gives false.
    return centre - tolerance <= value && value <= centre + tolerance;
}

} // namespace Math
