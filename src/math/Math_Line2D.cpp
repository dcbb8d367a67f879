/*
 * Intersects an endless line with lines, rays and circles, and measures angles between directions.
 * Line and ray tests first use the cross product of the directions to separate the parallel cases,
 * then solve for the parameter of the meeting point. Circle tests put the line into the circle's
 * equation and go by the sign of the discriminant. Output points are written just for the results
 * that have them.
 */
#include "math/Math_Line2D.h"

#include <algorithm>
#include <cmath>

#include "math/Math_Circle2D.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_Constants.h"
#include "math/Math_Ray2D.h"
#include "math/Math_Shape2DHelpers.h"

namespace Math {

using Detail::CircleQuadratic;
using Detail::Cross;
using Detail::IsNearZero;

int Line2D::ClassifyToLine(const Line2D& other, Vector2D& crossing) const
{
    const Vector2D& p1 = point;
    const Vector2D& p2 = other.point;
    const float cross = Cross(direction, other.direction);
    // Directions are not normalised, so this tolerance depends on their lengths as well as on the
    // angle. The offset test below is exact.
    if (IsNearZero(cross)) {
        if (direction.y * (p2.x - p1.x) - direction.x * (p2.y - p1.y) != 0.0f)
            return ClassifyParallel;
        return ClassifyCollinearOverlapping;
    }
    // For (0, 0) along (1, 0) and (2, -1) along (0, 1), cross is 1 and t is 2, so the lines meet
    // at (2, 0).
    const float t = Cross(p2 - p1, other.direction) / cross;
    crossing = p1 + direction * t;
    return ClassifyCrossing;
}

int Line2D::ClassifyToCircle(const Circle2D& circle, Vector2D& first, Vector2D& second) const
{
    const CircleQuadratic q(point, direction, circle);
    if (q.discriminant > 0.0f) {
        first = point + direction * q.NearRoot();
        second = point + direction * q.FarRoot();
        // Two points give ClassifyCrossing here, whereas a segment reports them as
        // ClassifyTwoIntersections.
        return ClassifyCrossing;
    }
    if (q.discriminant == 0.0f) {
        first = point + direction * q.DoubleRoot();
        return ClassifyTangent;
    }
    return ClassifyNoIntersection;
}

bool Line2D::Tangent(const Circle2D& circle, Vector2D& touching) const
{
    const CircleQuadratic q(point, direction, circle);
    // This accepts a discriminant near zero, while ClassifyToCircle wants exactly zero, so a line
    // can pass here and be a crossing or a miss there.
    if (!IsNearZero(q.discriminant))
        return false;
    touching = point + direction * q.DoubleRoot();
    return true;
}

int Line2D::ClassifyToRay(const Ray2D& ray, Vector2D& crossing) const
{
    const Vector2D& o = ray.origin;
    const float cross = Cross(direction, ray.direction);
    if (IsNearZero(cross)) {
        if (direction.y * (o.x - point.x) - direction.x * (o.y - point.y) != 0.0f)
            return ClassifyParallel;
        return ClassifyCollinearOverlapping;
    }
    // s runs along the ray, and both products take direction second so that their signs agree. A
    // line on the x axis and a ray from (2, 3) along (0, -1) give s = 3 and the point (2, 0).
    const float s = Cross(point - o, direction) / Cross(ray.direction, direction);
    if (s < 0.0f)
        return ClassifyNoIntersection;
    crossing = o + ray.direction * s;
    return ClassifyCrossing;
}

float Line2D::AngleBetween(const Line2D& other) const
{
    return AngleBetweenDirections(direction, other.direction);
}

float Line2D::AngleBetween(const Ray2D& other) const
{
    return AngleBetweenDirections(direction, other.direction);
}

// The directions keep their sense: (1, 0) and (-3, 0) give 180, not 0. Dividing by the lengths
// again evens out what rounding leaves of them.
float AngleBetweenDirections(const Vector2D& first, const Vector2D& second)
{
    const Vector2D e1 = Normalized(first);
    const Vector2D e2 = Normalized(second);
    // Rounding can push the cosine of (anti)parallel directions just past +-1.
    const float cosine = std::clamp(e1.Dot(e2) / (e1.GetLength() * e2.GetLength()), -1.0f, 1.0f);
    return std::acos(cosine) * kRadiansToDegrees;
}

} // namespace Math
