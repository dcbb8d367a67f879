/*
 * Owns a layer's dynamic objects, static circles, static line segments and tile maps in four slot
 * arrays; kind, slot, layer and Z group make up an object's id. Slot 0 is unused, and an id of 0
 * means refusal. Storing takes ownership and enters static shapes in the grid at once, while
 * dynamic objects are put into the grid afresh by each Update, which then finds pairs, tests them
 * and goes on to static geometry and tile maps. Removing a single object leaves a hole noted in a
 * free list, and Load needs those lists to tell which slots have a record.
 */
#include "collision/Collision_Layer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "collision/Collision_TileMap.h"
#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_ScriptPush.h"

namespace Collision2D {

namespace {
// The index the next new layer takes; as a byte it goes from 255 back to 0, which fits the eight
// layer bits of an id.
std::uint8_t g_layerCounter = 0;
[[maybe_unused]] const bool g_layerCounterReset = Core::RegisterStateReset([] { g_layerCounter = 0; });

constexpr std::int32_t kInitialDynamicCapacity = 25;
constexpr std::int32_t kInitialStaticCapacity = 10;

// Null for slot 0, for a slot at or past the count and for a hole left by a removal, so callers
// can pass a slot taken straight from an id.
template <typename T>
T* SlotEntry(const std::vector<std::unique_ptr<T>>& slots, std::int32_t count, std::int32_t slot)
{
    if (slot < 1 || slot >= count || static_cast<std::size_t>(slot) >= slots.size())
        return nullptr;
    return slots[static_cast<std::size_t>(slot)].get();
}

// The growth a slot array takes once an add has made its count reach its capacity, had ahead: the
// grown array, empty when the slots have room. Taking it allocates and changes nothing; giving it
// allocates nothing.
template <typename T>
struct SlotRoom {
    std::vector<std::unique_ptr<T>> grown;
    std::size_t size = 0;
};

// Keeps the capacity above the count: a ten-slot array grows on the add that takes the count from
// 9 to 10, not on the one after it. ReadCapacityAndCount checks for that when loading.
template <typename T>
SlotRoom<T> TakeSlotRoom(const std::vector<std::unique_ptr<T>>& slots, std::int32_t countAfter, std::int32_t growth)
{
    SlotRoom<T> room;
    if (static_cast<std::size_t>(countAfter) >= slots.size()) {
        room.size = slots.size() + static_cast<std::size_t>(growth);
        room.grown.reserve(room.size);
    }
    return room;
}

// The pushes stay inside the reserved storage, and resize fills the rest with null. Just the
// owning pointers move, so raw pointers to the stored objects remain valid.
template <typename T>
void GiveSlotRoom(std::vector<std::unique_ptr<T>>& slots, SlotRoom<T>& room)
{
    if (room.size == 0)
        return;
    for (std::unique_ptr<T>& slot : slots)
        room.grown.push_back(std::move(slot));
    room.grown.resize(room.size);
    slots.swap(room.grown);
}

// Stores `shape` in the next slot of `slots`, once everything that may fail is had: the room of
// the grid's lists (`ids`, taken by the caller) and of the slots after this one. Memory that is
// refused leaves the layer as it was and the shape its caller's.
template <typename T>
std::int32_t StoreInNextSlot(std::vector<std::unique_ptr<T>>& slots, std::int32_t& count, std::int32_t growth,
                             T* shape, IdRoom& ids)
{
    SlotRoom<T> room = TakeSlotRoom(slots, count + 1, growth);
    GiveSlotRoom(slots, room);
    // From here on nothing allocates, so the count, the grid lists and the slot change together.
    // The caller must have taken `ids` for this same number, the count before the add.
    const std::int32_t slot = count++;
    ids.Give(slot);
    slots[static_cast<std::size_t>(slot)].reset(shape);
    return slot;
}

// Empties a slot array and gives it capacity empty slots.
template <typename T>
void ResetSlots(std::vector<std::unique_ptr<T>>& slots, std::size_t capacity)
{
    slots.clear();
    slots.resize(capacity);
}
} // namespace

std::uint8_t CollisionLayer::GetLayerCounter()
{
    return g_layerCounter;
}

void CollisionLayer::SetLayerCounter(std::uint8_t value)
{
    g_layerCounter = value;
}

CollisionLayer::CollisionLayer()
    : dynamicObjects(kInitialDynamicCapacity), staticCircles(kInitialStaticCapacity),
      staticLineSegments(kInitialStaticCapacity), tileMaps(kInitialStaticCapacity),
      layerIndex(g_layerCounter++)
{
    // Six columns and four rows of 100 cover 600 by 400 of the 640 by 480; x = 630 gives column 6,
    // which is clamped to 5.
    grid.Build(Math::Point2D(0.0f, 0.0f), 640, 480, 4, 6, 100);
}

// Takes no index from the counter, since Load brings both the index and the counter with it.
CollisionLayer::CollisionLayer(ForLoading) {}

CollisionLayer::~CollisionLayer() = default;

void CollisionLayer::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "CollisionLayer", GetScriptLife());
}

