/*
 * Gives a 2D collision system its shared ground: packed ids, rectangle arithmetic, a uniform grid
 * of id lists, per-frame shapes in four mirrored variants, and the growing lists that collect
 * contacts. Result lists keep a current record just past the committed ones; callers fill it, and
 * an Advance call commits it and makes room for the next. Save and Load mirror each other field by
 * field, and loading charges every block of records to a shared allowance before allocating it.
 * The last part turns the result records into Lua tables built by script-side creator functions.
 */
#include "collision/Collision_Utilities.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <lua.hpp>

#include "core/Core_File.h"
#include "core/Core_Script.h"
#include "math/Math_ScriptPush.h"

namespace Collision2D {

// ---------------------------------------------------------------------------------------------
// Ids

CollisionId PackCollisionId(int low, int layer, int z)
{
    // Unsigned arithmetic: layers from 128 on set the sign bit.
    const std::uint32_t high = ((static_cast<std::uint32_t>(layer) << 8) | (static_cast<std::uint32_t>(z) & 255u)) << 16;
    // The low part is not masked, so it must lie in 0 to 65535 or it would spill into the Z group
    // and layer bits. Low 5, layer 2 and Z group 3 give 0x02030005, which is 33751045.
    return static_cast<CollisionId>(static_cast<std::uint32_t>(low) | high);
}

// Undoes PackCollisionId: bits 0 to 15 are the low part, 16 to 23 the Z group and 24 to 31 the
// layer.
UnpackedCollisionId UnpackCollisionId(CollisionId id)
{
    // Shifting an unsigned copy keeps the sign bit from smearing, so an id with layer 128 or more,
    // negative as a signed number, still yields its own layer.
    const std::uint32_t bits = static_cast<std::uint32_t>(id);
    UnpackedCollisionId result;
    result.low = static_cast<int>(bits & 65535u);
    result.zGroup = static_cast<int>((bits >> 16) & 255u);
    result.layer = static_cast<int>((bits >> 24) & 255u);
    return result;
}

// Converts toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN becomes 0 and values beyond the int
// range stop at its ends, because a plain cast of such a value is undefined in C++. Grid lookups
// and rectangle sizes go through here and so may pass on any result of a float division.
int TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// ---------------------------------------------------------------------------------------------
// Rectangles

void KelRect::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "KelRect");
}

// Sixteen bytes in the order top, left, right, bottom. Read expects the same order, and so does
// each saved record that embeds a rectangle.
void KelRect::Write(Core::File& file) const
{
    file.WriteFloat(top);
    file.WriteFloat(left);
    file.WriteFloat(right);
    file.WriteFloat(bottom);
}

bool KelRect::Read(Core::File& file)
{
    // The four values are gathered in a local array and stored only after the failure check, so a
    // short file leaves the rectangle as it was.
    float values[4] = {top, left, right, bottom};
    for (float& value : values)
        file.ReadFloat(value);
    if (file.HasFailed())
        return false;
    top = values[0];
    left = values[1];
    right = values[2];
    bottom = values[3];
    return true;
}

namespace {
// Both ends count as inside, which is what makes rectangles that merely touch overlap in
// RectanglesOverlap. A NaN compares false and so lies in no range.
bool InClosedRange(float value, float low, float high)
{
    return low <= value && value <= high;
}
} // namespace

// On each axis the spans meet when an edge of b lies within a, or when b covers a completely, the
// one case where neither edge of b falls inside. Y grows upward here, so bottom is the smaller
// value. Spans 0 to 10 and 10 to 20 meet at 10 and count as overlapping.
bool RectanglesOverlap(const KelRect& a, const KelRect& b)
{
    const bool xMeet = InClosedRange(b.right, a.left, a.right) || InClosedRange(b.left, a.left, a.right) ||
                       (b.left <= a.left && a.right <= b.right);
    const bool yMeet = InClosedRange(b.top, a.bottom, a.top) || InClosedRange(b.bottom, a.bottom, a.top) ||
                       (b.bottom <= a.bottom && a.top <= b.top);
    return xMeet && yMeet;
}

// Stricter than RectanglesOverlap: the shared area must be at least one whole unit wide and high,
// because both sizes are truncated before the test. A shared strip 0.5 wide gives false, as does
// mere touching. The output is written in either case, and for disjoint rectangles its right can
// lie left of its left, so use it only after a true result.
bool IntersectRectangles(const KelRect& a, const KelRect& b, KelRect& out)
{
    out.left = std::max(a.left, b.left);
    out.right = std::min(a.right, b.right);
    out.bottom = std::max(a.bottom, b.bottom);
    out.top = std::min(a.top, b.top);
    const float width = out.right - out.left;
    const float height = out.top - out.bottom;
    return TruncateToInt(width) > 0 && TruncateToInt(height) > 0;
}

// The smallest rectangle holding both. It is completed in a local before being stored, so the
// output may be the same object as a or b.
void UniteRectangles(const KelRect& a, const KelRect& b, KelRect& out)
{
    const KelRect result(std::max(a.top, b.top), std::min(a.left, b.left), std::max(a.right, b.right),
                         std::min(a.bottom, b.bottom));
    out = result;
}

// Turns the rectangle about the local origin by an angle in degrees, then moves it by x and y. The
// result stays axis-aligned: it is the box around the four turned corners, so it can be larger
// than the original. Left 0, right 4, bottom 0, top 2 turned by 90 degrees becomes left -2, right
// 0, bottom 0, top 4, up to rounding.
void TransformRectangle(const KelRect& local, KelRect& out, float x, float y, float angle)
{
    KelRect result = local;
    // No turn and a full turn skip the trigonometry, which keeps the edges free of the rounding
    // that sine and cosine would bring in.
    if (angle != 0.0f && angle != 360.0f) {
        const double radians = static_cast<double>(angle) * 0.01745329238474369;
        const double c = std::cos(radians);
        const double s = std::sin(radians);
        const float corners[4][2] = {
            {local.right, local.top}, {local.left, local.top}, {local.left, local.bottom}, {local.right, local.bottom}};
        float minX = 99999.0f;
        float minY = 99999.0f;
        float maxX = -99999.0f;
        float maxY = -99999.0f;
        for (const auto& corner : corners) {
            const float turnedX = static_cast<float>(corner[0] * c - corner[1] * s);
            const float turnedY = static_cast<float>(corner[0] * s + corner[1] * c);
            minX = std::min(minX, turnedX);
            maxX = std::max(maxX, turnedX);
            minY = std::min(minY, turnedY);
            maxY = std::max(maxY, turnedY);
        }
        result.left = minX;
        result.right = maxX;
        result.bottom = minY;
        result.top = maxY;
    }
    // The move comes after the turn. Done first, it would swing the rectangle around the origin
    // instead of about its own local zero point.
    result.left += x;
    result.right += x;
    result.top += y;
    result.bottom += y;
    out = result;
}

