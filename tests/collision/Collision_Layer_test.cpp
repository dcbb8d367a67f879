// The collision pass of a layer, driven the way the framework drives it: game objects own dynamic
// objects by id, move them before the pass and read their results after it.
#include <gtest/gtest.h>

#include <memory>

#include "Collision_TestObjects.h"
#include "collision/Collision_Engine.h"

using namespace Collision2D;
using CollisionTest::MakeRectangleActor;
using CollisionTest::Square;
using CollisionTest::TestGameObject;

namespace {

class CollisionScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.Reset();
        ASSERT_EQ(engine.AddLayer(), 0);
        ASSERT_EQ(engine.AddLayer(), 1);
        box = MakeRectangleActor({Square(5)});
    }

    // A 10 x 10 box of collision type 0 in Z group z that collides with the groups given.
    TestGameObject& Add(const char* name, int layer, Math::Point2D at, std::uint8_t z = 0,
                        std::initializer_list<int> collidesWith = {0}, bool updateOnIdle = false)
    {
        auto* object = new DynamicObject();
        object->SetZCollision(z);
        object->SetUpdateOnIdle(updateOnIdle);
        for (int group : collidesWith)
            object->SetCanCollid(group, true);
        object->AddCollisionData(box.get(), 0, 0);
        objects.push_back(std::make_unique<TestGameObject>(name));
        objects.back()->AddCollision(engine, object, layer, at);
        return *objects.back();
    }

    BRECT_C& FirstRectangle(const TestGameObject& object)
    {
        return engine.GetDynamicObjectResults(object.id)->rectangleResults[0];
    }

    CollisionEngine engine;
    std::unique_ptr<CollisionActor> box;
    std::vector<std::unique_ptr<TestGameObject>> objects;
};

} // namespace

TEST_F(CollisionScene, MovingObjectIsFoundAtTheFirstSubStepOfOverlap)
{
    TestGameObject& mover = Add("mover", 0, Math::Vector2D(0, 0));
    TestGameObject& wall = Add("wall", 0, Math::Vector2D(50, 0));
    mover.MoveTo(engine, Math::Vector2D(100, 0));
    engine.Update(0.016f);

    // 100 units in the default cap of 20 sub-steps: 5 units each. The boxes first overlap by a
    // whole unit at sub-step 9 (mover at 45, its right side at 50 against the wall's 45).
    ASSERT_TRUE(mover.IsCollidedWith(engine, "wall"));
    ASSERT_TRUE(wall.IsCollidedWith(engine, "mover"));
    const BRECT_C& hit = FirstRectangle(mover);
    EXPECT_NEAR(hit.contactPosition.x, 45.0f, 1e-4f);
    EXPECT_NEAR(hit.rectangleIntersection.left, 45.0f, 1e-4f);
    EXPECT_NEAR(hit.rectangleIntersection.right, 50.0f, 1e-4f);
    EXPECT_EQ(hit.partnerOwner, &wall);
    EXPECT_EQ(hit.id, wall.id);
    const BRECT_C& seen = FirstRectangle(wall);
    EXPECT_EQ(seen.contactPosition, Math::Vector2D(50, 0));
    EXPECT_EQ(seen.partnerOwner, &mover);
    EXPECT_EQ(seen.id, mover.id);
    // The pass ends with the motion consumed.
    EXPECT_EQ(engine.GetDynamicObject(mover.id)->GetOldPosition(), Math::Vector2D(100, 0));
    EXPECT_TRUE(engine.ObjectInCollision(mover.id));

    // The next pass sees no motion and the still pair records nothing.
    engine.Update(0.016f);
    EXPECT_FALSE(engine.ObjectInCollision(mover.id));
}

TEST_F(CollisionScene, StillObjectsFollowTheIdleRules)
{
    TestGameObject& a = Add("a", 1, Math::Vector2D(0, 0));
    TestGameObject& b = Add("b", 1, Math::Vector2D(4, 0));
    engine.Update(0.016f);
    EXPECT_EQ(a.CollidedCount(engine), 0);
    EXPECT_EQ(b.CollidedCount(engine), 0);

    engine.GetDynamicObject(b.id)->SetUpdateOnIdle(true);
    engine.Update(0.016f);
    EXPECT_TRUE(a.IsCollidedWith(engine, "b"));
    EXPECT_TRUE(b.IsCollidedWith(engine, "a"));
    // Both still: the contact pose is the rest pose.
    EXPECT_EQ(FirstRectangle(b).contactPosition, Math::Vector2D(4, 0));
    // Ids of the second layer carry layer byte 1.
    EXPECT_EQ(UnpackCollisionId(a.id).layer, 1);
}

