// Shape-against-shape contacts of objects at rest: between two dynamic objects through the pair
// dispatcher, and between a dynamic object and the layer's static shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_Engine.h"
#include "Collision_TestObjects.h"

using namespace Collision2D;

namespace {

// The order of the ends matters: the left normal of a to b, (-dy, dx), decides which side the
// segment faces. Going from (0, 5) to (0, -5) faces +x.
struct SegmentShape {
    Math::Vector2D a, b;
    int userId;
};
struct CircleShape {
    Math::Vector2D centre;
    float radius;
    int userId;
};
// Segments come first in the braces, so a table entry of the form {{}, {...}} holds circles alone
// and {{...}, {}} holds segments alone.
struct Shapes {
    std::vector<SegmentShape> segments;
    std::vector<CircleShape> circles;
};

// Builds an actor with one animation of one frame, so the shapes are reached as animation 0, frame
// 0, the indices that the objects below pass to AddCollisionData.
std::unique_ptr<CollisionActor> MakeShapeActor(const Shapes& shapes)
{
    auto actor = std::make_unique<CollisionActor>();
    auto* animation = new CollisionAnimation();
    auto* frame = new CollisionFrame();
    // The square reaches 50 units to each side of the origin, which encloses the shapes used in
    // this file's tables. Shapes that reach further would need a larger square here.
    frame->SetBoundingRectangle(CollisionTest::Square(50), true);
    for (const SegmentShape& s : shapes.segments)
        frame->AddLineSegment(s.a, s.b, s.userId, true);
    for (const CircleShape& c : shapes.circles)
        frame->AddCircle(c.centre, c.radius, c.userId, true);
    animation->AddCollisionFrame(frame);
    actor->AddCollisionAnimation(animation);
    return actor;
}

// A shape-tested object resting at a position, ready for a pass.
struct RestingObject {
    RestingObject(const Shapes& shapes, Math::Point2D at, int slot) : actor(MakeShapeActor(shapes))
    {
        // The object gets a plain pointer to the actor, which this struct owns.
        object.AddCollisionData(actor.get(), 0, 0);
        object.SetCollisionType(1);
        // Without this switch an object that does not move is not tested when it is the calling
        // side, and the tests at rest would find nothing.
        object.SetUpdateOnIdle(true);
        // The slot is what partners see: their record's id has slot + kDynamicObjectBase in its
        // low part. Two objects in one test therefore need different slots.
        object.SetSlotIndex(slot);
        object.SetPosition(at);
        // Makes the old position equal to the new one, so the pass sees no motion. Without it the
        // placement itself would count as a move to this position. It has to come after
        // SetPosition and before BeginCollisionPass.
        object.ResetOldPositionAndOrientation();
        object.BeginCollisionPass();
    }
    // Refers to the first pair record inside the object's own results. It has meaning only after a
    // contact was recorded, so callers expect one before they read it.
    const DGEO_C& Geometry() { return object.GetResults().geometryResults[0]; }

    // Declared before object, so it is built first and destroyed last; the pointer the object
    // holds stays valid for the object's whole life.
    std::unique_ptr<CollisionActor> actor;
    DynamicObject object;
};

// Marks a point in the tables as not to be compared. The check looks at x alone, so an expected
// point must not have x = 99.
const Math::Vector2D kNone(99, 99);

// One row of the table for two resting objects. A record's kind follows the partner's shape, not
// the object's own: a segment of A against a circle of B gives A a circle record and B a segment
// record.
struct PairCase {
    const char* name;
    Shapes a, b;
    // Records in A's and B's DGEO_C: segment and circle sub-records.
    int aSegmentRecords, aCircleRecords, bSegmentRecords, bCircleRecords;
    // A's first record (of the kind the partner's shape gives).
    int points;
    // The normal is the one A receives; B is expected to hold its negation. The points are shared
    // by both sides.
    Math::Vector2D point0, point1, normal;
};

} // namespace

