// Particle emitters: the shapes' positions and directions, the side frequencies of the
// rectangles, the script emitter, the script tables, copies and saving.
#include "core/Core_Error.h"
#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_Random.h"
#include "framework/Lua_ScriptEngine.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace Brightloom;

namespace {

TEST(ParticleEmitterTest, PointAndLineEdgeCases)
{
    PointEmitter point(90.0f, 90.0f, Math::Point2D(3, 4));
    for (int i = 0; i < 10; ++i) {
        Math::Point2D position;
        Math::Vector2D direction;
        point.Emit(0.0f, position, direction);
        EXPECT_EQ(position, Math::Point2D(3, 4));
        EXPECT_NEAR(direction.x, 0.0f, 1e-6f);
        EXPECT_NEAR(direction.y, 1.0f, 1e-6f);
    }
    LineEmitter still(Math::Point2D(5, 6), Math::Point2D(5, 6));
    Math::Point2D position(9, 9);
    Math::Vector2D direction(9, 9);
    still.Emit(0.0f, position, direction);
    EXPECT_EQ(position, Math::Point2D(5, 6));
    EXPECT_EQ(direction, Math::Vector2D(0, 0));

    LineEmitter line(Math::Point2D(0, 0), Math::Point2D(10, 0));
    line.Emit(0.0f, position, direction);
    EXPECT_EQ(position.y, 0.0f);
    EXPECT_EQ(direction, Math::Vector2D(0, 1));
}

TEST(ParticleEmitterTest, DiskWithinAndCircleOnTheRadius)
{
    RandomSeed(3);
    DiskEmitter disk(Math::Point2D(10, -5), 40.0f);
    CircleEmitter circle(Math::Point2D(10, -5), 40.0f);
    for (int i = 0; i < 10000; ++i) {
        Math::Point2D position;
        Math::Vector2D direction;
        disk.Emit(0.0f, position, direction);
        EXPECT_LE((position - Math::Point2D(10, -5)).GetLength(), 40.0f + 1e-3f);
        circle.Emit(0.0f, position, direction);
        ASSERT_NEAR((position - Math::Point2D(10, -5)).GetLength(), 40.0f, 1e-3f);
        ASSERT_NEAR(direction.GetLength(), 1.0f, 1e-5f);
    }
}

TEST(ParticleEmitterTest, RectangleSidesPositionsAndFrequencies)
{
    RandomSeed(11);
    RectangleEmitter outline(0, 0, 100, 50);
    FilledRectangleEmitter filled(10, 20, 100, 50);
    const int draws = 60000;
    int sides[4] = {};
    for (int i = 0; i < draws; ++i) {
        Math::Point2D p;
        Math::Vector2D d;
        outline.Emit(0.0f, p, d);
        if (d == Math::Vector2D(0, -1)) {
            ++sides[0];
            ASSERT_EQ(p.y, 0.0f);
        } else if (d == Math::Vector2D(1, 0)) {
            ++sides[1];
            ASSERT_EQ(p.x, 100.0f);
        } else if (d == Math::Vector2D(0, 1)) {
            ++sides[2];
            ASSERT_EQ(p.y, 50.0f);
        } else {
            ASSERT_EQ(d, Math::Vector2D(-1, 0));
            ++sides[3];
            ASSERT_EQ(p.x, 0.0f);
        }
        ASSERT_GE(p.x, 0.0f);
        ASSERT_LE(p.x, 100.0f);

        filled.Emit(0.0f, p, d);
        ASSERT_GE(p.x, 10.0f);
        ASSERT_LE(p.x, 110.0f);
        ASSERT_GE(p.y, 20.0f);
        ASSERT_LE(p.y, 70.0f);
        ASSERT_NEAR(d.GetLength(), 1.0f, 0.0f);
    }
    // RandomInt(3) rounds 3u: sides 1 and 2 twice as often as 0 and 3.
    EXPECT_NEAR(sides[0] / double(draws), 1.0 / 6.0, 0.01);
    EXPECT_NEAR(sides[1] / double(draws), 1.0 / 3.0, 0.01);
    EXPECT_NEAR(sides[2] / double(draws), 1.0 / 3.0, 0.01);
    EXPECT_NEAR(sides[3] / double(draws), 1.0 / 6.0, 0.01);
}

// A script in the resource folder beside the test program, removed again by the fixture.
class ScriptedEmitterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::filesystem::path folder =
            std::filesystem::path(Game::GetDirectory()) / "Resources" / "Scripts";
        std::filesystem::create_directories(folder);
        m_name = "vw_emitter_test_" + std::to_string(::getpid()) + ".lua";
        m_path = folder / m_name;
        std::ofstream(m_path) << R"(
constructed = 0
updates = 0
function Constructor() constructed = constructed + 1 end
function Update(dt) updates = updates + 1; lastDt = dt end
function GetPositionAndDirection(t) return CreatePoint(7 + t, 8), CreateVector(0, -1) end
function OnClone(source) clonedFrom = source end
function Twice(x) return x * 2 end
function Own() local p, d = self:GetPositionAndDirection(1) return p.X, d.Y end
)";
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove(m_path, error);
        Core::ResetProcessState();
    }

    static double Global(ParticleEmitter& emitter, const char* name)
    {
        lua_State* thread = emitter.GetLuaScript()->GetThread();
        lua_getglobal(thread, name);
        const double value = lua_tonumber(thread, -1);
        lua_pop(thread, 1);
        return value;
    }

    std::string m_name;
    std::filesystem::path m_path;
};

