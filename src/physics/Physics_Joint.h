// Joints: each turns its geometry into a few constraint rows per half-step for the solver.
//
// Row Jacobians are (body 1 linear x, y, angular, body 2 linear x, y, angular) and apply to
// angular velocities in radians per second. Targets ask for relative velocities that remove the
// fraction beta (the error-reduction factor) of a position or angle error per step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Core_Object.h"
#include "math/Math_Vector2D.h"
#include "physics/Physics_ConstraintSolver.h"

namespace Physics2D {

class RigidBody;

class Joint : public Core::Object {
public:
    Joint() = default;
    ~Joint() override = default;

    // Records the joint's geometry relative to its bodies.
    virtual void Initialize() {}
    virtual void UpdateConstraintCount() { m_rowCount = m_baseRowCount; }
    // Writes the rows through the access the engine set.
    virtual void BuildConstraints() = 0;

    void SetConstraintAccess(const ConstraintRowAccess& access) { m_access = access; }

    std::int32_t GetKind() const { return m_kind; }
    std::uint32_t GetBaseRowCount() const { return m_baseRowCount; }
    std::uint32_t GetRowCount() const { return m_rowCount; }
    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }
    bool IsContact() const { return m_contactFlag; }
    float GetErrorReductionFactor() const { return m_errorReductionFactor; }
    void SetErrorReductionFactor(float factor) { m_errorReductionFactor = factor; }
    RigidBody* GetBody1() const { return m_body1.Get(); }
    RigidBody* GetBody2() const { return m_body2.Get(); }
    void SetBody1(RigidBody* body) { m_body1 = body; }
    void SetBody2(RigidBody* body) { m_body2 = body; }

    void Save(Core::File& file) override;
    // Refuses a joint without both bodies and row counts other than the kind's.
    void Load(Core::File& file) override;
    const char* GetScriptClassName() const override { return "Joint"; }

    // Script entries (table "Joint", shared by every kind and by contacts).
    int ScriptSetActive(lua_State* state);
    int ScriptIsActive(lua_State* state);
    int ScriptIsLimit(lua_State* state);
    int ScriptGetBody1(lua_State* state);
    int ScriptGetBody2(lua_State* state);

protected:
    // Rows the kind builds without its optional ones, and the most it may ask for.
    virtual std::uint32_t GetKindRowCount() const = 0;
    virtual std::uint32_t GetMaximumRowCount() const { return GetKindRowCount(); }

    // Row access helpers.
    float* JacobianRow(std::uint32_t row) const { return m_access.jacobian + 6u * row; }
    void SetRow(std::uint32_t row, float target, float softness, float lower, float upper) const;

    std::int32_t m_kind = 0;
    std::uint32_t m_baseRowCount = 0;
    std::uint32_t m_rowCount = 0;
    bool m_active = true;
    ConstraintRowAccess m_access;
    float m_errorReductionFactor = 0.0f;
    bool m_contactFlag = false;
    Core::Ptr<RigidBody> m_body1;
    Core::Ptr<RigidBody> m_body2;
};

// Holds two anchor points together along a direction (optionally through a spring) and across it,
// and limits the relative angle.
class JointNail : public Joint {
public:
    static constexpr std::int32_t kKind = 1;

    JointNail() = default;
    // anchor1 on body 1 and anchor2 on body 2, in world coordinates at the time the joint is added;
    // direction: the spring's axis in the world. Stiffness 0 makes the axis row hard; an angle limit
    // of 360 degrees or more never limits.
    JointNail(const Math::Vector2D& anchor1, const Math::Vector2D& anchor2, const Math::Vector2D& direction,
              float errorReductionFactor, float stiffness, float damping, float angleLimit);

    void Initialize() override;
    void UpdateConstraintCount() override;
    void BuildConstraints() override;

    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    const char* GetScriptClassName() const override { return "JointNail"; }
    std::size_t GetSize() const override { return sizeof(*this); }

    // The relative angle in degrees, reduced to (-180, 180].
    float GetRelativeAngle() const;
    const Math::Vector2D& GetAnchor1() const { return m_anchor1; }
    const Math::Vector2D& GetAnchor2() const { return m_anchor2; }
    float GetStiffness() const { return m_stiffness; }
    float GetDamping() const { return m_damping; }
    float GetAngleLimit() const { return m_angleLimit; }

protected:
    std::uint32_t GetKindRowCount() const override { return 2; }
    std::uint32_t GetMaximumRowCount() const override { return 3; }

private:
    // 0 inside the limit, -1 below, +1 above.
    int GetLimitState(float relativeAngle) const;

