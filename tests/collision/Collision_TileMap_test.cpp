/*
 * Checks the tile map of the 2D collision engine with gtest, from its text description to its use
 * by scripts and moving objects. Describe builds a description as a string, a TileMap parses it,
 * and the tests then query the map, save and load it, or hand it to a CollisionEngine. The later
 * fixtures extend the engine fixture, one with a Lua state and one with a moving box. Saved bytes
 * are the measure of whether a map has changed. Maps take their ids from a counter shared by the
 * whole process, so the fixtures reset that state around the tests.
 */
#include "core/Core_ProcessState.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Collision_TestObjects.h"
#include "collision/Collision_Engine.h"
#include "collision/Collision_TileMap.h"
#include "core/Core_Error.h"
#include "core/Core_File.h"
#include "core/Core_Script.h"

using namespace Collision2D;
using CollisionTest::MakeRectangleActor;
using CollisionTest::SaveBytes;
using CollisionTest::Square;
using CollisionTest::TestGameObject;

namespace {

// One tile as it is written, with its lists already joined by spaces. The frame count is stored
// apart from the lists and nothing here compares them, which lets a test write a count of -1.
struct TileText {
    std::string durations;
    std::string images;
    std::string ids;
    int frames;
};

// A description in the fixed-width layout: labels of 3, 3, 5, 12, 5, 11, 13, 4 and 12 characters.
std::string Describe(int columns, int rows, int dimension, const std::vector<TileText>& tiles,
                     const std::vector<std::string>& cells, const std::string& eol = "\n")
{
    // The second line end after the tile count makes the blank line that closes the header.
    std::string text = "NC:" + std::to_string(columns) + eol + "NR:" + std::to_string(rows) + eol + "Dim: " +
                       std::to_string(dimension) + eol + "NumberTiles:" + std::to_string(tiles.size()) + eol + eol;
    // A blank line also closes each tile block, so the cell count follows a blank line whether or
    // not there are tiles.
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        text += "Tile number " + std::to_string(t) + eol;
        text += "Frms:" + std::to_string(tiles[t].frames) + eol;
        text += "Durations: " + tiles[t].durations + eol;
        text += "ImageNumbers:" + tiles[t].images + eol;
        text += "Ids:" + tiles[t].ids + eol + eol;
    }
    // The count is taken from the list, so it agrees with the lines that follow. The text ends
    // with a line end, which tests rely on when they cut characters off it.
    text += "NumberCells:" + std::to_string(cells.size()) + eol;
    for (const std::string& cell : cells)
        text += cell + eol;
    return text;
}

// Ten columns, eight rows of 32 units; tile 0 of two frames (ids 1, 2), tile 1 of one frame (id 7).
std::string StandardText(const std::string& eol = "\n")
{
    // Tile 0 is used by cells (3, 0) and (9, 7) and tile 1 by (4, 0). The other 77 of the 80 cells
    // stay unused.
    return Describe(10, 8, 32, {{"0.5 0.25", "4 5", "1 2", 2}, {"1", "9", "7", 1}}, {"(3,0,0)", "(4,0,1)", "(9,7,0)"},
                    eol);
}

// Parses a description the test expects to be accepted; a refusal fails with the reader's reason.
::testing::AssertionResult Parses(TileMap& map, const std::string& text)
{
    std::string error;
    if (map.ParseInformation(text, error))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << error;
}

