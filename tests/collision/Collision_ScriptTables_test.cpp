/*
 * Runs small Lua chunks against live C++ collision objects and checks both the text the chunk
 * returns and the state left on the C++ side. The fixture opens a Lua state, registers the script
 * classes and publishes its engine, frame and rectangle as globals that refer to the C++ members
 * themselves, so a write from either side is seen by the other. Run flattens results and script
 * errors into one string, which lets a single comparison cover values, missing results and
 * failures.
 */
#include "core/Core_ProcessState.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "Collision_TestObjects.h"
#include "collision/Collision_Engine.h"
#include "core/Core_Script.h"
#include "math/Math_ScriptPush.h"

using namespace Collision2D;

namespace {

class CollisionScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.Reset();
        // This is layer 0, the one the tests add objects to. No further layer is added, so layer 5
        // can stand for a missing one.
        engine.AddLayer();
        state = luaL_newstate();
        luaL_openlibs(state);
        Core::OpenScriptValueFunctions(state);
        Core::RegisterScriptClasses(state);
        Set("engine", &engine, "CollisionEngine");
        Set("frame", &frame, "CollisionFrame");
        Set("rect", &rect, "KelRect");
    }
    void TearDown() override
    {
        // The state is closed while engine, frame and rect still exist, because members are
        // destroyed after TearDown. Finalizers that lua_close runs therefore still find the
        // objects the globals refer to.
        lua_close(state);
        Core::ResetProcessState();
    }

    // Publishes an object under a global name. The address is handed over, so the object has to
    // stay alive as long as a script may use the name. lua_setglobal pops what was pushed, leaving
    // the stack height unchanged.
    template <typename T>
    void Set(const char* name, T* address, const char* scriptClassName)
    {
        Core::PushScriptObject(state, address, scriptClassName);
        lua_setglobal(state, name);
    }

    // Runs the code and returns its results joined by commas, or "error: ...".
    std::string Run(const std::string& code)
    {
        return TestSupport::RunScriptChunk(state, code.c_str());
    }

    CollisionEngine engine;
    CollisionFrame frame;
    // The values are in the order top, left, right, bottom, with y pointing up.
    KelRect rect{10, 2, 8, -4};
    lua_State* state = nullptr;
};

} // namespace

TEST_F(CollisionScript, FrameBoundingRectangleDerivesFlipsUnlessToldNot)
{
    EXPECT_EQ(Run("rect.top = 12; return rect.top, rect.left"), "12,2");
    EXPECT_EQ(Run("frame:SetBoundingRectangle(rect, false)"), "");
    EXPECT_EQ(frame.boundingRectangleHVFlip, KelRect(12, 2, 8, -4));
    EXPECT_EQ(Run("frame:SetBoundingRectangle(rect)"), "");
    // Both axes are mirrored and opposite sides trade places: top = -(-4) = 4, left = -8, right =
    // -2, bottom = -12. Left stays below right and bottom below top.
    EXPECT_EQ(frame.boundingRectangleHVFlip, KelRect(4, -8, -2, -12));
    // Nothing happens without a rectangle.
    EXPECT_EQ(Run("frame:SetBoundingRectangle(); frame:SetBoundingRectangle(5)"), "");
}

TEST_F(CollisionScript, FrameAddCollisionDataDispatchesOnItsArguments)
{
    EXPECT_EQ(Run("frame:AddCollisionData(CreatePoint(), true)"), "");
    // Two points select a line segment. The id 7.9 loses its fraction and is stored as 7.
    EXPECT_EQ(Run("local a = CreatePoint(); a.X = 1; a.Y = 2; local b = CreatePoint(); b.X = 3; b.Y = 4;"
                  "frame:AddCollisionData(a, b, 7.9, true)"),
              "");
    // A point followed by a radius selects a circle. The id -3.7 is cut towards zero to -3 and
    // kept unsigned, which reads back as 4294967293 (2^32 - 3).
    EXPECT_EQ(Run("local c = CreatePoint(); c.X = 5; c.Y = -1; frame:AddCollisionData(c, 2, -3.7, true)"), "");
    EXPECT_EQ(Run("frame:AddCollisionData(CreatePoint(), 1, 2)"), "");
    ASSERT_EQ(frame.hotSpots.size(), 1u);
    ASSERT_EQ(frame.lineSegments.size(), 1u);
    ASSERT_EQ(frame.circles.size(), 1u);
    EXPECT_EQ(frame.lineSegments[0]->userId, 7u);
    // The flipped segment starts at the mirror of the original end b, (3, 4). Swapping the ends
    // while mirroring x keeps the left normal the mirror image of the original one; without the
    // swap it would point to the opposite side.
    EXPECT_EQ(frame.lineSegments[0]->lineSegmentHFlip->a, Math::Vector2D(-3, 4));
    EXPECT_EQ(frame.circles[0]->userId, static_cast<std::uint32_t>(-3));
    EXPECT_EQ(frame.circles[0]->circleHFlip->centre, Math::Vector2D(-5, -1));

    Set("circle", frame.circles[0].get(), "DynamicCollisionCircle");
    EXPECT_EQ(Run("return circle.circleVFlip:GetRadius(), circle:GetUserId() == 4294967293"), "2,true");
}

