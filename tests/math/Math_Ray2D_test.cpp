/*
 * Checks a ray, given as an origin and a direction, against circles and other rays, plus its
 * tangent test and angles. Intersections count only at or ahead of the origin, and the direction
 * need not have unit length. Two rays can share a point, a segment or a whole ray, so
 * ClassifyToRay has three outputs and the code tells which one was written. Outputs start as
 * kUnwritten so that the tests notice a write to the wrong one.
 */
#include "math/Math_Ray2D.h"

#include <gtest/gtest.h>

#include "math/Math_Circle2D.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_Line2D.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_TestHelpers.h"

using Math::Circle2D;
using Math::LineSegment2D;
using Math::Ray2D;
using Math::Vector2D;

TEST(Ray2D, ClassifyToCircle)
{
    const Circle2D unit({0, 0}, 1.0f);
    const Vector2D u = kUnwritten;
    struct Case {
        const char* name;
        Ray2D ray;
        int expected;
        Vector2D first, second;
    };
    // A touch has no code of its own here: it is reported as one intersection, so Tangent is the
    // call that tells it from a ray leaving the circle. In the last row the hits are at parameters
    // 1.5 and 2.5 of a direction of length 2, yet the points are the same as for a unit direction.
    const Case cases[] = {
        {"through", {{-2, 0}, {1, 0}}, Math::ClassifyTwoIntersections, {-1, 0}, {1, 0}},
        {"from the centre", {{0, 0}, {1, 0}}, Math::ClassifyOneIntersection, {1, 0}, u},
        {"pointing away", {{2, 0}, {1, 0}}, Math::ClassifyNoIntersection, u, u},
        {"touching counts as one intersection", {{-2, 1}, {1, 0}}, Math::ClassifyOneIntersection, {0, 1}, u},
        {"touching behind", {{2, 1}, {1, 0}}, Math::ClassifyNoIntersection, u, u},
        {"missing", {{-2, 2}, {1, 0}}, Math::ClassifyNoIntersection, u, u},
        {"long direction", {{-4, 0}, {2, 0}}, Math::ClassifyTwoIntersections, {-1, 0}, {1, 0}},
    };
    for (const Case& c : cases) {
        Vector2D first = u, second = u;
        EXPECT_EQ(c.ray.ClassifyToCircle(unit, first, second), c.expected) << c.name;
        EXPECT_VEC2_NEAR(first, c.first.x, c.first.y);
        EXPECT_VEC2_NEAR(second, c.second.x, c.second.y);
    }
}

TEST(Ray2D, TangentNeedsTheTouchingPointAhead)
{
    const Circle2D unit({0, 0}, 1.0f);
    Vector2D point = kUnwritten;
    EXPECT_TRUE(Ray2D({-2, 1}, {1, 0}).Tangent(unit, point));
    EXPECT_VEC2_NEAR(point, 0.0f, 1.0f);
    point = kUnwritten;
    // The touching point (0, 1) lies at parameter -2, behind the origin. The next ray runs through
    // the centre and cuts the circle twice. Neither call may write point, which is checked once
    // for both.
    EXPECT_FALSE(Ray2D({2, 1}, {1, 0}).Tangent(unit, point));
    EXPECT_FALSE(Ray2D({-2, 0}, {1, 0}).Tangent(unit, point));
    EXPECT_EQ(point, kUnwritten);
}

TEST(Ray2D, ClassifyToRay)
{
    const Vector2D u = kUnwritten;
    // Stands for an untouched ray output, with the sentinel in both origin and direction.
    const Ray2D noRay(u, u);
    struct Case {
        const char* name;
        Ray2D first, second;
        int expected;
        Vector2D point;
        LineSegment2D segment;
        Ray2D ray;
    };
    // A crossing needs both rays to reach it: in the second row the lines meet at (1, 1), which is
    // parameter 1 on the first ray but -1 on the second. On a shared line, rays going the same way
    // overlap in the one that starts further ahead, returned with its own direction, so (3, 0) is
    // not shortened. Rays facing each other overlap in the segment from this origin to the other.
    // Back to back they are disjoint, unless the origins coincide and form a single crossing
    // point.
    const Case cases[] = {
        {"crossing", {{0, 0}, {1, 1}}, {{0, 2}, {1, -1}}, Math::ClassifyCrossing, {1, 1}, {u, u}, noRay},
        {"crossing behind the other", {{0, 0}, {1, 1}}, {{0, 2}, {-1, 1}}, Math::ClassifyNoIntersection, u, {u, u}, noRay},
        {"crossing behind this", {{2, 2}, {1, 1}}, {{0, 2}, {1, -1}}, Math::ClassifyNoIntersection, u, {u, u}, noRay},
        {"parallel", {{0, 0}, {1, 0}}, {{0, 1}, {1, 0}}, Math::ClassifyParallel, u, {u, u}, noRay},
        {"same way, other ahead", {{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}, Math::ClassifyRaysOverlapInRay, u, {u, u}, {{2, 0}, {3, 0}}},
        {"same way, this ahead", {{2, 0}, {1, 0}}, {{0, 0}, {3, 0}}, Math::ClassifyRaysOverlapInRay, u, {u, u}, {{2, 0}, {1, 0}}},
        {"facing each other", {{0, 0}, {1, 0}}, {{2, 0}, {-1, 0}}, Math::ClassifyRaysOverlapInSegment, u, {{0, 0}, {2, 0}}, noRay},
        {"back to back", {{0, 0}, {-1, 0}}, {{2, 0}, {1, 0}}, Math::ClassifyCollinearDisjoint, u, {u, u}, noRay},
        {"back to back, one origin", {{0, 0}, {-1, 0}}, {{0, 0}, {1, 0}}, Math::ClassifyCrossing, {0, 0}, {u, u}, noRay},
        {"vertical, facing", {{0, 0}, {0, 1}}, {{0, 5}, {0, -2}}, Math::ClassifyRaysOverlapInSegment, u, {{0, 0}, {0, 5}}, noRay},
    };
    for (const Case& c : cases) {
        Vector2D point = u;
        LineSegment2D segment(u, u);
        Ray2D ray = noRay;
        EXPECT_EQ(c.first.ClassifyToRay(c.second, point, segment, ray), c.expected) << c.name;
        EXPECT_VEC2_NEAR(point, c.point.x, c.point.y);
        EXPECT_EQ(segment.a, c.segment.a) << c.name;
        EXPECT_EQ(segment.b, c.segment.b) << c.name;
        EXPECT_EQ(ray.origin, c.ray.origin) << c.name;
        EXPECT_EQ(ray.direction, c.ray.direction) << c.name;
    }
}

TEST(Ray2D, AngleBetweenIsInDegrees)
{
    // Only directions matter: the origins differ and the lengths 3, 2 and 7 are divided out.
    // Without that division the cosines would be 0, -2 and 7 instead of 0, -1 and 1.
    const Ray2D ray({0, 0}, {1, 0});
    EXPECT_NEAR(ray.AngleBetween(Ray2D({5, 5}, {0, 3})), 90.0f, 1e-4f);
    EXPECT_NEAR(ray.AngleBetween(Math::Line2D({5, 5}, {-2, 0})), 180.0f, 1e-3f);
    EXPECT_NEAR(ray.AngleBetween(Ray2D({5, 5}, {7, 0})), 0.0f, 1e-4f);
}
