/*
 * Joins a scene node, a script, a collision object and a physics body into one object with a
 * single position and angle. The setters store the new value, pass it to both engines, carry
 * mounted objects along and rebuild the node's matrix. Physics comes back the other way through
 * two body callbacks, which call the same setters. The engines are reached through the Game
 * instance and known here only by id, so their part of a call is skipped when there is no game.
 * Cleanup undoes the links to mounts, engines and script, at the latest in the destructor.
 */
#include "framework/Brightloom_GameObject.h"

#include "collision/Collision_Engine.h"
#include "core/Core_Script.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Lua_ScriptEngine.h"
#include "math/Math_Constants.h"
#include "math/Math_Matrix4x4.h"
#include "physics/Physics_Engine.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace Brightloom {

namespace {

VW_REGISTER_CLASS_NAMED(s_gameObjectRegistration, &GameObject::Create, "Brightloom::GameObject");

// Null both when no game exists and when the game has no collision engine, so callers need only
// one test.
Collision2D::CollisionEngine* CollisionEngineOfGame()
{
    Game* game = Game::GetInstance();
    return game ? game->GetCollisionEngine() : nullptr;
}

Physics2D::PhysicsEngine* PhysicsEngineOfGame()
{
    Game* game = Game::GetInstance();
    return game ? game->GetPhysicsEngine() : nullptr;
}

KelNet* NetworkOfGame()
{
    Game* game = Game::GetInstance();
    return game ? game->GetNetworkEngine() : nullptr;
}

} // namespace

// The "GameObject" table and its registration: Brightloom_GameObjectQueryBindings.cpp.

// --- construction -------------------------------------------------------------------------------

GameObject::GameObject()
{
    m_node = VW_NEW(Brightloom_GameObject) Engine::TransformationGroup();
    m_id = TakeGameObjectId();
}

// Copies the plain state first, then clones the collision object, the body and the script. The
// layer, the mounts and the network identity are not taken from the source, so the copy has to be
// placed and mounted on its own.
GameObject::GameObject(const GameObject& source) : Core::Object(source)
{
    // The copy's part of a whole copy: see Brightloom_ScriptClones.h.
    const CopyScope copying(source);
    m_node = VW_NEW(Brightloom_GameObject) Engine::TransformationGroup();
    m_node->SetVisible(source.GetVisible(), true);
    // A copy is an object in its own right and takes a fresh id, never the source's.
    m_id = TakeGameObjectId();

    m_name = source.m_name;
    m_position = source.m_position;
    m_center = source.m_center;
    m_rotationAngle = source.m_rotationAngle;
    m_scaleX = source.m_scaleX;
    m_scaleY = source.m_scaleY;
    m_lifeTime = source.m_lifeTime;
    m_age = source.m_age;
    m_zOrder = source.m_zOrder;
    m_modulationColor = source.m_modulationColor;
    m_opacity = source.m_opacity;

    // A constructor that throws runs no destructor: when memory runs out part way (a copy may copy
    // many objects along), this takes the copy out of the engines and frees its script.
    struct CleanUpIfThrown {
        GameObject& copy;
        // A copy may be made while another exception is already unwinding, so the count at entry
        // is kept: only a rise above it means that this constructor is failing.
        const int exceptions = std::uncaught_exceptions();
        ~CleanUpIfThrown()
        {
            if (std::uncaught_exceptions() > exceptions)
                copy.GameObject::Cleanup();
        }
    } cleanUpIfThrown{*this};

    // A cleaned-up source has left the engines; copies of what its ids might name now would never
    // be removed by anyone.
    if (!source.m_cleanedUp) {
        // Both clones get this object as their owner, and the collision clone is placed by
        // m_position, which therefore has to be copied before this point.
        if (Collision2D::CollisionEngine* collision = CollisionEngineOfGame())
            m_collisionId = collision->CloneObject(source.m_collisionId, m_position, this);
        if (Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame())
            m_physicsId = physics->CloneRigidBody(source.m_physicsId, this);
    }

    m_destroyed = source.m_destroyed;
    m_destroyRequested = source.m_destroyRequested;
    m_transformEnabled = source.m_transformEnabled;
    // Taking over the flag means that a copy of a cleaned-up object will not run Cleanup. It took
    // no engine ids above, so it has none to give back.
    m_cleanedUp = source.m_cleanedUp;

    m_scriptEnabled = source.m_scriptEnabled;
    m_scriptLoaded = source.m_scriptLoaded;
    m_scriptName = source.m_scriptName;
    m_cloneSourceScript = source.m_script;

    // Managed objects are copied only along with a script, because the copying works on the new
    // script's thread.
    if (source.m_scriptEnabled && source.m_script) {
        m_scriptCloned = true;
        m_script = CreateScript();
        CopyManagedObjects(m_script->GetThread(), source.m_managedObjects, source.m_managedObjectNames,
                           m_managedObjects, m_managedObjectNames);
    }
}

