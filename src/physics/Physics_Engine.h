// Physics2D: the rigid-body world.
//
// The engine owns every rigid body (addressed by handle: slot number + 1; 0 and freed handles name
// no body), the joints and contacts that bind them, one constraint solver and a static world body
// that stands for the world wherever a constraint has one body. It steps in two halves around the
// frame's collision pass:
// - Update: forces, a solve of every active joint and contact for accelerations, integration;
//   each body reports its pose through its transform callback.
// - PostCollisionUpdate: the owner's contact-list-update function adds the frame's contacts, the
//   contacts (and the joints connected to their bodies) are solved again for position
//   corrections; each corrected body reports through its post-collision callback.
//
// Units: positions are world units everywhere. Bodies keep velocities in world units per second,
// while the handle interface takes and gives linear velocities in physics units (world units /
// scale). Forces are multiplied by the scale when summed. Angles are degrees at the handle
// interface and radians inside.
//
// The class-wide values (plus infinity, the step being solved, the longest step, scale, velocity
// dead zone, the published static body) are readable without an engine so that bodies, forces and
// joints can use them; ResetClassValues puts them back to their start-up values for tests.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "core/Core_Object.h"
#include "math/Math_Vector2D.h"
#include "physics/Physics_ConstraintSolver.h"
#include "physics/Physics_Contact.h"
#include "physics/Physics_Joint.h"
#include "physics/Physics_RigidBody.h"

namespace Physics2D {

class PhysicsEngine : public Core::Object {
public:
    // Called at the start of PostCollisionUpdate with the contact list empty; adds the frame's
    // contacts with AddContact.
    using ContactListUpdate = void (*)(PhysicsEngine* engine, void* data);

    static constexpr std::int32_t kSaveMarker = 245;
    static constexpr std::uint32_t kMinimumAccuracy = 10;

    // An empty world with its static body (mass 0, inertia 0, Euler), published class-wide.
    PhysicsEngine();
    ~PhysicsEngine() override;

    // Class-wide values.
    static float GetPlusInfinity();
    static float GetMinusInfinity();
    static float GetSimulationStep();
    static float GetSimulationInverseStep();
    static float GetMaximumSimulationStep();
    // Only positive finite values are taken.
    static void SetMaximumSimulationStep(float seconds);
    static float GetScale();
    // 0 leaves the scale unchanged.
    static void SetScale(float scale);
    static float GetEpsilon();
    static RigidBody* GetStaticBody();
    // Start-up values: plus infinity 0, steps 0, longest step 0.02, scale 1, epsilon 1e-10, no
    // static body, and the bodies' angular speed limit and the post-collision flag.
    static void ResetClassValues();

    // Bodies. Handle operations do nothing and return false, 0 or null for an invalid handle.
    std::uint32_t AddRigidBody(RigidBody* body);
    std::uint32_t CloneRigidBody(std::uint32_t handle, void* data);
    // Moves each joint of the body to the static body (re-initialized) and drops its contacts.
    // Costs the body's own joints, not the world's: the contacts of removed bodies leave the list
    // together before anything reads it next, so removing N bodies walks the contacts once.
    bool RemoveRigidBody(std::uint32_t handle);
    RigidBody* GetRigidBody(std::uint32_t handle) const;
    bool SetMassProperties(std::uint32_t handle, const MassProperties& massProperties);
    bool GetMassProperties(std::uint32_t handle, MassProperties& out) const;
    bool SetRigidBodyPosition(std::uint32_t handle, const Math::Point2D& position);
    bool SetRigidBodyOrientation(std::uint32_t handle, float degrees);
    bool SetRigidBodyVelocity(std::uint32_t handle, const Math::Vector2D& velocity);
    bool GetRigidBodyVelocity(std::uint32_t handle, Math::Vector2D& out) const;
    bool SetRigidBodyAngularVelocity(std::uint32_t handle, float degreesPerSecond);
    bool GetRigidBodyAngularVelocity(std::uint32_t handle, float& out) const;
    bool GetRigidBodyCenterOfMass(std::uint32_t handle, Math::Point2D& out) const;
    bool AddRigidBodyForce(std::uint32_t handle, Force* force, int& id);
    bool RemoveRigidBodyForce(std::uint32_t handle, int id);
    bool RemoveAllRigidBodyForces(std::uint32_t handle);

    // Joints and contacts. An invalid handle puts the static body on that side; two invalid
    // handles add nothing and return null, and a refused object that nobody else holds is freed
    // (the engine takes over new objects, as it does with bodies). The engine sets the bodies of
    // the joints it holds: it finds a body's joints by the bodies it gave them.
    Joint* AddJoint(std::uint32_t handle1, std::uint32_t handle2, Joint* joint);
    void RemoveJoint(Joint* joint);
    Contact* AddContact(std::uint32_t handle1, std::uint32_t handle2, Contact* contact);
    void RemoveContact(Contact* contact);

    void Update(float dt);
    void PostCollisionUpdate(float dt);
    // Empties the world; the static body, the function and data, the solver settings and the
    // class-wide values stay.
    void Reset();

    void SetContactListUpdate(ContactListUpdate function) { m_contactListUpdate = function; }
    ContactListUpdate GetContactListUpdate() const { return m_contactListUpdate; }
    void SetContactListUpdateData(void* data) { m_contactListUpdateData = data; }
    void* GetContactListUpdateData() const { return m_contactListUpdateData; }
    // Values below 10 become 10.
    void SetAccuracy(std::uint32_t iterations);
    std::uint32_t GetAccuracy() const { return m_solver.GetIterations(); }

