/*
 * Drives the Euler, Heun and fourth-order Runge-Kutta solvers through their shared base class, one
 * step at a time. Make pairs a solver with a derivative function and a starting state, and both
 * derivative functions bump one shared counter, so a test clears that counter just before the step
 * it wants to measure. The later tests pass a solver through a memory file and expect it to carry
 * on with identical values, and expect loading to fail when the stored vectors disagree in length.
 */
#include "physics/Physics_ODESolver.h"

#include <gtest/gtest.h>

#include "core/Core_File.h"

namespace {

using namespace Physics2D;

int g_calls = 0;

// With y' = y the exact answer after a step h is e^h, so how much of that series a solver
// reproduces tells the methods apart.
void Identity(float, const StateVector& input, StateVector& output, RigidBody*)
{
    ++g_calls;
    for (std::size_t i = 0; i < output.size(); ++i)
        output[i] = input[i];
}

// A constant slope is integrated exactly by all three methods, so the expected values hold
// whatever the kind.
void Constant(float, const StateVector&, StateVector& output, RigidBody*)
{
    ++g_calls;
    for (float& value : output)
        value = 3.0f;
}

Core::Ptr<ODESolver> Make(int kind, DerivativeFunction f, const StateVector& state)
{
    switch (kind) {
    case 1:
        return VW_NEW(test) ODESolverHeun(f, state, nullptr);
    case 2:
        return VW_NEW(test) ODESolverRungeKuttaN4(f, state, nullptr);
    default:
        return VW_NEW(test) ODESolverEuler(f, state, nullptr);
    }
}

struct Expected {
    int kind;
    // From y = 1 with h = 0.1, Euler gives 1 + h = 1.1, Heun adds h^2/2 for 1.105, and Runge-Kutta
    // keeps the terms up to h^4/24 for about 1.105171.
    float identityResult;
    int callsPerStep;
};

class PhysicsIntegratorKinds : public ::testing::TestWithParam<Expected> {};

TEST_P(PhysicsIntegratorKinds, StepOfIdentityAndConstantDerivatives)
{
    const Expected& e = GetParam();
    auto solver = Make(e.kind, &Identity, {1.0f});
    // Cleared after construction, so only calls made by the step are counted.
    g_calls = 0;
    solver->Step(0.1f);
    EXPECT_NEAR(solver->GetState()[0], e.identityResult, 2e-6f);
    EXPECT_EQ(g_calls, e.callsPerStep);
    EXPECT_FLOAT_EQ(solver->GetTime(), 0.1f);
    EXPECT_EQ(solver->GetResult(), solver->GetState());

    // h = 0 still calls the function but changes nothing.
    const StateVector before = solver->GetState();
    g_calls = 0;
    solver->Step(0.0f);
    EXPECT_EQ(solver->GetState(), before);
    EXPECT_FLOAT_EQ(solver->GetTime(), 0.1f);
    EXPECT_EQ(g_calls, e.callsPerStep);

    // Each component moves by 3 * 0.25 = 0.75, so 1 becomes 1.75 and -2 becomes -1.25.
    auto constant = Make(e.kind, &Constant, {1.0f, -2.0f, 0.5f});
    constant->Step(0.25f);
    EXPECT_NEAR(constant->GetState()[0], 1.75f, 1e-5f);
    EXPECT_NEAR(constant->GetState()[1], -1.25f, 1e-5f);

    // An empty state only calls the function and advances the clock.
    auto empty = Make(e.kind, &Constant, {});
    g_calls = 0;
    empty->Step(0.5f);
    EXPECT_EQ(g_calls, e.callsPerStep);
    EXPECT_FLOAT_EQ(empty->GetTime(), 0.5f);
}

// Kind 0 has no case of its own in Make and reaches Euler through the default branch.
INSTANTIATE_TEST_SUITE_P(PhysicsODE, PhysicsIntegratorKinds,
                         ::testing::Values(Expected{0, 1.1f, 1}, Expected{1, 1.105f, 2}, Expected{2, 1.1051709f, 4}));

TEST(PhysicsIntegrators, ReloadedIntegratorContinuesExactly)
{
    for (int kind = 0; kind < 3; ++kind) {
        auto original = Make(kind, &Identity, {1.0f, 2.0f, 3.0f});
        original->Step(0.1f);
        Core::MemoryFile file;
        file.WriteObject(original.Get());

        Core::MemoryFile reader(file.GetBuffer().GetData(), file.GetBuffer().GetSize());
        Core::Ptr<ODESolver> loaded = reader.ReadObject<ODESolver>();
        ASSERT_FALSE(reader.HasFailed()) << reader.GetError();
        ASSERT_TRUE(loaded);
        EXPECT_STREQ(loaded->GetClassName(), original->GetClassName());
        // The derivative is code rather than saved data, so the loaded solver must be handed it
        // before its first step.
        loaded->SetDerivativeFunction(&Identity);
        original->Step(0.1f);
        loaded->Step(0.1f);
        // Compared exactly, not within a tolerance: the same arithmetic on the same bits must
        // agree, so any rounding in the saved form would show.
        EXPECT_EQ(loaded->GetState(), original->GetState());
        EXPECT_EQ(loaded->GetTime(), original->GetTime());
    }
}

TEST(PhysicsIntegrators, LoadRefusesVectorsOfDifferentLengths)
{
    Core::MemoryFile file;
    file.WriteInt32(3);
    for (int i = 0; i < 3; ++i)
        file.WriteFloat(1.0f);
    file.WriteInt32(2); // result vector shorter than the state
    file.WriteFloat(1.0f);
    file.WriteFloat(1.0f);
    file.WriteFloat(0.0f);
    Core::MemoryFile reader(file.GetBuffer().GetData(), file.GetBuffer().GetSize());
    ODESolverEuler solver;
    solver.Load(reader);
    EXPECT_TRUE(reader.HasFailed());
}

} // namespace