DynamicObject* CollisionLayer::GetDynamicObject(std::int32_t slot) const
{
    return SlotEntry(dynamicObjects, dynamicCount, slot);
}

StaticCollisionCircle* CollisionLayer::GetStaticCircle(std::int32_t slot) const
{
    return SlotEntry(staticCircles, circleCount, slot);
}

StaticCollisionLineSegment* CollisionLayer::GetStaticLineSegment(std::int32_t slot) const
{
    return SlotEntry(staticLineSegments, segmentCount, slot);
}

TileMap* CollisionLayer::GetTileMap(std::int32_t slot) const
{
    return SlotEntry(tileMaps, tileMapCount, slot);
}

// Storing is whole or not at all: what may fail (the room of the slots and of the grid's lists) is
// had before the layer changes or takes the object over (see StoreInNextSlot).
std::int32_t CollisionLayer::TakeDynamicSlot()
{
    // The slot freed longest ago is reused first. An id kept from the removed object may then name
    // the new one.
    if (!freeDynamicSlots.empty()) {
        const std::int32_t slot = freeDynamicSlots.front();
        freeDynamicSlots.erase(freeDynamicSlots.begin());
        return slot;
    }
    // The id layout cannot name more.
    if (dynamicCount > kMaxDynamicObjectSlot)
        return 0;
    // dynamicCount is at most 56000 here, and 9535 + 56000 = 65535 is the last number the low 16
    // bits can hold.
    SlotRoom<DynamicObject> room = TakeSlotRoom(dynamicObjects, dynamicCount + 1, kDynamicGrowth);
    GiveSlotRoom(dynamicObjects, room);
    return dynamicCount++;
}

// The object belongs to the layer from the reset on; with a result of 0 it is still the caller's.
// It enters no grid cell until the next Update.
CollisionId CollisionLayer::StoreDynamicObject(DynamicObject* object, const Math::Point2D& position)
{
    const std::int32_t slot = TakeDynamicSlot();
    if (slot == 0)
        return 0;
    dynamicObjects[static_cast<std::size_t>(slot)].reset(object);
    // Load refuses an object whose recorded slot differs from the one it sits in.
    object->SetSlotIndex(slot);
    object->SetPosition(position);
    return PackCollisionId(slot + kDynamicObjectBase, layerIndex, object->GetZCollision());
}

// A circle gets a fresh number, not one from freeCircleSlots: RemoveStaticCircle leaves the old
// number in the grid's cells, where it would put a new circle into cells it does not touch. Slots
// run from 1 to 2999.
CollisionId CollisionLayer::StoreStaticCircle(StaticCollisionCircle* circle)
{
    if (circleCount > kMaxStaticCircleSlot)
        return 0;
    IdRoom ids;
    TakeStaticCircleRoom(*circle, circleCount, ids);
    const std::int32_t slot = StoreInNextSlot(staticCircles, circleCount, kStaticGrowth, circle, ids);
    return PackCollisionId(slot + kStaticCircleBase, layerIndex, circle->GetZCollision());
}

CollisionId CollisionLayer::StoreStaticLineSegment(StaticCollisionLineSegment* segment)
{
    if (segmentCount > kMaxStaticLineSegmentSlot)
        return 0;
    IdRoom ids;
    TakeStaticLineSegmentRoom(*segment, segmentCount, ids);
    const std::int32_t slot = StoreInNextSlot(staticLineSegments, segmentCount, kStaticGrowth, segment, ids);
    return PackCollisionId(slot + kStaticLineSegmentBase, layerIndex, segment->GetZCollision());
}

// Maps are not kept in the grid, so an empty IdRoom is passed: Update compares them with the
// objects by rectangle instead. Slots end at 999.
CollisionId CollisionLayer::StoreTileMap(TileMap* map, const Math::Point2D& position)
{
    if (tileMapCount > kMaxTileMapSlot)
        return 0;
    map->SetPosition(position);
    IdRoom none;
    const std::int32_t slot = StoreInNextSlot(tileMaps, tileMapCount, kStaticGrowth, map, none);
    return PackCollisionId(slot + kTileMapBase, layerIndex, map->GetZCollision());
}