TEST_F(ScriptedEmitterTest, WithoutAScriptEmitLeavesItsOutputs)
{
    Core::Ptr<ParticleEmitter> emitter(VW_NEW(Test) ParticleEmitter());
    Math::Point2D position(1, 2);
    Math::Vector2D direction(3, 4);
    emitter->Emit(0.5f, position, direction);
    emitter->Update(0.5f);
    EXPECT_EQ(position, Math::Point2D(1, 2));
    EXPECT_EQ(direction, Math::Vector2D(3, 4));
    // Only the four base fields: enabled, name (empty), cloned, loaded.
    Core::MemoryFile file;
    emitter->Save(file);
    EXPECT_EQ(file.GetBuffer().GetSize(), 1 + 4 + 1 + 1);
}

TEST_F(ScriptedEmitterTest, PositionsComeFromTheScript)
{
    Core::Ptr<ParticleEmitter> emitter(VW_NEW(Test) ParticleEmitter());
    emitter->SetScript(m_name);
    emitter->RunScript();
    ASSERT_TRUE(emitter->IsScriptEnabled());
    EXPECT_TRUE(emitter->IsScriptLoaded());
    Math::Point2D position;
    Math::Vector2D direction;
    emitter->Emit(0.5f, position, direction);
    EXPECT_EQ(position, Math::Point2D(7.5f, 8));
    EXPECT_EQ(direction, Math::Vector2D(0, -1));
    emitter->Update(0.25f);
    EXPECT_EQ(Global(*emitter, "updates"), 1.0);
    EXPECT_EQ(Global(*emitter, "lastDt"), 0.25);

    // The script's own records: GetPositionAndDirection and ObjectFunction on "self".
    lua_State* thread = emitter->GetLuaScript()->GetThread();
    lua_getglobal(thread, "Own");
    ASSERT_EQ(lua_pcall(thread, 0, 2, 0), 0) << lua_tostring(thread, -1);
    EXPECT_EQ(lua_tonumber(thread, -2), 8.0);
    EXPECT_EQ(lua_tonumber(thread, -1), -1.0);
    lua_pop(thread, 2);
    ASSERT_EQ(luaL_dostring(thread, "return self:ObjectFunction('Twice', 1, 21)"), 0) << lua_tostring(thread, -1);
    EXPECT_EQ(lua_tonumber(thread, -1), 42.0);
    lua_pop(thread, 1);
}

