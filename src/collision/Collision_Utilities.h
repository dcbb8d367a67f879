// The small pieces the collision engine is built from: collision ids, rectangles, the uniform
// cell grid of a layer, collision actors with their animations and frames, and the result records
// that a collision pass leaves for the game.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "collision/Collision_GeometricCollision.h"
#include "math/Math_Vector2D.h"

struct lua_State;

namespace Core {
class File;
class Object;
} // namespace Core

namespace Collision2D {

// ---------------------------------------------------------------------------------------------
// Collision ids: low 16 bits kind base + slot, bits 16 to 23 Z group, bits 24 to 31 layer index.

using CollisionId = std::int32_t;

inline constexpr int kStaticCircleBase = 535;
inline constexpr int kStaticLineSegmentBase = 3535;
inline constexpr int kReservedBase4 = 6535;
inline constexpr int kReservedBase5 = 7535;
inline constexpr int kTileMapBase = 8535;
inline constexpr int kDynamicObjectBase = 9535;
// Highest slot each kind can name in the 16-bit low part.
inline constexpr int kMaxStaticCircleSlot = kStaticLineSegmentBase - kStaticCircleBase - 1;
inline constexpr int kMaxStaticLineSegmentSlot = kReservedBase4 - kStaticLineSegmentBase - 1;
inline constexpr int kMaxTileMapSlot = kDynamicObjectBase - kTileMapBase - 1;
inline constexpr int kMaxDynamicObjectSlot = 65535 - kDynamicObjectBase;
inline constexpr int kMaxLayers = 256;

CollisionId PackCollisionId(int low, int layer, int z);

struct UnpackedCollisionId {
    int low = 0;
    int layer = 0;
    int zGroup = 0;
};
UnpackedCollisionId UnpackCollisionId(CollisionId id);

// Float to int truncation toward zero that is defined for every input: NaN gives 0, values
// beyond the int range give its ends. Every conversion of a coordinate goes through it.
int TruncateToInt(double value);

// ---------------------------------------------------------------------------------------------
// Rectangles, y up: top is the largest y.

class KelRect final {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);

    // Plain value: copies handed to scripts are freed by the collector without a destructor.
    KelRect() = default;
    KelRect(float topValue, float leftValue, float rightValue, float bottomValue)
        : top(topValue), left(leftValue), right(rightValue), bottom(bottomValue)
    {
    }
    KelRect(const KelRect&) = default;
    KelRect& operator=(const KelRect&) = default;

    bool operator==(const KelRect& other) const
    {
        return top == other.top && left == other.left && right == other.right && bottom == other.bottom;
    }

    void Write(Core::File& file) const;
    bool Read(Core::File& file);

    float top = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// Inclusive: rectangles that only touch overlap.
bool RectanglesOverlap(const KelRect& a, const KelRect& b);
// out always receives the intersection; true only when it is at least one unit wide and high
// (each extent truncated to an integer).
bool IntersectRectangles(const KelRect& a, const KelRect& b, KelRect& out);
void UniteRectangles(const KelRect& a, const KelRect& b, KelRect& out);
// The axis-aligned bound of local turned about (0, 0) by angle degrees, moved by (x, y).
void TransformRectangle(const KelRect& local, KelRect& out, float x, float y, float angle);

// Field-by-field forms of the Math values in collision records.
void WritePoint(Core::File& file, const Math::Vector2D& point);
bool ReadPoint(Core::File& file, Math::Vector2D& point);
void WriteLineSegment(Core::File& file, const Math::LineSegment2D& segment);
bool ReadLineSegment(Core::File& file, Math::LineSegment2D& segment);
void WriteCircle(Core::File& file, const Math::Circle2D& circle);
bool ReadCircle(Core::File& file, Math::Circle2D& circle);

// What one load may allocate beyond what its bytes pay for: list capacities, block sizes and
// default records are not backed by bytes of the file, so a few small numbers could otherwise ask
// for gigabytes. An honest save of a game stays far below the default.
class LoadAllowance {
public:
    static constexpr std::int64_t kDefaultBytes = 256ll * 1024 * 1024;

    explicit LoadAllowance(std::int64_t bytes = kDefaultBytes) : m_remaining(bytes) {}
    // Takes count elements of elementBytes each; fails the file and returns false when that is
    // more than remains.
    bool Take(Core::File& file, std::int64_t count, std::int64_t elementBytes, const char* what);

private:
    std::int64_t m_remaining;
};

// ---------------------------------------------------------------------------------------------
// Uniform grid.

// A growable list of slot numbers whose capacity is saved: it grows by 10 and keeps its storage
// when emptied.
class IdList {
public:
    static constexpr int kGrowth = 10;

    int GetCapacity() const { return static_cast<int>(m_ids.size()); }
    int GetCount() const { return m_count; }
    const std::int32_t* GetIds() const { return m_ids.data(); }
    std::int32_t operator[](int index) const { return m_ids[static_cast<std::size_t>(index)]; }
    bool Contains(std::int32_t id) const;

    void Append(std::int32_t id);
    void ResetCount() { m_count = 0; }
    void Free();

    void Write(Core::File& file) const;
    // Ids must lie in [1, idLimit); the capacity may exceed the count by at most maxSpare.
    bool Read(Core::File& file, LoadAllowance& allowance, std::int32_t idLimit, std::int32_t maxSpare,
              const char* what);

private:
    std::vector<std::int32_t> m_ids;
    int m_count = 0;
};

struct GridCell {
    IdList dynamicIds;
    IdList staticCircleIds;
    IdList staticLineSegmentIds;
    // Grid-local: top, left, right, bottom.
    Math::LineSegment2D edges[4];
};

// What a grid's Read accepts in its cells' lists: slot numbers below these counts, and no more
// spare capacity than the lists of an honest run could have grown.
struct GridIdLimits {
    std::int32_t dynamicCount = 1;
    std::int32_t circleCount = 1;
    std::int32_t segmentCount = 1;
};

class UniformGrid {
public:
    static constexpr std::int32_t kMaxCells = 1 << 20;

