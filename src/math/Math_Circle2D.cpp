/*
 * Classifies two circles by comparing the distance of their centres with their radii, and finds
 * touching and crossing points from the chord they share. The tests run from containment through
 * touching to crossing, so each step relies on the cases that have already returned. Segment tests
 * and storage are passed on to LineSegment2D and the free serialization functions.
 */
#include "math/Math_Circle2D.h"

#include "math/Math_Serialization.h"

#include <cmath>

#include "core/Core_File.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_LineSegment2D.h"

namespace Math {

int Circle2D::ClassifyToCircle(const Circle2D& other, Vector2D& first, Vector2D& second) const
{
    const float r1 = radius;
    const float r2 = other.radius;
    const Vector2D v = other.centre - centre;
    const float distanceSquared = v.Dot(v);
    const float distance = std::sqrt(distanceSquared);

    if (r2 + distance < r1)
        return ClassifyContains;
    if (distance + r1 < r2)
        return ClassifyInside;
    // Identical circles must leave here: their distance is zero, and k below is divided by it.
    if (centre == other.centre && r1 == r2)
        return ClassifyCollinearOverlapping;

    // Distance from this centre, along the line of centres, to the chord through the crossings.
    const float k = (distanceSquared + r1 * r1 - r2 * r2) / (2.0f * distance);
    Vector2D towardOther = v;
    towardOther.Normalize();
    const Vector2D chordMiddle = centre + towardOther * k;

    const float radiusDifference = r1 - r2;
    // An exact comparison. With radii 2 and 5 at distance 3, k is -2: the touching point lies on
    // the side away from the other centre.
    if (distanceSquared == radiusDifference * radiusDifference) {
        first = chordMiddle;
        return ClassifyTouchInside;
    }
    const float radiusSum = r1 + r2;
    if (distanceSquared > radiusSum * radiusSum)
        return ClassifyOutside;
    if (distanceSquared == radiusSum * radiusSum) {
        first = chordMiddle;
        return ClassifyTouchOutside;
    }
    // Radii 5 and 5 at distance 6 give k = 3 and h = 4; from (0, 0) toward (6, 0) the points are
    // (3, 4) and (3, -4).
    const float h = std::sqrt(r1 * r1 - k * k);
    Vector2D across(-v.y, v.x);
    across.Normalize();
    first = chordMiddle + across * h;
    second = chordMiddle - across * h;
    return ClassifyTwoIntersections;
}

int Circle2D::ClassifyToLineSegment(const LineSegment2D& segment, Vector2D& first, Vector2D& second) const
{
    return segment.ClassifyToCircle(*this, first, second);
}

void Circle2D::Write(Core::File& file) const
{
    // The Math:: is needed: a plain Write would find this member and hide the free function.
    Math::Write(file, *this);
}

bool Circle2D::Read(Core::File& file)
{
    return Math::Read(file, *this);
}

} // namespace Math
