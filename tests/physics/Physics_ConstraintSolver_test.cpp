/*
 * Checks the constraint solver by itself: rows are written by hand, solved, and the multipliers
 * and body results read back. The fixture's engine supplies the static body and the step, so the
 * tests that solve rows call engine->Update first. Solve then evaluates the body's forces,
 * prepares the rows, lets the test fill them and runs the solver. The last test turns to the
 * engine's accuracy setting instead.
 */
#include "physics/Physics_ConstraintSolver.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/Core_ProcessState.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_RigidBody.h"

namespace {

using namespace Physics2D;

// One body of mass 1 (inertia 0) against a body of zero mass, with the solver's rows written by
// hand as a joint would.
class PhysicsSolver : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::ResetProcessState();
        engine = VW_NEW(test) PhysicsEngine();
        body = VW_NEW(test) RigidBody(MassProperties(1.0f, 0.0f, Math::Point2D()), 0, nullptr, nullptr, nullptr);
        ground = PhysicsEngine::GetStaticBody();
        body->AddForce(VW_NEW(test) ConstantForce(Math::Vector2D(), Math::Vector2D(2.0f, 0.0f), 0.0f, 0));
        engine->GetSolver().SetPostCollisionPass(false);
    }
    void TearDown() override
    {
        // The results were handed out by a solver local to the test, which is gone by now, so both
        // bodies let go of them. The ground belongs to the engine and has to be cleared before the
        // engine is released.
        body->SetConstraintResult(nullptr);
        ground->SetConstraintResult(nullptr);
        engine = nullptr;
        Core::ResetProcessState();
    }

    // Prepares rows between body and ground, lets `write` fill them, and solves.
    template <typename Write>
    void Solve(ConstraintSolver& solver, std::uint32_t rows, Write write)
    {
        // The solver works against the forces gathered here, so this has to come before Solve.
        body->EvaluateForces(0.02f);
        solver.Prepare(rows, 2);
        for (std::uint32_t r = 0; r < rows; ++r) {
            solver.GetRowRecord(r).body1 = body.Get();
            solver.GetRowRecord(r).body2 = ground;
        }
        write(solver.GetRowAccess(0));
        // Result 0 goes with body and result 1 with ground, the same order as body1 and body2 in
        // the rows.
        body->SetConstraintResult(solver.GetBodyResult(0));
        ground->SetConstraintResult(solver.GetBodyResult(1));
        solver.Solve();
    }

    Core::Ptr<PhysicsEngine> engine;
    Core::Ptr<RigidBody> body;
    RigidBody* ground = nullptr;
};

TEST_F(PhysicsSolver, OneHardRowCancelsTheForceAlongIt)
{
    engine->Update(0.02f); // sets the step and inverse step
    ConstraintSolver solver;
    const float infinity = PhysicsEngine::GetPlusInfinity();
    Solve(solver, 1, [&](const ConstraintRowAccess& access) {
        float* J = access.jacobian;
        // The row measures the motion of body relative to ground along x. The force is 2, the mass
        // 1 and the ground immovable, so a multiplier of -2 holds the body still, and the body's
        // result is 1 * -2 = -2 along x.
        J[0] = 1.0f;
        J[3] = -1.0f;
        access.lowerBounds[0] = -infinity;
        access.upperBounds[0] = infinity;
    });
    const float* result = solver.GetBodyResult(0);
    EXPECT_FLOAT_EQ(result[0], -2.0f);
    EXPECT_EQ(result[1], 0.0f);
    EXPECT_EQ(result[2], 0.0f);
    EXPECT_FLOAT_EQ(solver.GetMultiplier(0), -2.0f);
}

TEST_F(PhysicsSolver, BoundsClampMultipliersAndFrictionFollowsItsLink)
{
    engine->Update(0.02f);
    ConstraintSolver solver;
    const float infinity = PhysicsEngine::GetPlusInfinity();
    // Row 0 may only push but its target asks to pull; row 1 is a friction row along y linked to
    // the normal row 2 along x.
    Solve(solver, 3, [&](const ConstraintRowAccess& access) {
        float* J = access.jacobian;
        J[1] = 1.0f;
        J[4] = -1.0f;
        access.targets[0] = -5.0f;
        access.lowerBounds[0] = 0.0f;
        access.upperBounds[0] = infinity;
        // A row has six Jacobian values, three for each body, so row 1 starts at J + 6 and row 2
        // at J + 12. The friction target of 10 is more than the linked bound allows, which drives
        // the multiplier to that bound.
        float* friction = J + 6;
        friction[1] = 1.0f;
        friction[4] = -1.0f;
        access.targets[1] = 10.0f;
        access.records[1].link = 2;
        access.records[1].linkCoefficient = 0.5f;
        float* normal = J + 12;
        normal[0] = -1.0f;
        normal[3] = 1.0f;
        access.targets[2] = 2.0f;
        access.lowerBounds[2] = -infinity;
        access.upperBounds[2] = infinity;
    });
    EXPECT_EQ(solver.GetMultiplier(0), 0.0f);
    const float normal = solver.GetMultiplier(2);
    EXPECT_GT(std::fabs(normal), 0.0f);
    EXPECT_FLOAT_EQ(std::fabs(solver.GetMultiplier(1)), 0.5f * std::fabs(normal)) << "friction is held at its bound";
}

TEST_F(PhysicsSolver, NoRowsLeaveTheResultsZeroAndColdStartsRepeat)
{
    ConstraintSolver solver;
    solver.Prepare(0, 2);
    solver.Solve();
    EXPECT_EQ(solver.GetBodyResult(0)[0], 0.0f);

    engine->Update(0.02f);
    auto write = [&](const ConstraintRowAccess& access) {
        access.jacobian[0] = 1.0f;
        access.jacobian[3] = -1.0f;
        access.lowerBounds[0] = -PhysicsEngine::GetPlusInfinity();
        access.upperBounds[0] = PhysicsEngine::GetPlusInfinity();
    };
    ConstraintSolver cold;
    cold.SetIterations(3);
    Solve(cold, 1, write);
    const float first = cold.GetMultiplier(0);
    // The same rows and force again: exact equality shows that nothing of the first solve, such as
    // its multiplier, is the starting point of the second, even with three sweeps.
    Solve(cold, 1, write);
    EXPECT_EQ(cold.GetMultiplier(0), first);
}

TEST(PhysicsSolverSettings, AccuracyHasAFloorOfTen)
{
    Core::ResetProcessState();
    Core::Ptr<PhysicsEngine> engine = VW_NEW(test) PhysicsEngine();
    EXPECT_EQ(engine->GetAccuracy(), 75u);
    // 5 is raised to 10, while 150 is kept as given.
    engine->SetAccuracy(5);
    EXPECT_EQ(engine->GetAccuracy(), 10u);
    engine->SetAccuracy(150);
    EXPECT_EQ(engine->GetAccuracy(), 150u);
    engine = nullptr;
    Core::ResetProcessState();
}

} // namespace