    UniformGrid() = default;
    UniformGrid(const UniformGrid&) = delete;
    UniformGrid& operator=(const UniformGrid&) = delete;

    void Build(const Math::Point2D& origin, std::int32_t width, std::int32_t height, std::int32_t rows,
               std::int32_t columns, std::int32_t cellSize);
    void Clear();

    void GetCellIndices(float x, float y, int& column, int& row) const;
    void ResetDynamicIds(int column, int row);
    void AddDynamicId(int column, int row, std::int32_t slot);
    void AddStaticCircleId(int column, int row, std::int32_t slot);
    void AddStaticLineSegmentId(int column, int row, std::int32_t slot);
    // Drops every static circle (segment) id from every cell.
    void ClearStaticCircleIds();
    void ClearStaticLineSegmentIds();

    GridCell& GetCell(int column, int row);
    const GridCell& GetCell(int column, int row) const;

    const Math::Point2D& GetOrigin() const { return origin; }
    std::int32_t GetWidth() const { return width; }
    std::int32_t GetHeight() const { return height; }
    std::int32_t GetRows() const { return rows; }
    std::int32_t GetColumns() const { return columns; }
    float GetCellSize() const { return cellSize; }

    void Write(Core::File& file) const;
    // Reads into an empty grid. On failure the grid is left empty.
    bool Read(Core::File& file, LoadAllowance& allowance, const GridIdLimits& limits);

    Math::Point2D origin;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    float cellSize = 0.0f;

private:
    // Column-major, [column][row].
    std::vector<GridCell> m_cells;
};

// ---------------------------------------------------------------------------------------------
// Collision actors: per sprite animation a list of frames, each with its bounding rectangle and
// shapes in the four flip variants.

class CollisionFrame {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    virtual ~CollisionFrame();

    CollisionFrame() = default;
    CollisionFrame(const CollisionFrame&) = delete;
    CollisionFrame& operator=(const CollisionFrame&) = delete;

    void SetBoundingRectangle(const KelRect& rectangle, bool deriveFlips);
    void AddLineSegment(const Math::Vector2D& a, const Math::Vector2D& b, int userId, bool deriveFlips);
    void AddCircle(const Math::Vector2D& centre, float radius, int userId, bool deriveFlips);
    void AddHotSpot(const Math::Vector2D& point, bool deriveFlips);

    const KelRect& GetBoundingRectangle(FlipVariant variant) const;

    void Save(Core::File& file) const;
    bool Load(Core::File& file);

    KelRect boundingRectangleNoFlip;
    KelRect boundingRectangleHVFlip;
    KelRect boundingRectangleHFlip;
    KelRect boundingRectangleVFlip;
    std::vector<std::unique_ptr<DynamicCollisionLineSegment>> lineSegments;
    std::vector<std::unique_ptr<DynamicCollisionCircle>> circles;
    std::vector<std::unique_ptr<DynamicCollisionHotSpot>> hotSpots;
};

// Deleting an animation deletes its frames.
class CollisionAnimation {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    virtual ~CollisionAnimation() = default;

    CollisionAnimation() = default;
    CollisionAnimation(const CollisionAnimation&) = delete;
    CollisionAnimation& operator=(const CollisionAnimation&) = delete;

    // Takes ownership.
    void AddCollisionFrame(CollisionFrame* frame);
    // Null when the index names no frame.
    CollisionFrame* GetFrame(int index) const;
    int GetFrameCount() const { return static_cast<int>(frames.size()); }

    std::vector<std::unique_ptr<CollisionFrame>> frames;
};

// Deleting an actor deletes its animations and their frames.
class CollisionActor {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    virtual ~CollisionActor() = default;

    CollisionActor() = default;
    CollisionActor(const CollisionActor&) = delete;
    CollisionActor& operator=(const CollisionActor&) = delete;

    // Takes ownership.
    void AddCollisionAnimation(CollisionAnimation* animation);
    CollisionAnimation* GetAnimation(int index) const;
    int GetAnimationCount() const { return static_cast<int>(animations.size()); }
    // Frame f of animation a, or null when either index names nothing.
    CollisionFrame* GetFrame(int animationIndex, int frameIndex) const;

    void Save(Core::File& file) const;
    // Appends the stored animations. Refused input fails the file; what was appended stays.
    bool Load(Core::File& file);

    std::vector<std::unique_ptr<CollisionAnimation>> animations;
};

// ---------------------------------------------------------------------------------------------
// Collision results.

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

// Result records as script tables. Each builds the record's table through the script's global
// creator of its kind ("CreateBRECT_C" ... "CreateTMAP_DATA"), sets the fields into it (points and
// vectors through "CreatePoint" / "CreateVector", arrays through "CreateArrayTable" and
// "CreateArrayTableVar") and leaves it on top of the stack, returning its index; a null record
// pushes nothing and gives -1. A creator that does not return a table is a script error.
int PushBRECT_C(lua_State* state, const BRECT_C* record);
int PushCIR_C(lua_State* state, const CIR_C* record);
int PushLNS_C(lua_State* state, const LNS_C* record);
int PushDGEO_C(lua_State* state, const DGEO_C* record);
int PushTMAP_C(lua_State* state, const TMAP_C* record);
int PushTMAP_DATA_BASE(lua_State* state, const TMAP_DATA_BASE* entry);
int PushTMAP_DATA(lua_State* state, const TMAP_DATA* entry);

} // namespace Collision2D
