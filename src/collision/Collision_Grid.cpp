/*
 * Divides a layer's area into square cells and keeps, for each cell, the slot numbers of the
 * objects near it, so that a collision pass compares only what shares a cell. GetCellIndices turns
 * a position into a cell and clamps it, so something outside the area counts towards a border
 * cell. Dynamic lists are refilled by each pass and keep their storage; static lists change
 * through IdRoom, which gathers all memory first and then adds the id. Build or Read must give the
 * grid its cells before GetCell is used.
 */
#include "collision/Collision_Grid.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "collision/Collision_Id.h"
#include "core/Core_File.h"

namespace Collision2D {

// Searches the first m_count entries alone: what lies behind them is spare storage that may still
// hold numbers from before ResetCount.
bool IdList::Contains(std::int32_t id) const
{
    return std::find(m_ids.begin(), m_ids.begin() + m_count, id) != m_ids.begin() + m_count;
}

// The vector's size is the capacity and m_count the number of live ids, so a full list of 10 grows
// to 20 and holds 11 afterwards. No duplicate test is made here.
void IdList::Append(std::int32_t id)
{
    if (m_count >= GetCapacity())
        m_ids.resize(m_ids.size() + kGrowth, 0);
    m_ids[static_cast<std::size_t>(m_count)] = id;
    ++m_count;
}

// An empty result means that the list has a spare entry already; a full list of 10 ids yields a
// buffer of 20 with the same ids in front.
std::vector<std::int32_t> IdList::TakeRoom() const
{
    std::vector<std::int32_t> room;
    if (m_count >= GetCapacity()) {
        room.reserve(m_ids.size() + kGrowth);
        room.assign(m_ids.begin(), m_ids.end());
        room.resize(m_ids.size() + kGrowth, 0);
    }
    return room;
}

// The buffer must come from TakeRoom on this list with no append in between, or the swap would
// bring back outdated ids. Afterwards `room` holds the old storage.
void IdList::Append(std::int32_t id, std::vector<std::int32_t>& room)
{
    if (!room.empty())
        m_ids.swap(room);
    m_ids[static_cast<std::size_t>(m_count)] = id;
    ++m_count;
}

void IdRoom::Take(IdList* list, std::int32_t id)
{
    if (!list || list->Contains(id))
        return;
    m_rooms.push_back(list->TakeRoom());
    m_lists.push_back(list);
}

void IdRoom::Give(std::int32_t id)
{
    // A list noted twice (a shape meets a cell more than once) takes the id once.
    for (std::size_t i = 0; i < m_lists.size(); ++i) {
        if (!m_lists[i]->Contains(id))
            m_lists[i]->Append(id, m_rooms[i]);
    }
}

void IdList::Free()
{
    m_ids.clear();
    m_ids.shrink_to_fit();
    m_count = 0;
}

void IdList::Write(Core::File& file) const
{
    file.WriteInt32(GetCapacity());
    file.WriteInt32(m_count);
    for (int i = 0; i < m_count; ++i)
        file.WriteInt32(m_ids[static_cast<std::size_t>(i)]);
}

// The capacity may run one growth step past maxSpare: with maxSpare 0 and count 3, 13 is accepted
// and 14 refused. The ids are read into a local vector, so a failure leaves the list as it was.
bool IdList::Read(Core::File& file, LoadAllowance& allowance, std::int32_t idLimit, std::int32_t maxSpare,
                  const char* what)
{
    std::int32_t capacity = 0;
    std::int32_t count = 0;
    if (!file.ReadInt32(capacity) || !file.ReadCount(count, 4, Core::File::kMaxCount, what))
        return false;
    if (capacity < count || capacity - count > maxSpare + kGrowth || capacity > idLimit + kGrowth) {
        file.Fail(std::string(what) + ": capacity " + std::to_string(capacity) + " does not fit count " +
                  std::to_string(count));
        return false;
    }
    if (!allowance.Take(file, capacity, sizeof(std::int32_t), what))
        return false;
    std::vector<std::int32_t> ids(static_cast<std::size_t>(capacity), 0);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t id = 0;
        if (!file.ReadInt32(id))
            return false;
        if (id < 1 || id >= idLimit) {
            file.Fail(std::string(what) + ": slot " + std::to_string(id) + " is outside 1 to " +
                      std::to_string(idLimit - 1));
            return false;
        }
        ids[static_cast<std::size_t>(i)] = id;
    }
    m_ids = std::move(ids);
    m_count = count;
    return true;
}

