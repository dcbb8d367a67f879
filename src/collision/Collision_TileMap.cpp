/*
 * Keeps a grid of square cells that point at animated tiles, fills it from a text description or a
 * saved record, answers questions about its cells and tests moving objects against it. Both
 * readers build a separate grid first and hand it to the map once the whole input has been
 * accepted, so a refused input leaves the old tiles and cells in place. Cells hold raw pointers
 * into the tile list, so that list must not be resized while cells refer to it. UpdateTiles
 * advances the animations and moves the bounding rectangle to the map's position. A collision test
 * adds entries to the object's current tile-map record, which gets its id and is closed only when
 * something was found.
 */
#include "collision/Collision_TileMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/Core_File.h"
#include "core/Core_Path.h"
#include "core/Core_ProcessState.h"
#include "collision/Collision_DynamicObject.h"
#include "math/Math_ScriptPush.h"

namespace Collision2D {

namespace {
// Shared by all maps: each constructor takes the next number as its id. Save writes the counter
// beside the id and Load puts it back, so numbering goes on from the saved state.
std::int32_t g_tileMapCounter = 1;
// The constant exists only for its initialiser, which registers the reset during static
// initialisation. A reset makes the next map number 1 again.
[[maybe_unused]] const bool g_tileMapCounterReset = Core::RegisterStateReset([] { g_tileMapCounter = 1; });

// Walks a description text field by field. Labels are skipped by counting characters; a number
// field is at most 11 characters followed by its terminator.
class DescriptionReader {
public:
    explicit DescriptionReader(std::string_view text) : m_text(text) {}

    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }
    // The first message wins. Every reading step returns early after a failure, so a caller may
    // run a whole series of reads and test Failed once at the end.
    void Fail(std::string message)
    {
        if (m_error.empty())
            m_error = std::move(message);
    }

    bool Skip(std::size_t count, const char* what)
    {
        if (Failed())
            return false;
        // Comparing against what is left, rather than adding count to m_position, cannot wrap
        // around, because m_position never passes the end of the text.
        if (count > m_text.size() - m_position) {
            Fail(std::string("the description ends inside ") + what);
            return false;
        }
        m_position += count;
        return true;
    }

    // The rest of the line, its newline included.
    bool SkipLine(const char* what)
    {
        if (Failed())
            return false;
        const std::size_t end = m_text.find('\n', m_position);
        if (end == std::string_view::npos) {
            Fail(std::string("the description ends inside ") + what);
            return false;
        }
        m_position = end + 1;
        return true;
    }

    // Skips one character when there is one.
    void SkipOptional()
    {
        if (m_position < m_text.size())
            ++m_position;
    }

    // Leaves value untouched on failure. strtoll stops at the first character that is no digit, so
    // "12x" reads as 12 and an empty field as 0.
    bool ReadInteger(const char* terminators, const char* what, std::int32_t& value)
    {
        char buffer[kFieldSize + 1];
        if (!ReadField(terminators, what, buffer))
            return false;
        // At most 11 characters reach this line, so the number always fits a long long and the
        // range test below sees its true value. The longest valid input, "-2147483648", is exactly
        // 11 characters.
        const long long parsed = std::strtoll(buffer, nullptr, 10);
        if (parsed < std::numeric_limits<std::int32_t>::min() || parsed > std::numeric_limits<std::int32_t>::max()) {
            Fail(std::string(what) + " " + buffer + " is out of range");
            return false;
        }
        value = static_cast<std::int32_t>(parsed);
        return true;
    }

    // Works like ReadInteger. A text such as "1e99" turns into infinity and "nan" into a NaN; both
    // are refused, since a NaN duration would never compare as reached in Tile::Update.
    bool ReadFloat(const char* terminators, const char* what, float& value)
    {
        char buffer[kFieldSize + 1];
        if (!ReadField(terminators, what, buffer))
            return false;
        const float parsed = std::strtof(buffer, nullptr);
        if (!std::isfinite(parsed)) {
            Fail(std::string(what) + " " + buffer + " is not a finite number");
            return false;
        }
        value = parsed;
        return true;
    }

private:
    // Eleven characters plus the terminator. The buffers have one place more for the closing zero.
    static constexpr std::size_t kFieldSize = 12;

    // Copies the characters before the first terminator into buffer and moves past that
    // terminator. The position does not change when the field is refused. With the text "25\n" the
    // buffer gets "25" and the position advances by 3.
    bool ReadField(const char* terminators, const char* what, char (&buffer)[kFieldSize + 1])
    {
        if (Failed())
            return false;
        for (std::size_t i = 0; i < kFieldSize; ++i) {
            if (m_position + i >= m_text.size()) {
                Fail(std::string("the description ends inside ") + what);
                return false;
            }
            const char c = m_text[m_position + i];
            // A zero byte would end the C string early and the number functions would silently see
            // a shorter field.
            if (c == '\0') {
                Fail(std::string(what) + " holds a zero byte");
                return false;
            }
            // Tested at every index including the twelfth, so a field of exactly 11 characters is
            // still accepted when its terminator follows at once.
            if (std::string_view(terminators).find(c) != std::string_view::npos) {
                m_text.copy(buffer, i, m_position);
                buffer[i] = '\0';
                m_position += i + 1;
                return true;
            }
        }
        Fail(std::string(what) + " is longer than 11 characters");
        return false;
    }

    std::string_view m_text;
    std::size_t m_position = 0;
    std::string m_error;
};

// Takes 64-bit values so that products of two 32-bit numbers can be checked before anything is
// narrowed. After an earlier failure it returns false without a new message, because the value was
// then probably never read.
bool CheckRange(DescriptionReader& reader, std::int64_t value, std::int64_t low, std::int64_t high, const char* what)
{
    if (reader.Failed())
        return false;
    if (value < low || value > high) {
        reader.Fail(std::string(what) + " " + std::to_string(value) + " is outside " + std::to_string(low) + ".." +
                    std::to_string(high));
        return false;
    }
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Tile and cell.

void Tile::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "Tile", GetScriptLife());
}