GameObject::~GameObject()
{
    // Only GameObject's own clean-up can run here: a derived class's has already been destroyed.
    GameObject::Cleanup();
}

Core::Object* GameObject::Create()
{
    return VW_NEW(Brightloom_GameObject) GameObject();
}

void GameObject::ResetIdCounter()
{
    SetGameObjectIdCounter(0);
}

std::size_t GameObject::GetHeldBytes() const
{
    // Strings count by capacity, not length, as a shortened string keeps its buffer.
    return GetSize() + m_name.capacity() + m_scriptName.capacity() + m_networkPrototypeTag.capacity() +
           ManagedListBytes(m_managedObjects, m_managedObjectNames) + ScriptHeldBytes(m_script);
}

void* GameObject::GetScript()
{
    return m_script;
}

void GameObject::PushToScript(lua_State* state)
{
    Core::PushScriptObject(state, this, ScriptClassName);
}

Core::Object* GameObject::Clone()
{
    return CopyUnlessRefused([this] { return VW_NEW(Brightloom_GameObject) GameObject(*this); });
}

// --- life ---------------------------------------------------------------------------------------

void GameObject::SetName(std::string name)
{
    // Setting the same name again leaves the layer's index untouched.
    if (name == m_name)
        return;
    if (m_layer)
        m_layer->RenameGameObject(this, m_name, name);
    // The new name was made before the index moved: taking it over cannot fail.
    m_name.swap(name);
}

void GameObject::SetVisible(bool visible)
{
    m_node->SetVisible(visible, true);
}

bool GameObject::GetVisible() const
{
    return m_node->GetVisible();
}

// Marks the object and has its layer take it out; m_destroyed itself is set by Cleanup. Once
// either flag is set, a further call does nothing. An object without a layer is only marked, after
// its script has been told.
void GameObject::Destroy()
{
    if (m_destroyed || m_destroyRequested)
        return;
    // The script hears of it while the object is still in its layer. Unlike CallScriptHook, this
    // does not ask m_scriptEnabled.
    if (m_script && !m_script->IsNotLoaded())
        m_script->CallFunction("Destroy", 0);
    m_destroyRequested = true;
    if (m_layer)
        m_layer->RemoveGameObject(this);
}

// Does nothing for a disabled, missing or unloaded script, so OnStart, OnEnd and Update can call
// it unchecked. A null dt means a hook without arguments.
void GameObject::CallScriptHook(const char* name, float* dt)
{
    if (!m_scriptEnabled || !m_script || m_script->IsNotLoaded())
        return;
    int argumentCount = 0;
    if (dt) {
        // The argument has to lie on the script's own thread before the call, and the count tells
        // CallFunction how many values belong to it.
        lua_pushnumber(m_script->GetThread(), *dt);
        argumentCount = 1;
    }
    m_script->CallFunction(name, argumentCount);
}

void GameObject::OnStart()
{
    CallScriptHook("OnStart", nullptr);
}

void GameObject::OnEnd()
{
    CallScriptHook("OnEnd", nullptr);
}

void GameObject::Update(float dt)
{
    CallScriptHook("Update", &dt);
}

// An object with a network identity counts as a replica unless this side is the server, so a
// missing network also answers true. FrameUpdate asks for more: a network game has to be running
// as well.
bool GameObject::IsReplicatedOnClient() const
{
    if (!m_networkIdentity)
        return false;
    KelNet* network = NetworkOfGame();
    return !network || !network->IsServer();
}