TEST_F(ScriptedEmitterTest, EveryEmitterClassHasTheSixRecords)
{
    std::vector<Core::Ptr<ParticleEmitter>> emitters = {
        VW_NEW(Test) ParticleEmitter(), VW_NEW(Test) PointEmitter(),  VW_NEW(Test) LineEmitter(),
        VW_NEW(Test) CircleEmitter(),   VW_NEW(Test) DiskEmitter(),   VW_NEW(Test) RectangleEmitter(),
        VW_NEW(Test) FilledRectangleEmitter(),
    };
    lua_State* state = GetMainScriptState();
    for (auto& emitter : emitters) {
        emitter->PushToScript(state);
        for (const char* record :
             {"ObjectFunction", "GetPositionAndDirection", "Clone", "SetScript", "RunScript", "AddManagedObject"}) {
            lua_getfield(state, -1, record);
            EXPECT_TRUE(lua_isfunction(state, -1)) << emitter->GetScriptClassName() << ":" << record;
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
    }
}

TEST_F(ScriptedEmitterTest, ManagedObjectsAreCounted)
{
    Core::Ptr<PointEmitter> kept(VW_NEW(Test) PointEmitter());
    {
        Core::Ptr<ParticleEmitter> emitter(VW_NEW(Test) ParticleEmitter());
        emitter->AddManagedObject(kept.Get(), "kept");
        EXPECT_EQ(kept->GetReferenceCount(), 2);
    }
    // The emitter released its reference only.
    EXPECT_EQ(kept->GetReferenceCount(), 1);
}

TEST_F(ScriptedEmitterTest, ACopyGetsItsOwnScriptAndManagedObjects)
{
    Core::Ptr<PointEmitter> source(VW_NEW(Test) PointEmitter(10, 20, Math::Point2D(1, 1)));
    source->SetScript(m_name);
    source->RunScript();
    source->AddManagedObject(VW_NEW(Test) LineEmitter(), "helper");
    Core::Ptr<ParticleEmitter> copy(static_cast<ParticleEmitter*>(source->Clone()));
    EXPECT_STREQ(copy->GetClassName(), "Brightloom::PointEmitter");
    EXPECT_TRUE(copy->IsScriptCloned());
    ASSERT_NE(copy->GetLuaScript(), nullptr);
    EXPECT_NE(copy->GetLuaScript(), source->GetLuaScript());
    ASSERT_EQ(copy->GetManagedObjectsCount(), 1u);
    EXPECT_NE(copy->GetManagedObject(0), source->GetManagedObject(0));
    lua_State* thread = copy->GetLuaScript()->GetThread();
    lua_getglobal(thread, "clonedFrom");
    EXPECT_TRUE(lua_isuserdata(thread, -1));
    lua_getglobal(thread, "helper");
    EXPECT_TRUE(lua_isuserdata(thread, -1));
    lua_pop(thread, 2);
    Math::Point2D p;
    Math::Vector2D d;
    // The point shape answers, not the script.
    copy->Emit(0.0f, p, d);
    EXPECT_EQ(p, Math::Point2D(1, 1));
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// An emitter whose script is `code`, asked for its point by the particle system (the engine's
// update, outside every run) or by another script's call, and the log lines of the asking.
class HostileEmitterTest : public ScriptedEmitterTest {
protected:
    void SetUp() override
    {
        ScriptedEmitterTest::SetUp();
        Core::SetErrorReporter([this](std::string_view line) { log.emplace_back(line); });
    }
    void TearDown() override
    {
        Core::SetErrorReporter(nullptr);
        ScriptedEmitterTest::TearDown();
    }

    Core::Ptr<ParticleEmitter> MakeEmitter(const std::string& code)
    {
        std::ofstream(m_path, std::ios::trunc) << code;
        Core::Ptr<ParticleEmitter> emitter(VW_NEW(Test) ParticleEmitter());
        emitter->SetScript(m_name);
        emitter->RunScript();
        return emitter;
    }

    // Another script, with the emitter as its global "emitter", that runs `code`.
    LuaScript* MakeAsker(ParticleEmitter& emitter, const char* code)
    {
        LuaScript* asker = CreateScript();
        lua_State* thread = asker->GetThread();
        lua_pushliteral(thread, "emitter");
        emitter.PushToScript(thread);
        lua_rawset(thread, LUA_GLOBALSINDEX);
        std::string error;
        EXPECT_TRUE(asker->LoadText(code, std::strlen(code), "asker", error)) << error;
        return asker;
    }

    static std::string Text(LuaScript* script, const char* name)
    {
        lua_State* thread = script->GetThread();
        lua_pushstring(thread, name);
        lua_rawget(thread, LUA_GLOBALSINDEX);
        std::string text = lua_isstring(thread, -1) ? lua_tostring(thread, -1) : "";
        lua_pop(thread, 1);
        return text;
    }

    std::vector<std::string> log;
};

// The emitter's script made its thread's globals a trap (setfenv(0, t), t's __index raising):
// asked for its point by the particle system, by another script and through "ObjectFunction", the
// look-up fails with a reported script error, the outputs stay as they were, and the program and
// the asking script go on. (Lua ended the process before: the look-up ran the trap where no
// handler was.)
TEST_F(HostileEmitterTest, TrappedGlobalsAreAReportedErrorOfTheCallAlone)
{
    Core::Ptr<ParticleEmitter> emitter = MakeEmitter(
        "function GetPositionAndDirection(t) return CreatePoint(t, 1), CreateVector(0, -1) end "
        "function Twice(x) return x * 2 end "
        "setfenv(0, setmetatable({}, {__index = function() error('trapped') end}))");
    ASSERT_TRUE(emitter->IsScriptEnabled());
    Math::Point2D position(5, 6);
    Math::Vector2D direction(7, 8);
    emitter->Emit(0.5f, position, direction);
    EXPECT_EQ(position, Math::Point2D(5, 6));
    EXPECT_EQ(direction, Math::Vector2D(7, 8));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("trapped"), std::string::npos) << log[0];

    LuaScript* asker = MakeAsker(*emitter, "function Ask() local p = emitter:GetPositionAndDirection(1) "
                                           "  twice = emitter:ObjectFunction('Twice', 1, 21) "
                                           "  asked = tostring(p.X) .. ' ' .. tostring(twice) end");
    EXPECT_TRUE(asker->CallFunction("Ask"));
    EXPECT_EQ(Text(asker, "asked"), "0 nil");
    for (const std::string& line : log)
        EXPECT_NE(line.find("trapped"), std::string::npos) << line;
    DestroyScript(asker);
}

std::size_t g_scriptErrorBytes = 0;
int g_scriptErrors = 0;

void CountScriptError(const char*, const char* text)
{
    ++g_scriptErrors;
    g_scriptErrorBytes += std::strlen(text);
}

// A hook that reruns an emitter's script under 1,200 distinct missing names of 2 KB asks each time
// for the "Script Error" report, which quotes the name: the reports are the hook's output, within
// its script's share of the log, cut off once that is spent. (Every one was reported before.)
TEST_F(HostileEmitterTest, ScriptErrorsAHookCausesAreWithinItsShareOfTheLog)
{
    g_scriptErrors = 0;
    g_scriptErrorBytes = 0;
    // The call is bounded by its steps here, not by the time the machine takes for it.
    Core::SetScriptRunLimits(Core::kScriptRunBudget, 600000.0);
    SetScriptErrorReporter(&CountScriptError);
    Core::Ptr<ParticleEmitter> emitter = MakeEmitter("function Constructor() end");
    LuaScript* asker = MakeAsker(*emitter, "function Ask() local name = string.rep('m', 2000) "
                                           "  for i = 1, 1200 do emitter:SetScript(i .. name) emitter:RunScript() end end");
    EXPECT_TRUE(asker->CallFunction("Ask"));
    SetScriptErrorReporter(nullptr);
    EXPECT_GT(g_scriptErrors, 0);
    EXPECT_LT(g_scriptErrors, 1200);
    EXPECT_LE(g_scriptErrorBytes, kScriptLogShare);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "script asker wrote more than 1048576 bytes to the log: its further output is dropped");
    DestroyScript(asker);
}