// The casts rely on the type being fixed by the constructor of the derived class. Position matters
// to dynamic objects and tile maps; static shapes stay at their own coordinates. A result of 0
// leaves the object with the caller.
CollisionId CollisionLayer::AddObject(MainCollisionObject* object, const Math::Point2D& position)
{
    if (!object)
        return 0;
    switch (object->GetType()) {
    case CollisionTypeDynamicObject:
        return StoreDynamicObject(static_cast<DynamicObject*>(object), position);
    case CollisionTypeStaticCircle:
        return StoreStaticCircle(static_cast<StaticCollisionCircle*>(object));
    case CollisionTypeStaticLineSegment:
        return StoreStaticLineSegment(static_cast<StaticCollisionLineSegment*>(object));
    case CollisionTypeTileMap:
        return StoreTileMap(static_cast<TileMap*>(object), position);
    default:
        return 0;
    }
}

// The low part of an id tells the kind by its range: 3540 is line segment 3540 - 3535 = 5. The
// bases themselves would be slot 0 and are shut out by the strict comparisons, and the numbers
// from 6535 to 8535 give 0. Position and new owner apply to dynamic objects and tile maps only.
CollisionId CollisionLayer::CloneObject(int low, const Math::Point2D& position, Core::Object* newOwner)
{
    if (low > kStaticCircleBase && low < kStaticLineSegmentBase) {
        const StaticCollisionCircle* source = GetStaticCircle(low - kStaticCircleBase);
        if (!source)
            return 0;
        auto copy = std::make_unique<StaticCollisionCircle>(*source);
        // A nonzero id means that the slot owns the copy, so release has to follow or the circle
        // would be deleted twice. `source` stays valid while the array grows, because only the
        // pointers move.
        const CollisionId id = StoreStaticCircle(copy.get());
        if (id != 0)
            copy.release();
        return id;
    }
    if (low > kStaticLineSegmentBase && low < kReservedBase4) {
        const StaticCollisionLineSegment* source = GetStaticLineSegment(low - kStaticLineSegmentBase);
        if (!source)
            return 0;
        auto copy = std::make_unique<StaticCollisionLineSegment>(*source);
        const CollisionId id = StoreStaticLineSegment(copy.get());
        if (id != 0)
            copy.release();
        return id;
    }
    if (low > kTileMapBase && low < kDynamicObjectBase) {
        const TileMap* source = GetTileMap(low - kTileMapBase);
        if (!source)
            return 0;
        std::unique_ptr<TileMap> copy(source->Clone());
        const CollisionId id = StoreTileMap(copy.get(), position);
        if (id == 0)
            return 0;
        // Set only on a stored copy; release hands back the pointer the layer now owns.
        copy.release()->SetOwner(newOwner);
        return id;
    }
    if (low > kDynamicObjectBase) {
        const DynamicObject* source = GetDynamicObject(low - kDynamicObjectBase);
        if (!source)
            return 0;
        std::unique_ptr<DynamicObject> copy(source->Clone());
        const CollisionId id = StoreDynamicObject(copy.get(), position);
        if (id == 0)
            return 0;
        copy.release()->SetOwner(newOwner);
        return id;
    }
    return 0;
}

// The lookup also stops a second removal from listing the slot twice, which would hand it to two
// objects. dynamicCount stays as it is, and loops over the slots skip the hole.
void CollisionLayer::RemoveDynamicObject(std::int32_t slot)
{
    if (!GetDynamicObject(slot))
        return;
    dynamicObjects[static_cast<std::size_t>(slot)].reset();
    freeDynamicSlots.push_back(slot);
}

// The cells keep the number; TestStaticGeometry finds null under it and passes on.
void CollisionLayer::RemoveStaticCircle(std::int32_t slot)
{
    if (!GetStaticCircle(slot))
        return;
    staticCircles[static_cast<std::size_t>(slot)].reset();
    freeCircleSlots.push_back(slot);
}

void CollisionLayer::RemoveStaticLineSegment(std::int32_t slot)
{
    if (!GetStaticLineSegment(slot))
        return;
    staticLineSegments[static_cast<std::size_t>(slot)].reset();
    freeSegmentSlots.push_back(slot);
}

void CollisionLayer::RemoveTileMap(std::int32_t slot)
{
    if (!GetTileMap(slot))
        return;
    tileMaps[static_cast<std::size_t>(slot)].reset();
    freeTileMapSlots.push_back(slot);
}

void CollisionLayer::RemoveStaticCircles()
{
    // As in a new layer.
    ResetSlots(staticCircles, kInitialStaticCapacity);
    // Numbering starts again at 1, so the free list and the cells must forget the old numbers: a
    // cell still listing 1 would count the next circle as its own.
    circleCount = 1;
    freeCircleSlots.clear();
    grid.ClearStaticCircleIds();
}

