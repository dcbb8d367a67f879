/*
 * Turns a collision point into a normal and a friction row for the solver, then measures how much
 * overlap is left once the bodies have moved. Initialize records how far each body has moved since
 * detection, BuildConstraints uses that to place the contact points and write the rows, and
 * UpdateDepth follows the same points through the bodies' current matrices. UpdateDepth thus
 * depends on points stored by an earlier BuildConstraints.
 */
#include "physics/Physics_Contact.h"

#include <cmath>

#include "core/Core_File.h"
#include "math/Math_Constants.h"
#include "math/Math_Serialization.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_RigidBody.h"

namespace Physics2D {


namespace {
Core::Object* CreateContact() { return VW_NEW(Physics_Contact) Contact(); }
VW_REGISTER_CLASS_NAMED(s_contactRegistration, &CreateContact, "Physics2D::Contact");

// The z part of the 3D cross product; with a lever arm as the first argument it gives the angular
// entry of a Jacobian row.
float Cross(const Math::Vector2D& a, const Math::Vector2D& b)
{
    return a.x * b.y - a.y * b.x;
}
} // namespace

Contact::Contact()
{
    m_kind = kKind;
    m_baseRowCount = 2;
    m_contactFlag = true;
}

Contact::Contact(const Math::Vector2D& point, const Math::Vector2D& normal, const Math::Vector2D& position1,
                 const Math::Vector2D& position2, float depth, float restitution, float friction, bool dynamicPair)
    : m_point(point), m_normal(normal), m_position1(position1), m_position2(position2), m_depth(depth),
      m_restitution(restitution), m_friction(friction), m_dynamicPair(dynamicPair)
{
    m_kind = kKind;
    m_baseRowCount = 2;
    m_rowCount = 2;
    m_contactFlag = true;
    // Normalising must come before the tangent is derived, so that both have unit length. The
    // tangent is the normal turned 90 degrees counter-clockwise: (0, 1) gives (-1, 0).
    m_normal.Normalize();
    m_tangent = Math::Vector2D(-m_normal.y, m_normal.x);
}

void Contact::Initialize()
{
    if (!m_body1 || !m_body2)
        return;
    m_offset1 = m_body1->GetPosition() - m_position1;
    m_offset2 = m_body2->GetPosition() - m_position2;
}

void Contact::BuildConstraints()
{
    RigidBody* body1 = m_body1.Get();
    RigidBody* body2 = m_body2.Get();
    if (!body1 || !body2 || !m_access.jacobian)
        return;
    // Both points start from the one detected point and part only if the bodies have moved
    // differently since.
    m_contactPoint1 = m_point + m_offset1;
    m_contactPoint2 = m_point + m_offset2;
    m_arm1 = m_contactPoint1 - body1->GetCenterOfMass();
    m_arm2 = m_contactPoint2 - body2->GetCenterOfMass();
    // Stored in body coordinates so that UpdateDepth can find the same material points after the
    // bodies move.
    m_localPoint1 = body1->GetInverseMatrix() * m_contactPoint1;
    m_localPoint2 = body2->GetInverseMatrix() * m_contactPoint2;

    const Math::Vector2D& n = m_normal;
    const Math::Vector2D& t = m_tangent;
    float* normalRow = JacobianRow(0);
    // The opposite signs for the two bodies make row times velocity their relative speed along the
    // normal, negative while they approach.
    normalRow[0] = n.x;
    normalRow[1] = n.y;
    normalRow[2] = Cross(m_arm1, n);
    normalRow[3] = -n.x;
    normalRow[4] = -n.y;
    normalRow[5] = -Cross(m_arm2, n);
    float* frictionRow = JacobianRow(1);
    frictionRow[0] = t.x;
    frictionRow[1] = t.y;
    frictionRow[2] = Cross(m_arm1, t);
    frictionRow[3] = -t.x;
    frictionRow[4] = -t.y;
    frictionRow[5] = -Cross(m_arm2, t);

    // The normal speed, summed in double precision in this order.
    const Math::Vector2D& v1 = body1->GetVelocity();
    const Math::Vector2D& v2 = body2->GetVelocity();
    // The row's angular entries are lever arms, which need radians per second.
    const float w1 = body1->GetAngularVelocity() * Math::kDegreesToRadians;
    const float w2 = body2->GetAngularVelocity() * Math::kDegreesToRadians;
    double sum = 0.0;
    sum += static_cast<double>(normalRow[1]) * v1.y;
    sum += static_cast<double>(normalRow[0]) * v1.x;
    sum += static_cast<double>(normalRow[2]) * w1;
    sum += static_cast<double>(normalRow[3]) * v2.x;
    sum += static_cast<double>(normalRow[4]) * v2.y;
    sum += static_cast<double>(normalRow[5]) * w2;
    const float normalSpeed = static_cast<float>(sum);

    const float infinity = PhysicsEngine::GetPlusInfinity();
    // The pass flag must be set before the rows are built, as it picks the target here. A depth of
    // 0.01 at an inverse step of 60 gives 0.6; in the velocity half, an approach at -3 with
    // restitution 0.5 gives 1.5.
    const float target = ConstraintSolver::GetPostCollisionPass()
                             ? PhysicsEngine::GetSimulationInverseStep() * m_depth
                             : -m_restitution * normalSpeed;
    SetRow(0, target, 0.0f, 0.0f, infinity);
    SetRow(1, 0.0f, 0.0f, -m_friction, m_friction);
    m_access.records[1].link = 0;
    // The absolute value keeps the linked upper bound from falling below the lower one while the
    // normal multiplier is not negative.
    m_access.records[1].linkCoefficient = std::fabs(m_friction);
}

float Contact::UpdateDepth()
{
    if (!m_body1 || !m_body2)
        return m_depth;
    m_trackedPoint1 = m_body1->GetMatrix() * m_localPoint1;
    m_trackedPoint2 = m_body2->GetMatrix() * m_localPoint2;
    m_separation = m_trackedPoint2 - m_trackedPoint1;
    m_displacement = m_contactPoint2 - m_contactPoint1;
    // Overlap counts only if the points still lie apart in roughly the direction they did when the
    // rows were built; otherwise the depth is 0. With normal (0, 1), a separation of (0, 0.02)
    // gives 0.02.
    if (Math::DotProduct(m_displacement, m_separation) > 0.0f) {
        const float depth = Math::DotProduct(m_separation, m_normal);
        return depth < 0.0f ? 0.0f : depth;
    }
    return 0.0f;
}

void Contact::Save(Core::File& file)
{
    Joint::Save(file);
    for (const Math::Vector2D* v : {&m_point, &m_normal, &m_tangent, &m_position1, &m_position2, &m_offset1,
                                    &m_offset2, &m_displacement, &m_separation, &m_reservedVector})
        Math::Write(file, *v);
    file.WriteInt32(m_reserved1);
    file.WriteInt32(m_reserved2);
    for (const Math::Vector2D* v : {&m_localPoint1, &m_localPoint2, &m_contactPoint1, &m_contactPoint2,
                                    &m_trackedPoint1, &m_trackedPoint2, &m_arm1, &m_arm2})
        Math::Write(file, *v);
    file.WriteFloat(m_depth);
    file.WriteFloat(m_restitution);
    file.WriteFloat(m_friction);
    file.WriteBool(m_dynamicPair);
}

// Must mirror the order in Save, reserved fields included. It stops at the first failed read, and
// members read before that keep their new values.
void Contact::Load(Core::File& file)
{
    Joint::Load(file);
    for (Math::Vector2D* v : {&m_point, &m_normal, &m_tangent, &m_position1, &m_position2, &m_offset1, &m_offset2,
                              &m_displacement, &m_separation, &m_reservedVector}) {
        if (!Math::Read(file, *v))
            return;
    }
    if (!file.ReadInt32(m_reserved1) || !file.ReadInt32(m_reserved2))
        return;
    for (Math::Vector2D* v : {&m_localPoint1, &m_localPoint2, &m_contactPoint1, &m_contactPoint2, &m_trackedPoint1,
                              &m_trackedPoint2, &m_arm1, &m_arm2}) {
        if (!Math::Read(file, *v))
            return;
    }
    file.ReadFloat(m_depth) && file.ReadFloat(m_restitution) && file.ReadFloat(m_friction) &&
        file.ReadBool(m_dynamicPair);
}

const char* Contact::GetClassName() const
{
    return "Physics2D::Contact";
}

} // namespace Physics2D
