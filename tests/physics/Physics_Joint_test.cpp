/*
 * Checks joints at two levels. The row tests attach a joint to two bodies, let it write its
 * constraint rows into a solver owned by the fixture, and compare targets, bounds, softness and
 * Jacobian entries with hand-computed values. The motion tests run whole engine frames, mostly
 * under gravity, and check where the bodies end up. Both rely on the engine's current step, which
 * Update sets and the rows read, so a test must call Update with the wanted step before it builds
 * rows.
 */
#include "physics/Physics_Joint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/Core_ProcessState.h"
#include "physics/Physics_Engine.h"

namespace {

using namespace Physics2D;

// Two bodies and a solver whose rows a joint writes directly, with the engine's step set.
class PhysicsJointRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::ResetProcessState();
        engine = VW_NEW(test) PhysicsEngine();
        body1 = engine->AddRigidBody(
            VW_NEW(test) RigidBody(MassProperties(1.0f, 1.0f, Math::Point2D()), 0, nullptr, nullptr, nullptr));
        body2 = engine->AddRigidBody(
            VW_NEW(test) RigidBody(MassProperties(1.0f, 1.0f, Math::Point2D()), 0, nullptr, nullptr, nullptr));
        engine->GetRigidBody(body2)->SetPosition(Math::Point2D(2.0f, 0.0f));
        // Sets the step to 0.02 s, an inverse step of 50, which the expected targets and softness
        // are computed from.
        engine->Update(0.02f);
    }
    void TearDown() override
    {
        // Drops the engine before the reset; left to the member's destructor, it would go only
        // after the process state had been cleared.
        engine = nullptr;
        Core::ResetProcessState();
    }

    // The order matters: the joint first decides how many rows its present pose needs, the solver
    // is sized to that count, and only then does the joint get access to write them. The joint is
    // alone in the solver, so its rows start at index 0.
    void Build(Joint& joint)
    {
        joint.UpdateConstraintCount();
        solver.Prepare(joint.GetRowCount(), 0);
        joint.SetConstraintAccess(solver.GetRowAccess(0));
        joint.BuildConstraints();
    }

    Core::Ptr<PhysicsEngine> engine;
    std::uint32_t body1 = 0;
    std::uint32_t body2 = 0;
    // Separate from the engine, so a test can read the rows exactly as the joint wrote them.
    ConstraintSolver solver;
};

// A nail uses two rows to pin the point and adds a third only when the angle reaches the 30 degree
// limit. The limit row starts slightly early: 29.98 gives two rows, 29.995 already three. Angles
// wrap to a half turn either way first, so 400 counts as 40, which is 10 beyond the limit.
TEST_F(PhysicsJointRows, NailAngleLimit)
{
    struct Case {
        float relativeAngle;
        std::uint32_t rows;
        float excess;
        bool above;
    };
    const Case cases[] = {
        {29.98f, 2, 0.0f, false},   {29.995f, 3, -0.005f, true}, {30.5f, 3, 0.5f, true},
        {-29.995f, 3, 0.005f, false}, {370.0f, 2, 0.0f, false},  {-370.0f, 2, 0.0f, false},
        // 350 degrees is the same pose as -10: inside the limit, not 320 degrees beyond it.
        {350.0f, 2, 0.0f, false},   {-340.0f, 2, 0.0f, false},   {400.0f, 3, 10.0f, true},
    };
    for (const Case& c : cases) {
        // Undoes the previous case's turn, so that the joint is attached at 0 degrees and the
        // tested angle is also the rotation since attachment.
        engine->SetRigidBodyOrientation(body2, 0.0f);
        Core::Ptr<JointNail> nail = VW_NEW(test)
            JointNail(Math::Vector2D(1.0f, 0.0f), Math::Vector2D(1.0f, 0.0f), Math::Vector2D(1.0f, 0.0f), 0.5f, 0.0f,
                      0.0f, 30.0f);
        engine->AddJoint(body1, body2, nail.Get());
        engine->SetRigidBodyOrientation(body2, c.relativeAngle);
        Build(*nail);
        ASSERT_EQ(nail->GetRowCount(), c.rows) << c.relativeAngle;
        if (c.rows == 3) {
            // The inverse step 50 times the joint's factor 0.5 gives 25. At 30.5 degrees the
            // target is 25 * 0.5 * 0.01745, about 0.218 rad/s.
            const float beta = PhysicsEngine::GetSimulationInverseStep() * 0.5f;
            EXPECT_NEAR(solver.GetTarget(2), beta * c.excess * 0.017453292f, 2e-3f) << c.relativeAngle;
            // The row may push only back towards the allowed range, so one bound is 0 and the
            // other infinite, with the sides swapped at the lower limit. Two-sided bounds would
            // hold the body at the limit like glue.
            EXPECT_EQ(solver.GetLowerBound(2), c.above ? 0.0f : -PhysicsEngine::GetPlusInfinity());
            EXPECT_EQ(solver.GetUpperBound(2), c.above ? PhysicsEngine::GetPlusInfinity() : 0.0f);
            const float* J = solver.GetJacobianRow(2);
            // Each body has three entries, x, y and angle, so 2 and 5 are the angular ones. With
            // +1 and -1 the row measures body 1's spin minus body 2's, and a positive target turns
            // body 2 back from the upper limit.
            EXPECT_EQ(J[2], 1.0f);
            EXPECT_EQ(J[5], -1.0f);
        }
        engine->RemoveJoint(nail.Get());
    }
}

