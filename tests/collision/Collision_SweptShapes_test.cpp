// The swept-shape geometry on its own: small shapes at the start and end of one sub-step, with
// the contacts worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/Collision_SweptShapes.h"

using namespace Collision2D;
using Sweep::ContactEvent;
using Sweep::Contacts;
using Math::Point2D;
using Math::Vector2D;

namespace {

// An absolute tolerance, not a relative one: the largest value compared is a penetration of 11,
// where float rounding is still far below 1e-4.
constexpr float kTolerance = 1e-4f;

// What a test should list: no entry means nothing found.
struct Expected {
    // The case tables fill this struct by position, so the order of the fields matters:
    // approached, events, value, point, normal, penetration. The defaults are what a case with no
    // contact keeps.
    bool approached = false;
    std::vector<ContactEvent> events;
    // The first entry's value, contact point, normal and penetration.
    float value = 0.0f;
    Point2D point;
    Vector2D normal;
    float penetration = 0.0f;
};

// The value, point, normal and penetration stay at zero and are not compared, because
// ExpectContacts returns early on an empty list. The flag is still a parameter since a sweep can
// close in on a shape and yet not reach it.
Expected Nothing(bool approached)
{
    Expected expected;
    expected.approached = approached;
    return expected;
}

// Compares the flag, the number and kind of all entries, and then the geometry of the first
// entry's first contact only. A caller that expects a second contact point has to check it itself.
void ExpectContacts(const Contacts& found, const Expected& expected, const std::string& name)
{
    // Every case fails on the same lines in here, so the trace is what tells which case a failure
    // belongs to.
    SCOPED_TRACE(name);
    EXPECT_EQ(found.approached, expected.approached);
    // An assertion rather than an expectation, because the loop below indexes the expected events
    // by the found count. On a mismatch it leaves this helper only; the calling test goes on with
    // its next case.
    ASSERT_EQ(found.size(), static_cast<int>(expected.events.size()));
    for (int i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i].event, expected.events[static_cast<std::size_t>(i)]) << "entry " << i;
    // Without this return a matching empty result would go on to read entry 0, which isn't there.
    if (found.empty())
        return;
    EXPECT_NEAR(found[0].value, expected.value, kTolerance);
    EXPECT_NEAR(found[0].first.point.x, expected.point.x, kTolerance);
    EXPECT_NEAR(found[0].first.point.y, expected.point.y, kTolerance);
    EXPECT_NEAR(found[0].first.normal.x, expected.normal.x, kTolerance);
    EXPECT_NEAR(found[0].first.normal.y, expected.normal.y, kTolerance);
    EXPECT_NEAR(found[0].first.penetration, expected.penetration, kTolerance);
}

// An object that moved by `displacement` over a one-step frame, seen from the origin.
Sweep::SubStep Moved(const Vector2D& displacement)
{
    // With a step of 1 the sub-step covers the whole frame, so the displacement is also the
    // distance moved in the sub-step. The other motion fields keep their defaults.
    Sweep::SubStep moving;
    moving.motion.displacement = displacement;
    moving.step = 1.0f;
    return moving;
}

} // namespace

TEST(SweptShapes, FrameMotionPlacesTurnsAndCarries)
{
    Sweep::FrameMotion motion;
    motion.oldPosition = Point2D(10.0f, 0.0f);
    motion.displacement = Vector2D(0.0f, 4.0f);
    motion.rotation = 90.0f;
    // Half the time gives half the turn and half the displacement: (1, 0) turned by 45 degrees is
    // (0.707, 0.707), then (10, 0) and (0, 2) are added, giving (10.707, 2.707).
    const Point2D half = motion.AtTime(Point2D(1.0f, 0.0f), 0.5f);
    EXPECT_NEAR(half.x, 10.0f + 0.70710678f, kTolerance);
    EXPECT_NEAR(half.y, 2.0f + 0.70710678f, kTolerance);
    // The old position plays no part here: (1, 0) turned by 90 degrees is (0, 1), and adding (0,
    // 4) gives (0, 5) with no trace of the 10.
    const Point2D there = motion.ByDelta(Point2D(1.0f, 0.0f), 1.0f);
    EXPECT_NEAR(there.x, 0.0f, kTolerance);
    EXPECT_NEAR(there.y, 5.0f, kTolerance);
    // The expected result fixes the order, turn first and then subtract: (1, 0) turned by -90
    // degrees is (0, -1), less (0, 4) is (0, -5). Subtracting first would give (-4, -1). It
    // therefore doesn't undo ByDelta for a motion that turns.
    const Point2D back = motion.ByNegativeDelta(Point2D(1.0f, 0.0f), 1.0f);
    EXPECT_NEAR(back.x, 0.0f, kTolerance);
    EXPECT_NEAR(back.y, -5.0f, kTolerance);
    // A held point seen from an object that moved up by 4 travels down by 4.
    const Vector2D path = Moved(Vector2D(0.0f, 4.0f)).RelativePath(Point2D(3.0f, 3.0f));
    EXPECT_NEAR(path.x, 0.0f, kTolerance);
    EXPECT_NEAR(path.y, -4.0f, kTolerance);
}