void UniformGrid::Build(const Math::Point2D& originValue, std::int32_t widthValue, std::int32_t heightValue,
                        std::int32_t rowCount, std::int32_t columnCount, std::int32_t cellSizeValue)
{
    // Old cells go first, since resize alone would keep their lists; afterwards no cell lists a
    // static shape until its slot is entered again.
    Clear();
    origin = originValue;
    width = widthValue;
    height = heightValue;
    // A grid always has a cell: every position is clamped into one.
    rows = std::max(rowCount, 1);
    columns = std::max(columnCount, 1);
    cellSize = static_cast<float>(cellSizeValue);
    m_cells.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    const float s = cellSize;
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            GridCell& cell = GetCell(i, j);
            // Both ends are products of a whole index and s, so neighbours share exactly equal
            // edges: with s = 100, cell (1, 2) runs from 100 to 200 in x and from 200 to 300 in y.
            const float x0 = static_cast<float>(i) * s;
            const float x1 = static_cast<float>(i + 1) * s;
            const float y0 = static_cast<float>(j) * s;
            const float y1 = static_cast<float>(j + 1) * s;
            cell.edges[0] = Math::LineSegment2D(Math::Vector2D(x0, y1), Math::Vector2D(x1, y1));
            cell.edges[1] = Math::LineSegment2D(Math::Vector2D(x0, y0), Math::Vector2D(x0, y1));
            cell.edges[2] = Math::LineSegment2D(Math::Vector2D(x1, y1), Math::Vector2D(x1, y0));
            cell.edges[3] = Math::LineSegment2D(Math::Vector2D(x1, y0), Math::Vector2D(x0, y0));
        }
    }
}

// Origin and dimensions keep their values; the empty m_cells is the mark of a grid without cells.
void UniformGrid::Clear()
{
    m_cells.clear();
    m_cells.shrink_to_fit();
}

namespace {
int ClampIndex(int value, int count)
{
    return std::max(0, std::min(value, count - 1));
}
} // namespace

// Takes world coordinates: at origin 0 with cells of 100 and six columns, x = 250 gives column 2
// and x = 5000 gives column 5.
void UniformGrid::GetCellIndices(float x, float y, int& column, int& row) const
{
    column = ClampIndex(TruncateToInt((x - origin.x) / cellSize), columns);
    row = ClampIndex(TruncateToInt((y - origin.y) / cellSize), rows);
}

// Indices must be inside the grid, as nothing is clamped here; with 4 rows, column 2 and row 3 is
// entry 11.
GridCell& UniformGrid::GetCell(int column, int row)
{
    return m_cells[static_cast<std::size_t>(column) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(row)];
}

const GridCell& UniformGrid::GetCell(int column, int row) const
{
    return m_cells[static_cast<std::size_t>(column) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(row)];
}

void UniformGrid::ResetDynamicIds(int column, int row)
{
    GetCell(column, row).dynamicIds.ResetCount();
}

// Appends without looking for duplicates, so a pass must add a slot to a cell once.
void UniformGrid::AddDynamicId(int column, int row, std::int32_t slot)
{
    GetCell(column, row).dynamicIds.Append(slot);
}

void UniformGrid::AddStaticCircleId(int column, int row, std::int32_t slot)
{
    IdRoom room;
    room.Take(StaticCircleIds(column, row), slot);
    room.Give(slot);
}

void UniformGrid::AddStaticLineSegmentId(int column, int row, std::int32_t slot)
{
    IdRoom room;
    room.Take(StaticLineSegmentIds(column, row), slot);
    room.Give(slot);
}

// Clamping matches GetCellIndices, so a circle beyond the border is listed in the same border cell
// as an object out there.
IdList* UniformGrid::StaticCircleIds(int column, int row)
{
    return m_cells.empty() ? nullptr : &GetCell(ClampIndex(column, columns), ClampIndex(row, rows)).staticCircleIds;
}