// The point an emitter's script returns has an __index that loops, allocates without end or sets
// the collector: the engine reads the point raw, so none of it runs. Emit returns at once with
// the point refused and the vector read, the state within its memory limit, the collector's
// settings as they were, both for the particle system's update and for another script's call.
// (The loop never returned, the allocation grew the process until Lua's memory error ended it, and
// the collector's pause stayed 0 for every script after.)
struct HostilePoint {
    const char* name;
    const char* index;
};

const HostilePoint kHostilePoints[] = {
    {"Loops", "function() while true do end end"},
    {"Allocates", "function() local t = {} while true do t[#t + 1] = string.rep('x', 2^16) .. #t end end"},
    {"SetsTheCollector", "function() collectgarbage('setpause', 0) collectgarbage('setstepmul', 1) return 1 end"},
};

class HostilePointTest : public HostileEmitterTest, public ::testing::WithParamInterface<HostilePoint> {};

TEST_P(HostilePointTest, EmitReturnsWithThePointRefusedAndTheStateAsItWas)
{
    Core::Ptr<ParticleEmitter> emitter = MakeEmitter(
        std::string("function GetPositionAndDirection(t) "
                    "  return setmetatable({}, {__index = ") + GetParam().index + "}), CreateVector(0, -1) end");
    ASSERT_TRUE(emitter->IsScriptEnabled());
    lua_State* main = GetMainScriptState();
    const int pause = lua_gc(main, LUA_GCSETPAUSE, 200);
    const int stepMultiplier = lua_gc(main, LUA_GCSETSTEPMUL, 200);

    const double before = ThreadSeconds();
    Math::Point2D position(5, 6);
    Math::Vector2D direction(7, 8);
    emitter->Emit(0.5f, position, direction);
    EXPECT_EQ(position, Math::Point2D(5, 6));
    EXPECT_EQ(direction, Math::Vector2D(0, -1));

    LuaScript* asker = MakeAsker(*emitter, "function Ask() local p, d = emitter:GetPositionAndDirection(1) "
                                           "  asked = p.X .. ' ' .. d.Y end");
    EXPECT_TRUE(asker->CallFunction("Ask"));
    EXPECT_EQ(Text(asker, "asked"), "0 -1");
    EXPECT_LT(ThreadSeconds() - before, 2.0);
    EXPECT_LE(GetScriptMemoryInUse(), GetScriptMemoryLimit());
    EXPECT_EQ(lua_gc(main, LUA_GCSETPAUSE, pause), 200);
    EXPECT_EQ(lua_gc(main, LUA_GCSETSTEPMUL, stepMultiplier), 200);
    EXPECT_TRUE(log.empty()) << log.front();
    DestroyScript(asker);
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostilePointTest, ::testing::ValuesIn(kHostilePoints),
                         [](const ::testing::TestParamInfo<HostilePoint>& info) { return info.param.name; });

