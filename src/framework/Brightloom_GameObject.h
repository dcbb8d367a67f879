// The base class of everything that lives in a level's layer: framework sprites, texts, particle
// systems, cameras, shapes, sounds and every sprite class of the game.
//
// A game object keeps its transformation in four places at once: its own fields, its scene node's
// local matrix, its dynamic collision object (by collision id) and its rigid body (by physics
// handle). Every setter writes all four and carries the move to the objects mounted on it; the
// rigid body reports back through two callbacks that call the same setters from inside the
// physics engine's step.
//
// Design notes:
// - Its layer owns it (one counted reference in the layer's id map); the layer starts it, gives
//   it its per-frame update and ends it (OnEnd, then Cleanup). Cleanup runs once and takes the
//   object out of the collision and physics engines, its mounts and its layer.
// - Mounting keeps a forest: an object is mounted on at most one support and at most once, and a
//   mount that would close a cycle is refused, so every move reaches each object once.
// - A copy gets its own collision object and rigid body (never the source's), and none at all when
//   the source was cleaned up, since nothing would remove them again.
// - The id counter is the game's (GetGameObjectIdCounter): each level numbers its objects from 0.
#pragma once

#include "collision/Collision_Utilities.h"
#include "framework/Brightloom_CollisionResults.h"
#include "framework/Lua_ScriptEngine.h"
#include "core/Core_Object.h"
#include "math/Math_Color.h"
#include "math/Math_Vector2D.h"

#include <cstdint>
#include <string>
#include <vector>

class LuaScript;

namespace Core {
class File;
}

namespace Engine {
class TransformationGroup;
}

namespace Input {
class Keyboard;
class Mouse;
}

namespace Collision2D {
class DynamicObject;
class MainCollisionObject;
class TileMap;
}

namespace Physics2D {
class Force;
class MassProperties;
class RigidBody;
}

namespace Brightloom {

class KelPlayer;
class Layer;

// The per-object network component list that the network layer fills while an object is
// replicated; the framework only creates and holds it.
class KelComponentManager : public Core::Object {
public:
    const char* GetClassName() const override { return "Brightloom::KelComponentManager"; }
    std::size_t GetSize() const override { return sizeof(KelComponentManager); }
};

class GameObject : public Core::Object {
public:
    static const char ScriptClassName[];

    GameObject();
    GameObject(const GameObject& source);
    GameObject& operator=(const GameObject&) = delete;
    // Runs Cleanup (nothing when it already ran), then releases the node, the component manager
    // and the network identity.
    ~GameObject() override;

    static Core::Object* Create();
    // Sets the id counter back to 0.
    static void ResetIdCounter();

    // Core::Object's slots.
    void* GetScript() override;
    void PushToScript(lua_State* state) override;
    Core::Object* Clone() override;
    const char* GetClassName() const override { return "Brightloom::GameObject"; }
    std::size_t GetSize() const override { return sizeof(GameObject); }
    std::size_t GetHeldBytes() const override;
    const char* GetScriptClassName() const override { return ScriptClassName; }

    // Slots 9 to 26, in their order.
    virtual void Destroy();
    virtual void Reserved10() {}
    virtual void NetworkSave(Core::File& file);
    virtual void NetworkLoad(Core::File& file);
    virtual bool Reserved13() { return true; }
    virtual void NetworkSyncSend(Core::File& file);
    virtual void NetworkSyncReceive(Core::File& file);
    virtual void OnStart();
    virtual void OnEnd();
    virtual void FrameUpdate(float dt);
    virtual void Update(float dt);
    // Replaces the component manager; answers whether this machine is the network server.
    virtual bool CreateComponentManager(void* unused);
    virtual void Cleanup();
    virtual void PostUpdate(float dt) { (void)dt; }
    virtual void PrePhysics(float dt) { (void)dt; }
    virtual void Reserved24(void* argument) { (void)argument; }
    virtual void ApplyColor(float dt) { (void)dt; }
    virtual void Reserved26() {}

    // Name, id, layer.
    // Moves the object in its layer's name index first; when memory refuses either step, the
    // object keeps its name and its listing.
    void SetName(std::string name);
    const std::string& GetName() const { return m_name; }
    std::uint32_t GetID() const { return m_id; }
    Layer* GetLayer() const { return m_layer; }
    // Only the layer sets it.
    void SetLayer(Layer* layer) { m_layer = layer; }