// A tile without frames, or one whose current frame lies outside the list, answers kNoTileId
// instead of reading past the end.
std::uint8_t Tile::GetCurrentId() const
{
    if (currentFrame < 0 || currentFrame >= GetFrameCount())
        return kNoTileId;
    return frameIds[static_cast<std::size_t>(currentFrame)];
}

std::int32_t Tile::GetCurrentImage() const
{
    if (currentFrame < 0 || currentFrame >= static_cast<std::int32_t>(frameImages.size()))
        return 0;
    return frameImages[static_cast<std::size_t>(currentFrame)];
}

// Advances by at most one frame per call, since elapsed restarts at 0 and time beyond the frame's
// duration is dropped. With durations of 0.1 a step of 0.25 moves one frame on, not two. A tile
// that is switched off keeps its elapsed time, and one with a single frame never counts time at
// all.
void Tile::Update(float dt)
{
    const std::int32_t count = GetFrameCount();
    if (!isActivated || count <= 1)
        return;
    elapsed += dt;
    if (frameDurations[static_cast<std::size_t>(currentFrame)] <= elapsed) {
        elapsed = 0.0f;
        // The remainder makes the animation loop: the frame after the last is frame 0.
        currentFrame = (currentFrame + 1) % count;
    }
}

void Cell::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "Cell", GetScriptLife());
}

// ---------------------------------------------------------------------------------------------
// Tile map.

std::int32_t TileMap::GetCounter()
{
    return g_tileMapCounter;
}

void TileMap::SetCounter(std::int32_t value)
{
    g_tileMapCounter = value;
}

TileMap::TileMap() : MainCollisionObject(CollisionTypeTileMap), id(g_tileMapCounter++) {}

// Copies sizes and placement and takes a fresh id, but the tiles and cells are new default ones of
// the same counts. Copying the cells as they are would leave their MyTile pointers aimed at the
// source's tiles.
TileMap::TileMap(const TileMap& source)
    : MainCollisionObject(source), id(g_tileMapCounter++), boundingRectangle(source.boundingRectangle),
      position(source.position), center(source.center), zCollision(source.zCollision), Dimension(source.Dimension),
      Width(source.Width), Height(source.Height), NumberOfRows(source.NumberOfRows),
      NumberOfColumns(source.NumberOfColumns)
{
    Grid grid;
    MakeGrid(grid, source.NumberOfColumns, source.NumberOfRows, source.GetNumberOfTiles());
    tiles = std::move(grid.tiles);
    cells = std::move(grid.cells);
}

void TileMap::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "CollisionTileMap", GetScriptLife());
}

// The given point is where the centre goes. The stored position is the grid's origin, from which
// columns and rows are counted, so the centre offset is taken off.
void TileMap::SetPosition(const Math::Point2D& point)
{
    position = point - center;
}

// Moves the origin so that origin plus centre stays where it was. With position 10 and centre 4 on
// an axis, a new centre of 6 gives position 8, and both add up to 14.
void TileMap::SetCenter(const Math::Point2D& point)
{
    position = position + center - point;
    center = point;
}

Tile* TileMap::GetTile(std::int32_t index)
{
    if (index < 0 || index >= GetNumberOfTiles())
        return nullptr;
    return &tiles[static_cast<std::size_t>(index)];
}

// Reuses the const lookup. Casting the const away is allowed because this overload is only called
// on a map that is not const.
Cell* TileMap::GetCell(std::int32_t column, std::int32_t row)
{
    return const_cast<Cell*>(static_cast<const TileMap*>(this)->GetCell(column, row));
}

// Cells are stored column first, then row. The negative tests must come before the casts, since a
// negative index turned into size_t would become a huge one. Outside the grid the result is null.
const Cell* TileMap::GetCell(std::int32_t column, std::int32_t row) const
{
    if (column < 0 || row < 0 || static_cast<std::size_t>(column) >= cells.size())
        return nullptr;
    const std::vector<Cell>& cellColumn = cells[static_cast<std::size_t>(column)];
    if (static_cast<std::size_t>(row) >= cellColumn.size())
        return nullptr;
    return &cellColumn[static_cast<std::size_t>(row)];
}

// The rectangle is refreshed only here; after SetPosition or SetCenter it keeps its old place
// until the next call.
void TileMap::UpdateTiles(float dt)
{
    for (Tile& tile : tiles)
        tile.Update(dt);
    currentBoundingRectangle.top = boundingRectangle.top + position.y;
    currentBoundingRectangle.left = boundingRectangle.left + position.x;
    currentBoundingRectangle.right = boundingRectangle.right + position.x;
    currentBoundingRectangle.bottom = boundingRectangle.bottom + position.y;
}

// The counts must not be negative, because they are cast to size_t; callers check them first. The
// dimension is not set here, so a caller that needs it stores it in the grid itself.
void TileMap::MakeGrid(Grid& grid, std::int32_t columns, std::int32_t rows, std::int32_t tileCount)
{
    grid.columns = columns;
    grid.rows = rows;
    grid.tiles.assign(static_cast<std::size_t>(tileCount), Tile());
    grid.cells.assign(static_cast<std::size_t>(columns), std::vector<Cell>(static_cast<std::size_t>(rows)));
}

// Leaves the given grid empty. The two products fit 32 bits because ParseInformation has already
// checked the dimension times the longer side.
void TileMap::TakeGrid(Grid& grid)
{
    Dimension = grid.dimension;
    NumberOfColumns = grid.columns;
    NumberOfRows = grid.rows;
    Width = Dimension * NumberOfColumns;
    Height = Dimension * NumberOfRows;
    // Moving a vector hands over its buffer, so the tiles keep their addresses and the MyTile
    // pointers set while the grid was built stay valid. Copying the tiles here would break them.
    tiles = std::move(grid.tiles);
    cells = std::move(grid.cells);
}