// A function of a script returning `count` distinct string constants of 10,000 bytes each.
std::string ConstantsFunction(int count)
{
    std::string text = "function Constants() return {\n";
    for (int i = 0; i < count; ++i) {
        const std::string index = std::to_string(i);
        text += '"' + std::string(10000 - index.size(), 'x') + index + "\",\n";
    }
    return text + "} end\n";
}

// Clones of an emitter whose script is large, asked for by another script that holds most of the
// script memory limit: the clone is refused with a reported "not enough memory" error before
// anything is made (no script, no charge left behind), and the asker and the emitter go on. When
// the chunk alone is larger than the limit, the clone never fits; when it is smaller, it fits once
// the asker lets its memory go. (Before, the copy's chunk was loaded whatever the state held, and
// the engine's next push onto the copy's thread, refused past twice the limit, raised where no
// handler was: Lua's panic ended the program.)
struct CloneLimitCase {
    const char* name;
    std::size_t limit;
    bool fitsWhenFreed;
};

const CloneLimitCase kCloneLimitCases[] = {
    {"ChunkLargerThanTheLimit", std::size_t{2} << 20, false},
    {"ChunkWithinTheLimit", std::size_t{12} << 20, true},
};

class CloneLimitTest : public HostileEmitterTest, public ::testing::WithParamInterface<CloneLimitCase> {};

