/*
 * Checks how two circles are classified against each other, with the points where they meet, and
 * how circles and line segments are stored and read back. The classification is a table of pairs
 * run through one loop. The storage test writes both shapes to one memory file, reads them in the
 * same order, then reads from copies cut short.
 */
#include "math/Math_Circle2D.h"

#include <gtest/gtest.h>

#include "math/Math_ClassifyResult.h"
#include "math/Math_LineSegment2D.h"
#include "core/Core_File.h"
#include "math/Math_TestHelpers.h"

using Math::Circle2D;
using Math::Vector2D;

TEST(Circle2D, DefaultIsTheUnitCircle)
{
    const Circle2D circle;
    EXPECT_EQ(circle.centre, Vector2D(0, 0));
    EXPECT_EQ(circle.radius, 1.0f);
}

TEST(Circle2D, ClassifyToCircle)
{
    // A marker no case can produce as a meeting point; where a row expects u, the call must leave
    // that output untouched.
    const Vector2D u(-99.0f, -99.0f);
    struct Case {
        const char* name;
        Circle2D first, second;
        int expected;
        Vector2D one, two;
    };
    // Two unit circles at distance 1 cross halfway, at x = 0.5 and y = ±sqrt(1 - 0.25). The first
    // point is the one to the left when looking from the first centre to the second, hence
    // negative x for the pair along y.
    const Case cases[] = {
        {"other inside", {{0, 0}, 5}, {{1, 0}, 1}, Math::ClassifyContains, u, u},
        {"this inside", {{1, 0}, 1}, {{0, 0}, 5}, Math::ClassifyInside, u, u},
        {"identical", {{2, 3}, 1.5f}, {{2, 3}, 1.5f}, Math::ClassifyCollinearOverlapping, u, u},
        {"touching inside", {{0, 0}, 3}, {{1, 0}, 2}, Math::ClassifyTouchInside, {3, 0}, u},
        {"touching inside, other larger", {{1, 0}, 2}, {{0, 0}, 3}, Math::ClassifyTouchInside, {3, 0}, u},
        {"apart", {{0, 0}, 1}, {{3, 0}, 1}, Math::ClassifyOutside, u, u},
        {"touching outside", {{0, 0}, 1}, {{2, 0}, 1}, Math::ClassifyTouchOutside, {1, 0}, u},
        {"crossing", {{0, 0}, 1}, {{1, 0}, 1}, Math::ClassifyTwoIntersections, {0.5f, 0.8660254f}, {0.5f, -0.8660254f}},
        {"crossing along y", {{0, 0}, 1}, {{0, 1}, 1}, Math::ClassifyTwoIntersections, {-0.8660254f, 0.5f}, {0.8660254f, 0.5f}},
    };
    for (const Case& c : cases) {
        Vector2D one = u, two = u;
        EXPECT_EQ(c.first.ClassifyToCircle(c.second, one, two), c.expected) << c.name;
        EXPECT_VEC2_NEAR(one, c.one.x, c.one.y);
        EXPECT_VEC2_NEAR(two, c.two.x, c.two.y);
    }
}

TEST(Circle2D, StoredFormsOfCirclesAndSegments)
{
    Core::MemoryFile file;
    Circle2D({1, 2}, 3).Write(file);
    // Three floats make 12 bytes; the segment's four add 16 for a total of 28.
    EXPECT_EQ(file.GetBuffer().GetSize(), 12);
    Math::LineSegment2D({1, 2}, {3, 4}).Write(file);
    EXPECT_EQ(file.GetBuffer().GetSize(), 28);

    Circle2D circle;
    circle.Read(file);
    EXPECT_EQ(circle.centre, Vector2D(1, 2));
    EXPECT_EQ(circle.radius, 3.0f);
    Math::LineSegment2D segment;
    segment.Read(file);
    EXPECT_EQ(segment.a, Vector2D(1, 2));
    EXPECT_EQ(segment.b, Vector2D(3, 4));

    // Cut inside the radius and inside b: nothing of either shape changes.
    Core::MemoryFile cutCircle(file.GetBuffer().GetData(), 10);
    Circle2D keptCircle({7, 7}, 7);
    keptCircle.Read(cutCircle);
    EXPECT_EQ(keptCircle.centre, Vector2D(7, 7));
    EXPECT_EQ(keptCircle.radius, 7.0f);
    // The segment starts after the circle's 12 bytes; 14 bytes reach halfway into b.y.
    Core::MemoryFile cutSegment(file.GetBuffer().GetData() + 12, 14);
    Math::LineSegment2D keptSegment({7, 7}, {8, 8});
    keptSegment.Read(cutSegment);
    EXPECT_EQ(keptSegment.a, Vector2D(7, 7));
    EXPECT_EQ(keptSegment.b, Vector2D(8, 8));
}
