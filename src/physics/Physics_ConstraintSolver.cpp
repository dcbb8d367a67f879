/*
 * Finds one multiplier per row and adds its effect to the result slots of the row's two bodies.
 * Prepare comes first: it sizes and clears the arrays, then rows are filled through the pointers
 * from GetRowAccess, and Solve works on them. Solve scales the Jacobian and softness in place, so
 * rows must be prepared and written again before another Solve. It goes by the solver's own pass
 * flag, while the static one can be read without a solver.
 */
#include "physics/Physics_ConstraintSolver.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Core_File.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_RigidBody.h"

namespace Physics2D {

namespace {
bool s_postCollisionPass = false;

// Stands in for the slot of a body that has none, so a broken setup cannot write through null.
float s_scratchResult[3];

// Returns a non-null slot of three floats, so the sweeps need no null checks. For a null body the
// inverse-mass row is zero, so the shared scratch slot only has zeros added to it.
float* ResultOf(RigidBody* body)
{
    float* result = body ? body->GetConstraintResult() : nullptr;
    return result ? result : s_scratchResult;
}
} // namespace

bool ConstraintSolver::GetPostCollisionPass()
{
    return s_postCollisionPass;
}

// Leaves the pass of existing solver objects alone, so Solve is unaffected; only
// SetPostCollisionPass keeps the two flags equal.
void ConstraintSolver::SetClassPostCollisionPass(bool pass)
{
    s_postCollisionPass = pass;
}

void ConstraintSolver::SetPostCollisionPass(bool pass)
{
    m_postCollisionPass = pass;
    s_postCollisionPass = pass;
}

// Old multipliers are kept by row index, not by joint: a warm start gives row 5 whatever row 5
// ended with last time. Growing the row arrays resets them all to zero.
void ConstraintSolver::Prepare(std::uint32_t rowCount, std::uint32_t bodyCount)
{
    m_rowCount = rowCount;
    bool fresh = false;
    if (m_capacity < rowCount) {
        m_capacity = rowCount;
        const std::size_t n = rowCount;
        m_jacobian.assign(6 * n, 0.0f);
        m_inverseMassRows.assign(6 * n, 0.0f);
        m_records = std::vector<ConstraintRow>(n);
        m_targets.assign(n, 0.0f);
        m_softness.assign(n, 0.0f);
        m_scales.assign(n, 0.0f);
        m_rightHandSides.assign(n, 0.0f);
        m_lowerBounds.assign(n, 0.0f);
        m_upperBounds.assign(n, 0.0f);
        m_multipliers.assign(n, 0.0f);
        m_rowResults1.assign(n, nullptr);
        m_rowResults2.assign(n, nullptr);
        fresh = true;
    }
    m_bodyCount = bodyCount;
    // Growth may move the storage, so pointers from GetBodyResult have to be fetched again
    // afterwards.
    if (m_bodyCapacity < bodyCount) {
        m_bodyCapacity = bodyCount;
        m_bodyResults.assign(3 * static_cast<std::size_t>(bodyCount), 0.0f);
    }
    if (rowCount > 0) {
        std::fill_n(m_jacobian.begin(), 6 * static_cast<std::size_t>(rowCount), 0.0f);
        std::fill_n(m_inverseMassRows.begin(), 6 * static_cast<std::size_t>(rowCount), 0.0f);
        std::fill_n(m_targets.begin(), rowCount, 0.0f);
        std::fill_n(m_softness.begin(), rowCount, 0.0f);
        std::fill_n(m_lowerBounds.begin(), rowCount, 0.0f);
        std::fill_n(m_upperBounds.begin(), rowCount, 0.0f);
        if (fresh)
            std::fill_n(m_multipliers.begin(), rowCount, 0.0f);
        // Clears links left by the previous user of the row. The body pointers are not cleared, so
        // whoever writes a row must set both.
        for (std::uint32_t i = 0; i < rowCount; ++i) {
            m_records[i].link = -1;
            m_records[i].linkCoefficient = 0.0f;
        }
    }
    if (bodyCount > 0)
        std::fill(m_bodyResults.begin(), m_bodyResults.end(), 0.0f);
}

// The pointers reach into the solver's arrays and hold only until Prepare grows them. For firstRow
// 2 the Jacobian pointer starts at float 12.
ConstraintRowAccess ConstraintSolver::GetRowAccess(std::uint32_t firstRow)
{
    ConstraintRowAccess access;
    access.jacobian = m_jacobian.data() + 6u * firstRow;
    access.targets = m_targets.data() + firstRow;
    access.softness = m_softness.data() + firstRow;
    access.lowerBounds = m_lowerBounds.data() + firstRow;
    access.upperBounds = m_upperBounds.data() + firstRow;
    access.records = m_records.data() + firstRow;
    return access;
}

void ConstraintSolver::Solve()
{
    const std::uint32_t n = m_rowCount;
    if (n == 0)
        return;
    const float inverseStep = PhysicsEngine::GetSimulationInverseStep();

    // Right-hand sides.
    for (std::uint32_t i = 0; i < n; ++i) {
        const float* J = &m_jacobian[6u * i];
        // The post-collision half corrects positions, so forces and velocities stay out of it: a
        // target of 0.6 at an inverse step of 60 gives 36. The other half subtracts what the
        // bodies would do unconstrained, J * (force / mass + velocity / step).
        if (m_postCollisionPass) {
            m_rightHandSides[i] = inverseStep * m_targets[i];
            continue;
        }
        float X[6] = {};
        const RigidBody* bodies[2] = {m_records[i].body1.Get(), m_records[i].body2.Get()};
        for (int side = 0; side < 2; ++side) {
            const RigidBody* body = bodies[side];
            if (!body)
                continue;
            const MassProperties& mass = body->GetMassProperties();
            const Math::Vector2D& force = body->GetForce();
            const Math::Vector2D& velocity = body->GetVelocity();
            X[3 * side + 0] = mass.GetInverseMass() * force.x + inverseStep * velocity.x;
            X[3 * side + 1] = mass.GetInverseMass() * force.y + inverseStep * velocity.y;
            X[3 * side + 2] =
                mass.GetInverseInertia() * body->GetTorque() + inverseStep * body->GetAngularVelocityRadians();
        }
        float sum = 0.0f;
        for (int k = 0; k < 6; ++k)
            sum = sum + J[k] * X[k];
        m_rightHandSides[i] = inverseStep * m_targets[i] - sum;
    }

    // Softness, inverse-mass rows.
    for (std::uint32_t i = 0; i < n; ++i) {
        m_softness[i] = m_softness[i] * inverseStep;
        const float* J = &m_jacobian[6u * i];
        float* B = &m_inverseMassRows[6u * i];
        const RigidBody* body1 = m_records[i].body1.Get();
        const RigidBody* body2 = m_records[i].body2.Get();
        // A missing body counts as infinitely heavy: its zero inverses keep it from moving or
        // adding to the row's divisor.
        const float m1 = body1 ? body1->GetMassProperties().GetInverseMass() : 0.0f;
        const float i1 = body1 ? body1->GetMassProperties().GetInverseInertia() : 0.0f;
        const float m2 = body2 ? body2->GetMassProperties().GetInverseMass() : 0.0f;
        const float i2 = body2 ? body2->GetMassProperties().GetInverseInertia() : 0.0f;
        B[0] = m1 * J[0];
        B[1] = m1 * J[1];
        B[2] = i1 * J[2];
        B[3] = m2 * J[3];
        B[4] = m2 * J[4];
        B[5] = i2 * J[5];
    }

    // The body slots of every row, looked up once.
    std::vector<float*>& results1 = m_rowResults1;
    std::vector<float*>& results2 = m_rowResults2;
    for (std::uint32_t i = 0; i < n; ++i) {
        results1[i] = ResultOf(m_records[i].body1.Get());
        results2[i] = ResultOf(m_records[i].body2.Get());
    }

    // The sweeps rely on each body's result being the sum of multiplier times B over its rows.
    // Reused multipliers must therefore be added to the results that Prepare cleared: 10 decays to
    // 9, and with B[0] = 0.5 adds 4.5.
    if (m_warmStart) {
        for (std::uint32_t i = 0; i < n; ++i)
            m_multipliers[i] = m_multipliers[i] * 0.9f;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float* B = &m_inverseMassRows[6u * i];
            const float lambda = m_multipliers[i];
            float* a1 = results1[i];
            float* a2 = results2[i];
            a1[0] = a1[0] + lambda * B[0];
            a1[1] = a1[1] + lambda * B[1];
            a1[2] = a1[2] + lambda * B[2];
            a2[0] = a2[0] + lambda * B[3];
            a2[1] = a2[1] + lambda * B[4];
            a2[2] = a2[2] + lambda * B[5];
        }
    } else {
        std::fill_n(m_multipliers.begin(), n, 0.0f);
    }