// Takes one of two paths: a replica is drawn towards the server's last values, while other objects
// age and run Update. A replica neither ages nor runs Update here, so its life is not ended by
// this side's clock.
void GameObject::FrameUpdate(float dt)
{
    KelNet* network = NetworkOfGame();
    if (network && network->IsNetworkGame() && m_networkIdentity && !network->IsServer()) {
        // A replica follows what the server sent, half the way each frame.
        Math::Point2D position = m_position;
        // From x = 0 with a target of 100, successive frames give 50, 75 and 87.5.
        const Math::Vector2D d = m_networkTargetPosition - position;
        if (d.GetLength() > 0.0f)
            position = position + d * 0.5f;
        float angle = m_rotationAngle;
        const float a = m_networkTargetAngle - angle;
        if (std::fabs(a) > 0.0f)
            angle = angle + 0.5f * a;
        SetRotationAngle(angle);
        SetPosition(position);
    } else {
        // A life time of zero or less means that the object does not expire.
        if (m_lifeTime > 0.0f) {
            m_age += dt;
            // The limit itself still counts as alive: with a life time of 2, an age of exactly 2
            // gets its update and the first age above it ends the object.
            if (m_age > m_lifeTime) {
                Destroy();
                // Leaving here keeps the script's Update from running after its Destroy.
                return;
            }
        }
        Update(dt);
    }
    ApplyColor(dt);
}

bool GameObject::CreateComponentManager(void* unused)
{
    (void)unused;
    // The manager is made on either side. The answer says only whether this side is the server, so
    // false does not mean that the creation failed.
    m_componentManager = VW_NEW(Brightloom_GameObject) KelComponentManager();
    KelNet* network = NetworkOfGame();
    return network && network->IsServer();
}

// Undoes both ends of the link: the pointer here and the entry in the support's list. It allocates
// nothing, which lets Mount call it after its last step that can fail.
void GameObject::ForgetMountSupport()
{
    GameObject* support = m_mountSupport;
    m_mountSupport = nullptr;
    if (!support || support == this)
        return;
    std::erase(support->m_mountedObjects, this);
}

// Runs its work once; later calls return at the flag, so an explicit clean-up followed by the
// destructor is fine. It lets go of the layer without telling it, since leaving the layer is the
// work of Destroy.
void GameObject::Cleanup()
{
    if (m_cleanedUp)
        return;
    m_layer = nullptr;
    // Set before the engines and the script are let go, so that a Destroy call coming back during
    // the clean-up does nothing.
    m_destroyed = true;
    for (GameObject* mounted : m_mountedObjects) {
        // A rider is released only if it still names this object as its support.
        if (mounted->m_mountSupport == this)
            mounted->m_mountSupport = nullptr;
    }
    // Nothing may point here once this object is gone: the list goes too.
    m_mountedObjects.clear();
    ForgetMountSupport();
    // The engines are reached through the game, so once the game is gone there is nothing to take
    // the ids out of.
    if (Game::GetInstance()) {
        // What the engines' own lists take as the object leaves them (a joint of its body handed to
        // the static body) is the engine's, never refused: the clean-up runs in destructors, where
        // a refusal would end the program, wherever the object goes (a script's call among them).
        const Core::ChargeAllocations engineOwn(nullptr);
        if (Collision2D::CollisionEngine* collision = CollisionEngineOfGame())
            collision->RemoveObject(m_collisionId);
        m_collisionId = 0;
        if (m_physicsId != 0) {
            if (Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame())
                physics->RemoveRigidBody(m_physicsId);
            m_physicsId = 0;
        }
    }
    if (m_script) {
        DestroyScript(m_script);
        m_script = nullptr;
    }
    std::vector<Core::Ptr<Core::Object>> managed;
    // The list is emptied before its objects are released: a release may run a destructor, and
    // code that comes back here then finds no half-released list.
    managed.swap(m_managedObjects);
    m_managedObjectNames.clear();
    // Held like the level's and the game's: a managed object that something else holds too
    // outlives this object.
    for (Core::Ptr<Core::Object>& object : managed)
        object.Reset();
    m_cleanedUp = true;
}

// --- transformation -----------------------------------------------------------------------------

void GameObject::MoveCollisionAndBody(bool old, bool position, bool orientation)
{
    // The old flag chooses only between the collision engine's two kinds of setter. The physics
    // engine has one kind and gets the same call either way.
    Collision2D::CollisionEngine* collision = CollisionEngineOfGame();
    Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame();
    if (orientation) {
        if (collision) {
            if (old)
                collision->SetObjectOldOrientation(m_collisionId, m_rotationAngle);
            else
                collision->SetObjectOrientation(m_collisionId, m_rotationAngle);
        }
        if (physics)
            physics->SetRigidBodyOrientation(m_physicsId, m_rotationAngle);
    }
    if (position) {
        if (collision) {
            if (old)
                collision->SetObjectOldPosition(m_collisionId, m_position);
            else
                collision->SetObjectPosition(m_collisionId, m_position);
        }
        if (physics)
            physics->SetRigidBodyPosition(m_physicsId, m_position);
    }
}

