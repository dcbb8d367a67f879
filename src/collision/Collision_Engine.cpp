/*
 * Owns the list of collision layers and turns packed collision ids into operations on the objects
 * inside them. Each call that takes an id goes through Resolve, directly or by way of a typed
 * getter: the id is split, its layer looked up, and its low part mapped to a kind and a slot,
 * after which the layer or the object does the work. Lookups that fail end in a null layer or null
 * pointer, which callers turn into their own empty result. Reset and Load also set counters that
 * live outside the engine object, so those two calls affect more than this instance.
 */
#include "collision/Collision_Engine.h"

#include <new>

#include <string>

#include "collision/Collision_TileMap.h"
#include "core/Core_File.h"
#include "math/Math_ScriptPush.h"

namespace Collision2D {

CollisionEngine::CollisionEngine() = default;

// Because Reset runs here, destroying an engine also restarts the process-wide layer and shape
// counters, not just this engine's own layers.
CollisionEngine::~CollisionEngine()
{
    Reset();
}

void CollisionEngine::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "CollisionEngine", GetScriptLife());
}

std::int32_t CollisionEngine::AddLayer()
{
    if (layers.size() >= static_cast<std::size_t>(kMaxLayers))
        return -1;
    layers.push_back(std::make_unique<CollisionLayer>());
    return static_cast<std::int32_t>(layers.size()) - 1;
}

// The engine keeps ownership. Layers are held through unique_ptr, so a returned pointer stays
// valid when AddLayer or Load grows the vector, and ends with Reset or the engine's destruction.
CollisionLayer* CollisionEngine::GetLayer(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= layers.size())
        return nullptr;
    return layers[static_cast<std::size_t>(index)].get();
}

void CollisionEngine::SetLayerCollisionProperties(std::uint32_t layerIndex, const Math::Point2D& origin,
                                                  std::int32_t width, std::int32_t height, std::int32_t cellSize)
{
    if (layerIndex >= layers.size())
        return;
    // The lower bound also keeps the divisions below away from zero and negative cell sizes.
    if (cellSize < 50)
        cellSize = 50;
    // Integer division drops the remainder, so one more column is added to cover the rest. Width
    // 1000 with cell size 64 gives 15 + 1 = 16 columns. An exact multiple gets the extra one too:
    // 1000 / 50 + 1 = 21, which leaves an offset of exactly 1000 in column 20, still inside the
    // grid.
    const std::int32_t columns = width / cellSize + 1;
    const std::int32_t rows = height / cellSize + 1;
    layers[layerIndex]->SetCollisionProperties(origin, width, height, rows, columns, cellSize);
}

CollisionId CollisionEngine::AddObject(MainCollisionObject* object, std::int32_t layerIndex,
                                       const Math::Point2D& position)
{
    // Only the low eight bits choose the layer, matching the 256 layers an id can name: 3 stays 3,
    // while 256 selects layer 0. A masked index beyond the existing layers still yields 0.
    CollisionLayer* layer = GetLayer(layerIndex & 255);
    if (!layer)
        return 0;
    return layer->AddObject(object, position);
}

// Classifies the id by the range its low part falls in. A null layer in the result is the sole
// failure signal, so callers must test it before using kind or slot. Whether the slot holds
// anything is left to the layer's getters and removers.
CollisionEngine::Target CollisionEngine::Resolve(CollisionId id) const
{
    Target target;
    const UnpackedCollisionId parts = UnpackCollisionId(id);
    CollisionLayer* layer = GetLayer(parts.layer);
    if (!layer)
        return target;
    const int low = parts.low;
    // The comparisons are strict at the base, so a base value itself names nothing and slots start
    // at 1: a low part of kStaticCircleBase + 3 gives slot 3. The gap between kReservedBase4 and
    // kTileMapBase falls through to the final branch.
    if (low > kStaticCircleBase && low < kStaticLineSegmentBase) {
        target.kind = CollisionTypeStaticCircle;
        target.slot = low - kStaticCircleBase;
    } else if (low > kStaticLineSegmentBase && low < kReservedBase4) {
        target.kind = CollisionTypeStaticLineSegment;
        target.slot = low - kStaticLineSegmentBase;
    } else if (low > kTileMapBase && low < kDynamicObjectBase) {
        target.kind = CollisionTypeTileMap;
        target.slot = low - kTileMapBase;
    } else if (low > kDynamicObjectBase) {
        target.kind = CollisionTypeDynamicObject;
        target.slot = low - kDynamicObjectBase;
    } else {
        return target;
    }
    // The layer is filled in only after a range has matched; setting it earlier would make an id
    // from a reserved range look resolved.
    target.layer = layer;
    target.layerIndex = parts.layer;
    return target;
}

