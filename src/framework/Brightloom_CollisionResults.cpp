/*
 * Answers queries about what one object has hit by reading the results container behind the
 * handle. Single records are fetched through RecordAt and searches over a list go through
 * AnyShapeRecord; both stay below the stored count and the array's size. Sprite and tile-map
 * records name the other side by a collision id, which is resolved to a game object through the
 * running game's collision engine at the time of the query. The tile-map entry queries share one
 * filtered walk, and the questions about the object's own shapes share one search.
 */
#include "framework/Brightloom_CollisionResults.h"

#include "collision/Collision_Engine.h"
#include "collision/Collision_TileMap.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObject.h"

#include <algorithm>

namespace Brightloom {

namespace {

// Null when there is no game or the game has no collision engine, which is the case while the game
// is being shut down, so both owner lookups must test the result.
Collision2D::CollisionLayer* LayerOfId(const Collision2D::UnpackedCollisionId& unpacked)
{
    Game* game = Game::GetInstance();
    Collision2D::CollisionEngine* engine = game ? game->GetCollisionEngine() : nullptr;
    return engine ? engine->GetLayer(unpacked.layer) : nullptr;
}

// The dynamic_cast also turns an owner that is not a GameObject into null, so callers cannot tell
// that case from an empty slot.
GameObject* OwnerOf(const Collision2D::MainCollisionObject* object)
{
    return object ? dynamic_cast<GameObject*>(object->GetOwner()) : nullptr;
}

// A record's points beyond its arrays are never read, whatever its count says.
int PointCount(const Collision2D::ShapeContact_C& record)
{
    return std::clamp(record.numberOfIntersectedPoints, 0, Collision2D::kContactPointCount);
}

// Bounds the index twice: by the count, which hides stale records, and by the list's size, in case
// the count exceeds it. With count 5 and a list of 3, index 2 gives a record and index 3 gives
// null. The negative test comes before the casts, since -1 as std::size_t would be a huge number.
// The decltype makes the result a pointer to const for a const list.
template <typename List>
auto RecordAt(const List& list, std::int32_t count, std::int32_t index) -> decltype(&list[0])
{
    if (index < 0 || index >= count || static_cast<std::size_t>(index) >= list.size())
        return nullptr;
    return &list[static_cast<std::size_t>(index)];
}

// A list's count as far as its records go.
template <typename List>
std::int32_t UsedCount(const List& list, std::int32_t count)
{
    // Clamped in 64 bits, so the size is not narrowed before the comparison. For a list of 8, a
    // count of 12 gives 8 and a count of -1 gives 0.
    return std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(list.size()));
}

// Stops at the first record that matches, and an empty list gives false. The Record parameter is
// the type of the whole list, not of one element. Searches can be nested: the match of an outer
// search may itself search the lists inside a record.
template <typename Record, typename Match>
bool AnyShapeRecord(const Record& records, std::int32_t count, Match match)
{
    const std::int32_t used = UsedCount(records, count);
    for (std::int32_t i = 0; i < used; ++i) {
        if (match(records[static_cast<std::size_t>(i)]))
            return true;
    }
    return false;
}

} // namespace

// The low part of an id holds the kind and the number together: a dynamic object's number is what
// lies above kDynamicObjectBase. Base + 3 asks the layer for object 3, while the base itself and
// anything below it names no dynamic object. The lookup goes to the engine as it is now, so the
// answer depends on who owns the slot at the time of the call, not on who owned it when the
// contact was recorded.
GameObject* CollisionResults::FindDynamicObjectOwner(Collision2D::CollisionId id)
{
    const Collision2D::UnpackedCollisionId unpacked = Collision2D::UnpackCollisionId(id);
    if (unpacked.low <= Collision2D::kDynamicObjectBase)
        return nullptr;
    Collision2D::CollisionLayer* layer = LayerOfId(unpacked);
    return layer ? OwnerOf(layer->GetDynamicObject(unpacked.low - Collision2D::kDynamicObjectBase)) : nullptr;
}

// Tile maps take the numbers strictly between kTileMapBase and kDynamicObjectBase. The upper bound
// keeps a dynamic object's id from being read as a tile map with a very large number.
GameObject* CollisionResults::FindTileMapOwner(Collision2D::CollisionId id)
{
    const Collision2D::UnpackedCollisionId unpacked = Collision2D::UnpackCollisionId(id);
    if (unpacked.low <= Collision2D::kTileMapBase || unpacked.low >= Collision2D::kDynamicObjectBase)
        return nullptr;
    Collision2D::CollisionLayer* layer = LayerOfId(unpacked);
    return layer ? OwnerOf(layer->GetTileMap(unpacked.low - Collision2D::kTileMapBase)) : nullptr;
}

