/*
 * Works out the force and torque acting on one rigid body in a step. Forces::Accumulate walks the
 * slots and calls Force::Update, which advances the clock, moves the application point with the
 * body and runs the kind's Evaluate; the results are then added to the caller's sums. AddForce
 * binds a force to the list's current body, so SetBody has to come first for the force to follow
 * it. A slot keeps its index after its force is gone, and the free list records the hole for
 * reuse.
 */
#include "physics/Physics_Force.h"

#include <string>
#include <unordered_set>

#include "core/Core_File.h"
#include "math/Math_Serialization.h"
#include "physics/Physics_RigidBody.h"

namespace Physics2D {


namespace {
Core::Object* CreateConstantForce() { return VW_NEW(Physics_Force) ConstantForce(); }
Core::Object* CreateGravityForce() { return VW_NEW(Physics_Force) GravityForce(); }
Core::Object* CreateDragForce() { return VW_NEW(Physics_Force) DragForce(); }

VW_REGISTER_CLASS_NAMED(s_constantForceRegistration, &CreateConstantForce, "Physics2D::ConstantForce");
VW_REGISTER_CLASS_NAMED(s_gravityForceRegistration, &CreateGravityForce, "Physics2D::GravityForce");
VW_REGISTER_CLASS_NAMED(s_dragForceRegistration, &CreateDragForce, "Physics2D::DragForce");
} // namespace

Force::Force(const Math::Vector2D& position, const Math::Vector2D& vector, float timeToLive)
    : m_position(position), m_vector(vector), m_timeToLive(timeToLive)
{
}

// Body, local position, arm and evaluated results stay behind, so a clone starts unbound. The
// clock does come along: a force 3 seconds into a life of 5 yields a clone with 2 seconds left.
void Force::CopyForClone(const Force& source)
{
    m_position = source.m_position;
    m_vector = source.m_vector;
    m_time = source.m_time;
    m_timeToLive = source.m_timeToLive;
}

void Force::Initialize(RigidBody* body)
{
    m_body = body;
    // The inverse matrix takes the world position into the body's frame, where it stays fixed
    // while the body moves; Update turns it back into a world point.
    m_localPosition = body ? body->GetInverseMatrix() * m_position : m_position;
}

bool Force::Update(float dt)
{
    m_time = m_time + dt;
    // The arm must be fresh before Evaluate runs, since ForceAtPoint takes its torque from it.
    if (m_body) {
        m_position = m_body->GetMatrix() * m_localPosition;
        m_arm = m_position - m_body->GetCenterOfMass();
    }
    Evaluate(dt);
    // A time to live of zero or less means no expiry. With 0.05 and steps of 0.02 the clock reads
    // 0.02, 0.04, then 0.06, so the third call returns false after it has evaluated.
    return m_timeToLive <= 0.0f || m_time < m_timeToLive;
}

void Force::Save(Core::File& file)
{
    Math::Write(file, m_position);
    Math::Write(file, m_vector);
    Math::Write(file, m_localPosition);
    Math::Write(file, m_arm);
    file.WriteFloat(m_time);
    file.WriteFloat(m_timeToLive);
    Math::Write(file, m_evaluatedForce);
    file.WriteFloat(m_evaluatedTorque);
}

void Force::Load(Core::File& file)
{
    // The chain stops at the first read that fails and leaves the later fields as they were. The
    // body is not among the saved fields.
    Math::Read(file, m_position) && Math::Read(file, m_vector) && Math::Read(file, m_localPosition) &&
        Math::Read(file, m_arm) && file.ReadFloat(m_time) && file.ReadFloat(m_timeToLive) &&
        Math::Read(file, m_evaluatedForce) && file.ReadFloat(m_evaluatedTorque);
}

// ---------------------------------------------------------------------------------------------

void ConstantForce::Evaluate(float)
{
    switch (m_mode) {
    case ForceOnly:
        m_evaluatedForce = m_vector;
        m_evaluatedTorque = 0.0f;
        break;
    case TorqueOnly:
        m_evaluatedForce = Math::Vector2D();
        m_evaluatedTorque = m_vector.x;
        break;
    case ForceAtPoint:
        m_evaluatedForce = m_vector;
        // The z part of arm cross force: an arm of (2, 0) and a force of (0, 5) give a torque of
        // 10.
        m_evaluatedTorque = m_arm.x * m_vector.y - m_arm.y * m_vector.x;
        break;
    default:
        break;
    }
}

Core::Object* ConstantForce::Clone()
{
    auto* copy = VW_NEW(Physics_Force) ConstantForce();
    copy->CopyForClone(*this);
    copy->m_mode = m_mode;
    return copy;
}

void ConstantForce::Save(Core::File& file)
{
    Force::Save(file);
    file.WriteInt32(m_mode);
}

void ConstantForce::Load(Core::File& file)
{
    Force::Load(file);
    file.ReadInt32(m_mode);
}

const char* ConstantForce::GetClassName() const
{
    return "Physics2D::ConstantForce";
}

GravityForce::GravityForce(const Math::Vector2D& direction, float magnitude)
    : m_direction(direction), m_magnitude(magnitude)
{
    m_direction.Normalize();
}

void GravityForce::Evaluate(float)
{
    if (!m_body)
        return;
    const float mass = m_body->GetMassProperties().GetMass();
    // A mass of 2 with direction (0, -1) and magnitude 9.8 gives (0, -19.6).
    m_evaluatedForce = Math::Vector2D(mass * m_direction.x * m_magnitude, mass * m_direction.y * m_magnitude);
    m_evaluatedTorque = 0.0f;
}

Core::Object* GravityForce::Clone()
{
    auto* copy = VW_NEW(Physics_Force) GravityForce();
    copy->CopyForClone(*this);
    copy->m_direction = m_direction;
    copy->m_magnitude = m_magnitude;
    return copy;
}

void GravityForce::Save(Core::File& file)
{
    Force::Save(file);
    Math::Write(file, m_direction);
    file.WriteFloat(m_magnitude);
}

void GravityForce::Load(Core::File& file)
{
    Force::Load(file);
    Math::Read(file, m_direction) && file.ReadFloat(m_magnitude);
}

const char* GravityForce::GetClassName() const
{
    return "Physics2D::GravityForce";
}

void DragForce::Evaluate(float)
{
    if (!m_body)
        return;
    const Math::Vector2D& v = m_body->GetVelocity();
    // A velocity of (3, 0) with a coefficient of 0.5 gives (-1.5, 0).
    m_evaluatedForce = Math::Vector2D(-v.x * m_linearCoefficient, -v.y * m_linearCoefficient);
    m_evaluatedTorque = -m_body->GetAngularVelocity() * m_angularCoefficient;
}

Core::Object* DragForce::Clone()
{
    auto* copy = VW_NEW(Physics_Force) DragForce(m_linearCoefficient, m_angularCoefficient);
    copy->CopyForClone(*this);
    return copy;
}

void DragForce::Save(Core::File& file)
{
    Force::Save(file);
    file.WriteFloat(m_linearCoefficient);
    file.WriteFloat(m_angularCoefficient);
}

void DragForce::Load(Core::File& file)
{
    Force::Load(file);
    file.ReadFloat(m_linearCoefficient) && file.ReadFloat(m_angularCoefficient);
}

const char* DragForce::GetClassName() const
{
    return "Physics2D::DragForce";
}

// ---------------------------------------------------------------------------------------------

std::uint32_t Forces::AddForce(Force* force)
{
    std::uint32_t id;
    // Ids freed in the order 1, 3 come back as 3, then 1. Only with no hole left does the list
    // grow, and the new id is the old slot count.
    if (!m_freeIds.empty()) {
        id = m_freeIds.front();
        m_freeIds.pop_front();
        force->Initialize(m_body);
        m_slots[id] = force;
    } else {
        id = static_cast<std::uint32_t>(m_slots.size());
        force->Initialize(m_body);
        m_slots.emplace_back(force);
    }
    return id;
}

bool Forces::RemoveForce(std::uint32_t id)
{
    if (id >= m_slots.size() || !m_slots[id])
        return false;
    // The slot itself stays in the vector, as erasing it would shift the ids above it.
    m_slots[id].Reset();
    m_freeIds.push_front(id);
    return true;
}

bool Forces::RemoveAllForces()
{
    // Ids go to the front in rising order, so three full slots leave 2, 1, 0 and the next AddForce
    // returns 2. Skipping the holes keeps an id from entering the free list twice.
    for (std::uint32_t id = 0; id < m_slots.size(); ++id) {
        if (m_slots[id]) {
            m_slots[id].Reset();
            m_freeIds.push_front(id);
        }
    }
    return true;
}

void Forces::Accumulate(float dt, Math::Vector2D& forceSum, float& torqueSum)
{
    for (std::uint32_t id = 0; id < m_slots.size(); ++id) {
        // Held for the turn: an evaluation must not see its force freed under it.
        Core::Ptr<Force> force = m_slots[id];
        if (!force)
            continue;
        const bool alive = force->Update(dt);
        forceSum += force->GetEvaluatedForce();
        torqueSum += force->GetEvaluatedTorque();
        if (!alive)
            RemoveForce(id);
    }
}

void Forces::Save(Core::File& file)
{
    // Free ids are written front first and Load appends them, so the order of reuse survives.
    // Empty slots are written too, which keeps every id in place.
    file.WriteInt32(static_cast<std::int32_t>(m_freeIds.size()));
    for (std::uint32_t id : m_freeIds)
        file.WriteInt32(static_cast<std::int32_t>(id));
    file.WriteInt32(static_cast<std::int32_t>(m_slots.size()));
    for (const auto& force : m_slots)
        file.WriteObject(force.Get());
}

bool Forces::Load(Core::File& file)
{
    std::int32_t freeCount = 0;
    if (!file.ReadCount(freeCount, 4, Core::File::kMaxCount, "free force ids"))
        return false;
    std::deque<std::uint32_t> freeIds;
    for (std::int32_t i = 0; i < freeCount; ++i) {
        std::int32_t id = 0;
        if (!file.ReadInt32(id))
            return false;
        // A negative number wraps to a huge one, -1 to 4294967295, which the range test below
        // turns away.
        freeIds.push_back(static_cast<std::uint32_t>(id));
    }
    std::int32_t slotCount = 0;
    // An empty slot takes one byte in the file and a pointer in the list.
    if (!file.ReadCount(slotCount, 1, Core::File::kMaxCount, "force slots") ||
        !file.TakeAllowance(slotCount, sizeof(Core::Ptr<Force>), "force slots"))
        return false;
    std::vector<Core::Ptr<Force>> slots;
    std::unordered_set<const Force*> held;
    for (std::int32_t i = 0; i < slotCount; ++i) {
        Force* force = file.ReadObject<Force>();
        // An empty slot also reads as null, so only HasFailed tells a broken read from a hole.
        if (file.HasFailed())
            return false;
        // A force bound to a body already belongs to another list.
        if (force && (force->GetBody() || !held.insert(force).second)) {
            file.Fail("forces: a force is held by more than one slot");
            return false;
        }
        slots.emplace_back(force);
    }
    std::vector<bool> seen(slots.size(), false);
    for (std::uint32_t id : freeIds) {
        // The range test comes first because the other two index by the id.
        if (id >= slots.size() || seen[id] || slots[id]) {
            file.Fail("forces: free id " + std::to_string(id) + " is out of range, repeated or in use");
            return false;
        }
        seen[id] = true;
    }
    // Both members change together, after the last check; the old forces are released when the
    // locals go out of scope.
    m_freeIds.swap(freeIds);
    m_slots.swap(slots);
    return true;
}

} // namespace Physics2D