TEST(SweptShapes, CircleAgainstCircle)
{
    // The normal points from the held circle towards the moving one. In the first case the radii
    // sum to 2, so the circles touch when the moving centre is at x = 3, which is 3 / 10 = 0.3.
    // The penetration is taken at the frame's end: the leading edge at 11 less the contact at 4 is
    // 7.
    struct Case {
        const char* name;
        Point2D c0, c1;
        Math::Circle2D held;
        Expected expected;
    };
    // A unit circle moving from (0, 0) to (10, 0), ending the frame at (10, 0).
    const Case cases[] = {
        {"meets a third of the way", Point2D(0, 0), Point2D(10, 0), Math::Circle2D(Point2D(5, 0), 1.0f),
         {true, {ContactEvent::Crossing}, 0.3f, Point2D(4, 0), Vector2D(-1, 0), 7.0f}},
        {"already overlapping", Point2D(0, 0), Point2D(10, 0), Math::Circle2D(Point2D(1, 0), 1.0f),
         {true, {ContactEvent::Overlap}, 1.0f, Point2D(0, 0), Vector2D(-1, 0), 11.0f}},
        {"passes beside", Point2D(0, 0), Point2D(10, 0), Math::Circle2D(Point2D(5, 3), 1.0f), Nothing(true)},
        {"out of reach this sub-step", Point2D(0, 0), Point2D(10, 0), Math::Circle2D(Point2D(20, 0), 1.0f),
         Nothing(true)},
        {"moving away", Point2D(0, 0), Point2D(-10, 0), Math::Circle2D(Point2D(5, 0), 1.0f), Nothing(false)},
        {"not moving", Point2D(0, 0), Point2D(0, 0), Math::Circle2D(Point2D(1, 0), 1.0f), Nothing(false)},
    };
    // The frame's end stays (10, 0) for every case, even those whose sub-step ends elsewhere.
    // Those expect no contact, so no penetration is compared for them.
    for (const Case& c : cases)
        ExpectContacts(Sweep::SweepCircleAgainstCircle(c.c0, c.c1, 1.0f, Point2D(10, 0), c.held), c.expected, c.name);
}

TEST(SweptShapes, MovingCircleAgainstRestingShapes)
{
    // A unit circle falling from (0, 5) to (0, -5) onto a resting segment along the x axis: its
    // lowest point meets the segment after 4 of 10 units.
    const Math::LineSegment2D floor(Point2D(-5, 0), Point2D(5, 0));
    // Approached is expected to be false throughout this test even when a contact is found, unlike
    // in the sweeps against held shapes. At the end the lowest point is at y = -6, hence the
    // penetration of 6.
    ExpectContacts(Sweep::SweepMovingCircleAgainstRestingSegment(Sweep::SubStep{}, Point2D(0, 5), Point2D(0, -5), 1.0f,
                                                                 1.0f, Point2D(0, -5), floor),
                   {false, {ContactEvent::Crossing}, 0.4f, Point2D(0, 0), Vector2D(0, 1), 6.0f}, "falls on segment");
    // The centre stops at y = 3, so the lowest point only gets down to y = 2.
    ExpectContacts(Sweep::SweepMovingCircleAgainstRestingSegment(Sweep::SubStep{}, Point2D(0, 5), Point2D(0, 3), 1.0f,
                                                                 1.0f, Point2D(0, 3), floor),
                   Nothing(false), "stops short of the segment");

    // Against a resting circle the overlap's penetration is measured where the frame began.
    const Math::Circle2D resting(Point2D(5, 0), 1.0f);
    ExpectContacts(Sweep::SweepMovingCircleAgainstRestingCircle(Point2D(0, 0), Point2D(10, 0), 1.0f, Point2D(10, 0),
                                                                Point2D(0, 0), resting),
                   {false, {ContactEvent::Crossing}, 0.3f, Point2D(4, 0), Vector2D(-1, 0), 7.0f}, "meets circle");
    // The circle's leading edge starts at x = 5 and the resting circle's near side is at x = 4, so
    // the penetration is 1. Measured at the frame's end, as for a crossing, it would be 11 - 4 =
    // 7.
    ExpectContacts(Sweep::SweepMovingCircleAgainstRestingCircle(Point2D(4, 0), Point2D(10, 0), 1.0f, Point2D(10, 0),
                                                                Point2D(4, 0), resting),
                   {false, {ContactEvent::Overlap}, 1.0f, Point2D(4, 0), Vector2D(-1, 0), 1.0f}, "starts inside");
}