// The count is handed out as stored, without the array-size limit that the record getters apply. A
// loop up to this count must therefore accept a null record.
std::int32_t CollisionResults::GetNumberOfCollidedSprites(bool geometry) const
{
    if (!m_results)
        return 0;
    return geometry ? m_results->currentGeometriesNumber : m_results->currentRectanglesNumber;
}

std::int32_t CollisionResults::GetNumberOfCollidedCircles() const
{
    return m_results ? m_results->currentCirclesNumber : 0;
}

std::int32_t CollisionResults::GetNumberOfCollidedLineSegments() const
{
    return m_results ? m_results->currentLineSegmentsNumber : 0;
}

std::int32_t CollisionResults::GetNumberOfCollidedTileMaps() const
{
    return m_results ? m_results->currentTileMapsNumber : 0;
}

// The pointer leads into the results container and is not a copy, so it should not be kept beyond
// the pass it was read in. The other contact getters work the same way.
const Collision2D::BRECT_C* CollisionResults::GetRectangleContact(std::int32_t index) const
{
    return m_results ? RecordAt(m_results->rectangleResults, m_results->currentRectanglesNumber, index) : nullptr;
}

const Collision2D::DGEO_C* CollisionResults::GetGeometryContact(std::int32_t index) const
{
    return m_results ? RecordAt(m_results->geometryResults, m_results->currentGeometriesNumber, index) : nullptr;
}

const Collision2D::CIR_C* CollisionResults::GetCircleContact(std::int32_t index) const
{
    return m_results ? RecordAt(m_results->circleResults, m_results->currentCirclesNumber, index) : nullptr;
}

const Collision2D::LNS_C* CollisionResults::GetLineSegmentContact(std::int32_t index) const
{
    return m_results ? RecordAt(m_results->lineSegmentResults, m_results->currentLineSegmentsNumber, index)
                     : nullptr;
}

const Collision2D::TMAP_C* CollisionResults::GetTileMapContact(std::int32_t index) const
{
    return m_results ? RecordAt(m_results->tileMapResults, m_results->currentTileMapsNumber, index) : nullptr;
}

// The rectangle and geometry lists are indexed separately, so the same index may mean different
// objects depending on the flag. Use the flag that the count was asked with.
GameObject* CollisionResults::GetCollidedSprite(std::int32_t index, bool geometry) const
{
    if (geometry) {
        const Collision2D::DGEO_C* record = GetGeometryContact(index);
        return record ? FindDynamicObjectOwner(record->id) : nullptr;
    }
    const Collision2D::BRECT_C* record = GetRectangleContact(index);
    return record ? FindDynamicObjectOwner(record->id) : nullptr;
}

// A contact whose owner cannot be found is skipped and does not end the search, so a later contact
// can still match.
bool CollisionResults::IsCollidedWithSprite(const std::string& name, bool geometry) const
{
    const std::int32_t count = GetNumberOfCollidedSprites(geometry);
    for (std::int32_t i = 0; i < count; ++i) {
        const GameObject* object = GetCollidedSprite(i, geometry);
        if (object && object->GetName() == name)
            return true;
    }
    return false;
}

// Searches two levels: each geometry contact, then the line segments recorded inside it. The id
// belongs to the other object's segment. Static segments are in a separate list, which
// IsCollidedWithLineSegment searches.
bool CollisionResults::IsCollidedWithSpriteLineSegment(std::uint32_t userId) const
{
    if (!m_results)
        return false;
    return AnyShapeRecord(m_results->geometryResults, m_results->currentGeometriesNumber,
                          [userId](const Collision2D::DGEO_C& contact) {
                              return AnyShapeRecord(contact.lineSegments, contact.currentLineSegmentsNumber,
                                                    [userId](const Collision2D::LNS_C& entry) {
                                                        return entry.userId == userId;
                                                    });
                          });
}

// The circle counterpart of the search above; static circles are left to IsCollidedWithCircle.
bool CollisionResults::IsCollidedWithSpriteCircle(std::uint32_t userId) const
{
    if (!m_results)
        return false;
    return AnyShapeRecord(m_results->geometryResults, m_results->currentGeometriesNumber,
                          [userId](const Collision2D::DGEO_C& contact) {
                              return AnyShapeRecord(contact.circles, contact.currentCirclesNumber,
                                                    [userId](const Collision2D::CIR_C& entry) {
                                                        return entry.userId == userId;
                                                    });
                          });
}