CollisionId CollisionEngine::CloneObject(CollisionId id, const Math::Point2D& position, Core::Object* newOwner)
{
    const Target target = Resolve(id);
    if (!target.layer)
        return 0;
    // The layer gets the whole low part rather than the slot, because the low part still carries
    // the kind of object to clone.
    return target.layer->CloneObject(UnpackCollisionId(id).low, position, newOwner);
}

// Slots are counted separately for each kind, so the kind has to pick the matching remove call;
// the same slot number in another list is a different object.
void CollisionEngine::RemoveObject(CollisionId id)
{
    const Target target = Resolve(id);
    if (!target.layer)
        return;
    switch (target.kind) {
    case CollisionTypeStaticCircle:
        target.layer->RemoveStaticCircle(target.slot);
        break;
    case CollisionTypeStaticLineSegment:
        target.layer->RemoveStaticLineSegment(target.slot);
        break;
    case CollisionTypeTileMap:
        target.layer->RemoveTileMap(target.slot);
        break;
    case CollisionTypeDynamicObject:
        target.layer->RemoveDynamicObject(target.slot);
        break;
    default:
        break;
    }
}

// Clears circles and line segments only. Tile maps and dynamic objects of the layer stay, and a
// missing layer is ignored.
void CollisionEngine::RemoveLayerStatics(std::int32_t layerIndex)
{
    if (CollisionLayer* layer = GetLayer(layerIndex)) {
        layer->RemoveStaticCircles();
        layer->RemoveStaticLineSegments();
    }
}

// Returns whichever kind the id names through the common base class. Use the typed getters below
// when only one kind is acceptable.
MainCollisionObject* CollisionEngine::GetCollisionObject(CollisionId id) const
{
    const Target target = Resolve(id);
    if (!target.layer)
        return nullptr;
    switch (target.kind) {
    case CollisionTypeStaticCircle:
        return target.layer->GetStaticCircle(target.slot);
    case CollisionTypeStaticLineSegment:
        return target.layer->GetStaticLineSegment(target.slot);
    case CollisionTypeTileMap:
        return target.layer->GetTileMap(target.slot);
    case CollisionTypeDynamicObject:
        return target.layer->GetDynamicObject(target.slot);
    default:
        return nullptr;
    }
}

DynamicObject* CollisionEngine::GetDynamicObject(CollisionId id) const
{
    const Target target = Resolve(id);
    // The kind test is essential: a static circle in slot 3 and a dynamic object in slot 3 share
    // the number, so without it a circle's id would return an unrelated dynamic object. The other
    // typed getters follow the same rule.
    if (!target.layer || target.kind != CollisionTypeDynamicObject)
        return nullptr;
    return target.layer->GetDynamicObject(target.slot);
}

StaticCollisionCircle* CollisionEngine::GetStaticCircle(CollisionId id) const
{
    const Target target = Resolve(id);
    if (!target.layer || target.kind != CollisionTypeStaticCircle)
        return nullptr;
    return target.layer->GetStaticCircle(target.slot);
}

StaticCollisionLineSegment* CollisionEngine::GetStaticLineSegment(CollisionId id) const
{
    const Target target = Resolve(id);
    if (!target.layer || target.kind != CollisionTypeStaticLineSegment)
        return nullptr;
    return target.layer->GetStaticLineSegment(target.slot);
}

TileMap* CollisionEngine::GetTileMap(CollisionId id) const
{
    const Target target = Resolve(id);
    if (!target.layer || target.kind != CollisionTypeTileMap)
        return nullptr;
    return target.layer->GetTileMap(target.slot);
}

// The pointer refers to results stored inside the dynamic object, so it must not be kept beyond
// that object's life. Ids of other kinds give null.
CollisionResults* CollisionEngine::GetDynamicObjectResults(CollisionId id) const
{
    DynamicObject* object = GetDynamicObject(id);
    return object ? &object->GetResults() : nullptr;
}

bool CollisionEngine::ObjectInCollision(CollisionId id) const
{
    const CollisionResults* results = GetDynamicObjectResults(id);
    return results && results->HasAnyResult();
}

