// A collision layer: the dynamic objects, static circles, static line segments and tile maps of
// one framework layer, kept in slot arrays (slot 0 never used), and the uniform grid that finds
// their candidate pairs. The layer owns everything in its slots.
#pragma once

#include "core/Core_ScriptLife.h"
#include <cstdint>
#include <memory>
#include <vector>

#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_GeometricCollision.h"
#include "collision/Collision_Utilities.h"

namespace Collision2D {

class TileMap;

class CollisionLayer {
public:
    static constexpr std::int32_t kDynamicGrowth = 25;
    static constexpr std::int32_t kStaticGrowth = 10;

    // A new layer takes the engine-wide layer counter as its index byte and advances it.
    CollisionLayer();
    // A layer constructed for loading: no slot arrays, empty grid, no index assigned.
    struct ForLoading {};
    explicit CollisionLayer(ForLoading);
    virtual ~CollisionLayer();
    CollisionLayer(const CollisionLayer&) = delete;
    CollisionLayer& operator=(const CollisionLayer&) = delete;

    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);

    // Stores the object (which the layer then owns) and returns its id, or 0 when the object's
    // kind cannot be stored here or its slot range is full; the caller then keeps the object.
    CollisionId AddObject(MainCollisionObject* object, const Math::Point2D& position);
    CollisionId CloneObject(int low, const Math::Point2D& position, Core::Object* newOwner);
    void RemoveDynamicObject(std::int32_t slot);
    void RemoveStaticCircle(std::int32_t slot);
    void RemoveStaticLineSegment(std::int32_t slot);
    void RemoveTileMap(std::int32_t slot);
    void RemoveStaticCircles();
    void RemoveStaticLineSegments();
    void SetCollisionProperties(const Math::Point2D& origin, std::int32_t width, std::int32_t height, std::int32_t rows,
                                std::int32_t columns, std::int32_t cellSize);
    void Update(float dt);

    void InsertStaticCircle(const StaticCollisionCircle& circle, std::int32_t slot);
    void InsertStaticLineSegment(const StaticCollisionLineSegment& segment, std::int32_t slot);

    void Save(Core::File& file) const;
    // Reads into a layer constructed for loading; expectedIndex is the layer's position in the
    // engine, which its stored index byte must match. Refused input fails the file.
    bool Load(Core::File& file, LoadAllowance& allowance, std::int32_t expectedIndex);

    // Lookups by slot: null for slot 0, slots past the count and empty slots.
    DynamicObject* GetDynamicObject(std::int32_t slot) const;
    StaticCollisionCircle* GetStaticCircle(std::int32_t slot) const;
    StaticCollisionLineSegment* GetStaticLineSegment(std::int32_t slot) const;
    TileMap* GetTileMap(std::int32_t slot) const;

    std::uint8_t GetLayerIndex() const { return layerIndex; }
    std::int32_t GetDynamicCount() const { return dynamicCount; }
    std::int32_t GetCircleCount() const { return circleCount; }
    std::int32_t GetSegmentCount() const { return segmentCount; }
    std::int32_t GetTileMapCount() const { return tileMapCount; }
    std::int32_t GetDynamicCapacity() const { return static_cast<std::int32_t>(dynamicObjects.size()); }
    std::int32_t GetCircleCapacity() const { return static_cast<std::int32_t>(staticCircles.size()); }
    std::int32_t GetSegmentCapacity() const { return static_cast<std::int32_t>(staticLineSegments.size()); }
    std::int32_t GetTileMapCapacity() const { return static_cast<std::int32_t>(tileMaps.size()); }
    const std::vector<std::int32_t>& GetFreeDynamicSlots() const { return freeDynamicSlots; }
    const std::vector<std::int32_t>& GetFreeCircleSlots() const { return freeCircleSlots; }
    const std::vector<std::int32_t>& GetFreeSegmentSlots() const { return freeSegmentSlots; }
    const UniformGrid& GetGrid() const { return grid; }

    // The engine-wide counter that numbers new layers.
    static std::uint8_t GetLayerCounter();
    static void SetLayerCounter(std::uint8_t value);

private:
    std::int32_t TakeDynamicSlot();
    CollisionId StoreDynamicObject(DynamicObject* object, const Math::Point2D& position);
    CollisionId StoreStaticCircle(StaticCollisionCircle* circle);
    CollisionId StoreStaticLineSegment(StaticCollisionLineSegment* segment);
    CollisionId StoreTileMap(TileMap* map, const Math::Point2D& position);
    void TestStaticGeometry(DynamicObject& object);
    // Notes in `room` the grid's lists the shape lies in, with their room (InsertStatic... gives
    // it at once; storing gives it once nothing else can fail).
    void TakeStaticCircleRoom(const StaticCollisionCircle& shape, std::int32_t slot, IdRoom& room);
    void TakeStaticLineSegmentRoom(const StaticCollisionLineSegment& shape, std::int32_t slot, IdRoom& room);

    // Slot arrays: their sizes are the capacities; empty slots hold null.
    std::vector<std::unique_ptr<DynamicObject>> dynamicObjects;
    std::vector<std::unique_ptr<StaticCollisionCircle>> staticCircles;
    std::vector<std::unique_ptr<StaticCollisionLineSegment>> staticLineSegments;
    std::vector<std::unique_ptr<TileMap>> tileMaps;
    std::int32_t dynamicCount = 1;
    std::int32_t circleCount = 1;
    std::int32_t segmentCount = 1;
    std::int32_t tileMapCount = 1;
    std::uint8_t layerIndex = 0;
    KelRect spareRectangle;
    Math::Point2D sparePoint;
    std::vector<std::int32_t> freeDynamicSlots;
    std::vector<std::int32_t> freeCircleSlots;
    std::vector<std::int32_t> freeSegmentSlots;
    std::vector<std::int32_t> freeTileMapSlots;
    UniformGrid grid;
public:
    // The life of this object's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

} // namespace Collision2D