TEST(RestingShapes, PairsOfShapesOfTwoObjects)
{
    // Where B has a segment, A's normal is that segment's left normal: (0, -10) to (0, 10) gives
    // (-1, 0). Where A's segment meets a circle it is the negated left normal of A's own segment,
    // and between circles it points from B's centre to A's. Circles at rest count when their
    // outlines meet: centres 2 apart with radii 5 and 3 touch from inside at (5, 0), while radii 5
    // and 1 with centres 1 apart do not.
    const std::vector<PairCase> cases = {
        {"segments cross", {{{{-10, 0}, {10, 0}, 1}}, {}}, {{{{0, -10}, {0, 10}, 2}}, {}}, 1, 0, 1, 0, 1, {0, 0},
         kNone, {-1, 0}},
        {"collinear overlap", {{{{0, 0}, {10, 0}, 1}}, {}}, {{{{5, 0}, {20, 0}, 2}}, {}}, 1, 0, 1, 0, 2, kNone, kNone,
         {0, 1}},
        {"parallel apart", {{{{0, 0}, {10, 0}, 1}}, {}}, {{{{0, 5}, {10, 5}, 2}}, {}}, 0, 0, 0, 0, 0, kNone, kNone,
         kNone},
        {"segment through circle", {{{{-10, 0}, {10, 0}, 1}}, {}}, {{}, {{{0, 0}, 5, 2}}}, 0, 1, 1, 0, 2, {-5, 0},
         {5, 0}, {0, -1}},
        {"segment tangent to circle", {{{{-10, 5}, {10, 5}, 1}}, {}}, {{}, {{{0, 0}, 5, 2}}}, 0, 1, 1, 0, 1, {0, 5},
         kNone, {0, -1}},
        {"segment inside circle", {{{{-1, 0}, {1, 0}, 1}}, {}}, {{}, {{{0, 0}, 5, 2}}}, 0, 0, 0, 0, 0, kNone, kNone,
         kNone},
        {"circle across segment", {{}, {{{0, 0}, 5, 1}}}, {{{{-10, 3}, {10, 3}, 2}}, {}}, 1, 0, 0, 1, 2, {-4, 3},
         {4, 3}, {0, 1}},
        {"circles touch outside", {{}, {{{0, 0}, 3, 1}}}, {{}, {{{5, 0}, 2, 2}}}, 0, 1, 0, 1, 1, {3, 0}, kNone,
         {-1, 0}},
        {"circles touch inside", {{}, {{{0, 0}, 5, 1}}}, {{}, {{{2, 0}, 3, 2}}}, 0, 1, 0, 1, 1, {5, 0}, kNone,
         {-1, 0}},
        {"circle inside circle", {{}, {{{0, 0}, 5, 1}}}, {{}, {{{1, 0}, 1, 2}}}, 0, 0, 0, 0, 0, kNone, kNone, kNone},
        {"identical circles", {{}, {{{0, 0}, 5, 1}}}, {{}, {{{0, 0}, 5, 2}}}, 0, 0, 0, 0, 0, kNone, kNone, kNone},
        {"circles apart", {{}, {{{0, 0}, 2, 1}}}, {{}, {{{5, 0}, 2, 2}}}, 0, 0, 0, 0, 0, kNone, kNone, kNone},
        {"three pairs", {{{{-10, 1}, {10, 1}, 1}, {{-10, 2}, {10, 2}, 3}, {{-10, 3}, {10, 3}, 4}}, {}},
         {{{{0, -10}, {0, 10}, 2}}, {}}, 3, 0, 3, 0, 1, {0, 1}, kNone, {-1, 0}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        RestingObject a(c.a, Math::Vector2D(), 1);
        RestingObject b(c.b, Math::Vector2D(), 2);
        // One call fills the results of both objects; there is no second call from B's side.
        a.object.CollideWithDynamicObject(b.object, 3);

        // A's counts alone decide this, since a contact is recorded on both sides or on neither.
        const bool contact = c.aSegmentRecords + c.aCircleRecords > 0;
        ASSERT_EQ(a.object.GetResults().GetGeometriesNumber(), contact ? 1 : 0);
        ASSERT_EQ(b.object.GetResults().GetGeometriesNumber(), contact ? 1 : 0);
        if (!contact)
            continue;
        const DGEO_C& ga = a.Geometry();
        const DGEO_C& gb = b.Geometry();
        EXPECT_EQ(ga.currentLineSegmentsNumber, c.aSegmentRecords);
        EXPECT_EQ(ga.currentCirclesNumber, c.aCircleRecords);
        EXPECT_EQ(gb.currentLineSegmentsNumber, c.bSegmentRecords);
        EXPECT_EQ(gb.currentCirclesNumber, c.bCircleRecords);
        // Each side's id names the other object: A holds B's slot 2 and B holds A's slot 1, both
        // shifted by the base for dynamic objects.
        EXPECT_EQ(UnpackCollisionId(ga.id).low, 2 + kDynamicObjectBase);
        EXPECT_EQ(UnpackCollisionId(gb.id).low, 1 + kDynamicObjectBase);

        // B's shape kind selects the array to read in A's record, and A's kind the one in B's. The
        // two record types share the base ShapeContact_C, and the casts give both branches of the
        // conditional that one type.
        const bool partnerIsSegment = !c.b.segments.empty();
        const ShapeContact_C& ra = partnerIsSegment ? static_cast<const ShapeContact_C&>(ga.lineSegments[0])
                                                    : static_cast<const ShapeContact_C&>(ga.circles[0]);
        const bool ownIsSegment = !c.a.segments.empty();
        const ShapeContact_C& rb = ownIsSegment ? static_cast<const ShapeContact_C&>(gb.lineSegments[0])
                                                : static_cast<const ShapeContact_C&>(gb.circles[0]);
        ASSERT_EQ(ra.numberOfIntersectedPoints, c.points);
        ASSERT_EQ(rb.numberOfIntersectedPoints, c.points);
        for (int k = 0; k < c.points; ++k) {
            // Compared exactly, without a tolerance. Negating a zero component gives -0, which
            // still compares equal to 0.
            EXPECT_EQ(ra.normal[k].x, c.normal.x);
            EXPECT_EQ(ra.normal[k].y, c.normal.y);
            EXPECT_EQ(rb.normal[k].x, -c.normal.x);
            EXPECT_EQ(rb.normal[k].y, -c.normal.y);
            EXPECT_EQ(rb.contactPoint[k].x, ra.contactPoint[k].x);
            EXPECT_EQ(rb.contactPoint[k].y, ra.contactPoint[k].y);
        }
        // The collinear row leaves its points open because their order is not part of the
        // expectation; the next test checks them sorted.
        if (c.point0.x != kNone.x) {
            EXPECT_NEAR(ra.contactPoint[0].x, c.point0.x, 1e-4f);
            EXPECT_NEAR(ra.contactPoint[0].y, c.point0.y, 1e-4f);
        }
        if (c.point1.x != kNone.x) {
            EXPECT_NEAR(ra.contactPoint[1].x, c.point1.x, 1e-4f);
            EXPECT_NEAR(ra.contactPoint[1].y, c.point1.y, 1e-4f);
        }
        // At rest there is no motion left to undo, so the depth is zero even where a segment
        // passes right through a circle.
        EXPECT_EQ(ra.penetrationDistance, 0.0f);
        EXPECT_EQ(rb.penetrationDistance, 0.0f);
        // Each side names the partner's shape and its own.
        const int aUserId = ownIsSegment ? c.a.segments[0].userId : c.a.circles[0].userId;
        const int bUserId = partnerIsSegment ? c.b.segments[0].userId : c.b.circles[0].userId;
        EXPECT_EQ(ra.userId, static_cast<std::uint32_t>(bUserId));
        EXPECT_EQ(rb.userId, static_cast<std::uint32_t>(aUserId));
        // The own id goes into the array for the own shape's kind, and the same slot of the other
        // array holds kNoShapeUserId. A reader can tell from this which kind of own shape made the
        // point.
        EXPECT_EQ((ownIsSegment ? ra.myLineSegmentUserId : ra.myCircleUserId)[0], aUserId);
        EXPECT_EQ((partnerIsSegment ? rb.myLineSegmentUserId : rb.myCircleUserId)[0], bUserId);
        EXPECT_EQ((ownIsSegment ? ra.myCircleUserId : ra.myLineSegmentUserId)[0], kNoShapeUserId);
    }
}

TEST(RestingShapes, CollinearOverlapGivesTheEndsOfTheOverlap)
{
    RestingObject a({{{{0, 0}, {10, 0}, 1}}, {}}, Math::Vector2D(), 1);
    RestingObject b({{{{5, 0}, {20, 0}, 2}}, {}}, Math::Vector2D(), 2);
    a.object.CollideWithDynamicObject(b.object, 0);
    const LNS_C& record = a.Geometry().lineSegments[0];
    ASSERT_EQ(record.numberOfIntersectedPoints, 2);
    // The segments cover x from 0 to 10 and from 5 to 20, so they share 5 to 10. Taking the
    // minimum and maximum keeps the test independent of the order in which the two ends are
    // stored.
    const float low = std::min(record.contactPoint[0].x, record.contactPoint[1].x);
    const float high = std::max(record.contactPoint[0].x, record.contactPoint[1].x);
    EXPECT_EQ(low, 5.0f);
    EXPECT_EQ(high, 10.0f);
    EXPECT_EQ(record.contactPoint[0].y, 0.0f);
}

TEST(RestingShapes, ObjectsThatAreMovingOrNotUpdatedOnIdleAreNotTestedAtRest)
{
    RestingObject a({{{{-10, 0}, {10, 0}, 1}}, {}}, Math::Vector2D(), 1);
    RestingObject b({{{{0, -10}, {0, 10}, 2}}, {}}, Math::Vector2D(), 2);
    // The switch is off on the calling side alone; B still has it on, yet neither side gets a
    // record. The pass is begun again so that it starts with the changed setting.
    a.object.SetUpdateOnIdle(false);
    a.object.BeginCollisionPass();
    a.object.CollideWithDynamicObject(b.object, 0);
    EXPECT_EQ(a.object.GetResults().GetGeometriesNumber(), 0);
    EXPECT_EQ(b.object.GetResults().GetGeometriesNumber(), 0);
}

namespace {
class RestingAgainstStatics : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Group 7 is expected back as the zGroup part of the record's packed id.
        SetStaticZCollision(segment, 7);
        // Running from left to right makes the left normal point up, the (0, 1) that contacts with
        // this segment report.
        segment.AttachLineSegment(new Math::LineSegment2D(Math::Vector2D(-100, 0), Math::Vector2D(100, 0)));
        segment.SetUserId(77);
        segment.SetOwner(&segmentOwner);
        // The circle spans y from 30 to 50, well away from the segment at y = 0, so the two shapes
        // can be tested independently.
        circle.AttachCircle(new Math::Circle2D(Math::Vector2D(0, 40), 10));
        circle.SetUserId(88);
    }
    StaticCollisionLineSegment segment;
    StaticCollisionCircle circle;
    Core::Object segmentOwner;
};
} // namespace

TEST_F(RestingAgainstStatics, OneRecordCollectsAtMostFourPointsAndTheLastContactOverwrites)
{
    // Three circles across the segment give two points each.
    RestingObject a({{}, {{{-20, 0}, 5, 11}, {{0, 0}, 5, 12}, {{20, 0}, 5, 13}}}, Math::Vector2D(1, 0), 1);
    const std::uint8_t layer = 2;
    // Called directly on the static shape, without an engine or grid. The layer is passed by
    // address and comes back in the record's id.
    a.object.CollideWithStaticLineSegment(segment, &layer);
    const CollisionResults& results = a.object.GetResults();
    ASSERT_EQ(results.GetLineSegmentsNumber(), 1);
    const LNS_C& record = results.lineSegmentResults[0];
    ASSERT_EQ(record.numberOfIntersectedPoints, 4);
    // With the object at x = 1 the circles cross y = 0 at -24 and -14, at -4 and 6, and at 16 and
    // 26. The first two fill the four slots; the third then replaces slots 2 and 3, so the points
    // of circle 12 are lost and the owners read 11, 11, 13, 13.
    const float expectedX[4] = {-24, -14, 16, 26};
    const int expectedOwn[4] = {11, 11, 13, 13};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(record.contactPoint[k].x, expectedX[k], 1e-4f) << k;
        EXPECT_EQ(record.normal[k].x, 0.0f);
        EXPECT_EQ(record.normal[k].y, 1.0f);
        EXPECT_EQ(record.myCircleUserId[k], expectedOwn[k]);
        EXPECT_EQ(record.myLineSegmentUserId[k], kNoShapeUserId);
    }
    // The low part is the shape's own id plus a base for its kind, so static segments, static
    // circles and dynamic objects can share one field. Subtracting the matching base gives the
    // shape's id back.
    const UnpackedCollisionId id = UnpackCollisionId(record.id);
    EXPECT_EQ(id.low, static_cast<int>(segment.GetId()) + kStaticLineSegmentBase);
    EXPECT_EQ(id.layer, 2);
    EXPECT_EQ(id.zGroup, 7);
    EXPECT_EQ(record.userId, 77u);
    EXPECT_EQ(record.partnerOwner, &segmentOwner);
    EXPECT_EQ(record.contactPosition.x, 1.0f);
    EXPECT_EQ(record.penetrationDistance, 0.0f);
}