// An id has one kind, so at most one of the two lookups can succeed. Static shapes match neither
// and are not moved.
void CollisionEngine::SetObjectPosition(CollisionId id, const Math::Point2D& point)
{
    if (DynamicObject* object = GetDynamicObject(id))
        object->SetPosition(point);
    else if (TileMap* map = GetTileMap(id))
        map->SetPosition(point);
}

// Applies to dynamic objects alone; unlike SetObjectPosition, a tile map's id is ignored here, as
// it is for both orientation setters.
void CollisionEngine::SetObjectOldPosition(CollisionId id, const Math::Point2D& point)
{
    if (DynamicObject* object = GetDynamicObject(id))
        object->SetOldPosition(point);
}

void CollisionEngine::SetObjectOrientation(CollisionId id, float angle)
{
    if (DynamicObject* object = GetDynamicObject(id))
        object->SetOrientation(angle);
}

void CollisionEngine::SetObjectOldOrientation(CollisionId id, float angle)
{
    if (DynamicObject* object = GetDynamicObject(id))
        object->SetOldOrientation(angle);
}

void CollisionEngine::SetObjectCenter(CollisionId id, const Math::Point2D& point)
{
    if (DynamicObject* object = GetDynamicObject(id))
        object->SetCenter(point);
    else if (TileMap* map = GetTileMap(id))
        map->SetCenter(point);
}

// The Z group is part of the packed id, so a change of group produces a different id value for the
// same object. Resolve looks only at the layer and the low part, so an id holding the former group
// still reaches the object here, but it no longer compares equal to the returned one.
CollisionId CollisionEngine::SetObjectZCollision(CollisionId id, int group)
{
    const Target target = Resolve(id);
    if (!target.layer)
        return 0;
    // Keeps the low eight bits: 257 becomes 1 and -1 becomes 255.
    const std::uint8_t byte = static_cast<std::uint8_t>(group & 255);
    switch (target.kind) {
    case CollisionTypeStaticCircle:
        if (StaticCollisionCircle* circle = target.layer->GetStaticCircle(target.slot)) {
            SetStaticZCollision(*circle, byte);
            // Resolve subtracted the range base to get the slot, so it is added back before
            // packing. The group is read back from the object, so the id shows what was actually
            // stored.
            return PackCollisionId(target.slot + kStaticCircleBase, target.layerIndex, circle->GetZCollision());
        }
        return 0;
    case CollisionTypeStaticLineSegment:
        if (StaticCollisionLineSegment* segment = target.layer->GetStaticLineSegment(target.slot)) {
            SetStaticZCollision(*segment, byte);
            return PackCollisionId(target.slot + kStaticLineSegmentBase, target.layerIndex, segment->GetZCollision());
        }
        return 0;
    case CollisionTypeTileMap:
        if (TileMap* map = target.layer->GetTileMap(target.slot)) {
            map->SetZCollision(byte);
            return PackCollisionId(target.slot + kTileMapBase, target.layerIndex, map->GetZCollision());
        }
        return 0;
    case CollisionTypeDynamicObject:
        if (DynamicObject* object = target.layer->GetDynamicObject(target.slot)) {
            object->SetZCollision(byte);
            return PackCollisionId(target.slot + kDynamicObjectBase, target.layerIndex, object->GetZCollision());
        }
        return 0;
    default:
        return 0;
    }
}

void CollisionEngine::SetObjectBoundingRectangle(CollisionId id, const KelRect& rectangle)
{
    if (DynamicObject* object = GetDynamicObject(id))
        object->SetBoundingRectangle(rectangle);
    else if (TileMap* map = GetTileMap(id))
        map->SetBoundingRectangle(rectangle);
}

// Static shapes have no rectangle here: their ids get the same default rectangle as an id that
// names nothing.
KelRect CollisionEngine::GetObjectBoundingRectangle(CollisionId id) const
{
    if (const DynamicObject* object = GetDynamicObject(id))
        return object->GetBoundingRectangle();
    const TileMap* map = GetTileMap(id);
    return map ? map->GetBoundingRectangle() : KelRect();
}

KelRect CollisionEngine::GetCurrentObjectBoundingRectangle(CollisionId id) const
{
    if (const DynamicObject* object = GetDynamicObject(id))
        return object->GetCurrentBoundingRectangle();
    // For a tile map this is its local rectangle too, as for GetObjectBoundingRectangle.
    const TileMap* map = GetTileMap(id);
    return map ? map->GetBoundingRectangle() : KelRect();
}