void CollisionLayer::RemoveStaticLineSegments()
{
    ResetSlots(staticLineSegments, kInitialStaticCapacity);
    segmentCount = 1;
    freeSegmentSlots.clear();
    grid.ClearStaticLineSegmentIds();
}

// The new cells list nothing. InsertStaticCircle and InsertStaticLineSegment enter shapes that
// already have a slot; dynamic objects come back with the next Update.
void CollisionLayer::SetCollisionProperties(const Math::Point2D& origin, std::int32_t width, std::int32_t height,
                                            std::int32_t rows, std::int32_t columns, std::int32_t cellSize)
{
    grid.Build(origin, width, height, rows, columns, cellSize);
}

void CollisionLayer::InsertStaticCircle(const StaticCollisionCircle& shape, std::int32_t slot)
{
    IdRoom room;
    TakeStaticCircleRoom(shape, slot, room);
    room.Give(slot);
}

void CollisionLayer::InsertStaticLineSegment(const StaticCollisionLineSegment& shape, std::int32_t slot)
{
    IdRoom room;
    TakeStaticLineSegmentRoom(shape, slot, room);
    room.Give(slot);
}

// Walks round the rim and notes the cell under each sample; cells lying wholly inside the circle
// are not noted. With cells of 100, centre (190, 150) and radius 30 reach from x = 160 to 220 and
// so take columns 1 and 2 in row 1.
void CollisionLayer::TakeStaticCircleRoom(const StaticCollisionCircle& shape, std::int32_t slot, IdRoom& room)
{
    const Math::Circle2D* circle = shape.GetCircle();
    if (!circle)
        return;
    const Math::Vector2D c = circle->centre - grid.GetOrigin();
    const float r = circle->radius;
    const float cellSize = grid.GetCellSize();
    int previousColumn = -1;
    int previousRow = -1;
    // One sample per degree: 361 samples, the last one just short of a full turn.
    for (float theta = 0.0f; static_cast<double>(theta) < 6.283185307179586; theta += 0.01745329238474369f) {
        // Adding 0.5 before truncating rounds positive coordinates to the nearest whole number:
        // 199.6 becomes 200 and lands in column 2, not 1.
        const int x = TruncateToInt(c.x + r * std::cos(theta) + 0.5f);
        const int y = TruncateToInt(c.y + r * std::sin(theta) + 0.5f);
        const int column = TruncateToInt(static_cast<float>(x) / cellSize);
        const int row = TruncateToInt(static_cast<float>(y) / cellSize);
        // Neighbouring samples often share a cell, so only a change is passed on. A cell met again
        // later, or two outside cells clamped to one, note the same list twice, which Give copes
        // with.
        if (column != previousColumn || row != previousRow) {
            room.Take(grid.StaticCircleIds(column, row), slot);
            previousColumn = column;
            previousRow = row;
        }
    }
}

// Tests each cell of the box spanned by the two ends. From (50, 50) to (250, 150) with cells of
// 100 that is columns 0 to 2 and rows 0 to 1; the line touches (0, 0), (1, 0), (1, 1) and (2, 1),
// so (0, 1) and (2, 0) are not noted.
void CollisionLayer::TakeStaticLineSegmentRoom(const StaticCollisionLineSegment& shape, std::int32_t slot,
                                               IdRoom& room)
{
    const Math::LineSegment2D* segment = shape.GetLineSegment();
    if (!segment)
        return;
    const Math::LineSegment2D local(segment->a - grid.GetOrigin(), segment->b - grid.GetOrigin());
    const float s = grid.GetCellSize();
    const int columnA = TruncateToInt(local.a.x / s);
    const int columnB = TruncateToInt(local.b.x / s);
    const int rowA = TruncateToInt(local.a.y / s);
    const int rowB = TruncateToInt(local.b.y / s);
    // Clipping, not clamping: a segment lying in columns 8 to 9 of a six-column grid gives the
    // range 8 to 5, and no cell is noted.
    const int firstColumn = std::max(std::min(columnA, columnB), 0);
    const int lastColumn = std::min(std::max(columnA, columnB), grid.GetColumns() - 1);
    const int firstRow = std::max(std::min(rowA, rowB), 0);
    const int lastRow = std::min(std::max(rowA, rowB), grid.GetRows() - 1);
    // Finds a segment that lies wholly inside one cell and crosses none of its edges. Both bounds
    // belong to the box.
    auto inBox = [s](const Math::Vector2D& p, int i, int j) {
        return static_cast<float>(i) * s <= p.x && p.x <= static_cast<float>(i + 1) * s &&
               static_cast<float>(j) * s <= p.y && p.y <= static_cast<float>(j + 1) * s;
    };
    for (int i = firstColumn; i <= lastColumn; ++i) {
        for (int j = firstRow; j <= lastRow; ++j) {
            bool touches = inBox(local.a, i, j) || inBox(local.b, i, j);
            if (!touches) {
                for (const Math::LineSegment2D& edge : grid.GetCell(i, j).edges) {
                    const int result = Math::ClassifyLineSegments(local, edge);
                    if (result == Math::ClassifyCrossing || result == Math::ClassifyCollinearOverlapping) {
                        touches = true;
                        break;
                    }
                }
            }
            if (touches)
                room.Take(grid.StaticLineSegmentIds(i, j), slot);
        }
    }
}