TEST_F(RestingAgainstStatics, SegmentAndCircleAgainstStaticCircle)
{
    // A segment crossing the static circle and a circle touching it from below.
    RestingObject a({{{{-20, 40}, {20, 40}, 5}}, {{{0, 25}, 5, 6}}}, Math::Vector2D(), 1);
    const std::uint8_t layer = 0;
    a.object.CollideWithStaticCircle(circle, &layer);
    const CollisionResults& results = a.object.GetResults();
    ASSERT_EQ(results.GetCirclesNumber(), 1);
    const CIR_C& record = results.circleResults[0];
    // Both own shapes write into the one record for this static circle: two points from the
    // segment at x = -10 and 10, then one from the circle, whose top at 25 + 5 meets the static
    // circle's bottom at 40 - 10.
    ASSERT_EQ(record.numberOfIntersectedPoints, 3);
    EXPECT_NEAR(record.contactPoint[0].x, -10, 1e-4f);
    EXPECT_NEAR(record.contactPoint[1].x, 10, 1e-4f);
    EXPECT_NEAR(record.contactPoint[2].y, 30, 1e-4f);
    // Right normal of the own segment, then from the static centre towards the own circle.
    EXPECT_EQ(record.normal[0].y, -1.0f);
    EXPECT_EQ(record.normal[1].y, -1.0f);
    EXPECT_EQ(record.normal[2].y, -1.0f);
    // Slots 0 and 1 belong to the segment and slot 2 to the circle, so each slot has to be looked
    // up in the array of its own kind.
    EXPECT_EQ(record.myLineSegmentUserId[0], 5);
    EXPECT_EQ(record.myCircleUserId[2], 6);
    EXPECT_EQ(record.userId, 88u);
    EXPECT_EQ(UnpackCollisionId(record.id).low, static_cast<int>(circle.GetId()) + kStaticCircleBase);

    // Nothing touching: the record stays for the next static shape.
    RestingObject far({{}, {{{0, -60}, 5, 6}}}, Math::Vector2D(), 2);
    // The far ball spans y from -65 to -55 and reaches neither static shape. A miss must leave the
    // counts at zero, not an empty record.
    far.object.CollideWithStaticCircle(circle, &layer);
    far.object.CollideWithStaticLineSegment(segment, &layer);
    EXPECT_EQ(far.object.GetResults().GetCirclesNumber(), 0);
    EXPECT_EQ(far.object.GetResults().GetLineSegmentsNumber(), 0);
}

TEST(RestingShapesScene, EnginePassRecordsIdleContactsWithObjectsAndStatics)
{
    CollisionEngine engine;
    engine.AddLayer();
    engine.SetLayerCollisionProperties(0, Math::Vector2D(-500, -500), 1000, 1000, 100);
    auto rodActor = MakeShapeActor({{{{-30, 0}, {30, 0}, 1}}, {}});
    auto ballActor = MakeShapeActor({{}, {{{0, 0}, 10, 2}}});
    auto* rodObject = new DynamicObject();
    rodObject->AddCollisionData(rodActor.get(), 0, 0);
    rodObject->SetCollisionType(1);
    // Set for the rod and left out for the ball. The pair is still recorded on both sides, so it
    // is enough that one of the two resting objects has it.
    rodObject->SetUpdateOnIdle(true);
    rodObject->SetCanCollid(0, true);
    auto* ballObject = new DynamicObject();
    ballObject->AddCollisionData(ballActor.get(), 0, 0);
    ballObject->SetCollisionType(1);
    ballObject->SetCanCollid(0, true);
    CollisionTest::TestGameObject rod("rod");
    CollisionTest::TestGameObject ball("ball");
    // The game object becomes the owner of its collision object, which is how partnerOwner can
    // later lead from a contact back to the other game object.
    rod.AddCollision(engine, rodObject, 0, Math::Vector2D(0, 0));
    // The ball of radius 10 reaches down to y = -5, and its outline cuts the rod's line at about x
    // = 16.3 and 33.7. The rod ends at 30, so it enters the ball without leaving it.
    ball.AddCollision(engine, ballObject, 0, Math::Vector2D(25, 5));
    auto* wall = new StaticCollisionLineSegment();
    // The wall crosses the rod at x = -10, away from the ball, so this contact is separate from
    // the one between the two objects.
    wall->AttachLineSegment(new Math::LineSegment2D(Math::Vector2D(-10, -50), Math::Vector2D(-10, 50)));
    engine.AddObject(wall, 0, Math::Vector2D());

    engine.Update(0.016f);

    const CollisionResults* rodResults = engine.GetDynamicObjectResults(rod.id);
    const CollisionResults* ballResults = engine.GetDynamicObjectResults(ball.id);
    ASSERT_NE(rodResults, nullptr);
    ASSERT_NE(ballResults, nullptr);
    ASSERT_EQ(rodResults->GetGeometriesNumber(), 1);
    ASSERT_EQ(ballResults->GetGeometriesNumber(), 1);
    EXPECT_EQ(rodResults->geometryResults[0].partnerOwner, &ball);
    EXPECT_EQ(ballResults->geometryResults[0].partnerOwner, &rod);
    // The rod's partner is a circle and the ball's partner is a segment, so the record kinds are
    // crossed here as well.
    EXPECT_EQ(rodResults->geometryResults[0].currentCirclesNumber, 1);
    EXPECT_EQ(ballResults->geometryResults[0].currentLineSegmentsNumber, 1);
    // Only the object updated on idle meets the static wall.
    EXPECT_EQ(rodResults->GetLineSegmentsNumber(), 1);
    EXPECT_NEAR(rodResults->lineSegmentResults[0].contactPoint[0].x, -10.0f, 1e-4f);
    EXPECT_EQ(ballResults->GetLineSegmentsNumber(), 0);
}

namespace {
// A shape-tested object moving from one position to another in this pass.
struct MovingObject : RestingObject {
    MovingObject(const Shapes& shapes, Math::Point2D from, Math::Point2D to, int slot)
        : RestingObject(shapes, from, slot)
    {
        // The base constructor left the old and the new position both at the start. Moving the new
        // one alone makes the pass cover the way from start to end, and the pass must be begun
        // again because the first one saw an object at rest.
        object.SetPosition(to);
        object.BeginCollisionPass();
    }
};

// Compares each coordinate within 1e-4, because contact places come out of float interpolation and
// rarely match a decimal value exactly.
void ExpectPoint(const Math::Vector2D& actual, float x, float y)
{
    EXPECT_NEAR(actual.x, x, 1e-4f);
    EXPECT_NEAR(actual.y, y, 1e-4f);
}

const Shapes kBall{{}, {{{0, 0}, 1, 21}}};
// Its left normal faces +x.
const Shapes kRod{{{{0, 5}, {0, -5}, 31}}, {}};
} // namespace

