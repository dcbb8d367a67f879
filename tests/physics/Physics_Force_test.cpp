/*
 * Exercises the force kinds and the force list that each rigid body owns. The fixture builds one
 * body of mass 2 and inertia 1, and the tests reach its list through GetForces. Accumulate sums
 * the held forces and ages them, which shows expiry, while KindFormulas drives Initialize and
 * Update on single forces. The remaining tests cover id reuse and the saved form, where the order
 * of the freed ids must survive because it decides which id the next added force receives.
 */
#include "physics/Physics_Force.h"

#include <cstring>

#include <gtest/gtest.h>

#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_RigidBody.h"

namespace {

using namespace Physics2D;

class PhysicsForce : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::ResetProcessState();
        body = VW_NEW(test) RigidBody(MassProperties(2.0f, 1.0f, Math::Point2D()), 0, nullptr, nullptr, nullptr);
    }
    // Resetting on both sides of a test keeps process-wide state from leaking in from, or out to,
    // other tests.
    void TearDown() override { Core::ResetProcessState(); }

    Core::Ptr<RigidBody> body;
};

TEST_F(PhysicsForce, ExpiresAfterItsTimeToLiveAndStillCountsOnce)
{
    Forces& forces = body->GetForces();
    // With 2 s to live and steps of 0.5 s, updates 1 to 3 leave 1.5, 1.0 and 0.5 s, so the force
    // must still be listed after each. The fourth step uses up the rest.
    const int id = body->AddForce(VW_NEW(test) ConstantForce(Math::Vector2D(), Math::Vector2D(1.0f, 0.0f), 2.0f, 0));
    for (int update = 1; update <= 3; ++update) {
        Math::Vector2D sum;
        float torque = 0.0f;
        forces.Accumulate(0.5f, sum, torque);
        EXPECT_EQ(sum.x, 1.0f);
        // ASSERT stops at the first early expiry, since the later checks mean nothing once the
        // force is gone.
        ASSERT_NE(forces.GetForce(id), nullptr) << "update " << update;
    }
    Math::Vector2D sum;
    float torque = 0.0f;
    forces.Accumulate(0.5f, sum, torque);
    EXPECT_EQ(sum.x, 1.0f) << "the expiring update still adds its force";
    EXPECT_EQ(forces.GetForce(id), nullptr);
    // Expiry must release the slot the same way as an explicit removal, so the id shows up in the
    // free list.
    ASSERT_EQ(forces.GetFreeIds().size(), 1u);
    EXPECT_EQ(forces.GetFreeIds().front(), static_cast<std::uint32_t>(id));

    // A negative time to live becomes 0 (never expires) when the body adds the force.
    auto* forever = VW_NEW(test) ConstantForce(Math::Vector2D(), Math::Vector2D(1.0f, 0.0f), -1.0f, 0);
    body->AddForce(forever);
    EXPECT_EQ(forever->GetTimeToLive(), 0.0f);
}

TEST_F(PhysicsForce, AForceHeldElsewhereForgetsItsDestroyedBody)
{
    // The test's own Ptr keeps the force alive after the body's list lets go of it. Without this
    // second owner, the checks after the body's destruction would read a freed object.
    Core::Ptr<Force> kept = VW_NEW(test) GravityForce();
    body->AddForce(kept.Get());
    EXPECT_EQ(kept->GetBody(), body.Get());
    body = nullptr;
    EXPECT_EQ(kept->GetBody(), nullptr);
    kept->Update(0.1f); // keeps its last values instead of reading a freed body
}

