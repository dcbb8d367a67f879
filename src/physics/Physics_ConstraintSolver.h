// The constraint solver: projected Gauss-Seidel over the rows that the joints and contacts of one
// half-step write, with constraint-force mixing (softness), a relaxation factor, friction rows
// whose bounds follow another row's multiplier, and an optional warm start. Its multipliers become
// one result per body (x, y, angular): an acceleration in the first half of the step, a position
// correction per squared step in the post-collision half.
//
// The arrays only ever grow, to exactly the largest count seen, so a half-step with no more rows
// than before allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Core_Object.h"

namespace Physics2D {

class RigidBody;

struct ConstraintRow {
    Core::Ptr<RigidBody> body1;
    Core::Ptr<RigidBody> body2;
    // -1 for none; else the row whose multiplier bounds this one.
    std::int32_t link = -1;
    float linkCoefficient = 0.0f;
};

// Where a joint writes its rows: the first row's entries; each next row's Jacobian follows six
// floats on, its other entries one float (one record) on.
struct ConstraintRowAccess {
    float* jacobian = nullptr;
    float* targets = nullptr;
    float* softness = nullptr;
    float* lowerBounds = nullptr;
    float* upperBounds = nullptr;
    ConstraintRow* records = nullptr;
};

class ConstraintSolver {
public:
    static constexpr std::uint32_t kDefaultIterations = 75;

    ConstraintSolver() = default;
    ConstraintSolver(const ConstraintSolver&) = delete;
    ConstraintSolver& operator=(const ConstraintSolver&) = delete;

    // Makes room for the rows and bodies of a half-step and clears them; multipliers survive
    // unless their array had to grow.
    void Prepare(std::uint32_t rowCount, std::uint32_t bodyCount);
    void Solve();

    // Sets this solver's pass and the class-wide flag that contacts read.
    void SetPostCollisionPass(bool pass);
    bool IsPostCollisionPass() const { return m_postCollisionPass; }
    static bool GetPostCollisionPass();
    static void SetClassPostCollisionPass(bool pass);

    std::uint32_t GetIterations() const { return m_iterations; }
    void SetIterations(std::uint32_t iterations) { m_iterations = iterations; }
    bool GetWarmStart() const { return m_warmStart; }
    void SetWarmStart(bool warmStart) { m_warmStart = warmStart; }
    float GetRelaxationFactor() const { return m_relaxationFactor; }
    void SetRelaxationFactor(float factor) { m_relaxationFactor = factor; }

    std::uint32_t GetRowCount() const { return m_rowCount; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint32_t GetBodyCount() const { return m_bodyCount; }
    ConstraintRowAccess GetRowAccess(std::uint32_t firstRow);
    ConstraintRow& GetRowRecord(std::uint32_t row) { return m_records[row]; }
    float* GetJacobianRow(std::uint32_t row) { return &m_jacobian[6u * row]; }
    float GetTarget(std::uint32_t row) const { return m_targets[row]; }
    float GetSoftness(std::uint32_t row) const { return m_softness[row]; }
    float GetLowerBound(std::uint32_t row) const { return m_lowerBounds[row]; }
    float GetUpperBound(std::uint32_t row) const { return m_upperBounds[row]; }
    float GetMultiplier(std::uint32_t row) const { return m_multipliers[row]; }
    float* GetBodyResult(std::uint32_t body) { return &m_bodyResults[3u * body]; }

    void Save(Core::File& file) const;
    // Refuses an iteration count above kMaxLoadedIterations: a sweep count from a file must not
    // stall the frame.
    bool Load(Core::File& file);
    static constexpr std::uint32_t kMaxLoadedIterations = 100000;

private:
    std::uint32_t m_iterations = kDefaultIterations;
    bool m_warmStart = false;
    float m_relaxationFactor = 1.0f;
    std::vector<float> m_jacobian;
    std::vector<float> m_inverseMassRows;
    std::uint32_t m_rowCount = 0;
    std::uint32_t m_capacity = 0;
    std::vector<ConstraintRow> m_records;
    std::vector<float> m_targets;
    std::vector<float> m_softness;
    std::vector<float> m_scales;
    std::vector<float> m_rightHandSides;
    std::vector<float> m_lowerBounds;
    std::vector<float> m_upperBounds;
    std::vector<float> m_multipliers;
    std::vector<float> m_bodyResults;
    // Each row's two body slots, looked up once per solve.
    std::vector<float*> m_rowResults1;
    std::vector<float*> m_rowResults2;
    std::uint32_t m_bodyCount = 0;
    std::uint32_t m_bodyCapacity = 0;
    bool m_postCollisionPass = false;
};

} // namespace Physics2D