TEST(MovingShapes, CircleOvertakingACircleHitsItAndTheOtherGetsTheMirror)
{
    // Ten sub-steps of one unit for A; B creeps 0.1 a sub-step ahead of it. In sub-step 4 A runs
    // from 3 to 4 and touches B (held at 5.8) when its centre reaches 3.8.
    MovingObject a({{}, {{{0, 0}, 1, 11}}}, Math::Vector2D(0, 0), Math::Vector2D(10, 0), 1);
    MovingObject b({{}, {{{0, 0}, 1, 22}}}, Math::Vector2D(5.5f, 0), Math::Vector2D(6.5f, 0), 2);
    a.object.CollideWithDynamicObject(b.object, 0);

    ASSERT_EQ(a.object.GetResults().GetGeometriesNumber(), 1);
    ASSERT_EQ(b.object.GetResults().GetGeometriesNumber(), 1);
    const DGEO_C& ga = a.Geometry();
    const DGEO_C& gb = b.Geometry();
    ASSERT_EQ(ga.currentCirclesNumber, 1);
    ASSERT_EQ(gb.currentCirclesNumber, 1);
    EXPECT_EQ(ga.currentLineSegmentsNumber, 0);
    const CIR_C& ra = ga.circles[0];
    const CIR_C& rb = gb.circles[0];
    ASSERT_EQ(ra.numberOfIntersectedPoints, 1);
    ExpectPoint(ra.contactPoint[0], 4.8f, 0);
    ExpectPoint(ra.normal[0], -1, 0);
    // The depth is the part of the motion still ahead at the contact, not an overlap of the
    // shapes: A was heading for x = 10 and stopped at 3.8, which leaves 6.2.
    EXPECT_NEAR(ra.penetrationDistance, 6.2f, 1e-4f);
    EXPECT_EQ(ra.userId, 22u);
    EXPECT_EQ(ra.myCircleUserId[0], 11);
    // B, not hit by its own motion, gets the mirror and the end of the sub-step.
    ExpectPoint(rb.contactPoint[0], 4.8f, 0);
    ExpectPoint(rb.normal[0], 1, 0);
    // B did not hit A by its own motion, so it carries A's depth unchanged instead of one worked
    // out from its own path.
    EXPECT_EQ(rb.penetrationDistance, ra.penetrationDistance);
    EXPECT_EQ(rb.userId, 11u);
    EXPECT_EQ(rb.myCircleUserId[0], 22);
    // A is placed where it touches. B is placed at the end of sub-step 4, 5.5 + 4 * 0.1 = 5.9,
    // although the contact was found with B held at 5.8.
    ExpectPoint(ga.contactPosition, 3.8f, 0);
    ExpectPoint(gb.contactPosition, 5.9f, 0);
    EXPECT_EQ(ga.partnerOwner, b.object.GetOwner());
    EXPECT_EQ(UnpackCollisionId(gb.id).low, 1 + kDynamicObjectBase);
}