void WritePoint(Core::File& file, const Math::Vector2D& point)
{
    file.WriteFloat(point.x);
    file.WriteFloat(point.y);
}

// Only the second read is tested, which relies on a file that has failed once continuing to report
// failure. The point is replaced as a whole or not at all.
bool ReadPoint(Core::File& file, Math::Vector2D& point)
{
    float x = point.x;
    float y = point.y;
    file.ReadFloat(x);
    if (!file.ReadFloat(y))
        return false;
    point = Math::Vector2D(x, y);
    return true;
}

void WriteLineSegment(Core::File& file, const Math::LineSegment2D& segment)
{
    WritePoint(file, segment.a);
    WritePoint(file, segment.b);
}

// Both endpoints are read into locals first, so a failure in either leaves the segment unchanged.
bool ReadLineSegment(Core::File& file, Math::LineSegment2D& segment)
{
    Math::Vector2D a;
    Math::Vector2D b;
    ReadPoint(file, a);
    if (!ReadPoint(file, b))
        return false;
    segment.a = a;
    segment.b = b;
    return true;
}

void WriteCircle(Core::File& file, const Math::Circle2D& circle)
{
    WritePoint(file, circle.centre);
    file.WriteFloat(circle.radius);
}

// Centre and radius are stored together after the last read succeeds, so a circle never ends up
// with a new centre and an old radius.
bool ReadCircle(Core::File& file, Math::Circle2D& circle)
{
    Math::Vector2D centre;
    float radius = 0.0f;
    ReadPoint(file, centre);
    if (!file.ReadFloat(radius))
        return false;
    circle.centre = centre;
    circle.radius = radius;
    return true;
}

