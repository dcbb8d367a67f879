// The result records that a collision pass leaves for the game, and their container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "collision/Collision_Id.h"
#include "collision/Collision_Rectangle.h"
#include "collision/Collision_RecordIO.h"
#include "math/Math_Vector2D.h"

namespace Core {
class File;
class Object;
} // namespace Core

namespace Collision2D {

// Marks an own-shape user-id entry that holds no shape.
inline constexpr std::int32_t kNoShapeUserId = 192038273;
inline constexpr int kContactPointCount = 4;

class COLLISION_C {
public:
    virtual void Save(Core::File& file) const;
    virtual bool Load(Core::File& file);
    virtual ~COLLISION_C() = default;

    // Set by the test that writes the record; never saved, null after a load.
    Core::Object* partnerOwner = nullptr;
    CollisionId id = 0;
    Math::Point2D contactPosition;
    float contactOrientation = 0.0f;
    float penetrationDistance = 0.0f;
};

class BRECT_C {
public:
    void Save(Core::File& file) const;
    bool Load(Core::File& file);

    Core::Object* partnerOwner = nullptr;
    CollisionId id = 0;
    KelRect rectangleIntersection;
    Math::Point2D contactPosition;
    float contactOrientation = 0.0f;
};

// A contact with a circle (CIR_C) or a line segment (LNS_C) of the other collidable.
class ShapeContact_C : public COLLISION_C {
public:
    ShapeContact_C();
    void Save(Core::File& file) const override;
    bool Load(Core::File& file) override;
    // Own-shape ids back to the marker and no contact points: what Clear does to a record.
    void ResetOwnShapes();

    Math::Point2D contactPoint[kContactPointCount];
    Math::Vector2D normal[kContactPointCount];
    std::int32_t numberOfIntersectedPoints = 0;
    std::uint32_t userId = 0;
    std::int32_t myCircleUserId[kContactPointCount];
    std::int32_t myLineSegmentUserId[kContactPointCount];
};

class CIR_C final : public ShapeContact_C {};
class LNS_C final : public ShapeContact_C {};

class DGEO_C final : public COLLISION_C {
public:
    static constexpr std::int32_t kDefaultBlock = 5;

    DGEO_C();
    void Save(Core::File& file) const override;
    bool Load(Core::File& file) override;
    bool Load(Core::File& file, LoadAllowance& allowance);

    // The current sub-records: the ones the shape tests fill before advancing.
    LNS_C& GetCurrentLineSegment() { return lineSegments[static_cast<std::size_t>(currentLineSegmentsNumber)]; }
    CIR_C& GetCurrentCircle() { return circles[static_cast<std::size_t>(currentCirclesNumber)]; }
    void AdvanceLineSegment();
    void AdvanceCircle();

    // The list sizes are the block sizes: the number of records each list is known to hold.
    std::int32_t GetLineSegmentBlock() const { return static_cast<std::int32_t>(lineSegments.size()); }
    std::int32_t GetCircleBlock() const { return static_cast<std::int32_t>(circles.size()); }

    std::vector<LNS_C> lineSegments;
    std::vector<CIR_C> circles;
    std::int32_t currentLineSegmentsNumber = 0;
    std::int32_t currentCirclesNumber = 0;
    std::int32_t deltaBuffer = kDefaultBlock;
};

struct TMAP_DATA_BASE {
    std::uint8_t id = 0;
    std::int32_t cellX = 0;
    std::int32_t cellY = 0;
    std::int32_t collisionSide = 0;
    std::int32_t hotSpotIndex = 0;
};

struct TMAP_DATA : TMAP_DATA_BASE {
    Math::Point2D position;
    Math::Vector2D normal;
    float zAngle = 0.0f;
};

class TMAP_C final : public COLLISION_C {
public:
    static constexpr std::uint32_t kDefaultDelta = 5;
    static constexpr std::uint32_t kDefaultBlock = 20;

    TMAP_C();
    void Save(Core::File& file) const override;
    bool Load(Core::File& file) override;
    bool Load(Core::File& file, LoadAllowance& allowance);

    void AddStaticEntry(std::uint8_t cellId, std::int32_t cellX, std::int32_t cellY, std::int32_t collisionSide,
                        std::int32_t hotSpotIndex);
    void AddNewEntry(const TMAP_DATA& entry);

    std::uint32_t GetNewIdsBlock() const { return static_cast<std::uint32_t>(newEntries.size()); }
    std::uint32_t GetStaticIdsBlock() const { return static_cast<std::uint32_t>(staticEntries.size()); }

    std::uint32_t deltaBuffer = kDefaultDelta;
    std::uint32_t currentNewIdsNumber = 0;
    std::uint32_t currentStaticIdsNumber = 0;
    std::vector<TMAP_DATA> newEntries;
    std::vector<TMAP_DATA_BASE> staticEntries;
};

// A result list of the container: `size()` is the list's length (its block size), but records are
// only created when first written, in index order. Most objects never collide with most kinds of
// collidable, so their lists hold no records at all; an unwritten record reads as a default one,
// which is also what Clear would leave in it. Once a record exists, references to the list's
// records stay valid until the list grows by a block, as with a plain array of that length.
template <typename Record>
class ResultList {
public:
    ResultList() = default;
    explicit ResultList(std::size_t length) : m_length(length) {}
    ResultList(const ResultList& other) : m_length(other.m_length) { CopyRecords(other); }
    ResultList& operator=(const ResultList& other)
    {
        if (this != &other) {
            m_length = other.m_length;
            m_records.clear();
            CopyRecords(other);
        }
        return *this;
    }
    ResultList(ResultList&&) noexcept = default;
    ResultList& operator=(ResultList&&) noexcept = default;