// One step of the layer, in an order the phases depend on: objects begin their pass, tiles
// advance, cells are refilled, pairs are gathered and tested, static geometry and maps follow, and
// objects end their pass. An object without a current frame takes part in the first of these only.
void CollisionLayer::Update(float dt)
{
    for (std::int32_t slot = 1; slot < dynamicCount; ++slot) {
        if (DynamicObject* object = dynamicObjects[static_cast<std::size_t>(slot)].get())
            object->BeginCollisionPass();
    }
    for (std::int32_t slot = 1; slot < tileMapCount; ++slot) {
        if (TileMap* map = tileMaps[static_cast<std::size_t>(slot)].get())
            map->UpdateTiles(dt);
    }

    // The broad phase dereferences listed slots without a null test, so numbers from the last
    // pass, perhaps of objects removed since, have to go before it.
    for (int i = 0; i < grid.GetColumns(); ++i) {
        for (int j = 0; j < grid.GetRows(); ++j)
            grid.ResetDynamicIds(i, j);
    }

    // Bucketing, in ascending slot order, so every cell lists its slots in ascending order.
    for (std::int32_t slot = 1; slot < dynamicCount; ++slot) {
        DynamicObject* object = dynamicObjects[static_cast<std::size_t>(slot)].get();
        if (!object || !object->GetCurrentFrame())
            continue;
        const KelRect& swept = object->GetSweptBoundingRectangle();
        int firstColumn = 0;
        int firstRow = 0;
        int lastColumn = 0;
        int lastRow = 0;
        // Left and bottom are the smaller coordinates. A swept rectangle from x = 80 to 210 and y
        // = 20 to 90, with cells of 100 at origin 0, gives columns 0 to 2 and row 0.
        grid.GetCellIndices(swept.left, swept.bottom, firstColumn, firstRow);
        grid.GetCellIndices(swept.right, swept.top, lastColumn, lastRow);
        object->SetCellRange(firstColumn, lastColumn, firstRow, lastRow);
        for (int i = firstColumn; i <= lastColumn; ++i) {
            for (int j = firstRow; j <= lastRow; ++j)
                grid.AddDynamicId(i, j, slot);
        }
    }

    // Broad phase: each pair sharing a cell, recorded once by one of its two objects.
    for (int i = 0; i < grid.GetColumns(); ++i) {
        for (int j = 0; j < grid.GetRows(); ++j) {
            const IdList& ids = grid.GetCell(i, j).dynamicIds;
            for (int l = 0; l < ids.GetCount(); ++l) {
                DynamicObject& a = *dynamicObjects[static_cast<std::size_t>(ids[l])];
                for (int m = l + 1; m < ids.GetCount(); ++m) {
                    DynamicObject& b = *dynamicObjects[static_cast<std::size_t>(ids[m])];
                    if (!a.GetCanCollid(b.GetZCollision()) ||
                        !RectanglesOverlap(a.GetSweptBoundingRectangle(), b.GetSweptBoundingRectangle()))
                        continue;
                    // A moving object takes the pair, the lower slot first; if both rest, one that
                    // updates on idle takes it, and otherwise the pair is dropped. The same pair
                    // met in another cell goes to the same object.
                    if (a.IsMoving())
                        a.AddCandidate(ids[m]);
                    else if (b.IsMoving())
                        b.AddCandidate(ids[l]);
                    else if (a.GetUpdateOnIdle())
                        a.AddCandidate(ids[m]);
                    else if (b.GetUpdateOnIdle())
                        b.AddCandidate(ids[l]);
                }
            }
        }
    }

    // Narrow phase.
    for (std::int32_t slot = 1; slot < dynamicCount; ++slot) {
        DynamicObject* x = dynamicObjects[static_cast<std::size_t>(slot)].get();
        if (!x || !x->GetCurrentFrame())
            continue;
        for (std::int32_t c = 0; c < x->GetCandidateCount(); ++c) {
            DynamicObject* y = GetDynamicObject(x->GetCandidate(c));
            if (!y || !y->GetCurrentFrame())
                continue;
            // Type 0 compares rectangles. Type 1 compares shapes unless the other object is of
            // type 0, and then rectangles too. With a further type of x nothing is tested here.
            if (x->GetCollisionType() == 0)
                x->CollideBoundingRectangles(*y, layerIndex);
            else if (x->GetCollisionType() == 1) {
                if (y->GetCollisionType() != 0)
                    x->CollideWithDynamicObject(*y, layerIndex);
                else
                    x->CollideBoundingRectangles(*y, layerIndex);
            }
        }
    }

    // Static geometry, then tile maps whatever the object's motion.
    for (std::int32_t slot = 1; slot < dynamicCount; ++slot) {
        DynamicObject* x = dynamicObjects[static_cast<std::size_t>(slot)].get();
        if (!x || !x->GetCurrentFrame())
            continue;
        // A resting object that does not update on idle skips static shapes but still meets the
        // tile maps below.
        if (x->IsMoving() || x->GetUpdateOnIdle())
            TestStaticGeometry(*x);
        for (std::int32_t m = 1; m < tileMapCount; ++m) {
            TileMap* map = tileMaps[static_cast<std::size_t>(m)].get();
            if (map && x->GetCanCollid(map->GetZCollision()) &&
                RectanglesOverlap(x->GetSweptBoundingRectangle(), map->GetCurrentBoundingRectangle()))
                map->CollideWithDynamicObject(*x, layerIndex);
        }
    }

    // A loop of its own, so that no object ends its pass while others are still being tested
    // against it.
    for (std::int32_t slot = 1; slot < dynamicCount; ++slot) {
        DynamicObject* object = dynamicObjects[static_cast<std::size_t>(slot)].get();
        if (object && object->GetCurrentFrame())
            object->EndCollisionPass();
    }
}

