/*
 * Collects collision results in growable lists and moves them to and from files. Each list is
 * paired with a count of finished records, and the Advance methods step that count and grow the
 * list so that the slot at the count exists. Clear rewinds the counts and resets the records used
 * since the last clear, keeping the memory for reuse. Save writes block sizes, counts and finished
 * records; Load reads them back in the same order, checks the sizes and charges the memory
 * allowance before it allocates, and replaces the lists only once everything has been read.
 */
#include "collision/Collision_Results.h"

#include <algorithm>
#include <string>

#include "core/Core_File.h"

namespace Collision2D {

// The order of the writes is the file layout and must match Load: 4 bytes of id, 8 of position and
// two floats make the 20 of kCollisionPartBytes.
void COLLISION_C::Save(Core::File& file) const
{
    file.WriteInt32(id);
    Math::Write(file, contactPosition);
    file.WriteFloat(contactOrientation);
    file.WriteFloat(penetrationDistance);
}

bool COLLISION_C::Load(Core::File& file)
{
    file.ReadInt32(id);
    Math::Read(file, contactPosition);
    file.ReadFloat(contactOrientation);
    file.ReadFloat(penetrationDistance);
    // A pointer has no meaning in a file, so it is not stored, and a loaded record must not keep
    // the one it held before.
    partnerOwner = nullptr;
    return !file.HasFailed();
}

// Takes 4 + 16 + 8 + 4 = 32 bytes, the value of kRectangleResultBytes, which must change along
// with this layout.
void BRECT_C::Save(Core::File& file) const
{
    file.WriteInt32(id);
    rectangleIntersection.Write(file);
    Math::Write(file, contactPosition);
    file.WriteFloat(contactOrientation);
}

bool BRECT_C::Load(Core::File& file)
{
    file.ReadInt32(id);
    rectangleIntersection.Read(file);
    Math::Read(file, contactPosition);
    file.ReadFloat(contactOrientation);
    partnerOwner = nullptr;
    return !file.HasFailed();
}

// Makes a fresh record equal to a reset one, which CollisionResults::Clear relies on when it skips
// records that were never created.
ShapeContact_C::ShapeContact_C()
{
    ResetOwnShapes();
}

// Resets the ids and the point count only; contact points, normals and userId keep their old
// values, so readers must go by numberOfIntersectedPoints.
void ShapeContact_C::ResetOwnShapes()
{
    for (int i = 0; i < kContactPointCount; ++i) {
        myCircleUserId[i] = kNoShapeUserId;
        myLineSegmentUserId[i] = kNoShapeUserId;
    }
    numberOfIntersectedPoints = 0;
}

// All four slots are written whatever the point count, which keeps the record at a fixed size: 20
// + 4 * 24 + 8 = 124 bytes, as in kShapeContactBytes.
void ShapeContact_C::Save(Core::File& file) const
{
    COLLISION_C::Save(file);
    for (int i = 0; i < kContactPointCount; ++i) {
        Math::Write(file, contactPoint[i]);
        Math::Write(file, normal[i]);
        file.WriteInt32(myCircleUserId[i]);
        file.WriteInt32(myLineSegmentUserId[i]);
    }
    file.WriteInt32(numberOfIntersectedPoints);
    file.WriteUInt32(userId);
}

bool ShapeContact_C::Load(Core::File& file)
{
    COLLISION_C::Load(file);
    for (int i = 0; i < kContactPointCount; ++i) {
        Math::Read(file, contactPoint[i]);
        Math::Read(file, normal[i]);
        file.ReadInt32(myCircleUserId[i]);
        file.ReadInt32(myLineSegmentUserId[i]);
    }
    // Read into a local so that a count outside 0 to 4 never reaches the record. The points and
    // ids before it have already been overwritten by then, so a failed load leaves a mixed record.
    std::int32_t points = 0;
    file.ReadInt32(points);
    file.ReadUInt32(userId);
    if (file.HasFailed())
        return false;
    // The readers of a record index its four point arrays by this count.
    if (points < 0 || points > kContactPointCount) {
        file.Fail("contact record has " + std::to_string(points) + " contact points; at most 4 are held");
        return false;
    }
    numberOfIntersectedPoints = points;
    return true;
}

namespace {
// Reads a block size and a count that must leave the current record in the list (count + 1 at
// most the block), and charges the block's default records to the allowance.
// Memory a default record takes with the sub-records and entries it starts with.
template <typename Record>
std::int64_t DefaultRecordBytes()
{
    return sizeof(Record);
}
template <>
std::int64_t DefaultRecordBytes<DGEO_C>()
{
    // sizeof covers only the vector objects, while the default constructor also allocates
    // kDefaultBlock records in each of them, so those are added here.
    return sizeof(DGEO_C) + DGEO_C::kDefaultBlock * (sizeof(LNS_C) + sizeof(CIR_C));
}
template <>
std::int64_t DefaultRecordBytes<TMAP_C>()
{
    return sizeof(TMAP_C) + TMAP_C::kDefaultBlock * (sizeof(TMAP_DATA) + sizeof(TMAP_DATA_BASE));
}

template <typename Record>
bool ReadBlockAndCount(Core::File& file, LoadAllowance& allowance, std::int64_t recordBytes, std::int32_t& block,
                       std::int32_t& count, const char* what)
{
    if (!file.ReadInt32(block) || !file.ReadCount(count, recordBytes, Core::File::kMaxCount, what))
        return false;
    // A block of 10 accepts 9 finished records but not 10, because the record at the count must
    // exist, as it does after AdvanceList.
    if (block <= count || block > Core::File::kMaxCount) {
        file.Fail(std::string(what) + ": block size " + std::to_string(block) + " must exceed the count " +
                  std::to_string(count));
        return false;
    }
    // Charged for the whole block, not the count, since the caller constructs that many records.
    // This must succeed before the caller allocates.
    return allowance.Take(file, block, DefaultRecordBytes<Record>(), what);
}

// The 64-bit parameter takes both the signed and the unsigned stored deltas without changing their
// value. The lower bound of 1 makes sure that a list can grow.
bool CheckDelta(Core::File& file, std::int64_t delta, const char* what)
{
    if (delta < 1 || delta > kMaxDeltaBuffer) {
        file.Fail(std::string(what) + " " + std::to_string(delta) + " is outside 1 to " + std::to_string(kMaxDeltaBuffer));
        return false;
    }
    return true;
}

// Finishes the current record and makes the next one available. With 5 records, delta 5 and count
// 4, the count becomes 5, reaches the size, and the list grows to 10, so index 5 is valid. A
// resize may move records, so references into the list should be taken again afterwards.
template <typename List>
void AdvanceList(List& list, std::int32_t& count, std::int32_t delta)
{
    ++count;
    if (static_cast<std::size_t>(count) >= list.size())
        list.resize(list.size() + static_cast<std::size_t>(std::max(delta, 1)));
}

// Stored sizes of single records, used to weigh a count against the file. They follow from the
// Save methods: a new tile-map entry is 1 + 4 * 4 + 8 + 8 + 4 = 37 bytes, a static one 1 + 4 * 4 =
// 17.
constexpr std::int64_t kCollisionPartBytes = 20;
constexpr std::int64_t kShapeContactBytes = 124;
constexpr std::int64_t kRectangleResultBytes = 32;
constexpr std::int64_t kTileMapNewEntryBytes = 37;
constexpr std::int64_t kTileMapStaticEntryBytes = 17;
} // namespace

// Both lists start with records in them, so the current slot at index 0 exists before the first
// advance.
DGEO_C::DGEO_C() : lineSegments(kDefaultBlock), circles(kDefaultBlock) {}

void DGEO_C::AdvanceLineSegment()
{
    AdvanceList(lineSegments, currentLineSegmentsNumber, deltaBuffer);
}

void DGEO_C::AdvanceCircle()
{
    AdvanceList(circles, currentCirclesNumber, deltaBuffer);
}

// Only the finished records are written. The block size goes along so that Load can restore the
// spare room as well.
void DGEO_C::Save(Core::File& file) const
{
    COLLISION_C::Save(file);
    file.WriteInt32(GetLineSegmentBlock());
    file.WriteInt32(currentLineSegmentsNumber);
    for (std::int32_t i = 0; i < currentLineSegmentsNumber; ++i)
        lineSegments[static_cast<std::size_t>(i)].Save(file);
    file.WriteInt32(GetCircleBlock());
    file.WriteInt32(currentCirclesNumber);
    for (std::int32_t i = 0; i < currentCirclesNumber; ++i)
        circles[static_cast<std::size_t>(i)].Save(file);
    file.WriteInt32(deltaBuffer);
}

bool DGEO_C::Load(Core::File& file)
{
    // The allowance is kept by the file, so a new handle here does not start a new budget.
    LoadAllowance allowance;
    return Load(file, allowance);
}

bool DGEO_C::Load(Core::File& file, LoadAllowance& allowance)
{
    // The shared part is read straight into this record, so a later failure leaves it changed
    // while the lists and counts stay as they were.
    if (!COLLISION_C::Load(file))
        return false;
    std::int32_t segmentBlock = 0;
    std::int32_t segmentCount = 0;
    if (!ReadBlockAndCount<LNS_C>(file, allowance, kShapeContactBytes, segmentBlock, segmentCount,
                                  "line segment contacts"))
        return false;
    // Sized to the block; records from segmentCount onwards keep their default state.
    std::vector<LNS_C> segments(static_cast<std::size_t>(segmentBlock));
    for (std::int32_t i = 0; i < segmentCount; ++i) {
        if (!segments[static_cast<std::size_t>(i)].Load(file))
            return false;
    }
    std::int32_t circleBlock = 0;
    std::int32_t circleCount = 0;
    if (!ReadBlockAndCount<CIR_C>(file, allowance, kShapeContactBytes, circleBlock, circleCount, "circle contacts"))
        return false;
    std::vector<CIR_C> circleRecords(static_cast<std::size_t>(circleBlock));
    for (std::int32_t i = 0; i < circleCount; ++i) {
        if (!circleRecords[static_cast<std::size_t>(i)].Load(file))
            return false;
    }
    std::int32_t delta = 0;
    if (!file.ReadInt32(delta) || !CheckDelta(file, delta, "contact growth block"))
        return false;
    // Nothing can fail from here on, so lists, counts and growth step change together and stay
    // consistent.
    lineSegments = std::move(segments);
    circles = std::move(circleRecords);
    currentLineSegmentsNumber = segmentCount;
    currentCirclesNumber = circleCount;
    deltaBuffer = delta;
    return true;
}

TMAP_C::TMAP_C() : newEntries(kDefaultBlock), staticEntries(kDefaultBlock) {}

// Steps the count first and then fills the slot just before it, so the caller has no separate
// advance to make.
void TMAP_C::AddStaticEntry(std::uint8_t cellId, std::int32_t cellX, std::int32_t cellY, std::int32_t collisionSide,
                            std::int32_t hotSpotIndex)
{
    ++currentStaticIdsNumber;
    if (currentStaticIdsNumber >= staticEntries.size())
        staticEntries.resize(staticEntries.size() + std::max<std::uint32_t>(deltaBuffer, 1));
    // Taken after the resize, which could have moved the entries and left an earlier reference
    // dangling.
    TMAP_DATA_BASE& entry = staticEntries[currentStaticIdsNumber - 1];
    entry.id = cellId;
    entry.cellX = cellX;
    entry.cellY = cellY;
    entry.collisionSide = collisionSide;
    entry.hotSpotIndex = hotSpotIndex;
}

void TMAP_C::AddNewEntry(const TMAP_DATA& entry)
{
    // With 20 entries held and a count of 19, the count becomes 20, the list grows by at least
    // one, and the entry lands at index 19.
    ++currentNewIdsNumber;
    if (currentNewIdsNumber >= newEntries.size())
        newEntries.resize(newEntries.size() + std::max<std::uint32_t>(deltaBuffer, 1));
    newEntries[currentNewIdsNumber - 1] = entry;
}

// Unlike DGEO_C, all five numbers come first and the entries follow. Fields are written one by
// one, so padding inside the structs never reaches the file.
void TMAP_C::Save(Core::File& file) const
{
    COLLISION_C::Save(file);
    file.WriteUInt32(deltaBuffer);
    file.WriteUInt32(currentNewIdsNumber);
    file.WriteUInt32(currentStaticIdsNumber);
    file.WriteUInt32(GetNewIdsBlock());
    file.WriteUInt32(GetStaticIdsBlock());
    for (std::uint32_t i = 0; i < currentNewIdsNumber; ++i) {
        const TMAP_DATA& entry = newEntries[i];
        file.WriteByte(entry.id);
        file.WriteInt32(entry.cellX);
        file.WriteInt32(entry.cellY);
        file.WriteInt32(entry.collisionSide);
        file.WriteInt32(entry.hotSpotIndex);
        Math::Write(file, entry.position);
        Math::Write(file, entry.normal);
        file.WriteFloat(entry.zAngle);
    }
    for (std::uint32_t i = 0; i < currentStaticIdsNumber; ++i) {
        const TMAP_DATA_BASE& entry = staticEntries[i];
        file.WriteByte(entry.id);
        file.WriteInt32(entry.cellX);
        file.WriteInt32(entry.cellY);
        file.WriteInt32(entry.collisionSide);
        file.WriteInt32(entry.hotSpotIndex);
    }
}

bool TMAP_C::Load(Core::File& file)
{
    LoadAllowance allowance;
    return Load(file, allowance);
}

namespace {
// Reports no failure itself; TMAP_C::Load asks the file once after both loops.
void ReadEntryBase(Core::File& file, TMAP_DATA_BASE& entry)
{
    file.ReadByte(entry.id);
    file.ReadInt32(entry.cellX);
    file.ReadInt32(entry.cellY);
    file.ReadInt32(entry.collisionSide);
    file.ReadInt32(entry.hotSpotIndex);
}
} // namespace

bool TMAP_C::Load(Core::File& file, LoadAllowance& allowance)
{
    if (!COLLISION_C::Load(file))
        return false;
    std::uint32_t delta = 0;
    std::uint32_t newCount = 0;
    std::uint32_t staticCount = 0;
    std::uint32_t newBlock = 0;
    std::uint32_t staticBlock = 0;
    file.ReadUInt32(delta);
    file.ReadUInt32(newCount);
    file.ReadUInt32(staticCount);
    file.ReadUInt32(newBlock);
    if (!file.ReadUInt32(staticBlock) || !CheckDelta(file, delta, "tile-map entry growth block"))
        return false;
    // Widened before multiplying, because a 32-bit count times 37 can exceed 32 bits. Two new and
    // three static entries need 2 * 37 + 3 * 17 = 125 bytes.
    const std::int64_t entryBytes =
        static_cast<std::int64_t>(newCount) * kTileMapNewEntryBytes + static_cast<std::int64_t>(staticCount) * kTileMapStaticEntryBytes;
    // A count equal to its block is accepted here, because the Add methods grow the list before
    // they write. All limits are checked before any memory is taken.
    if (newCount > newBlock || staticCount > staticBlock || newBlock > static_cast<std::uint32_t>(Core::File::kMaxCount) ||
        staticBlock > static_cast<std::uint32_t>(Core::File::kMaxCount) || entryBytes > file.GetBytesLeft()) {
        file.Fail("tile-map result entry counts " + std::to_string(newCount) + " and " + std::to_string(staticCount) +
                  " do not fit their blocks or the file");
        return false;
    }
    if (!allowance.Take(file, newBlock, sizeof(TMAP_DATA), "tile-map new entries") ||
        !allowance.Take(file, staticBlock, sizeof(TMAP_DATA_BASE), "tile-map static entries"))
        return false;
    // Both lists take their own block sizes, so a loaded record keeps the room it was saved with.
    std::vector<TMAP_DATA> newList(newBlock);
    std::vector<TMAP_DATA_BASE> staticList(staticBlock);
    for (std::uint32_t i = 0; i < newCount; ++i) {
        TMAP_DATA& entry = newList[i];
        ReadEntryBase(file, entry);
        Math::Read(file, entry.position);
        Math::Read(file, entry.normal);
        file.ReadFloat(entry.zAngle);
    }
    for (std::uint32_t i = 0; i < staticCount; ++i)
        ReadEntryBase(file, staticList[i]);
    if (file.HasFailed())
        return false;
    // The lists are replaced only after every entry has been read, so a damaged file leaves the
    // old entries and counts in place.
    deltaBuffer = delta;
    currentNewIdsNumber = newCount;
    currentStaticIdsNumber = staticCount;
    newEntries = std::move(newList);
    staticEntries = std::move(staticList);
    return true;
}

// Each list begins with at least its current slot, as in the records above.
CollisionResults::CollisionResults()
    : rectangleResults(kDefaultBlock), geometryResults(kDefaultBlock), circleResults(kDefaultBlock),
      lineSegmentResults(kDefaultBlock), tileMapResults(kDefaultTileMapBlock)
{
}

// Works on the slots used since the last clear rather than on whole lists, so the cost follows
// actual use and not the size the lists have grown to.
void CollisionResults::Clear()
{
    // Records never created are still default, which is the cleared state.
    auto visited = [](std::int32_t touched, const auto& list) {
        return std::min(static_cast<std::size_t>(touched), list.GetCreatedCount());
    };
    // Rectangle records hold no own-shape ids or nested counts to reset, so rewinding the count is
    // enough and no touched mark is kept for them.
    currentRectanglesNumber = 0;
    for (std::size_t i = 0; i < visited(touchedGeometries, geometryResults); ++i) {
        DGEO_C& geometry = geometryResults[i];
        // Goes through the whole nested list, not just the finished contacts, but resets only the
        // first id of each kind; the standalone contacts below get a full ResetOwnShapes.
        for (CIR_C& circle : geometry.circles) {
            circle.myCircleUserId[0] = kNoShapeUserId;
            circle.myLineSegmentUserId[0] = kNoShapeUserId;
        }
        for (LNS_C& segment : geometry.lineSegments) {
            segment.myCircleUserId[0] = kNoShapeUserId;
            segment.myLineSegmentUserId[0] = kNoShapeUserId;
        }
        geometry.currentCirclesNumber = 0;
        geometry.currentLineSegmentsNumber = 0;
    }
    currentGeometriesNumber = 0;
    for (std::size_t i = 0; i < visited(touchedCircles, circleResults); ++i)
        circleResults[i].ResetOwnShapes();
    currentCirclesNumber = 0;
    for (std::size_t i = 0; i < visited(touchedLineSegments, lineSegmentResults); ++i)
        lineSegmentResults[i].ResetOwnShapes();
    currentLineSegmentsNumber = 0;
    for (std::size_t i = 0; i < visited(touchedTileMaps, tileMapResults); ++i) {
        tileMapResults[i].currentStaticIdsNumber = 0;
        tileMapResults[i].currentNewIdsNumber = 0;
    }
    currentTileMapsNumber = 0;
    // Slot 0 is the current record of each list even before an advance and may be written to, so
    // the next clear has to visit it.
    touchedGeometries = touchedCircles = touchedLineSegments = touchedTileMaps = 1;
}

void CollisionResults::AdvanceRectangleResult()
{
    AdvanceList(rectangleResults, currentRectanglesNumber, deltaBuffer);
}

void CollisionResults::AdvanceGeometryResult()
{
    AdvanceList(geometryResults, currentGeometriesNumber, deltaBuffer);
    // Counts the finished records plus the current slot: after three advances the mark is 4,
    // covering slots 0 to 3. The maximum keeps the mark from ever falling here.
    touchedGeometries = std::max(touchedGeometries, currentGeometriesNumber + 1);
}

void CollisionResults::AdvanceCircleResult()
{
    AdvanceList(circleResults, currentCirclesNumber, deltaBuffer);
    touchedCircles = std::max(touchedCircles, currentCirclesNumber + 1);
}

void CollisionResults::AdvanceLineSegmentResult()
{
    AdvanceList(lineSegmentResults, currentLineSegmentsNumber, deltaBuffer);
    touchedLineSegments = std::max(touchedLineSegments, currentLineSegmentsNumber + 1);
}

void CollisionResults::AdvanceTileMapResult()
{
    AdvanceList(tileMapResults, currentTileMapsNumber, deltaBuffer);
    touchedTileMaps = std::max(touchedTileMaps, currentTileMapsNumber + 1);
}

// Looks at finished records only; data in a current slot that was never advanced past does not
// count.
bool CollisionResults::HasAnyResult() const
{
    return currentRectanglesNumber > 0 || currentGeometriesNumber > 0 || currentCirclesNumber > 0 ||
           currentLineSegmentsNumber > 0 || currentTileMapsNumber > 0;
}

namespace {
// The block is written before the count, as ReadBlockAndCount expects, and must be the larger of
// the two or the load will refuse it.
template <typename Record>
void SaveList(Core::File& file, const ResultList<Record>& list, std::int32_t count)
{
    file.WriteInt32(static_cast<std::int32_t>(list.size()));
    file.WriteInt32(count);
    for (std::int32_t i = 0; i < count; ++i)
        list[static_cast<std::size_t>(i)].Save(file);
}

// loadOne lets one routine serve records that load from the file alone and those that also need
// the allowance for lists of their own. list and count are set only on success.
template <typename Record, typename LoadOne>
bool LoadList(Core::File& file, LoadAllowance& allowance, std::int64_t recordBytes, ResultList<Record>& list,
              std::int32_t& count, const char* what, LoadOne loadOne)
{
    std::int32_t block = 0;
    std::int32_t stored = 0;
    if (!ReadBlockAndCount<Record>(file, allowance, recordBytes, block, stored, what))
        return false;
    ResultList<Record> records(static_cast<std::size_t>(block));
    for (std::int32_t i = 0; i < stored; ++i) {
        if (!loadOne(records[static_cast<std::size_t>(i)]))
            return false;
    }
    list = std::move(records);
    count = stored;
    return true;
}
} // namespace

// The lists carry no tags, so their order here is the only thing that tells Load which is which.
void CollisionResults::Save(Core::File& file) const
{
    SaveList(file, rectangleResults, currentRectanglesNumber);
    SaveList(file, geometryResults, currentGeometriesNumber);
    SaveList(file, circleResults, currentCirclesNumber);
    SaveList(file, lineSegmentResults, currentLineSegmentsNumber);
    SaveList(file, tileMapResults, currentTileMapsNumber);
    file.WriteInt32(deltaBuffer);
    file.WriteInt32(deltaBufferTileMaps);
}

bool CollisionResults::Load(Core::File& file)
{
    LoadAllowance allowance;
    return Load(file, allowance);
}

bool CollisionResults::Load(Core::File& file, LoadAllowance& allowance)
{
    // Everything is read into a separate object. An early return discards it and leaves the
    // present results as they were.
    CollisionResults loaded;
    auto plain = [&file](auto& record) { return record.Load(file); };
    auto withAllowance = [&file, &allowance](auto& record) { return record.Load(file, allowance); };
    // A default geometry record holds ten contact records, a tile-map record forty entries.
    const bool ok =
        LoadList(file, allowance, kRectangleResultBytes, loaded.rectangleResults, loaded.currentRectanglesNumber,
                 "rectangle results", plain) &&
        LoadList(file, allowance, kCollisionPartBytes + 20, loaded.geometryResults, loaded.currentGeometriesNumber,
                 "geometry results", withAllowance) &&
        LoadList(file, allowance, kShapeContactBytes, loaded.circleResults, loaded.currentCirclesNumber,
                 "static circle results", plain) &&
        LoadList(file, allowance, kShapeContactBytes, loaded.lineSegmentResults, loaded.currentLineSegmentsNumber,
                 "static line segment results", plain) &&
        LoadList(file, allowance, kCollisionPartBytes + 20, loaded.tileMapResults, loaded.currentTileMapsNumber,
                 "tile-map results", withAllowance);
    // The && chain stops at the first list that fails, so no later list is read from a wrong
    // position.
    if (!ok)
        return false;
    std::int32_t delta = 0;
    std::int32_t deltaTileMaps = 0;
    file.ReadInt32(delta);
    if (!file.ReadInt32(deltaTileMaps) || !CheckDelta(file, delta, "result growth block"))
        return false;
    loaded.deltaBuffer = delta;
    loaded.deltaBufferTileMaps = deltaTileMaps;
    // The marks are not stored, so they are rebuilt from the counts. With 3 loaded geometries the
    // mark is 4: the loaded ones and the current slot. Anything beyond is still default and needs
    // no clearing.
    loaded.touchedGeometries = loaded.currentGeometriesNumber + 1;
    loaded.touchedCircles = loaded.currentCirclesNumber + 1;
    loaded.touchedLineSegments = loaded.currentLineSegmentsNumber + 1;
    loaded.touchedTileMaps = loaded.currentTileMapsNumber + 1;
    *this = std::move(loaded);
    return true;
}

} // namespace Collision2D