    // Appearance and life.
    void SetZOrder(float z) { m_zOrder = z; }
    float GetZOrder() const { return m_zOrder; }
    void SetOpacity(float opacity) { m_opacity = opacity; }
    float GetOpacity() const { return m_opacity; }
    void SetModulationColor(const Math::Color& color) { m_modulationColor = color; }
    const Math::Color& GetModulationColor() const { return m_modulationColor; }
    void SetLifeTime(float seconds) { m_lifeTime = seconds; }
    float GetLifeTime() const { return m_lifeTime; }
    float GetAge() const { return m_age; }
    void ResetAge() { m_age = 0.0f; }
    void SetVisible(bool visible);
    bool GetVisible() const;
    bool IsDestroyed() const { return m_destroyed; }
    bool IsDestroyRequested() const { return m_destroyRequested; }
    bool IsCleanedUp() const { return m_cleanedUp; }

    // Transformation.
    void SetPosition(const Math::Point2D& position);
    void SetPositionXY(float x, float y) { SetPosition(Math::Point2D(x, y)); }
    void SetPositionX(float x) { SetPosition(Math::Point2D(x, m_position.y)); }
    void SetPositionY(float y) { SetPosition(Math::Point2D(m_position.x, y)); }
    // As SetPosition, but the collision object takes the point as the start of its swept motion.
    void SetOldPosition(const Math::Point2D& position);
    const Math::Point2D& GetPosition() const { return m_position; }
    float GetPositionX() const { return m_position.x; }
    float GetPositionY() const { return m_position.y; }
    void SetRotationAngle(float degrees);
    void SetOldRotationAngle(float degrees);
    float GetRotationAngle() const { return m_rotationAngle; }
    void SetDirection(const Math::Vector2D& direction);
    void SetDirectionX(float x);
    void SetDirectionY(float y);
    Math::Vector2D GetDirection() const;
    float GetDirectionX() const { return GetDirection().x; }
    float GetDirectionY() const { return GetDirection().y; }
    void SetCenter(const Math::Point2D& center);
    const Math::Point2D& GetCenter() const { return m_center; }
    void SetScale(float x, float y);
    void SetScaleX(float x) { SetScale(x, m_scaleY); }
    void SetScaleY(float y) { SetScale(m_scaleX, y); }
    float GetScaleX() const { return m_scaleX; }
    float GetScaleY() const { return m_scaleY; }
    // Off: the node keeps its matrix (the frame's transform pass leaves it alone) while the
    // collision object and the body still follow every setter.
    void SetTransformEnabled(bool enabled) { m_transformEnabled = enabled; }
    bool GetTransformEnabled() const { return m_transformEnabled; }
    // Rebuilds the node's matrix from the transformation (nothing when transform is disabled).
    void UpdateTransformation();
    // Follows a support that moved by `offset` and turned by `change` degrees about `pivot`.
    void MoveWithSupport(const Math::Point2D& pivot, const Math::Vector2D& offset, float change);
    Engine::TransformationGroup* GetNode() const { return m_node.Get(); }

    // Mounting. Mount takes the object off an earlier support, lists it once and refuses a mount
    // that would make this object ride on itself.
    bool Mount(GameObject* object);
    void UnMount(GameObject* object);
    // Null at or beyond the count.
    GameObject* GetMount(std::size_t index) const;
    std::size_t GetMountsCount() const { return m_mountedObjects.size(); }
    bool IsMounted() const { return m_mountSupport != nullptr; }
    GameObject* GetMountSupport() const { return m_mountSupport; }

    // Physics.
    bool AddPhysicalProperties(const Physics2D::MassProperties& massProperties, int solverKind);
    bool RemovePhysicalProperties();
    void SetMassProperties(const Physics2D::MassProperties& massProperties);
    Physics2D::MassProperties GetMassProperties() const;
    bool GetCenterOfMass(Math::Point2D& out) const;
    bool SetVelocity(const Math::Vector2D& velocity);
    bool GetVelocity(Math::Vector2D& out) const;
    bool SetAngularVelocity(float degreesPerSecond);
    float GetAngularVelocity() const;
    bool SetSpeed(float speed);
    float GetSpeed() const;
    bool SetVelocityDirection(const Math::Vector2D& direction);
    bool GetVelocityDirection(Math::Vector2D& out) const;
    // The engine takes the force over.
    bool AddForce(Physics2D::Force* force);
    bool RemoveForce(int forceId);
    bool RemoveAllForces();
    static int OnBodyTransform(Physics2D::RigidBody* body, void* object);
    static int OnBodyPostCollision(Physics2D::RigidBody* body, void* object);
    // Callbacks are not saved; the game puts them back after loading the physics engine.
    static void RestoreBodyCallbacks(const std::vector<Physics2D::RigidBody*>& bodies);

