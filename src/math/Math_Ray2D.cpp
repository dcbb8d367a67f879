/*
 * Intersects a ray, given by an origin and a direction, with circles and other rays, and measures
 * angles between directions. Each test solves for a parameter t in origin + direction * t and
 * drops negative values, which lie behind the origin. The returned code tells the caller which
 * output arguments were written; the others keep their old contents.
 */
#include "math/Math_Ray2D.h"

#include "math/Math_Circle2D.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_Line2D.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_Shape2DHelpers.h"

namespace Math {

using Detail::CircleQuadratic;
using Detail::Cross;
using Detail::IsNearZero;
using Detail::ParameterAlong;

int Ray2D::ClassifyToCircle(const Circle2D& circle, Vector2D& first, Vector2D& second) const
{
    const CircleQuadratic q(origin, direction, circle);
    if (q.discriminant < 0.0f)
        return ClassifyNoIntersection;
    if (q.discriminant > 0.0f) {
        const float t1 = q.NearRoot();
        const float t2 = q.FarRoot();
        if (t1 >= 0.0f) {
            first = origin + direction * t1;
            if (t2 >= 0.0f) {
                second = origin + direction * t2;
                return ClassifyTwoIntersections;
            }
            return ClassifyOneIntersection;
        }
        // The near root lies behind the origin and the far one ahead, as when the ray starts
        // inside the circle: only the exit point counts.
        if (t2 >= 0.0f) {
            first = origin + direction * t2;
            return ClassifyOneIntersection;
        }
        return ClassifyNoIntersection;
    }
    if (q.discriminant == 0.0f) {
        // A ray reports a touching point as one intersection, not as a tangent.
        const float t = q.DoubleRoot();
        if (t >= 0.0f) {
            first = origin + direction * t;
            return ClassifyOneIntersection;
        }
    }
    return ClassifyNoIntersection;
}

bool Ray2D::Tangent(const Circle2D& circle, Vector2D& point) const
{
    const CircleQuadratic q(origin, direction, circle);
    // This accepts a discriminant near zero, while ClassifyToCircle compares with exactly zero, so
    // a ray can be tangent here and still be given two intersections or none there.
    if (!IsNearZero(q.discriminant))
        return false;
    const float s = q.DoubleRoot();
    // Written as a negation so that a NaN root is rejected too.
    if (!(s >= 0.0f))
        return false;
    point = origin + direction * s;
    return true;
}

int Ray2D::ClassifyToRay(const Ray2D& other, Vector2D& point, LineSegment2D& segment, Ray2D& ray) const
{
    const Vector2D& o1 = origin;
    const Vector2D& o2 = other.origin;
    const Vector2D& d1 = direction;
    const Vector2D& d2 = other.direction;
    const float cross = Cross(d1, d2);
    if (!IsNearZero(cross)) {
        // Solves o1 + d1 * s1 = o2 + d2 * s2 by crossing both sides with the other direction. For
        // o1 (0, 0), d1 (1, 0), o2 (3, -2) and d2 (0, 1), s1 is 3 and s2 is 2, so the rays meet at
        // (3, 0).
        const float s1 = Cross(o2 - o1, d2) / cross;
        const float s2 = Cross(o2 - o1, d1) / cross;
        if (s1 < 0.0f || s2 < 0.0f)
            return ClassifyNoIntersection;
        point = o1 + d1 * s1;
        return ClassifyCrossing;
    }
    // The offset is compared exactly, so nearly parallel rays count as collinear only when this
    // product is precisely zero.
    if ((o2.x - o1.x) * d1.y - (o2.y - o1.y) * d1.x != 0.0f)
        return ClassifyParallel;

    // l places this origin along the other ray, and k places the other origin along this one; only
    // their signs are used below.
    const float l = ParameterAlong(o1 - o2, d2);
    const float k = ParameterAlong(o2 - o1, d1);
    const bool sameWay = d1.Dot(d2) > 0.0f;
    // This origin lies on the other ray. Pointing the same way, this whole ray is the overlap;
    // pointing at each other, as from (0, 0) and (4, 0), they share the segment between the
    // origins.
    if (l > 0.0f) {
        if (sameWay) {
            ray = *this;
            return ClassifyRaysOverlapInRay;
        }
        segment = LineSegment2D(o1, o2);
        return ClassifyRaysOverlapInSegment;
    }
    if (l <= 0.0f && k > 0.0f) {
        if (sameWay) {
            ray = other;
            return ClassifyRaysOverlapInRay;
        }
        segment = LineSegment2D(o1, o2);
        return ClassifyRaysOverlapInSegment;
    }
    if (l == 0.0f && k <= 0.0f) {
        point = o1;
        return ClassifyCrossing;
    }
    if (l < 0.0f && k == 0.0f) {
        point = o2;
        return ClassifyCrossing;
    }
    return ClassifyCollinearDisjoint;
}

float Ray2D::AngleBetween(const Ray2D& other) const
{
    return AngleBetweenDirections(direction, other.direction);
}

float Ray2D::AngleBetween(const Line2D& other) const
{
    return AngleBetweenDirections(direction, other.direction);
}

} // namespace Math
