// Rigid bodies and their mass properties.
//
// A body keeps its own velocity, angular velocity, position and orientation beside the state
// vectors of its two integrators, and reports every pose the simulation gives it through one of
// two owner callbacks. Bodies keep angles in radians; every operation outside the physics core
// speaks degrees (0.017453292 and 57.29578).
//
// A body may have no integrators (integrator kind 3, "none"): it is then never advanced by the
// simulation, and its setters and the post-collision correction change only its own fields.
#pragma once

#include "core/Core_ScriptLife.h"
#include <cstddef>
#include <cstdint>

#include "core/Core_Object.h"
#include "math/Math_Matrix3x3.h"
#include "math/Math_Vector2D.h"
#include "physics/Physics_Force.h"
#include "physics/Physics_ODESolver.h"

namespace Physics2D {

class MassProperties {
public:
    MassProperties() = default;
    // Both inverses are computed: exactly 0 gives 0, any other value its reciprocal.
    MassProperties(float mass, float inertia, const Math::Point2D& centerOfMass);
    // Recomputes the inverses from the values.
    MassProperties(const MassProperties& other);
    // Copies all five fields as stored.
    MassProperties& operator=(const MassProperties& other) = default;
    virtual ~MassProperties() = default;

    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);

    void SetMass(float mass);
    float GetMass() const { return m_mass; }
    float GetInverseMass() const { return m_inverseMass; }
    void SetInertia(float inertia);
    float GetInertia() const { return m_inertia; }
    float GetInverseInertia() const { return m_inverseInertia; }
    void SetCenterOfMass(const Math::Point2D& centre) { m_centerOfMass = centre; }
    const Math::Point2D& GetCenterOfMass() const { return m_centerOfMass; }

    void Save(Core::File& file) const;
    bool Load(Core::File& file);

private:
    float m_mass = 0.0f;
    float m_inverseMass = 0.0f;
    float m_inertia = 0.0f;
    float m_inverseInertia = 0.0f;
    Math::Point2D m_centerOfMass;
public:
    // The life of this value's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

// Pushes a copy of `source` owned by the script value (script class "MassProperties"): the copy
// lives exactly as long as the value. Returns 1.
int PushMassPropertiesCopy(lua_State* state, const MassProperties& source);

class RigidBody;
// The owner's pose report; the result is passed on and nothing in the physics uses it.
using RigidBodyCallback = int (*)(RigidBody* body, void* data);

class RigidBody : public Core::Object {
public:
    enum IntegratorKind { Euler = 0, Heun = 1, RungeKutta = 2, NoIntegrator = 3 };

    // The registry's default, filled by Load.
    RigidBody();
    // Mass properties copied with their inverses recomputed; the body rests at the origin with
    // identity matrices until its transform is rebuilt. No callback runs.
    RigidBody(const MassProperties& massProperties, int integratorKind, RigidBodyCallback transformCallback,
              RigidBodyCallback postCollisionCallback, void* data);
    // The clone: mass properties, clones of the source's forces, velocities, pose, kind and
    // callbacks; identity matrices until the next rebuild. Every kind but 1 and 2 gets Euler
    // integrators, kind 3 included.
    RigidBody(RigidBody& source, void* data);
    ~RigidBody() override;

    // Advances the body by dt and reports the new pose through the transform callback.
    virtual void Integrate(float dt);

    void SetPosition(const Math::Point2D& position);
    const Math::Point2D& GetPosition() const { return m_position; }
    void SetOrientation(float degrees);
    float GetOrientation() const;
    void SetVelocity(const Math::Vector2D& velocity);
    const Math::Vector2D& GetVelocity() const { return m_velocity; }
    void SetAngularVelocity(float degreesPerSecond);
    float GetAngularVelocity() const;
    // Radians and radians per second, as the core keeps them.
    float GetOrientationRadians() const { return m_orientation; }
    float GetAngularVelocityRadians() const { return m_angularVelocity; }

    void SetMassProperties(const MassProperties& massProperties) { m_massProperties = massProperties; }
    const MassProperties& GetMassProperties() const { return m_massProperties; }
    int GetIntegratorKind() const { return m_integratorKind; }
    ODESolver* GetVelocityIntegrator() const { return m_velocityIntegrator.Get(); }
    ODESolver* GetPositionIntegrator() const { return m_positionIntegrator.Get(); }

