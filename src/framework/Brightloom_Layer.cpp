/*
 * Keeps a layer's set of game objects consistent while scripts and network code add and remove
 * them. Adding sets the object's layer pointer, name listing and queue entry at once, but the
 * scene group and id map change only when Update drains the queues. Removing is split the same
 * way: the name listing goes at once, the rest in Update. The collision engine and network are
 * looked up through the running game at each use, so the code also runs without them. The Script
 * methods check their Lua arguments and hand over to the C++ methods, returning the number of
 * results they pushed.
 */
#include "framework/Brightloom_Layer.h"

#include "collision/Collision_Engine.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "math/Math_Matrix4x4.h"
#include "math/Math_ScriptValues.h"

#include <lua.hpp>

#include <algorithm>
#include <iterator>

namespace Brightloom {

namespace {

VW_REGISTER_CLASS_NAMED(s_layerRegistration, &Layer::Create, "Brightloom::Layer");

// Null when no game exists as well as when the game has no engine, so callers need a single test.
Collision2D::CollisionEngine* CollisionEngineOfGame()
{
    Game* game = Game::GetInstance();
    return game ? game->GetCollisionEngine() : nullptr;
}

KelNet* NetworkOfGame()
{
    Game* game = Game::GetInstance();
    return game ? game->GetNetworkEngine() : nullptr;
}

} // namespace

const char Layer::ScriptClassName[] = "Layer";

// The pair of nulls ends the table, so new entries go above it. The strings are the names scripts
// call; changing one breaks scripts that use it.
const Core::ScriptMethodRecord<Layer> kLayerScriptMethods[] = {
    {"SetName", &Layer::ScriptSetName},
    {"GetName", &Layer::ScriptGetName},
    {"SetZOrder", &Layer::ScriptSetZOrder},
    {"GetZOrder", &Layer::ScriptGetZOrder},
    {"SetScale", &Layer::ScriptSetScale},
    {"GetScale", &Layer::ScriptGetScale},
    {"SetRotation", &Layer::ScriptSetRotation},
    {"GetRotation", &Layer::ScriptGetRotation},
    {"GetIndex", &Layer::ScriptGetIndex},
    {"GetLayerCollision", &Layer::ScriptGetLayerCollision},
    {"AddGameObject", &Layer::ScriptAddGameObject},
    {"AddNetworkGameObject", &Layer::ScriptAddNetworkGameObject},
    {"RemoveGameObject", &Layer::ScriptRemoveGameObject},
    {"SetCollisionProperties", &Layer::ScriptSetCollisionProperties},
    {"GetCollisionId", &Layer::ScriptGetCollisionId},
    {"GetGameObjects", &Layer::ScriptGetGameObjects},
    {"GetGameObjectsCount", &Layer::ScriptGetGameObjectsCount},
    // Static collision shapes.
    {"AddCollisionData", &Layer::ScriptAddCollisionData},
    {"ReadInformation_StaticCollision", &Layer::ScriptReadInformation_StaticCollision},
    // Collision-data display.
    {"SetVisibleCollisionData", &Layer::ScriptSetVisibleCollisionData},
    {"GetVisibleCollisionData", &Layer::ScriptGetVisibleCollisionData},
    {"SetCollisionDataColor", &Layer::ScriptSetCollisionDataColor},
    {"GetCollisionDataColor", &Layer::ScriptGetCollisionDataColor},
    {"SetVisibleLayerPartition", &Layer::ScriptSetVisibleLayerPartition},
    {"GetVisibleLayerPartition", &Layer::ScriptGetVisibleLayerPartition},
    {"SetLayerPartitionColor", &Layer::ScriptSetLayerPartitionColor},
    {"GetLayerPartitionColor", &Layer::ScriptGetLayerPartitionColor},
    {nullptr, nullptr},
};

static const Core::ScriptClass<Layer> s_layerScript(Layer::ScriptClassName, kLayerScriptMethods);

Layer::Layer()
{
    m_sceneGroup = VW_NEW(Brightloom_Layer) Engine::TransformationGroup();
    UpdateTransformation();
}

Layer::Layer(float zOrder) : m_zOrder(zOrder)
{
    m_sceneGroup = VW_NEW(Brightloom_Layer) Engine::TransformationGroup();
    if (Collision2D::CollisionEngine* collision = CollisionEngineOfGame()) {
        const std::int32_t index = collision->AddLayer();
        // A negative index means no collision layer was given. Zero is a real id and also the
        // field's default, so m_hasCollisionLayer, not the id, tells whether the layer has one.
        if (index >= 0) {
            m_collisionLayerId = static_cast<std::uint8_t>(index);
            m_hasCollisionLayer = true;
        }
    }
    UpdateTransformation();
}

Layer::~Layer()
{
    // The qualified name makes plain that Layer's own version runs: in a destructor, an override
    // in a derived class is no longer reached.
    Layer::Cleanup();
    // Objects still queued never joined; they must not keep naming a layer that is gone.
    for (const Core::Ptr<GameObject>& object : m_additionQueue) {
        // The test leaves alone an object that names some other layer by now.
        if (object->GetLayer() == this)
            object->SetLayer(nullptr);
    }
}

Core::Object* Layer::Create()
{
    return VW_NEW(Brightloom_Layer) Layer();
}

void Layer::UpdateTransformation()
{
    // The rightmost matrix acts first. With scale (2, 1) and a quarter turn, the point (1, 0) goes
    // to (2, 0) and then onto the y axis at distance 2; turned first, it would end at distance 1.
    m_sceneGroup->SetTransformation(Math::Matrix4x4::Translation(0.0f, 0.0f, m_zOrder) *
                                    Math::Matrix4x4::RotationZ(m_rotation) *
                                    Math::Matrix4x4::Scaling(m_scaleX, m_scaleY, 1.0f));
}

void Layer::SetZOrder(float z)
{
    m_zOrder = z;
    // The group holds a finished matrix, not the separate values, so a setter that changes one of
    // them has to rebuild it.
    UpdateTransformation();
}

void Layer::SetScale(float x, float y)
{
    m_scaleX = x;
    m_scaleY = y;
    UpdateTransformation();
}

void Layer::SetRotation(float degrees)
{
    m_rotation = degrees;
    UpdateTransformation();
}

void Layer::SetCollisionProperties(const Math::Vector2D& origin, std::int32_t width, std::int32_t height,
                                   std::int32_t cellSize)
{
    if (Collision2D::CollisionEngine* collision = CollisionEngineOfGame()) {
        if (m_hasCollisionLayer)
            collision->SetLayerCollisionProperties(m_collisionLayerId, origin, width, height, cellSize);
    }
    // Kept even when there is no engine or collision layer to take them.
    m_collisionOrigin = origin;
    m_collisionWidth = width;
    m_collisionHeight = height;
    m_cellSize = cellSize;
}

// --- adding and removing ------------------------------------------------------------------------

void Layer::AddGameObject(GameObject* object, bool replicate, KelPlayer* owner)
{
    // Queueing sets the layer at once, so adding the same object twice before an update is refused
    // here the second time.
    if (!object || object->GetLayer() || object->IsDestroyed())
        return;
    // A new object may have no other counted holder. This count keeps it alive through the calls
    // below and lets it go on return if the addition is refused.
    Core::Ptr<GameObject> keep(object);
    const Collision2D::CollisionId id = object->GetCollisionId();
    if (Collision2D::CollisionEngine* collision = CollisionEngineOfGame()) {
        collision->SetObjectPosition(id, object->GetPosition());
        collision->SetObjectOrientation(id, object->GetRotationAngle());
        if (id != 0) {
            const Collision2D::UnpackedCollisionId unpacked = Collision2D::UnpackCollisionId(id);
            // Ids whose low part reaches kDynamicObjectBase name dynamic objects, and the distance
            // above the base is the slot: base + 3 gives slot 3. Slot 0 counts as no object. The
            // reset comes after the new position and orientation have been handed over.
            if (unpacked.low >= Collision2D::kDynamicObjectBase) {
                const std::int32_t slot = unpacked.low - Collision2D::kDynamicObjectBase;
                Collision2D::CollisionLayer* layer = m_hasCollisionLayer ? collision->GetLayer(m_collisionLayerId) : nullptr;
                Collision2D::DynamicObject* dynamic = slot != 0 && layer ? layer->GetDynamicObject(slot) : nullptr;
                if (dynamic)
                    dynamic->ResetOldPositionAndOrientation();
            }
        }
    }
    // The network is asked before anything is queued, so a refusal leaves the object without a
    // layer, which AddNetworkGameObject relies on to notice it.
    if (replicate) {
        KelNet* network = NetworkOfGame();
        if (!network || !network->AddNetObject(object, m_index, owner))
            return;
    }
    QueueGameObjectAddition(object);
}

void Layer::QueueGameObjectAddition(GameObject* object)
{
    // All or nothing: the object names this layer only once both lists hold it.
    m_additionQueue.emplace_back(object);
    try {
        AddToNameIndex(object, object->GetName());
    } catch (...) {
        // Takes back exactly the entry added above, since AddToNameIndex does not touch the queue.
        m_additionQueue.pop_back();
        throw;
    }
    object->SetLayer(this);
}

void Layer::RemoveGameObject(GameObject* object)
{
    // An object still waiting in the addition queue passes this test, as its layer is already set.
    // The next update then starts it and ends it in the same call.
    if (!object || object->GetLayer() != this || object->IsDestroyed())
        return;
    // The network must let go of a replicated object before it is queued, and only the server may
    // ask for that.
    if (object->IsNetworkObject()) {
        KelNet* network = NetworkOfGame();
        if (!network || !network->IsServer())
            return;
        if (!network->RemoveNetObject(object))
            return;
    }
    QueueGameObjectRemoval(object);
}

// The queue entry comes first because it can throw, while dropping the listing allocates nothing.
// Until the next update the object stays in the id map and keeps getting its passes, though a
// search by name no longer finds it.
void Layer::QueueGameObjectRemoval(GameObject* object)
{
    m_removalQueue.emplace_back(object);
    DropFromNameIndex(object, object->GetName());
}

void Layer::AddToNameIndex(GameObject* object, const std::string& name)
{
    // Undoes its steps in reverse on failure. If the positions entry of a new name cannot be made,
    // the list node is popped first and then the empty name entry is erased.
    auto [entry, created] = m_objectsByName.try_emplace(name);
    NameList& list = entry->second;
    try {
        list.objects.emplace_back(object);
        try {
            // A std::list iterator stays valid while other nodes come and go, which is what allows
            // it to be stored here.
            list.positions.emplace(object, std::prev(list.objects.end()));
        } catch (...) {
            list.objects.pop_back();
            throw;
        }
    } catch (...) {
        // A name that existed before still lists other objects and must stay.
        if (created)
            m_objectsByName.erase(entry);
        throw;
    }
}

bool Layer::DropFromNameIndex(GameObject* object, const std::string& name)
{
    auto it = m_objectsByName.find(name);
    if (it == m_objectsByName.end())
        return false;
    NameList& list = it->second;
    const auto [first, last] = list.positions.equal_range(object);
    // Worked out before the erasing, which invalidates the range.
    const bool listed = first != last;
    for (auto position = first; position != last; ++position)
        list.objects.erase(position->second);
    list.positions.erase(first, last);
    // No name stays behind with an empty list, so finding a name means at least one object is
    // listed under it.
    if (list.objects.empty())
        m_objectsByName.erase(it);
    return listed;
}

void Layer::RenameGameObject(GameObject* object, const std::string& oldName, const std::string& newName)
{
    if (!object)
        return;
    // Dropping the old listing releases the index's count; this one holds the object until it is
    // listed again.
    Core::Ptr<GameObject> keep(object);
    // Only an object the index lists moves to its new name: one queued for removal already left
    // the index and must not come back under a name nobody removes.
    if (DropFromNameIndex(object, oldName))
        AddToNameIndex(object, newName);
}

GameObject* Layer::AddNetworkGameObject(const std::string& prototypeName, KelPlayer* owner)
{
    KelNet* network = NetworkOfGame();
    if (!network || !network->IsNetworkGame() || !network->IsServer())
        return nullptr;
    GameObject* prototype = network->FindBaseNetObject(prototypeName);
    if (!prototype)
        return nullptr;
    GameObject* clone = static_cast<GameObject*>(prototype->Clone());
    if (!clone)
        return nullptr;
    Core::Ptr<GameObject> keep(clone);
    // Set before AddGameObject, so the clone already carries the prototype's tag when it is handed
    // to the network.
    clone->SetNetworkPrototypeTag(prototype->GetNetworkPrototypeTag());
    AddGameObject(clone, true, owner);
    // AddGameObject reports nothing, so the layer pointer tells whether it took the clone. On
    // success the addition queue holds a count, which keeps the returned raw pointer valid after
    // keep is gone.
    return clone->GetLayer() == this ? clone : nullptr;
}

// Reads the id map: queued additions are missing, while objects queued for removal are still
// included. The pointers carry no count.
void Layer::GetGameObjects(std::vector<GameObject*>& out) const
{
    out.clear();
    out.reserve(m_objectsById.size());
    for (const auto& [id, object] : m_objectsById)
        out.push_back(object.Get());
}

// Differs from GetGameObjects for queued objects: the name index already lists those to be added
// and no longer lists those to be removed.
void Layer::GetGameObjectsByName(const std::string& name, std::vector<GameObject*>& out) const
{
    out.clear();
    auto it = m_objectsByName.find(name);
    if (it == m_objectsByName.end())
        return;
    out.reserve(it->second.objects.size());
    for (const Core::Ptr<GameObject>& object : it->second.objects)
        out.push_back(object.Get());
}

// --- the passes ---------------------------------------------------------------------------------

void Layer::TakeIn(GameObject* object)
{
    m_sceneGroup->AddChild(Core::Ptr<Engine::Node>(object->GetNode()));
    const std::int32_t id = static_cast<std::int32_t>(object->GetID());
    // Creates an empty slot for a new id. The reference stays good below because std::map never
    // moves its elements.
    Core::Ptr<GameObject>& slot = m_objectsById[id];
    if (slot && slot.Get() != object) {
        // Two objects with one id (ids restarted under a running layer): the earlier one is ended
        // properly, so it leaves no collision object or body behind with a freed owner.
        Core::Ptr<GameObject> previous = slot;
        m_sceneGroup->RemoveChild(Core::Ptr<Engine::Node>(previous->GetNode()));
        DropFromNameIndex(previous.Get(), previous->GetName());
        // The newcomer takes the slot before the earlier object's OnEnd runs, so a lookup by id
        // from there finds the new one. The local count keeps the earlier object alive until it is
        // cleaned up.
        slot = object;
        if (!previous->IsDestroyed()) {
            previous->OnEnd();
            previous->Cleanup();
        }
    } else {
        slot = object;
    }
    // Last, so that the object is in the scene group and the id map when its own start code runs.
    object->OnStart();
}

void Layer::LetGo(GameObject* object)
{
    // Its node has already left the scene (Update takes the nodes of all it lets go out at once).
    // Whatever name it carries now, an object that leaves the layer leaves its name index.
    DropFromNameIndex(object, object->GetName());
    auto it = m_objectsById.find(static_cast<std::int32_t>(object->GetID()));
    // The slot may belong to another object with the same id that replaced this one in TakeIn;
    // that one must stay.
    if (it != m_objectsById.end() && it->second.Get() == object)
        m_objectsById.erase(it);
    // Removed twice before one update: ended once.
    if (object->IsDestroyed())
        return;
    object->OnEnd();
    object->Cleanup();
}

void Layer::Update(float dt)
{
    // No object's script runs here: a safe point to free the copies scripts made and dropped.
    ReleaseDroppedClones();
    // Goes by index and rereads the size, since an OnStart may append to the queue and move its
    // storage. For the same reason the loop body holds a counted copy, not a reference.
    for (std::size_t i = 0; i < m_additionQueue.size(); ++i) {
        Core::Ptr<GameObject> object = m_additionQueue[i];
        TakeIn(object.Get());
    }
    m_additionQueue.clear();
    // The queue may grow meanwhile (an object's OnEnd may remove others): the nodes of the objects
    // queued so far leave the scene in one pass, then each object is let go, and so on.
    for (std::size_t next = 0; next < m_removalQueue.size();) {
        // Fixes the end of this round. With three objects queued, if the second one's OnEnd
        // removes a fourth, this round handles 0 to 2 and the next handles 3.
        const std::size_t end = m_removalQueue.size();
        std::vector<Engine::Node*> nodes;
        nodes.reserve(end - next);
        for (std::size_t i = next; i < end; ++i)
            nodes.push_back(m_removalQueue[i]->GetNode());
        m_sceneGroup->RemoveChildren(nodes);
        for (; next < end; ++next) {
            Core::Ptr<GameObject> object = m_removalQueue[next];
            LetGo(object.Get());
        }
    }
    m_removalQueue.clear();
    OnUpdate(dt);
    // Walking the map directly works because adding and removing only queue, so the map keeps its
    // shape during the pass.
    for (const auto& [id, object] : m_objectsById)
        object->FrameUpdate(dt);
}

void Layer::PostUpdateObjects(float dt)
{
    for (const auto& [id, object] : m_objectsById) {
        // Objects replicated on a client are left out here and in PrePhysicsObjects, but still get
        // FrameUpdate and UpdateTransformation.
        if (!object->IsReplicatedOnClient())
            object->PostUpdate(dt);
    }
}

void Layer::PrePhysicsObjects(float dt)
{
    for (const auto& [id, object] : m_objectsById) {
        if (!object->IsReplicatedOnClient())
            object->PrePhysics(dt);
    }
}

void Layer::UpdateTransforms()
{
    for (const auto& [id, object] : m_objectsById)
        object->UpdateTransformation();
}

// Only tells the objects in the id map that they end; it neither cleans them up nor takes them
// out, and queued additions are not told.
void Layer::EndGameObjects()
{
    for (const auto& [id, object] : m_objectsById)
        object->OnEnd();
}

void Layer::Cleanup()
{
    if (m_cleanedUp)
        return;
    // Set before the loop, so a call that comes back here from an object's Cleanup returns at
    // once. The id map is not emptied, and its objects stay held.
    m_cleanedUp = true;
    for (const auto& [id, object] : m_objectsById)
        object->Cleanup();
    if (m_hasCollisionLayer) {
        if (Collision2D::CollisionEngine* collision = CollisionEngineOfGame())
            collision->RemoveLayerStatics(m_collisionLayerId);
    }
}

// --- script entries -----------------------------------------------------------------------------

int Layer::ScriptSetName(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetName(Core::CheckScriptString(state, 1));
    return 0;
}

int Layer::ScriptGetName(lua_State* state)
{
    // Passing the length keeps a name with embedded zero bytes whole.
    lua_pushlstring(state, m_name.data(), m_name.size());
    return 1;
}

int Layer::ScriptSetZOrder(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetZOrder(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Layer::ScriptGetZOrder(lua_State* state)
{
    lua_pushnumber(state, m_zOrder);
    return 1;
}

int Layer::ScriptSetScale(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    SetScale(Core::CheckScriptFloat(state, 1), Core::CheckScriptFloat(state, 2));
    return 0;
}

int Layer::ScriptGetScale(lua_State* state)
{
    return Math::PushScriptVector(state, Math::Vector2D(m_scaleX, m_scaleY));
}

int Layer::ScriptSetRotation(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetRotation(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Layer::ScriptGetRotation(lua_State* state)
{
    lua_pushnumber(state, m_rotation);
    return 1;
}

int Layer::ScriptGetIndex(lua_State* state)
{
    lua_pushnumber(state, m_index);
    return 1;
}

int Layer::ScriptAddGameObject(lua_State* state)
{
    if (!Core::HasScriptArguments(state) || !lua_isuserdata(state, 1))
        return 0;
    GameObject* object = Core::CheckScriptObject<GameObject>(state, 1);
    // The second argument is optional; without it the object is added locally only.
    const bool replicate = Core::HasScriptArguments(state, 2) && lua_toboolean(state, 2) != 0;
    // Players reach scripts with the network session; until then there is no owner to name.
    AddGameObject(object, replicate, nullptr);
    return 0;
}

int Layer::ScriptAddNetworkGameObject(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    GameObject* object = AddNetworkGameObject(Core::CheckScriptString(state, 1), nullptr);
    // With no result pushed, a script that assigns the call gets nil.
    if (!object)
        return 0;
    object->PushToScript(state);
    return 1;
}

int Layer::ScriptRemoveGameObject(lua_State* state)
{
    if (!Core::HasScriptArguments(state) || !lua_isuserdata(state, 1))
        return 0;
    RemoveGameObject(Core::CheckScriptObject<GameObject>(state, 1));
    return 0;
}

int Layer::ScriptSetCollisionProperties(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 3) || !lua_istable(state, 1))
        return 0;
    const Math::Vector2D origin = Math::ReadScriptPoint(state, 1);
    const int width = Core::CheckScriptInteger(state, 2);
    const int height = Core::CheckScriptInteger(state, 3);
    // Scripts cannot choose the cell size: it is always 100 from here, while C++ callers pass
    // their own.
    SetCollisionProperties(origin, width, height, 100);
    return 0;
}

int Layer::ScriptGetCollisionId(lua_State* state)
{
    lua_pushnumber(state, m_collisionLayerId);
    return 1;
}

int Layer::ScriptGetGameObjects(lua_State* state)
{
    lua_createtable(state, static_cast<int>(m_objectsById.size()), 0);
    int index = 1;
    for (const auto& [id, object] : m_objectsById) {
        object->PushToScript(state);
        // Stores the object just pushed into the table below it and pops it, so the table is on
        // top again for the next round. Indices start at 1, as Lua arrays do.
        lua_rawseti(state, -2, index++);
    }
    return 1;
}

int Layer::ScriptGetGameObjectsCount(lua_State* state)
{
    lua_pushnumber(state, static_cast<lua_Number>(m_objectsById.size()));
    return 1;
}

} // namespace Brightloom