bool TileMap::ReadInformation(std::string_view path, std::string& error)
{
    std::string reason;
    // Binary mode delivers the bytes unchanged; line ends are dealt with in ParseInformation.
    std::FILE* stream = Core::OpenSystemFile(path, "rb", reason);
    if (!stream) {
        error = "cannot open tile-map description \"" + std::string(path) + "\": " + reason;
        return false;
    }
    std::string text;
    char chunk[4096];
    bool tooLong = false;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, stream);
        // fread returns 0 both at the end and on an error. The two are told apart by ferror below,
        // which has to be asked before the stream is closed.
        if (got == 0)
            break;
        // Tested before the chunk is appended, so the text in memory never grows past the limit.
        if (static_cast<std::int64_t>(text.size() + got) > kMaxDescriptionBytes) {
            tooLong = true;
            break;
        }
        text.append(chunk, got);
    }
    const bool readError = std::ferror(stream) != 0;
    std::fclose(stream);
    if (tooLong) {
        error = "tile-map description \"" + std::string(path) + "\" is longer than " +
                std::to_string(kMaxDescriptionBytes) + " bytes";
        return false;
    }
    if (readError) {
        error = "cannot read tile-map description \"" + std::string(path) + "\"";
        return false;
    }
    return ParseInformation(text, error);
}