    std::size_t GetBodySlotCount() const { return m_bodies.size(); }
    const std::deque<std::uint32_t>& GetFreeHandles() const { return m_freeHandles; }
    const std::vector<Core::Ptr<Joint>>& GetJoints() const { return m_joints; }
    // Never lists a contact of a removed body.
    const std::vector<Core::Ptr<Contact>>& GetContacts() const;
    const std::vector<Core::Ptr<Joint>>& GetActiveConstraints() const { return m_activeConstraints; }
    const std::vector<Core::Ptr<RigidBody>>& GetSolveBodies() const { return m_solveBodies; }
    RigidBody* GetOwnStaticBody() const { return m_staticBody.Get(); }
    ConstraintSolver& GetSolver() { return m_solver; }
    std::uint32_t GetMaxKeptContacts() const { return m_maxKeptContacts; }
    std::uint32_t GetMaxKeptContactsPerContact() const { return m_maxKeptContactsPerContact; }

    void Save(Core::File& file) override;
    // Reads into this freshly made engine. Refuses (failing the file, leaving the class-wide
    // values as they were) free handles out of range, repeated or naming a live slot, a body held
    // by two slots, objects of an unexpected class, missing bodies or joints, and insane
    // class-wide values.
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    const char* GetScriptClassName() const override { return "PhysicsEngine"; }
    std::size_t GetSize() const override { return sizeof(*this); }

    // Script entries (table "PhysicsEngine").
    int ScriptAddRigidBody(lua_State* state);
    int ScriptDoNothing(lua_State* state);
    int ScriptRemoveRigidBody(lua_State* state);
    int ScriptAddJoint(lua_State* state);
    int ScriptRemoveJoint(lua_State* state);
    int ScriptAddContact(lua_State* state);
    int ScriptRemoveContact(lua_State* state);
    int ScriptGetRigidBody(lua_State* state);
    int ScriptGetRigidBodyList(lua_State* state);
    int ScriptSetMassProperties(lua_State* state);
    int ScriptGetMassProperties(lua_State* state);
    int ScriptSetRigidBodyOrientation(lua_State* state);
    int ScriptSetRigidBodyVelocity(lua_State* state);
    int ScriptGetRigidBodyVelocity(lua_State* state);
    int ScriptSetRigidBodyAngularVelocity(lua_State* state);
    int ScriptGetRigidBodyCenterOfMass(lua_State* state);
    int ScriptRemoveRigidBodyForce(lua_State* state);
    int ScriptRemoveAllRigidBodyForces(lua_State* state);
    int ScriptUpdate(lua_State* state);
    int ScriptPostCollisionUpdate(lua_State* state);
    int ScriptReset(lua_State* state);
    int ScriptGetPlusInfinity(lua_State* state);
    int ScriptGetMinusInfinity(lua_State* state);
    int ScriptGetSimulationStep(lua_State* state);
    int ScriptGetSimulationInverseStep(lua_State* state);
    int ScriptSetMaximumSimulationStep(lua_State* state);
    int ScriptGetMaximumSimulationStep(lua_State* state);
    int ScriptSetAccuracy(lua_State* state);
    int ScriptGetAccuracy(lua_State* state);
    int ScriptSetScale(lua_State* state);
    int ScriptGetScale(lua_State* state);
    int ScriptGetEpsilon(lua_State* state);
    int ScriptGetStaticBody(lua_State* state);

private:
    void SetStepLength(float dt);
    void CollectConstraints(bool postCollision);
    std::size_t CollectConstraintBodies();
    void SetUpSolver(bool postCollision);
    // Points every solve body's constraint result back at nothing and empties the list.
    void ClearSolveBodies();
    RigidBody* BodyOrStatic(std::uint32_t handle) const;
    // Lists the joint under each body it binds (once when both are one body).
    void IndexJoint(Joint* joint);
    // Takes one listing of the joint off each body it binds.
    void UnindexJoint(Joint* joint);
    // Drops the contacts (the frame's and, inside PostCollisionUpdate, the previous frame's) that
    // touch a body removed since the last time, keeping the order of the others.
    void DropContactsOfRemovedBodies() const;

    ContactListUpdate m_contactListUpdate = nullptr;
    void* m_contactListUpdateData = nullptr;
    Core::Ptr<RigidBody> m_staticBody;
    std::vector<Core::Ptr<RigidBody>> m_bodies;
    // Used as a stack: the front is the most recently freed handle.
    std::deque<std::uint32_t> m_freeHandles;
    std::vector<Core::Ptr<RigidBody>> m_solveBodies;
    std::vector<Core::Ptr<Joint>> m_joints;
    // The joints of m_joints by the bodies they bind: one listing per body per place in m_joints,
    // in the order the joints came to the body.
    std::unordered_map<const RigidBody*, std::vector<Core::Ptr<Joint>>> m_jointsByBody;
    // The contact lists lose the contacts of removed bodies only when they are read next
    // (DropContactsOfRemovedBodies, from const readers too); until then the removed bodies are
    // held here, so that none is freed and its address taken by a new body meanwhile.
    mutable std::vector<Core::Ptr<Contact>> m_contacts;
    mutable std::vector<Core::Ptr<Contact>> m_previousContacts;
    mutable std::unordered_map<const RigidBody*, Core::Ptr<RigidBody>> m_removedBodies;
    std::vector<Core::Ptr<Joint>> m_activeConstraints;
    std::vector<RigidBody*> m_contactBodies;
    std::vector<Core::Ptr<Contact>> m_keptContacts;
    ConstraintSolver m_solver;
    std::uint32_t m_maxKeptContacts = 500;
    std::uint32_t m_maxKeptContactsPerContact = 25;
};

} // namespace Physics2D
