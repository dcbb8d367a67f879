// One depth plane of a level. A layer holds game objects, each in exactly one layer, indexed by id
// (ascending id is creation order, the order of every per-object pass) and by name; its scene
// group parents the objects' nodes, so the layer's z order, scale and rotation apply to all of
// them; and it owns one collision layer of the collision engine.
//
// Objects never enter or leave in the middle of a pass: adding and removing only queue, and the
// layer takes in and lets go of queued objects at the start of its update (OnStart for the new,
// OnEnd and Cleanup for the removed). Objects queued while objects are taken in (from an OnStart)
// are taken in by the same update.
#pragma once

#include "core/Core_Object.h"
#include "framework/Brightloom_GameObject.h"
#include "math/Math_Color.h"
#include "math/Math_Vector2D.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Engine {
class TransformationGroup;
}

namespace Brightloom {

class KelPlayer;

class Layer : public Core::Object {
public:
    static const char ScriptClassName[];

    // No collision layer: the class factory's, filled by Load.
    Layer();
    // Asks the collision engine for a collision layer of its own.
    explicit Layer(float zOrder);
    // Runs Cleanup (nothing the second time).
    ~Layer() override;

    static Core::Object* Create();

    const char* GetClassName() const override { return "Brightloom::Layer"; }
    std::size_t GetSize() const override { return sizeof(Layer); }
    const char* GetScriptClassName() const override { return ScriptClassName; }

    // An empty per-frame hook, run by Update after the queues and before the objects' updates.
    virtual void OnUpdate(float dt) { (void)dt; }
    // Once: Cleanup of every object in ascending id, then the static shapes leave the collision
    // engine.
    virtual void Cleanup();

    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    float GetZOrder() const { return m_zOrder; }
    void SetZOrder(float z);
    void SetScale(float x, float y);
    float GetScaleX() const { return m_scaleX; }
    float GetScaleY() const { return m_scaleY; }
    void SetRotation(float degrees);
    float GetRotation() const { return m_rotation; }
    void SetIndex(std::int32_t index) { m_index = index; }
    std::int32_t GetIndex() const { return m_index; }
    std::uint8_t GetCollisionId() const { return m_collisionLayerId; }
    bool IsCleanedUp() const { return m_cleanedUp; }
    Engine::TransformationGroup* GetSceneGroup() const { return m_sceneGroup.Get(); }
    // Rebuilds the scene group's matrix: scaled, then turned about the layer origin, then moved to
    // the layer's depth.
    void UpdateTransformation();

    // Sets up the grid of the layer's collision layer and keeps the values.
    void SetCollisionProperties(const Math::Vector2D& origin, std::int32_t width, std::int32_t height,
                                std::int32_t cellSize);

    // Refused silently for null, an object already in a layer, a destroyed object, and a
    // replication the network refuses.
    void AddGameObject(GameObject* object, bool replicate = false, KelPlayer* owner = nullptr);
    // All or nothing: when memory refuses, the object is neither queued nor listed by name and
    // names no layer.
    void QueueGameObjectAddition(GameObject* object);
    // Refused silently for null, an object of another layer or none, a destroyed object, and (for
    // a network object) a machine that is not the server or a network that refuses.
    void RemoveGameObject(GameObject* object);
    void QueueGameObjectRemoval(GameObject* object);
    // Moves a listed object from its old name to its new one in the name index, or, when memory
    // refuses, leaves it listed under the old (the std::bad_alloc goes on).
    void RenameGameObject(GameObject* object, const std::string& oldName, const std::string& newName);
    // Null unless this machine serves a network game that knows the prototype.
    GameObject* AddNetworkGameObject(const std::string& prototypeName, KelPlayer* owner);

    void GetGameObjects(std::vector<GameObject*>& out) const;
    void GetGameObjectsByName(const std::string& name, std::vector<GameObject*>& out) const;
    // Objects held (queued additions not counted).
    std::size_t GetGameObjectsCount() const { return m_objectsById.size(); }
    std::size_t GetAdditionQueueLength() const { return m_additionQueue.size(); }
    std::size_t GetRemovalQueueLength() const { return m_removalQueue.size(); }

    // The per-object passes, each in ascending id.
    void Update(float dt);
    void PostUpdateObjects(float dt);
    void PrePhysicsObjects(float dt);
    void UpdateTransforms();
    void EndGameObjects();

    // Script entries of the "Layer" table.
    int ScriptSetName(lua_State* state);
    int ScriptGetName(lua_State* state);
    int ScriptSetZOrder(lua_State* state);
    int ScriptGetZOrder(lua_State* state);
    int ScriptSetScale(lua_State* state);
    int ScriptGetScale(lua_State* state);
    int ScriptSetRotation(lua_State* state);
    int ScriptGetRotation(lua_State* state);
    int ScriptGetIndex(lua_State* state);
    int ScriptAddGameObject(lua_State* state);
    int ScriptAddNetworkGameObject(lua_State* state);
    int ScriptRemoveGameObject(lua_State* state);
    int ScriptSetCollisionProperties(lua_State* state);
    int ScriptGetCollisionId(lua_State* state);
    int ScriptGetGameObjects(lua_State* state);
    int ScriptGetGameObjectsCount(lua_State* state);