// Free ids work as a stack. Removing 1 and then 0 makes the next adds return 0 and 1, and only
// with the stack empty does the list grow to a new slot, 3.
TEST_F(PhysicsForce, IdsReuseTheMostRecentlyFreedFirst)
{
    Forces& forces = body->GetForces();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(forces.AddForce(VW_NEW(test) DragForce()), static_cast<std::uint32_t>(i));
    EXPECT_TRUE(forces.RemoveForce(1));
    EXPECT_TRUE(forces.RemoveForce(0));
    // Removing an empty slot or an id beyond the list reports false. It must not push the id
    // again, or two later forces would be given the same slot.
    EXPECT_FALSE(forces.RemoveForce(0));
    EXPECT_FALSE(forces.RemoveForce(7));
    EXPECT_EQ(forces.AddForce(VW_NEW(test) DragForce()), 0u);
    EXPECT_EQ(forces.AddForce(VW_NEW(test) DragForce()), 1u);
    EXPECT_EQ(forces.AddForce(VW_NEW(test) DragForce()), 3u);
    EXPECT_TRUE(forces.RemoveAllForces());
    // Removing everything keeps the ids for reuse rather than restarting at 0: the highest of the
    // four slots, 3, comes back first.
    EXPECT_EQ(forces.AddForce(VW_NEW(test) DragForce()), 3u);
}

TEST_F(PhysicsForce, KindFormulas)
{
    // One row holds a force and the force vector and torque expected from it on the moving body.
    struct Case {
        const char* name;
        Force* force;
        Math::Vector2D force0;
        float torque;
    };
    body->SetVelocity(Math::Vector2D(2.0f, 0.0f));
    body->SetAngularVelocity(90.0f);
    body->RebuildTransform(false);
    // Worked values: mode 1 takes its torque from the vector's x, 5. Mode 2 adds the cross product
    // of arm and force, 1 * 2 - 0 * 0 = 2. Gravity is mass 2 times -9.8. Drag is -0.5 * 2 = -1 and
    // -0.1 * 90 = -9, so its angular part works on degrees per second, not radians.
    const Case cases[] = {
        {"constant mode 0", VW_NEW(test) ConstantForce(Math::Vector2D(), Math::Vector2D(5.0f, 7.0f), 0.0f, 0),
         Math::Vector2D(5.0f, 7.0f), 0.0f},
        {"constant mode 1", VW_NEW(test) ConstantForce(Math::Vector2D(), Math::Vector2D(5.0f, 7.0f), 0.0f, 1),
         Math::Vector2D(), 5.0f},
        {"constant mode 2 at arm (1, 0)",
         VW_NEW(test) ConstantForce(Math::Vector2D(1.0f, 0.0f), Math::Vector2D(0.0f, 2.0f), 0.0f, 2),
         Math::Vector2D(0.0f, 2.0f), 2.0f},
        {"gravity from the registry", static_cast<Force*>(Core::ClassRegistry::GetInstance().CreateObject(
                                          "Physics2D::GravityForce")),
         Math::Vector2D(0.0f, -19.6f), 0.0f},
        {"drag", VW_NEW(test) DragForce(0.5f, 0.1f), Math::Vector2D(-1.0f, 0.0f), -9.0f},
    };
    for (const Case& c : cases) {
        // The table holds raw pointers, so this Ptr takes ownership and releases the force at the
        // end of its pass.
        Core::Ptr<Force> hold(c.force);
        c.force->Initialize(body.Get());
        c.force->Update(0.1f);
        EXPECT_NEAR(c.force->GetEvaluatedForce().x, c.force0.x, 1e-5f) << c.name;
        EXPECT_NEAR(c.force->GetEvaluatedForce().y, c.force0.y, 1e-5f) << c.name;
        EXPECT_NEAR(c.force->GetEvaluatedTorque(), c.torque, 1e-4f) << c.name;
    }
}

TEST_F(PhysicsForce, ListSaveKeepsFreeIdOrderAndConstantMode)
{
    Forces& forces = body->GetForces();
    for (int i = 0; i < 5; ++i)
        body->AddForce(VW_NEW(test) ConstantForce(Math::Vector2D(), Math::Vector2D(3.0f, 0.0f), 0.0f, 1));
    // Freed in the order 4, 1, 3, the ids must be handed out after loading as 3, 1, 4. Sorting
    // them on save or load would break this.
    forces.RemoveForce(4);
    forces.RemoveForce(1);
    forces.RemoveForce(3);

    Core::MemoryFile file;
    forces.Save(file);
    Core::MemoryFile reader(file.GetBuffer().GetData(), file.GetBuffer().GetSize());
    Core::Ptr<RigidBody> other = VW_NEW(test) RigidBody();
    Forces& loaded = other->GetForces();
    ASSERT_TRUE(loaded.Load(reader)) << reader.GetError();
    EXPECT_EQ(loaded.AddForce(VW_NEW(test) DragForce()), 3u);
    EXPECT_EQ(loaded.AddForce(VW_NEW(test) DragForce()), 1u);
    EXPECT_EQ(loaded.AddForce(VW_NEW(test) DragForce()), 4u);
    // The mode is saved: a torque-only force stays torque-only.
    auto* constant = dynamic_cast<ConstantForce*>(loaded.GetForce(0));
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->GetMode(), ConstantForce::TorqueOnly);
}