TEST_F(PhysicsJointRows, SpringRowIsSoftAndStaysFiniteInAZeroStep)
{
    Core::Ptr<JointSpring> spring = VW_NEW(test)
        JointSpring(Math::Vector2D(0.0f, 0.0f), Math::Vector2D(2.0f, 0.0f), Math::Vector2D(1.0f, 0.0f), 0.2f, 50.0f, 0.5f);
    engine->AddJoint(body1, body2, spring.Get());
    Build(*spring);
    // Softness is 1 / (step * stiffness + damping), here 1 / (1 + 0.5), about 0.667. Row 1 has
    // softness 0 and stays rigid, so only the first row acts as a spring.
    EXPECT_FLOAT_EQ(solver.GetSoftness(0), 1.0f / (0.02f * 50.0f + 0.5f));
    EXPECT_EQ(solver.GetSoftness(1), 0.0f);

    // An undamped spring in a frame of 0 s (the game's first frame) must not poison the bodies.
    Core::Ptr<JointSpring> undamped = VW_NEW(test)
        JointSpring(Math::Vector2D(0.0f, 0.0f), Math::Vector2D(2.0f, 0.0f), Math::Vector2D(1.0f, 0.0f), 0.2f, 50.0f, 0.0f);
    engine->AddJoint(body1, body2, undamped.Get());
    // With step 0 and damping 0 the softness formula would divide by zero. The normal step that
    // follows gives any infinity or NaN left in the velocities the chance to reach the positions
    // checked below.
    engine->Update(0.0f);
    engine->PostCollisionUpdate(0.0f);
    engine->Update(0.02f);
    for (std::uint32_t handle : {body1, body2}) {
        const Math::Point2D p = engine->GetRigidBody(handle)->GetPosition();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
}

TEST_F(PhysicsJointRows, ZeroFrameTimeZeroesEveryTargetButTheMotors)
{
    engine->GetRigidBody(body2)->SetPosition(Math::Point2D(3.0f, 1.0f));
    // A zero step has no finite inverse, so position errors cannot be turned into correction
    // speeds and those targets must be 0.
    engine->Update(0.0f);
    Core::Ptr<JointFixed> fixed = VW_NEW(test) JointFixed(0.7f);
    Core::Ptr<JointSlider> slider = VW_NEW(test) JointSlider(Math::Vector2D(1.0f, 0.0f), 0.7f);
    Core::Ptr<JointAngularMotor> motor = VW_NEW(test) JointAngularMotor(3.0f, 0.0f);
    // The casts give both list elements one type, which the braced list needs for its type to be
    // deduced.
    for (Joint* joint : {static_cast<Joint*>(fixed.Get()), static_cast<Joint*>(slider.Get())}) {
        engine->AddJoint(body1, body2, joint);
        // Moves body 2 after attaching. For the fixed joint, attached at (3, 1), this makes an
        // error of (1, 1) that a normal step would correct.
        engine->SetRigidBodyPosition(body2, Math::Point2D(4.0f, 2.0f));
        Build(*joint);
        for (std::uint32_t r = 0; r < joint->GetRowCount(); ++r)
            EXPECT_EQ(solver.GetTarget(r), 0.0f) << joint->GetClassName();
    }
    engine->AddJoint(body1, body2, motor.Get());
    Build(*motor);
    // A motor's target is a wanted speed, not a position error, so it stays at 3 even in a zero
    // step. With both bounds at 0 the row still applies nothing.
    EXPECT_EQ(solver.GetTarget(0), 3.0f);
    EXPECT_EQ(solver.GetLowerBound(0), 0.0f);
    EXPECT_EQ(solver.GetUpperBound(0), 0.0f);
}

// Whole-engine behaviour of the joints under gravity.
class PhysicsJointMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::ResetProcessState();
        engine = VW_NEW(test) PhysicsEngine();
        engine->SetAccuracy(150);
    }
    void TearDown() override
    {
        engine = nullptr;
        Core::ResetProcessState();
    }

    // Adds a body of mass 1 under gravity and returns its engine handle. Position and force are
    // set before the engine receives the body.
    std::uint32_t AddBob(const Math::Point2D& at, float inertia)
    {
        auto* body = VW_NEW(test) RigidBody(MassProperties(1.0f, inertia, Math::Point2D()), 0, nullptr, nullptr, nullptr);
        body->SetPosition(at);
        body->AddForce(VW_NEW(test) GravityForce());
        return engine->AddRigidBody(body);
    }

    // A frame needs both calls in this order, as in a game loop with collision work between them.
    // Sixty frames make one second.
    void Run(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            engine->Update(1.0f / 60.0f);
            engine->PostCollisionUpdate(1.0f / 60.0f);
        }
    }

    Core::Ptr<PhysicsEngine> engine;
};

