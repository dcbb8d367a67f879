// The script tables of the physics classes: "PhysicsEngine", "RigidBody", "MassProperties",
// "Force" (with "ConstantForce", "GravityForce", "DragForce"), "Forces" and "Joint" (with every
// joint kind and "Contact").
//
// The argument readers raise script errors (longjmp): every entry reads all of its arguments
// before it makes anything with a destructor.
#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <new>

#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "math/Math_ScriptValues.h"
#include "physics/Physics_Contact.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_Force.h"
#include "physics/Physics_Joint.h"
#include "physics/Physics_RigidBody.h"

namespace Physics2D {

// The copy is owned by the script value.
int PushMassPropertiesCopy(lua_State* state, const MassProperties& source)
{
    // The class name must stay the one s_massPropertiesScript is registered under further down, so
    // that the copy answers to the same entries as a MassProperties pushed in place.
    return Core::PushOwnedScriptObject(state, source, "MassProperties");
}

namespace {

// Pushes an object under its own script class, or nil for none.
int PushObjectOrNil(lua_State* state, Core::Object* object)
{
    // Both paths leave exactly one value for the script, so a caller can return this result
    // directly, and a script can test a getter such as GetBody against nil.
    if (!object) {
        lua_pushnil(state);
        return 1;
    }
    return Core::PushObjectToScript(state, object);
}

// Script integers are signed while engine handles are unsigned. The cast wraps modulo 2^32 and
// checks nothing: 3 stays 3, and -1 reaches the engine method as 4294967295.
std::uint32_t ToHandle(int value)
{
    return static_cast<std::uint32_t>(value);
}

// Writes X and Y into the table at index (the engine's "fill this value" arguments).
void FillVectorTable(lua_State* state, int index, const Math::Vector2D& v)
{
    // An argument that is not a table is skipped without an error, and the caller still pushes its
    // own result flag. The index has to be absolute, as the 2 passed by the callers is: each push
    // below moves the top of the stack, so a negative index would name a different slot by the
    // time lua_setfield uses it.
    if (!lua_istable(state, index))
        return;
    // lua_setfield pops the number it stores, so the stack is as high afterwards as before and the
    // caller's next push is the only return value. For a vector (3, -4) the table ends with X = 3
    // and Y = -4, and its other fields are kept.
    lua_pushnumber(state, v.x);
    lua_setfield(state, index, "X");
    lua_pushnumber(state, v.y);
    lua_setfield(state, index, "Y");
}

// --- MassProperties ------------------------------------------------------------------------------

int MassSetMass(MassProperties& self, lua_State* state)
{
    // A call without arguments changes nothing and returns no value, instead of going on to the
    // reader, which would raise an error. Index 1 is the first real argument: self arrives as a
    // C++ parameter and is not counted on the stack. The same holds for the other entries in this
    // file.
    if (!Core::HasScriptArguments(state))
        return 0;
    self.SetMass(Core::CheckScriptFloat(state, 1));
    return 0;
}
int MassGetMass(MassProperties& self, lua_State* state) { return Core::PushScriptNumber(state, self.GetMass()); }
int MassGetInverseMass(MassProperties& self, lua_State* state) { return Core::PushScriptNumber(state, self.GetInverseMass()); }
int MassSetInertia(MassProperties& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    self.SetInertia(Core::CheckScriptFloat(state, 1));
    return 0;
}
int MassGetInertia(MassProperties& self, lua_State* state) { return Core::PushScriptNumber(state, self.GetInertia()); }
int MassGetInverseInertia(MassProperties& self, lua_State* state)
{
    return Core::PushScriptNumber(state, self.GetInverseInertia());
}
int MassSetCenterOfMass(MassProperties& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The point replaces the stored centre as a whole. This is the centre as the mass properties
    // keep it, not the world position that RigidBody's GetCenterOfMass reports.
    self.SetCenterOfMass(Math::ReadScriptPoint(state, 1));
    return 0;
}
int MassGetCenterOfMass(MassProperties& self, lua_State* state)
{
    return Math::PushScriptPoint(state, self.GetCenterOfMass());
}

// The entries are free functions that take self as a parameter, because MassProperties declares no
// script methods of its own; the tables of method records below point at members instead. The row
// of nulls closes the table and has to stay last.
const Core::ScriptFunctionRecord<MassProperties> s_massPropertiesTable[] = {
    {"SetMass", &MassSetMass},
    {"GetMass", &MassGetMass},
    {"GetInverseMass", &MassGetInverseMass},
    {"SetInertia", &MassSetInertia},
    {"GetInertia", &MassGetInertia},
    {"GetInverseInertia", &MassGetInverseInertia},
    {"SetCenterOfMass", &MassSetCenterOfMass},
    {"GetCenterOfMass", &MassGetCenterOfMass},
    {nullptr, nullptr},
};
// This string is what ties a pushed value to the table: PushMassPropertiesCopy and
// MassProperties::PushToScript both name the class by it, so a rename has to be made in every
// place.
const Core::ScriptClass<MassProperties> s_massPropertiesScript("MassProperties", s_massPropertiesTable);

// --- Forces --------------------------------------------------------------------------------------

int ForcesSetBody(Forces& self, lua_State* state) { return self.ScriptSetBody(state); }
int ForcesGetBody(Forces& self, lua_State* state) { return self.ScriptGetBody(state); }
int ForcesAddForce(Forces& self, lua_State* state) { return self.ScriptAddForce(state); }
int ForcesRemoveForce(Forces& self, lua_State* state) { return self.ScriptRemoveForce(state); }
int ForcesRemoveAllForces(Forces& self, lua_State* state) { return self.ScriptRemoveAllForces(state); }
int ForcesUpdateForces(Forces& self, lua_State* state) { return self.ScriptUpdateForces(state); }

// Forces uses free-function records too, although its entries are members, so each row goes
// through one of the one-line wrappers above. A new script member of Forces needs both a wrapper
// and a row here before scripts can call it.
const Core::ScriptFunctionRecord<Forces> s_forcesTable[] = {
    {"SetBody", &ForcesSetBody},
    {"GetBody", &ForcesGetBody},
    {"AddForce", &ForcesAddForce},
    {"RemoveForce", &ForcesRemoveForce},
    {"RemoveAllForces", &ForcesRemoveAllForces},
    {"UpdateForces", &ForcesUpdateForces},
    {nullptr, nullptr},
};
const Core::ScriptClass<Forces> s_forcesScript("Forces", s_forcesTable);

// --- Force ---------------------------------------------------------------------------------------

const Core::ScriptMethodRecord<Force> s_forceTable[] = {
    {"Initialize", &Force::ScriptInitialize},
    {"Evaluate", &Force::ScriptEvaluate},
    {"Update", &Force::ScriptUpdate},
    {"SetPosition", &Force::ScriptSetPosition},
    {"GetPosition", &Force::ScriptGetPosition},
    {"GetVector", &Force::ScriptGetVector},
    {"GetBody", &Force::ScriptGetBody},
    {"GetTime", &Force::ScriptGetTime},
    {"SetTimeToLive", &Force::ScriptSetTimeToLive},
    {"GetTimeToLive", &Force::ScriptGetTimeToLive},
    {"GetEvaluatedForce", &Force::ScriptGetEvaluatedForce},
    {"GetEvaluatedTorque", &Force::ScriptGetEvaluatedTorque},
    {nullptr, nullptr},
};
// Registered ahead of the force kinds that name "Force" as their parent. Objects at namespace
// scope in one source file are constructed in the order they are written, so the base exists
// before the derived classes refer to it.
const Core::ScriptClass<Force> s_forceScript("Force", s_forceTable);
// This kind adds no entries of its own, so its table holds just the closing row. The shared
// entries come from the base, given twice: as the second template argument for the C++ type and as
// the string "Force" for the script class. The gravity and drag kinds follow the same pattern.
const Core::ScriptMethodRecord<ConstantForce> s_constantForceTable[] = {{nullptr, nullptr}};
const Core::ScriptClass<ConstantForce, Force> s_constantForceScript("ConstantForce", s_constantForceTable, nullptr,
                                                                   "Force");
const Core::ScriptMethodRecord<GravityForce> s_gravityForceTable[] = {{nullptr, nullptr}};
const Core::ScriptClass<GravityForce, Force> s_gravityForceScript("GravityForce", s_gravityForceTable, nullptr,
                                                                 "Force");
const Core::ScriptMethodRecord<DragForce> s_dragForceTable[] = {{nullptr, nullptr}};
const Core::ScriptClass<DragForce, Force> s_dragForceScript("DragForce", s_dragForceTable, nullptr, "Force");

// --- Joint ---------------------------------------------------------------------------------------

const Core::ScriptMethodRecord<Joint> s_jointTable[] = {
    {"SetActive", &Joint::ScriptSetActive},
    {"IsActive", &Joint::ScriptIsActive},
    {"IsLimit", &Joint::ScriptIsLimit},
    {"GetBody1", &Joint::ScriptGetBody1},
    {"GetBody2", &Joint::ScriptGetBody2},
    {nullptr, nullptr},
};
// The base for the joint kinds and for Contact below. As with the forces, it is constructed first,
// and each derived class has an empty table and names "Joint" as its parent.
const Core::ScriptClass<Joint> s_jointScript("Joint", s_jointTable);
const Core::ScriptMethodRecord<JointNail> s_nailTable[] = {{nullptr, nullptr}};
const Core::ScriptClass<JointNail, Joint> s_nailScript("JointNail", s_nailTable, nullptr, "Joint");
const Core::ScriptMethodRecord<JointHinge> s_hingeTable[] = {{nullptr, nullptr}};
const Core::ScriptClass<JointHinge, Joint> s_hingeScript("JointHinge", s_hingeTable, nullptr, "Joint");
const Core::ScriptMethodRecord<JointSpring> s_springTable[] = {{nullptr, nullptr}};
const Core::ScriptClass<JointSpring, Joint> s_springScript("JointSpring", s_springTable, nullptr, "Joint");
const Core::ScriptMethodRecord<JointSlider> s_sliderTable[] = {{nullptr, nullptr}};
const Core::ScriptClass<JointSlider, Joint> s_sliderScript("JointSlider", s_sliderTable, nullptr, "Joint");
const Core::ScriptMethodRecord<JointFixed> s_fixedTable[] = {{nullptr, nullptr}};
const Core::ScriptClass<JointFixed, Joint> s_fixedScript("JointFixed", s_fixedTable, nullptr, "Joint");
const Core::ScriptMethodRecord<JointAngularMotor> s_motorTable[] = {{nullptr, nullptr}};
const Core::ScriptClass<JointAngularMotor, Joint> s_motorScript("JointAngularMotor", s_motorTable, nullptr, "Joint");
// A contact is registered as a kind of joint, so entries such as SetActive and GetBody1 apply to
// it as well.
const Core::ScriptMethodRecord<Contact> s_contactTable[] = {{nullptr, nullptr}};
const Core::ScriptClass<Contact, Joint> s_contactScript("Contact", s_contactTable, nullptr, "Joint");

// --- RigidBody -----------------------------------------------------------------------------------

const Core::ScriptMethodRecord<RigidBody> s_rigidBodyTable[] = {
    {"SetMassProperties", &RigidBody::ScriptSetMassProperties},
    {"GetMassProperties", &RigidBody::ScriptGetMassProperties},
    {"SetVelocity", &RigidBody::ScriptSetVelocity},
    {"GetVelocity", &RigidBody::ScriptGetVelocity},
    {"SetAngularVelocity", &RigidBody::ScriptSetAngularVelocity},
    {"GetAngularVelocity", &RigidBody::ScriptGetAngularVelocity},
    {"SetPosition", &RigidBody::ScriptSetPosition},
    {"GetPosition", &RigidBody::ScriptGetPosition},
    {"SetOrientation", &RigidBody::ScriptSetOrientation},
    {"GetOrientation", &RigidBody::ScriptGetOrientation},
    {"GetMatrix", &RigidBody::ScriptGetMatrix},
    {"GetRotationMatrix", &RigidBody::ScriptGetRotationMatrix},
    {"GetInverseMatrix", &RigidBody::ScriptGetInverseMatrix},
    {"GetCenterOfMass", &RigidBody::ScriptGetCenterOfMass},
    {"SetData", &RigidBody::ScriptSetData},
    {"GetData", &RigidBody::ScriptGetData},
    {"AddForce", &RigidBody::ScriptAddForce},
    {"RemoveForce", &RigidBody::ScriptRemoveForce},
    {"RemoveAllForces", &RigidBody::ScriptRemoveAllForces},
    {nullptr, nullptr},
};
// The name equals what RigidBody::GetScriptClassName returns and the literal the engine entries
// pass to PushScriptObject, so a body offers the same entries whichever way it reaches the script.
const Core::ScriptClass<RigidBody> s_rigidBodyScript("RigidBody", s_rigidBodyTable);

// --- PhysicsEngine -------------------------------------------------------------------------------

const Core::ScriptMethodRecord<PhysicsEngine> s_engineTable[] = {
    {"AddRigidBody", &PhysicsEngine::ScriptAddRigidBody},
    {"CloneRigidBody", &PhysicsEngine::ScriptDoNothing},
    {"RemoveRigidBody", &PhysicsEngine::ScriptRemoveRigidBody},
    {"AddJoint", &PhysicsEngine::ScriptAddJoint},
    {"RemoveJoint", &PhysicsEngine::ScriptRemoveJoint},
    {"AddContact", &PhysicsEngine::ScriptAddContact},
    {"RemoveContact", &PhysicsEngine::ScriptRemoveContact},
    {"GetRigidBody", &PhysicsEngine::ScriptGetRigidBody},
    {"GetRigidBodyList", &PhysicsEngine::ScriptGetRigidBodyList},
    {"SetMassProperties", &PhysicsEngine::ScriptSetMassProperties},
    {"GetMassProperties", &PhysicsEngine::ScriptGetMassProperties},
    {"SetRigidBodyOrientation", &PhysicsEngine::ScriptSetRigidBodyOrientation},
    {"GetRigidBodyOrientation", &PhysicsEngine::ScriptDoNothing},
    {"SetRigidBodyVelocity", &PhysicsEngine::ScriptSetRigidBodyVelocity},
    {"GetRigidBodyVelocity", &PhysicsEngine::ScriptGetRigidBodyVelocity},
    {"SetRigidBodyAngularVelocity", &PhysicsEngine::ScriptSetRigidBodyAngularVelocity},
    {"GetRigidBodyAngularVelocity", &PhysicsEngine::ScriptDoNothing},
    {"GetRigidBodyCenterOfMass", &PhysicsEngine::ScriptGetRigidBodyCenterOfMass},
    {"AddRigidBodyForce", &PhysicsEngine::ScriptDoNothing},
    {"RemoveRigidBodyForce", &PhysicsEngine::ScriptRemoveRigidBodyForce},
    {"RemoveAllRigidBodyForces", &PhysicsEngine::ScriptRemoveAllRigidBodyForces},
    {"Update", &PhysicsEngine::ScriptUpdate},
    {"PostCollisionUpdate", &PhysicsEngine::ScriptPostCollisionUpdate},
    {"SetContactListUpdate", &PhysicsEngine::ScriptDoNothing},
    {"SetContactListUpdateData", &PhysicsEngine::ScriptDoNothing},
    {"GetContactListUpdateData", &PhysicsEngine::ScriptDoNothing},
    {"Reset", &PhysicsEngine::ScriptReset},
    {"GetPlusInfinity", &PhysicsEngine::ScriptGetPlusInfinity},
    {"GetMinusInfinity", &PhysicsEngine::ScriptGetMinusInfinity},
    {"GetSimulationStep", &PhysicsEngine::ScriptGetSimulationStep},
    {"GetSimulationInverseStep", &PhysicsEngine::ScriptGetSimulationInverseStep},
    {"SetMaximumSimulationStep", &PhysicsEngine::ScriptSetMaximumSimulationStep},
    {"GetMaximumSimulationStep", &PhysicsEngine::ScriptGetMaximumSimulationStep},
    {"SetAccuracy", &PhysicsEngine::ScriptSetAccuracy},
    {"GetAccuracy", &PhysicsEngine::ScriptGetAccuracy},
    {"SetScale", &PhysicsEngine::ScriptSetScale},
    {"GetScale", &PhysicsEngine::ScriptGetScale},
    {"GetEpsilon", &PhysicsEngine::ScriptGetEpsilon},
    {"GetStaticBody", &PhysicsEngine::ScriptGetStaticBody},
    {nullptr, nullptr},
};
const Core::ScriptClass<PhysicsEngine> s_engineScript("PhysicsEngine", s_engineTable);

} // namespace

// --- pushes of the value classes -----------------------------------------------------------------

void MassProperties::PushToScript(lua_State* state)
{
    // This pushes the object itself, where PushMassPropertiesCopy pushes a copy. A SetMass made
    // through this value therefore acts on the object it was pushed from.
    Core::PushScriptObject(state, this, "MassProperties");
}

void Forces::PushToScript(lua_State* state)
{
    Core::PushScriptObject(state, this, "Forces");
}

// --- Forces entries ------------------------------------------------------------------------------

int Forces::ScriptSetBody(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    m_body = Core::CheckScriptObject<RigidBody>(state, 1);
    return 0;
}

int Forces::ScriptGetBody(lua_State* state)
{
    // Gives nil while the list has no body.
    return PushObjectOrNil(state, m_body);
}

int Forces::ScriptAddForce(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Force* force = Core::CheckScriptObject<Force>(state, 1);
    // The number handed back is the id by which RemoveForce finds the force again.
    return Core::PushScriptNumber(state, AddForce(force));
}

int Forces::ScriptRemoveForce(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    const int id = Core::CheckScriptInteger(state, 1);
    // The sign test comes first and short-circuits, so a negative id gives false without a lookup.
    // Without it the cast would turn -1 into 4294967295 and search for that id.
    return Core::PushScriptFlag(state, id >= 0 && RemoveForce(static_cast<std::uint32_t>(id)));
}

int Forces::ScriptRemoveAllForces(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    return Core::PushScriptFlag(state, RemoveAllForces());
}

int Forces::ScriptUpdateForces(lua_State*)
{
    return 0;
}

// --- Force entries -------------------------------------------------------------------------------

int Force::ScriptInitialize(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    RigidBody* body = Core::CheckScriptObject<RigidBody>(state, 1);
    // A force held by one body's list must not be bound to another: that body could go first and
    // leave the force pointing at it.
    if (m_body && m_body != body)
        return 0;
    // Reached when the force has no body yet or is already bound to this same one, so repeating
    // the call with the same body is allowed and runs Initialize again. A refused call returns no
    // value, just as a successful one does; a script can tell them apart through GetBody.
    Initialize(body);
    return 0;
}

int Force::ScriptEvaluate(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Evaluate(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Force::ScriptUpdate(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Update(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Force::ScriptSetPosition(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Writes the field alone. The evaluated force and torque keep their last values until
    // something evaluates the force again.
    m_position = Math::ReadScriptPoint(state, 1);
    return 0;
}

int Force::ScriptGetPosition(lua_State* state)
{
    return Math::PushScriptPoint(state, m_position);
}

int Force::ScriptGetVector(lua_State* state)
{
    return Math::PushScriptVector(state, m_vector);
}

int Force::ScriptGetBody(lua_State* state)
{
    // Gives nil for a force that is not bound to a body, which is also the state in which
    // ScriptInitialize accepts any body.
    return PushObjectOrNil(state, m_body);
}

int Force::ScriptGetTime(lua_State* state)
{
    return Core::PushScriptNumber(state, m_time);
}

int Force::ScriptSetTimeToLive(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Stored as given, with no clamping. The rule that a negative time becomes 0 belongs to
    // RigidBody::AddForce, so -2 set before adding is raised to 0 there, while -2 set on a force
    // already added stays -2 at this point.
    m_timeToLive = Core::CheckScriptFloat(state, 1);
    return 0;
}

int Force::ScriptGetTimeToLive(lua_State* state)
{
    return Core::PushScriptNumber(state, m_timeToLive);
}

int Force::ScriptGetEvaluatedForce(lua_State* state)
{
    // Reads the stored result and evaluates nothing itself, so the script sees the value of the
    // last evaluation. The torque entry below works the same way.
    return Math::PushScriptVector(state, m_evaluatedForce);
}

int Force::ScriptGetEvaluatedTorque(lua_State* state)
{
    return Core::PushScriptNumber(state, m_evaluatedTorque);
}

// --- Joint entries -------------------------------------------------------------------------------

int Joint::ScriptSetActive(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The flag comes as a number: 0 switches the joint off, and any other value, 1 or -0.5 alike,
    // switches it on. The test is made on the number as read, without cutting it to an integer
    // first, so 0.5 does not turn into 0.
    m_active = Core::CheckScriptNumber(state, 1) != 0.0;
    return 0;
}

int Joint::ScriptIsActive(lua_State* state)
{
    return Core::PushScriptFlag(state, m_active);
}

int Joint::ScriptIsLimit(lua_State* state)
{
    return Core::PushScriptFlag(state, m_active);
}

int Joint::ScriptGetBody1(lua_State* state)
{
    // Gives nil when the joint has no first body; the entry for the second body does the same.
    return PushObjectOrNil(state, m_body1.Get());
}

int Joint::ScriptGetBody2(lua_State* state)
{
    return PushObjectOrNil(state, m_body2.Get());
}

// --- RigidBody entries ---------------------------------------------------------------------------

int RigidBody::ScriptSetMassProperties(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The values are assigned into the body, so it does not hold on to the script's object, and
    // later changes to that object do not reach the body. The assignment leaves the matrices and
    // the world centre of mass as they were; a changed centre shows there only after a rebuild.
    SetMassProperties(*Core::CheckScriptObject<MassProperties>(state, 1));
    return 0;
}

int RigidBody::ScriptGetMassProperties(lua_State* state)
{
    // The script gets a copy, so editing it does not touch the body. With a body of mass 2,
    // calling SetMass(5) on the result leaves the body at 2 until the script hands the copy back
    // through SetMassProperties.
    return PushMassPropertiesCopy(state, m_massProperties);
}

// The velocity, and the position below, come from the last argument when a call passes more than one.
int RigidBody::ScriptSetVelocity(lua_State* state)
{
    // A first argument that is not a table makes the call a silent no-op instead of a script
    // error. With one argument, lua_gettop is 1 and the table just tested is the one read; with
    // two, the test looks at argument 1 and the read at argument 2.
    if (!Core::HasScriptArguments(state) || !lua_istable(state, 1))
        return 0;
    SetVelocity(Math::ReadScriptVector(state, lua_gettop(state)));
    return 0;
}

int RigidBody::ScriptGetVelocity(lua_State* state)
{
    return Math::PushScriptVector(state, m_velocity);
}

int RigidBody::ScriptSetAngularVelocity(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The script's number is in degrees per second and the body stores radians, so 180 is kept as
    // about 3.14159.
    SetAngularVelocity(Core::CheckScriptFloat(state, 1));
    return 0;
}

int RigidBody::ScriptGetAngularVelocity(lua_State* state)
{
    // Goes through the getter that speaks degrees, not through m_angularVelocity, which is in
    // radians. A value set by a script can come back slightly changed, since it is converted twice
    // in single precision.
    return Core::PushScriptNumber(state, GetAngularVelocity());
}

int RigidBody::ScriptSetPosition(lua_State* state)
{
    if (!Core::HasScriptArguments(state) || !lua_istable(state, 1))
        return 0;
    // Follows the pattern of ScriptSetVelocity: the first argument must be a table and the last
    // one is read.
    SetPosition(Math::ReadScriptPoint(state, lua_gettop(state)));
    return 0;
}

int RigidBody::ScriptGetPosition(lua_State* state)
{
    return Math::PushScriptPoint(state, m_position);
}

int RigidBody::ScriptSetOrientation(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Takes degrees, so 90 is kept as about 1.5708 radians.
    SetOrientation(Core::CheckScriptFloat(state, 1));
    return 0;
}

int RigidBody::ScriptGetOrientation(lua_State* state)
{
    // Uses GetOrientation, in degrees, so the number can be passed straight back to
    // SetOrientation. GetOrientationRadians is the core's view and would not fit there.
    return Core::PushScriptNumber(state, GetOrientation());
}

int RigidBody::ScriptGetMatrix(lua_State* state)
{
    // The matrix is the one left by the last rebuild and is not computed here. A new or cloned
    // body therefore reports identity matrices until its transform is first rebuilt, even when the
    // clone already has a position. The rotation and inverse entries below share this.
    Core::PushMatrix(state, m_transform.m);
    return 1;
}

int RigidBody::ScriptGetRotationMatrix(lua_State* state)
{
    Core::PushMatrix(state, m_rotation.m);
    return 1;
}

int RigidBody::ScriptGetInverseMatrix(lua_State* state)
{
    // The inverse is kept beside the transform as a member, so asking for it costs no inversion.
    Core::PushMatrix(state, m_inverseTransform.m);
    return 1;
}

int RigidBody::ScriptGetCenterOfMass(lua_State* state)
{
    // This is the centre in world space, held by the body. The centre the mass properties were
    // given is read from the value that GetMassProperties returns.
    return Math::PushScriptPoint(state, m_worldCenterOfMass);
}

int RigidBody::ScriptSetData(lua_State*)
{
    // The argument is ignored: m_data is a native pointer and keeps what C++ code set through
    // SetData.
    return 0;
}

int RigidBody::ScriptGetData(lua_State*)
{
    return 0;
}

int RigidBody::ScriptAddForce(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Force* force = Core::CheckScriptObject<Force>(state, 1);
    // A force already bound to another body stays with it (see Force::ScriptInitialize).
    if (force->GetBody() && force->GetBody() != this) {
        // A refusal gives -1, the same number AddForce returns when there is no force, so a script
        // needs a single test for both. A force without a body, or one already bound to this body,
        // passes the check and goes on to AddForce.
        lua_pushnumber(state, -1);
        return 1;
    }
    return Core::PushScriptNumber(state, AddForce(force));
}

int RigidBody::ScriptRemoveForce(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The id is passed on signed, because RigidBody::RemoveForce takes an int; the sign test in
    // Forces::ScriptRemoveForce is there for its cast to unsigned.
    return Core::PushScriptFlag(state, RemoveForce(Core::CheckScriptInteger(state, 1)));
}

int RigidBody::ScriptRemoveAllForces(lua_State* state)
{
    // Needs no argument, so a plain call clears the list and returns the flag.
    return Core::PushScriptFlag(state, RemoveAllForces());
}

// --- PhysicsEngine entries -----------------------------------------------------------------------

int PhysicsEngine::ScriptDoNothing(lua_State*)
{
    // Returning 0 means no results, so a script may call a name bound to this entry without an
    // error, and an assignment from such a call yields nil.
    return 0;
}

int PhysicsEngine::ScriptAddRigidBody(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    AddRigidBody(Core::CheckScriptObject<RigidBody>(state, 1));
    return 0;
}

int PhysicsEngine::ScriptRemoveRigidBody(lua_State* state)
{
    // There is no argument count test here, so a call without a handle goes straight to the reader
    // and its error handling, where most entries would return quietly.
    RemoveRigidBody(ToHandle(Core::CheckScriptInteger(state, 1)));
    return 0;
}

int PhysicsEngine::ScriptAddJoint(lua_State* state)
{
    // All three arguments are required: both handles and the joint. With fewer, the script gets no
    // value and no joint is added.
    if (!Core::HasScriptArguments(state, 3))
        return 0;
    const std::uint32_t handle1 = ToHandle(Core::CheckScriptInteger(state, 1));
    const std::uint32_t handle2 = ToHandle(Core::CheckScriptInteger(state, 2));
    // Read before AddJoint is called, so an argument of the wrong type stops the entry while the
    // engine is still unchanged.
    Joint* joint = Core::CheckScriptObject<Joint>(state, 3);
    Joint* added = AddJoint(handle1, handle2, joint);
    if (!added) {
        lua_pushnil(state);
        return 1;
    }
    // What goes back is the joint AddJoint returned, not the argument. It is pushed under the base
    // name "Joint" whatever its kind; this loses nothing while the derived tables are empty, but
    // an entry added to one of those tables would need the joint pushed under its own class.
    return Core::PushScriptObject(state, added, "Joint");
}

int PhysicsEngine::ScriptRemoveJoint(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Joints are removed by object, whereas bodies are removed by handle.
    RemoveJoint(Core::CheckScriptObject<Joint>(state, 1));
    return 0;
}

int PhysicsEngine::ScriptAddContact(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 3))
        return 0;
    const std::uint32_t handle1 = ToHandle(Core::CheckScriptInteger(state, 1));
    const std::uint32_t handle2 = ToHandle(Core::CheckScriptInteger(state, 2));
    Contact* contact = Core::CheckScriptObject<Contact>(state, 3);
    Contact* added = AddContact(handle1, handle2, contact);
    if (!added) {
        lua_pushnil(state);
        return 1;
    }
    // Pushed under its own class, unlike the result of ScriptAddJoint, and it still has the joint
    // entries through the parent class.
    return Core::PushScriptObject(state, added, "Contact");
}

int PhysicsEngine::ScriptRemoveContact(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    RemoveContact(Core::CheckScriptObject<Contact>(state, 1));
    return 0;
}

int PhysicsEngine::ScriptGetRigidBody(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    RigidBody* body = GetRigidBody(ToHandle(Core::CheckScriptInteger(state, 1)));
    // A handle for which the engine finds no body gives nil, so scripts can use this entry to test
    // whether a handle is in use.
    if (!body) {
        lua_pushnil(state);
        return 1;
    }
    return Core::PushScriptObject(state, body, "RigidBody");
}

int PhysicsEngine::ScriptGetRigidBodyList(lua_State* state)
{
    // Created before the loop, so an engine without bodies gives an empty table and not nil.
    lua_newtable(state);
    for (std::size_t slot = 0; slot < m_bodies.size(); ++slot) {
        // Empty slots are skipped but still count in the numbering, so the list can have gaps.
        // With bodies in slots 0 and 2 the keys are 1 and 3: ipairs would stop after the first,
        // while pairs finds both.
        if (!m_bodies[slot])
            continue;
        Core::PushScriptObject(state, m_bodies[slot].Get(), "RigidBody");
        // Keys start at 1, as Lua arrays do, hence slot + 1. At this point the body is on top of
        // the stack and the table just under it at -2; lua_rawseti pops the body, which leaves the
        // table on top for the next round and for the return.
        lua_rawseti(state, -2, static_cast<int>(slot + 1));
    }
    return 1;
}

int PhysicsEngine::ScriptSetMassProperties(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const std::uint32_t handle = ToHandle(Core::CheckScriptInteger(state, 1));
    const MassProperties* mass = Core::CheckScriptObject<MassProperties>(state, 2);
    // The flag is the engine's answer for this handle, and it is the entry's single result.
    return Core::PushScriptFlag(state, SetMassProperties(handle, *mass));
}

int PhysicsEngine::ScriptGetMassProperties(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const std::uint32_t handle = ToHandle(Core::CheckScriptInteger(state, 1));
    // The second argument is an output: the script passes a MassProperties of its own and the
    // engine fills it in place, so the pointer is not const as it is in the setter above.
    // RigidBody's GetMassProperties returns a new copy instead.
    MassProperties* mass = Core::CheckScriptObject<MassProperties>(state, 2);
    return Core::PushScriptFlag(state, GetMassProperties(handle, *mass));
}

int PhysicsEngine::ScriptSetRigidBodyOrientation(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const std::uint32_t handle = ToHandle(Core::CheckScriptInteger(state, 1));
    // Given in degrees, as in RigidBody's own SetOrientation.
    const float degrees = Core::CheckScriptFloat(state, 2);
    return Core::PushScriptFlag(state, SetRigidBodyOrientation(handle, degrees));
}

int PhysicsEngine::ScriptSetRigidBodyVelocity(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const std::uint32_t handle = ToHandle(Core::CheckScriptInteger(state, 1));
    // The vector is read inside the call, so an argument that is not a table is left to
    // ReadScriptVector; RigidBody's SetVelocity returns quietly in that case.
    return Core::PushScriptFlag(state, SetRigidBodyVelocity(handle, Math::ReadScriptVector(state, 2)));
}

int PhysicsEngine::ScriptGetRigidBodyVelocity(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const std::uint32_t handle = ToHandle(Core::CheckScriptInteger(state, 1));
    Math::Vector2D velocity;
    const bool found = GetRigidBodyVelocity(handle, velocity);
    // The script's table is written only when the body was found. On false it keeps whatever it
    // held before, so the script has to look at the flag before using X and Y.
    if (found)
        FillVectorTable(state, 2, velocity);
    return Core::PushScriptFlag(state, found);
}

int PhysicsEngine::ScriptSetRigidBodyAngularVelocity(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const std::uint32_t handle = ToHandle(Core::CheckScriptInteger(state, 1));
    // Despite the short name this is a rate, in degrees per second.
    const float degrees = Core::CheckScriptFloat(state, 2);
    return Core::PushScriptFlag(state, SetRigidBodyAngularVelocity(handle, degrees));
}

int PhysicsEngine::ScriptGetRigidBodyCenterOfMass(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const std::uint32_t handle = ToHandle(Core::CheckScriptInteger(state, 1));
    Math::Point2D centre;
    // Same contract as the velocity getter: the second argument is a table to be filled, and it
    // stays untouched when the handle gives no body.
    const bool found = GetRigidBodyCenterOfMass(handle, centre);
    if (found)
        FillVectorTable(state, 2, centre);
    return Core::PushScriptFlag(state, found);
}

int PhysicsEngine::ScriptRemoveRigidBodyForce(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const std::uint32_t handle = ToHandle(Core::CheckScriptInteger(state, 1));
    // The id belongs to the force list of that one body, so it has meaning only together with the
    // handle.
    const int id = Core::CheckScriptInteger(state, 2);
    return Core::PushScriptFlag(state, RemoveRigidBodyForce(handle, id));
}

int PhysicsEngine::ScriptRemoveAllRigidBodyForces(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    return Core::PushScriptFlag(state, RemoveAllRigidBodyForces(ToHandle(Core::CheckScriptInteger(state, 1))));
}

int PhysicsEngine::ScriptUpdate(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Takes the time step as its argument. The post-collision pass has its own entry, so a script
    // that drives the engine calls the two separately.
    Update(Core::CheckScriptFloat(state, 1));
    return 0;
}

int PhysicsEngine::ScriptPostCollisionUpdate(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    PostCollisionUpdate(Core::CheckScriptFloat(state, 1));
    return 0;
}

int PhysicsEngine::ScriptReset(lua_State*)
{
    Reset();
    return 0;
}

int PhysicsEngine::ScriptGetPlusInfinity(lua_State* state) { return Core::PushScriptNumber(state, GetPlusInfinity()); }
int PhysicsEngine::ScriptGetMinusInfinity(lua_State* state) { return Core::PushScriptNumber(state, GetMinusInfinity()); }
int PhysicsEngine::ScriptGetSimulationStep(lua_State* state) { return Core::PushScriptNumber(state, GetSimulationStep()); }
int PhysicsEngine::ScriptGetSimulationInverseStep(lua_State* state)
{
    return Core::PushScriptNumber(state, GetSimulationInverseStep());
}

int PhysicsEngine::ScriptSetMaximumSimulationStep(lua_State* state)
{
    // Read without a count test, as in ScriptSetAccuracy and ScriptSetScale: a missing argument is
    // left to the reader and is not taken as a call to ignore.
    SetMaximumSimulationStep(Core::CheckScriptFloat(state, 1));
    return 0;
}

int PhysicsEngine::ScriptGetMaximumSimulationStep(lua_State* state)
{
    return Core::PushScriptNumber(state, GetMaximumSimulationStep());
}

int PhysicsEngine::ScriptSetAccuracy(lua_State* state)
{
    const int iterations = Core::CheckScriptInteger(state, 1);
    // Negative counts become 0 before the cast. Cast directly, -3 would turn into 4294967293
    // iterations.
    SetAccuracy(iterations < 0 ? 0u : static_cast<std::uint32_t>(iterations));
    return 0;
}

int PhysicsEngine::ScriptGetAccuracy(lua_State* state) { return Core::PushScriptNumber(state, GetAccuracy()); }

int PhysicsEngine::ScriptSetScale(lua_State* state)
{
    // The scale reaches further than one setting: the bodies' summed forces are multiplied by it,
    // and the angular speed limit is stated per unit of it. At scale 2 the default limit of
    // 6.2831855 allows 12.566371 radians per second.
    SetScale(Core::CheckScriptFloat(state, 1));
    return 0;
}

int PhysicsEngine::ScriptGetScale(lua_State* state) { return Core::PushScriptNumber(state, GetScale()); }
int PhysicsEngine::ScriptGetEpsilon(lua_State* state) { return Core::PushScriptNumber(state, GetEpsilon()); }

int PhysicsEngine::ScriptGetStaticBody(lua_State* state)
{
    RigidBody* body = GetStaticBody();
    // Gives nil when the engine has no static body; otherwise the body is pushed as an ordinary
    // "RigidBody", with the same entries as any other.
    if (!body) {
        lua_pushnil(state);
        return 1;
    }
    return Core::PushScriptObject(state, body, "RigidBody");
}

} // namespace Physics2D
