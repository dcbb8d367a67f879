/*
 * Pushes collision result records into a Lua state and reads them back from script as plain
 * tables. Each test fills a C++ record, publishes it as the global r, then runs a chunk whose
 * returned values are compared as one comma-separated string. The creator functions that the push
 * code calls are defined in a script chunk here, which makes their calls countable. The last two
 * tests cover very long lists and a creator that is not defined.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <functional>
#include <string>

#include "collision/Collision_Utilities.h"
#include "core/Core_Script.h"

using namespace Collision2D;

namespace {

// The script side as a game's scripts provide it: plain tables, array elements under 1, 2, ...
// Every creator call is counted.
const char* const kScriptSide = R"(
calls = 0
local function maker() return function() calls = calls + 1; return {} end end
CreateBRECT_C = maker(); CreateCIR_C = maker(); CreateLNS_C = maker(); CreateDGEO_C = maker()
CreateTMAP_C = maker(); CreateTMAP_DATA_BASE = maker(); CreateTMAP_DATA = maker()
CreatePoint = function() return {} end
CreateVector = function() return {} end
function CreateArrayTable(t, a, b, c, d) t[1] = a; t[2] = b; t[3] = c; t[4] = d end
function CreateArrayTableVar(t, ...) for i = 1, select('#', ...) do t[i] = select(i, ...) end end
)";

class ResultTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh state for each test means calls starts at 0 and no r is left from an earlier
        // one.
        state = luaL_newstate();
        luaL_openlibs(state);
        Core::OpenScriptValueFunctions(state);
        // An empty string means the chunk ran without error and returned nothing; the tests rely
        // on the creators defined here.
        ASSERT_EQ(Run(kScriptSide), "");
    }
    void TearDown() override { lua_close(state); }

    std::string Run(const std::string& code) { return TestSupport::RunScriptChunk(state, code.c_str()); }

    // Pushes through push, as a game object's query does, and stores the result as global "r".
    int Publish(const std::function<int(lua_State*)>& push)
    {
        const int top = lua_gettop(state);
        const int index = push(state);
        // An index of -1 means that nothing was pushed, so r becomes nil. Otherwise the table is
        // copied first, because lua_setglobal pops the value it stores and the original must stay
        // for the checks below.
        if (index == -1)
            lua_pushnil(state);
        else
            lua_pushvalue(state, index);
        lua_setglobal(state, "r");
        // On an empty stack top is 0, so the only valid index is 1; a higher one would mean that
        // helper values were left beneath the table.
        EXPECT_TRUE(index == -1 || index == top + 1) << "the push leaves only its table";
        EXPECT_EQ(lua_gettop(state), index == -1 ? top : top + 1);
        // Drops the published table so that repeated calls start from the same height; r keeps it
        // alive.
        lua_settop(state, top);
        return index;
    }

    lua_State* state = nullptr;
};

} // namespace

TEST_F(ResultTables, NullRecordsGiveNilAndCallNoScript)
{
    EXPECT_EQ(Publish([](lua_State* s) { return PushDGEO_C(s, nullptr); }), -1);
    EXPECT_EQ(Publish([](lua_State* s) { return PushTMAP_DATA(s, nullptr); }), -1);
    EXPECT_EQ(Publish([](lua_State* s) { return PushBRECT_C(s, nullptr); }), -1);
    // The count of 0 shows that the null check comes before any creator is called.
    EXPECT_EQ(Run("return r, calls"), "nil,0");
}

TEST_F(ResultTables, RectangleRecord)
{
    BRECT_C record;
    record.id = 9123;
    record.rectangleIntersection = KelRect(4, 1, 3, 2);
    record.contactPosition = Math::Point2D(7, -8);
    record.contactOrientation = 45;
    Publish([&](lua_State* s) { return PushBRECT_C(s, &record); });
    // The final 1 is the call count: points come from CreatePoint, which does not count itself.
    EXPECT_EQ(Run("local q = r.rectangleIntersection; return r.id, q.top, q.left, q.right, q.bottom,"
                  "r.contactPosition.X, r.contactPosition.Y, r.contactOrientation, calls"),
              "9123,4,1,3,2,7,-8,45,1");
}

TEST_F(ResultTables, ShapeContactRecordHasFourOfEachArray)
{
    CIR_C record;
    record.ResetOwnShapes();
    record.numberOfIntersectedPoints = 1;
    record.contactPoint[0] = Math::Point2D(3, 4);
    record.normal[0] = Math::Vector2D(0, 1);
    record.myCircleUserId[0] = 12;
    // This id is above 2147483647, so it would come out negative if it passed through a signed
    // 32-bit integer.
    record.userId = 4000000000u;
    record.penetrationDistance = 0.5f;
    Publish([&](lua_State* s) { return PushCIR_C(s, &record); });
    // Index 0 in C++ is index 1 in Lua. All four slots are published although one point is in use,
    // and the untouched second circle id reads 192038273 instead of nil.
    EXPECT_EQ(Run("return #r.contactPoint, #r.normal, #r.myCircleUserId, #r.myLineSegmentUserId,"
                  "r.numberOfIntersectedPoints, r.contactPoint[1].X, r.contactPoint[1].Y, r.normal[1].Y,"
                  "r.myCircleUserId[1], r.myCircleUserId[2], r.userId, r.penetrationDistance"),
              "4,4,4,4,1,3,4,1,12,192038273,4000000000,0.5");
}

TEST_F(ResultTables, GeometryRecordListsEveryRecord)
{
    DGEO_C record;
    record.lineSegments[0].userId = 5;
    record.currentLineSegmentsNumber = 1;
    Publish([&](lua_State* s) { return PushDGEO_C(s, &record); });
    // The tables cover the whole buffer, not just the records in use. That gives 11 calls: one for
    // the outer record, five for line segments and five for circles.
    EXPECT_EQ(Run("return #r.lineSegments, #r.circles, r.currentLineSegmentsNumber, r.currentCirclesNumber,"
                  "r.deltaBuffer, r.buffer_LineSegments, r.buffer_Circles, r.lineSegments[1].userId,"
                  "#r.lineSegments[2].normal, calls"),
              "5,5,1,0,5,5,5,5,4,11");
}

TEST_F(ResultTables, TileMapRecordAndItsEntries)
{
    TMAP_C empty;
    // Even an empty record publishes its 20 preallocated slots in each list, so scripts must go by
    // the current numbers and not by the table length.
    Publish([&](lua_State* s) { return PushTMAP_C(s, &empty); });
    EXPECT_EQ(Run("return #r.newEntries, #r.staticEntries, r.currentNewIdsNumber, r.currentStaticIdsNumber,"
                  "r.buffer_NewIds, r.buffer_StaticIds, r.deltaBuffer"),
              "20,20,0,0,20,20,5");

    TMAP_C record;
    TMAP_DATA entry;
    entry.id = 200;
    entry.cellX = 3;
    entry.cellY = -1;
    entry.collisionSide = 6;
    entry.hotSpotIndex = 2;
    entry.position = Math::Point2D(10, 20);
    entry.normal = Math::Vector2D(0, 1);
    entry.zAngle = 90;
    record.AddNewEntry(entry);
    record.AddStaticEntry(7, 1, 2, 3, 0);
    Publish([&](lua_State* s) { return PushTMAP_C(s, &record); });
    EXPECT_EQ(Run("local e = r.newEntries[1]; return r.currentNewIdsNumber, e.id, e.cellX, e.cellY, e.collisionSide,"
                  "e.hotSpotIndex, e.position.X, e.position.Y, e.normal.Y, e.zAngle"),
              "1,200,3,-1,6,2,10,20,1,90");
    // A static entry has no position field, so reading it gives nil.
    EXPECT_EQ(Run("local e = r.staticEntries[1]; return r.currentStaticIdsNumber, e.id, e.cellX, e.cellY,"
                  "e.collisionSide, e.position"),
              "1,7,1,2,3,nil");
}

TEST_F(ResultTables, LongListsDoNotOverrunTheScriptStack)
{
    TMAP_C record;
    // Elements handed to CreateArrayTableVar in one call all sit on the Lua stack together, far
    // beyond the 20 free slots Lua guarantees a C function. The cell number equals i, so Lua
    // element 3000 must hold 2999.
    for (int i = 0; i < 3000; ++i)
        record.AddStaticEntry(1, i, 0, 0, 0);
    Publish([&](lua_State* s) { return PushTMAP_C(s, &record); });
    EXPECT_EQ(Run("return r.currentStaticIdsNumber, r.staticEntries[3000].cellX"), "3000,2999");
}

TEST_F(ResultTables, MissingCreatorIsAScriptError)
{
    ASSERT_EQ(Run("CreateTMAP_C = nil"), "");
    TMAP_C record;
    // The push has to run inside a protected call, since an error raised outside one would end the
    // process. The lambda captures nothing, as a lua_CFunction requires, so the record travels as
    // a light userdata argument.
    lua_pushcfunction(state, [](lua_State* s) {
        TMAP_C* pushed = static_cast<TMAP_C*>(lua_touserdata(s, 1));
        // Returning 1 hands back whatever is on top, so the table is copied there from its index.
        lua_pushvalue(s, PushTMAP_C(s, pushed));
        return 1;
    });
    lua_pushlightuserdata(state, &record);
    // On failure lua_pcall leaves the error message in place of the result; it must name the
    // absent creator.
    ASSERT_NE(lua_pcall(state, 1, 1, 0), 0);
    EXPECT_NE(std::string(lua_tostring(state, -1)).find("CreateTMAP_C"), std::string::npos);
    lua_pop(state, 1);
}