// The layout is positional: labels are skipped by their length and never compared, so a label of
// another length shifts everything behind it. The map itself is changed only by TakeGrid at the
// very end.
bool TileMap::ParseInformation(std::string_view rawText, std::string& error)
{
    // Files written on Windows end their lines with "\r\n"; the layout counts a line end as one
    // character.
    std::string text;
    text.reserve(rawText.size());
    for (std::size_t i = 0; i < rawText.size(); ++i) {
        // Only a carriage return directly before a newline is dropped; one standing alone is kept
        // and counts as a character.
        if (rawText[i] == '\r' && i + 1 < rawText.size() && rawText[i + 1] == '\n')
            continue;
        text.push_back(rawText[i]);
    }

    DescriptionReader reader(text);
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t dimension = 0;
    std::int32_t tileCount = 0;
    // The results of these chains are not needed, since the reader remembers a failure.
    // ReadInteger also consumes the newline, so the next label starts at the current position.
    reader.Skip(3, "the column label") && reader.ReadInteger("\n", "the number of columns", columns);
    reader.Skip(3, "the row label") && reader.ReadInteger("\n", "the number of rows", rows);
    reader.Skip(5, "the dimension label") && reader.ReadInteger("\n", "the dimension", dimension);
    reader.Skip(12, "the tile count label") && reader.ReadInteger("\n", "the number of tiles", tileCount);
    CheckRange(reader, columns, 0, kMaxCells, "the number of columns");
    CheckRange(reader, rows, 0, kMaxCells, "the number of rows");
    // Both sides may be within bounds while their product is not, so the cell count has a limit of
    // its own. It is computed in 64 bits.
    CheckRange(reader, static_cast<std::int64_t>(columns) * rows, 0, kMaxCells, "the number of cells");
    CheckRange(reader, dimension, 1, std::numeric_limits<std::int32_t>::max(), "the dimension");
    // Guards the later computation of Width and Height. For 100 columns, 50 rows and a dimension
    // of 32 the value tested is 3200.
    CheckRange(reader, static_cast<std::int64_t>(dimension) * std::max(columns, rows), 0,
               std::numeric_limits<std::int32_t>::max(), "the map extent");
    CheckRange(reader, tileCount, 0, kMaxTiles, "the number of tiles");
    if (reader.Failed()) {
        error = "tile-map description refused: " + reader.Error();
        return false;
    }

    Grid grid;
    grid.dimension = dimension;
    MakeGrid(grid, columns, rows, tileCount);
    reader.Skip(1, "the line after the header");
    for (std::int32_t t = 0; t < tileCount && !reader.Failed(); ++t) {
        Tile& tile = grid.tiles[static_cast<std::size_t>(t)];
        std::int32_t frames = 0;
        reader.SkipLine("a tile title") && reader.Skip(5, "the frame count label") &&
            reader.ReadInteger("\n", "a frame count", frames);
        // Has to pass before the lists below are sized, because a negative count cast to size_t
        // would ask for an enormous list.
        if (!CheckRange(reader, frames, 0, kMaxFrames, "a frame count"))
            break;
        tile.frameDurations.assign(static_cast<std::size_t>(frames), 0.0f);
        tile.frameImages.assign(static_cast<std::size_t>(frames), 0);
        tile.frameIds.assign(static_cast<std::size_t>(frames), 0);
        reader.Skip(11, "the duration label");
        // Each value ends with one space or one newline, which is consumed with it; the label of
        // the next list follows directly after the last terminator.
        for (std::int32_t f = 0; f < frames; ++f)
            reader.ReadFloat(" \n", "a frame duration", tile.frameDurations[static_cast<std::size_t>(f)]);
        reader.Skip(13, "the image label");
        for (std::int32_t f = 0; f < frames; ++f)
            reader.ReadInteger(" \n", "a frame image", tile.frameImages[static_cast<std::size_t>(f)]);
        reader.Skip(4, "the id label");
        for (std::int32_t f = 0; f < frames; ++f) {
            std::int32_t value = 0;
            reader.ReadInteger(" \n", "a frame id", value);
            // Keeps the low eight bits: 300 is stored as 44 and -1 as 255.
            tile.frameIds[static_cast<std::size_t>(f)] = static_cast<std::uint8_t>(value & 255);
        }
        reader.Skip(1, "the line after a tile");
        // The description holds no animation state, so each tile starts on its first frame,
        // running.
        tile.currentFrame = 0;
        tile.elapsed = 0.0f;
        tile.isActivated = true;
    }

    std::int32_t usedCount = 0;
    // Cells not listed in this last part keep their defaults. When two lines name the same cell,
    // the later one replaces the earlier.
    reader.Skip(12, "the used cell label") && reader.ReadInteger("\n", "the number of used cells", usedCount);
    CheckRange(reader, usedCount, 0, kMaxCells, "the number of used cells");
    for (std::int32_t i = 0; i < usedCount && !reader.Failed(); ++i) {
        std::int32_t column = 0;
        std::int32_t row = 0;
        std::int32_t tileIndex = 0;
        // One opening character, then column, row and tile, ended by a comma, a comma and a
        // closing parenthesis, as in "(3,1,0)".
        reader.Skip(1, "a used cell line") && reader.ReadInteger(",", "a cell column", column) &&
            reader.ReadInteger(",", "a cell row", row) && reader.ReadInteger(")", "a cell tile", tileIndex);
        // Without tiles or with an empty side the upper bound is -1, so any listed cell is
        // refused. These tests must come before the indexing below.
        if (!CheckRange(reader, column, 0, columns - 1, "a cell column") ||
            !CheckRange(reader, row, 0, rows - 1, "a cell row") ||
            !CheckRange(reader, tileIndex, 0, tileCount - 1, "a cell tile"))
            break;
        Cell& cell = grid.cells[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
        // Points into the temporary grid's list, which is not resized from here on; TakeGrid
        // passes the same storage to the map.
        cell.MyTile = &grid.tiles[static_cast<std::size_t>(tileIndex)];
        cell.myTileIndex = tileIndex;
        cell.isUsed = true;
        // The last line may lack its line end.
        reader.SkipOptional();
    }
    if (reader.Failed()) {
        error = "tile-map description refused: " + reader.Error();
        return false;
    }
    TakeGrid(grid);
    return true;
}

// Load reads these fields back in the same order and with the same widths, so both must be changed
// together. Cells go out column by column, each from row 0 upward.
void TileMap::Save(Core::File& file) const
{
    SaveType(file);
    file.WriteInt32(g_tileMapCounter);
    file.WriteInt32(id);
    boundingRectangle.Write(file);
    Math::Write(file, position);
    file.WriteByte(zCollision);
    file.WriteInt32(Dimension);
    file.WriteInt32(Width);
    file.WriteInt32(Height);
    file.WriteInt32(NumberOfRows);
    file.WriteInt32(NumberOfColumns);
    file.WriteInt32(GetNumberOfTiles());
    for (const Tile& tile : tiles) {
        file.WriteInt32(tile.GetFrameCount());
        for (std::size_t f = 0; f < tile.frameIds.size(); ++f) {
            file.WriteInt32(tile.frameImages[f]);
            file.WriteFloat(tile.frameDurations[f]);
            file.WriteByte(tile.frameIds[f]);
        }
        file.WriteInt32(tile.currentFrame);
        file.WriteFloat(tile.elapsed);
        file.WriteBool(tile.isActivated);
    }
    for (const std::vector<Cell>& column : cells) {
        for (const Cell& cell : column) {
            file.WriteInt32(SavedTileIndex(cell));
            file.WriteBool(cell.isUsed);
        }
    }
}

// On a refused record the grid, the sizes, the id, the shared counter and the owner stay as they
// were. Counts are checked and charged to the allowance before the storage they describe is built.
bool TileMap::Load(Core::File& file, LoadAllowance& allowance)
{
    // The smallest tile record (no frames) and cell record.
    constexpr std::int64_t kTileBytes = 4 + 4 + 4 + 1;
    constexpr std::int64_t kCellBytes = 4 + 1;
    // Image, duration and id of one frame.
    constexpr std::int64_t kFrameBytes = 4 + 4 + 1;

    // LoadType clears the owner; keep the map as it was until the whole record is accepted.
    Core::Object* const keptOwner = owner;
    if (!LoadType(file, "tile map")) {
        owner = keptOwner;
        return false;
    }
    owner = keptOwner;
    std::int32_t counter = 0;
    std::int32_t storedId = 0;
    KelRect rectangle;
    Math::Point2D storedPosition;
    std::uint8_t group = 0;
    std::int32_t dimension = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::int32_t tileCount = 0;
    file.ReadInt32(counter);
    file.ReadInt32(storedId);
    rectangle.Read(file);
    Math::Read(file, storedPosition);
    file.ReadByte(group);
    file.ReadInt32(dimension);
    file.ReadInt32(width);
    file.ReadInt32(height);
    file.ReadInt32(rows);
    // Only the last of these reads is tested, which relies on a file that has failed also failing
    // the reads after it.
    if (!file.ReadInt32(columns))
        return false;
    // Each side is capped on its own too: with the other side 0 the product is 0 whatever the
    // first, and every column is a list of its own that no cell bytes pay for.
    if (dimension < 0 || rows < 0 || columns < 0 || rows > kMaxCells || columns > kMaxCells ||
        static_cast<std::int64_t>(rows) * columns > kMaxCells) {
        file.Fail("tile map of " + std::to_string(columns) + " columns, " + std::to_string(rows) + " rows and cells of " +
                  std::to_string(dimension) + " units");
        return false;
    }
    if (!file.ReadCount(tileCount, kTileBytes, kMaxTiles, "tile-map tile count") ||
        !allowance.Take(file, tileCount, static_cast<std::int64_t>(sizeof(Tile)), "tile-map tiles"))
        return false;

    Grid grid;
    grid.tiles.assign(static_cast<std::size_t>(tileCount), Tile());
    for (Tile& tile : grid.tiles) {
        std::int32_t frames = 0;
        if (!file.ReadCount(frames, kFrameBytes, kMaxFrames, "tile frame count") ||
            !allowance.Take(file, frames, kFrameBytes, "tile frames"))
            return false;
        tile.frameImages.assign(static_cast<std::size_t>(frames), 0);
        tile.frameDurations.assign(static_cast<std::size_t>(frames), 0.0f);
        tile.frameIds.assign(static_cast<std::size_t>(frames), 0);
        for (std::size_t f = 0; f < static_cast<std::size_t>(frames); ++f) {
            file.ReadInt32(tile.frameImages[f]);
            file.ReadFloat(tile.frameDurations[f]);
            file.ReadByte(tile.frameIds[f]);
        }
        file.ReadInt32(tile.currentFrame);
        file.ReadFloat(tile.elapsed);
        if (!file.ReadBool(tile.isActivated))
            return false;
        // A tile with 3 frames may stand on 0 to 2. The max allows a tile with no frames to stand
        // on 0, the only value left to it.
        if (tile.currentFrame < 0 || tile.currentFrame >= std::max(frames, 1)) {
            file.Fail("tile current frame " + std::to_string(tile.currentFrame) + " of " + std::to_string(frames) +
                      " frames");
            return false;
        }
    }

    const std::int64_t cellCount = static_cast<std::int64_t>(rows) * columns;
    if (!file.CheckCount(cellCount, kCellBytes, kMaxCells, "tile-map cell count") ||
        !allowance.Take(file, cellCount, static_cast<std::int64_t>(sizeof(Cell)), "tile-map cells") ||
        !allowance.Take(file, columns, static_cast<std::int64_t>(sizeof(std::vector<Cell>)), "tile-map columns"))
        return false;
    // Column by column: a model column of all the rows would be built even for no columns at all.
    grid.cells.resize(static_cast<std::size_t>(columns));
    for (std::vector<Cell>& column : grid.cells) {
        column.resize(static_cast<std::size_t>(rows));
        for (Cell& cell : column) {
            file.ReadInt32(cell.myTileIndex);
            if (!file.ReadBool(cell.isUsed))
                return false;
            // Negative indices are let through and leave the cell without a tile pointer;
            // SavedTileIndex writes such an index back unchanged.
            if (cell.myTileIndex >= tileCount) {
                file.Fail("tile-map cell names tile " + std::to_string(cell.myTileIndex) + " of " +
                          std::to_string(tileCount));
                return false;
            }
            if (cell.myTileIndex >= 0)
                cell.MyTile = &grid.tiles[static_cast<std::size_t>(cell.myTileIndex)];
        }
    }

    // From here on nothing can be refused any more.
    g_tileMapCounter = counter;
    id = storedId;
    boundingRectangle = rectangle;
    position = storedPosition;
    zCollision = group;
    Dimension = dimension;
    NumberOfRows = rows;
    NumberOfColumns = columns;
    // The stored sizes are kept as they were saved.
    tiles = std::move(grid.tiles);
    // As in TakeGrid, the buffers change hands without moving the tiles, so the cells' pointers
    // still hold.
    cells = std::move(grid.cells);
    Width = width;
    Height = height;
    // After a successful load the map has no owner, while a refused one keeps the owner it had.
    owner = nullptr;
    return true;
}

// An index below the tile count, negative ones included, is written as it stands. For a larger one
// the index is worked out from the pointer, which must then point into this map's list: a pointer
// to the third tile gives 2. The result is -1 when there is no pointer or no tile.
std::int32_t TileMap::SavedTileIndex(const Cell& cell) const
{
    if (cell.myTileIndex < GetNumberOfTiles())
        return cell.myTileIndex;
    if (!cell.MyTile || tiles.empty())
        return -1;
    return static_cast<std::int32_t>(cell.MyTile - tiles.data());
}

// Sides 1 to 4 are the top row, bottom row, left column and right column; 5 to 8 are top right,
// bottom right, top left and bottom left. These numbers differ from the collision sides in
// SideNormal. An unknown side or a corner that PointToCell refuses gives an empty list.
std::vector<std::uint8_t> TileMap::GetCellIdsAlongRectangle(const KelRect& rectangle, std::int32_t side) const
{
    std::vector<std::uint8_t> ids;
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    if (side < 1 || side > 8 || !PointToCell(rectangle.left, rectangle.bottom, left, bottom) ||
        !PointToCell(rectangle.right, rectangle.top, right, top))
        return ids;
    // Cells outside the grid list nothing, so the walks keep to the grid.
    auto addRow = [&](std::int32_t row) {
        for (std::int32_t c = std::max(left, 0); c <= std::min(right, NumberOfColumns - 1); ++c) {
            if (IsCellUsed(c, row))
                ids.push_back(GetCellCurrentId(c, row));
        }
    };
    auto addColumn = [&](std::int32_t column) {
        for (std::int32_t r = std::max(bottom, 0); r <= std::min(top, NumberOfRows - 1); ++r) {
            if (IsCellUsed(column, r))
                ids.push_back(GetCellCurrentId(column, r));
        }
    };
    auto addCell = [&](std::int32_t column, std::int32_t row) {
        if (IsCellUsed(column, row))
            ids.push_back(GetCellCurrentId(column, row));
    };
    switch (side) {
    case 1:
        addRow(top);
        break;
    case 2:
        addRow(bottom);
        break;
    case 3:
        addColumn(left);
        break;
    case 4:
        addColumn(right);
        break;
    // The corner sides list a row, a column and then the corner cell itself, so for a rectangle
    // inside the grid the id of a used corner cell appears three times. The ids are not made
    // unique.
    case 5:
        addRow(top);
        addColumn(right);
        addCell(right, top);
        break;
    case 6:
        addRow(bottom);
        addColumn(right);
        addCell(right, bottom);
        break;
    case 7:
        addRow(top);
        addColumn(left);
        addCell(left, top);
        break;
    default:
        addRow(bottom);
        addColumn(left);
        addCell(left, bottom);
        break;
    }
    return ids;
}

// Points without a used neighbour are left out, so the positions in the result do not correspond
// to those of the points. A count larger than the span is cut to its size.
std::vector<std::uint8_t> TileMap::GetNeighbourIdsOfPoints(std::span<const Math::Point2D> points,
                                                           std::int32_t direction, std::size_t count) const
{
    std::vector<std::uint8_t> ids;
    for (std::size_t i = 0; i < std::min(count, points.size()); ++i) {
        const std::uint8_t value = GetNeighbourCellId(points[i], direction);
        if (value != Tile::kNoTileId)
            ids.push_back(value);
    }
    return ids;
}

// Converts a world point to grid numbers without checking them against the grid. Truncation goes
// toward zero: with cells of 32 units an offset of 70 gives 2, and offsets from -31 to 31 all give
// 0. On failure column and row are left alone.
bool TileMap::PointToCell(float x, float y, std::int32_t& column, std::int32_t& row) const
{
    if (Dimension <= 0)
        return false;
    const float size = static_cast<float>(Dimension);
    const float c = std::trunc((x - position.x) / size);
    const float r = std::trunc((y - position.y) / size);
    // Beyond these no column or row of any map lies, and the conversion stays defined.
    constexpr float kLimit = 1.0e9f;
    // Written as a negated conjunction because every comparison with a NaN is false, so a NaN is
    // refused as well.
    if (!(c > -kLimit && c < kLimit && r > -kLimit && r < kLimit))
        return false;
    column = static_cast<std::int32_t>(c);
    row = static_cast<std::int32_t>(r);
    return true;
}

std::uint8_t TileMap::GetCellCurrentId(std::int32_t column, std::int32_t row) const
{
    const Cell* cell = GetCell(column, row);
    return cell ? cell->GetCurrentId() : Tile::kNoTileId;
}

bool TileMap::IsCellUsed(std::int32_t column, std::int32_t row) const
{
    const Cell* cell = GetCell(column, row);
    return cell && cell->isUsed;
}

// Directions 1 to 4 are up, down, left and right, and 5 to 8 the diagonals, matching the side
// numbers of GetCellIdsAlongRectangle. An unused neighbour answers kNoTileId even if it has a
// tile.
std::uint8_t TileMap::GetNeighbourCellId(const Math::Point2D& point, std::int32_t direction) const
{
    static constexpr std::int32_t kOffsets[8][2] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0},
                                                     {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    if (direction < 1 || direction > 8)
        return Tile::kNoTileId;
    std::int32_t column = 0;
    std::int32_t row = 0;
    if (!PointToCell(point.x, point.y, column, row))
        return Tile::kNoTileId;
    column += kOffsets[direction - 1][0];
    row += kOffsets[direction - 1][1];
    if (!IsCellUsed(column, row))
        return Tile::kNoTileId;
    return GetCellCurrentId(column, row);
}

} // namespace Collision2D

