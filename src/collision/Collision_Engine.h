// Collision2D: the 2D collision engine of the game.
//
// One CollisionLayer per framework layer holds that layer's dynamic objects, static circles and
// line segments and a uniform grid. Every frame Update runs each layer's pass: it buckets the
// dynamic objects' swept rectangles into the grid, records candidate pairs that share a cell,
// tests them sub-step by sub-step, tests moving objects against the static shapes of the cells
// they cover, and leaves each object's results until the next pass.
//
// Design notes:
// - Objects are addressed from outside only by CollisionId. An id that names nothing (below 535,
//   the first value of a range, a reserved range, a missing layer, an empty slot) makes every
//   operation do nothing and return 0, null, false or a rectangle of zeros.
// - The maximum interpolation value, the layer counter and the static-shape counters are
//   engine-wide values kept outside the engine object, as saves restore them.
// - Save files are outside input: Load refuses anything an honest save could not contain with a
//   message in the file's error, and then leaves the engine and the engine-wide values as they
//   were.
// - Tile maps (Collision_TileMap.h) animate at the start of each pass and are tested against every
//   dynamic object with a current frame, moving or not.
#pragma once

#include "core/Core_ScriptLife.h"
#include <cstdint>
#include <memory>
#include <vector>

#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_Layer.h"
#include "collision/Collision_Utilities.h"

namespace Collision2D {

class CollisionEngine {
public:
    CollisionEngine();
    // Runs Reset.
    virtual ~CollisionEngine();
    CollisionEngine(const CollisionEngine&) = delete;
    CollisionEngine& operator=(const CollisionEngine&) = delete;

    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);

    // Returns the new layer's position, or -1 once 256 layers exist (the id layout names no more).
    std::int32_t AddLayer();
    // Ignored for a missing layer. Cell sizes below 50 become 50.
    void SetLayerCollisionProperties(std::uint32_t layerIndex, const Math::Point2D& origin, std::int32_t width,
                                     std::int32_t height, std::int32_t cellSize);
    // On success the layer owns the object; on 0 the caller keeps it.
    CollisionId AddObject(MainCollisionObject* object, std::int32_t layerIndex, const Math::Point2D& position);
    CollisionId CloneObject(CollisionId id, const Math::Point2D& position, Core::Object* newOwner);
    void RemoveObject(CollisionId id);
    void RemoveLayerStatics(std::int32_t layerIndex);

    MainCollisionObject* GetCollisionObject(CollisionId id) const;
    DynamicObject* GetDynamicObject(CollisionId id) const;
    StaticCollisionCircle* GetStaticCircle(CollisionId id) const;
    StaticCollisionLineSegment* GetStaticLineSegment(CollisionId id) const;
    TileMap* GetTileMap(CollisionId id) const;
    CollisionResults* GetDynamicObjectResults(CollisionId id) const;
    bool ObjectInCollision(CollisionId id) const;

    void SetObjectPosition(CollisionId id, const Math::Point2D& point);
    void SetObjectOldPosition(CollisionId id, const Math::Point2D& point);
    void SetObjectOrientation(CollisionId id, float angle);
    void SetObjectOldOrientation(CollisionId id, float angle);
    void SetObjectCenter(CollisionId id, const Math::Point2D& point);
    // Returns the object's id with its new Z group, or 0.
    CollisionId SetObjectZCollision(CollisionId id, int group);
    void SetObjectBoundingRectangle(CollisionId id, const KelRect& rectangle);
    KelRect GetObjectBoundingRectangle(CollisionId id) const;
    KelRect GetCurrentObjectBoundingRectangle(CollisionId id) const;

    void Update(float dt);
    // Deletes every layer; restarts the layer counter at 0 and the static-shape counters at 1.
    // The maximum interpolation value is kept.
    void Reset();

    void Save(Core::File& file) const;
    // Appends the stored layers (the game resets the engine first). On failure the engine and the
    // engine-wide values are left as they were and the file says why.
    bool Load(Core::File& file);

    std::int32_t GetLayerCount() const { return static_cast<std::int32_t>(layers.size()); }
    // Null for a missing layer.
    CollisionLayer* GetLayer(std::int32_t index) const;

private:
    struct Target {
        CollisionLayer* layer = nullptr;
        int kind = CollisionTypeUnset;
        std::int32_t slot = 0;
        int layerIndex = 0;
    };
    // The layer and slot an id names, by its range; no check that the slot is occupied.
    Target Resolve(CollisionId id) const;

    std::vector<std::unique_ptr<CollisionLayer>> layers;
public:
    // The life of this object's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

} // namespace Collision2D