    Math::Vector2D m_u;
    Math::Vector2D m_v;
    Math::Vector2D m_localDirection;
    Math::Vector2D m_worldDirection;
    float m_stiffness = 0.0f;
    float m_damping = 0.0f;
    float m_angleLimit = 0.0f;
    Math::Vector2D m_anchor1Local;
    Math::Vector2D m_anchor2Local;
    Math::Vector2D m_anchor1;
    Math::Vector2D m_anchor2;
    Math::Vector2D m_arm1;
    Math::Vector2D m_arm2;
    float m_referenceAngle = 0.0f;
    // The limit state chosen by UpdateConstraintCount, so that the build writes exactly the rows
    // that were counted.
    int m_limitState = 0;
};

// A nail with its own class identity: a stiff pivot.
class JointHinge : public JointNail {
public:
    JointHinge() = default;
    JointHinge(const Math::Vector2D& anchor1, const Math::Vector2D& anchor2, float errorReductionFactor,
               float angleLimit)
        : JointNail(anchor1, anchor2, Math::Vector2D(1.0f, 0.0f), errorReductionFactor, 0.0f, 0.0f, angleLimit)
    {
        m_kind = kHingeKind;
    }
    static constexpr std::int32_t kHingeKind = 2;
    const char* GetClassName() const override;
    const char* GetScriptClassName() const override { return "JointHinge"; }
    std::size_t GetSize() const override { return sizeof(*this); }
};

// A nail with its own class identity: a spring along the direction.
class JointSpring : public JointNail {
public:
    JointSpring() = default;
    JointSpring(const Math::Vector2D& anchor1, const Math::Vector2D& anchor2, const Math::Vector2D& direction,
                float errorReductionFactor, float stiffness, float damping)
        : JointNail(anchor1, anchor2, direction, errorReductionFactor, stiffness, damping, 360.0f)
    {
        m_kind = kSpringKind;
    }
    static constexpr std::int32_t kSpringKind = 3;
    const char* GetClassName() const override;
    const char* GetScriptClassName() const override { return "JointSpring"; }
    std::size_t GetSize() const override { return sizeof(*this); }
};

// Equal orientation and no motion across an axis fixed in body 1; free along the axis.
class JointSlider : public Joint {
public:
    static constexpr std::int32_t kKind = 4;

    JointSlider() = default;
    // axis: the direction of free motion in the world when the joint is added.
    JointSlider(const Math::Vector2D& axis, float errorReductionFactor);

    void Initialize() override;
    void BuildConstraints() override;

    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    const char* GetScriptClassName() const override { return "JointSlider"; }
    std::size_t GetSize() const override { return sizeof(*this); }

protected:
    std::uint32_t GetKindRowCount() const override { return 2; }

private:
    Math::Vector2D m_localAxis;
    Math::Vector2D m_worldVector;
    Math::Vector2D m_localOffset;
    Math::Vector2D m_separation;
    Math::Vector2D m_error;
    float m_referenceAngle = 0.0f;
};

// Body 2 welded to body 1.
class JointFixed : public Joint {
public:
    static constexpr std::int32_t kKind = 5;

    // The registry's default factor.
    JointFixed() : JointFixed(0.7f) {}
    // The factor is clamped to [0, 1].
    explicit JointFixed(float errorReductionFactor);

    void Initialize() override;
    void BuildConstraints() override;

    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    const char* GetScriptClassName() const override { return "JointFixed"; }
    std::size_t GetSize() const override { return sizeof(*this); }

protected:
    std::uint32_t GetKindRowCount() const override { return 3; }

private:
    Math::Vector2D m_localOffset;
    Math::Vector2D m_separation;
    Math::Vector2D m_rotatedOffset;
    float m_referenceAngle = 0.0f;
};

// Drives omega1 - omega2 to a speed (radians per second) with a bounded torque.
class JointAngularMotor : public Joint {
public:
    static constexpr std::int32_t kKind = 6;

    JointAngularMotor() = default;
    JointAngularMotor(float speed, float maximumTorque);

    void BuildConstraints() override;

    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    const char* GetScriptClassName() const override { return "JointAngularMotor"; }
    std::size_t GetSize() const override { return sizeof(*this); }

    float GetSpeed() const { return m_speed; }
    float GetMaximumTorque() const { return m_maximumTorque; }

protected:
    std::uint32_t GetKindRowCount() const override { return 1; }

private:
    float m_speed = 0.0f;
    float m_maximumTorque = 0.0f;
};

} // namespace Physics2D