// Charges count elements to the memory budget that one load shares across its nested records.
// Callers ask before they allocate, so a huge count in a file is refused before any memory is
// taken for it. A refusal fails the file with a message and leaves the budget as it was; a file
// that has already failed is refused without a second message.
bool LoadAllowance::Take(Core::File& file, std::int64_t count, std::int64_t elementBytes, const char* what)
{
    if (file.HasFailed())
        return false;
    // Dividing the remaining budget avoids multiplying count by elementBytes, a product that could
    // overflow. With 100 bytes left and 32 per element the quotient is 3, so 3 elements pass and 4
    // are refused. The test on elementBytes also keeps zero out of the division.
    if (count < 0 || elementBytes < 0 || (elementBytes > 0 && count > m_remaining / elementBytes)) {
        file.Fail(std::string(what) + " of " + std::to_string(count) +
                  " entries would take more memory than a collision save may ask for");
        return false;
    }
    m_remaining -= count * elementBytes;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Grid

bool IdList::Contains(std::int32_t id) const
{
    // Searches only the first m_count slots. The storage behind them is spare room and may hold
    // zeros or ids left from earlier use.
    return std::find(m_ids.begin(), m_ids.begin() + m_count, id) != m_ids.begin() + m_count;
}

// Appends without looking for duplicates; the static lists of UniformGrid call Contains first.
// Storage grows by kGrowth slots at a time, and m_count, not the vector's size, says how many ids
// are valid.
void IdList::Append(std::int32_t id)
{
    if (m_count >= GetCapacity())
        m_ids.resize(m_ids.size() + kGrowth, 0);
    m_ids[static_cast<std::size_t>(m_count)] = id;
    ++m_count;
}

// Drops the storage as well as the ids, so the next Append starts by growing from nothing. The
// count has to go to zero with it, or Contains would search past the end of the vector.
void IdList::Free()
{
    m_ids.clear();
    m_ids.shrink_to_fit();
    m_count = 0;
}

// Capacity is written before the count so that Read can restore the spare room, but the spare
// slots themselves are not written. An empty list therefore takes 8 bytes, the figure
// UniformGrid::Read uses for its smallest cell.
void IdList::Write(Core::File& file) const
{
    file.WriteInt32(GetCapacity());
    file.WriteInt32(m_count);
    for (int i = 0; i < m_count; ++i)
        file.WriteInt32(m_ids[static_cast<std::size_t>(i)]);
}

// Reads a list whose ids must be slots from 1 to idLimit - 1; slot 0 is refused. The list is
// replaced only once each id has passed, so a failure leaves the old contents in place.
bool IdList::Read(Core::File& file, LoadAllowance& allowance, std::int32_t idLimit, std::int32_t maxSpare,
                  const char* what)
{
    std::int32_t capacity = 0;
    std::int32_t count = 0;
    if (!file.ReadInt32(capacity) || !file.ReadCount(count, 4, Core::File::kMaxCount, what))
        return false;
    // Capacity comes from the file and decides the allocation, so it is tied to both the count and
    // the id limit. With maxSpare 0 the list may have at most kGrowth unused slots, which is as
    // much as Append leaves after growing a full list.
    if (capacity < count || capacity - count > maxSpare + kGrowth || capacity > idLimit + kGrowth) {
        file.Fail(std::string(what) + ": capacity " + std::to_string(capacity) + " does not fit count " +
                  std::to_string(count));
        return false;
    }
    // The charge is for the capacity, not the count, since the whole capacity is allocated on the
    // next step.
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

// Lays out the grid afresh, with empty id lists in each cell. Note the parameter order: the row
// count comes before the column count. Width and height are only stored; the cell layout follows
// from the counts and the cell size.
void UniformGrid::Build(const Math::Point2D& originValue, std::int32_t widthValue, std::int32_t heightValue,
                        std::int32_t rowCount, std::int32_t columnCount, std::int32_t cellSizeValue)
{
    // Resizing alone would keep existing cells together with their id lists, so the old cells have
    // to go first.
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
            // Edges are measured from the grid's own corner; the origin is not added. Edge 0 is
            // the side of greatest y, 1 the left, 2 the right and 3 the side of least y. With cell
            // size 32, cell (1, 0) spans x 32 to 64 and y 0 to 32, so edge 0 runs from (32, 32) to
            // (64, 32).
            GridCell& cell = GetCell(i, j);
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

// Removes the cells but leaves rows, columns and cell size at their old values. The counts
// therefore do not show that a grid is empty, and the static add methods test m_cells itself.
void UniformGrid::Clear()
{
    m_cells.clear();
    m_cells.shrink_to_fit();
}

namespace {
// Brings an index into 0 to count - 1. The outer maximum makes the result 0 even for a count of 0.
int ClampIndex(int value, int count)
{
    return std::max(0, std::min(value, count - 1));
}
} // namespace

// Finds the cell of a world point. Points outside the grid land in the nearest border cell, so an
// object that leaves the area is still listed somewhere. With origin x 100 and cell size 32, x 170
// gives 70 / 32, truncated to column 2; in a grid of two columns that is clamped to 1.
void UniformGrid::GetCellIndices(float x, float y, int& column, int& row) const
{
    column = ClampIndex(TruncateToInt((x - origin.x) / cellSize), columns);
    row = ClampIndex(TruncateToInt((y - origin.y) / cellSize), rows);
}

// Cells are stored column by column: with 3 rows, column 2 and row 1 is element 2 * 3 + 1 = 7.
// Indices are not checked, so they must come from GetCellIndices or have been clamped.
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

// Neither clamps the indices nor looks for duplicates, unlike the static versions below. The
// caller must pass a valid cell and add a slot once per cell, a limit that Read also relies on
// when it bounds the size of dynamic lists.
void UniformGrid::AddDynamicId(int column, int row, std::int32_t slot)
{
    GetCell(column, row).dynamicIds.Append(slot);
}

// Out-of-range indices go to the border cell. Several positions of one shape can thus end up in
// the same cell, which is why the slot is added only when it is not yet listed. Without cells
// there is nothing to add to and the call does nothing.
void UniformGrid::AddStaticCircleId(int column, int row, std::int32_t slot)
{
    if (m_cells.empty())
        return;
    IdList& list = GetCell(ClampIndex(column, columns), ClampIndex(row, rows)).staticCircleIds;
    if (!list.Contains(slot))
        list.Append(slot);
}

// Follows the same rules as AddStaticCircleId, but for the separate segment list: slots of circles
// and segments are numbered independently, so the two must not be mixed.
void UniformGrid::AddStaticLineSegmentId(int column, int row, std::int32_t slot)
{
    if (m_cells.empty())
        return;
    IdList& list = GetCell(ClampIndex(column, columns), ClampIndex(row, rows)).staticLineSegmentIds;
    if (!list.Contains(slot))
        list.Append(slot);
}

// Empties the circle lists while the cells, their edges and their other lists stay, so static
// circles can be added again without a new Build.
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

// Cells go out in storage order, column by column, without their indices. Read depends on that
// order and on the rows and columns written ahead of them.
void UniformGrid::Write(Core::File& file) const
{
    WritePoint(file, origin);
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
            WriteLineSegment(file, edge);
    }
}

bool UniformGrid::Read(Core::File& file, LoadAllowance& allowance, const GridIdLimits& limits)
{
    // The grid is emptied before anything is read, so a failed Read leaves it without cells,
    // unlike the loaders that keep their old contents. The new cells are still gathered in a local
    // vector, so a half-read grid never becomes visible.
    Clear();
    Math::Point2D storedOrigin;
    std::int32_t storedWidth = 0;
    std::int32_t storedHeight = 0;
    std::int32_t storedRows = 0;
    std::int32_t storedColumns = 0;
    float storedCellSize = 0.0f;
    ReadPoint(file, storedOrigin);
    file.ReadInt32(storedWidth);
    file.ReadInt32(storedHeight);
    file.ReadInt32(storedRows);
    file.ReadInt32(storedColumns);
    if (!file.ReadFloat(storedCellSize))
        return false;
    // GetCellIndices divides by the cell size and subtracts the origin, so NaN, infinity, zero and
    // negative sizes are turned away here rather than at each lookup.
    if (!std::isfinite(storedOrigin.x) || !std::isfinite(storedOrigin.y) || !std::isfinite(storedCellSize) ||
        storedCellSize <= 0.0f) {
        file.Fail("collision grid has a non-finite origin or a cell size that is not positive");
        return false;
    }
    // Each cell record takes at least 88 bytes: three empty lists and the four edges.
    constexpr std::int64_t kMinimumCellBytes = 3 * 8 + 4 * 16;
    // Widened to 64 bits before multiplying, as two large 32-bit counts would overflow. The limit
    // on cells is tested before the byte product, which keeps that product small too: 1000 cells
    // need at least 88000 bytes still left in the file.
    const std::int64_t cellCount = static_cast<std::int64_t>(storedRows) * storedColumns;
    if (storedRows < 1 || storedColumns < 1 || cellCount > kMaxCells ||
        cellCount * kMinimumCellBytes > file.GetBytesLeft()) {
        file.Fail("collision grid of " + std::to_string(storedColumns) + " columns and " + std::to_string(storedRows) +
                  " rows does not fit the file");
        return false;
    }
    // This pays for the cell objects only; each id list charges its own capacity when it is read.
    if (!allowance.Take(file, cellCount, sizeof(GridCell), "collision grid cells"))
        return false;
    std::vector<GridCell> cells(static_cast<std::size_t>(cellCount));
    for (GridCell& cell : cells) {
        // A pass lists each object at most once per cell; static shapes are listed once per cell.
        if (!cell.dynamicIds.Read(file, allowance, limits.dynamicCount, limits.dynamicCount, "grid cell dynamic ids") ||
            !cell.staticCircleIds.Read(file, allowance, limits.circleCount, 0, "grid cell static circle ids") ||
            !cell.staticLineSegmentIds.Read(file, allowance, limits.segmentCount, 0,
                                            "grid cell static line segment ids"))
            return false;
        for (Math::LineSegment2D& edge : cell.edges) {
            if (!ReadLineSegment(file, edge))
                return false;
        }
    }
    // From here nothing can fail, so the sizes and the cells change together and GetCell always
    // computes its index with the rows that belong to m_cells.
    origin = storedOrigin;
    width = storedWidth;
    height = storedHeight;
    rows = storedRows;
    columns = storedColumns;
    cellSize = storedCellSize;
    m_cells = std::move(cells);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Actors, animations, frames

void CollisionFrame::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "CollisionFrame");
}

CollisionFrame::~CollisionFrame() = default;

namespace {
// Mirrors about the local origin. Negating a coordinate reverses the order of its two edges, so
// they also trade places and left stays at or below right. For HFlip, left 2 and right 6 become
// left -6 and right -2, while top and bottom are kept.
KelRect MirrorRectangle(const KelRect& r, FlipVariant variant)
{
    switch (variant) {
    case HVFlip:
        return KelRect(-r.bottom, -r.right, -r.left, -r.top);
    case HFlip:
        return KelRect(r.top, -r.right, -r.left, r.bottom);
    case VFlip:
        return KelRect(-r.bottom, r.left, r.right, -r.top);
    case NoFlip:
        break;
    }
    return r;
}

// Each endpoint mirrored, then the two exchanged, so the segment keeps its winding.
Math::LineSegment2D MirrorSegment(const Math::LineSegment2D& s, FlipVariant variant)
{
    if (variant == NoFlip)
        return s;
    return Math::LineSegment2D(MirrorPoint(s.b, variant), MirrorPoint(s.a, variant));
}
} // namespace

// Stores the rectangle for all four flip variants up front, so that a lookup during collision
// tests is a plain selection. Without deriveFlips each variant holds the same unmirrored
// rectangle.
void CollisionFrame::SetBoundingRectangle(const KelRect& rectangle, bool deriveFlips)
{
    // The argument may refer to one of this frame's own rectangles. Copying it first keeps the
    // later assignments from reading a value that has just been overwritten.
    const KelRect r = rectangle;
    boundingRectangleNoFlip = r;
    boundingRectangleHVFlip = deriveFlips ? MirrorRectangle(r, HVFlip) : r;
    boundingRectangleHFlip = deriveFlips ? MirrorRectangle(r, HFlip) : r;
    boundingRectangleVFlip = deriveFlips ? MirrorRectangle(r, VFlip) : r;
}

// Each flip variant gets its own heap copy of the segment, mirrored or identical depending on
// deriveFlips. The user id is stored unsigned, so -1 becomes 4294967295.
void CollisionFrame::AddLineSegment(const Math::Vector2D& a, const Math::Vector2D& b, int userId, bool deriveFlips)
{
    const Math::LineSegment2D segment(a, b);
    auto shape = std::make_unique<DynamicCollisionLineSegment>();
    shape->lineSegmentNoFlip = std::make_unique<Math::LineSegment2D>(segment);
    shape->lineSegmentHVFlip = std::make_unique<Math::LineSegment2D>(deriveFlips ? MirrorSegment(segment, HVFlip) : segment);
    shape->lineSegmentHFlip = std::make_unique<Math::LineSegment2D>(deriveFlips ? MirrorSegment(segment, HFlip) : segment);
    shape->lineSegmentVFlip = std::make_unique<Math::LineSegment2D>(deriveFlips ? MirrorSegment(segment, VFlip) : segment);
    shape->userId = static_cast<std::uint32_t>(userId);
    lineSegments.push_back(std::move(shape));
}

// Mirroring moves only the centre; the radius is the same in the four variants.
void CollisionFrame::AddCircle(const Math::Vector2D& centre, float radius, int userId, bool deriveFlips)
{
    auto variant = [&](FlipVariant v) {
        return std::make_unique<Math::Circle2D>(deriveFlips ? MirrorPoint(centre, v) : centre, radius);
    };
    auto shape = std::make_unique<DynamicCollisionCircle>();
    shape->circleNoFlip = variant(NoFlip);
    shape->circleHVFlip = variant(HVFlip);
    shape->circleHFlip = variant(HFlip);
    shape->circleVFlip = variant(VFlip);
    shape->userId = static_cast<std::uint32_t>(userId);
    circles.push_back(std::move(shape));
}

// Hot spots carry no user id. Code that refers to one does so by index, so the order of these
// calls matters.
void CollisionFrame::AddHotSpot(const Math::Vector2D& point, bool deriveFlips)
{
    auto variant = [&](FlipVariant v) { return std::make_unique<Math::Vector2D>(deriveFlips ? MirrorPoint(point, v) : point); };
    auto shape = std::make_unique<DynamicCollisionHotSpot>();
    shape->hotSpotNoFlip = variant(NoFlip);
    shape->hotSpotHVFlip = variant(HVFlip);
    shape->hotSpotHFlip = variant(HFlip);
    shape->hotSpotVFlip = variant(VFlip);
    hotSpots.push_back(std::move(shape));
}

// Returns a reference into the frame, valid only while the frame lives. A value that is not one of
// the enumerators yields the unflipped rectangle.
const KelRect& CollisionFrame::GetBoundingRectangle(FlipVariant variant) const
{
    switch (variant) {
    case HVFlip:
        return boundingRectangleHVFlip;
    case HFlip:
        return boundingRectangleHFlip;
    case VFlip:
        return boundingRectangleVFlip;
    case NoFlip:
        break;
    }
    return boundingRectangleNoFlip;
}

// Load stores the first rectangle read under flip value 0, the second under 1 and so on, so the
// order of these four writes has to agree with the numeric values of the enumerators.
void CollisionFrame::Save(Core::File& file) const
{
    boundingRectangleNoFlip.Write(file);
    boundingRectangleHVFlip.Write(file);
    boundingRectangleHFlip.Write(file);
    boundingRectangleVFlip.Write(file);
    file.WriteInt32(static_cast<std::int32_t>(lineSegments.size()));
    for (const auto& segment : lineSegments)
        segment->Save(file);
    file.WriteInt32(static_cast<std::int32_t>(circles.size()));
    for (const auto& circle : circles)
        circle->Save(file);
    file.WriteInt32(static_cast<std::int32_t>(hotSpots.size()));
    for (const auto& hotSpot : hotSpots)
        hotSpot->Save(file);
}

namespace {
// Reads a count of records of recordBytes each, then appends that many new shapes read in turn.
template <typename Shape>
bool LoadShapes(Core::File& file, std::vector<std::unique_ptr<Shape>>& list, std::int64_t recordBytes, const char* what)
{
    // ReadCount is given the record size along with the count. Shapes read before a failure stay
    // in the list; the one that failed is dropped.
    std::int32_t count = 0;
    if (!file.ReadCount(count, recordBytes, Core::File::kMaxCount, what))
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        auto shape = std::make_unique<Shape>();
        if (!shape->Load(file))
            return false;
        list.push_back(std::move(shape));
    }
    return true;
}
} // namespace