// ---------------------------------------------------------------------------------------------
// Collision tests.

namespace Collision2D {

namespace {
constexpr float kCellLimit = 1.0e9f;

// The collision tests' counterpart of PointToCell. It cannot fail: values too far out are held at
// the limit, and a NaN ends at the negative one, because the first negated test catches it. The
// callers then clamp the result to the grid.
std::int32_t CellOf(float value, float origin, std::int32_t dimension)
{
    if (dimension <= 0)
        return 0;
    const float cell = std::trunc((value - origin) / static_cast<float>(dimension));
    if (!(cell > -kCellLimit))
        return -static_cast<std::int32_t>(kCellLimit);
    if (!(cell < kCellLimit))
        return static_cast<std::int32_t>(kCellLimit);
    return static_cast<std::int32_t>(cell);
}

// The normal points against the move. Sides 1, 2, 3 and 6 stand for moving right, left, up and
// down; 4, 5, 7 and 8 combine them, so moving right and up is 4 with normal (-1, -1). The diagonal
// normals are not of unit length. Side 0 has a zero normal.
Math::Vector2D SideNormal(std::int32_t side)
{
    switch (side) {
    case 1:
        return Math::Vector2D(-1, 0);
    case 2:
        return Math::Vector2D(1, 0);
    case 3:
        return Math::Vector2D(0, -1);
    case 6:
        return Math::Vector2D(0, 1);
    case 4:
        return Math::Vector2D(-1, -1);
    case 5:
        return Math::Vector2D(1, -1);
    case 7:
        return Math::Vector2D(-1, 1);
    case 8:
        return Math::Vector2D(1, 1);
    default:
        return Math::Vector2D(0, 0);
    }
}

float Sign(float value)
{
    return value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f);
}
} // namespace