// The bob starts level with the pivot, 5 units away, so its lowest point should be near y = 5. The
// length is checked on each of the 600 frames, since a stretch in mid-swing could be gone by the
// end. The check on the lowest point rules out a bob that merely hangs still.
TEST_F(PhysicsJointMotion, PendulumOnANailKeepsItsLength)
{
    const Math::Point2D pivot(0.0f, 10.0f);
    const std::uint32_t bob = AddBob(Math::Point2D(5.0f, 10.0f), 0.1f);
    engine->AddJoint(bob, 0, VW_NEW(test) JointNail(pivot, pivot, Math::Vector2D(1.0f, 0.0f), 0.2f, 0.0f, 0.0f, 360.0f));
    float lowest = 10.0f;
    for (int frame = 0; frame < 600; ++frame) {
        Run(1);
        const Math::Point2D p = engine->GetRigidBody(bob)->GetPosition();
        const float length = (p - pivot).GetLength();
        ASSERT_NEAR(length, 5.0f, 0.05f) << "frame " << frame;
        lowest = std::min(lowest, p.y);
    }
    EXPECT_LT(lowest, 5.5f) << "the bob swings down";
}

TEST_F(PhysicsJointMotion, FixedJointHoldsItsBodyAgainstGravity)
{
    // Either side may be the static body: the translation rows carry their angular entry on body 2.
    for (bool staticFirst : {true, false}) {
        // Clears the first pass's body and joint, so the second order starts from an empty engine.
        engine->Reset();
        const std::uint32_t body = AddBob(Math::Point2D(3.0f, 4.0f), 1.0f);
        if (staticFirst)
            engine->AddJoint(0, body, VW_NEW(test) JointFixed(0.2f));
        else
            engine->AddJoint(body, 0, VW_NEW(test) JointFixed(0.2f));
        // Two seconds of free fall would be about 19.6 units, so a joint that did not hold would
        // miss the tolerance by far.
        Run(120);
        const Math::Point2D p = engine->GetRigidBody(body)->GetPosition();
        EXPECT_NEAR(p.x, 3.0f, 1e-3f) << staticFirst;
        EXPECT_NEAR(p.y, 4.0f, 1e-3f) << staticFirst;
        EXPECT_NEAR(engine->GetRigidBody(body)->GetOrientation(), 0.0f, 1e-2f) << staticFirst;
    }
}

TEST_F(PhysicsJointMotion, WeldedPairFallsAsOneBody)
{
    const std::uint32_t a = AddBob(Math::Point2D(0.0f, 0.0f), 1.0f);
    const std::uint32_t b = AddBob(Math::Point2D(2.0f, 1.0f), 1.0f);
    // Both bodies spin in place at first, but welded they must circle their common centre. The
    // pair therefore turns while falling, which is why the test compares distance, sqrt(2 * 2 + 1
    // * 1), and relative angle instead of the x and y offsets.
    engine->SetRigidBodyAngularVelocity(a, 30.0f);
    engine->SetRigidBodyAngularVelocity(b, 30.0f);
    engine->AddJoint(a, b, VW_NEW(test) JointFixed(0.2f));
    Run(60);
    const Math::Point2D pa = engine->GetRigidBody(a)->GetPosition();
    const Math::Point2D pb = engine->GetRigidBody(b)->GetPosition();
    EXPECT_NEAR((pb - pa).GetLength(), std::sqrt(5.0f), 1e-2f);
    EXPECT_NEAR(engine->GetRigidBody(b)->GetOrientation() - engine->GetRigidBody(a)->GetOrientation(), 0.0f, 0.1f);
}

TEST_F(PhysicsJointMotion, SliderLetsItsBodyFallOnlyAlongTheAxis)
{
    const std::uint32_t body = AddBob(Math::Point2D(2.0f, 0.0f), 1.0f);
    engine->AddJoint(0, body, VW_NEW(test) JointSlider(Math::Vector2D(0.0f, 1.0f), 0.2f));
    Run(60);
    const Math::Point2D p = engine->GetRigidBody(body)->GetPosition();
    EXPECT_NEAR(p.x, 2.0f, 1e-3f);
    // Free fall for one second covers about 4.9 units, so passing -3 shows the axis is left free,
    // while x must stay at 2.
    EXPECT_LT(p.y, -3.0f);
}

TEST_F(PhysicsJointMotion, MotorDrivesTheRelativeSpeed)
{
    auto* wheel = VW_NEW(test) RigidBody(MassProperties(1.0f, 1.0f, Math::Point2D()), 0, nullptr, nullptr, nullptr);
    const std::uint32_t handle = engine->AddRigidBody(wheel);
    // The wheel is the first body and handle 0 the static one, so the relative speed is the
    // wheel's own and must settle at +2 rad/s. No gravity is added, leaving the motor as the only
    // drive.
    engine->AddJoint(handle, 0, VW_NEW(test) JointAngularMotor(2.0f, 1000.0f));
    Run(10);
    EXPECT_NEAR(wheel->GetAngularVelocityRadians(), 2.0f, 1e-3f);
}

} // namespace
