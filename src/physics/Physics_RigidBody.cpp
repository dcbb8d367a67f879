/*
 * Moves a body under its forces and the solver's constraint result, using one integrator for
 * velocity and one for pose. EvaluateForces fills the force and torque, Integrate steps the
 * velocity from them, then the pose from that new velocity, and finally rebuilds the matrices and
 * tells the owner through a callback. The body and its integrators both hold the velocity and
 * pose, so the setters write both copies. Angles are radians inside and degrees in the public
 * setters and getters.
 */
#include "physics/Physics_RigidBody.h"

#include <cmath>

#include "core/Core_File.h"
#include "math/Math_Constants.h"
#include "math/Math_Serialization.h"
#include "physics/Physics_Engine.h"

namespace Physics2D {


namespace {
Core::Object* CreateRigidBody() { return VW_NEW(Physics_RigidBody) RigidBody(); }
VW_REGISTER_CLASS_NAMED(s_rigidBodyRegistration, &CreateRigidBody, "Physics2D::RigidBody");

// One limit shared by all bodies. Each body saves it, and loading a body replaces it for the
// others as well.
float s_maxAngularSpeed = RigidBody::kDefaultMaxAngularSpeed;

// Zero maps to zero instead of infinity, so a body of mass 0 gets no acceleration from forces; a
// mass of 4 gives 0.25.
float Inverse(float value)
{
    return value == 0.0f ? 0.0f : 1.0f / value;
}

// A kind without a case of its own gets Euler, so the result is never a missing integrator.
ODESolver* MakeIntegrator(int kind, DerivativeFunction derivative, const StateVector& state, RigidBody* body)
{
    switch (kind) {
    case RigidBody::Heun:
        return VW_NEW(Physics_RigidBody) ODESolverHeun(derivative, state, body);
    case RigidBody::RungeKutta:
        return VW_NEW(Physics_RigidBody) ODESolverRungeKuttaN4(derivative, state, body);
    default:
        return VW_NEW(Physics_RigidBody) ODESolverEuler(derivative, state, body);
    }
}

// A body's integrators work on three-float states; Load refuses any other length.
constexpr std::size_t kStateLength = 3;
} // namespace

// ---------------------------------------------------------------------------------------------

MassProperties::MassProperties(float mass, float inertia, const Math::Point2D& centerOfMass)
    : m_mass(mass), m_inverseMass(Inverse(mass)), m_inertia(inertia), m_inverseInertia(Inverse(inertia)),
      m_centerOfMass(centerOfMass)
{
}

// The inverses are worked out again from mass and inertia, not copied from the other object.
MassProperties::MassProperties(const MassProperties& other)
    : MassProperties(other.m_mass, other.m_inertia, other.m_centerOfMass)
{
}

void MassProperties::SetMass(float mass)
{
    m_mass = mass;
    m_inverseMass = Inverse(mass);
}

void MassProperties::SetInertia(float inertia)
{
    m_inertia = inertia;
    m_inverseInertia = Inverse(inertia);
}

void MassProperties::Save(Core::File& file) const
{
    file.WriteFloat(m_mass);
    file.WriteFloat(m_inverseMass);
    file.WriteFloat(m_inertia);
    file.WriteFloat(m_inverseInertia);
    Math::Write(file, m_centerOfMass);
}

// The inverses are taken as read, not derived again, and the fields must be read in the order Save
// writes them.
bool MassProperties::Load(Core::File& file)
{
    return file.ReadFloat(m_mass) && file.ReadFloat(m_inverseMass) && file.ReadFloat(m_inertia) &&
           file.ReadFloat(m_inverseInertia) && Math::Read(file, m_centerOfMass);
}

// ---------------------------------------------------------------------------------------------

float RigidBody::GetMaxAngularSpeed()
{
    return s_maxAngularSpeed;
}

void RigidBody::SetMaxAngularSpeed(float value)
{
    s_maxAngularSpeed = value;
}

RigidBody::RigidBody()
{
    m_forces.SetBody(this);
}

RigidBody::RigidBody(const MassProperties& massProperties, int integratorKind, RigidBodyCallback transformCallback,
                     RigidBodyCallback postCollisionCallback, void* data)
    : m_massProperties(massProperties), m_integratorKind(integratorKind), m_transformCallback(transformCallback),
      m_postCollisionCallback(postCollisionCallback), m_data(data)
{
    m_forces.SetBody(this);
    CreateIntegrators(integratorKind, true);
}

// Forces are cloned because each one points back at a single body. Empty slots are skipped, so a
// clone's id need not match the id of its source. The integrators are new ones that start from the
// copied velocity and pose, and the user data comes from the argument, not from the source.
RigidBody::RigidBody(RigidBody& source, void* data)
    : m_massProperties(source.m_massProperties), m_integratorKind(source.m_integratorKind),
      m_velocity(source.m_velocity), m_angularVelocity(source.m_angularVelocity), m_position(source.m_position),
      m_orientation(source.m_orientation), m_transformCallback(source.m_transformCallback),
      m_postCollisionCallback(source.m_postCollisionCallback), m_data(data)
{
    m_forces.SetBody(this);
    for (std::uint32_t id = 0; id < source.m_forces.GetSlotCount(); ++id) {
        if (Force* force = source.m_forces.GetForce(id))
            AddForce(static_cast<Force*>(force->Clone()));
    }
    CreateIntegrators(m_integratorKind, false);
}

RigidBody::~RigidBody()
{
    // Forces and integrators point back at their body without counting it; one that someone else
    // still holds must not be left pointing at a freed body.
    for (std::uint32_t id = 0; id < m_forces.GetSlotCount(); ++id) {
        Force* force = m_forces.GetForce(id);
        // A force that has since been bound to another body keeps that binding.
        if (force && force->GetBody() == this)
            force->BindLoaded(nullptr);
    }
    for (ODESolver* integrator : {m_velocityIntegrator.Get(), m_positionIntegrator.Get()}) {
        if (integrator && integrator->GetBody() == this)
            integrator->SetBody(nullptr);
    }
}

// With allowNone false, NoIntegrator is passed on to MakeIntegrator and ends up as Euler.
void RigidBody::CreateIntegrators(int kind, bool allowNone)
{
    if (allowNone && kind == NoIntegrator)
        return;
    // Both states are laid out as x, y, angle part; the setters, the derivative functions and
    // Integrate rely on these indices.
    const StateVector velocityState{m_velocity.x, m_velocity.y, m_angularVelocity};
    const StateVector positionState{m_position.x, m_position.y, m_orientation};
    m_velocityIntegrator = MakeIntegrator(kind, &VelocityDerivative, velocityState, this);
    m_positionIntegrator = MakeIntegrator(kind, &PositionDerivative, positionState, this);
}

void RigidBody::SetPosition(const Math::Point2D& position)
{
    m_position = position;
    // The next step starts from the integrator's state and copies it back over m_position, so a
    // position set only in the body would be lost. The owner's callback is not called for this
    // change.
    if (m_positionIntegrator) {
        StateVector& state = m_positionIntegrator->GetState();
        state[0] = position.x;
        state[1] = position.y;
    }
    RebuildMatrices();
}

void RigidBody::SetOrientation(float degrees)
{
    m_orientation = degrees * Math::kDegreesToRadians;
    if (m_positionIntegrator)
        m_positionIntegrator->GetState()[2] = m_orientation;
    RebuildMatrices();
}

float RigidBody::GetOrientation() const
{
    return m_orientation * Math::kRadiansToDegrees;
}

void RigidBody::SetVelocity(const Math::Vector2D& velocity)
{
    m_velocity = velocity;
    if (m_velocityIntegrator) {
        StateVector& state = m_velocityIntegrator->GetState();
        state[0] = velocity.x;
        state[1] = velocity.y;
    }
}

void RigidBody::SetAngularVelocity(float degreesPerSecond)
{
    m_angularVelocity = degreesPerSecond * Math::kDegreesToRadians;
    if (m_velocityIntegrator)
        m_velocityIntegrator->GetState()[2] = m_angularVelocity;
}

float RigidBody::GetAngularVelocity() const
{
    return m_angularVelocity * Math::kRadiansToDegrees;
}

// Returns the slot id, or -1 for a null force. A negative time to live is raised to 0 before the
// force is stored.
int RigidBody::AddForce(Force* force)
{
    if (!force)
        return -1;
    if (force->GetTimeToLive() < 0.0f)
        force->SetTimeToLive(0.0f);
    return static_cast<int>(m_forces.AddForce(force));
}

bool RigidBody::RemoveForce(int id)
{
    // The sign test must come first: the -1 of a refused AddForce would turn into 4294967295 when
    // cast.
    return id >= 0 && m_forces.RemoveForce(static_cast<std::uint32_t>(id));
}

bool RigidBody::RemoveAllForces()
{
    return m_forces.RemoveAllForces();
}

void RigidBody::EvaluateForces(float dt)
{
    // Starting from zero keeps the sums of an earlier call out of this one; the scale is applied
    // once, to the finished totals.
    m_force = Math::Vector2D();
    m_torque = 0.0f;
    m_forces.Accumulate(dt, m_force, m_torque);
    const float scale = PhysicsEngine::GetScale();
    m_force.x = m_force.x * scale;
    m_force.y = m_force.y * scale;
    m_torque = m_torque * scale;
}

void RigidBody::ClearAccumulators()
{
    m_force = Math::Vector2D();
    m_torque = 0.0f;
}

// Time and input state are ignored: the force is constant over a step, so each stage sees the same
// slope and the integrator kinds differ here only by rounding. Since the input is not read, it may
// be the same vector as the output.
void RigidBody::VelocityDerivative(float, const StateVector&, StateVector& output, RigidBody* body)
{
    if (!body || output.size() < kStateLength)
        return;
    const MassProperties& mass = body->m_massProperties;
    output[0] = mass.GetInverseMass() * body->m_force.x;
    output[1] = mass.GetInverseMass() * body->m_force.y;
    output[2] = mass.GetInverseInertia() * body->m_torque;
    // The constraint result is added as an acceleration, not as a force: mass 2, force 10 and a
    // result of 1 give 10 / 2 + 1 = 6. A null pointer means that no constraint contributes.
    if (const float* result = body->m_constraintResult) {
        output[0] = output[0] + result[0];
        output[1] = output[1] + result[1];
        output[2] = output[2] + result[2];
    }
}

// Reads the body's velocity, not the velocity integrator's state, so the dead zone and the speed
// limit in Integrate also govern the motion.
void RigidBody::PositionDerivative(float, const StateVector&, StateVector& output, RigidBody* body)
{
    if (!body || output.size() < kStateLength)
        return;
    output[0] = body->m_velocity.x;
    output[1] = body->m_velocity.y;
    output[2] = body->m_angularVelocity;
}

void RigidBody::Integrate(float dt)
{
    // A body without integrators is not advanced; its owner still hears its pose.
    if (!m_velocityIntegrator || !m_positionIntegrator) {
        RebuildTransform(false);
        return;
    }

    // Velocity has to be stepped and copied to the body before the position step, because
    // PositionDerivative reads the body's copy. With velocity 2, acceleration 10 and dt 0.1, the
    // position moves by 3 * 0.1 = 0.3, not by 0.2.
    m_velocityIntegrator->Step(dt);
    StateVector& velocityState = m_velocityIntegrator->GetState();
    m_velocity = Math::Vector2D(velocityState[0], velocityState[1]);
    m_angularVelocity = velocityState[2];

    // Dead zone: only the body's copy is zeroed, the integrator keeps its value.
    const float epsilon = PhysicsEngine::GetEpsilon();
    // Small gains therefore still add up over the steps: with an epsilon of 0.01 and a gain of
    // 0.004 per step, the body stands still at 0.004 and 0.008 and moves at 0.012.
    if (std::fabs(m_velocity.x) <= epsilon)
        m_velocity.x = 0.0f;
    if (std::fabs(m_velocity.y) <= epsilon)
        m_velocity.y = 0.0f;
    if (std::fabs(m_angularVelocity) <= epsilon)
        m_angularVelocity = 0.0f;

    const float limit = PhysicsEngine::GetScale() * s_maxAngularSpeed;
    float limited = m_angularVelocity;
    bool clamp = false;
    if (m_angularVelocity < -limit) {
        limited = -limit;
        clamp = true;
    } else if (m_angularVelocity > limit) {
        limited = limit;
        clamp = true;
    }
    // Values within the limit skip the conversion to degrees and back, which could change them by
    // rounding.
    if (clamp) {
        // Through degrees, as the limit reaches the rest of the system.
        const float degrees = limited * Math::kRadiansToDegrees;
        m_angularVelocity = degrees * Math::kDegreesToRadians;
        // Unlike the dead zone, the limit is written back to the integrator, so that the excess
        // does not carry over into the next step.
        velocityState[2] = m_angularVelocity;
    }

    m_positionIntegrator->Step(dt);
    const StateVector& positionState = m_positionIntegrator->GetState();
    m_position = Math::Point2D(positionState[0], positionState[1]);
    m_orientation = positionState[2];
    RebuildTransform(false);
}

// Read from the right, the product moves the center of mass to the origin, rotates, and moves it
// to m_position, as the two left translations add up to m_position. With center (1, 0) and
// position (5, 5), the center lands on (5, 5) at any angle. m_position is thus the world position
// of the center of mass, not of the local origin.
void RigidBody::RebuildMatrices()
{
    m_rotation = Math::Matrix3x3::Rotation(m_orientation * Math::kRadiansToDegrees);
    const Math::Point2D& c = m_massProperties.GetCenterOfMass();
    m_transform = Math::Matrix3x3::Translation(m_position - c) * Math::Matrix3x3::Translation(c) * m_rotation *
                  Math::Matrix3x3::Translation(-c);
    Math::Invert(m_transform, m_inverseTransform);
    m_worldCenterOfMass = m_transform * c;
}

// The post-collision callback also serves an ordinary step when no transform callback is set.
// Returns what the callback returned, or 0 when none was called.
int RigidBody::RebuildTransform(bool postCollision)
{
    RebuildMatrices();
    if (!postCollision && m_transformCallback)
        return m_transformCallback(this, m_data);
    if (m_postCollisionCallback)
        return m_postCollisionCallback(this, m_data);
    return 0;
}

// The rotation is in radians, unlike the argument of SetOrientation. Velocities stay as they are,
// and the matrices keep the old pose until RebuildTransform or another rebuild runs.
void RigidBody::CorrectPose(const Math::Vector2D& displacement, float rotation)
{
    m_position.x = m_position.x + displacement.x;
    m_position.y = m_position.y + displacement.y;
    m_orientation = m_orientation + rotation;
    if (m_positionIntegrator) {
        StateVector& state = m_positionIntegrator->GetState();
        state[0] = m_position.x;
        state[1] = m_position.y;
        state[2] = m_orientation;
    }
}

// Load reads in exactly this order. The callbacks, the user data and the constraint result are not
// written, so they have to be supplied again after loading.
void RigidBody::Save(Core::File& file)
{
    m_massProperties.Save(file);
    m_forces.Save(file);
    Math::Write(file, m_force);
    file.WriteFloat(m_torque);
    Math::Write(file, m_velocity);
    file.WriteFloat(m_angularVelocity);
    Math::Write(file, m_position);
    file.WriteFloat(m_orientation);
    Math::Write(file, m_rotation);
    Math::Write(file, m_transform);
    Math::Write(file, m_inverseTransform);
    Math::Write(file, m_worldCenterOfMass);
    file.WriteFloat(s_maxAngularSpeed);
    file.WriteInt32(m_integratorKind);
    file.WriteObject(m_velocityIntegrator.Get());
    file.WriteObject(m_positionIntegrator.Get());
}

namespace {
// ODESolver::Load sets no body, so a body found here means that the object has already been taken
// by this body or another.
bool IsUsableIntegrator(ODESolver* integrator)
{
    // Not yet bound to a body (a second owner would leave it pointing at a freed body) and working
    // on a three-float state.
    return !integrator->GetBody() && integrator->GetState().size() == kStateLength;
}
} // namespace

void RigidBody::Load(Core::File& file)
{
    // Read into a local so that the limit shared by all bodies changes only after every check
    // below has passed.
    float maxAngularSpeed = 0.0f;
    if (!m_massProperties.Load(file) || !m_forces.Load(file) || !Math::Read(file, m_force) ||
        !file.ReadFloat(m_torque) || !Math::Read(file, m_velocity) || !file.ReadFloat(m_angularVelocity) ||
        !Math::Read(file, m_position) || !file.ReadFloat(m_orientation) || !Math::Read(file, m_rotation) ||
        !Math::Read(file, m_transform) || !Math::Read(file, m_inverseTransform) ||
        !Math::Read(file, m_worldCenterOfMass) || !file.ReadFloat(maxAngularSpeed) ||
        !file.ReadInt32(m_integratorKind))
        return;
    // The finite test is needed for NaN, which would pass the comparison with 0.
    if (!std::isfinite(maxAngularSpeed) || maxAngularSpeed < 0.0f) {
        file.Fail("rigid body: the angular speed limit is not a finite value of 0 or more");
        return;
    }
    ODESolver* velocityIntegrator = file.ReadObject<ODESolver>();
    if (file.HasFailed())
        return;
    // Bound at once, so that the same object named again below is recognised as taken.
    if (velocityIntegrator && !IsUsableIntegrator(velocityIntegrator)) {
        file.Fail("rigid body: the velocity integrator is shared or its state is not three values long");
        return;
    }
    if (velocityIntegrator)
        velocityIntegrator->SetBody(this);
    // Stored before the next read, so that the destructor can clear the back pointer if loading
    // fails further on.
    m_velocityIntegrator = velocityIntegrator;

    ODESolver* positionIntegrator = file.ReadObject<ODESolver>();
    if (file.HasFailed())
        return;
    if (positionIntegrator && !IsUsableIntegrator(positionIntegrator)) {
        file.Fail("rigid body: the position integrator is shared or its state is not three values long");
        return;
    }
    // True when exactly one of the two is null; a body with neither is valid and is simply not
    // advanced by Integrate.
    if (!velocityIntegrator != !positionIntegrator) {
        file.Fail("rigid body: a body has both integrators or neither");
        return;
    }
    m_positionIntegrator = positionIntegrator;
    if (velocityIntegrator) {
        // Function pointers are not saved, and without them Step would return at once and the body
        // would stand still.
        velocityIntegrator->SetDerivativeFunction(&VelocityDerivative);
        positionIntegrator->SetDerivativeFunction(&PositionDerivative);
        positionIntegrator->SetBody(this);
    }
    s_maxAngularSpeed = maxAngularSpeed;
    m_forces.SetBody(this);
    // Loaded forces are tied to this body here, in the same way as the destructor unties them.
    for (std::uint32_t id = 0; id < m_forces.GetSlotCount(); ++id) {
        if (Force* force = m_forces.GetForce(id))
            force->BindLoaded(this);
    }
}

const char* RigidBody::GetClassName() const
{
    return "Physics2D::RigidBody";
}

} // namespace Physics2D