TEST(MovingShapes, CirclePairsThatMissOrOverlapTooDeeply)
{
    struct Case {
        const char* name;
        float radius, thickness;
        Math::Vector2D aFrom, aTo, bFrom, bTo;
        bool contact;
        float contactX; // A's position at the contact
    };
    // In the overlap rows the centres start 3 apart with radii adding up to 4, an overlap of 1. A
    // thickness of 1.5 accepts it and the contact lies at the start; 0.5 rejects it, and A then
    // passes without a contact. In the wide row the centres stay at least 5 apart in y, more than
    // the radii's sum of 2.
    const std::vector<Case> cases = {
        {"moving apart", 1, 0, {0, 0}, {-10, 0}, {5, 0}, {15, 0}, false, 0},
        {"passing wide", 1, 0, {0, 0}, {10, 0}, {5, 5}, {5, 6}, false, 0},
        // Overlapping by 1 where the motion starts.
        {"shallow overlap", 2, 1.5f, {0, 0}, {10, 0}, {3, 0}, {3, 1}, true, 0},
        {"overlap deeper than the thickness", 2, 0.5f, {0, 0}, {10, 0}, {3, 0}, {3, 1}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shapes ball{{}, {{{0, 0}, c.radius, 1}}};
        MovingObject a(ball, c.aFrom, c.aTo, 1);
        MovingObject b(ball, c.bFrom, c.bTo, 2);
        // Set on the calling side alone, before the pair is tested; B keeps its default.
        a.object.SetCollisionThickness(c.thickness);
        a.object.CollideWithDynamicObject(b.object, 0);
        ASSERT_EQ(a.object.GetResults().GetGeometriesNumber(), c.contact ? 1 : 0);
        ASSERT_EQ(b.object.GetResults().GetGeometriesNumber(), c.contact ? 1 : 0);
        if (!c.contact)
            continue;
        EXPECT_EQ(a.Geometry().currentCirclesNumber, 1);
        EXPECT_EQ(b.Geometry().currentCirclesNumber, 1);
        ExpectPoint(a.Geometry().contactPosition, c.contactX, 0);
    }
}

TEST(MovingShapes, SegmentSweepingOntoACircle)
{
    // The rod's end copy of sub-step 5 lies 0.9 from the ball (held at 5.9): traced back, the
    // ball's edge at 4.9 is crossed at 0.9 of the sub-step.
    MovingObject a(kRod, Math::Vector2D(0, 0), Math::Vector2D(10, 0), 1);
    MovingObject b(kBall, Math::Vector2D(5.5f, 0), Math::Vector2D(6.5f, 0), 2);
    a.object.CollideWithDynamicObject(b.object, 0);

    ASSERT_EQ(a.object.GetResults().GetGeometriesNumber(), 1);
    const DGEO_C& ga = a.Geometry();
    const DGEO_C& gb = b.Geometry();
    ASSERT_EQ(ga.currentCirclesNumber, 1);
    ASSERT_EQ(gb.currentLineSegmentsNumber, 1);
    const CIR_C& ra = ga.circles[0];
    ExpectPoint(ra.contactPoint[0], 4.9f, 0);
    // The rod's left normal faces +x, along its motion, and the contact reports the opposite
    // direction, pointing back to where the rod came from.
    ExpectPoint(ra.normal[0], -1, 0);
    // The rod stops at 4.9 on its way to 10, which leaves 5.1.
    EXPECT_NEAR(ra.penetrationDistance, 5.1f, 1e-4f);
    EXPECT_EQ(ra.userId, 21u);
    EXPECT_EQ(ra.myLineSegmentUserId[0], 31);
    EXPECT_EQ(ra.myCircleUserId[0], kNoShapeUserId);
    // The partner here is the rod, so the ball holds a segment record, while its own id 21 stands
    // in the circle array.
    const LNS_C& rb = gb.lineSegments[0];
    ExpectPoint(rb.normal[0], 1, 0);
    EXPECT_EQ(rb.userId, 31u);
    EXPECT_EQ(rb.myCircleUserId[0], 21);
    ExpectPoint(ga.contactPosition, 4.9f, 0);
}

TEST(MovingShapes, CircleSweepingOntoASegment)
{
    // The ball (radius 1.5) runs ten sub-steps of one unit at the rod, which drifts along itself.
    // In sub-step 9 its leading point runs from 0.5 to -0.5 and crosses the rod halfway.
    const Shapes wideBall{{}, {{{0, 0}, 1.5f, 21}}};
    MovingObject a(kRod, Math::Vector2D(0, 0), Math::Vector2D(0, 1), 1);
    MovingObject b(wideBall, Math::Vector2D(10, 0), Math::Vector2D(0, 0), 2);
    // The rod makes the call although the ball is the one approaching. The pair test follows the
    // motion of both objects, so the contact is found from either side.
    a.object.CollideWithDynamicObject(b.object, 0);

    ASSERT_EQ(b.object.GetResults().GetGeometriesNumber(), 1);
    const DGEO_C& ga = a.Geometry();
    const DGEO_C& gb = b.Geometry();
    ASSERT_EQ(gb.currentLineSegmentsNumber, 1);
    ASSERT_EQ(ga.currentCirclesNumber, 1);
    const LNS_C& rb = gb.lineSegments[0];
    ExpectPoint(rb.contactPoint[0], 0, 0);
    ExpectPoint(rb.normal[0], 1, 0);
    // The ball stops with its centre at 1.5, one radius from the rod, and was heading for 0, so
    // 1.5 of its motion remains.
    EXPECT_NEAR(rb.penetrationDistance, 1.5f, 1e-4f);
    EXPECT_EQ(rb.userId, 31u);
    EXPECT_EQ(rb.myCircleUserId[0], 21);
    // The rod never approached on its own, so it takes the end of the sub-step.
    const CIR_C& ra = ga.circles[0];
    ExpectPoint(ra.normal[0], -1, 0);
    EXPECT_EQ(ra.userId, 21u);
    EXPECT_EQ(ra.myLineSegmentUserId[0], 31);
    ExpectPoint(gb.contactPosition, 1.5f, 0);
    // The rod climbs 0.1 in each sub-step and is at 0.9 after nine of them.
    ExpectPoint(ga.contactPosition, 0, 0.9f);
}

TEST(MovingShapesScene, TwoMovingBallsMeetInAnEnginePass)
{
    CollisionEngine engine;
    engine.AddLayer();
    engine.SetLayerCollisionProperties(0, Math::Vector2D(-500, -500), 1000, 1000, 100);
    auto actor = MakeShapeActor(kBall);
    CollisionTest::TestGameObject left("left");
    CollisionTest::TestGameObject right("right");
    for (auto* game : {&left, &right}) {
        auto* object = new DynamicObject();
        object->AddCollisionData(actor.get(), 0, 0);
        object->SetCollisionType(1);
        object->SetCanCollid(0, true);
        // The balls start 20 apart and hold still, so the first pass finds nothing.
        game->AddCollision(engine, object, 0, game == &left ? Math::Vector2D(-10, 0) : Math::Vector2D(10, 0));
    }
    engine.Update(0.016f);
    EXPECT_EQ(engine.GetDynamicObjectResults(left.id)->GetGeometriesNumber(), 0);

    // Both move 10 towards each other; they touch when 2 apart, at 0.9 of the motion.
    left.MoveTo(engine, Math::Vector2D(0, 0));
    right.MoveTo(engine, Math::Vector2D(0, 0));
    engine.Update(0.016f);
    const CollisionResults* leftResults = engine.GetDynamicObjectResults(left.id);
    const CollisionResults* rightResults = engine.GetDynamicObjectResults(right.id);
    ASSERT_EQ(leftResults->GetGeometriesNumber(), 1);
    ASSERT_EQ(rightResults->GetGeometriesNumber(), 1);
    const DGEO_C& l = leftResults->geometryResults[0];
    const DGEO_C& r = rightResults->geometryResults[0];
    EXPECT_EQ(l.partnerOwner, &right);
    EXPECT_EQ(r.partnerOwner, &left);
    ASSERT_EQ(l.currentCirclesNumber, 1);
    ASSERT_EQ(r.currentCirclesNumber, 1);
    EXPECT_NEAR(l.contactPosition.x, -1.0f, 1e-4f);
    EXPECT_NEAR(r.contactPosition.x, 1.0f, 1e-4f);
    EXPECT_NEAR(l.circles[0].normal[0].x, -1.0f, 1e-4f);
    EXPECT_NEAR(r.circles[0].normal[0].x, 1.0f, 1e-4f);
    EXPECT_NEAR(l.circles[0].contactPoint[0].x, 0.0f, 1e-4f);
}

namespace {
// One row for a moving ball against an object at rest. Rows without a contact leave the expected
// values empty, and a penetration of 0 means that the depth is not compared.
struct RestingPartnerCase {
    const char* name;
    Shapes b;
    Math::Vector2D bAt;
    float thickness;
    bool contact;
    // A's position at the contact; A's first record (B's shape kind) point and normal.
    Math::Vector2D contactPosition, point, normal;
    float penetration;
};
} // namespace

TEST(MovingShapes, CircleMovingAgainstARestingObject)
{
    // A: a ball of radius 1 running from (0, 0) to (10, 0) in ten sub-steps.
    const std::vector<RestingPartnerCase> cases = {
        // Touches B's ball when its centre reaches 3.5, halfway through sub-step 4.
        {"straight at a ball", {{}, {{{0, 0}, 1, 22}}}, {5.5f, 0}, 0, true, {3.5f, 0}, {4.5f, 0}, {-1, 0}, 6.5f},
        {"away from an overlapped ball", {{}, {{{0, 0}, 1, 22}}}, {-1.5f, 0}, 5, false, {}, {}, {}, 0},
        // Overlapping by 1 at the start: taken within the thickness only.
        {"overlap ahead within the thickness", {{}, {{{0, 0}, 1, 22}}}, {1, 0}, 1.5f, true, {0, 0}, {0, 0}, {-1, 0},
         0},
        {"overlap ahead beyond the thickness", {{}, {{{0, 0}, 1, 22}}}, {1, 0}, 0.5f, false, {}, {}, {}, 0},
        // The leading point crosses the segment halfway through sub-step 5.
        {"against a segment's normal", {{{{0, -5}, {0, 5}, 32}}, {}}, {5.5f, 0}, 0, true, {4.5f, 0}, {5.5f, 0},
         {-1, 0}, 5.5f},
        // Moving along the left normal: the ball passes through and only the ends could count.
        {"from a segment's inside", {{{{0, 5}, {0, -5}, 32}}, {}}, {5.5f, 0}, 0, false, {}, {}, {}, 0},
        // Only the segment's lower end lies in the ball's way: met at 0.634 of sub-step 5.
        {"a segment's end", {{{{0, 0.5f}, {0, 10}, 32}}, {}}, {5.5f, 0}, 0, true, {4.633975f, 0}, {5.5f, 0.5f},
         {-0.8660254f, -0.5f}, 0},
    };
    // The rows with a segment show that its facing matters: the ball meets it when the left normal
    // points against the motion and passes through when it points along it. An end is met like a
    // point: with the end 0.5 above the ball's path, the centre stops sqrt(1 - 0.25) = 0.866
    // before x = 5.5.
    for (const RestingPartnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        MovingObject a(kBall, Math::Vector2D(0, 0), Math::Vector2D(10, 0), 1);
        // B is begun as a resting object, so the motion comes from A alone and B's place does not
        // change between sub-steps.
        RestingObject b(c.b, c.bAt, 2);
        a.object.SetCollisionThickness(c.thickness);
        a.object.CollideWithDynamicObject(b.object, 0);
        ASSERT_EQ(a.object.GetResults().GetGeometriesNumber(), c.contact ? 1 : 0);
        ASSERT_EQ(b.object.GetResults().GetGeometriesNumber(), c.contact ? 1 : 0);
        if (!c.contact)
            continue;
        const DGEO_C& ga = a.Geometry();
        const DGEO_C& gb = b.Geometry();
        const bool segment = !c.b.segments.empty();
        ASSERT_EQ(segment ? ga.currentLineSegmentsNumber : ga.currentCirclesNumber, 1);
        // B's record is a circle record in each row, since A is a ball throughout.
        ASSERT_EQ(gb.currentCirclesNumber, 1);
        const ShapeContact_C& ra = segment ? static_cast<const ShapeContact_C&>(ga.lineSegments[0])
                                           : static_cast<const ShapeContact_C&>(ga.circles[0]);
        const CIR_C& rb = gb.circles[0];
        ExpectPoint(ga.contactPosition, c.contactPosition.x, c.contactPosition.y);
        ExpectPoint(ra.contactPoint[0], c.point.x, c.point.y);
        ExpectPoint(ra.normal[0], c.normal.x, c.normal.y);
        // Rows that give no depth are skipped here, so a zero in the table does not claim that the
        // depth is zero.
        if (c.penetration > 0) {
            EXPECT_NEAR(ra.penetrationDistance, c.penetration, 1e-4f);
        }
        EXPECT_EQ(ra.userId, segment ? 32u : 22u);
        EXPECT_EQ(ra.myCircleUserId[0], 21);
        // B rests where it is and holds the copy with the normal negated.
        ExpectPoint(gb.contactPosition, c.bAt.x, c.bAt.y);
        ASSERT_EQ(rb.numberOfIntersectedPoints, 1);
        ExpectPoint(rb.contactPoint[0], c.point.x, c.point.y);
        ExpectPoint(rb.normal[0], -c.normal.x, -c.normal.y);
        EXPECT_EQ(rb.userId, 21u);
        EXPECT_EQ((segment ? rb.myLineSegmentUserId : rb.myCircleUserId)[0], segment ? 32 : 22);
    }
}

TEST(MovingShapes, EqualFractionsGiveARecordEachAndALaterOneNone)
{
    // Two balls of B touched at the same moment by A's one ball; a third, further on, is ignored.
    MovingObject a(kBall, Math::Vector2D(0, 0), Math::Vector2D(10, 0), 1);
    // The two balls at (6, 1) and (6, -1) are reached together when A's centre is sqrt(3) before x
    // = 6, at about 4.27. The one at (8, 0) would be reached at 6, which is later, so it adds no
    // record.
    RestingObject b({{}, {{{0, 1}, 1, 41}, {{0, -1}, 1, 42}, {{2, 0}, 1, 43}}}, Math::Vector2D(6, 0), 2);
    a.object.CollideWithDynamicObject(b.object, 0);
    ASSERT_EQ(a.object.GetResults().GetGeometriesNumber(), 1);
    const DGEO_C& ga = a.Geometry();
    // Equal contacts are kept side by side in the order of B's shapes, 41 before 42.
    ASSERT_EQ(ga.currentCirclesNumber, 2);
    EXPECT_EQ(ga.circles[0].userId, 41u);
    EXPECT_EQ(ga.circles[1].userId, 42u);
    // An exact comparison works because the two balls mirror each other in y and lead to the same
    // x.
    EXPECT_EQ(ga.circles[0].contactPoint[0].x, ga.circles[1].contactPoint[0].x);
    // B holds the copy of A's latest record.
    EXPECT_EQ(b.Geometry().currentCirclesNumber, 1);
}

namespace {
// Points in the order the record holds them and the own-shape user ids of the moving object.
struct StaticSweepCase {
    const char* name;
    Shapes moving;
    Math::Vector2D from, to;
    bool againstSegment; // else against the static circle
    float thickness;
    // Gives the number of slots to compare, so contactPoints and ownUserIds need at least that
    // many entries. Zero means that no record is expected.
    int points;
    std::vector<Math::Vector2D> contactPoints;
    Math::Vector2D normal;
    std::vector<int> ownUserIds;
    Math::Vector2D contactPosition;
};
} // namespace

TEST(MovingShapes, SweptAgainstStaticShapes)
{
    // Static segment along y = 2.5 with its normal up; static circle of radius 1 at (5.5, 0).
    const Shapes threeRods{{{{-8, 0}, {-12, 0}, 1}, {{2, 0}, {-2, 0}, 2}, {{12, 0}, {8, 0}, 3}}, {}};
    // A moving rod counts when its left normal points along its motion: (2, 0) to (-2, 0) faces
    // down and lands, the reverse order falls through. A ball of radius 1 lands with its centre at
    // 2.5 + 1 = 3.5. Against the circle it stops 2 before x = 5.5, also at 3.5. Starting at x = 4
    // it overlaps the circle by 0.5, which a thickness of 1 accepts and 0.25 rejects.
    const std::vector<StaticSweepCase> cases = {
        // Ten sub-steps of one unit down: the rod crosses y = 2.5 halfway through sub-step 8.
        {"rod falling flat", {{{{2, 0}, {-2, 0}, 7}}, {}}, {0, 10}, {0, 0}, true, 0, 2, {{2, 2.5f}, {-2, 2.5f}},
         {0, 1}, {7, 7}, {0, 2.5f}},
        {"rod whose normal faces away from its motion", {{{{-2, 0}, {2, 0}, 7}}, {}}, {0, 10}, {0, 0}, true, 0, 0, {},
         {}, {}, {}},
        // Three flat contacts at once: the third rewrites the last two slots.
        {"three rods at once", threeRods, {0, 10}, {0, 0}, true, 0, 4,
         {{-8, 2.5f}, {-12, 2.5f}, {12, 2.5f}, {8, 2.5f}}, {0, 1}, {1, 1, 3, 3}, {0, 2.5f}},
        {"ball onto the segment", kBall, {0, 10}, {0, 0}, true, 0, 1, {{0, 2.5f}}, {0, 1}, {21}, {0, 3.5f}},
        {"ball onto the circle", kBall, {0, 0}, {10, 0}, false, 0, 1, {{4.5f, 0}}, {-1, 0}, {21}, {3.5f, 0}},
        {"ball moving away from the circle", kBall, {4, 0}, {-6, 0}, false, 0, 0, {}, {}, {}, {}},
        {"ball overlapping the circle within the thickness", kBall, {4.0f, 0}, {14.0f, 0}, false, 1, 1,
         {{4.5f, 0}}, {-1, 0}, {21}, {4.0f, 0}},
        {"ball overlapping the circle beyond the thickness", kBall, {4.0f, 0}, {14.0f, 0}, false, 0.25f, 0, {}, {},
         {}, {}},
        // The rod's end copy of sub-step 5 lies inside the circle: traced back out halfway.
        {"rod onto the circle", kRod, {0, 0}, {10, 0}, false, 0, 1, {{4.5f, 0}}, {-1, 0}, {31}, {4.5f, 0}},
    };
    for (const StaticSweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        StaticCollisionLineSegment segment;
        segment.AttachLineSegment(new Math::LineSegment2D(Math::Vector2D(-20, 2.5f), Math::Vector2D(20, 2.5f)));
        segment.SetUserId(50);
        StaticCollisionCircle circle;
        circle.AttachCircle(new Math::Circle2D(Math::Vector2D(5.5f, 0), 1));
        circle.SetUserId(60);
        MovingObject a(c.moving, c.from, c.to, 1);
        // Has to be set before the sweep, which uses it to judge shapes that already overlap where
        // the motion starts.
        a.object.SetCollisionThickness(c.thickness);
        const std::uint8_t layer = 4;
        if (c.againstSegment)
            a.object.SweepAgainstStaticLineSegment(segment, &layer);
        else
            a.object.SweepAgainstStaticCircle(circle, &layer);

        const CollisionResults& results = a.object.GetResults();
        // The static shape's kind selects the result list, so a contact with the segment is looked
        // up among the segment records even when the moving shape is a ball.
        const int records = c.againstSegment ? results.GetLineSegmentsNumber() : results.GetCirclesNumber();
        ASSERT_EQ(records, c.points > 0 ? 1 : 0);
        if (c.points == 0) {
            // Every sub-step was examined.
            ExpectPoint(a.object.GetInterpolatedPosition(), c.to.x, c.to.y);
            continue;
        }
        const ShapeContact_C& record = c.againstSegment
                                           ? static_cast<const ShapeContact_C&>(results.lineSegmentResults[0])
                                           : static_cast<const ShapeContact_C&>(results.circleResults[0]);
        ASSERT_EQ(record.numberOfIntersectedPoints, c.points);
        const bool ownSegments = !c.moving.segments.empty();
        for (int k = 0; k < c.points; ++k) {
            SCOPED_TRACE(k);
            ExpectPoint(record.contactPoint[k], c.contactPoints[static_cast<std::size_t>(k)].x,
                        c.contactPoints[static_cast<std::size_t>(k)].y);
            ExpectPoint(record.normal[k], c.normal.x, c.normal.y);
            // The moving shape's kind selects the array here, independently of the static shape's
            // kind that selected the record.
            EXPECT_EQ((ownSegments ? record.myLineSegmentUserId : record.myCircleUserId)[k],
                      c.ownUserIds[static_cast<std::size_t>(k)]);
        }
        // A record for a static shape stores the object's place at the contact itself. For two
        // dynamic objects that place is held in the enclosing pair record.
        ExpectPoint(record.contactPosition, c.contactPosition.x, c.contactPosition.y);
        const UnpackedCollisionId id = UnpackCollisionId(record.id);
        EXPECT_EQ(id.low, c.againstSegment ? static_cast<int>(segment.GetId()) + kStaticLineSegmentBase
                                           : static_cast<int>(circle.GetId()) + kStaticCircleBase);
        EXPECT_EQ(id.layer, 4);
        EXPECT_EQ(record.userId, c.againstSegment ? 50u : 60u);
    }
}

TEST(MovingShapesScene, BallStoppedByAStaticSegmentInAnEnginePass)
{
    CollisionEngine engine;
    engine.AddLayer();
    engine.SetLayerCollisionProperties(0, Math::Vector2D(-500, -500), 1000, 1000, 100);
    auto actor = MakeShapeActor(kBall);
    auto* object = new DynamicObject();
    object->AddCollisionData(actor.get(), 0, 0);
    object->SetCollisionType(1);
    // Switches on the group the floor is in. SetUpdateOnIdle is not needed here because the ball
    // moves in the pass.
    object->SetCanCollid(0, true);
    CollisionTest::TestGameObject ball("ball");
    // No pass runs before the move below, so the place given here is where the ball's motion
    // starts.
    ball.AddCollision(engine, object, 0, Math::Vector2D(0, 10));
    auto* floor = new StaticCollisionLineSegment();
    // Left to right again, so the normal points up against the falling ball; with the ends swapped
    // the ball would meet the floor from its inner side.
    floor->AttachLineSegment(new Math::LineSegment2D(Math::Vector2D(-50, 2.5f), Math::Vector2D(50, 2.5f)));
    floor->SetUserId(9);
    engine.AddObject(floor, 0, Math::Vector2D());

    // Falls ten units in one frame; its bottom reaches the floor when its centre is at 3.5.
    ball.MoveTo(engine, Math::Vector2D(0, 0));
    engine.Update(0.016f);
    const CollisionResults* results = engine.GetDynamicObjectResults(ball.id);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->GetLineSegmentsNumber(), 1);
    const LNS_C& record = results->lineSegmentResults[0];
    EXPECT_EQ(record.userId, 9u);
    ASSERT_EQ(record.numberOfIntersectedPoints, 1);
    ExpectPoint(record.contactPosition, 0, 3.5f);
    ExpectPoint(record.contactPoint[0], 0, 2.5f);
    ExpectPoint(record.normal[0], 0, 1);
    // The centre stops at 3.5 on its way to 0, so 3.5 of the fall remains.
    EXPECT_NEAR(record.penetrationDistance, 3.5f, 1e-4f);
    EXPECT_EQ(results->GetCirclesNumber(), 0);
}