TEST_F(CollisionScript, DynamicObjectMethods)
{
    auto actor = CollisionTest::MakeRectangleActor({CollisionTest::Square(5)});
    actor->GetFrame(0, 0)->AddHotSpot(Math::Vector2D(1, 2), true);
    auto* object = new DynamicObject();
    const CollisionId id = engine.AddObject(object, 0, Math::Vector2D());
    Set("object", object, "DynamicObject");
    Set("actor", actor.get(), "CollisionActor");

    EXPECT_EQ(Run("object:AddCollisionData(actor); object:SetZCollision(255); object:SetCanCollid(3, true)"), "");
    // 255 is not kept as given: the highest group that reads back here is 254.
    EXPECT_EQ(object->GetZCollision(), 254);
    EXPECT_EQ(Run("return object:GetCanCollid(3), object:GetCanCollid(4)"), "true,false");
    EXPECT_EQ(Run("local p = CreatePoint(); p.X = 30; p.Y = 40; object:SetPosition(p); object:SetOrientation(0)"), "");
    EXPECT_EQ(object->GetPosition(), Math::Vector2D(30, 40));
    // Without a pass there are no placed shapes yet; the frame's own shapes are listed.
    EXPECT_EQ(Run("return #object:GetHotSpots(), #object:GetCurrentHotSpots()"), "1,0");
    engine.Update(0.016f);
    // The placed hot spot is the frame's (1, 2) moved by the position (30, 40). The Lua list
    // counts from 1, while GetCurrentHotSpot takes an index from 0.
    EXPECT_EQ(Run("local h = object:GetCurrentHotSpots()[1]; return h.X, h.Y, object:GetCurrentHotSpot(0).Y"), "31,42,42");

    // Rectangles handed out are the script's own copies.
    EXPECT_EQ(Run("local r = object:GetCurrentBoundingRectangle(); r.top = 0; return r.left"), "25");
    EXPECT_EQ(object->GetCurrentBoundingRectangle().top, 45.0f);
    EXPECT_EQ(Run("return engine:GetCurrentObjectBoundingRectangle(" + std::to_string(id) + ").bottom"), "35");

    // Too few arguments: nothing; a wrong argument type: a script error, nothing changed.
    EXPECT_EQ(Run("object:SetCanCollid(3); object:SetCurrentCollisionFrame(1, 2)"), "");
    EXPECT_TRUE(object->GetCanCollid(3));
    // rfind with start position 0 is a prefix test, so the wording after "error:" is left open.
    EXPECT_EQ(Run("object:AddCollisionData(rect)").rfind("error:", 0), 0u);
    EXPECT_EQ(object->GetCollisionActor(), actor.get());
}