// Writes the list format by hand: free id count, free ids, slot count, then one object per slot
// with null for an empty one. Slot 0 is held and slot 1 is empty, so 1 is the only id that may be
// listed as free, and only once.
TEST_F(PhysicsForce, ListLoadRefusesBadFreeIds)
{
    struct Case {
        const char* name;
        std::vector<std::int32_t> freeIds;
        int slots;
    };
    const Case cases[] = {
        {"out of range", {5}, 2},
        {"negative", {-1}, 2},
        {"repeated", {1, 1}, 2},
        {"naming a held force", {0}, 2},
    };
    for (const Case& c : cases) {
        Core::MemoryFile file;
        file.WriteInt32(static_cast<std::int32_t>(c.freeIds.size()));
        for (std::int32_t id : c.freeIds)
            file.WriteInt32(id);
        file.WriteInt32(c.slots);
        Core::Ptr<Force> held = VW_NEW(test) DragForce();
        file.WriteObject(held.Get());
        for (int i = 1; i < c.slots; ++i)
            file.WriteObject(nullptr);
        Core::MemoryFile reader(file.GetBuffer().GetData(), file.GetBuffer().GetSize());
        Forces forces;
        EXPECT_FALSE(forces.Load(reader)) << c.name;
        EXPECT_TRUE(reader.HasFailed()) << c.name;
        // A refused load must leave the list empty, not half filled, besides marking the reader as
        // failed.
        EXPECT_EQ(forces.GetSlotCount(), 0u) << c.name;
    }
}

} // namespace

// Sits outside the unnamed namespace, yet the fixture and the Physics2D names still resolve,
// because an unnamed namespace's contents are visible in its enclosing scope. Removing ids 1 and 3
// leaves a gap and a trailing empty slot, so both must survive the round trip.
TEST_F(PhysicsForce, ListSaveLoadAndSaveAgainGiveTheSameBytes)
{
    Forces& forces = body->GetForces();
    body->AddForce(VW_NEW(test) ConstantForce(Math::Vector2D(1.0f, 2.0f), Math::Vector2D(3.0f, 0.0f), 0.5f, 1));
    body->AddForce(VW_NEW(test) DragForce());
    body->AddForce(VW_NEW(test) ConstantForce(Math::Vector2D(), Math::Vector2D(0.0f, -1.0f), 2.0f, 0));
    body->AddForce(VW_NEW(test) DragForce());
    forces.RemoveForce(1);
    forces.RemoveForce(3);

    Core::MemoryFile file;
    forces.Save(file);
    Core::MemoryFile reader(file.GetBuffer().GetData(), file.GetBuffer().GetSize());
    Core::Ptr<RigidBody> other = VW_NEW(test) RigidBody();
    ASSERT_TRUE(other->GetForces().Load(reader)) << reader.GetError();
    // Load must consume exactly what Save wrote; leftover bytes would shift whatever is read next
    // from a larger file.
    EXPECT_EQ(reader.GetBytesLeft(), 0);
    Core::MemoryFile again;
    other->GetForces().Save(again);
    // The sizes must match before memcmp, which would otherwise read past the shorter buffer.
    ASSERT_EQ(again.GetBuffer().GetSize(), file.GetBuffer().GetSize());
    EXPECT_EQ(std::memcmp(again.GetBuffer().GetData(), file.GetBuffer().GetData(),
                          static_cast<std::size_t>(file.GetBuffer().GetSize())),
              0);
}