void CollisionEngine::Update(float dt)
{
    for (auto& layer : layers)
        layer->Update(dt);
}

void CollisionEngine::Reset()
{
    // Layers go first, so that whatever their destruction does to the counters is overwritten by
    // the restart values below.
    layers.clear();
    CollisionLayer::SetLayerCounter(0);
    StaticCollisionCircle::SetCounter(1);
    StaticCollisionLineSegment::SetCounter(1);
    TileMap::SetCounter(1);
}

// Writes the layer count and then the layers in index order. Load depends on this order, since a
// layer's position is its number in every id.
void CollisionEngine::Save(Core::File& file) const
{
    file.WriteInt32(static_cast<std::int32_t>(layers.size()));
    for (const auto& layer : layers)
        layer->Save(file);
}

// Works in two stages: the layers are read into a separate list, and join the engine only when all
// of them and the final counter check have succeeded.
bool CollisionEngine::Load(Core::File& file)
{
    // The smallest layer record: four empty free-slot lists, four capacity and count pairs, the
    // two index bytes, the spare rectangle and point, and a grid of one empty cell.
    constexpr std::int64_t kMinimumLayerBytes = 16 + 32 + 2 + 16 + 8 + 28 + 88;
    std::int32_t count = 0;
    // The upper limit is the room left, so stored and existing layers together stay within
    // kMaxLayers: with 250 of 256 present, at most 6 may be read. The smallest record adds up to
    // 190 bytes.
    if (!file.ReadCount(count, kMinimumLayerBytes, kMaxLayers - static_cast<std::int32_t>(layers.size()),
                        "collision layer count"))
        return false;

    // Loading sets engine-wide values from the file; put them back if the file is refused.
    const std::int32_t savedInterpolation = GetMaximumInterpolationValue();
    const std::uint8_t savedLayerCounter = CollisionLayer::GetLayerCounter();
    const std::uint32_t savedCircleCounter = StaticCollisionCircle::GetCounter();
    const std::uint32_t savedSegmentCounter = StaticCollisionLineSegment::GetCounter();
    const std::int32_t savedTileMapCounter = TileMap::GetCounter();

    LoadAllowance allowance;
    std::vector<std::unique_ptr<CollisionLayer>> loaded;
    bool ok = true;
    try {
        for (std::int32_t i = 0; i < count && ok; ++i) {
            auto layer = std::make_unique<CollisionLayer>(CollisionLayer::ForLoading{});
            // The last argument is the index the layer will have once appended: with 2 layers
            // present, the first one loaded gets 2.
            ok = layer->Load(file, allowance, static_cast<std::int32_t>(layers.size()) + i);
            // A layer that failed is kept in the list as well, so it is destroyed by the clear
            // below, before the counters are put back.
            loaded.push_back(std::move(layer));
        }
    } catch (const std::bad_alloc&) {
        // Outside bytes must never end the program: a load that runs out of memory is one more
        // refused file.
        file.Fail("collision engine: out of memory while loading");
        ok = false;
    }
    const std::size_t total = layers.size() + loaded.size();
    // The counter is a single byte, so the total is narrowed the same way before comparing; with
    // all 256 layers the expected value is 0.
    if (ok && CollisionLayer::GetLayerCounter() != static_cast<std::uint8_t>(total)) {
        file.Fail("layer counter " + std::to_string(CollisionLayer::GetLayerCounter()) + " does not match the " +
                  std::to_string(total) + " collision layers");
        ok = false;
    }
    if (!ok) {
        // Must come before the restores. Left to the vector's own destructor, the layers would be
        // destroyed on return, after the counters had been put back, and could change them again.
        loaded.clear();
        // Loaded static shapes were numbered from the counters while they were destroyed, and
        // loaded objects may have changed the engine-wide values.
        Detail::RestoreMaximumInterpolationValue(savedInterpolation);
        CollisionLayer::SetLayerCounter(savedLayerCounter);
        StaticCollisionCircle::SetCounter(savedCircleCounter);
        StaticCollisionLineSegment::SetCounter(savedSegmentCounter);
        TileMap::SetCounter(savedTileMapCounter);
        return false;
    }
    for (auto& layer : loaded)
        layers.push_back(std::move(layer));
    return true;
}

} // namespace Collision2D