// Shapes are appended to whatever the frame already holds, so this is meant for a new frame, as
// CollisionActor::Load uses it. The rectangles are stored only when all four were read, but a
// later failure leaves them and some shapes behind.
bool CollisionFrame::Load(Core::File& file)
{
    KelRect rectangles[kFlipVariantCount];
    for (KelRect& rectangle : rectangles)
        rectangle.Read(file);
    if (file.HasFailed())
        return false;
    boundingRectangleNoFlip = rectangles[NoFlip];
    boundingRectangleHVFlip = rectangles[HVFlip];
    boundingRectangleHFlip = rectangles[HFlip];
    boundingRectangleVFlip = rectangles[VFlip];
    // The record sizes cover four variants plus a 4-byte user id where there is one: 4 * 16 + 4 =
    // 68 for segments, 4 * 12 + 4 = 52 for circles and 4 * 8 = 32 for hot spots.
    return LoadShapes(file, lineSegments, 68, "collision frame line segment count") &&
           LoadShapes(file, circles, 52, "collision frame circle count") &&
           LoadShapes(file, hotSpots, 32, "collision frame hot spot count");
}

void CollisionAnimation::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "CollisionAnimation");
}

// Takes ownership of the raw pointer, so the caller must not delete the frame or add it a second
// time. Null is ignored and uses up no index.
void CollisionAnimation::AddCollisionFrame(CollisionFrame* frame)
{
    if (frame)
        frames.emplace_back(frame);
}

// The animation keeps ownership of the returned frame. An index outside the list, negative ones
// included, gives null.
CollisionFrame* CollisionAnimation::GetFrame(int index) const
{
    if (index < 0 || index >= GetFrameCount())
        return nullptr;
    return frames[static_cast<std::size_t>(index)].get();
}