// Visits the cells SetCellRange recorded in this Update, so x must have been bucketed first. The
// visited flags make sure that a shape listed in several cells is tested once for x, and are
// cleared for each object anew.
void CollisionLayer::TestStaticGeometry(DynamicObject& x)
{
    for (std::int32_t slot = 1; slot < circleCount; ++slot) {
        if (StaticCollisionCircle* circle = staticCircles[static_cast<std::size_t>(slot)].get())
            circle->SetVisited(false);
    }
    for (std::int32_t slot = 1; slot < segmentCount; ++slot) {
        if (StaticCollisionLineSegment* segment = staticLineSegments[static_cast<std::size_t>(slot)].get())
            segment->SetVisited(false);
    }
    const bool testShapes = x.GetCollisionType() != 0;
    const bool moving = x.IsMoving();
    for (int i = x.GetFirstColumn(); i <= x.GetLastColumn(); ++i) {
        for (int j = x.GetFirstRow(); j <= x.GetLastRow(); ++j) {
            const GridCell& cell = grid.GetCell(i, j);
            for (int k = 0; k < cell.staticCircleIds.GetCount(); ++k) {
                StaticCollisionCircle* circle = GetStaticCircle(cell.staticCircleIds[k]);
                if (!circle || circle->IsVisited() || !x.GetCanCollid(circle->GetZCollision()))
                    continue;
                circle->SetVisited(true);
                if (!testShapes || !circle->GetCircle())
                    continue;
                if (moving)
                    x.SweepAgainstStaticCircle(*circle, &layerIndex);
                else
                    x.CollideWithStaticCircle(*circle, &layerIndex);
            }
            for (int k = 0; k < cell.staticLineSegmentIds.GetCount(); ++k) {
                StaticCollisionLineSegment* segment = GetStaticLineSegment(cell.staticLineSegmentIds[k]);
                if (!segment || segment->IsVisited() || !x.GetCanCollid(segment->GetZCollision()))
                    continue;
                segment->SetVisited(true);
                if (!testShapes || !segment->GetLineSegment())
                    continue;
                if (moving)
                    x.SweepAgainstStaticLineSegment(*segment, &layerIndex);
                else
                    x.CollideWithStaticLineSegment(*segment, &layerIndex);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Save and load

namespace {
// The order is kept, because TakeDynamicSlot reuses from the front and a loaded layer then hands
// out the same slots.
void WriteSlots(Core::File& file, const std::vector<std::int32_t>& slots)
{
    file.WriteInt32(static_cast<std::int32_t>(slots.size()));
    for (std::int32_t slot : slots)
        file.WriteInt32(slot);
}

bool ReadSlots(Core::File& file, std::vector<std::int32_t>& slots, const char* what)
{
    std::int32_t count = 0;
    if (!file.ReadCount(count, 4, Core::File::kMaxCount, what))
        return false;
    std::vector<std::int32_t> stored;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t slot = 0;
        if (!file.ReadInt32(slot))
            return false;
        stored.push_back(slot);
    }
    slots = std::move(stored);
    return true;
}

// Free slots must be distinct slots of the array: a slot listed twice would be handed to two
// objects, and one outside the array would be written past its end.
bool CheckFreeSlots(Core::File& file, const std::vector<std::int32_t>& slots, std::int32_t count, const char* what,
                    std::vector<bool>& isFree)
{
    isFree.assign(static_cast<std::size_t>(count), false);
    for (std::int32_t slot : slots) {
        if (slot < 1 || slot >= count || isFree[static_cast<std::size_t>(slot)]) {
            file.Fail(std::string(what) + ": free slot " + std::to_string(slot) + " is outside 1 to " +
                      std::to_string(count - 1) + " or listed twice");
            return false;
        }
        isFree[static_cast<std::size_t>(slot)] = true;
    }
    return true;
}

// The tests run left to right, so count is known to lie within 1 to maxCount before growth is
// added to it. Capacity 10 with count 10 is refused, as the add that reached 10 would have
// enlarged the array.
bool ReadCapacityAndCount(Core::File& file, LoadAllowance& allowance, std::int32_t growth, std::int32_t maxCount,
                          std::int32_t& capacity, std::int32_t& count, const char* what)
{
    file.ReadInt32(capacity);
    if (!file.ReadInt32(count))
        return false;
    // Slot 0 is never used and a full array grows on the add that fills it, so count < capacity,
    // and the capacity is never more than one growth step ahead of the count.
    if (count < 1 || count > maxCount || capacity <= count || capacity > count + growth) {
        file.Fail(std::string(what) + ": capacity " + std::to_string(capacity) + " and count " + std::to_string(count) +
                  " are not a slot array this layer could hold");
        return false;
    }
    return allowance.Take(file, capacity, sizeof(void*), what);
}

// maxSlot + 1 is the highest count, since the count is one past the last slot. The array and the
// count are set before the shapes load, so a failure there leaves `slots` partly filled.
template <typename Shape>
bool LoadStaticShapes(Core::File& file, LoadAllowance& allowance, const std::vector<std::int32_t>& freeSlots,
                      std::int32_t maxSlot, std::vector<std::unique_ptr<Shape>>& slots, std::int32_t& count,
                      const char* what)
{
    std::int32_t capacity = 0;
    std::int32_t storedCount = 0;
    std::vector<bool> isFree;
    if (!ReadCapacityAndCount(file, allowance, CollisionLayer::kStaticGrowth, maxSlot + 1, capacity, storedCount, what) ||
        !CheckFreeSlots(file, freeSlots, storedCount, what, isFree))
        return false;
    ResetSlots(slots, static_cast<std::size_t>(capacity));
    count = storedCount;
    for (std::int32_t slot = 1; slot < storedCount; ++slot) {
        if (isFree[static_cast<std::size_t>(slot)])
            continue;
        auto& shape = slots[static_cast<std::size_t>(slot)];
        shape = std::make_unique<Shape>();
        if (!shape->Load(file))
            return false;
    }
    return true;
}
} // namespace

// Holes get no record and no mark: slots 1 and 3 in use with 2 free write two records, and Load
// learns of the hole from the free list. Hence an empty slot below the count has to be in its free
// list.
void CollisionLayer::Save(Core::File& file) const
{
    WriteSlots(file, freeDynamicSlots);
    WriteSlots(file, freeCircleSlots);
    WriteSlots(file, freeSegmentSlots);
    WriteSlots(file, freeTileMapSlots);
    file.WriteInt32(GetDynamicCapacity());
    file.WriteInt32(dynamicCount);
    for (std::int32_t slot = 1; slot < dynamicCount; ++slot) {
        if (const DynamicObject* object = dynamicObjects[static_cast<std::size_t>(slot)].get())
            object->Save(file);
    }
    file.WriteInt32(GetCircleCapacity());
    file.WriteInt32(circleCount);
    for (std::int32_t slot = 1; slot < circleCount; ++slot) {
        if (const StaticCollisionCircle* circle = staticCircles[static_cast<std::size_t>(slot)].get())
            circle->Save(file);
    }
    file.WriteInt32(GetSegmentCapacity());
    file.WriteInt32(segmentCount);
    for (std::int32_t slot = 1; slot < segmentCount; ++slot) {
        if (const StaticCollisionLineSegment* segment = staticLineSegments[static_cast<std::size_t>(slot)].get())
            segment->Save(file);
    }
    file.WriteInt32(GetTileMapCapacity());
    file.WriteInt32(tileMapCount);
    for (std::int32_t slot = 1; slot < tileMapCount; ++slot) {
        if (const TileMap* map = tileMaps[static_cast<std::size_t>(slot)].get())
            map->Save(file);
    }
    // The counter is shared by all layers yet written with each one; when several are loaded, the
    // last sets it.
    file.WriteByte(g_layerCounter);
    file.WriteByte(layerIndex);
    spareRectangle.Write(file);
    Math::Write(file, sparePoint);
    grid.Write(file);
}

// Reads in the order Save writes. A failure can leave the layer partly filled, but the shared
// counter is set only after everything has been read.
bool CollisionLayer::Load(Core::File& file, LoadAllowance& allowance, std::int32_t expectedIndex)
{
    if (!ReadSlots(file, freeDynamicSlots, "free dynamic slots") ||
        !ReadSlots(file, freeCircleSlots, "free static circle slots") ||
        !ReadSlots(file, freeSegmentSlots, "free static line segment slots") ||
        !ReadSlots(file, freeTileMapSlots, "free tile-map slots"))
        return false;

    std::int32_t capacity = 0;
    std::int32_t count = 0;
    std::vector<bool> isFree;
    if (!ReadCapacityAndCount(file, allowance, kDynamicGrowth, kMaxDynamicObjectSlot + 1, capacity, count,
                              "dynamic objects") ||
        !CheckFreeSlots(file, freeDynamicSlots, count, "dynamic objects", isFree))
        return false;
    ResetSlots(dynamicObjects, static_cast<std::size_t>(capacity));
    dynamicCount = count;
    for (std::int32_t slot = 1; slot < count; ++slot) {
        if (isFree[static_cast<std::size_t>(slot)])
            continue;
        auto& object = dynamicObjects[static_cast<std::size_t>(slot)];
        object = std::make_unique<DynamicObject>();
        if (!object->Load(file, allowance, count))
            return false;
        if (object->GetSlotIndex() != slot) {
            file.Fail("dynamic object in slot " + std::to_string(slot) + " records slot " +
                      std::to_string(object->GetSlotIndex()));
            return false;
        }
    }

    if (!LoadStaticShapes(file, allowance, freeCircleSlots, kMaxStaticCircleSlot, staticCircles, circleCount,
                          "static circles") ||
        !LoadStaticShapes(file, allowance, freeSegmentSlots, kMaxStaticLineSegmentSlot, staticLineSegments,
                          segmentCount, "static line segments"))
        return false;

    std::int32_t tileMapCapacity = 0;
    std::int32_t storedTileMapCount = 0;
    if (!ReadCapacityAndCount(file, allowance, kStaticGrowth, kMaxTileMapSlot + 1, tileMapCapacity, storedTileMapCount,
                              "tile maps") ||
        !CheckFreeSlots(file, freeTileMapSlots, storedTileMapCount, "tile maps", isFree))
        return false;
    ResetSlots(tileMaps, static_cast<std::size_t>(tileMapCapacity));
    tileMapCount = storedTileMapCount;
    for (std::int32_t slot = 1; slot < storedTileMapCount; ++slot) {
        if (isFree[static_cast<std::size_t>(slot)])
            continue;
        auto& map = tileMaps[static_cast<std::size_t>(slot)];
        map = std::make_unique<TileMap>();
        if (!map->Load(file, allowance))
            return false;
    }

    std::uint8_t counter = 0;
    std::uint8_t index = 0;
    file.ReadByte(counter);
    if (!file.ReadByte(index))
        return false;
    // Ids carry the layer's index, so a layer in another position would be looked up under the
    // wrong ids.
    if (index != expectedIndex) {
        file.Fail("collision layer at position " + std::to_string(expectedIndex) + " has index " + std::to_string(index));
        return false;
    }
    spareRectangle.Read(file);
    Math::Read(file, sparePoint);
    if (file.HasFailed())
        return false;
    // The grid comes last because its numbers are checked against the counts loaded above: with
    // circleCount 4 a cell may list circles 1 to 3.
    const GridIdLimits limits{dynamicCount, circleCount, segmentCount};
    if (!grid.Read(file, allowance, limits))
        return false;
    g_layerCounter = counter;
    layerIndex = index;
    return true;
}

} // namespace Collision2D
