/*
 * Checks a segment, given by its end points a and b, against segments, circles, rays and lines,
 * together with its direction tests and angles. Each table row pairs two shapes with a result code
 * and the outputs that belong to that code: a point for a crossing, a segment for a collinear
 * overlap. Outputs start as kUnwritten, so the rows also check which arguments a result must leave
 * alone. The same pairs are passed to ClassifyLineSegments and to the circle's own method, to show
 * where these agree with the segment's methods.
 */
#include "math/Math_LineSegment2D.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/Math_Circle2D.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_Line2D.h"
#include "math/Math_Ray2D.h"
#include "math/Math_TestHelpers.h"

using Math::Circle2D;
using Math::LineSegment2D;
using Math::Vector2D;

TEST(LineSegment2D, ClassifyToLineSegment)
{
    struct Case {
        const char* name;
        LineSegment2D first, second;
        int expected;
        Vector2D point;         // for ClassifyCrossing
        LineSegment2D overlap;  // for ClassifyCollinearOverlapping
        int withoutPoints;      // ClassifyLineSegments of the same pair
    };
    // The overlap has a fixed order of its ends. When one segment lies inside the other, the
    // shorter one is returned as given. When they overlap partly, the end of the shorter one that
    // lies inside comes first, then the end of the longer one. So (0,0)-(4,0) with (-1,0)-(2,0)
    // gives (2,0)-(0,0), and reversing the shorter one changes nothing.
    const Case cases[] = {
        {"crossing", {{0, 0}, {2, 0}}, {{1, -1}, {1, 1}}, Math::ClassifyCrossing, {1, 0}, {}, Math::ClassifyCrossing},
        {"crossing at an end", {{0, 0}, {2, 0}}, {{2, -1}, {2, 1}}, Math::ClassifyCrossing, {2, 0}, {}, Math::ClassifyCrossing},
        {"lines cross beyond the ends", {{0, 0}, {2, 0}}, {{3, -1}, {3, 1}}, Math::ClassifyNoIntersection, {}, {}, Math::ClassifyNoIntersection},
        {"parallel apart", {{0, 0}, {4, 0}}, {{0, 2}, {4, 2}}, Math::ClassifyParallel, {}, {}, Math::ClassifyParallel},
        {"shorter inside", {{0, 0}, {4, 0}}, {{1, 0}, {2, 0}}, Math::ClassifyCollinearOverlapping, {}, {{1, 0}, {2, 0}}, Math::ClassifyCollinearOverlapping},
        {"shorter over the end", {{0, 0}, {4, 0}}, {{3, 0}, {6, 0}}, Math::ClassifyCollinearOverlapping, {}, {{3, 0}, {4, 0}}, Math::ClassifyCollinearOverlapping},
        {"shorter reversed over the end", {{0, 0}, {4, 0}}, {{6, 0}, {3, 0}}, Math::ClassifyCollinearOverlapping, {}, {{3, 0}, {4, 0}}, Math::ClassifyCollinearOverlapping},
        {"shorter over the start", {{0, 0}, {4, 0}}, {{-1, 0}, {2, 0}}, Math::ClassifyCollinearOverlapping, {}, {{2, 0}, {0, 0}}, Math::ClassifyCollinearOverlapping},
        {"shorter reversed over the start", {{0, 0}, {4, 0}}, {{2, 0}, {-1, 0}}, Math::ClassifyCollinearOverlapping, {}, {{2, 0}, {0, 0}}, Math::ClassifyCollinearOverlapping},
        {"longer contains this", {{1, 0}, {2, 0}}, {{0, 0}, {4, 0}}, Math::ClassifyCollinearOverlapping, {}, {{1, 0}, {2, 0}}, Math::ClassifyCollinearOverlapping},
        {"longer over this end", {{3, 0}, {5, 0}}, {{0, 0}, {4, 0}}, Math::ClassifyCollinearOverlapping, {}, {{3, 0}, {4, 0}}, Math::ClassifyCollinearOverlapping},
        {"longer reversed over this end", {{3, 0}, {5, 0}}, {{4, 0}, {0, 0}}, Math::ClassifyCollinearOverlapping, {}, {{3, 0}, {4, 0}}, Math::ClassifyCollinearOverlapping},
        {"longer over this start", {{-1, 0}, {1, 0}}, {{0, 0}, {4, 0}}, Math::ClassifyCollinearOverlapping, {}, {{1, 0}, {0, 0}}, Math::ClassifyCollinearOverlapping},
        {"vertical, parameters on y", {{0, 0}, {0, 4}}, {{0, 3}, {0, 6}}, Math::ClassifyCollinearOverlapping, {}, {{0, 3}, {0, 4}}, Math::ClassifyCollinearOverlapping},
        {"collinear disjoint", {{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}, Math::ClassifyCollinearDisjoint, {}, {}, Math::ClassifyCollinearDisjoint},
        // Offset 0.1: within the unnormalised tolerance, so still "collinear"; the strict form
        // calls it parallel.
        {"nearly collinear", {{0, 0}, {4, 0}}, {{0, 0.1f}, {4, 0.1f}}, Math::ClassifyCollinearOverlapping, {}, {{0, 0}, {4, 0}}, Math::ClassifyParallel},
    };
    for (const Case& c : cases) {
        Vector2D point = kUnwritten;
        // Both ends start as the sentinel, because a default segment could be mistaken for a real
        // result.
        LineSegment2D overlap(kUnwritten, kUnwritten);
        EXPECT_EQ(c.first.ClassifyToLineSegment(c.second, point, overlap), c.expected) << c.name;
        // Only a crossing may write the point. For the other codes, including a collinear overlap,
        // the sentinel has to survive.
        if (c.expected == Math::ClassifyCrossing)
            EXPECT_VEC2_NEAR(point, c.point.x, c.point.y);
        else
            EXPECT_EQ(point, kUnwritten) << c.name;
        // The ends are compared one by one, so an overlap with a and b swapped fails the row.
        if (c.expected == Math::ClassifyCollinearOverlapping) {
            EXPECT_EQ(overlap.a, c.overlap.a) << c.name;
            EXPECT_EQ(overlap.b, c.overlap.b) << c.name;
        } else {
            EXPECT_EQ(overlap.a, kUnwritten) << c.name;
        }
        // This form returns only a code. It differs from the method above in the last row alone,
        // which is why the table carries a separate expected value for it.
        EXPECT_EQ(Math::ClassifyLineSegments(c.first, c.second), c.withoutPoints) << c.name;
    }
}

TEST(LineSegment2D, DirectionTests)
{
    const LineSegment2D x({0, 0}, {2, 0});
    // Perpendicular looks at directions only: (2, 0) and (0, 3) have a dot product of 0 although
    // the two segments never meet.
    const LineSegment2D y({5, 5}, {5, 8});
    const LineSegment2D shiftedX({0, 1}, {3, 1});
    const LineSegment2D alongX({3, 0}, {7, 0});
    EXPECT_TRUE(x.Perpendicular(y));
    EXPECT_FALSE(x.Perpendicular(shiftedX));
    EXPECT_TRUE(x.Parallel(shiftedX));
    EXPECT_FALSE(x.Parallel(y));
    // Parallel is not enough here: the segments run the same way but lie one unit apart.
    EXPECT_FALSE(x.Alligned(shiftedX));
    // Sharing a line is enough, and touching is not required: x ends at 2 and alongX starts at 3.
    EXPECT_TRUE(x.Alligned(alongX));

    // Segments report radians, so a right angle is pi / 2 and opposite directions give pi. The
    // angle is between directions from a to b, which is why the reversed one gives pi and not 0.
    EXPECT_NEAR(x.AngleBetween(LineSegment2D({0, 0}, {0, 3})), 1.5707964f, 1e-6f);
    EXPECT_NEAR(x.AngleBetween(LineSegment2D({0, 0}, {-1, 0})), 3.1415927f, 1e-6f);
    // Parallel directions give 0, not a rounding NaN.
    const float parallel = LineSegment2D({0, 0}, {0.3f, 0.7f}).AngleBetween(LineSegment2D({1, 1}, {1.3f, 1.7f}));
    EXPECT_FALSE(std::isnan(parallel));
    EXPECT_NEAR(parallel, 0.0f, 1e-3f);
}

TEST(LineSegment2D, ClassifyToCircle)
{
    const Circle2D unit({0, 0}, 1.0f);
    struct Case {
        const char* name;
        LineSegment2D segment;
        int expected;
        Vector2D first, second;
    };
    // Points are listed in the order met from a to b, so reversing the segment swaps them. An
    // intersection counts only within the ends: from the centre to (2, 0) the circle is met at
    // parameters -0.5 and 0.5, and just the second is kept. The segment inside the circle has both
    // intersections beyond its ends, so it reports none, as does one that passes outside. The row
    // (1,1)-(2,1) would touch at (0, 1), which is parameter -1, before a.
    const Case cases[] = {
        {"through", {{-2, 0}, {2, 0}}, Math::ClassifyTwoIntersections, {-1, 0}, {1, 0}},
        {"through, reversed", {{2, 0}, {-2, 0}}, Math::ClassifyTwoIntersections, {1, 0}, {-1, 0}},
        {"from the centre", {{0, 0}, {2, 0}}, Math::ClassifyOneIntersection, {1, 0}, kUnwritten},
        {"into the circle", {{-2, 0}, {0, 0}}, Math::ClassifyOneIntersection, {-1, 0}, kUnwritten},
        {"touching", {{-2, 1}, {2, 1}}, Math::ClassifyTangent, {0, 1}, kUnwritten},
        {"touching beyond the end", {{1, 1}, {2, 1}}, Math::ClassifyNoIntersection, kUnwritten, kUnwritten},
        {"wholly inside", {{-0.5f, 0}, {0.5f, 0}}, Math::ClassifyNoIntersection, kUnwritten, kUnwritten},
        {"missing", {{-2, 2}, {2, 2}}, Math::ClassifyNoIntersection, kUnwritten, kUnwritten},
        {"short of the circle", {{-3, 0}, {-2, 0}}, Math::ClassifyNoIntersection, kUnwritten, kUnwritten},
    };
    for (const Case& c : cases) {
        Vector2D first = kUnwritten, second = kUnwritten;
        EXPECT_EQ(c.segment.ClassifyToCircle(unit, first, second), c.expected) << c.name;
        EXPECT_VEC2_NEAR(first, c.first.x, c.first.y);
        EXPECT_VEC2_NEAR(second, c.second.x, c.second.y);

        // The circle's method must give the same code and the same points in the same order, so
        // callers can start from either shape.
        Vector2D circleFirst = kUnwritten, circleSecond = kUnwritten;
        EXPECT_EQ(unit.ClassifyToLineSegment(c.segment, circleFirst, circleSecond), c.expected) << c.name;
        EXPECT_EQ(circleFirst, first);
        EXPECT_EQ(circleSecond, second);
    }
}

TEST(LineSegment2D, TangentAllowsTheTolerance)
{
    // With a unit circle at the origin, a horizontal segment at height y touches when y = 1 and
    // cuts twice when y is smaller, so the height alone steers the cases below.
    const Circle2D unit({0, 0}, 1.0f);
    Vector2D point = kUnwritten;
    EXPECT_TRUE(LineSegment2D({-2, 1}, {2, 1}).Tangent(unit, point));
    EXPECT_VEC2_NEAR(point, 0.0f, 1.0f);

    point = kUnwritten;
    // disc = 16 * 4 * (1 - y^2) with y = 1 - 1e-6: about 1.3e-4, within 0.0005.
    EXPECT_TRUE(LineSegment2D({-2, 0.999999f}, {2, 0.999999f}).Tangent(unit, point));
    // The touching point is at the middle parameter, 0.5, so x is 0 even though the segment is
    // slightly too low for an exact touch.
    EXPECT_NEAR(point.x, 0.0f, 1e-5f);

    point = kUnwritten;
    // Here disc = 64 * (1 - 0.81) = 12.16, far outside the tolerance, so these are two real
    // intersections.
    EXPECT_FALSE(LineSegment2D({-2, 0.9f}, {2, 0.9f}).Tangent(unit, point));
    // The line does touch the circle, but at (0, 1), before the segment begins. The check after it
    // covers both refusals, since point is not reset between them.
    EXPECT_FALSE(LineSegment2D({1, 1}, {2, 1}).Tangent(unit, point));
    EXPECT_EQ(point, kUnwritten);
}

TEST(LineSegment2D, ClassifyToRay)
{
    struct Case {
        const char* name;
        LineSegment2D segment;
        Math::Ray2D ray;
        int expected;
        Vector2D point;
        LineSegment2D overlap;
    };
    const Vector2D u = kUnwritten;
    // On a shared line the result depends on how many ends lie ahead of the ray's origin. With
    // both ends ahead or on it, the segment comes back as given. With one ahead and one behind,
    // the overlap runs from the end ahead to the origin, whichever of a and b that is:
    // (2,0)-(-2,0) and its reverse both give (2,0)-(0,0). With one end on the origin and the other
    // behind, they share a single point, which is reported as a crossing with no overlap. With
    // both behind they are disjoint.
    const Case cases[] = {
        {"crossing", {{0, -1}, {0, 1}}, {{-1, 0}, {1, 0}}, Math::ClassifyCrossing, {0, 0}, {u, u}},
        {"segment behind the ray", {{0, -1}, {0, 1}}, {{1, 0}, {1, 0}}, Math::ClassifyNoIntersection, u, {u, u}},
        {"line crosses beyond the segment", {{0, 1}, {0, 2}}, {{-1, 0}, {1, 0}}, Math::ClassifyNoIntersection, u, {u, u}},
        {"parallel", {{0, 1}, {4, 1}}, {{0, 0}, {1, 0}}, Math::ClassifyParallel, u, {u, u}},
        {"segment ahead", {{2, 0}, {4, 0}}, {{0, 0}, {1, 0}}, Math::ClassifyCollinearOverlapping, u, {{2, 0}, {4, 0}}},
        {"segment from the origin", {{2, 0}, {0, 0}}, {{0, 0}, {1, 0}}, Math::ClassifyCollinearOverlapping, u, {{2, 0}, {0, 0}}},
        {"a ahead, b behind", {{2, 0}, {-2, 0}}, {{0, 0}, {1, 0}}, Math::ClassifyCollinearOverlapping, u, {{2, 0}, {0, 0}}},
        {"b ahead, a behind", {{-2, 0}, {2, 0}}, {{0, 0}, {1, 0}}, Math::ClassifyCollinearOverlapping, u, {{2, 0}, {0, 0}}},
        {"a at the origin, b behind", {{0, 0}, {-2, 0}}, {{0, 0}, {1, 0}}, Math::ClassifyCrossing, {0, 0}, {u, u}},
        {"b at the origin, a behind", {{-2, 0}, {0, 0}}, {{0, 0}, {1, 0}}, Math::ClassifyCrossing, {0, 0}, {u, u}},
        {"segment behind on the line", {{-4, 0}, {-2, 0}}, {{0, 0}, {1, 0}}, Math::ClassifyCollinearDisjoint, u, {u, u}},
        {"vertical, parameters on y", {{0, 3}, {0, 5}}, {{0, 0}, {0, -1}}, Math::ClassifyCollinearDisjoint, u, {u, u}},
    };
    // Point and overlap are checked in each row, so a result that fills one of them must leave the
    // other untouched.
    for (const Case& c : cases) {
        Vector2D point = kUnwritten;
        LineSegment2D overlap(kUnwritten, kUnwritten);
        EXPECT_EQ(c.segment.ClassifyToRay(c.ray, point, overlap), c.expected) << c.name;
        EXPECT_VEC2_NEAR(point, c.point.x, c.point.y);
        EXPECT_EQ(overlap.a, c.overlap.a) << c.name;
        EXPECT_EQ(overlap.b, c.overlap.b) << c.name;
    }
}

TEST(LineSegment2D, ClassifyToLine)
{
    struct Case {
        const char* name;
        LineSegment2D segment;
        Math::Line2D line;
        int expected;
        Vector2D point;
    };
    // There is no overlap output: a segment on the line lies on it as a whole, so the code says
    // enough. In the first row (-5, 0.5) + 2.5 * (2, 0) = (0, 0.5). In the second the line meets x
    // = 0 at y = 0, below the segment, which starts at y = 1.
    const Case cases[] = {
        {"crossing", {{0, -1}, {0, 1}}, {{-5, 0.5f}, {2, 0}}, Math::ClassifyCrossing, {0, 0.5f}},
        {"line misses the segment", {{0, 1}, {0, 2}}, {{-5, 0}, {1, 0}}, Math::ClassifyNoIntersection, kUnwritten},
        {"parallel", {{0, 1}, {4, 1}}, {{0, 0}, {-1, 0}}, Math::ClassifyParallel, kUnwritten},
        {"on the line", {{0, 0}, {4, 0}}, {{9, 0}, {-1, 0}}, Math::ClassifyCollinearOverlapping, kUnwritten},
    };
    for (const Case& c : cases) {
        Vector2D point = kUnwritten;
        EXPECT_EQ(c.segment.ClassifyToLine(c.line, point), c.expected) << c.name;
        EXPECT_VEC2_NEAR(point, c.point.x, c.point.y);
    }
}