void CollisionActor::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "CollisionActor");
}

// The actor owns the animation from here on, under the same terms as AddCollisionFrame.
void CollisionActor::AddCollisionAnimation(CollisionAnimation* animation)
{
    if (animation)
        animations.emplace_back(animation);
}

CollisionAnimation* CollisionActor::GetAnimation(int index) const
{
    if (index < 0 || index >= GetAnimationCount())
        return nullptr;
    return animations[static_cast<std::size_t>(index)].get();
}

// Null when either index is out of range, so one test by the caller covers both steps.
CollisionFrame* CollisionActor::GetFrame(int animationIndex, int frameIndex) const
{
    const CollisionAnimation* animation = GetAnimation(animationIndex);
    return animation ? animation->GetFrame(frameIndex) : nullptr;
}

void CollisionActor::Save(Core::File& file) const
{
    file.WriteInt32(static_cast<std::int32_t>(animations.size()));
    for (const auto& animation : animations) {
        file.WriteInt32(animation->GetFrameCount());
        for (const auto& frame : animation->frames)
            frame->Save(file);
    }
}

// Appends to the animations already present instead of replacing them. After a failure the actor
// keeps what was read so far, including the incomplete frame, so the caller has to discard it when
// this returns false.
bool CollisionActor::Load(Core::File& file)
{
    // Smallest records: an animation is its frame count; a frame its rectangles and three counts.
    std::int32_t animationCount = 0;
    if (!file.ReadCount(animationCount, 4, Core::File::kMaxCount, "collision actor animation count"))
        return false;
    for (std::int32_t a = 0; a < animationCount; ++a) {
        std::int32_t frameCount = 0;
        if (!file.ReadCount(frameCount, 64 + 12, Core::File::kMaxCount, "collision animation frame count"))
            return false;
        auto animation = std::make_unique<CollisionAnimation>();
        for (std::int32_t f = 0; f < frameCount; ++f) {
            auto frame = std::make_unique<CollisionFrame>();
            const bool loaded = frame->Load(file);
            // The frame is handed over before the result is examined, so on failure the partial
            // frame and its animation remain reachable through the actor.
            animation->frames.push_back(std::move(frame));
            if (!loaded) {
                animations.push_back(std::move(animation));
                return false;
            }
        }
        animations.push_back(std::move(animation));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Results

void COLLISION_C::Save(Core::File& file) const
{
    // Writes 4 + 8 + 4 + 4 = 20 bytes, the value of kCollisionPartBytes. The partner pointer is
    // left out because an address means nothing in a later run.
    file.WriteInt32(id);
    WritePoint(file, contactPosition);
    file.WriteFloat(contactOrientation);
    file.WriteFloat(penetrationDistance);
}

bool COLLISION_C::Load(Core::File& file)
{
    file.ReadInt32(id);
    ReadPoint(file, contactPosition);
    file.ReadFloat(contactOrientation);
    file.ReadFloat(penetrationDistance);
    // The saved id still names the partner, but the pointer cannot be restored here. Code that
    // uses a loaded record must expect null.
    partnerOwner = nullptr;
    return !file.HasFailed();
}

// Writes 4 + 16 + 8 + 4 = 32 bytes, which must stay equal to kRectangleResultBytes.
void BRECT_C::Save(Core::File& file) const
{
    file.WriteInt32(id);
    rectangleIntersection.Write(file);
    WritePoint(file, contactPosition);
    file.WriteFloat(contactOrientation);
}

bool BRECT_C::Load(Core::File& file)
{
    file.ReadInt32(id);
    rectangleIntersection.Read(file);
    ReadPoint(file, contactPosition);
    file.ReadFloat(contactOrientation);
    partnerOwner = nullptr;
    return !file.HasFailed();
}

ShapeContact_C::ShapeContact_C()
{
    ResetOwnShapes();
}

// Marks all own-shape slots as unset and the record as having no points. Contact points and
// normals keep their old values, so they may be read only up to numberOfIntersectedPoints.
void ShapeContact_C::ResetOwnShapes()
{
    for (int i = 0; i < kContactPointCount; ++i) {
        myCircleUserId[i] = kNoShapeUserId;
        myLineSegmentUserId[i] = kNoShapeUserId;
    }
    numberOfIntersectedPoints = 0;
}

// The common 20 bytes, four slots of 8 + 8 + 4 + 4 and two closing 4-byte numbers make 20 + 96 + 8
// = 124, the value of kShapeContactBytes. All four slots are written however many are in use,
// which keeps the record size fixed.
void ShapeContact_C::Save(Core::File& file) const
{
    COLLISION_C::Save(file);
    for (int i = 0; i < kContactPointCount; ++i) {
        WritePoint(file, contactPoint[i]);
        WritePoint(file, normal[i]);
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
        ReadPoint(file, contactPoint[i]);
        ReadPoint(file, normal[i]);
        file.ReadInt32(myCircleUserId[i]);
        file.ReadInt32(myLineSegmentUserId[i]);
    }
    // The count is held in a local until it has been checked, so an out-of-range value never
    // reaches the record. The other fields are read straight into place.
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
// A default geometry record creates a block of contacts in both of its lists, so sizeof alone
// would undercount what one record costs the allowance.
template <>
std::int64_t DefaultRecordBytes<DGEO_C>()
{
    return sizeof(DGEO_C) + DGEO_C::kDefaultBlock * (sizeof(LNS_C) + sizeof(CIR_C));
}
// The same correction for tile-map records, whose constructor fills a block of new entries and one
// of static entries.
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
    // The block must be strictly larger because the slot at index count is the current record,
    // which callers fill next. Block 5 with count 4 passes; block 5 with count 5 would leave no
    // such slot.
    if (block <= count || block > Core::File::kMaxCount) {
        file.Fail(std::string(what) + ": block size " + std::to_string(block) + " must exceed the count " +
                  std::to_string(count));
        return false;
    }
    // The charge is for the whole block, as the callers create a list of that length even when few
    // of its records are stored.
    return allowance.Take(file, block, DefaultRecordBytes<Record>(), what);
}

// Takes a 64-bit value so that signed and unsigned 32-bit sizes can both be tested without
// changing on the way in.
bool CheckDelta(Core::File& file, std::int64_t delta, const char* what)
{
    if (delta < 1 || delta > kMaxDeltaBuffer) {
        file.Fail(std::string(what) + " " + std::to_string(delta) + " is outside 1 to " + std::to_string(kMaxDeltaBuffer));
        return false;
    }
    return true;
}

template <typename List>
void AdvanceList(List& list, std::int32_t& count, std::int32_t delta)
{
    // Commits the record at the old count and makes the next one current. With 5 slots, going from
    // count 4 to 5 leaves no slot at index 5, so the list grows by delta. Growth is at least 1, so
    // the current slot exists whatever delta holds. A vector may move its records here, so take a
    // new reference to the current record after each call.
    ++count;
    if (static_cast<std::size_t>(count) >= list.size())
        list.resize(list.size() + static_cast<std::size_t>(std::max(delta, 1)));
}

// These sizes must match what the Save methods write, since they serve to test stored counts
// against the bytes left. A new tile-map entry is 1 + 4 * 4 + 8 + 8 + 4 = 37 bytes and a static
// one 1 + 4 * 4 = 17. Change them together with the record layouts.
constexpr std::int64_t kCollisionPartBytes = 20;
constexpr std::int64_t kShapeContactBytes = 124;
constexpr std::int64_t kRectangleResultBytes = 32;
constexpr std::int64_t kTileMapNewEntryBytes = 37;
constexpr std::int64_t kTileMapStaticEntryBytes = 17;
} // namespace

// Both lists start with a full block, so a current record exists at index 0 before the first
// advance.
DGEO_C::DGEO_C() : lineSegments(kDefaultBlock), circles(kDefaultBlock) {}

// Call this after filling lineSegments[currentLineSegmentsNumber]. Until then that contact is not
// counted and Save leaves it out.
void DGEO_C::AdvanceLineSegment()
{
    AdvanceList(lineSegments, currentLineSegmentsNumber, deltaBuffer);
}

void DGEO_C::AdvanceCircle()
{
    AdvanceList(circles, currentCirclesNumber, deltaBuffer);
}

// Block sizes are saved next to the counts so that Load can recreate the spare room; only the
// committed contacts are written.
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
    // A record loaded on its own gets a full allowance. When it is part of a larger load, the
    // other overload has to be used so that the records draw on one budget.
    LoadAllowance allowance;
    return Load(file, allowance);
}