void GameObject::SetPosition(const Math::Point2D& position)
{
    // Worked out before m_position is overwritten, because the riders move by the difference:
    // going from (10, 5) to (13, 9) shifts them by (3, 4).
    const Math::Vector2D offset = position - m_position;
    m_position = position;
    MoveCollisionAndBody(false, true, false);
    for (GameObject* mounted : m_mountedObjects)
        mounted->MoveWithSupport(m_position, offset, 0.0f);
    UpdateTransformation();
}

// Differs from SetPosition only in using the collision engine's old-position setter for this
// object. Riders still go through the ordinary setters, because MoveWithSupport passes false for
// old.
void GameObject::SetOldPosition(const Math::Point2D& position)
{
    const Math::Vector2D offset = position - m_position;
    m_position = position;
    MoveCollisionAndBody(true, true, false);
    for (GameObject* mounted : m_mountedObjects)
        mounted->MoveWithSupport(m_position, offset, 0.0f);
    UpdateTransformation();
}

void GameObject::SetRotationAngle(float degrees)
{
    // Riders turn by the change, not to the new angle: going from 30 to 90 degrees adds 60 to a
    // rider's own angle, so its angle relative to the support stays the same.
    const float change = degrees - m_rotationAngle;
    m_rotationAngle = degrees;
    MoveCollisionAndBody(false, false, true);
    for (GameObject* mounted : m_mountedObjects)
        mounted->MoveWithSupport(m_position, Math::Vector2D(0.0f, 0.0f), change);
    UpdateTransformation();
}

void GameObject::SetOldRotationAngle(float degrees)
{
    const float change = degrees - m_rotationAngle;
    m_rotationAngle = degrees;
    MoveCollisionAndBody(true, false, true);
    for (GameObject* mounted : m_mountedObjects)
        mounted->MoveWithSupport(m_position, Math::Vector2D(0.0f, 0.0f), change);
    UpdateTransformation();
}

// The pivot is the position of the object that was set, and it is handed down unchanged. Riders of
// riders thus turn about the same point and the whole group moves as one rigid piece.
void GameObject::MoveWithSupport(const Math::Point2D& pivot, const Math::Vector2D& offset, float change)
{
    if (change != 0.0f) {
        // Applied from right to left: the pivot goes to the origin, the turn is made, and the
        // pivot goes back. With the pivot at (10, 5), a rider at (12, 5) turned by 180 degrees
        // lands on (8, 5).
        const Math::Matrix4x4 turn = Math::Matrix4x4::Translation(pivot.x, pivot.y, 0.0f) *
                                     Math::Matrix4x4::RotationZ(change) *
                                     Math::Matrix4x4::Translation(-pivot.x, -pivot.y, 0.0f);
        const Math::Vector3D turned = turn * Math::Vector3D(m_position.x, m_position.y, 0.0f);
        m_position = Math::Point2D(turned.x, turned.y);
        m_rotationAngle += change;
        MoveCollisionAndBody(false, false, true);
    }
    m_position += offset;
    MoveCollisionAndBody(false, true, false);
    // This recursion ends because Mount refuses a link that would close a ring.
    for (GameObject* mounted : m_mountedObjects)
        mounted->MoveWithSupport(pivot, offset, change);
    UpdateTransformation();
}

// An angle of 0 gives (1, 0) and 90 gives (0, 1), within float rounding.
Math::Vector2D GameObject::GetDirection() const
{
    const float radians = m_rotationAngle * Math::kDegreesToRadians;
    return Math::Vector2D(std::cos(radians), std::sin(radians));
}

// The vector's length plays no part: (0, 5) gives 90 degrees just as (0, 1) does. The angle comes
// out between -180 and 180, so a direction read at 270 degrees is set back as -90.
void GameObject::SetDirection(const Math::Vector2D& direction)
{
    SetRotationAngle(std::atan2(direction.y, direction.x) * Math::kRadiansToDegrees);
}