    // Scales; the Jacobian rows and right-hand sides are scaled in place.
    for (std::uint32_t i = 0; i < n; ++i) {
        float* J = &m_jacobian[6u * i];
        const float* B = &m_inverseMassRows[6u * i];
        const float d = ((((J[0] * B[0] + J[1] * B[1]) + J[2] * B[2]) + J[3] * B[3]) + J[4] * B[4]) + J[5] * B[5] +
                        m_softness[i];
        // Dividing here lets a sweep get its step without a division. Two bodies of inverse mass 1
        // with no lever arm or softness give d = 2, so a right-hand side of 36 becomes 18. A row
        // that can move nothing has d = 0 and gets a zero step instead of a division by zero. B
        // stays unscaled because it applies the multiplier.
        const float D = d == 0.0f ? 0.0f : m_relaxationFactor / d;
        for (int k = 0; k < 6; ++k)
            J[k] = J[k] * D;
        m_rightHandSides[i] = m_rightHandSides[i] * D;
        m_scales[i] = m_softness[i] * D;
    }

    for (std::uint32_t sweep = 0; sweep < m_iterations; ++sweep) {
        // Results change at once, so later rows of the same sweep already see the effect of
        // earlier ones.
        for (std::uint32_t i = 0; i < n; ++i) {
            const float* J = &m_jacobian[6u * i];
            const float* B = &m_inverseMassRows[6u * i];
            float* a1 = results1[i];
            float* a2 = results2[i];
            float delta = m_rightHandSides[i] - m_multipliers[i] * m_scales[i] -
                          (J[0] * a1[0] + J[1] * a1[1] + J[2] * a1[2]) - (J[3] * a2[0] + J[4] * a2[1] + J[5] * a2[2]);
            const std::int32_t link = m_records[i].link;
            // The link indexes the solver's whole row array. Bounds are renewed in every sweep
            // because the linked multiplier keeps changing: 18 with a coefficient of 0.3 allows
            // -5.4 to 5.4.
            if (link >= 0 && static_cast<std::uint32_t>(link) < n) {
                m_upperBounds[i] = m_multipliers[link] * m_records[i].linkCoefficient;
                m_lowerBounds[i] = -m_upperBounds[i];
            }
            const float candidate = m_multipliers[i] + delta;
            // The accumulated multiplier is clamped, not the step, so a row can take back an
            // earlier push. With multiplier 2, step -5 and lower bound 0, the step is cut to -2;
            // applying the uncut step would break the match between multipliers and results.
            if (m_lowerBounds[i] > candidate) {
                delta = m_lowerBounds[i] - m_multipliers[i];
                m_multipliers[i] = m_lowerBounds[i];
            } else if (candidate > m_upperBounds[i]) {
                delta = m_upperBounds[i] - m_multipliers[i];
                m_multipliers[i] = m_upperBounds[i];
            } else {
                m_multipliers[i] = candidate;
            }
            a1[0] = a1[0] + delta * B[0];
            a1[1] = a1[1] + delta * B[1];
            a1[2] = a1[2] + delta * B[2];
            a2[0] = a2[0] + delta * B[3];
            a2[1] = a2[1] + delta * B[4];
            a2[2] = a2[2] + delta * B[5];
        }
    }
}

void ConstraintSolver::Save(Core::File& file) const
{
    file.WriteUInt32(m_iterations);
    file.WriteBool(m_warmStart);
    file.WriteFloat(m_relaxationFactor);
}

// Reads in the order Save writes, into locals first, so a failed load leaves the current settings
// untouched.
bool ConstraintSolver::Load(Core::File& file)
{
    std::uint32_t iterations = 0;
    bool warmStart = false;
    float relaxation = 0.0f;
    if (!file.ReadUInt32(iterations) || !file.ReadBool(warmStart) || !file.ReadFloat(relaxation))
        return false;
    if (iterations > kMaxLoadedIterations) {
        file.Fail("constraint solver: " + std::to_string(iterations) + " iterations is more than " +
                  std::to_string(kMaxLoadedIterations));
        return false;
    }
    // A NaN or infinite factor would spread through the row scales into the body results.
    if (!std::isfinite(relaxation)) {
        file.Fail("constraint solver: the relaxation factor is not finite");
        return false;
    }
    m_iterations = iterations;
    m_warmStart = warmStart;
    m_relaxationFactor = relaxation;
    return true;
}

} // namespace Physics2D
