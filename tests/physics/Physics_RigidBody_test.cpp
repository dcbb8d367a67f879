/*
 * Tests a single rigid body without running an engine step: a test sets the pose or velocity,
 * calls EvaluateForces where forces matter, then Integrate, and reads the result back. Velocity
 * exists twice, in the body and in its velocity integrator's state, and several tests check which
 * of the two a rule changes. Others cover the transform about the centre of mass, which callback
 * reports which event, and what a body without integrators still does.
 */
#include "physics/Physics_RigidBody.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/Core_ProcessState.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_TestOwner.h"

namespace {

using namespace Physics2D;

class PhysicsRigidBody : public ::testing::Test {
protected:
    // Some tests change the scale through a static call, which outlives any body, so the process
    // state is reset on both sides of each test.
    void SetUp() override { Core::ResetProcessState(); }
    void TearDown() override { Core::ResetProcessState(); }

    // Bodies made here have no callbacks and no owner; tests that need reports build their own.
    static Core::Ptr<RigidBody> MakeBody(float mass, float inertia, int kind = RigidBody::Euler,
                                         const Math::Point2D& centre = Math::Point2D())
    {
        return VW_NEW(test) RigidBody(MassProperties(mass, inertia, centre), kind, nullptr, nullptr, nullptr);
    }
};

TEST_F(PhysicsRigidBody, MassPropertiesInverses)
{
    MassProperties mass(2.0f, 0.0f, Math::Point2D(1.0f, 2.0f));
    EXPECT_FLOAT_EQ(mass.GetInverseMass(), 0.5f);
    // Zero inertia gives an inverse of 0 instead of a division by zero.
    EXPECT_EQ(mass.GetInverseInertia(), 0.0f);
    // A negative inertia is not refused; its inverse is simply 1 / -4.
    mass.SetInertia(-4.0f);
    EXPECT_FLOAT_EQ(mass.GetInverseInertia(), -0.25f);
}

TEST_F(PhysicsRigidBody, FallsAsSemiImplicitEulerUnderGravity)
{
    auto body = MakeBody(2.0f, 0.0f);
    body->SetPosition(Math::Point2D(0.0f, 100.0f));
    body->AddForce(VW_NEW(test) GravityForce());
    const float h = 0.02f;
    const int steps = 50;
    for (int n = 0; n < steps; ++n) {
        // Forces are evaluated before each Integrate, which updates the velocity first and then
        // moves the body with the new velocity.
        body->EvaluateForces(h);
        body->Integrate(h);
    }
    // v_n = n g h; y_n = y_0 - g h^2 n (n + 1) / 2.
    const double g = 9.8;
    EXPECT_NEAR(body->GetVelocity().y, -g * h * steps, 1e-3);
    // The drop is 9.8 * 0.0004 * 50 * 51 / 2 = 4.998, leaving y near 95.002. Moving with the old
    // velocity would use 49 * 50 and end near 95.198, far outside the tolerance.
    EXPECT_NEAR(body->GetPosition().y, 100.0 - g * h * h * steps * (steps + 1) / 2.0, 1e-3);
    EXPECT_EQ(body->GetVelocity().x, 0.0f);
}

TEST_F(PhysicsRigidBody, ForcesAreMultipliedByTheScale)
{
    PhysicsEngine::SetScale(15.0f);
    auto body = MakeBody(1.0f, 0.0f);
    body->AddForce(VW_NEW(test) ConstantForce(Math::Vector2D(), Math::Vector2D(1.0f, 0.0f), 0.0f, 0));
    body->EvaluateForces(0.1f);
    body->Integrate(0.1f);
    // Force 1 times scale 15, over mass 1, for 0.1 s gives 1.5.
    EXPECT_FLOAT_EQ(body->GetVelocity().x, 1.5f);
}

TEST_F(PhysicsRigidBody, DeadZoneZeroesOnlyTheBodysCopy)
{
    auto body = MakeBody(1.0f, 1.0f);
    // The x component lies below the 1e-10 threshold and y above it, so one step shows both
    // outcomes.
    body->SetVelocity(Math::Vector2D(1e-11f, 2e-10f));
    body->Integrate(0.1f);
    EXPECT_EQ(body->GetVelocity().x, 0.0f);
    EXPECT_EQ(body->GetVelocity().y, 2e-10f);
    // The integrator keeps the tiny value, so small changes can still add up there although the
    // body reads as still.
    EXPECT_EQ(body->GetVelocityIntegrator()->GetState()[0], 1e-11f);

    body->SetVelocity(Math::Vector2D(1e-10f, 0.0f));
    body->Integrate(0.1f);
    EXPECT_EQ(body->GetVelocity().x, 0.0f) << "a component of exactly the epsilon is zeroed";
}

TEST_F(PhysicsRigidBody, AngularSpeedIsLimitedPerUnitOfScale)
{
    for (float scale : {1.0f, 15.0f}) {
        PhysicsEngine::SetScale(scale);
        auto body = MakeBody(1.0f, 1.0f);
        // 720 degrees is 4 pi radians, twice the limit of 2 pi per unit of scale, so the clamp
        // must act at both scales.
        body->SetAngularVelocity(720.0f * scale);
        body->Integrate(0.01f);
        const float limit = scale * 6.2831855f;
        EXPECT_NEAR(body->GetAngularVelocityRadians(), limit, limit * 1e-6f);
        // Unlike the dead zone, the limit is written back to the integrator, whose third component
        // is the angular velocity. Otherwise the next step would start again from the unclamped
        // speed.
        EXPECT_EQ(body->GetVelocityIntegrator()->GetState()[2], body->GetAngularVelocityRadians());
        body->SetAngularVelocity(-720.0f * scale);
        body->Integrate(0.01f);
        EXPECT_NEAR(body->GetAngularVelocityRadians(), -limit, limit * 1e-6f);
    }
}

TEST_F(PhysicsRigidBody, CentreOfMassTransform)
{
    auto body = MakeBody(1.0f, 1.0f, RigidBody::Euler, Math::Point2D(2.0f, 0.0f));
    // The position places the centre of mass, not the local origin.
    body->SetPosition(Math::Point2D(10.0f, 10.0f));
    body->SetOrientation(90.0f);
    EXPECT_NEAR(body->GetOrientation(), 90.0f, 1e-4f);
    // The local origin lies at (-2, 0) from the centre of mass. Turned by 90 degrees that becomes
    // (0, -2), and adding the position (10, 10) gives (10, 8).
    const Math::Point2D origin = body->GetMatrix() * Math::Point2D(0.0f, 0.0f);
    EXPECT_NEAR(origin.x, 10.0f, 1e-5f);
    EXPECT_NEAR(origin.y, 8.0f, 1e-5f);
    EXPECT_NEAR(body->GetCenterOfMass().x, 10.0f, 1e-5f);
    EXPECT_NEAR(body->GetCenterOfMass().y, 10.0f, 1e-5f);
    const Math::Point2D back = body->GetInverseMatrix() * origin;
    EXPECT_NEAR(back.x, 0.0f, 1e-5f);
    EXPECT_NEAR(back.y, 0.0f, 1e-5f);
}

TEST_F(PhysicsRigidBody, CallbackContract)
{
    // The owner's engine pointer stays null, so its callbacks only count and copy the pose and
    // write nothing back.
    PhysicsTest::TestOwner owner;
    Core::Ptr<RigidBody> body = VW_NEW(test) RigidBody(MassProperties(1.0f, 0.0f, Math::Point2D()), 0,
                                                      &PhysicsTest::TestOwner::OnTransform,
                                                      &PhysicsTest::TestOwner::OnPostCollision, &owner);
    body->SetPosition(Math::Point2D(1.0f, 2.0f));
    body->SetOrientation(30.0f);
    // Setting the pose by hand reports nothing through either callback.
    EXPECT_EQ(owner.transformReports + owner.postCollisionReports, 0);
    body->Integrate(0.1f);
    EXPECT_EQ(owner.transformReports, 1);
    // Passing true sends the report to the post-collision callback, so the transform count stays
    // at 1.
    body->RebuildTransform(true);
    EXPECT_EQ(owner.transformReports, 1);
    EXPECT_EQ(owner.postCollisionReports, 1);
    // Without a transform callback the post-collision one answers for Integrate.
    body->SetTransformCallback(nullptr);
    body->Integrate(0.1f);
    EXPECT_EQ(owner.postCollisionReports, 2);
}

TEST_F(PhysicsRigidBody, BodyWithoutIntegratorsIsNotAdvanced)
{
    PhysicsTest::TestOwner owner;
    Core::Ptr<RigidBody> body = VW_NEW(test) RigidBody(MassProperties(1.0f, 1.0f, Math::Point2D()),
                                                      RigidBody::NoIntegrator, &PhysicsTest::TestOwner::OnTransform,
                                                      nullptr, &owner);
    EXPECT_EQ(body->GetVelocityIntegrator(), nullptr);
    body->SetPosition(Math::Point2D(3.0f, 4.0f));
    body->SetOrientation(45.0f);
    body->SetVelocity(Math::Vector2D(1.0f, 0.0f));
    body->SetAngularVelocity(10.0f);
    body->AddForce(VW_NEW(test) GravityForce());
    body->EvaluateForces(0.1f);
    body->Integrate(0.1f);
    EXPECT_EQ(body->GetPosition(), Math::Point2D(3.0f, 4.0f));
    // Integrate still reports the pose once, even though there is nothing to advance and gravity
    // leaves the position alone.
    EXPECT_EQ(owner.transformReports, 1);
    // A correction is added straight to the pose, so it moves this body too: 3 + 1 = 4.
    body->CorrectPose(Math::Vector2D(1.0f, 0.0f), 0.0f);
    EXPECT_EQ(body->GetPosition(), Math::Point2D(4.0f, 4.0f));

    // A clone of such a body gets Euler integrators.
    Core::Ptr<RigidBody> clone = VW_NEW(test) RigidBody(*body, nullptr);
    ASSERT_NE(clone->GetVelocityIntegrator(), nullptr);
    EXPECT_STREQ(clone->GetVelocityIntegrator()->GetClassName(), "Physics2D::ODESolverEuler");
    // The clone's matrix still equals a default-constructed one, although the source body has been
    // moved and turned.
    EXPECT_EQ(clone->GetMatrix(), Math::Matrix3x3());
    // The force list does come along with the copy.
    EXPECT_EQ(clone->GetForces().GetSlotCount(), 1u);
}

} // namespace