TEST(SweptShapes, SegmentAgainstSegment)
{
    // The flat and tilted cases differ only in the height of end b. At y = 3 it would need 3 / 4
    // of the fall to reach the floor, while end a needs 2 / 4, so end a alone gives the contact at
    // 0.5.
    struct Case {
        const char* name;
        Math::LineSegment2D start, end;
        Expected expected;
    };
    // Moving segments facing down (their left normal points down) against a held floor.
    const Case cases[] = {
        {"falls flat", Math::LineSegment2D(Point2D(1, 2), Point2D(-1, 2)),
         Math::LineSegment2D(Point2D(1, -2), Point2D(-1, -2)),
         {true, {ContactEvent::Flat}, 0.5f, Point2D(1, 0), Vector2D(0, 1), 2.0f}},
        {"tilted: the lower end first", Math::LineSegment2D(Point2D(1, 2), Point2D(-1, 3)),
         Math::LineSegment2D(Point2D(1, -2), Point2D(-1, -1)),
         {true, {ContactEvent::Crossing}, 0.5f, Point2D(1, 0), Vector2D(0, 1), 2.0f}},
        {"stops short", Math::LineSegment2D(Point2D(1, 4), Point2D(-1, 4)),
         Math::LineSegment2D(Point2D(1, 2), Point2D(-1, 2)), Nothing(true)},
    };
    for (const Case& c : cases) {
        Sweep::SegmentSweep sweep;
        // Both ends shift by the same amount in every case, so the displacement of end a describes
        // the whole motion and no rotation is needed.
        sweep.moving = Moved(c.end.a - c.start.a);
        sweep.start = c.start;
        sweep.end = c.end;
        // The frame ends with this sub-step, so the ends are the same as in the end segment. The
        // penetration of 2 follows from them: end a finishes at y = -2, two below the floor.
        sweep.aEnd = c.end.a;
        sweep.bEnd = c.end.b;
        sweep.fixed = Math::LineSegment2D(Point2D(-5, 0), Point2D(5, 0));
        sweep.alongNormalByNormal = true;
        // Takes no arguments, so it has to come after the segments are filled in and before the
        // sweep.
        sweep.SetNormals();
        const Contacts found = Sweep::SweepSegmentAgainstSegment(sweep);
        ExpectContacts(found, c.expected, c.name);
        // A flat landing touches at both ends of the moving segment. ExpectContacts has covered
        // end a at (1, 0), which leaves end b at (-1, 0) to check here.
        if (c.expected.events == std::vector<ContactEvent>{ContactEvent::Flat}) {
            EXPECT_NEAR(found[0].second.point.x, -1.0f, kTolerance);
            EXPECT_NEAR(found[0].second.point.y, 0.0f, kTolerance);
        }
        // The hit flag has to agree with the list: set when a contact is expected, clear when none
        // is.
        EXPECT_EQ(found.hit, !c.expected.events.empty()) << c.name;
    }

    // Rising away from the floor finds nothing and sees no approach.
    Sweep::SegmentSweep away;
    away.moving = Moved(Vector2D(0, 2));
    away.start = Math::LineSegment2D(Point2D(1, 2), Point2D(-1, 2));
    away.end = Math::LineSegment2D(Point2D(1, 4), Point2D(-1, 4));
    away.fixed = Math::LineSegment2D(Point2D(-5, 0), Point2D(5, 0));
    away.SetNormals();
    const Contacts none = Sweep::SweepSegmentAgainstSegment(away);
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.hit);
}

TEST(SweptShapes, SegmentEndAndCircleAgainstHeldShapes)
{
    // A segment (facing down) that came down by 4 onto a held circle around (0, 0.5): traced back,
    // the circle's top (0, 1.5) is where they met, after 2.5 of the 4 units.
    const Math::LineSegment2D segment(Point2D(2, 0), Point2D(-2, 0));
    // The segment is given where it ended, at y = 0, so it began at y = 4. It reaches the circle's
    // top after 4 - 1.5 = 2.5 units, 2.5 / 4 = 0.625, and the remaining 1.5 is the penetration.
    ExpectContacts(Sweep::SweepSegmentEndAgainstCircle(Moved(Vector2D(0, -4)), segment,
                                                       Math::Circle2D(Point2D(0, 0.5f), 1.0f), 0.0f),
                   {true, {ContactEvent::Crossing}, 0.625f, Point2D(0, 1.5f), Vector2D(0, 1), 1.5f}, "segment end");
    // The circle's lowest point is at y = 4, well above the segment's end position at y = 0, and
    // here no approach is reported either.
    ExpectContacts(Sweep::SweepSegmentEndAgainstCircle(Moved(Vector2D(0, -4)), segment,
                                                       Math::Circle2D(Point2D(0, 5), 1.0f), 0.0f),
                   Nothing(false), "circle clear of the segment");

    // A unit circle rising from (0, -5) to (0, 5) against a held segment along the x axis that
    // faces down: its top meets the segment after 4 of 10 units.
    ExpectContacts(Sweep::SweepCircleAgainstSegment(Sweep::SubStep{}, Point2D(0, -5), Point2D(0, 5), 1.0f,
                                                    Point2D(0, 5), segment),
                   {true, {ContactEvent::Crossing}, 0.4f, Point2D(0, 0), Vector2D(0, -1), 6.0f}, "circle rises");
}