    const Math::Matrix3x3& GetMatrix() const { return m_transform; }
    const Math::Matrix3x3& GetRotationMatrix() const { return m_rotation; }
    const Math::Matrix3x3& GetInverseMatrix() const { return m_inverseTransform; }
    const Math::Point2D& GetCenterOfMass() const { return m_worldCenterOfMass; }

    // A negative time to live becomes 0 first. Returns the id, or -1 for no force.
    int AddForce(Force* force);
    bool RemoveForce(int id);
    bool RemoveAllForces();
    Forces& GetForces() { return m_forces; }

    void SetTransformCallback(RigidBodyCallback callback) { m_transformCallback = callback; }
    void SetPostCollisionCallback(RigidBodyCallback callback) { m_postCollisionCallback = callback; }
    void SetData(void* data) { m_data = data; }
    void* GetData() const { return m_data; }

    // Sums the forces for this step into the accumulators, multiplied by the engine scale.
    void EvaluateForces(float dt);
    void ClearAccumulators();
    const Math::Vector2D& GetForce() const { return m_force; }
    float GetTorque() const { return m_torque; }

    // Rebuilds the matrices and calls one callback: the transform callback unless postCollision
    // (or unless it is missing), else the post-collision callback.
    int RebuildTransform(bool postCollision);

    // The engine's post-collision correction: moves the pose by the displacement (world units)
    // and turns it by the rotation (radians). The integrators follow, so the correction outlasts
    // the next step even when no owner echoes the pose back.
    void CorrectPose(const Math::Vector2D& displacement, float rotation);

    // The body's slot in the constraint solver's per-body results during a solve (three floats).
    void SetConstraintResult(float* result) { m_constraintResult = result; }
    float* GetConstraintResult() const { return m_constraintResult; }

    static void VelocityDerivative(float time, const StateVector& input, StateVector& output, RigidBody* body);
    static void PositionDerivative(float time, const StateVector& input, StateVector& output, RigidBody* body);

    // Angular speed limit in radians per second per unit of engine scale (class-wide; every body's
    // Load overwrites it).
    static float GetMaxAngularSpeed();
    static void SetMaxAngularSpeed(float value);
    static constexpr float kDefaultMaxAngularSpeed = 6.2831855f;

    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    const char* GetScriptClassName() const override { return "RigidBody"; }
    std::size_t GetSize() const override { return sizeof(*this); }

    // Script entries (table "RigidBody").
    int ScriptSetMassProperties(lua_State* state);
    int ScriptGetMassProperties(lua_State* state);
    int ScriptSetVelocity(lua_State* state);
    int ScriptGetVelocity(lua_State* state);
    int ScriptSetAngularVelocity(lua_State* state);
    int ScriptGetAngularVelocity(lua_State* state);
    int ScriptSetPosition(lua_State* state);
    int ScriptGetPosition(lua_State* state);
    int ScriptSetOrientation(lua_State* state);
    int ScriptGetOrientation(lua_State* state);
    int ScriptGetMatrix(lua_State* state);
    int ScriptGetRotationMatrix(lua_State* state);
    int ScriptGetInverseMatrix(lua_State* state);
    int ScriptGetCenterOfMass(lua_State* state);
    int ScriptSetData(lua_State* state);
    int ScriptGetData(lua_State* state);
    int ScriptAddForce(lua_State* state);
    int ScriptRemoveForce(lua_State* state);
    int ScriptRemoveAllForces(lua_State* state);

private:
    void CreateIntegrators(int kind, bool allowNone);
    void RebuildMatrices();

    Core::Ptr<ODESolver> m_velocityIntegrator;
    Core::Ptr<ODESolver> m_positionIntegrator;
    MassProperties m_massProperties;
    std::int32_t m_integratorKind = Euler;
    Forces m_forces;
    Math::Vector2D m_force;
    float m_torque = 0.0f;
    float* m_constraintResult = nullptr;
    Math::Vector2D m_velocity;
    float m_angularVelocity = 0.0f;
    Math::Point2D m_position;
    float m_orientation = 0.0f;
    Math::Matrix3x3 m_rotation;
    Math::Matrix3x3 m_transform;
    Math::Matrix3x3 m_inverseTransform;
    Math::Point2D m_worldCenterOfMass;
    RigidBodyCallback m_transformCallback = nullptr;
    RigidBodyCallback m_postCollisionCallback = nullptr;
    void* m_data = nullptr;
};

} // namespace Physics2D