bool DGEO_C::Load(Core::File& file, LoadAllowance& allowance)
{
    // The common fields are read in place, so they may already have changed when a later step
    // fails. The contact lists, counts and growth block are swapped in together at the end and
    // keep their old values on failure.
    if (!COLLISION_C::Load(file))
        return false;
    std::int32_t segmentBlock = 0;
    std::int32_t segmentCount = 0;
    if (!ReadBlockAndCount<LNS_C>(file, allowance, kShapeContactBytes, segmentBlock, segmentCount,
                                  "line segment contacts"))
        return false;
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
    lineSegments = std::move(segments);
    circles = std::move(circleRecords);
    currentLineSegmentsNumber = segmentCount;
    currentCirclesNumber = circleCount;
    deltaBuffer = delta;
    return true;
}

TMAP_C::TMAP_C() : newEntries(kDefaultBlock), staticEntries(kDefaultBlock) {}

// Commits and fills the entry in one call, so unlike the contact lists there is no current record
// to prepare beforehand.
void TMAP_C::AddStaticEntry(std::uint8_t cellId, std::int32_t cellX, std::int32_t cellY, std::int32_t collisionSide,
                            std::int32_t hotSpotIndex)
{
    ++currentStaticIdsNumber;
    // Growth comes before the write and keeps one slot beyond the count. With 4 slots and 3
    // entries the count becomes 4, the list grows, and the new entry goes to index 3.
    if (currentStaticIdsNumber >= staticEntries.size())
        staticEntries.resize(staticEntries.size() + std::max<std::uint32_t>(deltaBuffer, 1));
    TMAP_DATA_BASE& entry = staticEntries[currentStaticIdsNumber - 1];
    entry.id = cellId;
    entry.cellX = cellX;
    entry.cellY = cellY;
    entry.collisionSide = collisionSide;
    entry.hotSpotIndex = hotSpotIndex;
}

void TMAP_C::AddNewEntry(const TMAP_DATA& entry)
{
    ++currentNewIdsNumber;
    if (currentNewIdsNumber >= newEntries.size())
        newEntries.resize(newEntries.size() + std::max<std::uint32_t>(deltaBuffer, 1));
    newEntries[currentNewIdsNumber - 1] = entry;
}

// Growth block, both counts and both block sizes come first, then the entries. Load can therefore
// test the sizes of both lists before it allocates either one.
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
        WritePoint(file, entry.position);
        WritePoint(file, entry.normal);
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
// Reads the 17 bytes that both entry kinds start with. It returns nothing; TMAP_C::Load tests the
// file once after the last entry.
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
    // Computed in 64 bits because two unsigned 32-bit counts times their record sizes can exceed
    // 32 bits. One new and two static entries need 37 + 34 = 71 bytes.
    const std::int64_t entryBytes =
        static_cast<std::int64_t>(newCount) * kTileMapNewEntryBytes + static_cast<std::int64_t>(staticCount) * kTileMapStaticEntryBytes;
    // A count equal to its block is accepted here, unlike in ReadBlockAndCount: the Add methods
    // enlarge the list before writing, so no free slot has to exist in advance.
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
        ReadPoint(file, entry.position);
        ReadPoint(file, entry.normal);
        file.ReadFloat(entry.zAngle);
    }
    for (std::uint32_t i = 0; i < staticCount; ++i)
        ReadEntryBase(file, staticList[i]);
    // A single check covers both loops. The lists are still locals at this point, so a failure
    // drops them and the record keeps its previous entries.
    if (file.HasFailed())
        return false;
    deltaBuffer = delta;
    currentNewIdsNumber = newCount;
    currentStaticIdsNumber = staticCount;
    newEntries = std::move(newList);
    staticEntries = std::move(staticList);
    return true;
}

CollisionResults::CollisionResults()
    : rectangleResults(kDefaultBlock), geometryResults(kDefaultBlock), circleResults(kDefaultBlock),
      lineSegmentResults(kDefaultBlock), tileMapResults(kDefaultTileMapBlock)
{
}