std::int32_t TileMap::ColumnOf(float x) const
{
    return CellOf(x, position.x, Dimension);
}

std::int32_t TileMap::RowOf(float y) const
{
    return CellOf(y, position.y, Dimension);
}

// Sets found but never clears it, so one flag can gather the outcome of many calls. The position
// stored is where the object stands at contact, not the contact point on the cell.
void TileMap::AddNewCellEntry(TMAP_C& record, std::int32_t column, std::int32_t row, std::int32_t side,
                              const Math::Point2D& at, std::int32_t hotSpotIndex, float zAngle, bool& found) const
{
    if (!Counts(column, row))
        return;
    TMAP_DATA entry;
    entry.id = GetCellCurrentId(column, row);
    entry.cellX = column;
    entry.cellY = row;
    entry.collisionSide = side;
    entry.hotSpotIndex = hotSpotIndex;
    entry.position = at;
    entry.normal = SideNormal(side);
    entry.zAngle = zAngle;
    record.AddNewEntry(entry);
    found = true;
}

// Both tests write into the current record, and it is stamped and advanced only after a find. The
// id packs the map's number, the layer and the map's collision group.
void TileMap::CollideWithDynamicObject(DynamicObject& object, std::uint8_t layerIndex)
{
    const bool found = object.GetBoundingRectangleCheckingTileMap() ? CollideByBoundingRectangle(object)
                                                                      : CollideByHotSpots(object);
    if (!found)
        return;
    TMAP_C& record = object.GetResults().GetCurrentTileMapResult();
    record.id = PackCollisionId(id + kIdBase, layerIndex, zCollision);
    object.GetResults().AdvanceTileMapResult();
}

