// Two moving objects whose contact is found through a held end point: the end's path over a
// sub-step is seen from the object whose circle moves, not from the segment's object.
#include <gtest/gtest.h>

#include <memory>

#include "collision/Collision_DynamicObject.h"

using namespace Collision2D;

namespace {

std::unique_ptr<CollisionActor> OneShapeActor(bool rod)
{
    auto actor = std::make_unique<CollisionActor>();
    auto* animation = new CollisionAnimation();
    auto* frame = new CollisionFrame();
    frame->SetBoundingRectangle(KelRect(50, -50, 50, -50), true);
    if (rod)
        frame->AddLineSegment(Math::Vector2D(0, 5), Math::Vector2D(0, -5), 31, true);
    else
        frame->AddCircle(Math::Vector2D(0, 0), 1.5f, 21, true);
    animation->AddCollisionFrame(frame);
    actor->AddCollisionAnimation(animation);
    return actor;
}

void Place(DynamicObject& object, CollisionActor& actor, int slot, Math::Point2D from, Math::Point2D to)
{
    object.AddCollisionData(&actor, 0, 0);
    object.SetCollisionType(1);
    object.SetSlotIndex(slot);
    object.SetPosition(from);
    object.ResetOldPositionAndOrientation();
    object.SetPosition(to);
    object.BeginCollisionPass();
}

} // namespace

TEST(MovingPairs, BallPassingOverTheEndOfASinkingRodMeetsItsTip)
{
    // The rod sinks by 1 while the ball (radius 1.5) crosses above it from x = 3 to x = -3 in six
    // sub-steps: halfway through, the ball's centre is over the rod at (0, 6) and the tip, now at
    // (0, 4.5), touches it from below.
    auto rodActor = OneShapeActor(true);
    auto ballActor = OneShapeActor(false);
    DynamicObject rod;
    DynamicObject ball;
    Place(rod, *rodActor, 1, Math::Vector2D(0, 0), Math::Vector2D(0, -1));
    Place(ball, *ballActor, 2, Math::Vector2D(3, 6), Math::Vector2D(-3, 6));
    rod.CollideWithDynamicObject(ball, 0);

    ASSERT_EQ(ball.GetResults().GetGeometriesNumber(), 1);
    ASSERT_EQ(rod.GetResults().GetGeometriesNumber(), 1);
    const DGEO_C& ballRecord = ball.GetResults().geometryResults[0];
    const DGEO_C& rodRecord = rod.GetResults().geometryResults[0];
    ASSERT_EQ(ballRecord.currentLineSegmentsNumber, 1);
    ASSERT_EQ(rodRecord.currentCirclesNumber, 1);

    const LNS_C& onBall = ballRecord.lineSegments[0];
    EXPECT_EQ(onBall.numberOfIntersectedPoints, 1);
    EXPECT_NEAR(onBall.contactPoint[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(onBall.contactPoint[0].y, 4.5f, 1e-4f);
    EXPECT_NEAR(onBall.normal[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(onBall.normal[0].y, 1.0f, 1e-4f);
    EXPECT_EQ(onBall.userId, 31u);
    EXPECT_NEAR(ballRecord.contactPosition.x, 0.0f, 1e-4f);
    EXPECT_NEAR(ballRecord.contactPosition.y, 6.0f, 1e-4f);

    const CIR_C& onRod = rodRecord.circles[0];
    EXPECT_NEAR(onRod.normal[0].y, -1.0f, 1e-4f);
    EXPECT_EQ(onRod.userId, 21u);
    EXPECT_NEAR(rodRecord.contactPosition.y, -0.5f, 1e-4f);
}
