/*
 * Intersects a segment with segments, rays, lines and circles, and compares the directions of two
 * segments. Each segment is written as a + d * t with t from 0 to 1, so the tests solve for t and
 * then check its range. Near-parallel pairs take a separate path that tells parallel from
 * collinear and, against segments and rays, works out the shared stretch. Outputs are written just
 * for the results that have them, so callers must look at the returned code first.
 */
#include "math/Math_LineSegment2D.h"

#include "math/Math_Serialization.h"

#include <algorithm>
#include <cmath>

#include "core/Core_File.h"
#include "math/Math_Circle2D.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_Line2D.h"
#include "math/Math_Ray2D.h"
#include "math/Math_Shape2DHelpers.h"

namespace Math {

using Detail::CircleQuadratic;
using Detail::Cross;
using Detail::InUnitRange;
using Detail::IsNearZero;
using Detail::ParameterAlong;

namespace {

// Which ends of two collinear segments lie within the other, and the overlap they give.
struct CollinearOverlap {
    // Either ClassifyCollinearOverlapping or ClassifyCollinearDisjoint.
    int result;
    // Valid only with ClassifyCollinearOverlapping; the zero dot product case can leave a rejected
    // candidate here.
    LineSegment2D overlap;
};

// Collinear segments: the parameters of the shorter segment's ends along the longer one decide
// the overlap. A single end inside with a zero dot product (a degenerate direction) is no
// overlap.
CollinearOverlap ClassifyCollinear(const LineSegment2D& first, const LineSegment2D& second)
{
    const Vector2D d1 = first.b - first.a;
    const Vector2D d2 = second.b - second.a;
    const float direction = d1.Dot(d2);
    const bool sameWay = direction > 0.0f;

    CollinearOverlap result{ClassifyCollinearDisjoint, LineSegment2D()};
    // Testing the shorter segment's ends is enough: if the two overlap, at least one of those ends
    // lies within the longer one. The reverse fails, since both ends of the longer one can lie
    // outside the shorter.
    if (d2.GetLength() < d1.GetLength()) {
        const bool startInside = InUnitRange(ParameterAlong(second.a - first.a, d1));
        const bool endInside = InUnitRange(ParameterAlong(second.b - first.a, d1));
        // With one end inside, the overlap runs from that end to the end of first where second
        // leaves it. On an axis, first 0 to 10 and second 8 to 12 give 8 to 10; second 2 to -2
        // points the other way and gives 2 to 0.
        if (startInside && endInside)
            result.overlap = LineSegment2D(second.a, second.b);
        else if (startInside)
            result.overlap = sameWay ? LineSegment2D(second.a, first.b) : LineSegment2D(second.a, first.a);
        else if (endInside)
            result.overlap = sameWay ? LineSegment2D(second.b, first.a) : LineSegment2D(second.b, first.b);
        else
            return result;
        if (startInside != endInside && direction == 0.0f)
            return result;
    } else {
        // The same cases with the roles exchanged; segments of equal length come here too.
        const bool startInside = InUnitRange(ParameterAlong(first.a - second.a, d2));
        const bool endInside = InUnitRange(ParameterAlong(first.b - second.a, d2));
        if (startInside && endInside)
            result.overlap = LineSegment2D(first.a, first.b);
        else if (startInside)
            result.overlap = sameWay ? LineSegment2D(first.a, second.b) : LineSegment2D(first.a, second.a);
        else if (endInside)
            result.overlap = sameWay ? LineSegment2D(first.b, second.a) : LineSegment2D(first.b, second.b);
        else
            return result;
        if (startInside != endInside && direction == 0.0f)
            return result;
    }
    // Reached only with at least one end of the shorter segment inside the longer one.
    result.result = ClassifyCollinearOverlapping;
    return result;
}

// acos of a cosine that rounding may have pushed just past +-1.
float AngleFromCosine(float cosine)
{
    // In radians. Without the clamp, a cosine just above 1 would make acos return NaN.
    return std::acos(std::clamp(cosine, -1.0f, 1.0f));
}

} // namespace

// The parameter t runs along this segment and s along the other; both must be in range for a
// crossing. For (0, 0)-(4, 0) and (1, -1)-(1, 3), cross is 16 and both t and s are 4 / 16 = 0.25,
// so the point is (1, 0).
int LineSegment2D::ClassifyToLineSegment(const LineSegment2D& other, Vector2D& point, LineSegment2D& overlap) const
{
    const Vector2D d1 = b - a;
    const Vector2D d2 = other.b - other.a;
    const Vector2D offset = other.a - a;
    const float cross = Cross(d1, d2);
    if (!IsNearZero(cross)) {
        const float t = Cross(offset, d2) / cross;
        const float s = Cross(offset, d1) / cross;
        if (InUnitRange(t) && InUnitRange(s)) {
            point = a + d1 * t;
            return ClassifyCrossing;
        }
        return ClassifyNoIntersection;
    }
    // The tolerance 1 applies to this unnormalised product on purpose: nearly collinear
    // segments of a collision frame still count as one line.
    const float c = offset.x * d1.y - offset.y * d1.x;
    // c is the distance of other.a from this line times this segment's length, so the gap allowed
    // shrinks as the segment grows: a length of 100 accepts up to 0.01.
    if (c < -1.0f || c > 1.0f)
        return ClassifyParallel;
    const CollinearOverlap collinear = ClassifyCollinear(*this, other);
    if (collinear.result == ClassifyCollinearOverlapping)
        overlap = collinear.overlap;
    return collinear.result;
}

// Gives the code without the points, but its collinear test is exact. A near-parallel pair with c
// = 0.5 is ClassifyParallel here, while ClassifyToLineSegment goes on to look for an overlap.
// Exchanging one for the other would change results.
int ClassifyLineSegments(const LineSegment2D& first, const LineSegment2D& second)
{
    const Vector2D d1 = first.b - first.a;
    const Vector2D d2 = second.b - second.a;
    const Vector2D offset = second.a - first.a;
    const float cross = Cross(d1, d2);
    if (!IsNearZero(cross)) {
        const float t = Cross(offset, d2) / cross;
        const float s = Cross(offset, d1) / cross;
        return InUnitRange(t) && InUnitRange(s) ? ClassifyCrossing : ClassifyNoIntersection;
    }
    const float c = offset.x * d1.y - offset.y * d1.x;
    if (c != 0.0f)
        return ClassifyParallel;
    return ClassifyCollinear(first, second).result;
}

// The dot product is not normalised, so the tolerance depends on the lengths. A segment of zero
// length counts as perpendicular, and in Parallel as parallel, to any other.
bool LineSegment2D::Perpendicular(const LineSegment2D& other) const
{
    return IsNearZero((b - a).Dot(other.b - other.a));
}

bool LineSegment2D::Parallel(const LineSegment2D& other) const
{
    return IsNearZero(Cross(b - a, other.b - other.a));
}

// Combines the tolerant direction test with an exact one that other.a lies on this segment's line.
// The segments need not overlap or touch.
bool LineSegment2D::Alligned(const LineSegment2D& other) const
{
    return Parallel(other) && Cross(other.a - a, b - a) == 0.0f;
}

// The result is in radians, from 0 to pi, unlike the degrees of Line2D::AngleBetween. Directions
// run from a to b, so swapping the ends of one segment turns an angle x into pi - x.
float LineSegment2D::AngleBetween(const LineSegment2D& other) const
{
    Vector2D e1 = b - a;
    Vector2D e2 = other.b - other.a;
    e1.Normalize();
    e2.Normalize();
    return AngleFromCosine(e1.Dot(e2) / (e1.GetLength() * e2.GetLength()));
}

// Solves for the crossings on the endless line through a and b, then keeps those within the
// segment. A segment wholly inside the circle has both roots out of range and gives
// ClassifyNoIntersection.
int LineSegment2D::ClassifyToCircle(const Circle2D& circle, Vector2D& first, Vector2D& second) const
{
    const Vector2D d = b - a;
    const CircleQuadratic q(a, d, circle);
    if (q.discriminant < 0.0f)
        return ClassifyNoIntersection;
    if (q.discriminant == 0.0f) {
        const float t = q.DoubleRoot();
        if (!InUnitRange(t))
            return ClassifyNoIntersection;
        first = a + d * t;
        return ClassifyTangent;
    }
    // Not redundant after the two tests above: a NaN discriminant fails all three and ends as
    // ClassifyNoIntersection.
    if (q.discriminant > 0.0f) {
        const float t1 = q.NearRoot();
        const float t2 = q.FarRoot();
        if (InUnitRange(t1)) {
            first = a + d * t1;
            if (InUnitRange(t2)) {
                second = a + d * t2;
                return ClassifyTwoIntersections;
            }
            return ClassifyOneIntersection;
        }
        // A lone crossing goes into first even when it is the far root. From (0, 0) to (4, 0) with
        // a circle of radius 2 about (0, 0), the roots are -0.5 and 0.5, and first becomes (2, 0).
        if (InUnitRange(t2)) {
            first = a + d * t2;
            return ClassifyOneIntersection;
        }
    }
    return ClassifyNoIntersection;
}

bool LineSegment2D::Tangent(const Circle2D& circle, Vector2D& point) const
{
    const Vector2D d = b - a;
    const CircleQuadratic q(a, d, circle);
    // Accepts a discriminant near zero, where ClassifyToCircle reports ClassifyTangent just for
    // exactly zero. The touching point must also lie on the segment.
    if (!IsNearZero(q.discriminant))
        return false;
    const float t = q.DoubleRoot();
    if (!InUnitRange(t))
        return false;
    point = a + d * t;
    return true;
}

// The parameter s runs along the ray and needs only to be non-negative; t runs along the segment
// and must be in unit range. Collinear pairs are sorted by where a and b lie from the ray's
// origin.
int LineSegment2D::ClassifyToRay(const Ray2D& ray, Vector2D& point, LineSegment2D& overlap) const
{
    const Vector2D d = b - a;
    const Vector2D& o = ray.origin;
    const Vector2D& direction = ray.direction;
    const float cross = Cross(d, direction);
    if (!IsNearZero(cross)) {
        const float s = Cross(o - a, d) / cross;
        const float t = Cross(o - a, direction) / cross;
        if (s < 0.0f || !InUnitRange(t))
            return ClassifyNoIntersection;
        point = a + d * t;
        return ClassifyCrossing;
    }
    if (d.y * (o.x - a.x) - d.x * (o.y - a.y) != 0.0f)
        return ClassifyParallel;

    // Positive means ahead of the origin, negative behind it. With the ray going from 0 toward +x,
    // a at 3 and b at -2 give the overlap 3 to 0.
    const float la = ParameterAlong(a - o, direction);
    const float lb = ParameterAlong(b - o, direction);
    if (la > 0.0f && lb >= 0.0f) {
        overlap = LineSegment2D(a, b);
        return ClassifyCollinearOverlapping;
    }
    if (la > 0.0f && lb < 0.0f) {
        overlap = LineSegment2D(a, o);
        return ClassifyCollinearOverlapping;
    }
    // The overlap starts at b here, so it runs against the segment's own direction.
    if (la <= 0.0f && lb > 0.0f) {
        overlap = LineSegment2D(b, o);
        return ClassifyCollinearOverlapping;
    }
    // The segment reaches the ray just at its origin, so a single point is given and overlap stays
    // unwritten. The case below does the same for b.
    if (la == 0.0f && lb <= 0.0f) {
        point = a;
        return ClassifyCrossing;
    }
    if (la < 0.0f && lb == 0.0f) {
        point = b;
        return ClassifyCrossing;
    }
    return ClassifyCollinearDisjoint;
}

// Checks the range of the segment's parameter alone, since the line has no ends. A segment lying
// on the line gives ClassifyCollinearOverlapping and leaves point unwritten.
int LineSegment2D::ClassifyToLine(const Line2D& line, Vector2D& point) const
{
    const Vector2D d = b - a;
    const Vector2D& p = line.point;
    const float cross = Cross(d, line.direction);
    if (IsNearZero(cross)) {
        if (d.y * (p.x - a.x) - d.x * (p.y - a.y) != 0.0f)
            return ClassifyParallel;
        return ClassifyCollinearOverlapping;
    }
    const float t = Cross(p - a, line.direction) / cross;
    if (!InUnitRange(t))
        return ClassifyNoIntersection;
    point = a + d * t;
    return ClassifyCrossing;
}

void LineSegment2D::Write(Core::File& file) const
{
    // Qualified with Math:: because the member's own name would otherwise hide the free function;
    // Read below needs it for the same reason.
    Math::Write(file, *this);
}

bool LineSegment2D::Read(Core::File& file)
{
    return Math::Read(file, *this);
}

} // namespace Math