// Records the cells under one edge of the rectangle as it stands now, for edges that entered no
// new cells. Side 1 is the right edge, 2 the left, 3 the top and 6 the bottom. These entries are
// given no contact position or normal.
void TileMap::AddEdgeEntries(DynamicObject& object, std::int32_t side, bool& found)
{
    TMAP_C& record = object.GetResults().GetCurrentTileMapResult();
    const KelRect rectangle = object.GetCurrentBoundingRectangle();
    auto add = [&](std::int32_t column, std::int32_t row) {
        if (Counts(column, row)) {
            record.AddStaticEntry(GetCellCurrentId(column, row), column, row, side, 0);
            found = true;
        }
    };
    // Cells outside the grid never count, so the walks keep to the grid.
    if (side == 1 || side == 2) {
        const std::int32_t column = ColumnOf(side == 1 ? rectangle.right : rectangle.left);
        const std::int32_t last = std::min(RowOf(rectangle.top), NumberOfRows - 1);
        for (std::int32_t row = std::max(RowOf(rectangle.bottom), 0); row <= last; ++row)
            add(column, row);
    } else if (side == 3 || side == 6) {
        const std::int32_t row = RowOf(side == 3 ? rectangle.top : rectangle.bottom);
        const std::int32_t last = std::min(ColumnOf(rectangle.right), NumberOfColumns - 1);
        for (std::int32_t column = std::max(ColumnOf(rectangle.left), 0); column <= last; ++column)
            add(column, row);
    }
}

// Compares the cells under the old and new rectangle. Cells newly entered on an axis get entries
// with a contact position; the remaining edges are then listed as static contacts.
bool TileMap::CollideByBoundingRectangle(DynamicObject& object)
{
    TMAP_C& record = object.GetResults().GetCurrentTileMapResult();
    record.partnerOwner = owner;
    if (Dimension <= 0)
        return false;
    const KelRect& old = object.GetOldBoundingRectangle();
    const KelRect current = object.GetCurrentBoundingRectangle();
    const Math::Point2D& at = object.GetPosition();
    const std::int32_t oldLeft = ColumnOf(old.left);
    const std::int32_t oldRight = ColumnOf(old.right);
    const std::int32_t oldBottom = RowOf(old.bottom);
    const std::int32_t oldTop = RowOf(old.top);
    const std::int32_t newLeft = ColumnOf(current.left);
    const std::int32_t newRight = ColumnOf(current.right);
    const std::int32_t newBottom = RowOf(current.bottom);
    const std::int32_t newTop = RowOf(current.top);
    // The leading edge decides. If a rectangle grew into new columns on both sides, the right side
    // is the one taken; for rows it is the top.
    const std::int32_t h = oldRight < newRight ? 1 : (oldLeft > newLeft ? 2 : 0);
    const std::int32_t v = oldTop < newTop ? 3 : (oldBottom > newBottom ? 6 : 0);
    const bool diagonal = h != 0 && v != 0;
    const float size = static_cast<float>(Dimension);
    bool found = false;

    if (h != 0) {
        const std::int32_t column = h == 1 ? newRight : newLeft;
        // The object position that puts the leading edge exactly on the cell border. With cells of
        // 32 and the map at 0, an object at 60 with its right edge at 70 has entered column 2, so
        // x is 64 - 10 = 54. Moving left uses the far border of the new column, hence the + 1.
        const float x = h == 1 ? position.x + size * static_cast<float>(newRight) - (current.right - at.x)
                               : position.x + size * static_cast<float>(newLeft + 1) - (current.left - at.x);
        // On a diagonal move each axis uses the other axis's old extent, so the cell entered on
        // both axes at once is reported by neither walk. On a straight move the new extent is
        // used.
        const std::int32_t first = std::max(diagonal ? oldBottom : newBottom, 0);
        const std::int32_t last = std::min(diagonal ? oldTop : newTop, NumberOfRows - 1);
        for (std::int32_t row = first; row <= last; ++row)
            AddNewCellEntry(record, column, row, h, Math::Point2D(x, at.y), 0, 0.0f, found);
    }
    if (v != 0) {
        const std::int32_t row = v == 3 ? newTop : newBottom;
        const float y = v == 3 ? position.y + size * static_cast<float>(newTop) - (current.top - at.y)
                               : position.y + size * static_cast<float>(newBottom + 1) - (current.bottom - at.y);
        const std::int32_t first = std::max(diagonal ? oldLeft : newLeft, 0);
        const std::int32_t last = std::min(diagonal ? oldRight : newRight, NumberOfColumns - 1);
        for (std::int32_t column = first; column <= last; ++column)
            AddNewCellEntry(record, column, row, v, Math::Point2D(at.x, y), 0, 0.0f, found);
    }

    // The edges not entered, in the order of the move.
    std::int32_t sides[4] = {0, 0, 0, 0};
    // An object that changed no cells has all four edges listed, the bottom first.
    if (h == 0 && v == 0) {
        const std::int32_t order[4] = {6, 3, 2, 1};
        std::copy(order, order + 4, sides);
    } else if (!diagonal) {
        const std::int32_t orders[4][3] = {{3, 2, 6}, {3, 1, 6}, {1, 2, 6}, {3, 2, 1}};
        const int which = h == 1 ? 0 : h == 2 ? 1 : v == 3 ? 2 : 3;
        std::copy(orders[which], orders[which] + 3, sides);
    } else {
        // A diagonal move leaves two trailing edges. Going up and right these are the left edge
        // and then the bottom; going down and right, the top and then the left. The other two
        // slots stay 0 and are skipped.
        sides[0] = v == 3 ? (h == 1 ? 2 : 1) : 3;
        sides[1] = v == 3 ? 6 : (h == 1 ? 2 : 1);
    }
    for (std::int32_t side : sides) {
        if (side != 0)
            AddEdgeEntries(object, side, found);
    }
    return found;
}

// Lists the cell a hot spot rests in as a static contact with side 0. A spot outside the grid is
// moved to the nearest border cell. The max is applied last so that an empty grid yields cell 0
// instead of -1.
void TileMap::AddHotSpotEntry(DynamicObject& object, std::int32_t hotSpotIndex, bool& found)
{
    const auto hotSpots = object.GetCurrentHotSpots();
    if (hotSpotIndex < 0 || static_cast<std::size_t>(hotSpotIndex) >= hotSpots.size())
        return;
    const Math::Point2D& spot = *hotSpots[static_cast<std::size_t>(hotSpotIndex)];
    const std::int32_t column = std::max(std::min(ColumnOf(spot.x), NumberOfColumns - 1), 0);
    const std::int32_t row = std::max(std::min(RowOf(spot.y), NumberOfRows - 1), 0);
    if (Counts(column, row)) {
        object.GetResults().GetCurrentTileMapResult().AddStaticEntry(GetCellCurrentId(column, row), column, row, 0,
                                                                     hotSpotIndex);
        found = true;
    }
}