TEST_P(CloneLimitTest, ACloneThatDoesNotFitIsARefusedCallAndTheProgramGoesOn)
{
    // About 3 MB of chunk, and more still once loaded into the state, whose top level returns at
    // once: running it takes no memory.
    Core::Ptr<ParticleEmitter> emitter = MakeEmitter("do return end\nlocal " + ConstantsFunction(300));
    ASSERT_TRUE(emitter->IsScriptEnabled());
    ASSERT_GT(emitter->GetLuaScript()->GetChunkSize(), 3000000);
    LuaScript* asker = MakeAsker(*emitter, "function Fill(bytes) hold = {} "
                                           "  for i = 1, bytes / 4096 do hold[i] = string.rep('y', 4096) .. i end end "
                                           "function Free() hold = nil end "
                                           "function CloneIt() copy = emitter:Clone() end "
                                           "function Ask() asked = select('#', emitter:GetPositionAndDirection(5)) end");
    lua_gc(GetMainScriptState(), LUA_GCCOLLECT, 0);
    SetScriptMemoryLimit(GetParam().limit);
    ASSERT_LT(GetScriptMemoryInUse(), GetParam().limit / 2);
    const std::size_t scripts = GetScripts().size();

    lua_pushnumber(asker->GetThread(), static_cast<double>(GetParam().limit - GetScriptMemoryInUse() - (256 << 10)));
    ASSERT_TRUE(asker->CallFunction("Fill", 1));
    log.clear();
    EXPECT_FALSE(asker->CallFunction("CloneIt"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("not enough memory"), std::string::npos) << log[0];
    EXPECT_EQ(GetScripts().size(), scripts);
    EXPECT_EQ(GetScriptEngineMemoryHeld(), 0u);
    EXPECT_TRUE(asker->CallFunction("Ask"));
    EXPECT_EQ(Text(asker, "asked"), "2");

    EXPECT_TRUE(asker->CallFunction("Free"));
    EXPECT_EQ(asker->CallFunction("CloneIt"), GetParam().fitsWhenFreed);
    EXPECT_EQ(GetScripts().size(), scripts + (GetParam().fitsWhenFreed ? 1 : 0));
    EXPECT_LE(GetScriptMemoryInUse() + GetScriptEngineMemoryHeld(), GetParam().limit);
    EXPECT_TRUE(asker->CallFunction("Ask"));
    DestroyScript(asker);
}

INSTANTIATE_TEST_SUITE_P(Emitters, CloneLimitTest, ::testing::ValuesIn(kCloneLimitCases),
                         [](const ::testing::TestParamInfo<CloneLimitCase>& info) { return info.param.name; });

// Five calls that each clone an emitter with a large script and drop the copy: each copy is freed
// (its script out of the engine's list, its charge given back) at the next safe point, so the
// scripts, the state's memory and the charges after the fifth call are those after the first.
// (Before, no one owned a script's copy of an emitter: every call left a copy, its script and its
// chunk for the rest of the run.)
TEST_F(HostileEmitterTest, CopiesAScriptDropsAreFreed)
{
    Core::Ptr<ParticleEmitter> emitter = MakeEmitter(ConstantsFunction(60));
    const std::size_t chunk = static_cast<std::size_t>(emitter->GetLuaScript()->GetChunkSize());
    LuaScript* asker = MakeAsker(*emitter, "function CloneAndDrop() local copy = emitter:Clone() end "
                                           "function CloneTenTimes() for i = 1, 10 do local copy = emitter:Clone() end end");
    lua_State* main = GetMainScriptState();
    lua_gc(main, LUA_GCCOLLECT, 0);
    const std::size_t scripts = GetScripts().size();
    const std::size_t state = GetScriptMemoryInUse();
    struct Held {
        std::size_t scripts, state, charged;
    };
    std::vector<Held> after;
    for (int call = 0; call < 5; ++call) {
        ASSERT_TRUE(asker->CallFunction("CloneAndDrop"));
        // The first collection takes the value, the second the keeper that held the copy for it.
        lua_gc(main, LUA_GCCOLLECT, 0);
        lua_gc(main, LUA_GCCOLLECT, 0);
        after.push_back({GetScripts().size(), GetScriptMemoryInUse(), GetScriptEngineMemoryHeld()});
    }
    // The copy of the last call waits for the next safe point; its chunk's copy is charged.
    EXPECT_EQ(after[0].scripts, scripts + 1);
    EXPECT_GE(after[0].charged, chunk);
    EXPECT_EQ(after[4].scripts, after[0].scripts);
    EXPECT_EQ(after[4].charged, after[0].charged);
    EXPECT_LE(after[4].state, after[0].state + (64 << 10));
    ReleaseDroppedClones();
    EXPECT_EQ(GetScripts().size(), scripts);
    EXPECT_EQ(GetScriptEngineMemoryHeld(), 0u);

    // Dropped copies are garbage: within one call, under a limit that holds three copies at most,
    // ten copies made and dropped in turn are all made.
    const std::size_t oneCopy = after[0].state - state + after[0].charged + chunk;
    SetScriptMemoryLimit(state + 3 * oneCopy);
    EXPECT_TRUE(asker->CallFunction("CloneTenTimes"));
    EXPECT_TRUE(log.empty()) << log.front();
    DestroyScript(asker);
}

std::vector<std::uint8_t> Bytes(Core::MemoryFile& file)
{
    return std::vector<std::uint8_t>(file.GetBuffer().GetData(), file.GetBuffer().GetData() + file.GetBuffer().GetSize());
}

TEST_F(ScriptedEmitterTest, SaveLoadSaveGivesTheSameBytesForEveryClass)
{
    std::vector<Core::Ptr<ParticleEmitter>> emitters = {
        VW_NEW(Test) ParticleEmitter(),
        VW_NEW(Test) PointEmitter(15, 30, Math::Point2D(1, 2)),
        VW_NEW(Test) LineEmitter(Math::Point2D(1, 2), Math::Point2D(3, 4)),
        VW_NEW(Test) CircleEmitter(Math::Point2D(5, 6), 7),
        VW_NEW(Test) DiskEmitter(Math::Point2D(8, 9), 10),
        VW_NEW(Test) RectangleEmitter(1, 2, 3, 4),
        VW_NEW(Test) FilledRectangleEmitter(5, 6, 7, 8),
    };
    // The base emitter carries a running script.
    emitters[0]->SetScript(m_name);
    emitters[0]->RunScript();
    for (auto& emitter : emitters) {
        SCOPED_TRACE(emitter->GetClassName());
        Core::MemoryFile out;
        out.WriteObject(emitter.Get());
        const std::vector<std::uint8_t> first = Bytes(out);
        Core::MemoryFile in(first.data(), static_cast<int>(first.size()));
        Core::Ptr<ParticleEmitter> loaded(in.ReadObject<ParticleEmitter>());
        ASSERT_FALSE(in.HasFailed()) << in.GetError();
        ASSERT_TRUE(loaded);
        Core::MemoryFile again;
        again.WriteObject(loaded.Get());
        EXPECT_EQ(Bytes(again), first);
        EXPECT_EQ(loaded->IsScriptEnabled(), emitter->IsScriptEnabled());
        if (emitter->IsScriptEnabled()) {
            // The script came back: it answers Emit and its Constructor ran.
            Math::Point2D p;
            Math::Vector2D d;
            loaded->Emit(1.0f, p, d);
            EXPECT_EQ(p, Math::Point2D(8, 8));
            EXPECT_EQ(Global(*loaded, "constructed"), 1.0);
        }
    }
}

TEST_F(ScriptedEmitterTest, LoadRefusesScriptNamesOutsideTheScriptsFolder)
{
    for (const char* name : {"..\\escape.lua", "sub/x.lua", "missing_script_file.lua"}) {
        Core::MemoryFile file;
        file.WriteBool(true);
        Core::WriteString(file, name);
        file.WriteBool(false);
        file.WriteBool(true);
        Core::MemoryFile in(file.GetBuffer().GetData(), file.GetBuffer().GetSize());
        Core::Ptr<ParticleEmitter> emitter(VW_NEW(Test) ParticleEmitter());
        emitter->Load(in);
        EXPECT_TRUE(in.HasFailed()) << name;
        EXPECT_EQ(emitter->GetLuaScript(), nullptr) << name;
    }
}

} // namespace