TEST_F(CollisionScript, EngineMethods)
{
    // Setting 0 after 1 reads back as 20, so 0 never becomes the limit; 2 is stored as it stands.
    EXPECT_EQ(Run("engine:SetMaximumInterpolationValue(1); engine:SetMaximumInterpolationValue(0);"
                  "return engine:GetMaximumInterpolationValue()"),
              "20");
    EXPECT_EQ(Run("engine:SetMaximumInterpolationValue(2); return engine:GetMaximumInterpolationValue()"), "2");

    auto* circle = new StaticCollisionCircle();
    circle->AttachCircle(new Math::Circle2D(Math::Vector2D(50, 50), 10));
    circle->SetUserId(12);
    const CollisionId circleId = engine.AddObject(circle, 0, Math::Vector2D());
    auto* object = new DynamicObject();
    const CollisionId objectId = engine.AddObject(object, 0, Math::Vector2D());
    lua_pushnumber(state, circleId);
    lua_setglobal(state, "circleId");
    lua_pushnumber(state, objectId);
    lua_setglobal(state, "objectId");

    // A layer that does not exist gives no result at all.
    EXPECT_EQ(Run("return engine:GetStaticCirclesNumber(0), #engine:GetStaticCircles(0), engine:GetStaticCircles(5)"),
              "2,1");
    EXPECT_EQ(Run("local c = engine:GetStaticCircles(0)[1]; return c:GetUserId(), c:GetId(), c.circle:GetRadius()"),
              "12," + std::to_string(circle->GetId()) + ",10");
    // The packed id contains the z group, so changing the group yields a new id. The read uses
    // that returned id, not the old circleId.
    EXPECT_EQ(Run("local id = engine:SetObjectZCollision(circleId, 9); return engine:GetObjectZCollision(id)"), "9");
    EXPECT_EQ(circle->GetZCollision(), 9);
    EXPECT_EQ(Run("engine:SetDynamicObjectCanCollid(objectId, 5, true); engine:SetDynamicObjectCollisionType(objectId, true);"
                  "engine:SetDynamicObjectUpdateOnIdle(objectId, true);"
                  "return engine:GetDynamicObjectCanCollid(objectId, 5), engine:GetDynamicObjectCollisionType(objectId),"
                  "engine:GetDynamicObjectUpdateOnIdle(objectId), engine:GetDynamicObjectCanCollid(circleId, 5)"),
              "true,true,true,false");
    EXPECT_EQ(object->GetCollisionType(), 1);
    // An id naming nothing gives no table; one of the wrong kind answers false.
    EXPECT_EQ(Run("return engine:GetDynamicObjectCircles(123)"), "");
    EXPECT_EQ(Run("return engine:ObjectInCollision(objectId), engine:GetDynamicObjectCollisionThickness(7)"),
              "false,0");
    EXPECT_EQ(Run("return engine:ObjectInCollision('x')").rfind("error:", 0), 0u);
}

TEST_F(CollisionScript, StaticShapeMethods)
{
    StaticCollisionLineSegment segment;
    Set("segment", &segment, "StaticCollisionLineSegment");
    EXPECT_EQ(Run("return segment:GetLineSegment()"), "nil");
    Math::LineSegment2D source(Math::Vector2D(1, 2), Math::Vector2D(3, 4));
    Set("source", &source, "LineSegment2D");
    // 260.9 is cut to 260 and wraps in eight bits to 4.
    EXPECT_EQ(Run("segment:SetLineSegment(source); segment:SetZCollision(260.9); segment:SetUserId(5);"
                  "return segment:GetZ_Collision(), segment:GetUserId()"),
              "4,5");
    ASSERT_NE(segment.GetLineSegment(), nullptr);
    // The segment keeps a copy, so source can change or go away without affecting it.
    EXPECT_NE(segment.GetLineSegment(), &source);
    EXPECT_EQ(segment.GetLineSegment()->b, Math::Vector2D(3, 4));
}

TEST_F(CollisionScript, AShapeWithoutTheShapePushRoutineStillLeavesOneValue)
{
    // A binding counts the shape it pushes as one value: without the routine that value is nil.
    Math::SetShapeScriptPusher(nullptr);
    const int top = lua_gettop(state);
    rect.PushToScript(state);
    const int pushed = lua_gettop(state) - top;
    // Put back before the checks because the second push below needs it. The pushed count was
    // taken earlier, so this does not disturb it.
    Math::SetShapeScriptPusher([](lua_State* to, void* shape, const char* scriptClassName, const Core::ScriptLife& life) {
        Core::PushScriptObject(to, shape, scriptClassName, life);
    });
    EXPECT_EQ(pushed, 1);
    EXPECT_TRUE(lua_isnil(state, -1));
    rect.PushToScript(state);
    EXPECT_EQ(Core::ToScriptObject<KelRect>(state, -1), &rect);
}
