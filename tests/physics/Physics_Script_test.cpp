// The physics script tables, driven from Lua.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "physics/Physics_Engine.h"

namespace {

using namespace Physics2D;

// Gives each test a new Lua state in which the global "engine" is the same object the C++ side
// holds, so either side can check what the other did.
class PhysicsScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::ResetProcessState();
        engine = VW_NEW(test) PhysicsEngine();
        state = luaL_newstate();
        luaL_openlibs(state);
        Core::RegisterScriptClasses(state);
        Core::OpenScriptValueFunctions(state);
        Core::PushObjectToScript(state, engine.Get());
        lua_setglobal(state, "engine");
    }
    void TearDown() override
    {
        // Closing the state finalizes whatever the script still holds, so script references go
        // before the fixture drops its own engine pointer and resets the process state.
        lua_close(state);
        engine = nullptr;
        Core::ResetProcessState();
    }

    // Runs the chunk; returns the error text, empty on success.
    std::string Run(const char* chunk)
    {
        if (luaL_dostring(state, chunk) == 0)
            return std::string();
        // Copied into a std::string before the pop, since Lua may free its string once it has left
        // the stack.
        std::string error = lua_tostring(state, -1);
        lua_pop(state, 1);
        return error;
    }

    // The first body added to a fresh engine gets handle 1, which the chunks below write as a
    // literal.
    std::uint32_t AddBody()
    {
        return engine->AddRigidBody(
            VW_NEW(test) RigidBody(MassProperties(2.0f, 0.0f, Math::Point2D(1.0f, 0.0f)), 0, nullptr, nullptr, nullptr));
    }

    Core::Ptr<PhysicsEngine> engine;
    lua_State* state = nullptr;
};

TEST_F(PhysicsScript, EngineAndBodyTables)
{
    const std::uint32_t handle = AddBody();
    ASSERT_EQ(handle, 1u);
    // An accuracy of 3 reads back as 10, so low values are raised. Unknown handles do not raise
    // errors: a lookup gives nil and a setter returns 0. GetRigidBodyVelocity fills the table
    // passed to it and returns a success flag. Since "mass" is not declared local, it survives as
    // a global for the next chunk.
    EXPECT_EQ(Run(R"(
        engine:SetScale(15)
        engine:SetAccuracy(3)
        assert(engine:GetScale() == 15)
        assert(engine:GetAccuracy() == 10)
        assert(engine:GetRigidBody(7) == nil)
        local body = engine:GetRigidBody(1)
        body:SetPosition(CreatePoint and CreatePoint() or {X = 0, Y = 0})
        body:SetPosition({X = 4, Y = 5})
        local p = body:GetPosition()
        assert(p.X == 4 and p.Y == 5)
        assert(engine:SetRigidBodyVelocity(1, {X = 1, Y = 0}) == 1)
        local v = {}
        assert(engine:GetRigidBodyVelocity(1, v) == 1 and v.X == 1)
        assert(engine:SetRigidBodyVelocity(9, {X = 1, Y = 0}) == 0)
        local list = engine:GetRigidBodyList()
        assert(list[1] ~= nil)
        mass = body:GetMassProperties()
        assert(mass:GetMass() == 2 and mass:GetInverseMass() == 0.5)
        engine:RemoveRigidBody(1)
        collectgarbage()
    )"),
              "");
    EXPECT_EQ(engine->GetRigidBody(1), nullptr);
    // The script's copy of the mass properties outlives the body it came from.
    EXPECT_EQ(Run("mass:SetMass(4); assert(mass:GetInverseMass() == 0.25)"), "");
}

TEST_F(PhysicsScript, JointsAndForces)
{
    AddBody();
    Core::Ptr<JointNail> nail = VW_NEW(test)
        JointNail(Math::Vector2D(), Math::Vector2D(), Math::Vector2D(1.0f, 0.0f), 0.2f, 0.0f, 0.0f, 360.0f);
    Core::Ptr<GravityForce> gravity = VW_NEW(test) GravityForce();
    // The test keeps its own pointers to the joint and the force, so it can still inspect them
    // after the script has used them.
    Core::PushObjectToScript(state, nail.Get());
    lua_setglobal(state, "nail");
    Core::PushObjectToScript(state, gravity.Get());
    lua_setglobal(state, "gravity");
    // A joint needs a real first body, as 0 and 0 gives nil, but 0 is accepted as the second and
    // GetBody2 still returns something. Force ids start at 0, so an id of 0 is valid and not a
    // failure. Removing the same id twice returns 1 and then 0.
    EXPECT_EQ(Run(R"(
        assert(engine:AddJoint(0, 0, nail) == nil)
        local joint = engine:AddJoint(1, 0, nail)
        assert(joint:IsActive() == 1)
        joint:SetActive(0)
        assert(nail:IsLimit() == 0)
        assert(joint:GetBody2() ~= nil)
        local body = engine:GetRigidBody(1)
        local id = body:AddForce(gravity)
        assert(id == 0)
        gravity:Update(0.5)
        assert(gravity:GetTime() == 0.5)
        assert(gravity:GetEvaluatedForce().Y < 0)
        assert(engine:RemoveRigidBodyForce(1, id) == 1)
        assert(engine:RemoveRigidBodyForce(1, id) == 0)
    )"),
              "");
    // The script switched off the joint that AddJoint returned, and the change shows here, so both
    // names reach the same object rather than a copy.
    EXPECT_FALSE(nail->IsActive());
}

TEST_F(PhysicsScript, WrongArgumentsRaiseScriptErrors)
{
    AddBody();
    // The third argument is a valid object of the wrong class, which must be refused just like a
    // plain value.
    EXPECT_NE(Run("engine:AddJoint(1, 0, engine)"), "");
    EXPECT_NE(Run("engine:GetRigidBody('one')"), "");
    // Called with a dot, the function receives 42 where the engine itself is expected.
    EXPECT_NE(Run("engine.GetScale(42)"), "");
    EXPECT_NE(Run("engine:RemoveRigidBody()"), "") << "a binding without a count check reads its argument";
    EXPECT_EQ(Run("engine:SetRigidBodyOrientation(1)"), "") << "too few arguments do nothing";
}

} // namespace