    // Collision registration. AddCollision removes the earlier collision object first; on
    // success the collision layer owns the object, on failure (id 0) the caller keeps it.
    Collision2D::CollisionId AddCollision(Collision2D::MainCollisionObject* object, std::int32_t layerIndex);
    void RemoveCollision();
    Collision2D::DynamicObject* GetCollisionObject() const;
    Collision2D::TileMap* GetTileMapCollisionObject() const;
    Collision2D::CollisionId GetCollisionId() const { return m_collisionId; }
    std::uint32_t GetPhysicsId() const { return m_physicsId; }

    // Network identity: held while the object is replicated in a network session.
    Core::Object* GetNetworkIdentity() const { return m_networkIdentity.Get(); }
    void SetNetworkIdentity(Core::Object* identity) { m_networkIdentity = identity; }
    bool IsNetworkObject() const { return m_networkIdentity.Get() != nullptr; }
    // A network identity while this machine is not the session's server.
    bool IsReplicatedOnClient() const;
    void SetNetworkTarget(const Math::Point2D& position, float angle)
    {
        m_networkTargetPosition = position;
        m_networkTargetAngle = angle;
    }
    KelComponentManager* GetComponentManager() const { return m_componentManager.Get(); }

    // Script state of the object (loading comes with the per-object scripts).
    const std::string& GetScriptName() const { return m_scriptName; }
    bool IsScriptEnabled() const { return m_scriptEnabled; }
    void SetScriptEnabled(bool enabled) { m_scriptEnabled = enabled; }
    bool IsScriptLoaded() const { return m_scriptLoaded; }
    bool IsScriptCloned() const { return m_scriptCloned; }
    LuaScript* GetCloneSourceScript() const { return m_cloneSourceScript; }
    const std::vector<Core::Ptr<Core::Object>>& GetManagedObjects() const { return m_managedObjects; }
    const std::vector<std::string>& GetManagedObjectNames() const { return m_managedObjectNames; }
    const std::string& GetNetworkPrototypeTag() const { return m_networkPrototypeTag; }