    // Static collision shapes: segments and circles of the layer's collision layer, added by hand
    // or read from a collision file. Each returns the new collision id, 0 when the layer has no
    // collision layer or the engine refuses the shape.
    Collision2D::CollisionId AddStaticLineSegment(const Math::Vector2D& start, const Math::Vector2D& end,
                                                  std::uint8_t zGroup, std::int32_t userId);
    Collision2D::CollisionId AddStaticCircle(const Math::Vector2D& centre, float radius, std::uint8_t zGroup,
                                             std::int32_t userId);
    // Adds every shape of the file, or none when any part of it is refused (the log says why).
    // True when the file was read whole.
    bool ReadInformation_StaticCollision(const std::string& path);
    int ScriptAddCollisionData(lua_State* state);
    int ScriptReadInformation_StaticCollision(lua_State* state);

    // Collision-data display and id lookup (Brightloom_LayerCollisionDisplay.cpp). Visible: a
    // circle or line object in this layer for every static shape not yet shown (empty slots are
    // skipped); hidden: all of them are destroyed. The display objects are held counted, so a list
    // never points at a freed object.
    void SetVisibleCollisionData(bool visible);
    bool GetVisibleCollisionData() const { return m_visibleCollisionData; }
    void SetCollisionDataColor(const Math::Color& color);
    const Math::Color& GetCollisionDataColor() const { return m_collisionDataColor; }
    void SetVisibleLayerPartition(bool visible) { m_visibleLayerPartition = visible; }
    bool GetVisibleLayerPartition() const { return m_visibleLayerPartition; }
    void SetLayerPartitionColor(const Math::Color& color);
    const Math::Color& GetLayerPartitionColor() const { return m_layerPartitionColor; }
    const std::vector<Core::Ptr<GameObject>>& GetCollisionDataCircles() const { return m_collisionDataCircles; }
    const std::vector<Core::Ptr<GameObject>>& GetCollisionDataLines() const { return m_collisionDataLines; }
    // The object of the id map with that id, or null.
    GameObject* GetGameObjectById(std::int32_t id) const;
    int ScriptSetVisibleCollisionData(lua_State* state);
    int ScriptGetVisibleCollisionData(lua_State* state);
    int ScriptSetCollisionDataColor(lua_State* state);
    int ScriptGetCollisionDataColor(lua_State* state);
    int ScriptSetVisibleLayerPartition(lua_State* state);
    int ScriptGetVisibleLayerPartition(lua_State* state);
    int ScriptSetLayerPartitionColor(lua_State* state);
    int ScriptGetLayerPartitionColor(lua_State* state);
    // The layer's collision layer of the collision engine; no result when it has none.
    int ScriptGetLayerCollision(lua_State* state);
    // Saved games: the name and id indexes, the queues and the collision grid values; Load
    // refuses an id map whose objects carry other ids and objects of another layer. An object
    // still being read when its layer comes in has no id yet: IdsAgree checks it afterwards.
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    // True when every object of the id map carries the id it is listed under; otherwise false,
    // with the first disagreeing id.
    bool IdsAgree(std::int32_t& disagreeing) const;
    // The objects of both queues, addition queue first.
    void GetQueuedGameObjects(std::vector<GameObject*>& out) const;

private:
    // The objects listed under one name, in the order they were listed (the order of
    // GetGameObjectsByName and of saved games), with where each one sits in that order, so that
    // dropping one never walks the others: a layer letting go of N objects of one name pays for N.
    // A list read from a file may name an object more than once; each listing has its position.
    struct NameList {
        std::list<Core::Ptr<GameObject>> objects;
        std::unordered_multimap<const GameObject*, std::list<Core::Ptr<GameObject>>::iterator> positions;
    };

    void TakeIn(GameObject* object);
    // Adds a display object for every static shape not yet shown (SetVisibleCollisionData).
    void ShowNewCollisionData();
    void LetGo(GameObject* object);
    // Lists the object last under that name; nothing changes when it throws.
    void AddToNameIndex(GameObject* object, const std::string& name);
    // Drops every listing of the object under that name, allocating nothing; true when it was
    // listed there.
    bool DropFromNameIndex(GameObject* object, const std::string& name);
    bool IsInNameIndex(const GameObject* object, const std::string& name) const;

    Core::Ptr<Engine::TransformationGroup> m_sceneGroup;
    std::vector<Core::Ptr<GameObject>> m_additionQueue;
    std::vector<Core::Ptr<GameObject>> m_removalQueue;
    std::map<std::int32_t, Core::Ptr<GameObject>> m_objectsById;
    std::map<std::string, NameList> m_objectsByName;
    std::string m_name;
    float m_zOrder = 0.0f;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_rotation = 0.0f;
    std::int32_t m_index = 0;
    bool m_cleanedUp = false;
    std::uint8_t m_collisionLayerId = 0;
    bool m_hasCollisionLayer = false;
    Math::Color m_collisionDataColor{0.0f, 0.0f, 0.0f, 1.0f};
    Math::Color m_layerPartitionColor{0.0f, 0.0f, 0.0f, 1.0f};
    Math::Vector2D m_collisionOrigin;
    std::int32_t m_collisionWidth = 1;
    std::int32_t m_collisionHeight = 1;
    std::int32_t m_cellSize = 1;
    // Collision-data display.
    std::vector<Core::Ptr<GameObject>> m_collisionDataCircles;
    std::vector<Core::Ptr<GameObject>> m_collisionDataLines;
    std::vector<Core::Ptr<GameObject>> m_partitionDisplayObjects;
    bool m_visibleCollisionData = false;
    bool m_visibleLayerPartition = false;
    // The first static slot of each kind not yet looked at by the display.
    std::int32_t m_nextDisplayedCircleSlot = 1;
    std::int32_t m_nextDisplayedSegmentSlot = 1;
};

} // namespace Brightloom