// The saved form of a map as plain bytes. Two equal results mean that everything Save writes is
// equal, so tests compare them instead of checking field by field.
std::vector<std::uint8_t> MapBytes(const TileMap& map)
{
    Core::MemoryFile file;
    map.Save(file);
    const auto& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Resets the process state on both sides of a test. Tests expect exact counter values, such as 2
// after a single map was made, and these hold only from a known start.
class TileMapTest : public ::testing::Test {
protected:
    void SetUp() override { Core::ResetProcessState(); }
    void TearDown() override { Core::ResetProcessState(); }
};

// ---------------------------------------------------------------------------------------------
// Description files.

TEST_F(TileMapTest, StandardDescriptionBuildsTheGrid)
{
    // The same text with either line end must give the same map, without a carriage return ending
    // up in a field.
    for (const std::string eol : {"\n", "\r\n"}) {
        // Traces the length, 1 or 2, because the line ends themselves would not be readable in a
        // failure message.
        SCOPED_TRACE(eol.size());
        TileMap map;
        std::string error;
        ASSERT_TRUE(map.ParseInformation(StandardText(eol), error)) << error;
        EXPECT_EQ(map.GetNumberOfColumns(), 10);
        EXPECT_EQ(map.GetNumberOfRows(), 8);
        EXPECT_EQ(map.GetDimension(), 32);
        // The extent is cells times cell size: 10 * 32 = 320 wide and 8 * 32 = 256 high.
        EXPECT_EQ(map.GetWidth(), 320);
        EXPECT_EQ(map.GetHeight(), 256);
        ASSERT_EQ(map.GetNumberOfTiles(), 2);
        const Tile& tile = *map.GetTile(0);
        EXPECT_EQ(tile.frameDurations, (std::vector<float>{0.5f, 0.25f}));
        EXPECT_EQ(tile.frameImages, (std::vector<std::int32_t>{4, 5}));
        EXPECT_EQ(tile.frameIds, (std::vector<std::uint8_t>{1, 2}));
        EXPECT_TRUE(tile.isActivated);
        // A cell's id is that of the frame its tile currently shows. Tile 0 starts on its first
        // frame, so its cells answer 1 and not 2.
        EXPECT_EQ(map.GetCellCurrentId(3, 0), 1);
        EXPECT_EQ(map.GetCellCurrentId(4, 0), 7);
        EXPECT_EQ(map.GetCellCurrentId(9, 7), 1);
        // A used cell refers to its tile both by pointer and by index, and the two must agree.
        EXPECT_EQ(map.GetCell(9, 7)->MyTile, map.GetTile(0));
        EXPECT_EQ(map.GetCell(4, 0)->myTileIndex, 1);
        EXPECT_TRUE(map.IsCellUsed(3, 0));
        EXPECT_FALSE(map.IsCellUsed(5, 0));
        // An unused cell answers id 255 and tile index -1, so neither value can be mistaken for
        // tile 0.
        EXPECT_EQ(map.GetCellCurrentId(5, 0), 255);
        EXPECT_EQ(map.GetCell(5, 0)->myTileIndex, -1);
    }
}

// Descriptions at the edge of what is accepted, each with the number of cells that end up used.
TEST_F(TileMapTest, OtherGoodDescriptions)
{
    struct Case {
        const char* name;
        std::string text;
        int usedCells;
    };
    std::string noFinalNewline = StandardText();
    // With the default line end this drops exactly one character, so the last cell line stops
    // right after its closing bracket.
    noFinalNewline.pop_back();
    // The repeated cell is listed twice but expected to count once, because the grid has one place
    // for it. A map without tiles is valid as long as no cell refers to one.
    const Case cases[] = {
        {"last line without its line end", noFinalNewline, 3},
        {"no used cells", Describe(2, 2, 16, {{"1", "0", "3", 1}}, {}), 0},
        {"no tiles", Describe(2, 3, 16, {}, {}), 0},
        {"id kept to its low byte", Describe(1, 1, 8, {{"1", "0", "300", 1}}, {"(0,0,0)"}), 1},
        {"repeated cell", Describe(2, 1, 8, {{"1", "0", "3", 1}}, {"(1,0,0)", "(1,0,0)"}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileMap map;
        std::string error;
        ASSERT_TRUE(map.ParseInformation(c.text, error)) << error;
        // Counts over the whole grid and not over the listed cells, so a cell marked used by
        // mistake would show up as well.
        int used = 0;
        for (int column = 0; column < map.GetNumberOfColumns(); ++column)
            for (int row = 0; row < map.GetNumberOfRows(); ++row)
                used += map.IsCellUsed(column, row) ? 1 : 0;
        EXPECT_EQ(used, c.usedCells);
    }
    // The table above compares only used cells, so the id itself is checked here: 300 = 256 + 44,
    // which leaves 44.
    TileMap map;
    ASSERT_TRUE(Parses(map, Describe(1, 1, 8, {{"1", "0", "300", 1}}, {"(0,0,0)"})));
    EXPECT_EQ(map.GetCellCurrentId(0, 0), 300 & 255);
}

// A refused description must have no effect at all, even when the fault sits in its last line and
// everything before it was readable.
TEST_F(TileMapTest, BadDescriptionsAreRefusedAndLeaveTheMapAsItWas)
{
    // The reason is a fragment of the expected message. It proves that the input was refused for
    // the intended fault and not for some other one met earlier.
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const std::string good = StandardText();
    // Each text has one fault at a chosen place. The cut at 14 characters past the start of
    // "ImageNumbers" keeps the 13-character label and the first digit, and dropping 5 characters
    // leaves the last line as "(9,". Eleven nines fit the field width and fail on range, while
    // twelve digits fail on width. The extent case multiplies 4 by 1000000000, which exceeds a
    // 32-bit signed integer. The zero-byte text needs its explicit length of 6, since a plain
    // literal would end at that byte.
    const Case cases[] = {
        {"empty", "", "ends inside"},
        {"truncated inside a tile", good.substr(0, good.find("ImageNumbers") + 14), "ends inside"},
        {"truncated cell line", good.substr(0, good.size() - 5), "ends inside"},
        {"header field too long", "NC:123456789012\n" + good.substr(good.find("NR:")), "longer than 11"},
        {"column count overflows", "NC:99999999999\n" + good.substr(good.find("NR:")), "out of range"},
        {"negative columns", Describe(-1, 8, 32, {}, {}), "number of columns"},
        {"zero dimension", Describe(4, 4, 0, {}, {}), "dimension"},
        {"too many cells", Describe(100000, 100000, 1, {}, {}), "number of cells"},
        {"extent overflows", Describe(4, 4, 1000000000, {}, {}), "extent"},
        {"negative frame count", Describe(1, 1, 8, {{"1", "0", "3", -1}}, {}), "frame count"},
        {"duration not finite", Describe(1, 1, 8, {{"1e99", "0", "3", 1}}, {}), "finite"},
        {"list value too long", Describe(1, 1, 8, {{"1", "1234567890123", "3", 1}}, {}), "longer than 11"},
        {"column outside", Describe(2, 2, 8, {{"1", "0", "3", 1}}, {"(2,0,0)"}), "cell column"},
        {"negative row", Describe(2, 2, 8, {{"1", "0", "3", 1}}, {"(0,-1,0)"}), "cell row"},
        {"tile outside", Describe(2, 2, 8, {{"1", "0", "3", 1}}, {"(0,0,1)"}), "cell tile"},
        {"cell without tiles", Describe(2, 2, 8, {}, {"(0,0,0)"}), "cell tile"},
        {"zero byte in a field", std::string("NC:1\0\n", 6) + good.substr(good.find("NR:")), "zero byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileMap map;
        // The map starts with valid content that differs from the texts under test. A parser that
        // cleared the map or filled it halfway before refusing would change its bytes.
        ASSERT_TRUE(Parses(map, Describe(3, 2, 16, {{"1", "2", "6", 1}}, {"(1,1,0)"})));
        const std::vector<std::uint8_t> before = MapBytes(map);
        std::string error;
        EXPECT_FALSE(map.ParseInformation(c.text, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(MapBytes(map), before);
        // Looks at the live cell too, in addition to the saved form.
        EXPECT_EQ(map.GetCellCurrentId(1, 1), 6);
    }
}

// Reads a real file through a path written with backslashes, then checks that reads which fail
// leave the loaded map alone.
TEST_F(TileMapTest, ReadInformationOpensWindowsStylePaths)
{
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("vw_tilemap_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(directory);
    const std::filesystem::path file = directory / "map.txt";
    {
        // Binary mode keeps the carriage returns and line feeds as they are written. The inner
        // block closes the stream before the map opens the file.
        std::FILE* stream = std::fopen(file.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        const std::string text = StandardText("\r\n");
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fclose(stream);
    }
    // Every forward slash is turned round, the leading one included, so /tmp/a/map.txt becomes
    // \tmp\a\map.txt and opens only if the reader accepts both separators.
    std::string windowsPath = file.string();
    for (char& c : windowsPath)
        if (c == '/')
            c = '\\';

    TileMap map;
    std::string error;
    EXPECT_TRUE(map.ReadInformation(windowsPath, error)) << error;
    // Tile 1 carries id 7, so this shows that the file's content arrived and not just that the
    // call returned true.
    EXPECT_EQ(map.GetCellCurrentId(4, 0), 7);

    // Taken after the good read, so the failing reads below are compared with a filled map.
    const std::vector<std::uint8_t> before = MapBytes(map);
    EXPECT_FALSE(map.ReadInformation(windowsPath + "-missing", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    // A path that climbs with ".." must also return false. Its message is not checked, only the
    // result and the unchanged map.
    EXPECT_FALSE(map.ReadInformation("\\..\\etc\\passwd", error));
    EXPECT_EQ(MapBytes(map), before);
    std::filesystem::remove_all(directory);
}

// ---------------------------------------------------------------------------------------------
// Animation and queries.

TEST_F(TileMapTest, TilesAdvanceAtMostOneFramePerUpdate)
{
    // The three tiles cover the cases of the timer: ordinary durations, durations of zero, and a
    // single frame that has no other to go to.
    TileMap map;
    ASSERT_TRUE(Parses(map, Describe(
        2, 1, 8, {{"0.5 0.25 1", "0 1 2", "10 11 12", 3}, {"0 0", "0 0", "20 21", 2}, {"0", "0", "30", 1}}, {})));
    // References into the map's own tiles, so the updates below show through them without fetching
    // the tiles again.
    Tile& slow = *map.GetTile(0);
    Tile& instant = *map.GetTile(1);
    const Tile& single = *map.GetTile(2);

    // A quarter second is short of the first duration of 0.5, so the slow tile only gathers time.
    // A duration of zero is reached by any update, so that tile goes from id 20 to 21.
    map.UpdateTiles(0.25f);
    EXPECT_EQ(slow.GetCurrentId(), 10);
    EXPECT_EQ(slow.GetElapsed(), 0.25f);
    EXPECT_EQ(instant.GetCurrentId(), 21);
    EXPECT_EQ(single.GetCurrentId(), 30);

    // Far past the duration: one frame on, the remainder dropped.
    map.UpdateTiles(5.0f);
    // The elapsed time of 5.25 would cover all three frames several times over, yet the tile moves
    // from id 10 to 11 and starts again at 0. The zero-duration tile wraps back to 20.
    EXPECT_EQ(slow.GetCurrentId(), 11);
    EXPECT_EQ(slow.GetElapsed(), 0.0f);
    EXPECT_EQ(instant.GetCurrentId(), 20);

    // Exactly the duration advances; the last frame wraps to the first.
    map.UpdateTiles(0.25f);
    // The update before this one used up exactly the 0.25 of frame 1, and this one uses the 1.0 of
    // frame 2. Starting from id 11 the tile therefore passes 12 and ends on 10.
    map.UpdateTiles(1.0f);
    EXPECT_EQ(slow.GetCurrentId(), 10);
    EXPECT_EQ(single.GetCurrentFrame(), 0);

    // A tile that is switched off gathers no time either. Otherwise the 10 seconds would stand in
    // its elapsed time and make it jump once it is switched on again.
    slow.isActivated = false;
    map.UpdateTiles(10.0f);
    EXPECT_EQ(slow.GetCurrentId(), 10);
    EXPECT_EQ(slow.GetElapsed(), 0.0f);
}

// Follows a rectangle from map space to world space. No description is parsed, since none of this
// depends on cells.
TEST_F(TileMapTest, UpdateMovesTheCurrentRectangleWithThePosition)
{
    TileMap map;
    // GetPosition gives the position with the centre taken off: 110 - 10 = 100 and 220 - 20 = 200.
    map.SetCenter(Math::Point2D(10, 20));
    map.SetPosition(Math::Point2D(110, 220));
    EXPECT_EQ(map.GetPosition(), Math::Point2D(100, 200));
    // Changing the centre later moves the result too, so the centre must not be lost in a one-time
    // subtraction. With a centre of (0, 0) the position set before comes back whole.
    map.SetCenter(Math::Point2D(0, 0));
    EXPECT_EQ(map.GetPosition(), Math::Point2D(110, 220));
    // The arguments are top, left, right and bottom, with y growing upwards.
    map.SetBoundingRectangle(KelRect(64, 0, 96, 0));
    map.UpdateTiles(0.0f);
    // The position (110, 220) is added to each side: top 64 + 220 = 284, left 110, right 96 + 110
    // = 206, bottom 220.
    EXPECT_EQ(map.GetCurrentBoundingRectangle(), KelRect(284, 110, 206, 220));
    // The local rectangle must stay as it was set. If the update wrote into it, the offset would
    // be added again on each pass.
    EXPECT_EQ(map.GetBoundingRectangle(), KelRect(64, 0, 96, 0));
}

// Fixes the numbering of directions: 1 up, 2 down, 3 left, 4 right, 5 up right, 6 down right, 7 up
// left and 8 down left. The tile in each neighbour has the direction's number as its id, so a
// mixed-up pair shows as a wrong number.
TEST_F(TileMapTest, NeighbourIdsFollowTheDirections)
{
    TileMap map;
    // Used cells around (1, 1), each with its own tile; (1, 1) itself holds tile 0.
    ASSERT_TRUE(Parses(map, Describe(3, 3, 10,
                                     {{"1", "0", "100", 1}, {"1", "0", "1", 1}, {"1", "0", "2", 1},
                                      {"1", "0", "3", 1}, {"1", "0", "4", 1}, {"1", "0", "5", 1},
                                      {"1", "0", "6", 1}, {"1", "0", "7", 1}, {"1", "0", "8", 1}},
                                     {"(1,1,0)", "(1,2,1)", "(1,0,2)", "(0,1,3)", "(2,1,4)", "(2,2,5)",
                                      "(2,0,6)", "(0,2,7)", "(0,0,8)"})));
    // With cells of 10 units this puts cell (1, 1) over -5..5 on both axes, so the point (0, 0) is
    // its centre. Negative world coordinates must work as well as positive ones.
    map.SetPosition(Math::Point2D(-15, -15));
    const Math::Point2D inCentre(0, 0);
    for (int direction = 1; direction <= 8; ++direction)
        EXPECT_EQ(map.GetNeighbourCellId(inCentre, direction), direction) << direction;
    // Numbers outside 1..8 name no direction and give 255. They must not fall back to the cell
    // itself, which would answer 100.
    EXPECT_EQ(map.GetNeighbourCellId(inCentre, 0), 255);
    EXPECT_EQ(map.GetNeighbourCellId(inCentre, 9), 255);
    // From a corner cell most neighbours lie outside the grid.
    EXPECT_EQ(map.GetNeighbourCellId(Math::Point2D(-14, -14), 2), 255);
    // The point (-14, -14) lies in cell (0, 0). Going up leads to (0, 1), whose tile has id 3,
    // while going down leaves the grid.
    EXPECT_EQ(map.GetNeighbourCellId(Math::Point2D(-14, -14), 1), 3);
    EXPECT_EQ(map.GetCellCurrentId(-1, 0), 255);
    EXPECT_EQ(map.GetCellCurrentId(3, 0), 255);
    EXPECT_FALSE(map.IsCellUsed(0, 3));
    // The coordinate is far beyond what an int can hold, so it has to be recognised as outside the
    // grid before it is used as a column.
    EXPECT_EQ(map.GetNeighbourCellId(Math::Point2D(1e30f, 0), 1), 255);

    // A map without a cell size has no cells to name.
    TileMap empty;
    EXPECT_EQ(empty.GetNeighbourCellId(inCentre, 1), 255);
}

// ---------------------------------------------------------------------------------------------
// Binary form.

TEST_F(TileMapTest, SaveLoadKeepsTilesCellsAndTheCounter)
{
    TileMap map;
    ASSERT_TRUE(Parses(map, StandardText()));
    map.SetZCollision(4);
    map.SetBoundingRectangle(KelRect(256, 0, 320, 0));
    map.SetPosition(Math::Point2D(-5, 7));
    // Half a second moves tile 0 to its second frame and leaves tile 1 partway through its only
    // one, so the saved record holds animation state that differs from a fresh map.
    map.UpdateTiles(0.5f);
    const std::vector<std::uint8_t> bytes = MapBytes(map);

    // Moves the counter away from its saved value. Without this the check for 2 below could pass
    // even if Load ignored the counter in the record.
    TileMap::SetCounter(50);
    TileMap loaded;
    Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
    LoadAllowance allowance;
    ASSERT_TRUE(loaded.Load(file, allowance)) << file.GetError();
    EXPECT_EQ(TileMap::GetCounter(), 2);
    EXPECT_EQ(loaded.GetId(), map.GetId());
    // The pointers must lead to the loaded map's own tiles. Equal bytes would not reveal a wrong
    // pointer, so the cells are checked one by one.
    EXPECT_EQ(loaded.GetCell(3, 0)->MyTile, loaded.GetTile(0));
    EXPECT_EQ(loaded.GetCell(4, 0)->MyTile, loaded.GetTile(1));
    EXPECT_EQ(loaded.GetCell(5, 0)->MyTile, nullptr);
    // The id of the second frame shows that the current frame came back with the tile.
    EXPECT_EQ(loaded.GetCellCurrentId(3, 0), 2);
    EXPECT_EQ(loaded.GetZCollision(), 4);
    EXPECT_EQ(MapBytes(loaded), bytes);
}

// Clone keeps sizes, tile count and collision group but not the content of tiles or cells. Code
// that needs a working copy has to fill it again.
TEST_F(TileMapTest, CopiesHaveTheShapeButNoTilesOrCells)
{
    TileMap map;
    ASSERT_TRUE(Parses(map, StandardText()));
    map.SetZCollision(3);
    // Clone returns a raw pointer that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<TileMap> copy(map.Clone());
    // The copy takes the next id from the counter. Starting at 1, the map and its copy leave it at
    // 3.
    EXPECT_EQ(copy->GetId(), map.GetId() + 1);
    EXPECT_EQ(TileMap::GetCounter(), 3);
    EXPECT_EQ(copy->GetNumberOfColumns(), 10);
    EXPECT_EQ(copy->GetNumberOfTiles(), 2);
    EXPECT_EQ(copy->GetZCollision(), 3);
    // The tile exists but has no frames, so the count of 2 above says nothing about content.
    EXPECT_EQ(copy->GetTile(0)->GetFrameCount(), 0);
    EXPECT_FALSE(copy->IsCellUsed(3, 0));
    EXPECT_EQ(copy->GetCellCurrentId(3, 0), 255);
    EXPECT_EQ(copy->GetCell(3, 0)->myTileIndex, -1);
}

// Holds a small valid map and its saved bytes. The tests damage a copy of the bytes and load it
// over the map, so a refusal can be checked against content that was there before.
class CorruptTileMap : public TileMapTest {
protected:
    void SetUp() override
    {
        TileMapTest::SetUp();
        // One tile of two frames and two cells, of which the second is used. The record is 102
        // bytes long, short enough to try every length.
        ASSERT_TRUE(Parses(map, Describe(2, 1, 8, {{"0.5 0.25", "4 5", "1 2", 2}}, {"(1,0,0)"})));
        bytes = MapBytes(map);
        before = MapBytes(map);
    }

    // Loads data into the map; returns whether it was accepted, and checks a refusal changed nothing.
    bool LoadInto(const std::vector<std::uint8_t>& data)
    {
        // Read before the load because the record carries a counter value of its own, which a
        // refused load must not leave behind.
        const std::int32_t counter = TileMap::GetCounter();
        Core::MemoryFile file(data.data(), static_cast<int>(data.size()));
        LoadAllowance allowance;
        const bool ok = map.Load(file, allowance);
        if (!ok) {
            // A refusal has to be recorded in the file object with a reason too, since callers can
            // ask there what went wrong.
            EXPECT_TRUE(file.HasFailed());
            EXPECT_FALSE(file.GetError().empty());
            EXPECT_EQ(MapBytes(map), before);
            EXPECT_EQ(TileMap::GetCounter(), counter);
        }
        return ok;
    }

    TileMap map;
    std::vector<std::uint8_t> bytes;
    // The state a refusal must leave behind. It is not renewed after an accepted load, so within a
    // test any load that changes the map has to come last.
    std::vector<std::uint8_t> before;
};

TEST_F(CorruptTileMap, EveryTruncationIsRefused)
{
    // Covers every length from 0 to 101, so the end of the data falls inside each field once and
    // also exactly between fields.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(LoadInto(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(size))));
    }
    // The full record is accepted, which shows that the refusals above came from the missing
    // bytes.
    EXPECT_TRUE(LoadInto(bytes));
}

TEST_F(CorruptTileMap, CorruptedFieldsAreRefused)
{
    // Layout: type 0, counter 4, id 8, rectangle 12, position 28, Z 36, dimension 37, width 41,
    // height 45, rows 49, columns 53, tiles 57, tile 0 frames 61, its frames 65, current frame 83,
    // elapsed 87, activated 91, cells from 92 (index, used).
    struct Case {
        const char* name;
        std::size_t offset;
        std::int32_t value;
    };
    // The values sit just past the allowed range where possible. With two frames the current frame
    // may be 0 or 1, so 2 is refused, and with one tile a cell index of 1 is already too high. The
    // cell records are 5 bytes each, which puts the second index at 92 + 5 = 97.
    const Case cases[] = {
        {"type", 0, 2},           {"negative dimension", 37, -8},   {"negative rows", 49, -1},
        {"huge columns", 53, 1 << 30}, {"tile count", 57, 1000},     {"negative frame count", 61, -2},
        {"frame count", 61, 5000},  {"current frame", 83, 2},       {"negative current frame", 83, -1},
        {"cell tile index", 92, 1}, {"last cell tile index", 97, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> data = bytes;
        // Keeps the 4-byte write below inside the buffer. The highest offset, 97, ends at 101 of
        // 102 bytes.
        ASSERT_LE(c.offset + 4, data.size());
        // Copied bytewise because offsets such as 37 are not aligned for a 32-bit integer.
        std::memcpy(data.data() + c.offset, &c.value, 4);
        EXPECT_FALSE(LoadInto(data));
    }
}

TEST_F(CorruptTileMap, EmptySidesCannotAskForMemoryTheFileDoesNotPay)
{
    // A 61-byte record: no tiles, and one side 0 so that the cell count is 0 whatever the other.
    std::vector<std::uint8_t> record(bytes.begin(), bytes.begin() + 61);
    // Offset 57 holds the tile count. With no tiles and no cells nothing follows it, so the record
    // may end at 61.
    const std::int32_t noTiles = 0;
    std::memcpy(record.data() + 57, &noTiles, 4);
    struct Case {
        std::int32_t rows;
        std::int32_t columns;
    };
    // The product of the sides is 0 in each pair, so a limit on the cell count lets them through.
    // The cell size here is 8: 200000000 * 8 = 1600000000 still fits a 32-bit integer, so a check
    // of the extent does not stop that side either. The side itself has to be limited.
    for (const Case& c : {Case{0x7FFFFFFF, 0}, Case{200000000, 0}, Case{0, 0x7FFFFFFF}, Case{0, 200000000}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.columns) + " columns");
        std::vector<std::uint8_t> data = record;
        std::memcpy(data.data() + 49, &c.rows, 4);
        std::memcpy(data.data() + 53, &c.columns, 4);
        EXPECT_FALSE(LoadInto(data));
    }
    // An empty map of a few rows is still a map.
    std::vector<std::uint8_t> data = record;
    // Three rows without columns are accepted, so a zero side alone is no reason to refuse. This
    // load replaces the fixture's map and therefore stands at the end.
    const std::int32_t rows = 3, columns = 0;
    std::memcpy(data.data() + 49, &rows, 4);
    std::memcpy(data.data() + 53, &columns, 4);
    EXPECT_TRUE(LoadInto(data));
    EXPECT_EQ(map.GetNumberOfRows(), 3);
}

// ---------------------------------------------------------------------------------------------
// Tile maps in the engine.

class TileMapEngineTest : public ::testing::Test {
protected:
    // Starts from an engine without layers. Resetting it also puts the tile map counter back to 1,
    // which the exact ids in the tests depend on.
    void SetUp() override { engine.Reset(); }
    void TearDown() override { Core::ResetProcessState(); }

    CollisionId AddMap(int layer, Math::Point2D at)
    {
        // The engine takes over the map, so it is not deleted here. Callers get the id and fetch
        // the pointer from the engine when they need it.
        auto* map = new TileMap();
        EXPECT_TRUE(Parses(*map, StandardText()));
        // The rectangle spans the grid from its lower left corner: 8 * 32 = 256 high and 10 * 32 =
        // 320 wide.
        map->SetBoundingRectangle(KelRect(256, 0, 320, 0));
        return engine.AddObject(map, layer, at);
    }

    CollisionEngine engine;
    std::unique_ptr<CollisionActor> box = MakeRectangleActor({Square(5)});
    std::vector<std::unique_ptr<TestGameObject>> objects;
};

// Walks one map through its life in a layer and checks how ids are given out. The numbers are
// exact, so the order of adding, cloning and removing matters.
TEST_F(TileMapEngineTest, LayerStoresAnimatesClonesAndRemovesTileMaps)
{
    engine.AddLayer();
    const CollisionId first = AddMap(0, Math::Point2D(100, 50));
    const UnpackedCollisionId parts = UnpackCollisionId(first);
    // The low part of a tile map's id is 8535 plus the map's own id, so the first map gets 8536.
    EXPECT_EQ(parts.low, 8536);
    TileMap* map = engine.GetTileMap(first);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(engine.GetCollisionObject(first), map);
    EXPECT_EQ(map->GetPosition(), Math::Point2D(100, 50));

    engine.SetObjectZCollision(first, 5);
    EXPECT_EQ(map->GetZCollision(), 5);
    // Moved away from where it was added, so the rectangle below can only match if the update used
    // the new position.
    engine.SetObjectPosition(first, Math::Point2D(10, 20));
    engine.Update(0.5f);
    // The engine's update also drives the tiles: 0.5 seconds is the full first duration of tile 0.
    EXPECT_EQ(map->GetCellCurrentId(3, 0), 2);
    EXPECT_EQ(map->GetCurrentBoundingRectangle(), KelRect(276, 10, 330, 20));
    // The engine has two queries for rectangles. This one gives the local rectangle, which neither
    // the move nor the update may change.
    EXPECT_EQ(engine.GetObjectBoundingRectangle(first), KelRect(256, 0, 320, 0));

    TestGameObject owner("copy");
    const CollisionId second = engine.CloneObject(first, Math::Point2D(0, 0), &owner);
    // A clone draws the next id like a new map, here 2, and gets the owner passed in the call.
    EXPECT_EQ(UnpackCollisionId(second).low, 8537);
    ASSERT_NE(engine.GetTileMap(second), nullptr);
    EXPECT_EQ(engine.GetTileMap(second)->GetOwner(), &owner);

    // Removing a map empties its slot but does not close the gap. The count stays at 3 although
    // one map is left, so the ids of other maps remain valid.
    engine.RemoveObject(first);
    EXPECT_EQ(engine.GetTileMap(first), nullptr);
    EXPECT_EQ(engine.GetLayer(0)->GetTileMapCount(), 3);
    // Tile maps always take a new slot at the end.
    const CollisionId third = AddMap(0, Math::Point2D(0, 0));
    // Number 3 follows although slot 1 is free. Reusing it would let an old id point to a
    // different map.
    EXPECT_EQ(UnpackCollisionId(third).low, 8538);

    engine.Reset();
    // After a reset, ids start from 1 again.
    EXPECT_EQ(TileMap::GetCounter(), 1);
}

// Saves a layer with a gap, maps in mid-animation and a dynamic object, and expects the loaded
// engine to write identical bytes.
TEST_F(TileMapEngineTest, SaveLoadAndSaveAgainGiveTheSameBytes)
{
    engine.AddLayer();
    engine.AddLayer();
    AddMap(1, Math::Point2D(-40, 12));
    // Added between two others and removed later, so that the gap lies inside the list and not at
    // its end, where it could go unnoticed.
    const CollisionId removed = AddMap(1, Math::Point2D(0, 0));
    const CollisionId kept = AddMap(1, Math::Point2D(5, 5));
    engine.SetObjectZCollision(kept, 9);
    auto* object = new DynamicObject();
    object->AddCollisionData(box.get(), 0, 0);
    objects.push_back(std::make_unique<TestGameObject>("box"));
    objects.back()->AddCollision(engine, object, 1, Math::Point2D(30, 30));
    engine.Update(0.5f);
    engine.RemoveObject(removed);
    // The first update took tile 0 to its second frame, which lasts 0.25. Stopping after 0.125
    // leaves elapsed time in the saved state.
    engine.Update(0.125f);
    const std::vector<std::uint8_t> first = SaveBytes(engine);
    const std::int32_t counter = TileMap::GetCounter();

    // A value no map here could have produced, so the check after loading proves that the counter
    // came from the data.
    TileMap::SetCounter(77);
    CollisionEngine loaded;
    Core::MemoryFile file(first.data(), static_cast<int>(first.size()));
    ASSERT_TRUE(loaded.Load(file)) << file.GetError();
    EXPECT_EQ(TileMap::GetCounter(), counter);
    EXPECT_EQ(SaveBytes(loaded), first);
    // The id of the removed map must still lead nowhere. If loading closed the gap, it would find
    // the map that came after it.
    EXPECT_EQ(loaded.GetTileMap(removed), nullptr);
    ASSERT_NE(loaded.GetTileMap(kept), nullptr);
    EXPECT_EQ(loaded.GetTileMap(kept)->GetCellCurrentId(9, 7), 2);

    // A refused save leaves the engine and the counter as they were.
    std::vector<std::uint8_t> truncated(first.begin(), first.end() - 40);
    // Each map record holds a counter, so a load that applied it while reading could leave a trace
    // before it met the missing end.
    TileMap::SetCounter(33);
    CollisionEngine target;
    Core::MemoryFile bad(truncated.data(), static_cast<int>(truncated.size()));
    EXPECT_FALSE(target.Load(bad));
    EXPECT_EQ(TileMap::GetCounter(), 33);
    // No layer may remain from the part that could be read.
    EXPECT_EQ(target.GetLayerCount(), 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Script methods.

namespace {

// Puts a tile map and a dynamic object into one layer and gives both to Lua as the globals "map"
// and "box". Tests run short chunks and compare the returned values as text, or look at the map
// directly through the pointer.
class TileMapScript : public TileMapEngineTest {
protected:
    void SetUp() override
    {
        TileMapEngineTest::SetUp();
        engine.AddLayer();
        auto* made = new TileMap();
        ASSERT_TRUE(Parses(*made, StandardText()));
        mapId = engine.AddObject(made, 0, Math::Point2D(0, 0));
        // Fetched back from the engine, so scripts and tests work on the stored object.
        map = engine.GetTileMap(mapId);

        // A box 40 units wide over columns 3 and 4, rows 0 and 1, with a hot spot below it.
        auto* frame = new CollisionFrame();
        // Centred on (128, 16) the box spans 108..148 by -4..36. Its lower edge lies below the
        // grid and counts as row 0.
        frame->SetBoundingRectangle(Square(20), true);
        frame->AddHotSpot(Math::Point2D(0, -30), true);
        auto* animation = new CollisionAnimation();
        animation->AddCollisionFrame(frame);
        actor = std::make_unique<CollisionActor>();
        actor->AddCollisionAnimation(animation);
        auto* object = new DynamicObject();
        object->AddCollisionData(actor.get(), 0, 0);
        objects.push_back(std::make_unique<TestGameObject>("box"));
        const CollisionId objectId = objects.back()->AddCollision(engine, object, 0, Math::Point2D(128, 16));
        // Runs a pass before any script asks about the box. With no time passing, the tiles stay
        // on their first frames.
        engine.Update(0.0f);

        state = luaL_newstate();
        luaL_openlibs(state);
        Core::OpenScriptValueFunctions(state);
        // The classes are registered first, because the objects below are pushed under a class
        // name.
        Core::RegisterScriptClasses(state);
        Core::PushScriptObject(state, map, "CollisionTileMap");
        lua_setglobal(state, "map");
        Core::PushScriptObject(state, engine.GetDynamicObject(objectId), "DynamicObject");
        lua_setglobal(state, "box");
    }
    void TearDown() override
    {
        // Closed while the engine still exists, since the globals refer to objects the engine
        // holds.
        lua_close(state);
        TileMapEngineTest::TearDown();
    }

    // Joins the returned values with commas, and a chunk that returns nothing gives an empty
    // string.
    std::string Run(const std::string& code) { return TestSupport::RunScriptChunk(state, code.c_str()); }

    CollisionId mapId = 0;
    TileMap* map = nullptr;
    std::unique_ptr<CollisionActor> actor;
    lua_State* state = nullptr;
};

} // namespace

// Reads sizes, cells and tiles from Lua, then checks that writes reach the real tiles.
TEST_F(TileMapScript, SizesCellsAndTiles)
{
    EXPECT_EQ(Run("return map:Dimension(), map:Width(), map:Height(), map:NumberOfRows(), map:NumberOfColumns()"),
              "32,320,256,8,10");
    // A used cell answers with the id and image of its tile's current frame. The unused cell below
    // gives 255 and 0 and has no tile.
    EXPECT_EQ(Run("local c = map:GetCell(3, 0); return c:Id(), c:MyImage(), c.isUsed, c.myTileIndex"), "1,4,true,0");
    EXPECT_EQ(Run("local c = map:GetCell(5, 0); return c:Id(), c:MyImage(), c.isUsed, c.myTileIndex, c.MyTile"),
              "255,0,false,-1,nil");
    EXPECT_EQ(Run("return map:GetCell(3, 0).MyTile:CurrentId(), map:GetCell(4, 0).MyTile:CurrentImage()"), "1,9");
    // A column outside the grid gives nil for the cell but false for the question whether it is
    // used, so the second call can be used in a condition without a check.
    EXPECT_EQ(Run("return map:GetCell(10, 0), map:GetCellUsed(3, 0), map:GetCellUsed(10, 0)"), "nil,true,false");

    // Writing a cell's tile copies the assigned tile into it.
    EXPECT_EQ(Run("local c = map:GetCell(4, 0); c.MyTile = map:GetCell(3, 0).MyTile; return c:Id(), c:MyImage()"),
              "1,4");
    // The cell still refers to tile 1, and that tile now holds the content of tile 0. Any other
    // cell that uses tile 1 would change with it.
    EXPECT_EQ(map->GetTile(1)->frameIds, (std::vector<std::uint8_t>{1, 2}));
    // Reading MyTile gives the tile itself and not a copy, so the change arrives in tile 0.
    EXPECT_EQ(Run("map:GetCell(3, 0).MyTile.isActivated = false"), "");
    EXPECT_FALSE(map->GetTile(0)->isActivated);

    // Too few arguments: no result and no change.
    EXPECT_EQ(Run("return map:GetCell(1)"), "");
    EXPECT_EQ(Run("return map:GetCellUsed()"), "");
}

// Checks the setters with good and with incomplete arguments. Incomplete ones are ignored without
// a script error.
TEST_F(TileMapScript, PlacementAndRectangles)
{
    // The second call lacks Y and the third passes no table, so the position of the first call
    // stays. X alone must not be taken over as 9.
    EXPECT_EQ(Run("map:SetPosition({X = 3, Y = 4}); map:SetPosition({X = 9}); map:SetPosition(5)"), "");
    EXPECT_EQ(map->GetPosition(), Math::Point2D(3, 4));
    // The collision group is kept to its low byte: 261 = 256 + 5.
    EXPECT_EQ(Run("map:SetZCollision(261)"), "");
    EXPECT_EQ(map->GetZCollision(), 5);
    EXPECT_EQ(Run("map:SetBoundingRectangle(1, 2, 3)"), "");
    EXPECT_EQ(map->GetBoundingRectangle(), KelRect());
    EXPECT_EQ(Run("map:SetBoundingRectangle(64, 0, 96, 0)"), "");
    // The current rectangle is brought up to date by a pass. With the position (3, 4) its top
    // becomes 64 + 4 = 68 and its left side 3.
    engine.Update(0.0f);
    EXPECT_EQ(Run("local r = map:GetBoundingRectangle(); return r.top, r.right"), "64,96");
    EXPECT_EQ(Run("local r = map:GetCurrentBoundingRectangle(); return r.top, r.left"), "68,3");
    // A file that cannot be read does not stop the script, and the map keeps its ten columns.
    EXPECT_EQ(Run("map:ReadInformation('\\\\no\\\\such\\\\file.txt'); return map:NumberOfColumns()"), "10");
}

// The name a script hands ReadInformation is quoted on the log as text from outside: a line end in
// it forges no line of its own, and three calls that each ask for 1,100 distinct 100 KB names leave
// a log of about 2 KiB per name reported and a table of reported names no larger after the third
// call than after the first. (Each call wrote 330 MB of log before, and kept 110 MB for good.)
TEST_F(TileMapScript, ANameAScriptReadsIsQuotedAndRememberedWithinBounds)
{
    // Empties the table of reported names, so that the amounts measured below come from this test
    // alone.
    Core::ResetProcessState();
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    std::size_t longest = 0;
    // The reporter refers to the locals above, so it has to be taken out again before they go out
    // of scope.
    Core::SetErrorReporter([&](std::string_view line) {
        bytes += line.size() + 1;
        longest = std::max(longest, line.size());
        // Keeps just the first few lines for inspection. The rest are counted by size, so the test
        // does not hoard the output it measures.
        if (lines.size() < 4)
            lines.emplace_back(line);
    });
    // Lua turns the escape into a real line break inside the name. The log must show it as a
    // backslash and an n.
    EXPECT_EQ(Run("map:ReadInformation('x.txt\\nscript error in Game.lua: forged')"), "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find_first_of("\r\n"), std::string::npos) << lines[0];
    // Searching backwards from position 0 tests whether the line begins with this text.
    EXPECT_EQ(lines[0].rfind("refused x.txt\\nscript error in Game.lua: forged: ", 0), 0u) << lines[0];

    std::size_t heldAfterFirst = 0;
    for (int call = 1; call <= 3; ++call) {
        SCOPED_TRACE(call);
        // Set back for every call, so the later rounds show what they add themselves.
        bytes = 0;
        // The call number and the index stand at the front of the name. All 3300 names therefore
        // differ early, even where a name is shortened, and none of them counts as already
        // reported.
        EXPECT_EQ(Run("local name = string.rep('n', 100000) for i = 1, 1100 do map:ReadInformation(" +
                      std::to_string(call) + " .. '/' .. i .. name) end"),
                  "");
        const std::size_t held = Core::GetReportedResourceNameBytes();
        if (call == 1) {
            heldAfterFirst = held;
            // The bound is per name and does not depend on the 100000 characters asked for, so
            // names have to be shortened before they are stored.
            EXPECT_LE(held, Core::kMaxReportedResourceFiles * (Core::kLogTextBytes + 32));
            EXPECT_LE(bytes, Core::kMaxReportedResourceFiles * (2 * Core::kLogTextBytes + 128));
        } else {
            // The first call filled the table. New names after that are neither stored nor logged,
            // although each of them is a fresh failure.
            EXPECT_EQ(held, heldAfterFirst);
            EXPECT_EQ(bytes, 0u);
        }
    }
    EXPECT_LE(longest, 2 * Core::kLogTextBytes + 128);
    EXPECT_EQ(map->GetNumberOfColumns(), 10);
    Core::SetErrorReporter(nullptr);
    Core::ResetProcessState();
}

// Asks for the ids of used cells on one side of a box or next to its hot spots. Unused cells add
// nothing to the list.
TEST_F(TileMapScript, CellIdsAroundADynamicObject)
{
    // The box covers columns 3..4 and rows 0..1; used cells (3, 0) id 1 and (4, 0) id 7.
    struct Case {
        int side;
        const char* ids;
    };
    // Side 1 is the top row, where no cell is used, 2 the bottom row, 3 the left and 4 the right
    // column. A diagonal joins two sides and adds the corner cell, so ids repeat: 6 gives "1 7"
    // for the bottom row, 7 for the right column and 7 again for the corner (4, 0). Numbers
    // outside 1..8 give an empty list.
    const Case cases[] = {{1, ""}, {2, "1 7"}, {3, "1"}, {4, "7"}, {5, "7"}, {6, "1 7 7 7"}, {7, "1"}, {8, "1 7 1 1"},
                          {0, ""}, {9, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        EXPECT_EQ(Run("return table.concat(map:GetCollidedCellsIDWithBoundingRectangle(box, " + std::to_string(c.side) +
                      "), ' ')"),
                  c.ids);
    }
    // The hot spot (128, -14) lies in cell (4, 0); (3, 0) is its left neighbour, (4, 1) is not used.
    EXPECT_EQ(Run("return table.concat(map:GetCollidedCellsIDWithHotSpots(box, 3), ' ')"), "1");
    // The cell above the hot spot is (4, 1), which is unused.
    EXPECT_EQ(Run("return table.concat(map:GetCollidedCellsIDWithHotSpots(box, 1), ' ')"), "");
    // The point (100, 40) lies in cell (3, 1), so direction 2 leads down to (3, 0) with id 1.
    // Direction 12 does not exist and gives 255.
    EXPECT_EQ(Run("return map:GetCollidedCellId({X = 100, Y = 40}, 2), map:GetCollidedCellId({X = 100, Y = 40}, 12)"),
              "1,255");
}

// ---------------------------------------------------------------------------------------------
// Collision tests against the cells.

namespace {

// Entries as (column, row, side) for comparison.
struct CellHit {
    int column;
    int row;
    // For a rectangle, 1 stands for its right edge, 2 for the left, 3 for the top and 6 for the
    // bottom. A hot spot at rest gives 0, and one that passes exactly through a corner up and to
    // the right gives 4.
    int side;
    bool operator==(const CellHit&) const = default;
};

// gtest finds this through the type's namespace and prints hits as (column,row,side) when a
// comparison fails.
void PrintTo(const CellHit& hit, std::ostream* out)
{
    *out << "(" << hit.column << "," << hit.row << "," << hit.side << ")";
}

// Moves a box over a map and reads the record the pass leaves. New entries are cells entered by
// the move, with a normal and a position to stop at, and static entries are cells touched without
// being entered.
class TileMapCollision : public TileMapEngineTest {
protected:
    // A 10 x 8 map of 32-unit cells at the origin; every listed cell uses tile 0 (id 5).
    CollisionId AddCells(const std::vector<std::pair<int, int>>& used, std::uint8_t z = 0)
    {
        std::vector<std::string> lines;
        for (const auto& [column, row] : used)
            lines.push_back("(" + std::to_string(column) + "," + std::to_string(row) + ",0)");
        auto* map = new TileMap();
        EXPECT_TRUE(Parses(*map, Describe(10, 8, 32, {{"1", "3", "5", 1}}, lines)));
        map->SetBoundingRectangle(KelRect(256, 0, 320, 0));
        // The group decides whether a box is tested against this map at all. The default 0 is the
        // one AddBox allows.
        map->SetZCollision(z);
        return engine.AddObject(map, 0, Math::Point2D(0, 0));
    }

    // A 20 x 20 box with a hot spot at its centre.
    CollisionId AddBox(Math::Point2D at, bool byRectangle)
    {
        // Built once and then shared by further boxes of the same test. The fixture keeps it,
        // because the objects are given a plain pointer.
        if (!actor) {
            auto* frame = new CollisionFrame();
            frame->SetBoundingRectangle(Square(10), true);
            frame->AddHotSpot(Math::Point2D(0, 0), true);
            auto* animation = new CollisionAnimation();
            animation->AddCollisionFrame(frame);
            actor = std::make_unique<CollisionActor>();
            actor->AddCollisionAnimation(animation);
        }
        auto* object = new DynamicObject();
        // Allows collisions with group 0. Maps in other groups are passed over.
        object->SetCanCollid(0, true);
        object->AddCollisionData(actor.get(), 0, 0);
        // Chooses what is tested against the cells: the edges of the rectangle, or the hot spots.
        object->SetBoundingRectangleCheckingTileMap(byRectangle);
        objects.push_back(std::make_unique<TestGameObject>("box"));
        return objects.back()->AddCollision(engine, object, 0, at);
    }

    // Places the object, runs a pass to settle it there, then moves it and runs the pass tested.
    const TMAP_C* MoveAndPass(CollisionId box, Math::Point2D from, Math::Point2D to)
    {
        // Without this first pass the way to the starting place would count as part of the
        // movement under test.
        engine.SetObjectPosition(box, from);
        engine.Update(0.0f);
        engine.SetObjectPosition(box, to);
        engine.Update(0.0f);
        const CollisionResults& results = *engine.GetDynamicObjectResults(box);
        // Gives the first record, or null if the pass found nothing. The record belongs to the
        // engine's results, so read it before running another pass.
        return results.currentTileMapsNumber > 0 ? &results.tileMapResults[0] : nullptr;
    }

    static std::vector<CellHit> StaticHits(const TMAP_C& record)
    {
        std::vector<CellHit> hits;
        // The count limits what is read, and entries beyond it are not part of the result.
        for (std::uint32_t i = 0; i < record.currentStaticIdsNumber; ++i) {
            const TMAP_DATA_BASE& e = record.staticEntries[i];
            hits.push_back({e.cellX, e.cellY, e.collisionSide});
        }
        return hits;
    }

    static std::vector<CellHit> NewHits(const TMAP_C& record)
    {
        std::vector<CellHit> hits;
        for (std::uint32_t i = 0; i < record.currentNewIdsNumber; ++i) {
            const TMAP_DATA& e = record.newEntries[i];
            hits.push_back({e.cellX, e.cellY, e.collisionSide});
        }
        return hits;
    }

    std::unique_ptr<CollisionActor> actor;
};

} // namespace

// A box that does not move has nothing but static entries, one for each pairing of an edge with a
// used cell under it.
TEST_F(TileMapCollision, RestingObjectTouchesTheCellsUnderItsEdges)
{
    engine.AddLayer();
    // Cell (5, 5) is used but far from the box, so it must not appear.
    const CollisionId map = AddCells({{1, 2}, {1, 3}, {5, 5}});
    const CollisionId box = AddBox(Math::Point2D(50, 100), true);
    // Rectangle 40..60 x 90..110: column 1, rows 2..3.
    const TMAP_C* record = MoveAndPass(box, Math::Point2D(50, 100), Math::Point2D(50, 100));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(NewHits(*record), std::vector<CellHit>{});
    // Rows come from 90 / 32 = 2 and 110 / 32 = 3. The bottom edge meets (1, 2), the top edge (1,
    // 3), and the left and right edges both, so a cell appears several times with different sides.
    EXPECT_EQ(StaticHits(*record),
              (std::vector<CellHit>{{1, 2, 6}, {1, 3, 3}, {1, 2, 2}, {1, 3, 2}, {1, 2, 1}, {1, 3, 1}}));
    // The entry carries the id the tile shows at the moment of the pass.
    EXPECT_EQ(record->staticEntries[0].id, 5);
    const TileMap* tileMap = engine.GetTileMap(map);
    // The record names its map by the packed id, built from the map's own number plus 8535.
    EXPECT_EQ(record->id, PackCollisionId(tileMap->GetId() + 8535, 0, 0));
}

TEST_F(TileMapCollision, MovingObjectIsStoppedAtTheBorderOfTheCellItEnters)
{
    engine.AddLayer();
    AddCells({{2, 2}, {2, 3}});
    const CollisionId box = AddBox(Math::Point2D(50, 100), true);
    // The right edge moves from 60 to 70, into column 2.
    const TMAP_C* record = MoveAndPass(box, Math::Point2D(50, 100), Math::Point2D(60, 100));
    ASSERT_NE(record, nullptr);
    // The border between columns 1 and 2 is at x = 64. The right edge crosses it over rows 2 and
    // 3, so both cells are new. The top and bottom edges also reach into column 2 and give the
    // static entries.
    EXPECT_EQ(NewHits(*record), (std::vector<CellHit>{{2, 2, 1}, {2, 3, 1}}));
    EXPECT_EQ(StaticHits(*record), (std::vector<CellHit>{{2, 3, 3}, {2, 2, 6}}));
    const TMAP_DATA& entry = record->newEntries[0];
    // The normal points against the movement, out of the cell.
    EXPECT_EQ(entry.normal, Math::Vector2D(-1, 0));
    // The object's centre is placed so that its edge meets the border: 64 - 10 = 54. The other
    // coordinate keeps its target value.
    EXPECT_EQ(entry.position, Math::Point2D(54, 100));

    // The game puts the object where the entry says: its right edge rests on the border.
    engine.SetObjectPosition(box, entry.position);
    engine.Update(0.0f);
    EXPECT_EQ(engine.GetCurrentObjectBoundingRectangle(box).right, 64.0f);
}

TEST_F(TileMapCollision, DiagonalMoveEntersColumnAndRowButNotTheCorner)
{
    engine.AddLayer();
    // Every cell around the box is used, so a missing entry means that the pass left it out.
    std::vector<std::pair<int, int>> all;
    for (int column = 0; column < 5; ++column)
        for (int row = 0; row < 6; ++row)
            all.emplace_back(column, row);
    AddCells(all);
    const CollisionId box = AddBox(Math::Point2D(50, 100), true);
    // Right edge 60 -> 70 (column 2), top 110 -> 130 (row 4).
    const TMAP_C* record = MoveAndPass(box, Math::Point2D(50, 100), Math::Point2D(60, 120));
    ASSERT_NE(record, nullptr);
    // The new cells lie across the rows and the column the box covered before the move. Cell (2,
    // 4), reached only by moving in both directions, is not among them.
    EXPECT_EQ(NewHits(*record), (std::vector<CellHit>{{2, 2, 1}, {2, 3, 1}, {1, 4, 3}}));
    EXPECT_EQ(StaticHits(*record), (std::vector<CellHit>{{1, 3, 2}, {1, 4, 2}, {1, 3, 6}, {2, 3, 6}}));
    EXPECT_EQ(record->newEntries[2].normal, Math::Vector2D(0, -1));
    // The top edge stops at y = 128, which puts the centre at 128 - 10 = 118, while x keeps its
    // target of 60.
    EXPECT_EQ(record->newEntries[2].position, Math::Point2D(60, 118));
}

// Follows a single point instead of edges. The order of the entries matters, as they come in the
// order in which the path crosses the borders.
TEST_F(TileMapCollision, HotSpotsThroughCornersAndAcrossBorders)
{
    engine.AddLayer();
    AddCells({{1, 1}, {1, 0}, {0, 0}});
    const CollisionId box = AddBox(Math::Point2D(30, 30), false);

    // Exactly through the corner (32, 32).
    const TMAP_C* record = MoveAndPass(box, Math::Point2D(30, 30), Math::Point2D(34, 34));
    ASSERT_NE(record, nullptr);
    // Going through the corner gives one entry with its own side. It is not split into a crossing
    // of the column and one of the row.
    ASSERT_EQ(NewHits(*record), (std::vector<CellHit>{{1, 1, 4}}));
    // Both components are whole, so this normal does not have length 1.
    EXPECT_EQ(record->newEntries[0].normal, Math::Vector2D(-1, -1));
    EXPECT_EQ(record->newEntries[0].position, Math::Point2D(32, 32));

    // Steeper path from (30, 20): it crosses x = 32 first, at y = 24, then y = 32 at x = 36.
    record = MoveAndPass(box, Math::Point2D(30, 20), Math::Point2D(40, 40));
    ASSERT_NE(record, nullptr);
    // Cell (1, 0) is entered from the left and then (1, 1) from below, each with the point where
    // the path meets its border.
    ASSERT_EQ(NewHits(*record), (std::vector<CellHit>{{1, 0, 1}, {1, 1, 3}}));
    EXPECT_EQ(record->newEntries[0].position, Math::Point2D(32, 24));
    EXPECT_EQ(record->newEntries[1].position, Math::Point2D(36, 32));
    // The hot spot ends in (1, 1), but that cell was entered by this move and is not reported as
    // static too.
    EXPECT_EQ(StaticHits(*record), std::vector<CellHit>{});

    // A still hot spot left of the grid counts as in the border cell.
    record = MoveAndPass(box, Math::Point2D(-5, 10), Math::Point2D(-5, 10));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(StaticHits(*record), (std::vector<CellHit>{{0, 0, 0}}));
}

// A map without a hit must leave no empty record behind, since a caller takes the count of records
// as the number of maps touched.
TEST_F(TileMapCollision, NothingFoundCommitsNoRecord)
{
    engine.AddLayer();
    // The first map is in the right group but its only cell is far away. It covers the other way
    // of finding nothing.
    AddCells({{8, 6}});
    AddCells({{1, 2}}, 7);
    const CollisionId box = AddBox(Math::Point2D(50, 100), true);
    // The second map's cell lies under the box, but the box does not collide with group 7.
    EXPECT_EQ(MoveAndPass(box, Math::Point2D(50, 100), Math::Point2D(52, 100)), nullptr);
}

// Switches an object from a frame with two hot spots to one with a single hot spot. Both the
// collision pass and the script query must then ignore the second.
TEST_F(TileMapCollision, OnlyTheCurrentFramesHotSpotsAreTested)
{
    engine.AddLayer();
    const CollisionId mapId = AddCells({{3, 1}, {2, 1}});
    // Frame 0 has a second hot spot 60 units right of the first; frame 1 has only the first.
    auto* wide = new CollisionFrame();
    wide->SetBoundingRectangle(Square(10), true);
    wide->AddHotSpot(Math::Point2D(0, 0), true);
    wide->AddHotSpot(Math::Point2D(60, 0), true);
    auto* narrow = new CollisionFrame();
    narrow->SetBoundingRectangle(Square(10), true);
    narrow->AddHotSpot(Math::Point2D(0, 0), true);
    auto* animation = new CollisionAnimation();
    animation->AddCollisionFrame(wide);
    animation->AddCollisionFrame(narrow);
    // Built here because AddBox makes an actor with a single frame and one hot spot.
    actor = std::make_unique<CollisionActor>();
    actor->AddCollisionAnimation(animation);
    auto* object = new DynamicObject();
    object->SetCanCollid(0, true);
    object->AddCollisionData(actor.get(), 0, 0);
    object->SetBoundingRectangleCheckingTileMap(false);
    objects.push_back(std::make_unique<TestGameObject>("box"));
    const CollisionId box = objects.back()->AddCollision(engine, object, 0, Math::Point2D(50, 50));

    // This fixture has no Lua state, so the test opens its own to ask the same question the way a
    // script does.
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    Core::OpenScriptValueFunctions(state);
    Core::RegisterScriptClasses(state);
    Core::PushScriptObject(state, engine.GetTileMap(mapId), "CollisionTileMap");
    lua_setglobal(state, "map");
    Core::PushScriptObject(state, engine.GetDynamicObject(box), "DynamicObject");
    lua_setglobal(state, "box");
    const char* leftNeighbours = "return table.concat(map:GetCollidedCellsIDWithHotSpots(box, 3), ' ')";

    // The second hot spot (110, 50) lies in the used cell (3, 1); its left neighbour is used too.
    const TMAP_C* record = MoveAndPass(box, Math::Point2D(50, 50), Math::Point2D(50, 50));
    ASSERT_NE(record, nullptr);
    // The first hot spot lies in (1, 1), which is unused, so the single entry comes from the
    // second.
    EXPECT_EQ(StaticHits(*record), (std::vector<CellHit>{{3, 1, 0}}));
    // The left neighbour of (3, 1) is (2, 1) with id 5. The first hot spot adds nothing, as (0, 1)
    // is unused.
    EXPECT_EQ(TestSupport::RunScriptChunk(state, leftNeighbours), "5");

    // With the narrow frame the second hot spot is gone, though its list entry is kept.
    engine.GetDynamicObject(box)->SetCurrentCollisionFrame(0, 1, false, false);
    // The remaining hot spot at (50, 50) is in the unused cell (1, 1), so any record here would
    // come from the hot spot of the earlier frame.
    EXPECT_EQ(MoveAndPass(box, Math::Point2D(50, 50), Math::Point2D(50, 50)), nullptr);
    EXPECT_EQ(TestSupport::RunScriptChunk(state, leftNeighbours), "");
    lua_close(state);
}