// The record holds no name, so each contact's owner is looked up by id; a tile map without an
// owner cannot match.
bool CollisionResults::IsCollidedWithTileMap(const std::string& name) const
{
    if (!m_results)
        return false;
    return AnyShapeRecord(m_results->tileMapResults, m_results->currentTileMapsNumber,
                          [&name](const Collision2D::TMAP_C& contact) {
                              const GameObject* owner = FindTileMapOwner(contact.id);
                              return owner && owner->GetName() == name;
                          });
}

// Looks at the top-level list of static segments, not at segments that belong to other objects.
bool CollisionResults::IsCollidedWithLineSegment(std::uint32_t userId) const
{
    if (!m_results)
        return false;
    return AnyShapeRecord(m_results->lineSegmentResults, m_results->currentLineSegmentsNumber,
                          [userId](const Collision2D::LNS_C& contact) { return contact.userId == userId; });
}

bool CollisionResults::IsCollidedWithCircle(std::uint32_t userId) const
{
    if (!m_results)
        return false;
    return AnyShapeRecord(m_results->circleResults, m_results->currentCirclesNumber,
                          [userId](const Collision2D::CIR_C& contact) { return contact.userId == userId; });
}

// The flag chooses which kind of the object's own shapes is meant, not what was hit: one of its
// circles may have touched a static segment as well as a static circle. That is why the circle
// lists and the segment lists are both searched whatever the flag says. The result is true at the
// first match.
bool CollisionResults::IsMyShapeCollided(bool circle, std::int32_t myUserId, bool matchOther,
                                         std::uint32_t otherUserId) const
{
    if (!m_results)
        return false;
    // Each contact point carries the user id of the own shape that made it, in one array for
    // circles and another for line segments.
    auto own = [circle](const Collision2D::ShapeContact_C& record, int point) {
        return circle ? record.myCircleUserId[point] : record.myLineSegmentUserId[point];
    };
    // Zero is not a wildcard for the other id. The overloads without another id pass matchOther as
    // false, and their 0 is then ignored; with matchOther true, 0 matches just the records whose
    // userId is 0.
    auto otherMatches = [&](const Collision2D::ShapeContact_C& record) {
        return !matchOther || record.userId == otherUserId;
    };
    // Static contacts: every counted contact point.
    auto staticMatch = [&](const Collision2D::ShapeContact_C& record) {
        if (!otherMatches(record))
            return false;
        // One record can involve several own shapes. With two points and own circle ids 4 and 7, a
        // search for 7 fails at k = 0 and succeeds at k = 1.
        const int points = PointCount(record);
        for (int k = 0; k < points; ++k) {
            if (own(record, k) == myUserId)
                return true;
        }
        return false;
    };
    if (AnyShapeRecord(m_results->circleResults, m_results->currentCirclesNumber, staticMatch))
        return true;
    if (AnyShapeRecord(m_results->lineSegmentResults, m_results->currentLineSegmentsNumber, staticMatch))
        return true;
    // Contacts with other objects' shapes: the first own-shape entry of each.
    auto firstMatch = [&](const Collision2D::ShapeContact_C& record) {
        return otherMatches(record) && own(record, 0) == myUserId;
    };
    return AnyShapeRecord(m_results->geometryResults, m_results->currentGeometriesNumber,
                          [&](const Collision2D::DGEO_C& contact) {
                              return AnyShapeRecord(contact.circles, contact.currentCirclesNumber, firstMatch) ||
                                     AnyShapeRecord(contact.lineSegments, contact.currentLineSegmentsNumber,
                                                    firstMatch);
                          });
}

bool CollisionResults::IsMyLineSegmentCollided(std::int32_t myUserId) const
{
    return IsMyShapeCollided(false, myUserId, false, 0);
}

bool CollisionResults::IsMyLineSegmentCollided(std::int32_t myUserId, std::uint32_t otherUserId) const
{
    return IsMyShapeCollided(false, myUserId, true, otherUserId);
}

bool CollisionResults::IsMyCircleCollided(std::int32_t myUserId) const
{
    return IsMyShapeCollided(true, myUserId, false, 0);
}

bool CollisionResults::IsMyCircleCollided(std::int32_t myUserId, std::uint32_t otherUserId) const
{
    return IsMyShapeCollided(true, myUserId, true, otherUserId);
}