TEST_F(CollisionScene, MovingObjectRecordsAStillOneThatIsNotIdle)
{
    TestGameObject& still = Add("still", 0, Math::Vector2D(0, 0));
    TestGameObject& mover = Add("mover", 0, Math::Vector2D(20, 0));
    mover.MoveTo(engine, Math::Vector2D(6, 0));
    engine.Update(0.016f);
    EXPECT_TRUE(still.IsCollidedWith(engine, "mover"));
    EXPECT_EQ(engine.GetDynamicObject(mover.id)->GetCandidateCount(), 1);
    EXPECT_EQ(engine.GetDynamicObject(still.id)->GetCandidateCount(), 0);
}

TEST_F(CollisionScene, OnlyTheLowerSlotsZGroupFilterDecides)
{
    // Slot 1 in group 1 accepts group 2; slot 2 in group 2 accepts nothing: recorded.
    TestGameObject& low = Add("low", 0, Math::Vector2D(0, 0), 1, {2});
    TestGameObject& high = Add("high", 0, Math::Vector2D(20, 0), 2, {});
    high.MoveTo(engine, Math::Vector2D(4, 0));
    engine.Update(0.016f);
    EXPECT_TRUE(low.IsCollidedWith(engine, "high"));
    EXPECT_EQ(UnpackCollisionId(FirstRectangle(low).id).zGroup, 2);

    // Reversed: only the higher slot accepts the lower's group: nothing.
    TestGameObject& other = Add("other", 1, Math::Vector2D(0, 0), 1, {});
    TestGameObject& accepting = Add("accepting", 1, Math::Vector2D(20, 0), 2, {1});
    accepting.MoveTo(engine, Math::Vector2D(4, 0));
    engine.Update(0.016f);
    EXPECT_EQ(other.CollidedCount(engine), 0);
    EXPECT_EQ(accepting.CollidedCount(engine), 0);
}

TEST_F(CollisionScene, ObjectsInSeparateCellsOrLayersDoNotMeet)
{
    TestGameObject& a = Add("a", 0, Math::Vector2D(50, 50));
    TestGameObject& b = Add("b", 0, Math::Vector2D(450, 350));
    TestGameObject& c = Add("c", 1, Math::Vector2D(50, 50));
    b.MoveTo(engine, Math::Vector2D(440, 340));
    c.MoveTo(engine, Math::Vector2D(52, 50));
    engine.Update(0.016f);
    EXPECT_EQ(a.CollidedCount(engine), 0);
    EXPECT_EQ(b.CollidedCount(engine), 0);
    EXPECT_EQ(c.CollidedCount(engine), 0);
}

TEST_F(CollisionScene, SpinningFarFromTheOriginStaysWhereTheObjectIs)
{
    // A box spinning in place at x = 1000 next to a box whose bottom reaches just into its swept
    // bound. Its sub-step rectangles are the box turned about its own position: it never gets a
    // whole unit into the other one. Turned about the world origin instead, 1 degree at that
    // distance would throw the rectangle 17 units up every sub-step.
    TestGameObject& spinner = Add("spinner", 0, Math::Vector2D(1000, 0));
    auto tall = MakeRectangleActor({KelRect(50, -10, 10, 0)});
    auto* above = new DynamicObject();
    above->SetCanCollid(0, true);
    above->AddCollisionData(tall.get(), 0, 0);
    objects.push_back(std::make_unique<TestGameObject>("above"));
    objects.back()->AddCollision(engine, above, 0, Math::Vector2D(1000, 5.5f));
    engine.SetLayerCollisionProperties(0, Math::Vector2D(900, -100), 300, 300, 100);

    spinner.MoveTo(engine, Math::Vector2D(1000, 0), 10);
    engine.Update(0.016f);
    EXPECT_EQ(engine.GetDynamicObject(spinner.id)->GetCandidateCount(), 1);
    EXPECT_EQ(spinner.CollidedCount(engine), 0);

    // Turned a full 45 degrees the box reaches 7.07 up: more than a unit into the other.
    spinner.MoveTo(engine, Math::Vector2D(1000, 0), 45);
    engine.Update(0.016f);
    EXPECT_TRUE(spinner.IsCollidedWith(engine, "above"));
}