// Follows each hot spot from its old cell to its new one. Staying in a cell gives a static entry,
// crossing one border gives one entry, and crossing both a row and a column border gives one or
// two, depending on where the path passes the grid corner.
bool TileMap::CollideByHotSpots(DynamicObject& object)
{
    TMAP_C& record = object.GetResults().GetCurrentTileMapResult();
    record.partnerOwner = owner;
    if (Dimension <= 0)
        return false;
    const auto current = object.GetCurrentHotSpots();
    const auto old = object.GetOldHotSpots();
    const Math::Point2D& at = object.GetPosition();
    const Math::Point2D& oldAt = object.GetOldPosition();
    const float zAngle = object.GetOldOrientation();
    const float size = static_cast<float>(Dimension);
    // The lists keep the hot spots of the largest frame; only the current frame's are real.
    const std::size_t count = std::min({current.size(), old.size(),
                                        static_cast<std::size_t>(std::max(object.GetActiveHotSpotCount(), 0))});
    bool found = false;
    auto clampColumn = [&](std::int32_t c) { return std::max(std::min(c, NumberOfColumns - 1), 0); };
    auto clampRow = [&](std::int32_t r) { return std::max(std::min(r, NumberOfRows - 1), 0); };

    for (std::size_t j = 0; j < count; ++j) {
        const std::int32_t index = static_cast<std::int32_t>(j);
        const Math::Point2D& spot = *current[j];
        const Math::Point2D& oldSpot = *old[j];
        // Subtracting this offset from a border coordinate gives the object position at which the
        // spot lies on that border.
        const Math::Vector2D offset = spot - at;
        // Old and new cells are clamped alike, so a spot moving about outside the grid counts as
        // crossing a border only where its nearest grid cell changes.
        const std::int32_t oldColumn = clampColumn(ColumnOf(oldSpot.x));
        const std::int32_t oldRow = clampRow(RowOf(oldSpot.y));
        const std::int32_t newColumn = clampColumn(ColumnOf(spot.x));
        const std::int32_t newRow = clampRow(RowOf(spot.y));
        const std::int32_t h = oldColumn < newColumn ? 1 : (oldColumn > newColumn ? 2 : 0);
        const std::int32_t v = oldRow < newRow ? 3 : (oldRow > newRow ? 6 : 0);

        if (h == 0 && v == 0) {
            AddHotSpotEntry(object, index, found);
        } else if (v == 0) {
            const float x = position.x + size * static_cast<float>(h == 1 ? newColumn : newColumn + 1) - offset.x;
            AddNewCellEntry(record, newColumn, newRow, h, Math::Point2D(x, at.y), index, zAngle, found);
        } else if (h == 0) {
            const float y = position.y + size * static_cast<float>(v == 3 ? newRow : newRow + 1) - offset.y;
            AddNewCellEntry(record, newColumn, newRow, v, Math::Point2D(at.x, y), index, zAngle, found);
        } else {
            // The grid lines of the new cell that the spot crosses: its near borders as seen from
            // the old cell. Moving left or down these are the right and top ones, hence the + 1.
            const std::int32_t kx = h == 1 ? newColumn : newColumn + 1;
            const std::int32_t ky = v == 3 ? newRow : newRow + 1;
            const Math::Point2D corner(position.x + size * static_cast<float>(kx) - offset.x,
                                       position.y + size * static_cast<float>(ky) - offset.y);
            const Math::Vector2D d = at - oldAt;
            // The cross product of the way to the corner and the object's own move. Zero means the
            // path runs straight through the corner, and its sign tells on which side the path
            // passes.
            const float c = (corner.x - oldAt.x) * d.y - (corner.y - oldAt.y) * d.x;
            if (c == 0.0f) {
                // Through the corner exactly, neither neighbouring cell is entered, so a single
                // entry with a diagonal side is made for the new cell.
                const std::int32_t cornerSide = v == 3 ? (h == 1 ? 4 : 5) : (h == 1 ? 7 : 8);
                AddNewCellEntry(record, newColumn, newRow, cornerSide, corner, index, zAngle, found);
            } else {
                // A path along an axis (through rotation) has no slope; its crossing is then taken at
                // the corner's coordinate.
                const float slope = d.x != 0.0f ? d.y / d.x : 0.0f;
                const Math::Point2D onVertical(corner.x,
                                               d.x != 0.0f ? oldAt.y + (corner.x - oldAt.x) * slope : corner.y);
                const Math::Point2D onHorizontal(
                    d.x != 0.0f && d.y != 0.0f ? oldAt.x + (corner.y - oldAt.y) / slope : corner.x, corner.y);
                // Multiplying by the signs of the move makes one test fit all four diagonal
                // directions. Take a move of (10, 10) from (0, 0): with the corner at (6, 4), c is
                // 60 - 40 = 20, so the row border is met first, at (4, 4), and the column border
                // after it, at (6, 6). With the corner at (4, 6), c is -20 and the column border
                // comes first.
                if (c * Sign(d.x) * Sign(d.y) < 0.0f) {
                    // Entries are added in the order of the crossings: first the cell beside the
                    // corner, entered over one border, then the new cell, entered over the other.
                    AddNewCellEntry(record, newColumn, oldRow, h, onVertical, index, zAngle, found);
                    AddNewCellEntry(record, newColumn, newRow, v, onHorizontal, index, zAngle, found);
                } else {
                    AddNewCellEntry(record, oldColumn, newRow, v, onHorizontal, index, zAngle, found);
                    AddNewCellEntry(record, newColumn, newRow, h, onVertical, index, zAngle, found);
                }
            }
        }
    }
    return found;
}

} // namespace Collision2D