TEST(SweptShapes, RestingClassifications)
{
    using Math::Circle2D;
    using Math::LineSegment2D;
    using Sweep::ContactPoints;
    // The expected number counts the points where the outlines meet. A shape lying wholly inside a
    // circle therefore counts as 0, the same as one that is apart from it.
    struct Case {
        const char* name;
        int expected;
        // Classifies into a fresh list, as the pass does, and gives the points found.
        int (*found)();
    };
    // Static so that the lambdas below can use them without capturing; a lambda with a capture
    // wouldn't convert to the plain function pointer in Case.
    static const LineSegment2D across(Point2D(-1, 0), Point2D(1, 0));
    static const LineSegment2D longAcross(Point2D(-5, 0), Point2D(5, 0));
    const Case cases[] = {
        {"segments cross", 1,
         [] {
             // Each lambda gives 0 when the classification returns false, so a single number
             // checks both the returned result and the count.
             ContactPoints p;
             return Sweep::ClassifySegmentSegment(across, LineSegment2D(Point2D(0, -1), Point2D(0, 1)), p) ? p.count : 0;
         }},
        {"segments overlap on a line", 2,
         [] {
             // The segments share the stretch from x = 0 to x = 1, and its two ends are the points
             // counted.
             ContactPoints p;
             return Sweep::ClassifySegmentSegment(across, LineSegment2D(Point2D(0, 0), Point2D(3, 0)), p) ? p.count : 0;
         }},
        {"segments parallel", 0,
         [] {
             ContactPoints p;
             return Sweep::ClassifySegmentSegment(across, LineSegment2D(Point2D(-1, 3), Point2D(1, 3)), p) ? p.count : 0;
         }},
        {"segment through circle", 2,
         [] {
             ContactPoints p;
             return Sweep::ClassifySegmentCircle(longAcross, Circle2D(Point2D(0, 0), 1), p) ? p.count : 0;
         }},
        {"segment inside circle", 0,
         [] {
             // The ends are 1 from the centre and the radius is 5, so the segment never gets to
             // the outline.
             ContactPoints p;
             return Sweep::ClassifySegmentCircle(across, Circle2D(Point2D(0, 0), 5), p) ? p.count : 0;
         }},
        {"circle against segment", 2,
         [] {
             // The same shapes as in "segment through circle" with the arguments swapped; the
             // count has to stay 2.
             ContactPoints p;
             return Sweep::ClassifyCircleSegment(Circle2D(Point2D(0, 0), 1), longAcross, p) ? p.count : 0;
         }},
        {"circles cross", 2,
         [] {
             // Centres 1 apart with unit radii put the two crossings at x = 0.5, one above and one
             // below the axis.
             ContactPoints p;
             return Sweep::ClassifyCircleCircle(Circle2D(Point2D(0, 0), 1), Circle2D(Point2D(1, 0), 1), p) ? p.count : 0;
         }},
        {"circle inside circle", 0,
         [] {
             ContactPoints p;
             return Sweep::ClassifyCircleCircle(Circle2D(Point2D(0, 0), 1), Circle2D(Point2D(0, 0), 5), p) ? p.count : 0;
         }},
        {"circles apart", 0,
         [] {
             ContactPoints p;
             return Sweep::ClassifyCircleCircle(Circle2D(Point2D(0, 0), 1), Circle2D(Point2D(5, 0), 1), p) ? p.count : 0;
         }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found(), c.expected) << c.name;

    // The segment is 2 long and the centres below are 3 apart, yet the results have length 1, so
    // all three directions are normalised. CentreToCentre points from its first circle to its
    // second.
    EXPECT_EQ(Sweep::LeftNormal(across), Vector2D(0, 1));
    EXPECT_EQ(Sweep::RightNormal(across), Vector2D(0, -1));
    EXPECT_EQ(Sweep::CentreToCentre(Circle2D(Point2D(0, 0), 1), Circle2D(Point2D(0, 3), 1)), Vector2D(0, 1));
}