TEST(MovingShapes, SegmentsOfTwoMovingObjects)
{
    struct Case {
        const char* name;
        Shapes a;
        std::vector<Math::Vector2D> points;
        Math::Vector2D contactPositionA;
    };
    // A falls ten units in ten sub-steps onto B's long segment at y = 2.5 (normal up), which
    // slides one unit along itself; A's segments face down.
    const std::vector<Case> cases = {
        // Both ends cross at the same distance: one record with two points.
        {"falling flat", {{{{2, 0}, {-2, 0}, 7}}, {}}, {{2, 2.5f}, {-2, 2.5f}}, {0, 2.5f}},
        // End a crosses half a unit before end b: only its contact counts.
        {"tilted", {{{{2, 0}, {-2, 0.5f}, 7}}, {}}, {{2, 2.5f}}, {0, 2.5f}},
        {"facing away", {{{{-2, 0}, {2, 0}, 7}}, {}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovingObject a(c.a, Math::Vector2D(0, 10), Math::Vector2D(0, 0), 1);
        // B slides along its own line, so its motion neither opens nor closes the gap to A, and
        // the contact depends on A's fall alone.
        MovingObject b({{{{-10, 0}, {10, 0}, 8}}, {}}, Math::Vector2D(0, 2.5f), Math::Vector2D(1, 2.5f), 2);
        a.object.CollideWithDynamicObject(b.object, 0);
        const bool contact = !c.points.empty();
        ASSERT_EQ(a.object.GetResults().GetGeometriesNumber(), contact ? 1 : 0);
        ASSERT_EQ(b.object.GetResults().GetGeometriesNumber(), contact ? 1 : 0);
        if (!contact)
            continue;
        const DGEO_C& ga = a.Geometry();
        const DGEO_C& gb = b.Geometry();
        ASSERT_EQ(ga.currentLineSegmentsNumber, 1);
        ASSERT_EQ(gb.currentLineSegmentsNumber, 1);
        const LNS_C& ra = ga.lineSegments[0];
        const LNS_C& rb = gb.lineSegments[0];
        // The length of the expected list is also the number of points each record must hold: two
        // when both ends land together, one when the rod is tilted.
        const int count = static_cast<int>(c.points.size());
        ASSERT_EQ(ra.numberOfIntersectedPoints, count);
        ASSERT_EQ(rb.numberOfIntersectedPoints, count);
        for (int k = 0; k < count; ++k) {
            ExpectPoint(ra.contactPoint[k], c.points[static_cast<std::size_t>(k)].x,
                        c.points[static_cast<std::size_t>(k)].y);
            ExpectPoint(ra.normal[k], 0, 1);
            ExpectPoint(rb.normal[k], 0, -1);
        }
        EXPECT_EQ(ra.userId, 8u);
        EXPECT_EQ(ra.myLineSegmentUserId[0], 7);
        EXPECT_EQ(rb.userId, 7u);
        EXPECT_EQ(rb.myLineSegmentUserId[0], 8);
        // A's place is the same for the flat and the tilted rod, because end a at height 0 decides
        // both: it meets y = 2.5 when A is at 2.5. The raised end would arrive only with A at 2.0.
        ExpectPoint(ga.contactPosition, c.contactPositionA.x, c.contactPositionA.y);
        // B never met A by its own motion: it is placed at the end of the sub-step.
        ExpectPoint(gb.contactPosition, 0.8f, 2.5f);
    }
}

TEST(MovingShapes, SegmentsMovingAgainstARestingObject)
{
    struct Case {
        const char* name;
        Shapes a;
        Math::Vector2D aFrom, aTo;
        Shapes b;
        Math::Vector2D bAt;
        std::vector<Math::Vector2D> points;
        Math::Vector2D normal;
        Math::Vector2D contactPositionA;
    };
    // B's segment along y = 2.5 with its normal up; A falls ten units in ten sub-steps.
    const Shapes floor{{{{-10, 0}, {10, 0}, 8}}, {}};
    // Its upper end is the object's origin, so placing B at (0, 2.5) puts that end exactly at y =
    // 2.5.
    const Shapes post{{{{0, -5}, {0, 0}, 8}}, {}};
    const std::vector<Case> cases = {
        {"falling flat", {{{{2, 0}, {-2, 0}, 7}}, {}}, {0, 10}, {0, 0}, floor, {0, 2.5f}, {{2, 2.5f}, {-2, 2.5f}},
         {0, 1}, {0, 2.5f}},
        {"one end first", {{{{2, 0}, {-2, 0.5f}, 7}}, {}}, {0, 10}, {0, 0}, floor, {0, 2.5f}, {{2, 2.5f}}, {0, 1},
         {0, 2.5f}},
        // The top of B's post runs into the middle of A's long segment.
        {"resting end into the segment", {{{{10, 0}, {-10, 0}, 7}}, {}}, {0, 10}, {0, 0}, post, {0, 2.5f},
         {{0, 2.5f}}, {0, 1}, {0, 2.5f}},
        {"facing away", {{{{-2, 0}, {2, 0}, 7}}, {}}, {0, 10}, {0, 0}, floor, {0, 2.5f}, {}, {}, {}},
        // The rod's end copy of sub-step 5 lies inside the ball: traced back out halfway.
        {"rod onto a ball", kRod, {0, 0}, {10, 0}, kBall, {5.5f, 0}, {{4.5f, 0}}, {-1, 0}, {4.5f, 0}},
        {"ball out of reach", kRod, {0, 0}, {10, 0}, kBall, {5.5f, 20}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovingObject a(c.a, c.aFrom, c.aTo, 1);
        // The same falls as against a sliding partner, now with B at rest. Contacts can come from
        // A's ends crossing B's segment or from B's end running into A's segment, and both rows
        // must give the same kind of record.
        RestingObject b(c.b, c.bAt, 2);
        a.object.CollideWithDynamicObject(b.object, 0);
        const bool contact = !c.points.empty();
        ASSERT_EQ(a.object.GetResults().GetGeometriesNumber(), contact ? 1 : 0);
        ASSERT_EQ(b.object.GetResults().GetGeometriesNumber(), contact ? 1 : 0);
        if (!contact)
            continue;
        const DGEO_C& ga = a.Geometry();
        const DGEO_C& gb = b.Geometry();
        // A is built from segments in each row, so B's record is a segment record throughout and
        // B's shape alone decides which kind A holds.
        const bool partnerSegment = !c.b.segments.empty();
        ASSERT_EQ(partnerSegment ? ga.currentLineSegmentsNumber : ga.currentCirclesNumber, 1);
        ASSERT_EQ(gb.currentLineSegmentsNumber, 1);
        const ShapeContact_C& ra = partnerSegment ? static_cast<const ShapeContact_C&>(ga.lineSegments[0])
                                                  : static_cast<const ShapeContact_C&>(ga.circles[0]);
        const LNS_C& rb = gb.lineSegments[0];
        const int count = static_cast<int>(c.points.size());
        ASSERT_EQ(ra.numberOfIntersectedPoints, count);
        ASSERT_EQ(rb.numberOfIntersectedPoints, count);
        for (int k = 0; k < count; ++k) {
            ExpectPoint(ra.contactPoint[k], c.points[static_cast<std::size_t>(k)].x,
                        c.points[static_cast<std::size_t>(k)].y);
            // For the post the normal is not taken from B's segment, whose left normal is (-1, 0),
            // but is the reverse of A's downward one.
            ExpectPoint(ra.normal[k], c.normal.x, c.normal.y);
            ExpectPoint(rb.normal[k], -c.normal.x, -c.normal.y);
        }
        const int ownUserId = c.a.segments[0].userId;
        EXPECT_EQ(ra.myLineSegmentUserId[0], ownUserId);
        EXPECT_EQ(rb.userId, static_cast<std::uint32_t>(ownUserId));
        ExpectPoint(ga.contactPosition, c.contactPositionA.x, c.contactPositionA.y);
        // B did not move, so its place at the contact is simply where it rests.
        ExpectPoint(gb.contactPosition, c.bAt.x, c.bAt.y);
    }
}

TEST(MovingShapes, RestingEndsMeetingTheSegmentSquarelyTouchAtTheEndOfTheSubStep)
{
    // B's short segment comes at A's long one exactly along its normal: each end gives a touching
    // contact, placed on A's segment at the end of sub-step 8, and each is kept.
    MovingObject a({{{{10, 0}, {-10, 0}, 7}}, {}}, Math::Vector2D(0, 10), Math::Vector2D(0, 0), 1);
    // Both ends of B lie inside the span of A's segment, while A's ends at x = 10 and -10 pass B
    // on either side. The contacts therefore come from B's ends.
    RestingObject b({{{{-2, 0}, {2, 0}, 8}}, {}}, Math::Vector2D(0, 2.5f), 2);
    a.object.CollideWithDynamicObject(b.object, 0);
    ASSERT_EQ(a.object.GetResults().GetGeometriesNumber(), 1);
    const DGEO_C& ga = a.Geometry();
    // Two records of their own, unlike a flat fall onto a longer segment, where the two ends share
    // one record with two points.
    ASSERT_EQ(ga.currentLineSegmentsNumber, 2);
    // A is at y = 2 after eight sub-steps, and the points lie on its segment there, not on B's at
    // 2.5.
    ExpectPoint(ga.lineSegments[0].contactPoint[0], 2, 2);
    ExpectPoint(ga.lineSegments[1].contactPoint[0], -2, 2);
    ExpectPoint(ga.lineSegments[0].normal[0], 0, 1);
    ExpectPoint(ga.lineSegments[1].normal[0], 0, 1);
    ExpectPoint(ga.contactPosition, 0, 2);
    // B holds the copy of A's latest record.
    ASSERT_EQ(b.Geometry().currentLineSegmentsNumber, 1);
    ExpectPoint(b.Geometry().lineSegments[0].normal[0], 0, -1);
}

TEST(MovingShapes, StaticShapesMetInDifferentSubStepsGetRecordsOfTheirOwn)
{
    StaticCollisionLineSegment upper;
    upper.AttachLineSegment(new Math::LineSegment2D(Math::Vector2D(-20, 7.5f), Math::Vector2D(20, 7.5f)));
    StaticCollisionLineSegment lower;
    lower.AttachLineSegment(new Math::LineSegment2D(Math::Vector2D(-20, 2.5f), Math::Vector2D(20, 2.5f)));
    MovingObject a(kBall, Math::Vector2D(0, 10), Math::Vector2D(0, 0), 1);
    const std::uint8_t layer = 0;
    a.object.SweepAgainstStaticLineSegment(upper, &layer);
    // No new pass is begun in between: the second sweep covers the whole motion again, and the
    // contact found by the first neither stops it nor gets overwritten.
    a.object.SweepAgainstStaticLineSegment(lower, &layer);
    const CollisionResults& results = a.object.GetResults();
    ASSERT_EQ(results.GetLineSegmentsNumber(), 2);
    // The ball stops one radius above each line: at 8.5 in sub-step 2, and at 3.5 in sub-step 7.
    // Each record keeps the place that belongs to its own shape.
    ExpectPoint(results.lineSegmentResults[0].contactPosition, 0, 8.5f);
    ExpectPoint(results.lineSegmentResults[1].contactPosition, 0, 3.5f);
    EXPECT_EQ(UnpackCollisionId(results.lineSegmentResults[0].id).low,
              static_cast<int>(upper.GetId()) + kStaticLineSegmentBase);
    EXPECT_EQ(UnpackCollisionId(results.lineSegmentResults[1].id).low,
              static_cast<int>(lower.GetId()) + kStaticLineSegmentBase);
}

TEST(MovingShapes, SegmentContactsOfTwoMovingObjectsNeverHaveNegativeDepth)
{
    struct Case {
        const char* name;
        Shapes a, b;
        Math::Vector2D aFrom, aTo, bFrom, bTo;
    };
    // A falls ten units in ten sub-steps; B's segments face up. Contacts found before the shapes
    // meet within the sub-step must not report a depth below zero.
    const std::vector<Case> cases = {
        {"flat fall onto a shorter segment", {{{{10, 0}, {-10, 0}, 7}}, {}}, {{{{-2, 0}, {2, 0}, 8}}, {}}, {0, 10},
         {0, 0}, {0, 2.5f}, {0.5f, 2.5f}},
        {"flat fall onto a longer sliding segment", {{{{2, 0}, {-2, 0}, 7}}, {}}, {{{{-10, 0}, {10, 0}, 8}}, {}},
         {0, 10}, {0, 0}, {0, 2.5f}, {1, 2.5f}},
        {"tilted fall onto a shorter segment", {{{{10, 0}, {-10, 0.5f}, 7}}, {}}, {{{{-2, 0}, {2, 0}, 8}}, {}},
         {0, 10}, {0, 0}, {0, 2.5f}, {-0.5f, 3}},
    };
    // The rows vary which side is longer and whether the rod is tilted, so that contacts come from
    // the ends of A as well as from those of B.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovingObject a(c.a, c.aFrom, c.aTo, 1);
        MovingObject b(c.b, c.bFrom, c.bTo, 2);
        a.object.CollideWithDynamicObject(b.object, 0);
        ASSERT_EQ(a.object.GetResults().GetGeometriesNumber(), 1);
        // Both sides are checked because the depth is stored in each object's records separately.
        // The casts give the list one element type, and Geometry comes from the base.
        for (RestingObject* side : {static_cast<RestingObject*>(&a), static_cast<RestingObject*>(&b)}) {
            const DGEO_C& geometry = side->Geometry();
            ASSERT_GE(geometry.currentLineSegmentsNumber, 1);
            // Goes through each record the side holds, since a pair can leave more than one and a
            // negative depth could sit in a later one.
            for (int i = 0; i < geometry.currentLineSegmentsNumber; ++i)
                EXPECT_GE(geometry.lineSegments[i].penetrationDistance, 0.0f) << "record " << i;
        }
    }
}
