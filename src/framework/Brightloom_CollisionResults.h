// A game object's view of its collision results: a one-word handle to the results container that
// the collision engine fills for the object's dynamic collision object in every pass. Every query
// reads the most recent pass and changes nothing; a null handle answers 0, null or false.
//
// Contacts are addressed by index below the list's current count. An index at or past the count
// (or negative) answers null or false rather than reading a stale record of an earlier pass.
#pragma once

#include "collision/Collision_Utilities.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Brightloom {

class GameObject;

class CollisionResults {
public:
    // Which list of a tile-map contact FindTileMapEntries walks.
    enum TileMapEntryList { NewEntries = 0, StaticEntries = 1 };

    // Filters of FindTileMapEntries: the id filter is off at 255, hotSpotIndex, cellX and cellY
    // are off when negative, collisionSide is off at 0.
    struct TileMapEntryFilter {
        std::uint8_t id = 255;
        std::int32_t hotSpotIndex = -1;
        std::int32_t cellX = -1;
        std::int32_t cellY = -1;
        std::int32_t collisionSide = 0;
    };

    CollisionResults() = default;
    explicit CollisionResults(const Collision2D::CollisionResults* results) : m_results(results) {}

    bool IsNull() const { return m_results == nullptr; }
    const Collision2D::CollisionResults* Get() const { return m_results; }

    // Sprite contacts: the bounding-rectangle contacts when geometry is false, the geometry
    // contacts when it is true.
    std::int32_t GetNumberOfCollidedSprites(bool geometry) const;
    std::int32_t GetNumberOfCollidedCircles() const;
    std::int32_t GetNumberOfCollidedLineSegments() const;
    std::int32_t GetNumberOfCollidedTileMaps() const;

    const Collision2D::BRECT_C* GetRectangleContact(std::int32_t index) const;
    const Collision2D::DGEO_C* GetGeometryContact(std::int32_t index) const;
    // The sprite contact as its base record: a BRECT_C has none, so only geometry contacts.
    const Collision2D::DGEO_C* GetSpriteContact(std::int32_t index) const { return GetGeometryContact(index); }
    const Collision2D::CIR_C* GetCircleContact(std::int32_t index) const;
    const Collision2D::LNS_C* GetLineSegmentContact(std::int32_t index) const;
    const Collision2D::TMAP_C* GetTileMapContact(std::int32_t index) const;

    // The game object that owns the dynamic object met, or null when its slot is empty.
    GameObject* GetCollidedSprite(std::int32_t index, bool geometry) const;
    // Exact, byte-wise name equality.
    bool IsCollidedWithSprite(const std::string& name, bool geometry) const;
    bool IsCollidedWithSpriteLineSegment(std::uint32_t userId) const;
    bool IsCollidedWithSpriteCircle(std::uint32_t userId) const;
    bool IsCollidedWithTileMap(const std::string& name) const;
    bool IsCollidedWithLineSegment(std::uint32_t userId) const;
    bool IsCollidedWithCircle(std::uint32_t userId) const;
    bool IsMyLineSegmentCollided(std::int32_t myUserId) const;
    bool IsMyLineSegmentCollided(std::int32_t myUserId, std::uint32_t otherUserId) const;
    bool IsMyCircleCollided(std::int32_t myUserId) const;
    bool IsMyCircleCollided(std::int32_t myUserId, std::uint32_t otherUserId) const;

    // Appends to `list` the 8-bit index of every entry, from `start` on, of the chosen list of
    // tile-map contact `contactIndex` that passes every active filter; true when `list` is not
    // empty afterwards.
    bool FindTileMapEntries(const TileMapEntryFilter& filter, TileMapEntryList which, std::int32_t contactIndex,
                            std::int32_t start, std::vector<std::uint8_t>& list) const;

    bool GetTileMapNewEntries_UsingBoundingRectangle(std::uint8_t id, std::int32_t cellX, std::int32_t cellY,
                                                     std::int32_t side, std::int32_t contactIndex,
                                                     std::int32_t start, std::vector<std::uint8_t>& list) const;
    bool GetTileMapStaticEntries_UsingBoundingRectangle(std::uint8_t id, std::int32_t cellX, std::int32_t cellY,
                                                        std::int32_t side, std::int32_t contactIndex,
                                                        std::int32_t start, std::vector<std::uint8_t>& list) const;
    bool GetTileMapNewEntries_UsingHotSpot(std::uint8_t id, std::int32_t hotSpot, std::int32_t cellX,
                                           std::int32_t cellY, std::int32_t side, std::int32_t contactIndex,
                                           std::int32_t start, std::vector<std::uint8_t>& list) const;
    bool GetTileMapStaticEntries_UsingHotSpot(std::uint8_t id, std::int32_t hotSpot, std::int32_t cellX,
                                              std::int32_t cellY, std::int32_t contactIndex, std::int32_t start,
                                              std::vector<std::uint8_t>& list) const;

    // The game object that owns the dynamic object (tile map) a collision id names in the game's
    // collision engine, or null when the id names none or its slot is empty.
    static GameObject* FindDynamicObjectOwner(Collision2D::CollisionId id);
    static GameObject* FindTileMapOwner(Collision2D::CollisionId id);

private:
    bool IsMyShapeCollided(bool circle, std::int32_t myUserId, bool matchOther, std::uint32_t otherUserId) const;

    const Collision2D::CollisionResults* m_results = nullptr;
};

} // namespace Brightloom
