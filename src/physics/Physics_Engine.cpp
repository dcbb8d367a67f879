/*
 * Steps a 2D rigid-body world and keeps its bodies, joints and contacts consistent while callers
 * add and remove them. Update and PostCollisionUpdate share one path: SetStepLength fixes the
 * step, contacts of removed bodies are dropped, CollectConstraints picks the active constraints,
 * CollectConstraintBodies numbers their bodies, and SetUpSolver builds the rows and solves. Update
 * then integrates every body, while the second half only corrects the poses of bodies bound by the
 * solved constraints. The step, scale and published static body live in s_values, which all
 * engines share, so stepping or loading one engine changes them for the others. Load reads and
 * checks into locals and takes everything over at the end.
 */
#include "physics/Physics_Engine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <unordered_set>

#include "core/Core_File.h"
#include "core/Core_ProcessState.h"

namespace Physics2D {

namespace {
Core::Object* CreateEngine() { return VW_NEW(Physics_Engine) PhysicsEngine(); }
VW_REGISTER_CLASS_NAMED(s_engineRegistration, &CreateEngine, "Physics2D::PhysicsEngine");

constexpr float kDefaultMaximumStep = 0.02f;
constexpr float kDefaultEpsilon = 1e-10f;

// The member initializers are the start-up values, and ResetClassValues relies on this by
// assigning a fresh ClassValues. plusInfinity stays 0 until the first engine is constructed.
struct ClassValues {
    float plusInfinity = 0.0f;
    float simulationStep = 0.0f;
    float simulationInverseStep = 0.0f;
    float maximumSimulationStep = kDefaultMaximumStep;
    float scale = 1.0f;
    float epsilon = kDefaultEpsilon;
    RigidBody* staticBody = nullptr;
};
ClassValues s_values;

// Live engines in the order they last published their static body. When the publisher goes, the
// static body of the engine that published before it takes over, so the class-wide pointer never
// names a freed body (an engine made and dropped by a refused load must not unpublish the running
// engine's static body).
std::vector<PhysicsEngine*> s_publishers;
// Nothing reads this constant; it exists so that its initializer registers the reset during static
// initialization.
[[maybe_unused]] const bool s_classValuesReset = Core::RegisterStateReset(&PhysicsEngine::ResetClassValues);

// Erasing before appending keeps one entry per engine, with the latest publisher at the back. The
// engine's static body must already be set, because it is read here.
void Publish(PhysicsEngine* engine)
{
    std::erase(s_publishers, engine);
    s_publishers.push_back(engine);
    s_values.staticBody = engine->GetOwnStaticBody();
}

// Must run while the engine still holds its static body, since the comparison needs it. With A and
// then B published, destroying B hands the pointer back to A's body, while destroying A first
// leaves B's body published.
void Unpublish(PhysicsEngine* engine)
{
    // The leaving engine goes off the list first, otherwise back() could pick the very body that
    // is about to go.
    std::erase(s_publishers, engine);
    if (s_values.staticBody == engine->GetOwnStaticBody())
        s_values.staticBody = s_publishers.empty() ? nullptr : s_publishers.back()->GetOwnStaticBody();
}

// Compares by address with a linear scan, and an empty list gives false.
template <typename List, typename T>
bool Contains(const List& list, const T* item)
{
    return std::any_of(list.begin(), list.end(), [item](const auto& element) { return element == item; });
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Class-wide values

float PhysicsEngine::GetPlusInfinity() { return s_values.plusInfinity; }
// The negated stored value, so it is -FLT_MAX once an engine has been constructed, unless a load
// brings in another value.
float PhysicsEngine::GetMinusInfinity() { return -s_values.plusInfinity; }
float PhysicsEngine::GetSimulationStep() { return s_values.simulationStep; }
float PhysicsEngine::GetSimulationInverseStep() { return s_values.simulationInverseStep; }
float PhysicsEngine::GetMaximumSimulationStep() { return s_values.maximumSimulationStep; }
float PhysicsEngine::GetScale() { return s_values.scale; }
float PhysicsEngine::GetEpsilon() { return s_values.epsilon; }
RigidBody* PhysicsEngine::GetStaticBody() { return s_values.staticBody; }

// The step now in s_values is left alone; the new limit takes effect at the next SetStepLength.
void PhysicsEngine::SetMaximumSimulationStep(float seconds)
{
    if (seconds > 0.0f && std::isfinite(seconds))
        s_values.maximumSimulationStep = seconds;
}

// Zero is refused because GetRigidBodyVelocity divides by the scale. Velocities already stored in
// bodies are not converted: a stored 30 reads as 3 at scale 10 and as 6 at scale 5.
void PhysicsEngine::SetScale(float scale)
{
    if (scale != 0.0f)
        s_values.scale = scale;
}

// s_publishers is kept, so engines still alive can take themselves off it later. Their static
// bodies stay unpublished, and plus infinity stays 0, until an engine is constructed or loaded or,
// for the static body alone, until the last publisher's departure is handled by Publish of
// another.
void PhysicsEngine::ResetClassValues()
{
    s_values = ClassValues();
    RigidBody::SetMaxAngularSpeed(RigidBody::kDefaultMaxAngularSpeed);
    ConstraintSolver::SetClassPostCollisionPass(false);
}

// ---------------------------------------------------------------------------------------------

PhysicsEngine::PhysicsEngine()
{
    // Written again by every new engine, which also restores it after ResetClassValues.
    s_values.plusInfinity = FLT_MAX;
    m_staticBody = VW_NEW(Physics_Engine)
        RigidBody(MassProperties(0.0f, 0.0f, Math::Point2D()), RigidBody::Euler, nullptr, nullptr, nullptr);
    // Comes after the static body is made, because Publish copies that pointer into the class-wide
    // values.
    Publish(this);
}

PhysicsEngine::~PhysicsEngine()
{
    Unpublish(this);
    // Bodies can outlive the engine through other references, so their constraint-result pointers,
    // which come from m_solver, are cleared before the solver is destroyed.
    ClearSolveBodies();
}

// Handle 0 is tested before the subtraction, which would wrap around. With three slots, handle 3
// reads slot 2 and handle 4 gives null; a freed handle finds an empty slot and gives null as well.
RigidBody* PhysicsEngine::GetRigidBody(std::uint32_t handle) const
{
    if (handle == 0 || handle > m_bodies.size())
        return nullptr;
    return m_bodies[handle - 1].Get();
}

// Falls back to this engine's own static body rather than the published one, which may belong to
// another engine.
RigidBody* PhysicsEngine::BodyOrStatic(std::uint32_t handle) const
{
    RigidBody* body = GetRigidBody(handle);
    return body ? body : m_staticBody.Get();
}

// Reuses the front free handle before growing the list. After handles 2 and then 5 are freed, the
// next two bodies get 5 and then 2, and only the third gets a new slot. Slots are not removed when
// bodies go, so the other handles keep their meaning.
std::uint32_t PhysicsEngine::AddRigidBody(RigidBody* body)
{
    if (!body)
        return 0;
    // Holds a reference until the slot takes its own, so the body stays alive across
    // RebuildTransform.
    Core::Ptr<RigidBody> keep(body);
    body->RebuildTransform(false);
    if (!m_freeHandles.empty()) {
        const std::uint32_t handle = m_freeHandles.front();
        m_freeHandles.pop_front();
        m_bodies[handle - 1] = body;
        return handle;
    }
    m_bodies.emplace_back(body);
    return static_cast<std::uint32_t>(m_bodies.size());
}

// The copy goes through AddRigidBody and gets its own handle and the caller's data. The engine
// lists no joints or contacts for it, whatever the source is bound to.
std::uint32_t PhysicsEngine::CloneRigidBody(std::uint32_t handle, void* data)
{
    RigidBody* source = GetRigidBody(handle);
    if (!source)
        return 0;
    return AddRigidBody(VW_NEW(Physics_Engine) RigidBody(*source, data));
}

bool PhysicsEngine::RemoveRigidBody(std::uint32_t handle)
{
    RigidBody* found = GetRigidBody(handle);
    if (!found)
        return false;
    // Keeps the body alive after its slot is emptied; the reference later moves into
    // m_removedBodies, where the address has to stay reserved.
    Core::Ptr<RigidBody> body(found);
    m_bodies[handle - 1].Reset();
    auto listed = m_jointsByBody.find(found);
    if (listed != m_jointsByBody.end()) {
        // The list is moved out and its map entry erased before the loop, because the loop inserts
        // under the static body and an insertion may rehash the map and invalidate the iterator.
        const std::vector<Core::Ptr<Joint>> joints = std::move(listed->second);
        m_jointsByBody.erase(listed);
        RigidBody* staticBody = m_staticBody.Get();
        std::vector<Core::Ptr<Joint>> stillBound;
        for (const Core::Ptr<Joint>& joint : joints) {
            // The side opposite the removed body, read before the joint is rebound. If it is the
            // static body, the joint is already listed there and a second listing would be a
            // duplicate.
            RigidBody* other = nullptr;
            if (joint->GetBody1() == found) {
                other = joint->GetBody2();
                joint->SetBody1(staticBody);
                joint->Initialize();
            } else if (joint->GetBody2() == found) {
                other = joint->GetBody1();
                joint->SetBody2(staticBody);
                joint->Initialize();
            } else {
                continue;
            }
            // A joint whose two sides were this body keeps it on its second side.
            if (joint->GetBody1() == found || joint->GetBody2() == found)
                stillBound.push_back(joint);
            // The static body lists the joint unless the joint's other side already made it do so.
            if (other != staticBody && staticBody != found)
                m_jointsByBody[staticBody].push_back(joint);
        }
        if (!stillBound.empty())
            m_jointsByBody[found] = std::move(stillBound);
    }
    // Contacts are not searched here. The entry marks them for the next
    // DropContactsOfRemovedBodies, and try_emplace keeps the existing entry if the same body was
    // removed before without a drop in between.
    m_removedBodies.try_emplace(found, std::move(body));
    m_freeHandles.push_front(handle);
    return true;
}

bool PhysicsEngine::SetMassProperties(std::uint32_t handle, const MassProperties& massProperties)
{
    RigidBody* body = GetRigidBody(handle);
    if (!body)
        return false;
    body->SetMassProperties(massProperties);
    return true;
}

bool PhysicsEngine::GetMassProperties(std::uint32_t handle, MassProperties& out) const
{
    RigidBody* body = GetRigidBody(handle);
    if (!body)
        return false;
    out = body->GetMassProperties();
    return true;
}

bool PhysicsEngine::SetRigidBodyPosition(std::uint32_t handle, const Math::Point2D& position)
{
    RigidBody* body = GetRigidBody(handle);
    if (!body)
        return false;
    body->SetPosition(position);
    return true;
}

bool PhysicsEngine::SetRigidBodyOrientation(std::uint32_t handle, float degrees)
{
    RigidBody* body = GetRigidBody(handle);
    if (!body)
        return false;
    body->SetOrientation(degrees);
    return true;
}

bool PhysicsEngine::SetRigidBodyVelocity(std::uint32_t handle, const Math::Vector2D& velocity)
{
    RigidBody* body = GetRigidBody(handle);
    if (!body)
        return false;
    // Converts from physics units to world units: at scale 10 a velocity of 3 is stored as 30, and
    // GetRigidBodyVelocity divides it back to 3.
    body->SetVelocity(velocity * s_values.scale);
    return true;
}

bool PhysicsEngine::GetRigidBodyVelocity(std::uint32_t handle, Math::Vector2D& out) const
{
    RigidBody* body = GetRigidBody(handle);
    if (!body)
        return false;
    out = body->GetVelocity() / s_values.scale;
    return true;
}

bool PhysicsEngine::SetRigidBodyAngularVelocity(std::uint32_t handle, float degreesPerSecond)
{
    RigidBody* body = GetRigidBody(handle);
    if (!body)
        return false;
    body->SetAngularVelocity(degreesPerSecond);
    return true;
}

bool PhysicsEngine::GetRigidBodyAngularVelocity(std::uint32_t handle, float& out) const
{
    RigidBody* body = GetRigidBody(handle);
    if (!body)
        return false;
    out = body->GetAngularVelocity();
    return true;
}

bool PhysicsEngine::GetRigidBodyCenterOfMass(std::uint32_t handle, Math::Point2D& out) const
{
    RigidBody* body = GetRigidBody(handle);
    if (!body)
        return false;
    out = body->GetCenterOfMass();
    return true;
}

bool PhysicsEngine::AddRigidBodyForce(std::uint32_t handle, Force* force, int& id)
{
    RigidBody* body = GetRigidBody(handle);
    // On failure id is left as the caller had it, so the return value has to be checked before id
    // is used.
    if (!body || !force)
        return false;
    id = body->AddForce(force);
    return true;
}

bool PhysicsEngine::RemoveRigidBodyForce(std::uint32_t handle, int id)
{
    RigidBody* body = GetRigidBody(handle);
    return body ? body->RemoveForce(id) : false;
}

bool PhysicsEngine::RemoveAllRigidBodyForces(std::uint32_t handle)
{
    RigidBody* body = GetRigidBody(handle);
    return body ? body->RemoveAllForces() : false;
}

// The bodies are set and their transforms rebuilt before Initialize, so the joint initializes
// against current poses. Indexing comes last because it files the joint under the bodies it has by
// then.
Joint* PhysicsEngine::AddJoint(std::uint32_t handle1, std::uint32_t handle2, Joint* joint)
{
    if (!joint)
        return nullptr;
    Core::Ptr<Joint> keep(joint);
    RigidBody* body1 = GetRigidBody(handle1);
    RigidBody* body2 = GetRigidBody(handle2);
    if (!body1 && !body2)
        return nullptr;
    joint->SetBody1(body1 ? body1 : m_staticBody.Get());
    joint->SetBody2(body2 ? body2 : m_staticBody.Get());
    // These references keep both bodies alive through the calls below, even if one of them leaves
    // its slot meanwhile.
    Core::Ptr<RigidBody> first(joint->GetBody1());
    Core::Ptr<RigidBody> second(joint->GetBody2());
    first->RebuildTransform(false);
    second->RebuildTransform(false);
    joint->Initialize();
    m_joints.push_back(keep);
    IndexJoint(joint);
    return joint;
}

void PhysicsEngine::RemoveJoint(Joint* joint)
{
    auto found = std::find_if(m_joints.begin(), m_joints.end(),
                              [joint](const Core::Ptr<Joint>& element) { return element.Get() == joint; });
    if (found != m_joints.end()) {
        // Unindexing comes before the erase: it reads the joint's bodies, and the entry in
        // m_joints keeps the joint alive until then.
        UnindexJoint(joint);
        m_joints.erase(found);
    }
}

void PhysicsEngine::IndexJoint(Joint* joint)
{
    RigidBody* body1 = joint->GetBody1();
    RigidBody* body2 = joint->GetBody2();
    if (body1)
        m_jointsByBody[body1].emplace_back(joint);
    if (body2 && body2 != body1)
        m_jointsByBody[body2].emplace_back(joint);
}

void PhysicsEngine::UnindexJoint(Joint* joint)
{
    RigidBody* body1 = joint->GetBody1();
    RigidBody* body2 = joint->GetBody2();
    // When both sides are one body the second turn is null and is skipped, matching the single
    // listing made by IndexJoint.
    for (RigidBody* body : {body1, body2 != body1 ? body2 : nullptr}) {
        auto listed = body ? m_jointsByBody.find(body) : m_jointsByBody.end();
        if (listed == m_jointsByBody.end())
            continue;
        std::vector<Core::Ptr<Joint>>& joints = listed->second;
        auto entry = std::find_if(joints.begin(), joints.end(),
                                  [joint](const Core::Ptr<Joint>& element) { return element.Get() == joint; });
        if (entry != joints.end())
            joints.erase(entry);
        // Empty lists are erased so that the map does not keep the address of a body that has no
        // joints left.
        if (joints.empty())
            m_jointsByBody.erase(listed);
    }
}

const std::vector<Core::Ptr<Contact>>& PhysicsEngine::GetContacts() const
{
    DropContactsOfRemovedBodies();
    return m_contacts;
}

// Does one pass over each contact list however many bodies were removed, and returns at once when
// none were. The map is cleared last because the filter looks bodies up in it, and clearing it may
// free them.
void PhysicsEngine::DropContactsOfRemovedBodies() const
{
    if (m_removedBodies.empty())
        return;
    const auto touchesRemoved = [this](const Core::Ptr<Contact>& contact) {
        return m_removedBodies.count(contact->GetBody1()) != 0 || m_removedBodies.count(contact->GetBody2()) != 0;
    };
    std::erase_if(m_contacts, touchesRemoved);
    std::erase_if(m_previousContacts, touchesRemoved);
    m_removedBodies.clear();
}

Contact* PhysicsEngine::AddContact(std::uint32_t handle1, std::uint32_t handle2, Contact* contact)
{
    if (!contact)
        return nullptr;
    Core::Ptr<Contact> keep(contact);
    RigidBody* body1 = GetRigidBody(handle1);
    RigidBody* body2 = GetRigidBody(handle2);
    if (!body1 && !body2)
        return nullptr;
    contact->SetBody1(body1 ? body1 : m_staticBody.Get());
    contact->SetBody2(body2 ? body2 : m_staticBody.Get());
    // A side that fell back to the static body gets a default position in place of whatever the
    // caller had set, and it gets it before Initialize runs.
    if (!body1)
        contact->SetPosition1(Math::Vector2D());
    if (!body2)
        contact->SetPosition2(Math::Vector2D());
    contact->Initialize();
    // A removed body that is back (added again, or held by a second slot) has contacts from now on
    // that stay: the ones from before its removal go first.
    if (!m_removedBodies.empty() &&
        (m_removedBodies.count(contact->GetBody1()) != 0 || m_removedBodies.count(contact->GetBody2()) != 0))
        DropContactsOfRemovedBodies();
    // The new contact goes in after the drop above, since the filter goes by body address and
    // would take it out along with the old ones.
    m_contacts.push_back(keep);
    return contact;
}

void PhysicsEngine::RemoveContact(Contact* contact)
{
    std::erase_if(m_contacts, [contact](const Core::Ptr<Contact>& element) { return element.Get() == contact; });
}

void PhysicsEngine::SetAccuracy(std::uint32_t iterations)
{
    m_solver.SetIterations(iterations < kMinimumAccuracy ? kMinimumAccuracy : iterations);
}

// ---------------------------------------------------------------------------------------------
// Stepping

void PhysicsEngine::SetStepLength(float dt)
{
    s_values.simulationStep = dt;
    if (s_values.maximumSimulationStep < dt)
        s_values.simulationStep = s_values.maximumSimulationStep;
    s_values.simulationInverseStep = dt == 0.0f ? 0.0f : 1.0f / s_values.simulationStep;
}

// Before collision every active joint goes in, followed by every active contact. Afterwards the
// active contacts go in first, followed only by the joints that reach a contact body directly or
// through other joints. Contacts share the list with joints as Joint pointers.
void PhysicsEngine::CollectConstraints(bool postCollision)
{
    m_activeConstraints.clear();
    if (!postCollision) {
        for (const auto& joint : m_joints) {
            if (joint->IsActive())
                m_activeConstraints.emplace_back(joint.Get());
        }
        for (const auto& contact : m_contacts) {
            if (contact->IsActive())
                m_activeConstraints.emplace_back(contact.Get());
        }
        return;
    }

    // Each body of an active contact is entered once. The static body is not left out, so a
    // contact with it also brings in the joints attached to it.
    m_contactBodies.clear();
    for (const auto& contact : m_contacts) {
        if (!contact->IsActive())
            continue;
        for (RigidBody* body : {contact->GetBody1(), contact->GetBody2()}) {
            if (!Contains(m_contactBodies, body))
                m_contactBodies.push_back(body);
        }
        m_activeConstraints.emplace_back(contact.Get());
    }
    // Joints join when they touch a contact body; the far body of such a joint becomes a contact
    // body in turn and the scan starts over, so chains of joints come in whole.
    std::unordered_set<const Joint*> added;
    std::size_t j = 0;
    while (j < m_joints.size()) {
        Joint* joint = m_joints[j].Get();
        bool restart = false;
        if (joint->IsActive()) {
            for (std::size_t c = 0; c < m_contactBodies.size(); ++c) {
                RigidBody* contactBody = m_contactBodies[c];
                RigidBody* other = nullptr;
                if (contactBody == joint->GetBody1())
                    other = joint->GetBody2();
                else if (contactBody == joint->GetBody2())
                    other = joint->GetBody1();
                else
                    continue;
                if (added.insert(joint).second)
                    m_activeConstraints.emplace_back(joint);
                // Take joints J0 (B-C) and J1 (A-B) with a contact on A. J0 matches nothing at
                // first; J1 matches A and adds B; the restart then lets J0 match B and add C. Each
                // restart adds a new body, so the scan ends.
                if (!Contains(m_contactBodies, other)) {
                    m_contactBodies.push_back(other);
                    restart = true;
                    break;
                }
            }
        }
        j = restart ? 0 : j + 1;
    }
}

// Lists each body once in order of first appearance, and that position is its result slot in the
// solver. Constraints A-B and B-S give A slot 0, B slot 1 and S slot 2.
std::size_t PhysicsEngine::CollectConstraintBodies()
{
    ClearSolveBodies();
    std::unordered_set<const RigidBody*> seen;
    for (const auto& constraint : m_activeConstraints) {
        for (RigidBody* body : {constraint->GetBody1(), constraint->GetBody2()}) {
            if (body && seen.insert(body).second)
                m_solveBodies.emplace_back(body);
        }
    }
    return m_solveBodies.size();
}

// Results are detached before the list lets go of the bodies, so none keeps a pointer to an old
// solve.
void PhysicsEngine::ClearSolveBodies()
{
    for (const auto& body : m_solveBodies)
        body->SetConstraintResult(nullptr);
    m_solveBodies.clear();
}

// Works in a fixed order: count rows, prepare the solver, name the bodies of each row, evaluate or
// clear forces, let the constraints build their rows, attach the result slots and solve. Needs
// m_activeConstraints and m_solveBodies from the same pass.
void PhysicsEngine::SetUpSolver(bool postCollision)
{
    std::uint32_t rows = 0;
    for (const auto& constraint : m_activeConstraints) {
        // Row counts are refreshed before any is read, because the solver is sized from their sum
        // and the loops below divide the rows by the same counts.
        constraint->UpdateConstraintCount();
        rows += constraint->GetRowCount();
    }
    m_solver.Prepare(rows, static_cast<std::uint32_t>(m_solveBodies.size()));

    std::uint32_t row = 0;
    for (const auto& constraint : m_activeConstraints) {
        for (std::uint32_t r = 0; r < constraint->GetRowCount(); ++r) {
            ConstraintRow& record = m_solver.GetRowRecord(row + r);
            record.body1 = constraint->GetBody1();
            record.body2 = constraint->GetBody2();
            // Starts as no link, so a constraint that sets none while building its rows leaves -1
            // here.
            record.link = -1;
        }
        row += constraint->GetRowCount();
    }

    for (std::size_t i = 0; i < m_bodies.size(); ++i) {
        // The index and the local reference keep this walk valid if the body list changes while
        // forces are evaluated.
        Core::Ptr<RigidBody> body = m_bodies[i];
        if (!body)
            continue;
        // The corrective solve starts from cleared accumulators, so the forces are not evaluated a
        // second time in the frame.
        if (postCollision)
            body->ClearAccumulators();
        else
            body->EvaluateForces(s_values.simulationStep);
    }

    row = 0;
    for (const auto& constraint : m_activeConstraints) {
        const std::uint32_t count = constraint->GetRowCount();
        if (count == 0)
            continue;
        constraint->SetConstraintAccess(m_solver.GetRowAccess(row));
        constraint->BuildConstraints();
        // Takes the row access back after building, so the constraint does not keep a way into
        // solver rows that the next pass lays out anew.
        constraint->SetConstraintAccess(ConstraintRowAccess());
        for (std::uint32_t r = 0; r < count; ++r) {
            ConstraintRow& record = m_solver.GetRowRecord(row + r);
            const std::int32_t link = record.link;
            // Constraints give links relative to their own first row, and the solver needs them in
            // the whole table. After a constraint of 2 rows, one of 3 rows starts at row 2, so its
            // link 1 becomes 3. A link outside its own rows becomes -1.
            record.link = (link >= 0 && static_cast<std::uint32_t>(link) < count)
                              ? link + static_cast<std::int32_t>(row)
                              : -1;
        }
        row += count;
    }

    for (std::size_t i = 0; i < m_solveBodies.size(); ++i)
        m_solveBodies[i]->SetConstraintResult(m_solver.GetBodyResult(static_cast<std::uint32_t>(i)));
    m_solver.Solve();
}

void PhysicsEngine::Update(float dt)
{
    // Comes first because force evaluation and integration read the step from the class-wide
    // values.
    SetStepLength(dt);
    DropContactsOfRemovedBodies();
    CollectConstraints(false);
    CollectConstraintBodies();
    SetUpSolver(false);
    // Callbacks may add or remove bodies: walk by index and hold each body for its turn.
    for (std::size_t i = 0; i < m_bodies.size(); ++i) {
        Core::Ptr<RigidBody> body = m_bodies[i];
        if (!body)
            continue;
        body->Integrate(s_values.simulationStep);
        body->SetConstraintResult(nullptr);
    }
    // Also detaches solve bodies that the walk above did not reach, such as the static body, which
    // normally has no slot.
    ClearSolveBodies();
}

// The pass flag is raised before the solve and lowered at the end. In between, the old contacts
// are set aside, the callback supplies new ones, some old ones are kept, and the solved
// corrections are applied to the poses.
void PhysicsEngine::PostCollisionUpdate(float dt)
{
    SetStepLength(dt);
    m_solver.SetPostCollisionPass(true);

    DropContactsOfRemovedBodies();
    m_previousContacts.clear();
    // The swap leaves m_contacts empty for the callback and keeps the last frame's contacts as
    // candidates to carry over.
    m_previousContacts.swap(m_contacts);
    if (m_contactListUpdate)
        m_contactListUpdate(this, m_contactListUpdateData);
    // Bodies the function removed take their contacts of this frame and of the previous one along:
    // none of them is kept.
    DropContactsOfRemovedBodies();

    // A new contact keeps previous contacts that share its first body as their first body, or its
    // second body as their second body, the static body aside.
    m_keptContacts.clear();
    std::uint32_t keptCount = 0;
    RigidBody* staticBody = m_staticBody.Get();
    for (std::size_t a = 0; a < m_contacts.size(); ++a) {
        // The total is tested only between new contacts, so the last one may go past it: at 499 of
        // 500, a contact may still keep 25 and end at 524.
        if (keptCount >= m_maxKeptContacts)
            break;
        Contact* contact = m_contacts[a].Get();
        std::uint32_t keptByThis = 0;
        for (std::size_t b = 0; b < m_previousContacts.size() && keptByThis < m_maxKeptContactsPerContact;) {
            Contact* previous = m_previousContacts[b].Get();
            const bool sameFirst = previous->GetBody1() == contact->GetBody1() && contact->GetBody1() != staticBody;
            const bool sameSecond = previous->GetBody2() == contact->GetBody2() && contact->GetBody2() != staticBody;
            if (sameFirst || sameSecond) {
                previous->Initialize();
                m_keptContacts.push_back(m_previousContacts[b]);
                // Erasing moves the next candidate into position b, so b advances only when
                // nothing matched. It also means that a previous contact is kept by one new
                // contact at most.
                m_previousContacts.erase(m_previousContacts.begin() + static_cast<std::ptrdiff_t>(b));
                ++keptCount;
                ++keptByThis;
            } else {
                ++b;
            }
        }
    }
    // Kept contacts are appended only after the loop, so they do not act as new contacts and keep
    // others in turn.
    for (const auto& kept : m_keptContacts)
        m_contacts.push_back(kept);
    m_previousContacts.clear();

    CollectConstraints(true);
    CollectConstraintBodies();
    SetUpSolver(true);

    const float h = s_values.simulationStep;
    // The solve gives accelerations, and multiplying by the squared step turns them into
    // displacements. With h = 0.02, h2 is 0.0004, so a result of 50 moves the body by 0.02.
    const float h2 = h * h;
    // Callbacks may change the engine's lists: work on copies.
    const std::vector<Core::Ptr<RigidBody>> solveBodies = m_solveBodies;
    for (const auto& body : solveBodies) {
        // A callback of an earlier body may have called Reset, which detaches the results; such a
        // body gets no correction.
        if (const float* r = body->GetConstraintResult())
            body->CorrectPose(Math::Vector2D(h2 * r[0], h2 * r[1]), h2 * r[2]);
        body->RebuildTransform(true);
        body->SetConstraintResult(nullptr);
    }
    // Without the contacts of bodies the callbacks removed.
    DropContactsOfRemovedBodies();
    const std::vector<Core::Ptr<Contact>> contacts = m_contacts;
    // Runs after all poses are corrected, so that each depth is measured between the final poses
    // of both bodies.
    for (const auto& contact : contacts) {
        contact->Initialize();
        contact->SetDepth(contact->UpdateDepth());
    }
    m_solver.SetPostCollisionPass(false);
}

// Solve results are detached first, while the bodies are still held. The free handles must go
// together with the slots, because AddRigidBody indexes m_bodies with a free handle without a
// range check; numbering starts again at 1.
void PhysicsEngine::Reset()
{
    ClearSolveBodies();
    m_bodies.clear();
    m_freeHandles.clear();
    m_joints.clear();
    m_jointsByBody.clear();
    m_contacts.clear();
    m_removedBodies.clear();
    m_contactBodies.clear();
    m_keptContacts.clear();
    m_previousContacts.clear();
    m_activeConstraints.clear();
}

// ---------------------------------------------------------------------------------------------
// Saving

void PhysicsEngine::Save(Core::File& file)
{
    file.WriteInt32(kSaveMarker);
    file.WriteObject(m_staticBody.Get());
    file.WriteInt32(static_cast<std::int32_t>(m_freeHandles.size()));
    for (std::uint32_t handle : m_freeHandles)
        file.WriteInt32(static_cast<std::int32_t>(handle));
    file.WriteInt32(static_cast<std::int32_t>(m_bodies.size()));
    for (const auto& body : m_bodies)
        file.WriteObject(body.Get());
    file.WriteInt32(static_cast<std::int32_t>(m_solveBodies.size()));
    for (const auto& body : m_solveBodies)
        file.WriteObject(body.Get());
    file.WriteInt32(static_cast<std::int32_t>(m_joints.size()));
    for (const auto& joint : m_joints)
        file.WriteObject(joint.Get());
    m_solver.Save(file);
    file.WriteInt32(static_cast<std::int32_t>(m_maxKeptContacts));
    file.WriteInt32(static_cast<std::int32_t>(m_maxKeptContactsPerContact));
    file.WriteFloat(s_values.plusInfinity);
    file.WriteFloat(s_values.simulationStep);
    file.WriteFloat(s_values.simulationInverseStep);
    file.WriteFloat(s_values.maximumSimulationStep);
    file.WriteFloat(s_values.scale);
    file.WriteFloat(s_values.epsilon);
}

namespace {
// Zero has to pass, because a world saved before its first step has step 0 and inverse step 0. NaN
// and the infinities fail.
bool IsFiniteAtLeastZero(float value)
{
    return std::isfinite(value) && value >= 0.0f;
}
} // namespace

// The engine's members and s_values stay untouched until every read and check has passed, so a
// refusal only has to put back the two values kept by other classes.
void PhysicsEngine::Load(Core::File& file)
{
    // Class-wide values that reading bodies and joints overwrite; put back if the file is refused.
    const float savedMaxAngularSpeed = RigidBody::GetMaxAngularSpeed();
    const bool savedPostCollisionPass = ConstraintSolver::GetPostCollisionPass();
    // An empty reason means the read itself has already failed, so no further message is added.
    auto refuse = [&](const std::string& reason) {
        if (!reason.empty())
            file.Fail("physics engine: " + reason);
        RigidBody::SetMaxAngularSpeed(savedMaxAngularSpeed);
        ConstraintSolver::SetClassPostCollisionPass(savedPostCollisionPass);
    };

    std::int32_t marker = 0;
    if (!file.ReadInt32(marker))
        return refuse("");
    RigidBody* staticBody = file.ReadObject<RigidBody>();
    if (file.HasFailed())
        return refuse("");
    if (!staticBody)
        return refuse("no static body");
    // Holds the static body while the rest is read; an early return then lets it go.
    Core::Ptr<RigidBody> staticHold(staticBody);

    std::int32_t freeCount = 0;
    if (!file.ReadCount(freeCount, 4, Core::File::kMaxCount, "free handles"))
        return refuse("");
    std::vector<std::int32_t> freeHandles;
    for (std::int32_t i = 0; i < freeCount; ++i) {
        std::int32_t handle = 0;
        if (!file.ReadInt32(handle))
            return refuse("");
        freeHandles.push_back(handle);
    }

    std::int32_t slotCount = 0;
    // An empty slot takes one byte in the file and a pointer in the list.
    if (!file.ReadCount(slotCount, 1, Core::File::kMaxCount, "body slots") ||
        !file.TakeAllowance(slotCount, sizeof(Core::Ptr<RigidBody>), "body slots"))
        return refuse("");
    std::vector<Core::Ptr<RigidBody>> bodies;
    // Starting the set with the static body makes one test refuse both a repeated body and a slot
    // that holds the static body. Null slots are not entered, so they may repeat.
    std::unordered_set<const RigidBody*> distinct{staticBody};
    for (std::int32_t i = 0; i < slotCount; ++i) {
        RigidBody* body = file.ReadObject<RigidBody>();
        if (file.HasFailed())
            return refuse("");
        if (body && !distinct.insert(body).second)
            return refuse("a body is held by two slots or is the static body");
        bodies.emplace_back(body);
    }
    // Free handles are checked only now because the slots have to be known. With 3 slots, handle 3
    // names slot 2 and handle 4 is refused.
    std::vector<bool> freed(bodies.size(), false);
    for (std::int32_t handle : freeHandles) {
        if (handle < 1 || handle > slotCount)
            return refuse("free handle " + std::to_string(handle) + " is out of range");
        const std::size_t slot = static_cast<std::size_t>(handle - 1);
        if (freed[slot])
            return refuse("free handle " + std::to_string(handle) + " is listed twice");
        if (bodies[slot])
            return refuse("free handle " + std::to_string(handle) + " names a body");
        freed[slot] = true;
    }

    std::int32_t solveCount = 0;
    if (!file.ReadCount(solveCount, 1, Core::File::kMaxCount, "solve bodies"))
        return refuse("");
    std::vector<Core::Ptr<RigidBody>> solveBodies;
    for (std::int32_t i = 0; i < solveCount; ++i) {
        RigidBody* body = file.ReadObject<RigidBody>();
        if (file.HasFailed())
            return refuse("");
        if (!body)
            return refuse("a solve body is missing");
        solveBodies.emplace_back(body);
    }

    std::int32_t jointCount = 0;
    if (!file.ReadCount(jointCount, 1, Core::File::kMaxCount, "joints"))
        return refuse("");
    std::vector<Core::Ptr<Joint>> joints;
    for (std::int32_t i = 0; i < jointCount; ++i) {
        Joint* joint = file.ReadObject<Joint>();
        if (file.HasFailed())
            return refuse("");
        if (!joint)
            return refuse("a joint is missing");
        joints.emplace_back(joint);
    }

    // Reads into a spare solver, so that a refused file leaves m_solver alone; only its three
    // settings are copied over later.
    ConstraintSolver solverSettings;
    if (!solverSettings.Load(file))
        return refuse("");
    std::int32_t maxKept = 0;
    std::int32_t maxKeptPerContact = 0;
    ClassValues values;
    if (!file.ReadInt32(maxKept) || !file.ReadInt32(maxKeptPerContact) || !file.ReadFloat(values.plusInfinity) ||
        !file.ReadFloat(values.simulationStep) || !file.ReadFloat(values.simulationInverseStep) ||
        !file.ReadFloat(values.maximumSimulationStep) || !file.ReadFloat(values.scale) ||
        !file.ReadFloat(values.epsilon))
        return refuse("");
    // Written as a negated comparison so that NaN is refused too. A true infinity passes, since
    // only the sign matters here.
    if (!(values.plusInfinity > 0.0f))
        return refuse("plus infinity is not positive");
    if (!IsFiniteAtLeastZero(values.simulationStep) || !IsFiniteAtLeastZero(values.simulationInverseStep))
        return refuse("the simulation step is not a finite value of 0 or more");
    if (!std::isfinite(values.maximumSimulationStep) || !(values.maximumSimulationStep > 0.0f))
        return refuse("the maximum simulation step is not a positive finite value");
    if (!std::isfinite(values.scale) || !(values.scale > 0.0f))
        return refuse("the scale is not a positive finite value");
    if (!IsFiniteAtLeastZero(values.epsilon))
        return refuse("the epsilon is not a finite value of 0 or more");

    // Everything read and checked: take it over.
    m_staticBody = staticBody;
    m_freeHandles.clear();
    for (std::int32_t handle : freeHandles)
        m_freeHandles.push_back(static_cast<std::uint32_t>(handle));
    m_bodies.swap(bodies);
    // Detaches the results of the bodies listed so far before the loaded list replaces them.
    ClearSolveBodies();
    m_solveBodies.swap(solveBodies);
    m_joints.swap(joints);
    // The index is not in the file; it is rebuilt from the loaded joints and the bodies they hold.
    m_jointsByBody.clear();
    for (const auto& joint : m_joints)
        IndexJoint(joint.Get());
    m_solver.SetIterations(solverSettings.GetIterations());
    m_solver.SetWarmStart(solverSettings.GetWarmStart());
    m_solver.SetRelaxationFactor(solverSettings.GetRelaxationFactor());
    m_maxKeptContacts = static_cast<std::uint32_t>(maxKept);
    m_maxKeptContactsPerContact = static_cast<std::uint32_t>(maxKeptPerContact);
    // Moves the class-wide pointer from the constructor's static body, which m_staticBody has just
    // let go of, to the loaded one. Publish then puts this engine last among the publishers.
    values.staticBody = staticBody;
    s_values = values;
    Publish(this);
}

const char* PhysicsEngine::GetClassName() const
{
    return "Physics2D::PhysicsEngine";
}

} // namespace Physics2D
