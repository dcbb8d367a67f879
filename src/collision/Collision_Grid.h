// The uniform cell grid of a collision layer and the growable slot lists its cells hold.
#pragma once

#include <cstdint>
#include <vector>

#include "collision/Collision_RecordIO.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_Vector2D.h"

namespace Core {
class File;
} // namespace Core

namespace Collision2D {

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
    // The room for one more id, taken ahead: the list's ids in a buffer grown by kGrowth (none when
    // the list has room). Taking it allocates and changes nothing; Append with it allocates nothing.
    std::vector<std::int32_t> TakeRoom() const;
    void Append(std::int32_t id, std::vector<std::int32_t>& room);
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

// One id added to the lists of several cells, whole or not at all: Take notes a list that does not
// hold the id yet, with its room (it may fail, and changes no list); Give then adds the id to every
// list noted, allocating nothing.
class IdRoom {
public:
    void Take(IdList* list, std::int32_t id);
    void Give(std::int32_t id);

private:
    std::vector<IdList*> m_lists;
    std::vector<std::vector<std::int32_t>> m_rooms;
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
    // The static circle (segment) ids of the cell at (column, row), clamped into the grid; null for
    // a grid without cells.
    IdList* StaticCircleIds(int column, int row);
    IdList* StaticLineSegmentIds(int column, int row);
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

} // namespace Collision2D