// Pairs the new x with the y of the current unit direction, so the result depends on the present
// angle: at 90 degrees that y is 1, and an x of 1 turns the object to 45.
void GameObject::SetDirectionX(float x)
{
    SetRotationAngle(std::atan2(GetDirection().y, x) * Math::kRadiansToDegrees);
}

void GameObject::SetDirectionY(float y)
{
    SetRotationAngle(std::atan2(y, GetDirection().x) * Math::kRadiansToDegrees);
}

void GameObject::SetCenter(const Math::Point2D& center)
{
    m_center = center;
    if (Collision2D::CollisionEngine* collision = CollisionEngineOfGame())
        collision->SetObjectCenter(m_collisionId, m_center);
    if (m_physicsId != 0) {
        if (Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame()) {
            // The properties are read, changed in one place and written back, so that the body's
            // other values are not replaced by these zeros.
            Physics2D::MassProperties properties(0.0f, 0.0f, Math::Point2D(0.0f, 0.0f));
            physics->GetMassProperties(m_physicsId, properties);
            properties.SetCenterOfMass(center);
            physics->SetMassProperties(m_physicsId, properties);
        }
    }
    UpdateTransformation();
}

// Changes the node's matrix alone: neither engine is told, and mounted objects keep their own
// scale and place.
void GameObject::SetScale(float x, float y)
{
    m_scaleX = x;
    m_scaleY = y;
    UpdateTransformation();
}

void GameObject::UpdateTransformation()
{
    // While this is off the node keeps its last matrix, though the fields, the engines and the
    // riders still follow each move.
    if (!m_transformEnabled)
        return;
    const float cx = m_center.x;
    const float cy = m_center.y;
    // Applied from right to left: scale, turn about the center, then move. The center is
    // subtracted and added again in the first two factors, so together they move by m_position and
    // the z order. The center point therefore lands on the position at any angle: with position
    // (100, 50) and center (10, 10), the scaled point (10, 10) lands on (100, 50), and at angle 0
    // the point (0, 0) lands on (90, 40).
    const Math::Matrix4x4 matrix = Math::Matrix4x4::Translation(m_position.x - cx, m_position.y - cy, m_zOrder) *
                                   Math::Matrix4x4::Translation(cx, cy, 0.0f) *
                                   Math::Matrix4x4::RotationZ(m_rotationAngle) *
                                   Math::Matrix4x4::Translation(-cx, -cy, 0.0f) *
                                   Math::Matrix4x4::Scaling(m_scaleX, m_scaleY, 1.0f);
    m_node->SetTransformation(matrix);
}

// --- mounting -----------------------------------------------------------------------------------

bool GameObject::Mount(GameObject* object)
{
    if (!object || object == this)
        return false;
    // A cleaned-up object never runs its clean-up again, so a mount on either side would outlive
    // the object it names.
    if (m_cleanedUp || object->m_cleanedUp)
        return false;
    // Riding on one of its own riders would make every move go round for ever.
    for (GameObject* support = m_mountSupport; support; support = support->m_mountSupport) {
        // With A riding on B and B on C, A.Mount(C) walks up from B to C and is refused here.
        if (support == object)
            return false;
    }
    // A second entry for the same rider would move it twice for one move of the support.
    if (object->m_mountSupport == this)
        return true;
    // Listed here first, all or nothing; taking it off its earlier support cannot fail.
    m_mountedObjects.push_back(object);
    // Has to come before the new support is stored, since it reads the earlier one from the same
    // pointer and then clears it.
    object->ForgetMountSupport();
    object->m_mountSupport = this;
    return true;
}

void GameObject::UnMount(GameObject* object)
{
    if (!object || object == this)
        return;
    auto it = std::find(m_mountedObjects.begin(), m_mountedObjects.end(), object);
    // An object that rides elsewhere, or nowhere, keeps its support pointer; only one listed here
    // is released.
    if (it == m_mountedObjects.end())
        return;
    object->m_mountSupport = nullptr;
    m_mountedObjects.erase(it);
}

// Null past the end, which lets a caller count up until it gets null. Indexes are not lasting:
// removing a rider moves the later ones down by one.
GameObject* GameObject::GetMount(std::size_t index) const
{
    return index < m_mountedObjects.size() ? m_mountedObjects[index] : nullptr;
}

// --- physics ------------------------------------------------------------------------------------