TEST_F(CollisionScene, ShortMoveDoesNotRunPastItsEndInALongerPairMotion)
{
    // The short mover goes 3 units in 3 sub-steps, the long one 26 units in the capped 20. Each
    // sub-step places both at their own pose at that time: the short mover's box stops half a unit
    // short of the other's path. Stepping it by its own step size 20 times would carry it 20
    // units and report a hit late in the motion.
    TestGameObject& shortMove = Add("short", 0, Math::Vector2D(0, 0));
    TestGameObject& longMove = Add("long", 0, Math::Vector2D(12.5f, 30));
    shortMove.MoveTo(engine, Math::Vector2D(3, 0));
    longMove.MoveTo(engine, Math::Vector2D(12.5f, 4));
    engine.Update(0.016f);
    EXPECT_EQ(engine.GetDynamicObject(shortMove.id)->GetSubStepCount(), 3);
    EXPECT_EQ(engine.GetDynamicObject(longMove.id)->GetSubStepCount(), 20);
    EXPECT_EQ(engine.GetDynamicObject(shortMove.id)->GetCandidateCount(), 1);
    EXPECT_EQ(shortMove.CollidedCount(engine), 0);
    EXPECT_EQ(longMove.CollidedCount(engine), 0);
}

TEST_F(CollisionScene, ShapeTestedObjectMeetsARectangleObjectByRectangles)
{
    TestGameObject& shaped = Add("shaped", 0, Math::Vector2D(0, 0));
    TestGameObject& plain = Add("plain", 0, Math::Vector2D(20, 0));
    engine.GetDynamicObject(shaped.id)->SetCollisionType(1);
    shaped.MoveTo(engine, Math::Vector2D(12, 0));
    engine.Update(0.016f);
    EXPECT_TRUE(shaped.IsCollidedWith(engine, "plain"));
    EXPECT_TRUE(plain.IsCollidedWith(engine, "shaped"));
}

TEST_F(CollisionScene, RemovedDynamicSlotsAreReusedStaticOnesAreNot)
{
    TestGameObject& first = Add("first", 0, Math::Vector2D(0, 0));
    EXPECT_EQ(UnpackCollisionId(first.id).low, 9536);
    Add("second", 0, Math::Vector2D(100, 0));
    engine.RemoveObject(first.id);
    EXPECT_EQ(engine.GetDynamicObject(first.id), nullptr);
    TestGameObject& third = Add("third", 0, Math::Vector2D(0, 0));
    EXPECT_EQ(UnpackCollisionId(third.id).low, 9536);

    auto* circle = new StaticCollisionCircle();
    circle->AttachCircle(new Math::Circle2D(Math::Vector2D(50, 50), 10));
    const CollisionId circleId = engine.AddObject(circle, 0, Math::Vector2D());
    EXPECT_EQ(UnpackCollisionId(circleId).low, 536);
    engine.RemoveObject(circleId);
    auto* next = new StaticCollisionCircle();
    next->AttachCircle(new Math::Circle2D(Math::Vector2D(50, 50), 10));
    EXPECT_EQ(UnpackCollisionId(engine.AddObject(next, 0, Math::Vector2D())).low, 537);
    // The grid still lists the removed slot; the pass skips it.
    TestGameObject& mover = Add("mover", 0, Math::Vector2D(40, 40));
    mover.MoveTo(engine, Math::Vector2D(45, 45));
    engine.Update(0.016f);
}

TEST_F(CollisionScene, StaticShapesAreLookedAtOncePerObject)
{
    auto* circle = new StaticCollisionCircle();
    circle->AttachCircle(new Math::Circle2D(Math::Vector2D(200, 200), 120));
    const CollisionId id = engine.AddObject(circle, 0, Math::Vector2D());
    auto tall = MakeRectangleActor({KelRect(5, -150, 150, -5)});
    auto* wide = new DynamicObject();
    wide->SetCanCollid(0, true);
    wide->AddCollisionData(tall.get(), 0, 0);
    objects.push_back(std::make_unique<TestGameObject>("wide"));
    objects.back()->AddCollision(engine, wide, 0, Math::Vector2D(200, 100));
    objects.back()->MoveTo(engine, Math::Vector2D(201, 100));
    engine.Update(0.016f);
    // The object's cells list the circle several times; it is visited, once.
    EXPECT_GT(wide->GetLastColumn() - wide->GetFirstColumn(), 1);
    EXPECT_TRUE(engine.GetStaticCircle(id)->IsVisited());
}