    std::size_t size() const { return m_length; }
    void resize(std::size_t length)
    {
        m_length = length;
        if (m_records.size() > length)
            m_records.resize(length);
    }

    Record& operator[](std::size_t index)
    {
        if (index >= m_records.size())
            Create(index);
        return m_records[index];
    }
    const Record& operator[](std::size_t index) const
    {
        return index < m_records.size() ? m_records[index] : Default();
    }

    // Records created so far: those at or past this index have never been written.
    std::size_t GetCreatedCount() const { return m_records.size(); }

    class const_iterator {
    public:
        const_iterator(const ResultList* list, std::size_t index) : m_list(list), m_index(index) {}
        const Record& operator*() const { return (*m_list)[m_index]; }
        const Record* operator->() const { return &(*m_list)[m_index]; }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }
        bool operator!=(const const_iterator& other) const { return m_index != other.m_index; }

    private:
        const ResultList* m_list;
        std::size_t m_index;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_length); }

private:
    static const Record& Default()
    {
        static const Record record;
        return record;
    }
    void Reserve()
    {
        if (m_records.capacity() < m_length)
            m_records.reserve(m_length);
    }
    void Create(std::size_t index)
    {
        Reserve();
        m_records.resize(index + 1);
    }
    void CopyRecords(const ResultList& other)
    {
        if (other.m_records.empty())
            return;
        Reserve();
        m_records.insert(m_records.end(), other.m_records.begin(), other.m_records.end());
    }

    std::vector<Record> m_records;
    std::size_t m_length = 0;
};

class CollisionResults {
public:
    static constexpr std::int32_t kDefaultBlock = 5;
    static constexpr std::int32_t kDefaultTileMapBlock = 20;

    CollisionResults();

    // Empties the container for a new pass: counts to 0 and the own-shape marks reset.
    void Clear();

    BRECT_C& GetCurrentRectangleResult() { return rectangleResults[Index(currentRectanglesNumber)]; }
    DGEO_C& GetCurrentGeometryResult() { return geometryResults[Index(currentGeometriesNumber)]; }
    CIR_C& GetCurrentCircleResult() { return circleResults[Index(currentCirclesNumber)]; }
    LNS_C& GetCurrentLineSegmentResult() { return lineSegmentResults[Index(currentLineSegmentsNumber)]; }
    TMAP_C& GetCurrentTileMapResult() { return tileMapResults[Index(currentTileMapsNumber)]; }

    void AdvanceRectangleResult();
    void AdvanceGeometryResult();
    void AdvanceCircleResult();
    void AdvanceLineSegmentResult();
    void AdvanceTileMapResult();

    std::int32_t GetRectanglesNumber() const { return currentRectanglesNumber; }
    std::int32_t GetGeometriesNumber() const { return currentGeometriesNumber; }
    std::int32_t GetCirclesNumber() const { return currentCirclesNumber; }
    std::int32_t GetLineSegmentsNumber() const { return currentLineSegmentsNumber; }
    std::int32_t GetTileMapsNumber() const { return currentTileMapsNumber; }
    bool HasAnyResult() const;

    void Save(Core::File& file) const;
    bool Load(Core::File& file);
    // Replaces the container's contents only when the whole record was read; on failure the
    // container is left as it was.
    bool Load(Core::File& file, LoadAllowance& allowance);

    // The list sizes are the block sizes (buffer_Rectangles ... buffer_TileMaps).
    ResultList<BRECT_C> rectangleResults;
    ResultList<DGEO_C> geometryResults;
    ResultList<CIR_C> circleResults;
    ResultList<LNS_C> lineSegmentResults;
    ResultList<TMAP_C> tileMapResults;
    std::int32_t currentRectanglesNumber = 0;
    std::int32_t currentGeometriesNumber = 0;
    std::int32_t currentCirclesNumber = 0;
    std::int32_t currentLineSegmentsNumber = 0;
    std::int32_t currentTileMapsNumber = 0;
    std::int32_t deltaBuffer = kDefaultBlock;
    std::int32_t deltaBufferTileMaps = kDefaultTileMapBlock;

private:
    static std::size_t Index(std::int32_t count) { return static_cast<std::size_t>(count); }

    // How many records of each list may differ from their cleared state: writers only touch the
    // current record (at the count), so records past the highest count since the last Clear are
    // still as Clear left them and need no visit. Keeps the per-pass cost at the records used.
    std::int32_t touchedGeometries = 1;
    std::int32_t touchedCircles = 1;
    std::int32_t touchedLineSegments = 1;
    std::int32_t touchedTileMaps = 1;
};

// The growth blocks that loads accept: honest saves always hold the defaults (5 and 20).
inline constexpr std::int32_t kMaxDeltaBuffer = 1000;

} // namespace Collision2D