IdList* UniformGrid::StaticLineSegmentIds(int column, int row)
{
    return m_cells.empty() ? nullptr
                           : &GetCell(ClampIndex(column, columns), ClampIndex(row, rows)).staticLineSegmentIds;
}

void UniformGrid::ClearStaticCircleIds()
{
    for (GridCell& cell : m_cells)
        cell.staticCircleIds.Free();
}

void UniformGrid::ClearStaticLineSegmentIds()
{
    for (GridCell& cell : m_cells)
        cell.staticLineSegmentIds.Free();
}

void UniformGrid::Write(Core::File& file) const
{
    Math::Write(file, origin);
    file.WriteInt32(width);
    file.WriteInt32(height);
    file.WriteInt32(rows);
    file.WriteInt32(columns);
    file.WriteFloat(cellSize);
    for (const GridCell& cell : m_cells) {
        cell.dynamicIds.Write(file);
        cell.staticCircleIds.Write(file);
        cell.staticLineSegmentIds.Write(file);
        for (const Math::LineSegment2D& edge : cell.edges)
            Math::Write(file, edge);
    }
}

bool UniformGrid::Read(Core::File& file, LoadAllowance& allowance, const GridIdLimits& limits)
{
    Clear();
    Math::Point2D storedOrigin;
    std::int32_t storedWidth = 0;
    std::int32_t storedHeight = 0;
    std::int32_t storedRows = 0;
    std::int32_t storedColumns = 0;
    float storedCellSize = 0.0f;
    Math::Read(file, storedOrigin);
    file.ReadInt32(storedWidth);
    file.ReadInt32(storedHeight);
    file.ReadInt32(storedRows);
    file.ReadInt32(storedColumns);
    if (!file.ReadFloat(storedCellSize))
        return false;
    if (!std::isfinite(storedOrigin.x) || !std::isfinite(storedOrigin.y) || !std::isfinite(storedCellSize) ||
        storedCellSize <= 0.0f) {
        file.Fail("collision grid has a non-finite origin or a cell size that is not positive");
        return false;
    }
    // Each cell record takes at least 88 bytes: three empty lists and the four edges.
    constexpr std::int64_t kMinimumCellBytes = 3 * 8 + 4 * 16;
    // Tested before multiplying, because two negative numbers such as -2 and -3 would give a
    // plausible 6.
    if (storedRows < 1 || storedColumns < 1) {
        file.Fail("collision grid of " + std::to_string(storedColumns) + " columns and " + std::to_string(storedRows) +
                  " rows has no cell");
        return false;
    }
    // In 64 bits 70000 by 70000 is 4900000000 rather than an overflow.
    const std::int64_t cellCount = static_cast<std::int64_t>(storedRows) * storedColumns;
    if (!file.CheckCount(cellCount, kMinimumCellBytes, kMaxCells, "collision grid cell count") ||
        !allowance.Take(file, cellCount, sizeof(GridCell), "collision grid cells"))
        return false;
    std::vector<GridCell> cells(static_cast<std::size_t>(cellCount));
    // Dynamic lists keep storage from busier passes and so are allowed more spare entries; static
    // lists are emptied only through Free, which leaves none.
    for (GridCell& cell : cells) {
        // A pass lists each object at most once per cell; static shapes are listed once per cell.
        if (!cell.dynamicIds.Read(file, allowance, limits.dynamicCount, limits.dynamicCount, "grid cell dynamic ids") ||
            !cell.staticCircleIds.Read(file, allowance, limits.circleCount, 0, "grid cell static circle ids") ||
            !cell.staticLineSegmentIds.Read(file, allowance, limits.segmentCount, 0,
                                            "grid cell static line segment ids"))
            return false;
        for (Math::LineSegment2D& edge : cell.edges) {
            if (!Math::Read(file, edge))
                return false;
        }
    }
    // The new cells and dimensions are taken over only after the whole record has been read.
    origin = storedOrigin;
    width = storedWidth;
    height = storedHeight;
    rows = storedRows;
    columns = storedColumns;
    cellSize = storedCellSize;
    m_cells = std::move(cells);
    return true;
}

} // namespace Collision2D