bool GameObject::AddPhysicalProperties(const Physics2D::MassProperties& massProperties, int solverKind)
{
    // An object has one body at a time; RemovePhysicalProperties has to clear the id before
    // another can be added.
    if (m_physicsId != 0)
        return false;
    Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame();
    if (!physics)
        return false;
    Core::Ptr<Physics2D::RigidBody> body = VW_NEW(Brightloom_GameObject)
        Physics2D::RigidBody(massProperties, solverKind, &GameObject::OnBodyTransform, &GameObject::OnBodyPostCollision, this);
    // The body is given the object's place and angle before it joins the engine, so it does not
    // start from its own initial ones.
    body->SetPosition(m_position);
    body->SetOrientation(m_rotationAngle);
    m_physicsId = physics->AddRigidBody(body.Get());
    // An id of 0 stands for no body, here and in the other tests of m_physicsId, so a refusal by
    // the engine leaves the object as if nothing had been added.
    return m_physicsId != 0;
}

bool GameObject::RemovePhysicalProperties()
{
    Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame();
    if (!physics || m_physicsId == 0)
        return false;
    physics->RemoveRigidBody(m_physicsId);
    m_physicsId = 0;
    return true;
}

void GameObject::SetMassProperties(const Physics2D::MassProperties& massProperties)
{
    if (Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame())
        physics->SetMassProperties(m_physicsId, massProperties);
}

Physics2D::MassProperties GameObject::GetMassProperties() const
{
    // These zeros are also the answer when there is no physics engine.
    Physics2D::MassProperties properties(0.0f, 0.0f, Math::Point2D(0.0f, 0.0f));
    if (Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame())
        physics->GetMassProperties(m_physicsId, properties);
    return properties;
}

bool GameObject::GetCenterOfMass(Math::Point2D& out) const
{
    Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame();
    return physics && physics->GetRigidBodyCenterOfMass(m_physicsId, out);
}

bool GameObject::SetVelocity(const Math::Vector2D& velocity)
{
    Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame();
    return physics && physics->SetRigidBodyVelocity(m_physicsId, velocity);
}

bool GameObject::GetVelocity(Math::Vector2D& out) const
{
    Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame();
    return physics && physics->GetRigidBodyVelocity(m_physicsId, out);
}

bool GameObject::SetAngularVelocity(float degreesPerSecond)
{
    Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame();
    return physics && physics->SetRigidBodyAngularVelocity(m_physicsId, degreesPerSecond);
}

// An answer of 0 can mean a body that does not turn as well as no engine or a failed query.
float GameObject::GetAngularVelocity() const
{
    float value = 0.0f;
    Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame();
    if (!physics || !physics->GetRigidBodyAngularVelocity(m_physicsId, value))
        return 0.0f;
    return value;
}

// Keeps the direction and replaces the length: a velocity of (3, 4) set to speed 10 becomes (6,
// 8).
bool GameObject::SetSpeed(float speed)
{
    Math::Vector2D velocity;
    if (!GetVelocity(velocity))
        return false;
    velocity.Normalize();
    return SetVelocity(velocity * speed);
}

float GameObject::GetSpeed() const
{
    Math::Vector2D velocity;
    return GetVelocity(velocity) ? velocity.GetLength() : 0.0f;
}

// Keeps the speed and replaces the direction, whose own length is divided out: a velocity of (3,
// 4) has length 5, so the direction (0, 2) gives (0, 5).
bool GameObject::SetVelocityDirection(const Math::Vector2D& direction)
{
    Math::Vector2D velocity;
    if (!GetVelocity(velocity))
        return false;
    Math::Vector2D unit = direction;
    unit.Normalize();
    return SetVelocity(unit * velocity.GetLength());
}

// On failure out is left as the caller had it.
bool GameObject::GetVelocityDirection(Math::Vector2D& out) const
{
    Math::Vector2D velocity;
    if (!GetVelocity(velocity))
        return false;
    velocity.Normalize();
    out = velocity;
    return true;
}

bool GameObject::AddForce(Physics2D::Force* force)
{
    Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame();
    int id = -1;
    return physics && physics->AddRigidBodyForce(m_physicsId, force, id);
}

bool GameObject::RemoveForce(int forceId)
{
    Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame();
    return physics && physics->RemoveRigidBodyForce(m_physicsId, forceId);
}

bool GameObject::RemoveAllForces()
{
    Physics2D::PhysicsEngine* physics = PhysicsEngineOfGame();
    return physics && physics->RemoveAllRigidBodyForces(m_physicsId);
}