    // Collision queries: the results of the object's dynamic collision object in the last pass.
    CollisionResults GetCollisionResults() const;
    bool IsInCollision() const;
    // Saving, network forms and per-object scripts.
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    // Reads an int32 count and that many game-object references; false (the file failed, objects
    // untouched) on a bad count or element.
    static bool ReadObjectVector(Core::File& file, std::vector<GameObject*>& objects);
    // Loads the script named by the script name (the compiled chunk of an earlier load of the same
    // file when there is one), with the object as its "self", then calls "Constructor" unless asked
    // to skip it.
    void LoadScript(bool skipConstructor);
    void SetScript(const std::string& name) { m_scriptName = name; }
    // Turns the script on and loads it with the "Constructor" call.
    void RunScript();
    // The object holds one reference on the managed object until Cleanup; null is ignored.
    void AddManagedObject(Core::Object* object, const std::string& name);
    // The file that SaveNetworkData and LoadNetworkData use; the network layer sets it around each
    // network operation and clears it afterwards.
    void SetNetworkDataFile(Core::File* file) { m_networkDataFile = file; }
    Core::File* GetNetworkDataFile() const { return m_networkDataFile; }
    // A new identity with the same object number for the player (null: the local player); false
    // without an identity or a player. Players exist only inside a running session.
    bool ChangeNetworkOwner(KelPlayer* player);
    Core::Ptr<Input::Keyboard> GetNetworkKeyboard() const;
    Core::Ptr<Input::Mouse> GetNetworkMouse() const;
    // Script entries.
    int ScriptSetScript(lua_State* state);
    int ScriptRunScript(lua_State* state);
    int ScriptAddManagedObject(lua_State* state);
    int SaveNetworkData(lua_State* state);
    int LoadNetworkData(lua_State* state);
    int ScriptGetNetworkOwner(lua_State* state);
    // The "GameObject" script table and the records it shares with the tables of derived classes
    // (Brightloom_GameObjectBindings.cpp, Brightloom_GameObjectQueryBindings.cpp).
    int ScriptObjectFunction(lua_State* state);
    int ScriptMount(lua_State* state);
    int ScriptGetMount(lua_State* state);
    int ScriptUnMount(lua_State* state);
    int ScriptGetMountsCount(lua_State* state);
    int ScriptIsMounted(lua_State* state);
    int ScriptGetMountSupport(lua_State* state);
    int ScriptGetLayer(lua_State* state);
    int ScriptSetName(lua_State* state);
    int ScriptGetName(lua_State* state);
    int ScriptGetID(lua_State* state);
    int ScriptSetLifeTime(lua_State* state);
    int ScriptGetLifeTime(lua_State* state);
    int ScriptGetAge(lua_State* state);
    int ScriptResetAge(lua_State* state);
    int ScriptSetVisible(lua_State* state);
    int ScriptGetVisible(lua_State* state);
    int ScriptDestroy(lua_State* state);
    int ScriptIsDestroyed(lua_State* state);
    int ScriptSetPosition(lua_State* state);
    int ScriptSetPositionX(lua_State* state);
    int ScriptSetPositionY(lua_State* state);
    int ScriptGetPosition(lua_State* state);
    int ScriptGetPositionX(lua_State* state);
    int ScriptGetPositionY(lua_State* state);
    int ScriptSetOldPosition(lua_State* state);
    int ScriptSetZOrder(lua_State* state);
    int ScriptGetZOrder(lua_State* state);
    int ScriptSetRotationAngle(lua_State* state);
    int ScriptSetOldRotationAngle(lua_State* state);
    int ScriptGetRotationAngle(lua_State* state);
    int ScriptSetDirection(lua_State* state);
    int ScriptSetDirectionX(lua_State* state);
    int ScriptSetDirectionY(lua_State* state);
    int ScriptGetDirection(lua_State* state);
    int ScriptGetDirectionX(lua_State* state);
    int ScriptGetDirectionY(lua_State* state);
    int ScriptSetScale(lua_State* state);
    int ScriptSetScaleX(lua_State* state);
    int ScriptSetScaleY(lua_State* state);
    int ScriptGetScale(lua_State* state);
    int ScriptGetScaleX(lua_State* state);
    int ScriptGetScaleY(lua_State* state);
    int ScriptSetCenter(lua_State* state);
    int ScriptSetCenterX(lua_State* state);
    int ScriptSetCenterY(lua_State* state);
    int ScriptGetCenter(lua_State* state);
    int ScriptGetCenterX(lua_State* state);
    int ScriptGetCenterY(lua_State* state);
    int ScriptSetModulationColor(lua_State* state);
    int ScriptSetModulationR(lua_State* state);
    int ScriptSetModulationG(lua_State* state);
    int ScriptSetModulationB(lua_State* state);
    int ScriptGetModulationColor(lua_State* state);
    int ScriptGetModulationR(lua_State* state);
    int ScriptGetModulationG(lua_State* state);
    int ScriptGetModulationB(lua_State* state);
    int ScriptSetOpacity(lua_State* state);
    int ScriptGetOpacity(lua_State* state);
    int ScriptAddCollision(lua_State* state);
    int ScriptRemoveCollision(lua_State* state);
    int ScriptObjectInCollision(lua_State* state);
    int ScriptGetCollisionId(lua_State* state);
    int ScriptGetCollisionObject(lua_State* state);
    int ScriptGetTileMapCollisionObject(lua_State* state);
    int ScriptAddPhysicalProperties(lua_State* state);
    int ScriptRemovePhysicalProperties(lua_State* state);
    int ScriptSetMassProperties(lua_State* state);
    int ScriptGetMassProperties(lua_State* state);
    int ScriptGetCenterOfMass(lua_State* state);
    int ScriptSetVelocity(lua_State* state);
    int ScriptGetVelocity(lua_State* state);
    int ScriptSetAngularVelocity(lua_State* state);
    int ScriptGetAngularVelocity(lua_State* state);
    int ScriptSetSpeed(lua_State* state);
    int ScriptGetSpeed(lua_State* state);
    int ScriptSetVelocityDirection(lua_State* state);
    int ScriptGetVelocityDirection(lua_State* state);
    int ScriptAddForce(lua_State* state);
    int ScriptRemoveForce(lua_State* state);
    int ScriptRemoveAllForces(lua_State* state);
    int ScriptGetPhysicsId(lua_State* state);
    int ScriptGetNetworkKeyboard(lua_State* state);
    int ScriptGetNetworkMouse(lua_State* state);
    int ScriptChangeNetworkOwner(lua_State* state);
    int ScriptGetNumberOfCollidedSprites(lua_State* state);
    int ScriptGetNumberOfCollidedCircles(lua_State* state);
    int ScriptGetNumberOfCollidedLineSegments(lua_State* state);
    int ScriptGetNumberOfCollidedTileMaps(lua_State* state);
    int ScriptGetCollidedSprite(lua_State* state);
    int ScriptGetCollidedTileMap(lua_State* state);
    int ScriptIsCollidedWithSprite(lua_State* state);
    int ScriptIsCollidedWithSpriteLineSegment(lua_State* state);
    int ScriptIsCollidedWithSpriteCircle(lua_State* state);
    int ScriptIsCollidedWithLineSegment(lua_State* state);
    int ScriptIsCollidedWithCircle(lua_State* state);
    int ScriptIsCollidedWithTileMap(lua_State* state);
    int ScriptIsMyLineSegmentCollided(lua_State* state);
    int ScriptIsMyCircleCollided(lua_State* state);
    int ScriptGetTileMapNewEntries_UsingBoundingRectangle(lua_State* state);
    int ScriptGetTileMapStaticEntries_UsingBoundingRectangle(lua_State* state);
    int ScriptGetTileMapNewEntries_UsingHotSpot(lua_State* state);
    int ScriptGetTileMapStaticEntries_UsingHotSpot(lua_State* state);
    int ScriptGetCollidedCircleData(lua_State* state);
    int ScriptGetCollidedLineSegmentData(lua_State* state);
    int ScriptGetCollidedTileMapData(lua_State* state);
    int ScriptGetCollidedSpriteData(lua_State* state);
    // Shared by every derived table that lists "Clone"; see Brightloom_GameObjectScriptTables.h.
    int ScriptClone(lua_State* state);