// Matches are appended and the list is not cleared first, so several calls can gather into one
// list. The result tells whether the list holds anything at all, including what it held before;
// pass an empty list to learn whether this call found something. A contact index out of range adds
// nothing.
bool CollisionResults::FindTileMapEntries(const TileMapEntryFilter& filter, TileMapEntryList which,
                                          std::int32_t contactIndex, std::int32_t start,
                                          std::vector<std::uint8_t>& list) const
{
    const Collision2D::TMAP_C* contact = GetTileMapContact(contactIndex);
    if (contact) {
        // The active filters must all agree, and one at its off value lets any entry through. With
        // cellX 3 and the rest at their defaults, each entry in column 3 passes, whatever its row,
        // id or side. Since 255 switches the id filter off, entries with id 255 cannot be picked
        // out by id.
        auto matches = [&filter](const Collision2D::TMAP_DATA_BASE& entry) {
            return (filter.id == 255 || entry.id == filter.id) &&
                   (filter.hotSpotIndex < 0 || entry.hotSpotIndex == filter.hotSpotIndex) &&
                   (filter.cellX < 0 || entry.cellX == filter.cellX) &&
                   (filter.cellY < 0 || entry.cellY == filter.cellY) &&
                   (filter.collisionSide == 0 || entry.collisionSide == filter.collisionSide);
        };
        const bool newEntries = which == NewEntries;
        // Cut to the array's size, so a count larger than the array cannot lead the walk past its
        // end.
        const std::size_t count =
            newEntries ? std::min<std::size_t>(contact->currentNewIdsNumber, contact->newEntries.size())
                       : std::min<std::size_t>(contact->currentStaticIdsNumber, contact->staticEntries.size());
        // A negative start means the beginning, and a start at or past the count visits nothing.
        // The index stored is the position in the whole list, not the distance from start: with
        // start 2, a match at entry 4 adds 4, and a search can go on from 5.
        for (std::size_t i = start < 0 ? 0 : static_cast<std::size_t>(start); i < count; ++i) {
            // The cast gives both arms of the conditional the same base type, so the reference
            // binds to the entry itself and one matcher serves both lists.
            const Collision2D::TMAP_DATA_BASE& entry =
                newEntries ? static_cast<const Collision2D::TMAP_DATA_BASE&>(contact->newEntries[i])
                           : contact->staticEntries[i];
            if (matches(entry))
                list.push_back(static_cast<std::uint8_t>(i));
        }
    }
    return !list.empty();
}

// The hot-spot filter stays at -1, so entries pass whatever their hot-spot index is.
bool CollisionResults::GetTileMapNewEntries_UsingBoundingRectangle(std::uint8_t id, std::int32_t cellX,
                                                                   std::int32_t cellY, std::int32_t side,
                                                                   std::int32_t contactIndex, std::int32_t start,
                                                                   std::vector<std::uint8_t>& list) const
{
    TileMapEntryFilter filter;
    filter.id = id;
    filter.cellX = cellX;
    filter.cellY = cellY;
    filter.collisionSide = side;
    return FindTileMapEntries(filter, NewEntries, contactIndex, start, list);
}

// The indexes gathered here refer to staticEntries. They must not be used on newEntries or mixed
// in one list with indexes from there, as nothing in the list tells them apart.
bool CollisionResults::GetTileMapStaticEntries_UsingBoundingRectangle(std::uint8_t id, std::int32_t cellX,
                                                                      std::int32_t cellY, std::int32_t side,
                                                                      std::int32_t contactIndex, std::int32_t start,
                                                                      std::vector<std::uint8_t>& list) const
{
    TileMapEntryFilter filter;
    filter.id = id;
    filter.cellX = cellX;
    filter.cellY = cellY;
    filter.collisionSide = side;
    return FindTileMapEntries(filter, StaticEntries, contactIndex, start, list);
}

// A negative hotSpot switches that filter off, and the call then finds the same entries as the
// bounding-rectangle form.
bool CollisionResults::GetTileMapNewEntries_UsingHotSpot(std::uint8_t id, std::int32_t hotSpot, std::int32_t cellX,
                                                         std::int32_t cellY, std::int32_t side,
                                                         std::int32_t contactIndex, std::int32_t start,
                                                         std::vector<std::uint8_t>& list) const
{
    TileMapEntryFilter filter;
    filter.id = id;
    filter.hotSpotIndex = hotSpot;
    filter.cellX = cellX;
    filter.cellY = cellY;
    filter.collisionSide = side;
    return FindTileMapEntries(filter, NewEntries, contactIndex, start, list);
}

// Unlike the new-entry form, this one takes no side: collisionSide stays at 0, and entries of any
// side pass.
bool CollisionResults::GetTileMapStaticEntries_UsingHotSpot(std::uint8_t id, std::int32_t hotSpot,
                                                            std::int32_t cellX, std::int32_t cellY,
                                                            std::int32_t contactIndex, std::int32_t start,
                                                            std::vector<std::uint8_t>& list) const
{
    TileMapEntryFilter filter;
    filter.id = id;
    filter.hotSpotIndex = hotSpot;
    filter.cellX = cellX;
    filter.cellY = cellY;
    return FindTileMapEntries(filter, StaticEntries, contactIndex, start, list);
}

} // namespace Brightloom
