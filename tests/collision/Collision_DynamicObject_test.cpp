/*
 * Exercises DynamicObject: sub-step counts, poses along a move, placement of shapes in the world,
 * candidate lists, cloning and saving. The fixture binds one object to an actor with two frames,
 * and Move drives a motion from the origin and begins a pass, after which a test reads the
 * computed state. The interpolation maximum is shared by the whole process, so the fixture, or a
 * test without it, resets process state afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/Core_ProcessState.h"
#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_Engine.h"
#include "Collision_TestObjects.h"
#include "core/Core_File.h"

using namespace Collision2D;
using CollisionTest::MakeRectangleActor;
using CollisionTest::Square;

namespace {

// Restores the engine-wide maximum interpolation value a test changes.
class DynamicObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Frame 0 is a square; frame 1 is off centre in x, which makes a horizontal flip visible
        // in its rectangle.
        actor = MakeRectangleActor({Square(5), KelRect(10, -2, 8, -4)});
        object.AddCollisionData(actor.get(), 0, 0);
    }
    void TearDown() override { Core::ResetProcessState(); }

    // One pass worth of motion from (0, 0), angle 0.
    void Move(Math::Vector2D to, float angle)
    {
        object.SetPosition(Math::Vector2D());
        object.SetOrientation(0);
        // Makes the origin the start of the motion. Without it the move would start from wherever
        // the previous call ended.
        object.ResetOldPositionAndOrientation();
        object.SetPosition(to);
        object.SetOrientation(angle);
        object.BeginCollisionPass();
    }

    // Declared before the object that points to it, hence destroyed after it.
    std::unique_ptr<CollisionActor> actor;
    DynamicObject object;
};

} // namespace

TEST_F(DynamicObjectTest, ZGroup255IsStoredAs254)
{
    object.SetZCollision(255);
    EXPECT_EQ(object.GetZCollision(), 254);
    object.SetZCollision(254);
    EXPECT_EQ(object.GetZCollision(), 254);
    object.SetZCollision(3);
    EXPECT_EQ(object.GetZCollision(), 3);
}

TEST_F(DynamicObjectTest, SubStepCountFollowsTravelAndTurn)
{
    struct Case {
        float dx, dy, angle;
        std::int32_t maximum;
        int expected;
        bool moving;
    };
    // The count is the larger of distance and turn, held between 1 and the maximum: (3, 4) travels
    // 5 and gives 5, while a turn of 40 gives 20 under a maximum of 20 and 40 under 50. A move of
    // 0.3 still counts as moving with one step. NaN gives one step, and 1e30, whose square does
    // not fit a float, gives the maximum.
    const Case cases[] = {
        {0, 0, 0, 20, 1, false},  {3, 4, 0, 20, 5, true},   {0.3f, 0, 0, 20, 1, true},
        {2, 0, 40, 20, 20, true}, {2, 0, 40, 50, 40, true}, {0, 0, -7, 20, 7, true},
        {std::nanf(""), 0, 0, 20, 1, true}, {1e30f, 0, 0, 20, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.angle << " max " << c.maximum);
        // Set before Move, so that the pass it begins runs under this case's maximum.
        Detail::RestoreMaximumInterpolationValue(c.maximum);
        Move(Math::Vector2D(c.dx, c.dy), c.angle);
        EXPECT_EQ(object.GetSubStepCount(), c.expected);
        EXPECT_EQ(object.IsMoving(), c.moving);
    }
    // The table ended with NaN and huge moves; none of that may linger in a pass without motion.
    Move(Math::Vector2D(), 0);
    EXPECT_EQ(object.GetDisplacement(), Math::Vector2D());
    EXPECT_EQ(object.GetStepDisplacement(), Math::Vector2D());
    Move(Math::Vector2D(3, 4), 0);
    // The comparison is exact, so the expected value multiplies by the reciprocal as written: 3 /
    // 5 could differ in the last bit.
    EXPECT_EQ(object.GetStepDisplacement(), Math::Vector2D(3.0f * (1.0f / 5.0f), 4.0f * (1.0f / 5.0f)));
}

TEST(MaximumInterpolationValue, SetterAcceptsTwoUpToTheLimit)
{
    EXPECT_FALSE(SetMaximumInterpolationValue(1));
    EXPECT_FALSE(SetMaximumInterpolationValue(0));
    EXPECT_FALSE(SetMaximumInterpolationValue(kMaxInterpolationLimit + 1));
    EXPECT_EQ(GetMaximumInterpolationValue(), kDefaultMaximumInterpolationValue);
    EXPECT_TRUE(SetMaximumInterpolationValue(2));
    EXPECT_EQ(GetMaximumInterpolationValue(), 2);
    // No fixture does this here, and a maximum of 2 would leak into later tests.
    Core::ResetProcessState();
}

TEST_F(DynamicObjectTest, CenterIsThePivotOfPositionAndShapes)
{
    object.SetCenter(Math::Vector2D(10, 0));
    object.SetPosition(Math::Vector2D(100, 100));
    // The reported position is the pivot less the centre: 100 - 10 = 90. Changing the centre
    // afterwards leaves the pivot at (100, 100) and moves the reported position.
    EXPECT_EQ(object.GetPosition(), Math::Vector2D(90, 100));
    object.SetCenter(Math::Vector2D(0, 0));
    EXPECT_EQ(object.GetPosition(), Math::Vector2D(100, 100));
}

TEST_F(DynamicObjectTest, FlipsSelectTheFrameVariantAndRectanglesFollowThePose)
{
    object.SetCurrentCollisionFrame(0, 1, true, false);
    Move(Math::Vector2D(100, 50), 0);
    // The fields run top, left, right, bottom. Mirroring x turns -2..8 into -8..2 and leaves y
    // alone.
    EXPECT_EQ(object.GetBoundingRectangle(), KelRect(10, -8, 2, -4));
    EXPECT_EQ(object.GetOldBoundingRectangle(), KelRect(10, -8, 2, -4));
    // The flipped rectangle shifted by (100, 50): 10 + 50, -8 + 100, 2 + 100, -4 + 50.
    EXPECT_EQ(object.GetCurrentBoundingRectangle(), KelRect(60, 92, 102, 46));
    // Smallest rectangle around both the start and end poses: left and bottom come from the start,
    // top and right from the end.
    EXPECT_EQ(object.GetSweptBoundingRectangle(), KelRect(60, -8, 102, -4));

    // An index pair naming no frame takes the object out of the pass and keeps its results.
    object.GetResults().AdvanceRectangleResult();
    object.SetCurrentCollisionFrame(0, 2, false, false);
    object.BeginCollisionPass();
    EXPECT_EQ(object.GetCurrentFrame(), nullptr);
    EXPECT_EQ(object.GetResults().GetRectanglesNumber(), 1);
}

TEST_F(DynamicObjectTest, PoseAtAFractionOfTheMotion)
{
    Move(Math::Vector2D(10, 0), 90);
    // Halfway means 5 units along and a turn of 45 degrees, so (1, 0) lands near (5.707, 0.707).
    const Math::Point2D half = object.TransformAtTime(Math::Vector2D(1, 0), 0.5f);
    EXPECT_NEAR(half.x, 5.0f + std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(half.y, std::sqrt(0.5f), 1e-5f);
    const Math::Point2D delta = object.TransformByDelta(Math::Vector2D(1, 0), 1.0f);
    EXPECT_NEAR(delta.x, 10.0f, 1e-5f);
    EXPECT_NEAR(delta.y, 1.0f, 1e-5f);
    // Turns by -90 to (0, -1), then shifts by -10. This is not the inverse of TransformByDelta,
    // which would take (1, 0) to (0, 9).
    const Math::Point2D back = object.TransformByNegativeDelta(Math::Vector2D(1, 0), 1.0f);
    EXPECT_NEAR(back.x, -10.0f, 1e-5f);
    EXPECT_NEAR(back.y, -1.0f, 1e-5f);
}

TEST_F(DynamicObjectTest, WorldShapesTurnAboutThePivot)
{
    CollisionActor shaped;
    auto* animation = new CollisionAnimation();
    auto* frame = new CollisionFrame();
    frame->SetBoundingRectangle(Square(5), true);
    frame->AddLineSegment(Math::Vector2D(1, 0), Math::Vector2D(2, 0), 1, true);
    frame->AddCircle(Math::Vector2D(1, 0), 0.5f, 2, true);
    frame->AddHotSpot(Math::Vector2D(3, 0), true);
    animation->AddCollisionFrame(frame);
    shaped.AddCollisionAnimation(animation);
    DynamicObject turning;
    turning.AddCollisionData(&shaped, 0, 0);
    turning.SetCenter(Math::Vector2D(1, 0));
    turning.SetPosition(Math::Vector2D(11, 0)); // pivot at world (11, 0)
    turning.ResetOldPositionAndOrientation();
    turning.SetOrientation(90);
    turning.BeginCollisionPass();
    // The segment starts on the pivot, so it stays at (11, 0); its far end, one unit to the right,
    // swings to one unit above.
    const Math::LineSegment2D& segment = *turning.GetCurrentLineSegments()[0];
    EXPECT_NEAR(segment.a.x, 11.0f, 1e-5f);
    EXPECT_NEAR(segment.a.y, 0.0f, 1e-5f);
    EXPECT_NEAR(segment.b.x, 11.0f, 1e-5f);
    EXPECT_NEAR(segment.b.y, 1.0f, 1e-5f);
    EXPECT_NEAR(turning.GetCurrentCircles()[0]->centre.x, 11.0f, 1e-5f);
    EXPECT_EQ(turning.GetCurrentCircles()[0]->radius, 0.5f);
    // The hot spot lies 2 units from the pivot: 3 - 1.
    EXPECT_NEAR(turning.GetHotSpot(0).y, 2.0f, 1e-5f);
    EXPECT_NEAR(turning.GetHotSpot(256).y, 2.0f, 1e-5f); // n is taken AND 255
    // An index without a hot spot yields the zero vector.
    EXPECT_EQ(turning.GetHotSpot(1), Math::Vector2D());
}

// The working lists are sized when an actor is bound; the walks of a pass must stay within the
// current frame's shapes and the lists actually held.
TEST(DynamicObjectWorkingLists, PassStopsAtTheCurrentFrameCounts)
{
    auto big = std::make_unique<CollisionActor>();
    auto* animation = new CollisionAnimation();
    auto* frame = new CollisionFrame();
    frame->SetBoundingRectangle(Square(5), true);
    for (int i = 0; i < 3; ++i) {
        frame->AddLineSegment(Math::Vector2D(0, 0), Math::Vector2D(1, i), i, true);
        frame->AddCircle(Math::Vector2D(i, 0), 1, i, true);
    }
    animation->AddCollisionFrame(frame);
    big->AddCollisionAnimation(animation);

    DynamicObject object;
    object.AddCollisionData(big.get(), 0, 0);
    object.BeginCollisionPass();
    EXPECT_EQ(object.GetActiveLineSegmentCount(), 3);

    // The frame gains shapes after binding: only the three held are placed.
    frame->AddLineSegment(Math::Vector2D(5, 5), Math::Vector2D(6, 6), 9, true);
    object.BeginCollisionPass();
    EXPECT_EQ(object.GetActiveLineSegmentCount(), 3);
    EXPECT_EQ(object.GetCurrentLineSegments().size(), 3u);

    // A smaller actor replaces it and the big one is deleted: the variants of the old frame are
    // gone, and no walk may reach the entries that still point at them.
    auto small = MakeRectangleActor({Square(2)});
    small->GetFrame(0, 0)->AddCircle(Math::Vector2D(0, 0), 1, 5, true);
    object.SetCollisionActor(small.get(), 0, 0);
    // Deleted only after the object is bound to the other actor, since the object does not keep
    // its actor alive.
    big.reset();
    object.BeginCollisionPass();
    EXPECT_EQ(object.GetActiveLineSegmentCount(), 0);
    // The new frame has one circle and no segments, whatever the lists held for the old one.
    EXPECT_EQ(object.GetActiveCircleCount(), 1);
    EXPECT_EQ(object.GetCurrentCircles().size(), 1u);
}

TEST_F(DynamicObjectTest, CandidatesAreUniqueAndGrowByFive)
{
    EXPECT_EQ(object.GetCandidateCapacity(), 5);
    object.AddCandidate(3);
    object.AddCandidate(3);
    EXPECT_EQ(object.GetCandidateCount(), 1);
    for (int slot = 4; slot < 8; ++slot)
        object.AddCandidate(slot);
    EXPECT_EQ(object.GetCandidateCount(), 5);
    // The fifth candidate fills the list and already doubles it from 5 to 10, so an entry stays
    // free; the sixth changes nothing.
    EXPECT_EQ(object.GetCandidateCapacity(), 10);
    object.AddCandidate(8);
    EXPECT_EQ(object.GetCandidateCapacity(), 10);
}

TEST_F(DynamicObjectTest, CloneCopiesConfigurationPoseAndCandidates)
{
    Core::Object owner;
    object.SetOwner(&owner);
    object.SetSlotIndex(4);
    object.SetZCollision(6);
    object.SetCanCollid(2, true);
    object.SetUpdateOnIdle(true);
    object.SetCollisionType(1);
    object.SetCollisionThickness(1.5f);
    object.SetCurrentCollisionFrame(0, 1, true, true);
    Move(Math::Vector2D(7, 8), 30);
    object.AddCandidate(9);
    // Gives the source one result, so the zero checked on the copy shows that results stay behind.
    object.GetResults().AdvanceRectangleResult();

    std::unique_ptr<DynamicObject> copy(object.Clone());
    EXPECT_EQ(copy->GetType(), CollisionTypeDynamicObject);
    // The slot is not copied either: it belongs to the source's place in a layer.
    EXPECT_EQ(copy->GetSlotIndex(), 0);
    EXPECT_EQ(copy->GetOwner(), &owner);
    EXPECT_EQ(copy->GetZCollision(), 6);
    EXPECT_TRUE(copy->GetCanCollid(2));
    EXPECT_FALSE(copy->GetCanCollid(3));
    EXPECT_TRUE(copy->GetUpdateOnIdle());
    EXPECT_EQ(copy->GetCollisionType(), 1);
    EXPECT_EQ(copy->GetCollisionThickness(), 1.5f);
    EXPECT_EQ(copy->GetPosition(), Math::Vector2D(7, 8));
    EXPECT_EQ(copy->GetOrientation(), 30.0f);
    EXPECT_EQ(copy->GetSubStepCount(), object.GetSubStepCount());
    EXPECT_EQ(copy->GetCandidateCount(), 1);
    EXPECT_EQ(copy->GetCandidate(0), 9);
    EXPECT_EQ(copy->GetResults().GetRectanglesNumber(), 0);
    EXPECT_EQ(copy->GetCollisionActor(), actor.get());
    EXPECT_EQ(copy->GetFrameIndex(), 1);
    EXPECT_TRUE(copy->GetHorizontalFlip());
}

TEST_F(DynamicObjectTest, SavedAndLoadedObjectWritesTheSameBytes)
{
    object.SetSlotIndex(2);
    object.SetZCollision(4);
    object.SetCanCollid(4, true);
    object.SetCenter(Math::Vector2D(1, 1));
    Move(Math::Vector2D(3, 4), 15);
    object.AddCandidate(1);
    object.GetResults().GetCurrentRectangleResult().id = 77;
    // Advancing keeps the entry just filled, which is why 77 turns up at index 0 after loading.
    object.GetResults().AdvanceRectangleResult();
    Detail::RestoreMaximumInterpolationValue(33);

    Core::MemoryFile file;
    object.Save(file);
    // Differs from the saved 33, so finding 33 afterwards proves that it came from the file.
    Detail::RestoreMaximumInterpolationValue(20);
    DynamicObject loaded;
    LoadAllowance allowance;
    ASSERT_TRUE(loaded.Load(file, allowance, 3)) << file.GetError();
    EXPECT_EQ(GetMaximumInterpolationValue(), 33);
    // Neither the centre nor the actor comes back: (1, 1) was set before saving, and the owner has
    // to bind the actor again.
    EXPECT_EQ(loaded.GetCenter(), Math::Vector2D());
    EXPECT_EQ(loaded.GetCollisionActor(), nullptr);
    EXPECT_EQ(loaded.GetResults().rectangleResults[0].id, 77);

    Core::MemoryFile again;
    loaded.Save(again);
    // Sizes must agree before the comparison, which reads the first buffer's length from both.
    ASSERT_EQ(again.GetBuffer().GetSize(), file.GetBuffer().GetSize());
    EXPECT_EQ(0, std::memcmp(again.GetBuffer().GetData(), file.GetBuffer().GetData(), file.GetBuffer().GetSize()));

    // Until it is bound again the object takes no part in a pass.
    loaded.BeginCollisionPass();
    EXPECT_EQ(loaded.GetCurrentFrame(), nullptr);
}
