/*
 * Checks how an infinite line, given as a start point and a direction, is classified against
 * lines, circles and rays, and which angles it reports. The classification tests walk a table
 * whose rows hold the shapes, the expected result code and the expected output points. Output
 * points are preset to kUnwritten before the call, so a row that expects kUnwritten shows that the
 * call left its argument alone. A line has no ends, so intersections behind its start count too.
 */
#include "math/Math_Line2D.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/Math_Circle2D.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_Ray2D.h"
#include "math/Math_TestHelpers.h"

using Math::Circle2D;
using Math::Line2D;
using Math::Ray2D;
using Math::Vector2D;

TEST(Line2D, ClassifyToLine)
{
    struct Case {
        const char* name;
        Line2D first, second;
        int expected;
        Vector2D point;
    };
    // The second row meets at a negative parameter of the second line: (7, 3) - 6 * (0, 0.5) = (7,
    // 0). A ray or a segment would have to reject that point.
    const Case cases[] = {
        {"crossing", {{0, 0}, {1, 1}}, {{0, 2}, {1, -1}}, Math::ClassifyCrossing, {1, 1}},
        {"crossing outside any segment", {{0, 0}, {1, 0}}, {{7, 3}, {0, 0.5f}}, Math::ClassifyCrossing, {7, 0}},
        {"parallel", {{0, 0}, {1, 0}}, {{0, 1}, {-3, 0}}, Math::ClassifyParallel, kUnwritten},
        {"same line", {{0, 0}, {1, 0}}, {{5, 0}, {-3, 0}}, Math::ClassifyCollinearOverlapping, kUnwritten},
    };
    for (const Case& c : cases) {
        Vector2D point = kUnwritten;
        EXPECT_EQ(c.first.ClassifyToLine(c.second, point), c.expected) << c.name;
        EXPECT_VEC2_NEAR(point, c.point.x, c.point.y);
    }
}

TEST(Line2D, ClassifyToCircleAndTangent)
{
    const Circle2D unit({0, 0}, 1.0f);
    const Vector2D u = kUnwritten;
    struct Case {
        const char* name;
        Line2D line;
        int expected;
        Vector2D first, second;
    };
    // Two points come in order along the direction, not by distance from the start. From (5, 0)
    // with direction (1, 0) they lie at parameters -6 and -4, so (-1, 0) is still first.
    const Case cases[] = {
        // A line reports its two points with code 0.
        {"two points", {{-2, 0}, {1, 0}}, Math::ClassifyCrossing, {-1, 0}, {1, 0}},
        {"two points, start beyond the circle", {{5, 0}, {1, 0}}, Math::ClassifyCrossing, {-1, 0}, {1, 0}},
        {"touching", {{-2, 1}, {1, 0}}, Math::ClassifyTangent, {0, 1}, u},
        {"touching behind the start", {{2, 1}, {1, 0}}, Math::ClassifyTangent, {0, 1}, u},
        {"missing", {{-2, 2}, {1, 0}}, Math::ClassifyNoIntersection, u, u},
    };
    for (const Case& c : cases) {
        Vector2D first = u, second = u;
        EXPECT_EQ(c.line.ClassifyToCircle(unit, first, second), c.expected) << c.name;
        EXPECT_VEC2_NEAR(first, c.first.x, c.first.y);
        EXPECT_VEC2_NEAR(second, c.second.x, c.second.y);
    }

    Vector2D touching = u;
    EXPECT_TRUE(Line2D({2, 1}, {1, 0}).Tangent(unit, touching));
    EXPECT_VEC2_NEAR(touching, 0.0f, 1.0f);
    touching = u;
    // At y = 0.5 the line cuts the circle twice, so the answer is false and the output must keep
    // its old value.
    EXPECT_FALSE(Line2D({2, 0.5f}, {1, 0}).Tangent(unit, touching));
    EXPECT_EQ(touching, u);
}

TEST(Line2D, ClassifyToRay)
{
    struct Case {
        const char* name;
        Line2D line;
        Ray2D ray;
        int expected;
        Vector2D point;
    };
    // Only the ray limits the result. (3, 2) + 2 * (0, -1) reaches (3, 0), but with direction (0,
    // 1) the same point lies at parameter -2 and is refused.
    const Case cases[] = {
        {"ray reaches the line", {{0, 0}, {1, 0}}, {{3, 2}, {0, -1}}, Math::ClassifyCrossing, {3, 0}},
        {"ray points away", {{0, 0}, {1, 0}}, {{3, 2}, {0, 1}}, Math::ClassifyNoIntersection, kUnwritten},
        {"ray starts on the line", {{0, 0}, {1, 0}}, {{3, 0}, {1, 1}}, Math::ClassifyCrossing, {3, 0}},
        {"parallel", {{0, 0}, {1, 0}}, {{0, 1}, {1, 0}}, Math::ClassifyParallel, kUnwritten},
        {"on the line", {{0, 0}, {1, 0}}, {{4, 0}, {-1, 0}}, Math::ClassifyCollinearOverlapping, kUnwritten},
    };
    for (const Case& c : cases) {
        Vector2D point = kUnwritten;
        EXPECT_EQ(c.line.ClassifyToRay(c.ray, point), c.expected) << c.name;
        EXPECT_VEC2_NEAR(point, c.point.x, c.point.y);
    }
}

TEST(Line2D, AngleBetweenIsInDegreesWhereTheSegmentsGiveRadians)
{
    const Line2D line({0, 0}, {1, 0});
    EXPECT_NEAR(line.AngleBetween(Line2D({0, 0}, {0, 3})), 90.0f, 1e-4f);
    EXPECT_NEAR(line.AngleBetween(Ray2D({0, 0}, {-1, 1})), 135.0f, 1e-3f);
    // The cosine of parallel directions is 1, and rounding can push it slightly above, where acos
    // returns NaN. The short direction (0.1, 0) also shows that length does not affect the angle.
    const float parallel = line.AngleBetween(Line2D({1, 1}, {0.1f, 0.0f}));
    EXPECT_FALSE(std::isnan(parallel));
    EXPECT_NEAR(parallel, 0.0f, 1e-3f);

    const Math::LineSegment2D segment({0, 0}, {1, 0});
    EXPECT_NEAR(segment.AngleBetween(Math::LineSegment2D({0, 0}, {0, 3})), 1.5708f, 1e-4f);
}