    // Network replication: the name of the prototype the object is replicated from.
    void SetNetworkPrototypeTag(const std::string& name) { m_networkPrototypeTag = name; }

protected:
    // Calls the named hook of the object's script when the script is enabled and loaded, with dt
    // as its one argument when dt is given.
    void CallScriptHook(const char* name, float* dt);

private:
    void MoveCollisionAndBody(bool old, bool position, bool orientation);
    void ForgetMountSupport();
    // Saving, network forms and per-object scripts.
    // The script is enabled, present, flagged loaded and has a file loaded into it.
    bool ScriptRuns() const;
    // LoadScript for a script name that came from a file or a peer: a name that is not a plain file
    // name of an existing text script is refused (the file fails with the reason, the object goes
    // on without the script) instead of reaching the loader's error box.
    bool LoadOutsideScript(Core::File& file, bool skipConstructor);
    // Applies mounts read from a file through the mount rules; false fails the file.
    bool ApplyLoadedMounts(Core::File& file, const std::vector<GameObject*>& mounted, GameObject* support);

    std::vector<Core::Ptr<Core::Object>> m_managedObjects;
    std::vector<std::string> m_managedObjectNames;
    bool m_scriptCloned = false;
    LuaScript* m_cloneSourceScript = nullptr;
    LuaScript* m_script = nullptr;
    std::string m_scriptName;
    bool m_scriptEnabled = false;
    bool m_scriptLoaded = false;
    Core::File* m_networkDataFile = nullptr;
    Core::Ptr<Engine::TransformationGroup> m_node;
    Core::Ptr<KelComponentManager> m_componentManager;
    Math::Point2D m_position;
    Math::Point2D m_center;
    float m_rotationAngle = 0.0f;
    Core::Ptr<Core::Object> m_networkIdentity;
    std::vector<GameObject*> m_mountedObjects;
    GameObject* m_mountSupport = nullptr;
    Layer* m_layer = nullptr;
    std::string m_name;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_opacity = 1.0f;
    Math::Color m_modulationColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_lifeTime = 0.0f;
    float m_age = 0.0f;
    float m_zOrder = 0.0f;
    std::uint32_t m_id = 0;
    Collision2D::CollisionId m_collisionId = 0;
    std::uint32_t m_physicsId = 0;
    bool m_destroyed = false;
    bool m_destroyRequested = false;
    bool m_transformEnabled = true;
    bool m_cleanedUp = false;
    Math::Point2D m_networkTargetPosition;
    float m_networkTargetAngle = 0.0f;
    bool m_applyNetworkTarget = false;
    std::string m_networkPrototypeTag = "0";
};

// Calls "OnClone" in the copy's script with the source as its one argument, when the copy's
// script is enabled and loaded. The source is pushed whatever the state holds: the copy's thread
// is not the one running, where a refused push would raise with no handler.
void CallOnCloneHook(GameObject& copy, GameObject& source);

} // namespace Brightloom
