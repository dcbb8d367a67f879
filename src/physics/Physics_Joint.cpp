/*
 * Holds pairs of rigid bodies together by writing constraint rows for a solver. Initialize records
 * how the bodies stand to each other; BuildConstraints compares the present pose with that record
 * and fills a Jacobian row, target, softness and bounds for each constraint. Rows measure body 1's
 * motion minus body 2's while errors are body 2 minus body 1, so a positive target closes a
 * positive error. Set the bodies, then call Initialize, then build. A nail also needs
 * UpdateConstraintCount before a build, because it decides whether the limit row exists. The motor
 * reads no pose and just asks for a speed.
 */
#include "physics/Physics_Joint.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Core_File.h"
#include "math/Math_Constants.h"
#include "math/Math_Matrix3x3.h"
#include "math/Math_Serialization.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_RigidBody.h"

namespace Physics2D {


namespace {
Core::Object* CreateNail() { return VW_NEW(Physics_Joint) JointNail(); }
Core::Object* CreateHinge() { return VW_NEW(Physics_Joint) JointHinge(); }
Core::Object* CreateSpring() { return VW_NEW(Physics_Joint) JointSpring(); }
Core::Object* CreateSlider() { return VW_NEW(Physics_Joint) JointSlider(); }
Core::Object* CreateFixed() { return VW_NEW(Physics_Joint) JointFixed(); }
Core::Object* CreateMotor() { return VW_NEW(Physics_Joint) JointAngularMotor(); }

VW_REGISTER_CLASS_NAMED(s_nailRegistration, &CreateNail, "Physics2D::JointNail");
VW_REGISTER_CLASS_NAMED(s_hingeRegistration, &CreateHinge, "Physics2D::JointHinge");
VW_REGISTER_CLASS_NAMED(s_springRegistration, &CreateSpring, "Physics2D::JointSpring");
VW_REGISTER_CLASS_NAMED(s_sliderRegistration, &CreateSlider, "Physics2D::JointSlider");
VW_REGISTER_CLASS_NAMED(s_fixedRegistration, &CreateFixed, "Physics2D::JointFixed");
VW_REGISTER_CLASS_NAMED(s_motorRegistration, &CreateMotor, "Physics2D::JointAngularMotor");

// How early the angle limit engages, in degrees.
constexpr float kLimitMargin = 0.01f;

float Cross(const Math::Vector2D& a, const Math::Vector2D& b)
{
    return a.x * b.y - a.y * b.x;
}

// The direction turned by the matrix's 2x2 block.
Math::Vector2D Rotate(const Math::Matrix3x3& matrix, const Math::Vector2D& direction)
{
    return Math::TransformPointWithRowTranslation(matrix, direction);
}

// Entries 0 to 2 are body 1's x, y and turning parts, 3 to 5 the same for body 2.
void SetJacobian(float* row, float a, float b, float c, float d, float e, float f)
{
    row[0] = a;
    row[1] = b;
    row[2] = c;
    row[3] = d;
    row[4] = e;
    row[5] = f;
}

// Identity decides: an ordinary body that happens not to move is not static here.
bool IsStatic(const RigidBody* body)
{
    return body == PhysicsEngine::GetStaticBody();
}
} // namespace

// Row numbers count from the joint's own first row. The method can be const because it writes
// through the pointers held in m_access. It tests none of them, so the builders check the Jacobian
// pointer before they call it.
void Joint::SetRow(std::uint32_t row, float target, float softness, float lower, float upper) const
{
    m_access.targets[row] = target;
    m_access.softness[row] = softness;
    m_access.lowerBounds[row] = lower;
    m_access.upperBounds[row] = upper;
}

void Joint::Save(Core::File& file)
{
    file.WriteInt32(m_kind);
    file.WriteUInt32(m_baseRowCount);
    file.WriteUInt32(m_rowCount);
    file.WriteBool(m_active);
    file.WriteFloat(m_errorReductionFactor);
    // This flag belongs to the solver class and not to the joint, so each saved joint carries a
    // copy of it.
    file.WriteBool(ConstraintSolver::GetPostCollisionPass());
    file.WriteBool(m_contactFlag);
    file.WriteObject(m_body1.Get());
    file.WriteObject(m_body2.Get());
}

void Joint::Load(Core::File& file)
{
    bool postCollisionPass = false;
    if (!file.ReadInt32(m_kind) || !file.ReadUInt32(m_baseRowCount) || !file.ReadUInt32(m_rowCount) ||
        !file.ReadBool(m_active) || !file.ReadFloat(m_errorReductionFactor) || !file.ReadBool(postCollisionPass) ||
        !file.ReadBool(m_contactFlag))
        return;
    // The solver sizes its arrays by the counts the joints report and each kind writes a fixed
    // number of rows, so a count from the file must be the kind's own.
    if (m_baseRowCount != GetKindRowCount() || m_rowCount < m_baseRowCount || m_rowCount > GetMaximumRowCount()) {
        file.Fail(std::string(GetClassName()) + ": row counts " + std::to_string(m_baseRowCount) + "/" +
                  std::to_string(m_rowCount) + " do not fit the kind");
        return;
    }
    RigidBody* body1 = file.ReadObject<RigidBody>();
    if (file.HasFailed())
        return;
    RigidBody* body2 = file.ReadObject<RigidBody>();
    if (file.HasFailed())
        return;
    if (!body1 || !body2) {
        file.Fail(std::string(GetClassName()) + ": a joint needs both bodies");
        return;
    }
    m_body1 = body1;
    m_body2 = body2;
    // The setting is shared, so it changes only once the base part of the joint has been read in
    // full. With several joints the last one loaded decides.
    ConstraintSolver::SetClassPostCollisionPass(postCollisionPass);
}

// ---------------------------------------------------------------------------------------------

JointNail::JointNail(const Math::Vector2D& anchor1, const Math::Vector2D& anchor2, const Math::Vector2D& direction,
                     float errorReductionFactor, float stiffness, float damping, float angleLimit)
    : m_worldDirection(direction), m_stiffness(stiffness), m_damping(damping), m_angleLimit(angleLimit),
      m_anchor1(anchor1), m_anchor2(anchor2)
{
    m_kind = kKind;
    m_baseRowCount = 2;
    m_rowCount = 2;
    m_errorReductionFactor = errorReductionFactor;
}

void JointNail::Initialize()
{
    RigidBody* body1 = m_body1.Get();
    RigidBody* body2 = m_body2.Get();
    if (!body1 || !body2)
        return;
    // With the static body on either side the direction stays in world axes and does not turn with
    // body 1. BuildConstraints makes the same test and the two have to agree, or the stored
    // direction would be read in the wrong frame.
    if (IsStatic(body1) || IsStatic(body2))
        m_localDirection = m_worldDirection;
    else
        m_localDirection = Rotate(body1->GetInverseMatrix(), m_worldDirection);
    m_localDirection.Normalize();
    m_anchor1Local = body1->GetInverseMatrix() * m_anchor1;
    m_anchor2Local = body2->GetInverseMatrix() * m_anchor2;
    // Bodies at 10 and 40 degrees store 30, which becomes the zero that the angle limit is
    // measured from.
    m_referenceAngle = body2->GetOrientation() - body1->GetOrientation();
}

float JointNail::GetRelativeAngle() const
{
    const float difference = m_body2->GetOrientation() - m_body1->GetOrientation();
    // The remainder keeps its sign and stays inside plus or minus 360, so one correction is enough
    // to land above -180 and at most at 180. A remainder of 190 becomes -170, and -180 becomes
    // 180. Both bodies must be set; the callers check that.
    float angle = std::fmod(difference - m_referenceAngle, 360.0f);
    // The remainder alone leaves 350 degrees as 350; the limit must see it as -10.
    if (angle > 180.0f)
        angle = angle - 360.0f;
    else if (angle <= -180.0f)
        angle = angle + 360.0f;
    return angle;
}

int JointNail::GetLimitState(float relativeAngle) const
{
    // With a limit of 30 the state is -1 below -29.99, 1 above 29.99 and 0 in between.
    if (relativeAngle < kLimitMargin - m_angleLimit)
        return -1;
    if (relativeAngle > m_angleLimit - kLimitMargin)
        return 1;
    return 0;
}

// Reports two rows, or three at the limit. The state is kept for BuildConstraints, which has to
// write just the rows counted here. A joint without both bodies counts as inside its limit.
void JointNail::UpdateConstraintCount()
{
    m_limitState = (m_body1 && m_body2) ? GetLimitState(GetRelativeAngle()) : 0;
    m_rowCount = m_baseRowCount + (m_limitState != 0 ? 1 : 0);
}

void JointNail::BuildConstraints()
{
    RigidBody* body1 = m_body1.Get();
    RigidBody* body2 = m_body2.Get();
    if (!body1 || !body2 || !m_access.jacobian)
        return;
    m_worldDirection = (IsStatic(body1) || IsStatic(body2)) ? m_localDirection
                                                             : Rotate(body1->GetRotationMatrix(), m_localDirection);
    m_u = m_worldDirection;
    // The second direction is the first turned a quarter, so (1, 0) gives (0, 1). Rows along both
    // pin the anchors together in the plane, while only the first can be made soft by the
    // stiffness.
    m_v = Math::Vector2D(-m_u.y, m_u.x);

    m_anchor1 = body1->GetMatrix() * m_anchor1Local;
    m_anchor2 = body2->GetMatrix() * m_anchor2Local;
    m_arm1 = m_anchor1 - body1->GetCenterOfMass();
    m_arm2 = m_anchor2 - body2->GetCenterOfMass();

    // The angle is measured anew, but the state from UpdateConstraintCount picks the case, so the
    // rows written match the count reported. With a limit of 30, an angle of -32 gives an excess
    // of -2; at -29.995, inside the margin, it is 0.005.
    const float angle = GetRelativeAngle();
    float excess = 0.0f;
    if (m_limitState < 0)
        excess = angle + m_angleLimit;
    else if (m_limitState > 0)
        excess = angle - m_angleLimit;

    // The turning entry is arm cross direction: how fast the anchor moves along that direction for
    // each radian the body turns.
    SetJacobian(JacobianRow(0), m_u.x, m_u.y, Cross(m_arm1, m_u), -m_u.x, -m_u.y, -Cross(m_arm2, m_u));
    SetJacobian(JacobianRow(1), m_v.x, m_v.y, Cross(m_arm1, m_v), -m_v.x, -m_v.y, -Cross(m_arm2, m_v));
    if (m_limitState != 0)
        SetJacobian(JacobianRow(2), 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1.0f);

    const float step = PhysicsEngine::GetSimulationStep();
    const float inverseStep = PhysicsEngine::GetSimulationInverseStep();
    // Turns an error into a speed. An inverse step of 100 and a factor of 0.2 give 20, so a gap of
    // 0.1 asks for 2 units per second, which closes a fifth of the gap in a step of 0.01.
    const float beta = inverseStep * m_errorReductionFactor;
    float factor0 = beta;
    float softness0 = 0.0f;
    if (m_stiffness != 0.0f) {
        // Stiffness and damping take the place of the error reduction factor on row 0. With step
        // 0.01, inverse step 100, stiffness 100 and damping 1, hk is 1, the denominator 2, factor0
        // 50 and softness0 0.5. A stiffness of zero leaves the row hard.
        const float hk = step * m_stiffness;
        const float denominator = hk + m_damping;
        // A zero denominator (a spring in a step of 0 without damping) would turn the row into
        // NaNs that never leave the bodies again; such a row stays hard.
        if (denominator != 0.0f) {
            factor0 = (inverseStep * hk) / denominator;
            softness0 = 1.0f / denominator;
        }
    }

    const Math::Vector2D d = m_anchor2 - m_anchor1;
    // From here on m_arm1 holds the gap between the anchors and no longer body 1's arm. The
    // Jacobian rows above need the arm, so this line cannot move ahead of them.
    m_arm1 = d;
    const float infinity = PhysicsEngine::GetPlusInfinity();
    SetRow(0, factor0 * Math::DotProduct(d, m_u), softness0, -infinity, infinity);
    SetRow(1, beta * Math::DotProduct(d, m_v), 0.0f, -infinity, infinity);
    // Bounds of one sign let the row push the angle back inside without holding it at the limit.
    // With a beta of 20 and an excess of -2 degrees the target is about -0.70 radians per second.
    if (m_limitState < 0)
        SetRow(2, beta * excess * Math::kDegreesToRadians, 0.0f, -infinity, 0.0f);
    else if (m_limitState > 0)
        SetRow(2, beta * excess * Math::kDegreesToRadians, 0.0f, 0.0f, infinity);
}

void JointNail::Save(Core::File& file)
{
    Joint::Save(file);
    Math::Write(file, m_u);
    Math::Write(file, m_v);
    Math::Write(file, m_localDirection);
    Math::Write(file, m_worldDirection);
    file.WriteFloat(m_stiffness);
    file.WriteFloat(m_damping);
    file.WriteFloat(m_angleLimit);
    Math::Write(file, m_anchor1Local);
    Math::Write(file, m_anchor2Local);
    Math::Write(file, m_anchor1);
    Math::Write(file, m_anchor2);
    Math::Write(file, m_arm1);
    Math::Write(file, m_arm2);
    file.WriteFloat(m_referenceAngle);
}

void JointNail::Load(Core::File& file)
{
    Joint::Load(file);
    // The limit state is not among the saved fields; UpdateConstraintCount works it out again from
    // the bodies' angles.
    Math::Read(file, m_u) && Math::Read(file, m_v) && Math::Read(file, m_localDirection) &&
        Math::Read(file, m_worldDirection) && file.ReadFloat(m_stiffness) && file.ReadFloat(m_damping) &&
        file.ReadFloat(m_angleLimit) && Math::Read(file, m_anchor1Local) && Math::Read(file, m_anchor2Local) &&
        Math::Read(file, m_anchor1) && Math::Read(file, m_anchor2) && Math::Read(file, m_arm1) &&
        Math::Read(file, m_arm2) && file.ReadFloat(m_referenceAngle);
}

const char* JointNail::GetClassName() const
{
    return "Physics2D::JointNail";
}

const char* JointHinge::GetClassName() const
{
    return "Physics2D::JointHinge";
}

const char* JointSpring::GetClassName() const
{
    return "Physics2D::JointSpring";
}

// ---------------------------------------------------------------------------------------------

JointSlider::JointSlider(const Math::Vector2D& axis, float errorReductionFactor) : m_worldVector(axis)
{
    m_kind = kKind;
    m_baseRowCount = 2;
    m_rowCount = 2;
    m_errorReductionFactor = errorReductionFactor;
}

void JointSlider::Initialize()
{
    RigidBody* body1 = m_body1.Get();
    RigidBody* body2 = m_body2.Get();
    if (!body1 || !body2)
        return;
    // The world vector is the sliding axis only until the first build, which overwrites it with
    // the perpendicular. Running Initialize after a build would take that perpendicular for the
    // axis.
    m_localAxis = Rotate(body1->GetInverseMatrix(), m_worldVector);
    m_localAxis.Normalize();
    m_separation = body2->GetCenterOfMass() - body1->GetCenterOfMass();
    m_localOffset = Rotate(body1->GetInverseMatrix(), m_separation);
    m_referenceAngle = body2->GetOrientation() - body1->GetOrientation();
}

void JointSlider::BuildConstraints()
{
    RigidBody* body1 = m_body1.Get();
    RigidBody* body2 = m_body2.Get();
    if (!body1 || !body2 || !m_access.jacobian)
        return;
    const Math::Vector2D m = (body2->GetCenterOfMass() - body1->GetCenterOfMass()) * 0.5f;
    m_separation = m;
    const Math::Vector2D a = Rotate(body1->GetRotationMatrix(), m_localAxis);
    const Math::Vector2D p(-a.y, a.x);
    m_worldVector = p;

    SetJacobian(JacobianRow(0), 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1.0f);
    // The vector m reaches from body 1's centre to the midpoint between the bodies, so body 2's
    // arm to the same point is -m. That is why both turning entries below have the same sign:
    // -Cross(-m, p) equals Cross(m, p).
    const float crossMP = Cross(m, p);
    SetJacobian(JacobianRow(1), p.x, p.y, crossMP, -p.x, -p.y, crossMP);

    const float beta = PhysicsEngine::GetSimulationInverseStep() * m_errorReductionFactor;
    m_separation = m * 2.0f;
    // Orientations are in degrees, so the target below is converted to radians to suit the row.
    const float g = (body2->GetOrientation() - body1->GetOrientation()) - m_referenceAngle;
    m_error = m_separation - Rotate(body1->GetMatrix(), m_localOffset);

    const float infinity = PhysicsEngine::GetPlusInfinity();
    SetRow(0, g * beta * Math::kDegreesToRadians, 0.0f, -infinity, infinity);
    // Only the part of the error across the axis is corrected. With an axis of (1, 0), p is (0,
    // 1), and an error of (3, 0.1) counts as 0.1; the 3 is free sliding.
    SetRow(1, beta * Math::DotProduct(p, m_error), 0.0f, -infinity, infinity);
}

void JointSlider::Save(Core::File& file)
{
    Joint::Save(file);
    Math::Write(file, m_localAxis);
    Math::Write(file, m_worldVector);
    Math::Write(file, m_localOffset);
    Math::Write(file, m_separation);
    Math::Write(file, m_error);
    file.WriteFloat(m_referenceAngle);
}

void JointSlider::Load(Core::File& file)
{
    Joint::Load(file);
    Math::Read(file, m_localAxis) && Math::Read(file, m_worldVector) && Math::Read(file, m_localOffset) &&
        Math::Read(file, m_separation) && Math::Read(file, m_error) && file.ReadFloat(m_referenceAngle);
}

const char* JointSlider::GetClassName() const
{
    return "Physics2D::JointSlider";
}

// ---------------------------------------------------------------------------------------------

JointFixed::JointFixed(float errorReductionFactor)
{
    m_kind = kKind;
    m_baseRowCount = 3;
    m_rowCount = 3;
    // A factor of 1 asks for the whole error to be closed in one step. More would overshoot, and a
    // negative one would drive the bodies further from their pose.
    m_errorReductionFactor = std::clamp(errorReductionFactor, 0.0f, 1.0f);
}

void JointFixed::Initialize()
{
    RigidBody* body1 = m_body1.Get();
    RigidBody* body2 = m_body2.Get();
    if (!body1 || !body2)
        return;
    m_separation = body2->GetCenterOfMass() - body1->GetCenterOfMass();
    m_localOffset = Rotate(body1->GetInverseMatrix(), m_separation);
    m_referenceAngle = body2->GetOrientation() - body1->GetOrientation();
}

void JointFixed::BuildConstraints()
{
    RigidBody* body1 = m_body1.Get();
    RigidBody* body2 = m_body2.Get();
    if (!body1 || !body2 || !m_access.jacobian)
        return;
    // Where body 2's centre belongs as seen from body 1's, turned along with body 1. For w = (0,
    // 2) the turning entries of rows 0 and 1 are -2 and 0.
    const Math::Vector2D w = Rotate(body1->GetRotationMatrix(), m_localOffset);
    m_rotatedOffset = w;
    // The translation rows carry their angular entry on body 2. Together with row 2 they span the
    // same row space as the textbook weld Jacobian, so the solve converges to the same velocities.
    SetJacobian(JacobianRow(0), 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, -w.y);
    SetJacobian(JacobianRow(1), 0.0f, 1.0f, 0.0f, 0.0f, -1.0f, w.x);
    SetJacobian(JacobianRow(2), 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1.0f);

    const float beta = PhysicsEngine::GetSimulationInverseStep() * m_errorReductionFactor;
    m_separation = body2->GetCenterOfMass() - body1->GetCenterOfMass();
    // The field changes meaning here, from the turned offset to the position error, and that is
    // what a later Save writes. A separation of (2.1, 0) against a wanted (2, 0) leaves (0.1, 0),
    // so a beta of 20 gives row 0 a target of 2.
    m_rotatedOffset = m_separation - Rotate(body1->GetMatrix(), m_localOffset);
    const float g = (body2->GetOrientation() - body1->GetOrientation()) - m_referenceAngle;

    const float infinity = PhysicsEngine::GetPlusInfinity();
    SetRow(0, beta * m_rotatedOffset.x, 0.0f, -infinity, infinity);
    SetRow(1, beta * m_rotatedOffset.y, 0.0f, -infinity, infinity);
    SetRow(2, g * beta * Math::kDegreesToRadians, 0.0f, -infinity, infinity);
}

void JointFixed::Save(Core::File& file)
{
    Joint::Save(file);
    Math::Write(file, m_localOffset);
    Math::Write(file, m_separation);
    Math::Write(file, m_rotatedOffset);
    file.WriteFloat(m_referenceAngle);
}

void JointFixed::Load(Core::File& file)
{
    Joint::Load(file);
    Math::Read(file, m_localOffset) && Math::Read(file, m_separation) && Math::Read(file, m_rotatedOffset) &&
        file.ReadFloat(m_referenceAngle);
}

const char* JointFixed::GetClassName() const
{
    return "Physics2D::JointFixed";
}

// ---------------------------------------------------------------------------------------------

JointAngularMotor::JointAngularMotor(float speed, float maximumTorque) : m_speed(speed), m_maximumTorque(maximumTorque)
{
    m_kind = kKind;
    m_baseRowCount = 1;
    m_rowCount = 1;
}

void JointAngularMotor::BuildConstraints()
{
    // The bodies are not read here, so the row arrays are the one thing that has to be present.
    if (!m_access.jacobian)
        return;
    SetJacobian(JacobianRow(0), 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1.0f);
    // A positive speed asks body 1 to turn faster than body 2 by that amount. The bounds cap the
    // effort both ways, so under too heavy a load the speed is not reached. Unlike the angle
    // errors of the other kinds, the speed goes in without conversion from degrees.
    SetRow(0, m_speed, 0.0f, -m_maximumTorque, m_maximumTorque);
}

void JointAngularMotor::Save(Core::File& file)
{
    Joint::Save(file);
    file.WriteFloat(m_speed);
    file.WriteFloat(m_maximumTorque);
}

void JointAngularMotor::Load(Core::File& file)
{
    Joint::Load(file);
    file.ReadFloat(m_speed) && file.ReadFloat(m_maximumTorque);
}

const char* JointAngularMotor::GetClassName() const
{
    return "Physics2D::JointAngularMotor";
}

} // namespace Physics2D