// The context pointer is the one AddPhysicalProperties gave to the body. The cast from void* holds
// only while that is a GameObject pointer, so a body with these callbacks must not carry any other
// context.
int GameObject::OnBodyTransform(Physics2D::RigidBody* body, void* object)
{
    if (!body || !object)
        return 0;
    GameObject* self = static_cast<GameObject*>(object);
    // Read both before the first setter writes the body back.
    const Math::Point2D position = body->GetPosition();
    const float angle = body->GetOrientation();
    self->SetPosition(position);
    self->SetRotationAngle(angle);
    return 0;
}

// Works like OnBodyTransform, but through the old-state setters, so the collision engine takes the
// values as the object's old position and angle.
int GameObject::OnBodyPostCollision(Physics2D::RigidBody* body, void* object)
{
    if (!body || !object)
        return 0;
    GameObject* self = static_cast<GameObject*>(object);
    const Math::Point2D position = body->GetPosition();
    const float angle = body->GetOrientation();
    self->SetOldPosition(position);
    self->SetOldRotationAngle(angle);
    return 0;
}

// Puts back only the two function pointers. The context is not set here, so it must already name
// the body's game object. Null entries are skipped.
void GameObject::RestoreBodyCallbacks(const std::vector<Physics2D::RigidBody*>& bodies)
{
    for (Physics2D::RigidBody* body : bodies) {
        if (!body)
            continue;
        body->SetTransformCallback(&GameObject::OnBodyTransform);
        body->SetPostCollisionCallback(&GameObject::OnBodyPostCollision);
    }
}

// --- collision registration ---------------------------------------------------------------------

Collision2D::CollisionId GameObject::AddCollision(Collision2D::MainCollisionObject* object, std::int32_t layerIndex)
{
    Collision2D::CollisionEngine* collision = CollisionEngineOfGame();
    // Refused before the earlier registration is touched, so a failed call of this kind leaves the
    // object's present collision in place.
    if (!object || !collision)
        return 0;
    // One collision object per game object: the earlier one would stay in the engine with
    // nothing left that names it.
    RemoveCollision();
    // The owner is set first, so the object already carries it when it enters the engine.
    object->SetOwner(this);
    m_collisionId = collision->AddObject(object, layerIndex, m_position);
    return m_collisionId;
}

void GameObject::RemoveCollision()
{
    if (Collision2D::CollisionEngine* collision = CollisionEngineOfGame())
        collision->RemoveObject(m_collisionId);
    // Cleared even when there is no engine, so no stale id is left behind.
    m_collisionId = 0;
}

Collision2D::DynamicObject* GameObject::GetCollisionObject() const
{
    Collision2D::CollisionEngine* collision = CollisionEngineOfGame();
    if (!collision)
        return nullptr;
    // The id packs a layer and a number, and the number's range tells the kind: above
    // kDynamicObjectBase it is a dynamic object, between kTileMapBase and that base a tile map.
    const Collision2D::UnpackedCollisionId unpacked = Collision2D::UnpackCollisionId(m_collisionId);
    if (unpacked.low <= Collision2D::kDynamicObjectBase)
        return nullptr;
    Collision2D::CollisionLayer* layer = collision->GetLayer(unpacked.layer);
    // Taking off the base gives the number within the layer. Numbers start at 1, since the base
    // itself was refused above.
    return layer ? layer->GetDynamicObject(unpacked.low - Collision2D::kDynamicObjectBase) : nullptr;
}

Collision2D::TileMap* GameObject::GetTileMapCollisionObject() const
{
    Collision2D::CollisionEngine* collision = CollisionEngineOfGame();
    if (!collision)
        return nullptr;
    const Collision2D::UnpackedCollisionId unpacked = Collision2D::UnpackCollisionId(m_collisionId);
    // Both bounds are excluded, so a dynamic object's id gives null here, just as a tile map's id
    // does in GetCollisionObject.
    if (unpacked.low <= Collision2D::kTileMapBase || unpacked.low >= Collision2D::kDynamicObjectBase)
        return nullptr;
    Collision2D::CollisionLayer* layer = collision->GetLayer(unpacked.layer);
    return layer ? layer->GetTileMap(unpacked.low - Collision2D::kTileMapBase) : nullptr;
}

} // namespace Brightloom