// Readies the lists for another pass without releasing their storage. Only records touched since
// the last Clear are visited, so the cost follows the number of recent contacts and not the size
// of the blocks.
void CollisionResults::Clear()
{
    // Records never created are still default, which is the cleared state.
    auto visited = [](std::int32_t touched, const auto& list) {
        // The touched count can exceed the number of records that really exist, so the smaller of
        // the two bounds the loops.
        return std::min(static_cast<std::size_t>(touched), list.GetCreatedCount());
    };
    // Rectangle results have no per-shape ids to reset, so setting the count to zero is enough.
    currentRectanglesNumber = 0;
    for (std::size_t i = 0; i < visited(touchedGeometries, geometryResults); ++i) {
        DGEO_C& geometry = geometryResults[i];
        // The whole contact list of the geometry is walked, not just its committed part, because
        // the current contact may have been filled without being advanced. Only the first user id
        // slot of each contact is reset.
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
    // The value is 1 and not 0 because the record at index 0 is current from the start and may be
    // written to without an advance.
    touchedGeometries = touchedCircles = touchedLineSegments = touchedTileMaps = 1;
}

void CollisionResults::AdvanceRectangleResult()
{
    AdvanceList(rectangleResults, currentRectanglesNumber, deltaBuffer);
}

// The touched count includes the new current record. After two commits the count is 2 and touched
// is 3, so Clear resets records 0, 1 and 2. The maximum keeps it from shrinking if the current
// count is ever lowered between two clears.
void CollisionResults::AdvanceGeometryResult()
{
    AdvanceList(geometryResults, currentGeometriesNumber, deltaBuffer);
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

// Looks at committed records only; a current record that was filled but not advanced does not
// count as a result.
bool CollisionResults::HasAnyResult() const
{
    return currentRectanglesNumber > 0 || currentGeometriesNumber > 0 || currentCirclesNumber > 0 ||
           currentLineSegmentsNumber > 0 || currentTileMapsNumber > 0;
}

namespace {
// Writes the length, the count and then the committed records, the layout that ReadBlockAndCount
// expects at the start of each list.
template <typename Record>
void SaveList(Core::File& file, const ResultList<Record>& list, std::int32_t count)
{
    file.WriteInt32(static_cast<std::int32_t>(list.size()));
    file.WriteInt32(count);
    for (std::int32_t i = 0; i < count; ++i)
        list[static_cast<std::size_t>(i)].Save(file);
}

// The caller supplies loadOne, which lets records with inner lists share the allowance while flat
// ones load without it. List and count are replaced together, and only after the last stored
// record was read.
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

// The order of the lists is part of the format: Load reads rectangles, geometries, circles,
// segments and tile maps in this same sequence, then the two growth blocks.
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
    // Everything is read into a separate object that replaces this one only at the end, so refused
    // input leaves the current results unchanged.
    CollisionResults loaded;
    auto plain = [&file](auto& record) { return record.Load(file); };
    // Geometry and tile-map records hold lists of their own and must charge them to the shared
    // allowance. Their least size is the 20 common bytes plus five 4-byte numbers: two counts, two
    // block sizes and a growth block.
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
    if (!ok)
        return false;
    std::int32_t delta = 0;
    std::int32_t deltaTileMaps = 0;
    file.ReadInt32(delta);
    if (!file.ReadInt32(deltaTileMaps) || !CheckDelta(file, delta, "result growth block"))
        return false;
    loaded.deltaBuffer = delta;
    loaded.deltaBufferTileMaps = deltaTileMaps;
    // Touched counts are not saved, so they are rebuilt as the committed records plus the current
    // one. Otherwise the next Clear would pass over most of the loaded records.
    loaded.touchedGeometries = loaded.currentGeometriesNumber + 1;
    loaded.touchedCircles = loaded.currentCirclesNumber + 1;
    loaded.touchedLineSegments = loaded.currentLineSegmentsNumber + 1;
    loaded.touchedTileMaps = loaded.currentTileMapsNumber + 1;
    *this = std::move(loaded);
    return true;
}

} // namespace Collision2D

// ---------------------------------------------------------------------------------------------
// Result records as script tables.
//
// Every push leaves exactly the record's table above the stack it found: the element tables of
// arrays are dropped once the array holds them, so a record with long lists cannot run the
// script stack out.

namespace Collision2D {

namespace {

// Calls the script's creator of a record kind and leaves its table on top.
int CreateRecordTable(lua_State* state, const char* creator)
{
    // Makes sure of stack room, then returns the table's absolute index. The setters rely on that,
    // since a relative index would shift as soon as they push a value. The creator is a global Lua
    // function that takes no arguments.
    luaL_checkstack(state, 4, "collision record table");
    lua_getglobal(state, creator);
    // The status is not tested here. On an error Lua leaves the message where the result would be,
    // which is not a table, so the next check catches both a failed creator and one that returned
    // something else. luaL_error then leaves the function without returning.
    lua_pcall(state, 0, 1, 0);
    if (!lua_istable(state, -1))
        luaL_error(state, "%s did not return a table (got %s)", creator, luaL_typename(state, -1));
    return lua_gettop(state);
}

// lua_setfield pops the value it stores, so the stack is level again afterwards. Integer fields
// travel as doubles, which hold each 32-bit value exactly.
void SetNumber(lua_State* state, int table, const char* name, double value)
{
    lua_pushnumber(state, value);
    lua_setfield(state, table, name);
}

void SetPoint(lua_State* state, int table, const char* name, const Math::Vector2D& point)
{
    Core::PushPoint2D(state, point.x, point.y);
    lua_setfield(state, table, name);
}

// Differs from SetPoint in the kind of script value created: positions go out as points,
// directions such as normals as vectors.
void SetVector(lua_State* state, int table, const char* name, const Math::Vector2D& vector)
{
    Core::PushVector2D(state, vector.x, vector.y);
    lua_setfield(state, table, name);
}

// The elements are the count values above first; they are replaced by the array, which is left
// on top.
void MakeArray(lua_State* state, int first, int count, const char* creator)
{
    // Room for the new array, the creator function, the array passed as first argument and one
    // copy of each element: count + 3 slots.
    luaL_checkstack(state, count + 3, "collision record array");
    lua_newtable(state);
    const int array = lua_gettop(state);
    lua_getglobal(state, creator);
    lua_pushvalue(state, array);
    for (int i = 0; i < count; ++i)
        lua_pushvalue(state, first + i);
    // The creator is called with the array followed by the elements and is expected to fill the
    // array in place; no result is taken. On an error the message is popped and the array is
    // passed on as it stands.
    if (lua_pcall(state, count + 1, 0, 0) != 0)
        lua_pop(state, 1);
    lua_settop(state, array);
    // Moves the array down over the first element and cuts off the rest. With first 5 and count 3
    // the elements sit at 5 to 7 and the array at 8; afterwards the array is at 5 and on top. With
    // no elements it already sits at first.
    if (count > 0) {
        lua_replace(state, first);
        lua_settop(state, first);
    }
}

template <typename Push>
void SetFixedArray(lua_State* state, int table, const char* name, Push pushElement)
{
    luaL_checkstack(state, kContactPointCount + 4, "collision record array");
    // MakeArray finds the elements by position, so pushElement must leave exactly one value on the
    // stack for each index.
    const int first = lua_gettop(state) + 1;
    for (int i = 0; i < kContactPointCount; ++i)
        pushElement(i);
    // The four elements go through "CreateArrayTable", longer lists through "CreateArrayTableVar".
    MakeArray(state, first, kContactPointCount, "CreateArrayTable");
    lua_setfield(state, table, name);
}

template <typename List, typename Push>
void SetListArray(lua_State* state, int table, const char* name, const List& list, Push push)
{
    const int first = lua_gettop(state) + 1;
    // The whole block is pushed, spare and current records included, so the script array is as
    // long as the buffer. Scripts need the matching current number field to know how many entries
    // are valid. Each push adds exactly one table, since the address of an item is never null.
    for (const auto& item : list) {
        luaL_checkstack(state, 8, "collision record list");
        push(state, &item);
    }
    MakeArray(state, first, static_cast<int>(list.size()), "CreateArrayTableVar");
    lua_setfield(state, table, name);
}

// The table must be an absolute index, as returned by CreateRecordTable. Rectangle results do not
// come through here and set their own fields.
void SetCollisionFields(lua_State* state, int table, const COLLISION_C& record)
{
    SetNumber(state, table, "id", record.id);
    SetPoint(state, table, "contactPosition", record.contactPosition);
    SetNumber(state, table, "contactOrientation", record.contactOrientation);
    SetNumber(state, table, "penetrationDistance", record.penetrationDistance);
}

// Circle and segment contacts have the same fields and differ only in the creator function. The
// arrays carry all four slots, so numberOfIntersectedPoints tells the script how many points are
// in use.
int PushShapeContact(lua_State* state, const ShapeContact_C& record, const char* creator)
{
    const int table = CreateRecordTable(state, creator);
    SetCollisionFields(state, table, record);
    SetFixedArray(state, table, "contactPoint", [&](int i) {
        Core::PushPoint2D(state, record.contactPoint[i].x, record.contactPoint[i].y);
    });
    SetFixedArray(state, table, "normal",
                  [&](int i) { Core::PushVector2D(state, record.normal[i].x, record.normal[i].y); });
    SetNumber(state, table, "numberOfIntersectedPoints", record.numberOfIntersectedPoints);
    SetNumber(state, table, "userId", static_cast<double>(record.userId));
    SetFixedArray(state, table, "myLineSegmentUserId",
                  [&](int i) { lua_pushnumber(state, record.myLineSegmentUserId[i]); });
    SetFixedArray(state, table, "myCircleUserId", [&](int i) { lua_pushnumber(state, record.myCircleUserId[i]); });
    return table;
}

void SetEntryBaseFields(lua_State* state, int table, const TMAP_DATA_BASE& entry)
{
    SetNumber(state, table, "id", entry.id);
    SetNumber(state, table, "cellX", entry.cellX);
    SetNumber(state, table, "cellY", entry.cellY);
    SetNumber(state, table, "collisionSide", entry.collisionSide);
    SetNumber(state, table, "hotSpotIndex", entry.hotSpotIndex);
}

} // namespace

// Returns the index of the new table, or -1 with nothing pushed when the record is null. A caller
// that passes null must therefore not pop a result.
int PushBRECT_C(lua_State* state, const BRECT_C* record)
{
    if (!record)
        return -1;
    const int table = CreateRecordTable(state, "CreateBRECT_C");
    SetNumber(state, table, "id", record->id);
    // The intersection goes out as a plain table of four numbers, not as a bound KelRect, so the
    // script holds a copy that does not depend on the record's lifetime. Setting the field pops it
    // again and the record table is back on top.
    lua_newtable(state);
    const int rectangle = lua_gettop(state);
    SetNumber(state, rectangle, "top", record->rectangleIntersection.top);
    SetNumber(state, rectangle, "left", record->rectangleIntersection.left);
    SetNumber(state, rectangle, "right", record->rectangleIntersection.right);
    SetNumber(state, rectangle, "bottom", record->rectangleIntersection.bottom);
    lua_setfield(state, table, "rectangleIntersection");
    SetPoint(state, table, "contactPosition", record->contactPosition);
    SetNumber(state, table, "contactOrientation", record->contactOrientation);
    return table;
}

int PushCIR_C(lua_State* state, const CIR_C* record)
{
    return record ? PushShapeContact(state, *record, "CreateCIR_C") : -1;
}

int PushLNS_C(lua_State* state, const LNS_C* record)
{
    return record ? PushShapeContact(state, *record, "CreateLNS_C") : -1;
}

// Nested contacts are built and stored one list at a time, so the stack holds the elements of a
// single list at once. The buffer fields equal the lengths of the two arrays.
int PushDGEO_C(lua_State* state, const DGEO_C* record)
{
    if (!record)
        return -1;
    const int table = CreateRecordTable(state, "CreateDGEO_C");
    SetCollisionFields(state, table, *record);
    SetListArray(state, table, "lineSegments", record->lineSegments, &PushLNS_C);
    SetListArray(state, table, "circles", record->circles, &PushCIR_C);
    SetNumber(state, table, "currentLineSegmentsNumber", record->currentLineSegmentsNumber);
    SetNumber(state, table, "currentCirclesNumber", record->currentCirclesNumber);
    SetNumber(state, table, "deltaBuffer", record->deltaBuffer);
    SetNumber(state, table, "buffer_LineSegments", record->GetLineSegmentBlock());
    SetNumber(state, table, "buffer_Circles", record->GetCircleBlock());
    return table;
}

// The new and static arrays hold their full blocks; currentNewIdsNumber and currentStaticIdsNumber
// mark the valid part of each.
int PushTMAP_C(lua_State* state, const TMAP_C* record)
{
    if (!record)
        return -1;
    const int table = CreateRecordTable(state, "CreateTMAP_C");
    SetCollisionFields(state, table, *record);
    SetNumber(state, table, "deltaBuffer", record->deltaBuffer);
    SetNumber(state, table, "currentNewIdsNumber", record->currentNewIdsNumber);
    SetNumber(state, table, "currentStaticIdsNumber", record->currentStaticIdsNumber);
    SetNumber(state, table, "buffer_NewIds", record->GetNewIdsBlock());
    SetNumber(state, table, "buffer_StaticIds", record->GetStaticIdsBlock());
    SetListArray(state, table, "newEntries", record->newEntries, &PushTMAP_DATA);
    SetListArray(state, table, "staticEntries", record->staticEntries, &PushTMAP_DATA_BASE);
    return table;
}

int PushTMAP_DATA_BASE(lua_State* state, const TMAP_DATA_BASE* entry)
{
    if (!entry)
        return -1;
    const int table = CreateRecordTable(state, "CreateTMAP_DATA_BASE");
    SetEntryBaseFields(state, table, *entry);
    return table;
}

// Extends the fields of the base entry with the contact's position, normal and angle. It uses its
// own creator, so script code can give the two entry kinds different tables.
int PushTMAP_DATA(lua_State* state, const TMAP_DATA* entry)
{
    if (!entry)
        return -1;
    const int table = CreateRecordTable(state, "CreateTMAP_DATA");
    SetEntryBaseFields(state, table, *entry);
    SetPoint(state, table, "position", entry->position);
    SetVector(state, table, "normal", entry->normal);
    SetNumber(state, table, "zAngle", entry->zAngle);
    return table;
}

} // namespace Collision2D
