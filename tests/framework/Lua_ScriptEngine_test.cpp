#include "framework/Lua_ScriptEngine.h"
#include "framework/Lua_ScriptLibrary.h"

#include "TestLogLines.h"
#include "TestNamedPipe.h"
#include "TestRefusingLedger.h"

#include "core/Core_Error.h"
#include "core/Core_Memory.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"

#include "collision/Collision_TileMap.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "math/Math_Circle2D.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_Ray2D.h"
#include "platform/PAL_Window.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::string g_caption;
std::string g_text;

void CaptureReport(const char* caption, const char* text)
{
    g_caption = caption;
    g_text = text;
}

using TestSupport::LogLines;

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class ScriptEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_caption.clear();
        g_text.clear();
        SetScriptErrorReporter(&CaptureReport);
        Core::ResetProcessState();
        // A parameterised test's name holds a '/', which would make a folder whose parent outlives it.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '_');
        directory = std::filesystem::temp_directory_path() /
                    ("vw_script_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + test);
        std::filesystem::create_directories(directory);
    }

    void TearDown() override
    {
        SetScriptErrorReporter(nullptr);
        Core::ResetProcessState();
        std::filesystem::remove_all(directory);
    }

    std::string WriteScript(const char* name, const std::string& text)
    {
        const std::string path = (directory / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The value of a global as the script's own code sees it.
    static double ScriptNumber(LuaScript* script, const char* name)
    {
        lua_State* thread = script->GetThread();
        lua_getglobal(thread, name);
        const double value = lua_tonumber(thread, -1);
        lua_pop(thread, 1);
        return value;
    }

    // Loads text the test expects to compile; a refusal fails with its reason.
    static ::testing::AssertionResult Loads(LuaScript* script, std::string_view code, const char* chunkName)
    {
        std::string error;
        if (script->LoadText(code.data(), code.size(), chunkName, error))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << error;
    }

    // Runs code in the script's environment; "" on success, else the error.
    static std::string RunIn(LuaScript* script, const char* code)
    {
        lua_State* thread = script->GetThread();
        if (luaL_loadstring(thread, code) != 0 || lua_pcall(thread, 0, 0, 0) != 0) {
            std::string message = lua_tostring(thread, -1);
            lua_pop(thread, 1);
            return message;
        }
        return "";
    }

    std::filesystem::path directory;
};

TEST_F(ScriptEngineTest, EachScriptSeesItsOwnGlobalsOverTheSharedOnes)
{
    lua_State* main = GetMainScriptState();
    lua_pushnumber(main, 9);
    lua_setglobal(main, "shared");

    LuaScript* first = CreateScript();
    LuaScript* second = CreateScript();
    const char* firstCode = "x = 1 function Get() y = x + shared end";
    ASSERT_TRUE(Loads(first, firstCode, "first"));
    ASSERT_TRUE(Loads(second, "x = 2", "second"));
    EXPECT_FALSE(first->IsNotLoaded());

    EXPECT_TRUE(first->CallFunction("Get"));
    EXPECT_FALSE(second->CallFunction("Get"));
    EXPECT_EQ(ScriptNumber(first, "x"), 1);
    EXPECT_EQ(ScriptNumber(second, "x"), 2);
    EXPECT_EQ(ScriptNumber(first, "y"), 10);
    lua_getglobal(main, "x");
    EXPECT_TRUE(lua_isnil(main, -1));
    lua_pop(main, 1);
    EXPECT_EQ(LuaScript::FromThread(first->GetThread()), first);
    EXPECT_EQ(LuaScript::FromThread(second->GetThread()), second);
}

TEST_F(ScriptEngineTest, HooksGetArgumentsAndAnErrorEndsOnlyItsCall)
{
    LuaScript* script = CreateScript();
    const char* code = "total = 0 function Update(dt) total = total + dt end function Bad() error('boom') end";
    ASSERT_TRUE(Loads(script, code, "hooks"));
    lua_State* thread = script->GetThread();
    const int top = lua_gettop(thread);
    for (int i = 0; i < 3; ++i) {
        lua_pushnumber(thread, 0.5);
        EXPECT_TRUE(script->CallFunction("Update", 1));
    }
    EXPECT_FALSE(script->CallFunction("Bad"));
    lua_pushnumber(thread, 1);
    EXPECT_FALSE(script->CallFunction("Missing", 1));
    EXPECT_EQ(ScriptNumber(script, "total"), 1.5);
    EXPECT_EQ(lua_gettop(thread), top);
}

TEST_F(ScriptEngineTest, TheSecondLoadOfAFileComesFromTheCachedChunk)
{
    const std::string path = WriteScript("counter.lua", "count = (count or 0) + 10");
    LuaScript* first = CreateScript();
    first->LoadFile(path.c_str());
    ASSERT_FALSE(first->IsNotLoaded());
    ASSERT_GT(first->GetChunkSize(), 0);
    EXPECT_EQ(first->GetChunk()[0], 0x1B);
    EXPECT_EQ(FindScript(path.c_str()), first);

    // Without the file, the copy can only come from the chunk.
    std::filesystem::remove(path);
    LuaScript* second = CreateScript();
    second->LoadFromScript(FindScript(path.c_str()));
    EXPECT_FALSE(second->IsNotLoaded());
    EXPECT_TRUE(second->GetFileName().empty());
    EXPECT_EQ(ScriptNumber(second, "count"), 10);
    EXPECT_EQ(FindScript(path.c_str()), first);
    EXPECT_TRUE(g_text.empty());

    // A source without a chunk loads nothing.
    LuaScript* third = CreateScript();
    third->LoadFromScript(CreateScript());
    EXPECT_TRUE(third->IsNotLoaded());
}

TEST_F(ScriptEngineTest, ACompileErrorIsReportedAndAsksTheLoopToQuit)
{
    const std::string path = WriteScript("broken.lua", "function Update(\n  x = \n");
    LuaScript* script = CreateScript();
    script->LoadFile(path.c_str());
    EXPECT_EQ(g_caption, "Script Error");
    EXPECT_NE(g_text.find("broken.lua:"), std::string::npos) << g_text;
    EXPECT_TRUE(script->IsNotLoaded());
    EXPECT_EQ(script->GetChunkSize(), 0);
    EXPECT_FALSE(PAL::PumpMessages());

    Core::ResetProcessState();
    g_text.clear();
    LuaScript* missing = CreateScript();
    missing->LoadFile((directory / "nothing.lua").string().c_str());
    EXPECT_NE(g_text.find("cannot open"), std::string::npos) << g_text;
    EXPECT_TRUE(missing->IsNotLoaded());
    EXPECT_FALSE(PAL::PumpMessages());

    // A named pipe in the script's place is refused at once, not waited on.
    Core::ResetProcessState();
    g_text.clear();
    TestSupport::NamedPipe pipe((directory / "piped.lua").string());
    ASSERT_TRUE(pipe.IsMade());
    LuaScript* piped = CreateScript();
    piped->LoadFile((directory / "piped.lua").string().c_str());
    EXPECT_NE(g_text.find("not a regular file (a named pipe)"), std::string::npos) << g_text;
    EXPECT_TRUE(piped->IsNotLoaded());
    EXPECT_FALSE(PAL::PumpMessages());

    // The platform's box, in its non-interactive mode.
    Core::ResetProcessState();
    SetScriptErrorReporter(nullptr);
    setenv("VW_MESSAGEBOX", "stderr", 1);
    ::testing::internal::CaptureStderr();
    CreateScript()->LoadFile(path.c_str());
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("Script Error"), std::string::npos) << output;
    EXPECT_NE(output.find("broken.lua:"), std::string::npos) << output;
    EXPECT_FALSE(PAL::PumpMessages());
}

// What a script is made of by its loads: its names, what its lines count by, its chunk, and the
// file it is found by.
struct LoadedScript {
    std::string fileName;
    std::string name;
    std::string logKey;
    std::vector<std::uint8_t> chunk;
    LuaScript* foundByFirst = nullptr;
    LuaScript* foundBySecond = nullptr;

    bool operator==(const LoadedScript&) const = default;
};

// A load that memory refuses part way leaves the script as it was. LoadFile of another file and
// LoadText, with the k-th block they allocate refused, for every k until one runs whole: each
// refused load leaves the file name, the name, the log key, the chunk and the file the script is
// found by as they were, and the one that runs whole takes them all. (A LoadFile that took the new
// names before it compiled left a script named after a file whose chunk it never took.)
TEST_F(ScriptEngineTest, ALoadRefusedPartWayLeavesTheScriptAsItWas)
{
    const std::string first = WriteScript("first.lua", "a = 1");
    const std::string second = WriteScript("second.lua", "b = 2 c = 3");
    const std::string text = "d = 4 e = 5 f = 6";
    // It outlives what the loads that ran whole charged to it.
    static auto* ledger = new TestSupport::RefusingLedger();
    LuaScript* script = CreateScript();
    auto snapshot = [&] {
        const std::uint8_t* chunk = script->GetChunk();
        return LoadedScript{script->GetFileName().c_str(), script->GetName().c_str(), script->GetLogKey().c_str(),
                            std::vector<std::uint8_t>(chunk, chunk + script->GetChunkSize()), FindScript(first.c_str()),
                            FindScript(second.c_str())};
    };
    const std::function<void()> loads[] = {
        [&] { script->LoadFile(second.c_str()); },
        [&] {
            std::string error;
            EXPECT_TRUE(script->LoadText(text.data(), text.size(), "the text of a saved game", error)) << error;
        },
    };
    for (std::size_t load = 0; load < std::size(loads); ++load) {
        SCOPED_TRACE(load == 0 ? "LoadFile" : "LoadText");
        script->LoadFile(first.c_str());
        const LoadedScript before = snapshot();
        ASSERT_EQ(before.foundByFirst, script);
        std::size_t k = 0;
        for (;; ++k) {
            ledger->Arm(k);
            try {
                const Core::ChargeAllocations charged(ledger);
                loads[load]();
            } catch (const std::bad_alloc&) {
                ASSERT_TRUE(ledger->HasRefused()) << k;
            }
            const bool refused = ledger->HasRefused();
            ledger->Arm(TestSupport::RefusingLedger::kNothingRefused);
            const LoadedScript after = snapshot();
            if (!refused || after != before) {
                // Whole: the load took all it made.
                EXPECT_TRUE(after.chunk != before.chunk) << "the chunk stayed the old one, block " << k;
                EXPECT_NE(after.name, before.name) << k;
                EXPECT_NE(after.logKey, before.logKey) << k;
                EXPECT_EQ(after.fileName, load == 0 ? second : first) << k;
                EXPECT_EQ(after.foundByFirst, load == 0 ? nullptr : script) << k;
                EXPECT_EQ(after.foundBySecond, load == 0 ? script : nullptr) << k;
                break;
            }
        }
        // The walk met the load's blocks.
        EXPECT_GE(k, 3u);
    }
}

TEST_F(ScriptEngineTest, PrecompiledChunksAreRefused)
{
    // A genuine chunk, dumped by Lua itself.
    LuaScript* source = CreateScript();
    ASSERT_TRUE(Loads(source, "marker = 1", "source"));
    const std::string chunk(reinterpret_cast<const char*>(source->GetChunk()), source->GetChunkSize());

    const std::string path = WriteScript("compiled.lua", chunk);
    LuaScript* fromFile = CreateScript();
    fromFile->LoadFile(path.c_str());
    EXPECT_EQ(g_caption, "Script Error");
    EXPECT_NE(g_text.find("binary chunks are refused"), std::string::npos) << g_text;
    EXPECT_TRUE(fromFile->IsNotLoaded());

    LuaScript* fromText = CreateScript();
    std::string error;
    EXPECT_FALSE(fromText->LoadText(chunk.data(), chunk.size(), "save", error));
    EXPECT_EQ(error, "binary chunks are refused");
    EXPECT_TRUE(fromText->IsNotLoaded());

    // Scripts cannot load one either, nor reach files.
    lua_State* main = GetMainScriptState();
    lua_pushlstring(main, chunk.data(), chunk.size());
    lua_setglobal(main, "chunk");
    LuaScript* script = CreateScript();
    EXPECT_EQ(RunIn(script, "local f, e = loadstring(chunk) assert(f == nil and e == 'binary chunks are refused') "
                            "assert(loadstring('return 1')() == 1) "
                            "assert(load == nil and loadfile == nil and dofile == nil and io == nil and os == nil)"),
              "");
}

TEST_F(ScriptEngineTest, CreateAndDestroyLeaveTheMainStateAsItWas)
{
    lua_State* main = GetMainScriptState();
    LuaScript* keeper = CreateScript();
    const int top = lua_gettop(main);
    lua_gc(main, LUA_GCCOLLECT, 0);
    const int kilobytes = lua_gc(main, LUA_GCCOUNT, 0);
    for (int i = 0; i < 10000; ++i) {
        LuaScript* script = CreateScript();
        ASSERT_TRUE(Loads(script, "x = 1", "cycle"));
        DestroyScript(script);
    }
    lua_gc(main, LUA_GCCOLLECT, 0);
    EXPECT_EQ(lua_gettop(main), top);
    EXPECT_LT(lua_gc(main, LUA_GCCOUNT, 0), kilobytes + 64);
    ASSERT_EQ(GetScripts().size(), 1u);
    EXPECT_EQ(GetScripts()[0], keeper);

    // A script that is not in the list is left alone.
    LuaScript stray;
    DestroyScript(&stray);
    EXPECT_FALSE(stray.IsReleased());
    EXPECT_EQ(GetScripts().size(), 1u);
}

int DestroyOwnScript(lua_State* state)
{
    DestroyScript(LuaScript::FromThread(state));
    lua_gc(state, LUA_GCCOLLECT, 0);
    return 0;
}

TEST_F(ScriptEngineTest, AScriptDestroyedWhileItRunsKeepsItsThreadUntilTheCallReturns)
{
    lua_register(GetMainScriptState(), "DestroyOwnScript", &DestroyOwnScript);
    LuaScript* script = CreateScript();
    const char* code = "function Destroy() DestroyOwnScript() local t = {} for i = 1, 1000 do t[i] = {i} end end";
    ASSERT_TRUE(Loads(script, code, "self destroying"));
    EXPECT_TRUE(script->CallFunction("Destroy"));
    EXPECT_TRUE(GetScripts().empty());
    lua_gc(GetMainScriptState(), LUA_GCCOLLECT, 0);
}

// The orders in which many scripts are destroyed below.
struct DestroyOrder {
    const char* name;
    // The indices 0 to count - 1, in the order they are destroyed.
    std::vector<std::size_t> (*arrange)(std::size_t count);
};

std::vector<std::size_t> Indices(std::size_t count)
{
    std::vector<std::size_t> indices(count);
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    return indices;
}

const DestroyOrder kDestroyOrders[] = {
    {"FirstCreatedFirst", &Indices},
    {"LastCreatedFirst",
     [](std::size_t count) {
         std::vector<std::size_t> indices = Indices(count);
         std::reverse(indices.begin(), indices.end());
         return indices;
     }},
    {"EveryOtherOneFirst",
     [](std::size_t count) {
         std::vector<std::size_t> indices = Indices(count);
         std::stable_partition(indices.begin(), indices.end(), [](std::size_t i) { return i % 2 == 0; });
         return indices;
     }},
    {"Shuffled",
     [](std::size_t count) {
         std::vector<std::size_t> indices = Indices(count);
         std::mt19937 random(20240607);
         std::shuffle(indices.begin(), indices.end(), random);
         return indices;
     }},
};

class ManyScriptsTest : public ScriptEngineTest, public ::testing::WithParamInterface<DestroyOrder> {};

// Thousands of scripts, every eighth loaded from one of four files, destroyed one at a time, with
// more made halfway: at every quarter the rest are listed in creation order, each file's first
// script (one has moved to another file) is what FindScript finds, and each thread still names its
// script. Destroying a script again does nothing: its address is only compared.
TEST_P(ManyScriptsTest, TheRestStayListedInOrderAndFound)
{
    constexpr std::size_t kScripts = 2048;
    constexpr std::size_t kFiles = 4;
    std::vector<std::string> files;
    for (std::size_t f = 0; f < kFiles; ++f)
        files.push_back(WriteScript(("file" + std::to_string(f) + ".lua").c_str(), "file = " + std::to_string(f)));

    // Every script made, the file it loaded last (kFiles: none) and whether it is still listed.
    struct Made {
        LuaScript* script;
        std::size_t file;
        bool listed;
    };
    std::vector<Made> made;
    const auto make = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t number = made.size();
            made.push_back({CreateScript(), kFiles, true});
            if (number % 8 == 3) {
                made.back().file = number / 8 % kFiles;
                made.back().script->LoadFile(files[made.back().file].c_str());
            }
        }
    };
    const auto check = [&](const std::string& when) {
        SCOPED_TRACE(when);
        std::vector<LuaScript*> expected;
        for (const Made& script : made) {
            if (script.listed)
                expected.push_back(script.script);
        }
        for (std::size_t f = 0; f < kFiles; ++f) {
            const auto first = std::find_if(made.begin(), made.end(),
                                            [f](const Made& script) { return script.listed && script.file == f; });
            EXPECT_EQ(FindScript(files[f].c_str()), first == made.end() ? nullptr : first->script) << files[f];
        }
        const auto lost = std::count_if(expected.begin(), expected.end(), [](LuaScript* script) {
            return LuaScript::FromThread(script->GetThread()) != script;
        });
        EXPECT_EQ(lost, 0) << "threads that no longer name their script";
        std::vector<LuaScript*> listed;
        for (const Core::Ptr<LuaScript>& script : GetScripts())
            listed.push_back(script.Get());
        ASSERT_EQ(listed.size(), expected.size());
        const auto difference = std::mismatch(listed.begin(), listed.end(), expected.begin());
        EXPECT_EQ(difference.first, listed.end()) << "first difference at " << (difference.first - listed.begin());
    };

    make(kScripts);
    // The first script of file 0 loads file 2: it is now the first of file 2, and no longer of file 0.
    ASSERT_EQ(made[3].file, 0u);
    made[3].script->LoadFile(files[2].c_str());
    made[3].file = 2;
    check("once made");
    const std::vector<std::size_t> order = GetParam().arrange(kScripts);
    for (std::size_t k = 0; k < order.size(); ++k) {
        Made& gone = made[order[k]];
        DestroyScript(gone.script);
        gone.listed = false;
        DestroyScript(gone.script);
        if ((k + 1) % (kScripts / 4) == 0)
            check("after " + std::to_string(k + 1) + " destroyed");
        if (k + 1 == kScripts / 2) {
            make(kScripts / 4);
            check("after more were made");
        }
    }
    EXPECT_EQ(GetScripts().size(), kScripts / 4);
}

INSTANTIATE_TEST_SUITE_P(Orders, ManyScriptsTest, ::testing::ValuesIn(kDestroyOrders),
                         [](const ::testing::TestParamInfo<DestroyOrder>& info) { return info.param.name; });

int DestroyOtherScripts(lua_State* state)
{
    const LuaScript* self = LuaScript::FromThread(state);
    std::vector<LuaScript*> others;
    for (const Core::Ptr<LuaScript>& script : GetScripts()) {
        if (script.Get() != self)
            others.push_back(script.Get());
    }
    for (LuaScript* other : others)
        DestroyScript(other);
    return 0;
}

// A script in the middle of the list destroys every other one while it runs, first-created first,
// so the list is compacted under it: it runs on, stays listed, becomes its file's first script and
// its thread still names it; the others' threads are let go once the call has returned.
TEST_F(ScriptEngineTest, AScriptThatDestroysAllOthersWhileItRunsGoesOn)
{
    lua_State* main = GetMainScriptState();
    lua_register(main, "DestroyOtherScripts", &DestroyOtherScripts);
    const std::string path = WriteScript("survivor.lua", "function Run() DestroyOtherScripts() "
                                                         "local t = {} for i = 1, 1000 do t[i] = {i} end ran = #t end");
    lua_gc(main, LUA_GCCOLLECT, 0);
    const int kilobytes = lua_gc(main, LUA_GCCOUNT, 0);
    std::vector<LuaScript*> earlier;
    for (int i = 0; i < 500; ++i)
        earlier.push_back(CreateScript());
    earlier[7]->LoadFile(path.c_str());
    LuaScript* survivor = CreateScript();
    survivor->LoadFile(path.c_str());
    for (int i = 0; i < 500; ++i)
        CreateScript();
    ASSERT_EQ(FindScript(path.c_str()), earlier[7]);

    EXPECT_TRUE(survivor->CallFunction("Run"));
    EXPECT_EQ(ScriptNumber(survivor, "ran"), 1000);
    ASSERT_EQ(GetScripts().size(), 1u);
    EXPECT_EQ(GetScripts()[0], survivor);
    EXPECT_EQ(FindScript(path.c_str()), survivor);
    EXPECT_EQ(LuaScript::FromThread(survivor->GetThread()), survivor);
    lua_gc(main, LUA_GCCOLLECT, 0);
    EXPECT_LT(lua_gc(main, LUA_GCCOUNT, 0), kilobytes + 256);
}

TEST_F(ScriptEngineTest, ScriptsCannotBreakTheEngineOrOneAnother)
{
    LuaScript* attacker = CreateScript();
    LuaScript* victim = CreateScript();
    // The shared globals are reachable through _G; write over everything the engine used to
    // find there, the thread-to-script entries included.
    const char* code = "CreatePoint = function() error('broken') end "
                       "_G.CreatePoint = function() error('broken') end "
                       "_G.CreateColor = nil "
                       "for k, v in pairs(_G) do if type(k) == 'userdata' then _G[k] = 'not a script' end end "
                       "_G[1] = 1";
    ASSERT_TRUE(Loads(attacker, code, "attacker"));
    EXPECT_EQ(LuaScript::FromThread(attacker->GetThread()), attacker);
    EXPECT_EQ(LuaScript::FromThread(victim->GetThread()), victim);
    EXPECT_EQ(LuaScript::FromThread(GetMainScriptState()), nullptr);

    // The engine's values still come from its own constructors.
    lua_State* thread = victim->GetThread();
    Core::PushPoint2D(thread, 2, 3);
    lua_getfield(thread, -1, "className");
    EXPECT_STREQ(lua_tostring(thread, -1), "Point2D");
    lua_pop(thread, 2);
    Core::PushColor(thread, 1, 0, 0, 1);
    lua_getfield(thread, -1, "className");
    EXPECT_STREQ(lua_tostring(thread, -1), "Color");
    lua_pop(thread, 2);
    EXPECT_EQ(g_text, "");
}

// Whatever a script writes over, through its globals, "_G", the library tables, the metatable of
// strings or its environment's metatable, changes its own view only.
TEST_F(ScriptEngineTest, AScriptChangesOnlyItsOwnViewOfWhatScriptsShare)
{
    LuaScript* attacker = CreateScript();
    LuaScript* victim = CreateScript();
    ASSERT_EQ(RunIn(attacker, "local evil = function() return 'evil' end "
                              "CreatePoint = evil _G.CreatePoint = evil _G.CreateColor = nil "
                              "string.find = evil string.upper = evil rawset(string, 'len', evil) "
                              "math.floor = evil table.insert = nil coroutine.create = nil "
                              "function string.trim(s) return (s:gsub('^ +', '')) end "
                              "assert(getmetatable('') == false and getmetatable(_G) == false) "
                              "assert(not pcall(setmetatable, _G, {})) "
                              "assert(getfenv(print) == _G and getfenv(0) == _G) "
                              "assert(('a'):upper() == 'evil' and ('  a'):trim() == 'a')"),
              "");
    EXPECT_EQ(RunIn(victim, "assert(CreatePoint().className == 'Point2D' and CreateColor ~= nil) "
                            "assert(string.find('abc', 'b') == 2 and ('abc'):find('b') == 2) "
                            "assert(('x'):upper() == 'X' and ('xy'):len() == 2 and string.len('xy') == 2) "
                            "assert(math.floor(1.5) == 1 and table.insert ~= nil and coroutine.create ~= nil) "
                            "assert(string.trim == nil and not pcall(function() return ('  a'):trim() end)) "
                            "local names = 0 for k in pairs(string) do names = names + 1 end assert(names > 10)"),
              "");
    // Scripts made after the attack see the engine's tables too, and so does the engine.
    EXPECT_EQ(RunIn(CreateScript(), "assert(string.upper('a') == 'A' and CreatePoint().className == 'Point2D')"), "");
    lua_State* main = GetMainScriptState();
    ASSERT_EQ(luaL_dostring(main, "assert(string.find('abc', 'c') == 3 and ('a'):upper() == 'A') "
                                  "assert(CreatePoint().className == 'Point2D' and CreateColor ~= nil)"),
              0)
        << lua_tostring(main, -1);
}

// The string library's matcher recurses once per repetition item, on the C stack: a pattern with
// too many is a script error; a plain search and patterns of a real size still work.
TEST_F(ScriptEngineTest, APatternTooComplexIsAScriptError)
{
    LuaScript* script = CreateScript();
    EXPECT_EQ(RunIn(script, "local s = ('a'):rep(150000) local p = ('a?'):rep(150000) "
                            "for _, call in ipairs({function() return s:find(p) end, "
                            "                       function() return string.match(s, p) end, "
                            "                       function() return string.gmatch(s, p) end, "
                            "                       function() return s:gsub(p, '') end}) do "
                            "  local ok, e = pcall(call) "
                            "  assert(not ok and e:find('pattern too complex', 1, true), e) "
                            "end "
                            "assert(s:find(p, 1, true) == nil) "
                            "assert(s:find(('a?'):rep(500)) == 1) "
                            "assert(select(2, s:gsub('a-a', '')) == 150000)"),
              "");
}

int CallInScript(LuaScript* script, const char* name, std::string& error)
{
    lua_State* thread = script->GetThread();
    lua_getglobal(thread, name);
    const int status = Core::CallScript(thread, 0, 0);
    error = status != 0 && lua_isstring(thread, -1) ? lua_tostring(thread, -1) : "";
    if (status != 0)
        lua_pop(thread, 1);
    return status;
}

// A loop without end is ended by the run-time budget of the call, with a script error; catching
// errors or running in a coroutine does not get past it, and each call has a budget of its own.
TEST_F(ScriptEngineTest, ALoopWithoutEndIsEndedAndTheScriptGoesOn)
{
    LuaScript* script = CreateScript();
    const char* code = "function Spin() while true do end end "
                       "function Catch() while true do pcall(function() while true do end end) end end "
                       "function Handle() xpcall(function() while true do end end, function() while true do end end) end "
                       "function HandleOnMemory() "
                       "  local ok, e = xpcall(function() local t = {} for i = 1, 1e9 do t[i] = i end end, "
                       "                       function() while true do end end) "
                       "  error(e, 0) "
                       "end "
                       "function InACoroutine() "
                       "  local ok, e = coroutine.resume(coroutine.create(function() while true do end end)) "
                       "  caught = e while true do end "
                       "end "
                       "count = 0 "
                       "function Tick() for i = 1, 4000000 do end count = count + 1 end";
    ASSERT_TRUE(Loads(script, code, "loops"));
    for (const char* name : {"Spin", "Catch", "InACoroutine", "Handle"}) {
        std::string error;
        EXPECT_NE(CallInScript(script, name, error), 0) << name;
        EXPECT_NE(error.find("script ran too long"), std::string::npos) << name << ": " << error;
    }
    // A handler that never returns, of an error raised between instructions that is no end of the
    // run (the script's memory spent), is not called either: the call ends at the run's bound.
    std::string error;
    EXPECT_NE(CallInScript(script, "HandleOnMemory", error), 0);
    EXPECT_TRUE(error.find("script ran too long") != std::string::npos || error.find("not enough memory") != std::string::npos)
        << error;
    // The resume that caught the coroutine's error is where the caller's run ended too.
    EXPECT_EQ(RunIn(script, "assert(caught == nil, caught)"), "");
    EXPECT_FALSE(script->CallFunction("Spin"));

    // More than one budget in all, less than one in each call.
    constexpr int kCalls = 15;
    static_assert(kCalls * 4000000L > Core::kScriptRunBudget);
    for (int i = 0; i < kCalls; ++i)
        ASSERT_TRUE(script->CallFunction("Tick")) << i;
    EXPECT_EQ(ScriptNumber(script, "count"), kCalls);
}

// An error raised while a script runs ends that call only, and is one line on the program's log with
// the script's name and Lua's message: for a file, text and a copy loaded from a file's script.
TEST_F(ScriptEngineTest, ARunTimeErrorIsReportedOnceWithTheScriptsName)
{
    LogLines log;
    const std::string path = WriteScript("faulty.lua", "function Bad() error('boom') end\n"
                                                       "function Good() end\n"
                                                       "error('at load')\n");
    LuaScript* script = CreateScript();
    script->LoadFile(path.c_str());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(StartsWith(log.lines[0], "script error in " + path + ": ")) << log.lines[0];
    EXPECT_TRUE(EndsWith(log.lines[0], "faulty.lua:3: at load")) << log.lines[0];
    EXPECT_FALSE(script->IsNotLoaded());

    EXPECT_FALSE(script->CallFunction("Bad"));
    EXPECT_TRUE(script->CallFunction("Good"));
    EXPECT_FALSE(script->CallFunction("Missing"));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(StartsWith(log.lines[1], "script error in " + path + ": ")) << log.lines[1];
    EXPECT_TRUE(EndsWith(log.lines[1], "faulty.lua:1: boom")) << log.lines[1];

    LuaScript* copy = CreateScript();
    copy->LoadFromScript(script);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_TRUE(StartsWith(log.lines[2], "script error in " + path + ": ")) << log.lines[2];

    ASSERT_TRUE(Loads(CreateScript(), "local t = nil t.x = 1", "chat"));
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[3], "script error in chat: [string \"chat\"]:1: attempt to index local 't' (a nil value)");
    // Compile errors keep their own report.
    EXPECT_TRUE(g_text.empty());
}

LuaScript* g_callee = nullptr;

int CallCallee(lua_State* state)
{
    return CallObjectFunction(g_callee, state);
}

// The run-time budget covers a call and every call made inside it: once spent, the calls around the
// one where it ran out fail with it too, and it is reported once, naming the script that ran out.
TEST_F(ScriptEngineTest, TheRunTimeBudgetIsReportedOnceForTheScriptThatRanOut)
{
    LogLines log;
    lua_register(GetMainScriptState(), "CallCallee", &CallCallee);
    g_callee = CreateScript();
    ASSERT_TRUE(Loads(g_callee, "function Spin() while true do end end", "callee"));
    LuaScript* caller = CreateScript();
    ASSERT_TRUE(Loads(caller, "function Run() CallCallee('Spin') while true do end end", "caller"));

    EXPECT_FALSE(caller->CallFunction("Run"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(StartsWith(log.lines[0], "script error in callee: ")) << log.lines[0];
    EXPECT_NE(log.lines[0].find("script ran too long"), std::string::npos) << log.lines[0];

    // The next call has a budget of its own and runs out the same way: counted, not reported again.
    EXPECT_FALSE(caller->CallFunction("Run"));
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(g_callee->GetUnreportedErrorCount(), 1);
    g_callee = nullptr;
}

// Scripts whose thread's globals are trapped: setfenv(0, t) makes t the thread's globals, and t's
// __index runs at every look-up the engine makes there, outside the script's own code. Run and
// Hello are t's own keys, so that the engine finds what it calls; any other name goes through the
// trap.
struct Trap {
    const char* name;
    const char* index;
    // The error the look-up reports; null: the run's bound ends it.
    const char* error;
};

const Trap kTraps[] = {
    {"Raises", "function() error('trapped') end", "trapped"},
    {"Loops", "function() while true do end end", nullptr},
    {"Allocates", "function() local t, s = {}, string.rep('x', 2^20) while true do t[#t + 1] = s .. #t end end",
     "not enough memory"},
    // Each comparison of two strings of 4 MiB of zero bytes is one slow instruction.
    {"Compares", "function() local s = string.rep('\\0', 2^22) while true do local less = s < s end end", nullptr},
};

std::string TrappedScript(const Trap& trap, const char* run)
{
    return std::string("function Hello() return 'hello' end ") + run +
           " setfenv(0, setmetatable({Run = Run, Hello = Hello}, {__index = " + trap.index + "}))";
}

// Another script calls the trapped one through "ObjectFunction", for a function it lacks, from its
// own thread and from a coroutine: the trap runs in the call made for it, which fails with a
// reported script error (or the run's bound), and the program goes on. (Lua ended the process
// before: the look-up ran the trap where no handler was.)
TEST_F(ScriptEngineTest, TrappedGlobalsFailTheCallThatLooksThemUp)
{
    lua_register(GetMainScriptState(), "CallCallee", &CallCallee);
    // The allocating trap reaches the memory limit long before the run's second of processor time,
    // whatever else the machine runs: a limit of 16 MiB above what the state holds keeps its work
    // (and that of the collections past the limit) small beside the second.
    SetScriptMemoryLimit(GetScriptMemoryInUse() + 16 * 1024 * 1024);
    const char* const callers[] = {
        "function Run() CallCallee('Missing') after = CallCallee('Hello', 1) end",
        "function Run() coroutine.resume(coroutine.create(function() CallCallee('Missing') end)) "
        "  after = CallCallee('Hello', 1) end",
    };
    for (const Trap& trap : kTraps) {
        for (const char* callerCode : callers) {
            SCOPED_TRACE(std::string(trap.name) + ": " + callerCode);
            LogLines log;
            g_callee = CreateScript();
            ASSERT_TRUE(Loads(g_callee, TrappedScript(trap, "function Run() end"), "trapped"));
            LuaScript* caller = CreateScript();
            ASSERT_TRUE(Loads(caller, callerCode, "caller"));
            const double before = ThreadSeconds();
            const bool called = caller->CallFunction("Run");
            EXPECT_LT(ThreadSeconds() - before, 2.0);
            ASSERT_FALSE(log.lines.empty());
            EXPECT_TRUE(StartsWith(log.lines[0], "script error in trapped: ")) << log.lines[0];
            if (trap.error) {
                // The trap's error fails the look-up alone: the caller goes on and Hello is found.
                EXPECT_TRUE(called);
                EXPECT_NE(log.lines[0].find(trap.error), std::string::npos) << log.lines[0];
                EXPECT_EQ(RunIn(caller, "assert(after == 'hello', after)"), "");
            } else {
                // The run ran out: the caller stops too.
                EXPECT_FALSE(called);
                EXPECT_NE(log.lines[0].find("script ran too long"), std::string::npos) << log.lines[0];
                EXPECT_EQ(RunIn(caller, "assert(after == nil)"), "");
            }
            // What the trap made is garbage the collector takes back.
            lua_gc(GetMainScriptState(), LUA_GCCOLLECT, 0);
            EXPECT_LE(GetScriptMemoryInUse(), GetScriptMemoryLimit());
            LuaScript* other = CreateScript();
            ASSERT_TRUE(Loads(other, "function Fine() fine = 1 end", "other"));
            EXPECT_TRUE(other->CallFunction("Fine"));
            DestroyScript(caller);
            DestroyScript(g_callee);
            DestroyScript(other);
            g_callee = nullptr;
        }
    }
}

// A level script that calls itself through "ObjectFunction" from a coroutine, with its globals
// trapped: the trap's error, or the run's, used to leap across the coroutine's resume, which left
// the coroutine watched after the script dropped it and the collector freed it (the watchdog then
// wrote into freed memory and never stopped the thread that ran). Each of these runs without end;
// each ends at the run's time limit or budget, with its error reported, within two seconds of
// processor time, and the sanitizer builds see no fault. The budget is out of the way: the time
// limit, which the watchdog enforces, ends them.
struct DanglingThread {
    const char* name;
    std::size_t trap;
    const char* run;
};

// clang-format off
const DanglingThread kDanglingThreads[] = {
    // The coroutine is collected at once, and the run goes on in slow instructions (comparisons of
    // two strings of 4 MiB of zero bytes), which only a thread's hook set from outside stops soon.
    {"ErrorCaughtByPcall", 0,
     "function Run() "
     "  pcall(coroutine.resume, coroutine.create(function() CallCallee('Missing') end)) collectgarbage() "
     "  local s = string.rep('\\0', 2^22) while true do local less = s < s end "
     "end"},
    {"ErrorCaughtByTheResume", 0,
     "function Run() while true do "
     "  coroutine.resume(coroutine.create(function() CallCallee('Missing') end)) local garbage = {} "
     "end end"},
    {"ErrorInNestedCoroutines", 0,
     "function Run() while true do "
     "  local inner = function() pcall(CallCallee, 'Missing') coroutine.yield() end "
     "  coroutine.wrap(function() coroutine.resume(coroutine.create(inner)) CallCallee('Missing') end)() "
     "  collectgarbage('step') "
     "end end"},
    {"SlowLookUp", 3,
     "function Run() "
     "  pcall(coroutine.resume, coroutine.create(function() CallCallee('Missing') end)) "
     "  while true do local garbage = {} end "
     "end"},
};
// clang-format on

class DanglingThreadTest : public ScriptEngineTest, public ::testing::WithParamInterface<DanglingThread> {};

TEST_P(DanglingThreadTest, EndsAtTheRunsBoundWithoutAFault)
{
    LogLines log;
    lua_register(GetMainScriptState(), "CallCallee", &CallCallee);
    g_callee = CreateScript();
    ASSERT_TRUE(Loads(g_callee, TrappedScript(kTraps[GetParam().trap], GetParam().run), "level"));
    Core::SetScriptRunLimits(Core::kScriptRunBudget * 1000, Core::kScriptTimeLimit);
    const double before = ThreadSeconds();
    EXPECT_FALSE(g_callee->CallFunction("Run"));
    const double spent = ThreadSeconds() - before;
    EXPECT_LT(spent, 2.0);
    const auto ranOut = std::find_if(log.lines.begin(), log.lines.end(), [](const std::string& line) {
        return StartsWith(line, "script error in level: ") && line.find("script ran too long") != std::string::npos;
    });
    EXPECT_NE(ranOut, log.lines.end());

    // The watchdog watches the threads that run now: another script's loop ends at the time limit.
    Core::SetScriptRunLimits(Core::kScriptRunBudget * 1000, 200.0);
    LuaScript* other = CreateScript();
    ASSERT_TRUE(Loads(other, "function Spin() while true do end end function Fine() fine = 1 end", "other"));
    lua_gc(GetMainScriptState(), LUA_GCCOLLECT, 0);
    EXPECT_FALSE(other->CallFunction("Spin"));
    EXPECT_TRUE(other->CallFunction("Fine"));
    EXPECT_EQ(ScriptNumber(other, "fine"), 1);
    g_callee = nullptr;
    std::printf("%s ended after %.3f s of processor time\n", GetParam().name, spent);
}

INSTANTIATE_TEST_SUITE_P(Scripts, DanglingThreadTest, ::testing::ValuesIn(kDanglingThreads),
                         [](const ::testing::TestParamInfo<DanglingThread>& info) { return info.param.name; });

// A budget or time error caught inside a run, by coroutine.resume, by pcall or around another
// script's call, ends the call all the same: the caller stops at its next instruction, the call
// fails, and the error is on the log. (The caller ran on for up to a slice and the call returned
// success before.)
TEST_F(ScriptEngineTest, ARunOutCaughtInsideTheRunStillFailsTheCall)
{
    lua_register(GetMainScriptState(), "CallCallee", &CallCallee);
    const char* const catchers[] = {
        "function Run() coroutine.resume(coroutine.create(function() while true do end end)) ranOn = true end",
        "function Run() pcall(coroutine.wrap(function() while true do end end)) ranOn = true end",
        "function Run() pcall(function() while true do end end) ranOn = true end",
        "function Run() CallCallee('Spin') ranOn = true end",
    };
    struct Limits {
        long steps;
        double milliseconds;
    };
    // The budget alone, then the time limit alone.
    for (const Limits limits : {Limits{200000, 1e9}, Limits{Core::kScriptRunBudget * 1000, 100.0}}) {
        for (const char* code : catchers) {
            SCOPED_TRACE(std::string(code) + " with a limit of " +
                         (limits.milliseconds < 1e9 ? "time" : "steps"));
            LogLines log;
            Core::SetScriptRunLimits(limits.steps, limits.milliseconds);
            g_callee = CreateScript();
            ASSERT_TRUE(Loads(g_callee, "function Spin() while true do end end", "callee"));
            LuaScript* script = CreateScript();
            ASSERT_TRUE(Loads(script, code, "catcher"));
            EXPECT_FALSE(script->CallFunction("Run"));
            EXPECT_EQ(RunIn(script, "assert(ranOn == nil)"), "");
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_NE(log.lines[0].find("script ran too long"), std::string::npos) << log.lines[0];
            DestroyScript(script);
            DestroyScript(g_callee);
            g_callee = nullptr;
        }
    }
}

// A resume refused because the budget is spent leaves the coroutine as it was: its next resume, in
// a later call, starts it with that resume's arguments. (The refused resume had already moved its
// arguments in, and the next one called the first argument.)
TEST_F(ScriptEngineTest, AResumeRefusedForTheBudgetLeavesTheCoroutineAsItWas)
{
    LuaScript* script = CreateScript();
    ASSERT_TRUE(Loads(script, "co = coroutine.create(function(a, b) return a .. b end) "
                              "function Resume(a, b) ok, result = coroutine.resume(co, a, b) end",
                      "resumer"));
    // Less than the entry of a coroutine: the resume is the first thing the budget refuses.
    Core::SetScriptRunLimits(Core::kScriptFirstLook / 2, Core::kScriptTimeLimit);
    lua_State* thread = script->GetThread();
    lua_pushliteral(thread, "refused");
    lua_pushliteral(thread, "!");
    EXPECT_FALSE(script->CallFunction("Resume", 2));
    EXPECT_EQ(RunIn(script, "assert(ok == nil and coroutine.status(co) == 'suspended')"), "");

    Core::SetScriptRunLimits(Core::kScriptRunBudget, Core::kScriptTimeLimit);
    lua_pushliteral(thread, "second");
    lua_pushliteral(thread, "?");
    EXPECT_TRUE(script->CallFunction("Resume", 2));
    EXPECT_EQ(RunIn(script, "assert(ok == true, result) assert(result == 'second?', result)"), "");
}

int WorkLeft(lua_State* state)
{
    lua_pushnumber(state, static_cast<lua_Number>(Core::GetScriptWorkLeft()));
    return 1;
}

// One library call between two instructions can do a great deal of work: a million matching
// steps, megabytes made. The run's budget sees that work, so loops of such calls end at the budget
// like loops of instructions, after the same number of calls on every machine (here with a small
// budget, and a time limit out of the way, so that only the budget decides), and the script goes
// on at its next call.
TEST_F(ScriptEngineTest, LoopsOfLibraryCallsEndAtTheRunBudget)
{
    LogLines log;
    constexpr long kBudget = 2000000;
    Core::SetScriptRunLimits(kBudget, 1e9);
    lua_register(GetMainScriptState(), "WorkLeft", &WorkLeft);
    const char* code = "text = string.rep('a', 2^20) "
                       "local subject, pattern = string.rep('a', 9), string.rep('a*', 9) .. 'b' "
                       "function FindCost() local left = WorkLeft() subject:find(pattern) cost = left - WorkLeft() end "
                       "function Finds() n = 0 while true do subject:find(pattern) n = n + 1 end end "
                       "function Words() "
                       "  n = 0 local t = string.rep('word ', 200) "
                       "  while true do for w in t:gmatch('%a+') do n = n + 1 end end "
                       "end "
                       "function Uppers() n = 0 while true do local u = text:upper() n = n + 1 end end "
                       "function Fine() fine = #text:lower() end";
    LuaScript* costs = CreateScript();
    ASSERT_TRUE(Loads(costs, code, "costs"));
    ASSERT_TRUE(costs->CallFunction("FindCost"));
    const auto findCost = static_cast<long>(ScriptNumber(costs, "cost"));
    ASSERT_GT(findCost, kBudget / 10);

    const std::string ranOut = "script ran too long: more than " + std::to_string(kBudget) + " steps in one call";
    struct Case {
        const char* function;
        long calls; // the calls made before the budget ran out; 0: the same on a second run
    };
    const Case cases[] = {
        {"Finds", kBudget / findCost},
        {"Words", 0},
        {"Uppers", kBudget / (1 + (1 << 20) / kScriptBytesPerStep)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // A script each: a script reports a message once.
        LuaScript* script = CreateScript();
        ASSERT_TRUE(Loads(script, code, "loops"));
        log.lines.clear();
        EXPECT_FALSE(script->CallFunction(c.function));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(StartsWith(log.lines[0], "script error in loops: ")) << log.lines[0];
        EXPECT_TRUE(EndsWith(log.lines[0], ranOut)) << log.lines[0];
        const double calls = ScriptNumber(script, "n");
        if (c.calls > 0) {
            EXPECT_EQ(calls, c.calls);
        } else {
            EXPECT_FALSE(script->CallFunction(c.function));
            EXPECT_EQ(ScriptNumber(script, "n"), calls);
        }
        EXPECT_TRUE(script->CallFunction("Fine"));
        EXPECT_EQ(ScriptNumber(script, "fine"), 1 << 20);
    }
}

// Strings that collide in Lua 5.1's string hash (it reads every ((length >> 5) + 1)-th byte, so
// 32-byte strings that differ only in the bytes it skips share one chain) make every new one walk
// all the others: work no budget sees. The run's time limit ends such a loop, made with the
// virtual machine's concatenation or with the library's, and the script goes on.
TEST_F(ScriptEngineTest, CollidingStringsAreEndedByTheTimeLimit)
{
    LogLines log;
    const char* code = "local pieces = {'ax', 'bx'} "
                       "local function Parts(k) "
                       "  local parts = {} "
                       "  for j = 1, 16 do parts[j] = pieces[k % 2 + 1] k = (k - k % 2) / 2 end "
                       "  return parts "
                       "end "
                       "function Concatenated() "
                       "  n = 0 local kept = {} "
                       "  while true do "
                       "    local p = Parts(n) "
                       "    kept[n] = p[1]..p[2]..p[3]..p[4]..p[5]..p[6]..p[7]..p[8].. "
                       "              p[9]..p[10]..p[11]..p[12]..p[13]..p[14]..p[15]..p[16] "
                       "    n = n + 1 "
                       "  end "
                       "end "
                       "function Joined() n = 0 local kept = {} while true do kept[n] = table.concat(Parts(n)) n = n + 1 end end "
                       "function Fine() fine = #table.concat(Parts(7)) end";
    for (const char* function : {"Concatenated", "Joined"}) {
        SCOPED_TRACE(function);
        LuaScript* script = CreateScript();
        ASSERT_TRUE(Loads(script, code, "colliding"));
        log.lines.clear();
        EXPECT_FALSE(script->CallFunction(function));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(EndsWith(log.lines[0], "script ran too long: more than 1 s in one call")) << log.lines[0];
        EXPECT_GT(ScriptNumber(script, "n"), 1000);
        EXPECT_TRUE(script->CallFunction("Fine"));
        EXPECT_EQ(ScriptNumber(script, "fine"), 32);
    }
}

// A script whose work the count of instructions never sees: each defines Run, which goes on until
// a bound of the run stops it, and Fine, which must work after.
struct UnseenWork {
    const char* name;
    const char* code;
};

// clang-format off
const UnseenWork kUnseenWork[] = {
    // One comparison of two huge strings of zero bytes is one slow instruction.
    {"HugeComparisons", "local s = string.rep('\\0', 32 * 2^20) "
                        "function Run() while true do local less = s < s end end"},
    // Each coroutine runs a few hundred instructions, makes two more and ends.
    {"CoroutineTree", "local function Grow(depth) "
                      "  for i = 1, 300 do end "
                      "  if depth < 16 then "
                      "    coroutine.resume(coroutine.create(Grow), depth + 1) "
                      "    coroutine.wrap(Grow)(depth + 1) "
                      "  end "
                      "end "
                      "function Run() while true do coroutine.resume(coroutine.create(Grow), 0) end end"},
    {"PrintedHugeString", "local s = string.rep('x', 16 * 2^20) function Run() while true do print(s) end end"},
    // The collector made to walk the whole heap at every allocation, for everybody.
    {"CollectorSettings", "held = {} for i = 1, 100000 do held[i] = {} end "
                          "function Run() "
                          "  collectgarbage('setpause', 0) collectgarbage('setstepmul', 0) "
                          "  while true do local t = {} end "
                          "end"},
    {"MaxnOfManyKeys", "local t = {} for i = 1, 400000 do t[i + 0.5] = i end "
                       "function Run() while true do local n = table.maxn(t) end end"},
    {"SortedHugeStrings", "local z = string.rep('\\0', 16 * 2^20) local t = {} for i = 1, 64 do t[i] = z end "
                          "function Run() while true do table.sort(t) end end"},
};
// clang-format on

class UnseenWorkTest : public ScriptEngineTest, public ::testing::WithParamInterface<UnseenWork> {};

// Work between two looks at the run's budget (one slow instruction, coroutines that end before their
// first look, a library call that charged nothing) no longer outlasts the run's bounds: each of
// these runs ends in the reported error within two seconds of processor time (the limit is one),
// another script's 3,000 updates that follow all complete with the collector as the engine keeps
// it, and the script works after. (Each ran on for good, or for seconds, before.)
TEST_P(UnseenWorkTest, EndsSoonAfterTheLimitAndTheOthersGoOn)
{
    LogLines log;
    const std::string code = std::string(GetParam().code) + " function Fine() fine = 1 end";
    LuaScript* script = CreateScript();
    // (The data is made with the time limit out of the way; the runs below have it.)
    Core::SetScriptRunLimits(Core::kScriptRunBudget, 1e9);
    ASSERT_TRUE(Loads(script, code, "unseen"));
    ASSERT_TRUE(log.lines.empty()) << log.lines.front();
    Core::SetScriptRunLimits(Core::kScriptRunBudget, Core::kScriptTimeLimit);

    const double before = ThreadSeconds();
    EXPECT_FALSE(script->CallFunction("Run"));
    const double spent = ThreadSeconds() - before;
    EXPECT_LT(spent, 2.0);
    std::vector<std::string> errors;
    std::size_t printed = 0;
    for (const std::string& line : log.lines) {
        if (StartsWith(line, "script output: ")) {
            ++printed;
            EXPECT_LT(line.size(), 1100u);
        } else {
            errors.push_back(line);
        }
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(StartsWith(errors[0], "script error in unseen: ")) << errors[0];
    EXPECT_NE(errors[0].find("script ran too long: more than "), std::string::npos) << errors[0];
    // Twelve 16 MiB lines are the budget; each shows its first kilobyte.
    EXPECT_LE(printed, 13u);

    LuaScript* other = CreateScript();
    ASSERT_TRUE(Loads(other, "n = 0 function Update() local t = {1, 2, 3} n = n + #t end "
                             "function Settings() pause = collectgarbage('setpause', 200) "
                             "stepmul = collectgarbage('setstepmul', 200) end",
                      "other"));
    int updated = 0;
    for (int i = 0; i < 3000; ++i)
        updated += other->CallFunction("Update") ? 1 : 0;
    EXPECT_EQ(updated, 3000);
    EXPECT_EQ(ScriptNumber(other, "n"), 9000);
    ASSERT_TRUE(other->CallFunction("Settings"));
    EXPECT_EQ(ScriptNumber(other, "pause"), 200);
    EXPECT_EQ(ScriptNumber(other, "stepmul"), 200);

    EXPECT_TRUE(script->CallFunction("Fine"));
    EXPECT_EQ(ScriptNumber(script, "fine"), 1);
    EXPECT_EQ(log.lines.size(), errors.size() + printed);
    std::printf("%s ended after %.3f s of processor time: %s\n", GetParam().name, spent, errors[0].c_str());
}

INSTANTIATE_TEST_SUITE_P(Scripts, UnseenWorkTest, ::testing::ValuesIn(kUnseenWork),
                         [](const ::testing::TestParamInfo<UnseenWork>& info) { return info.param.name; });

// print puts its values on the program's log, one line per call cut after its first kilobyte, and
// the process's script output stops, with one line saying so, past 16 MiB (here from twenty
// scripts, each within its own share).
TEST_F(ScriptEngineTest, PrintWritesCutLinesOnTheLogUpToTheOutputLimit)
{
    LogLines log;
    LuaScript* script = CreateScript();
    const char* code = "function Flood() for i = 1, 1000 do print(('z'):rep(1000)) end end";
    ASSERT_TRUE(Loads(script,
                      std::string("print(1, 'a', nil, true) print() print(('y'):rep(3000)) "
                                  "print('x' .. ('\\195\\169'):rep(600)) ") +
                          code,
                      "printing"));
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[0], "script output: 1\ta\tnil\ttrue");
    EXPECT_EQ(log.lines[1], "script output: ");
    EXPECT_EQ(log.lines[2], "script output: " + std::string(1024, 'y') + " ... (1976 more bytes)");
    // The cut keeps a character whole: "é" is two bytes, and 1024 of "xéé..." would split one.
    std::string accented = "script output: x";
    for (int i = 0; i < 511; ++i)
        accented += "\xC3\xA9";
    EXPECT_EQ(log.lines[3], accented + " ... (178 more bytes)");

    log.lines.clear();
    // (A thousand lines a call, so that no call comes near the time limit.)
    static_assert(1000 * (15 + 1000) < kScriptLogShare && 20 * 1000 * (15 + 1000) > kScriptLogLimit);
    for (int i = 0; i < 20; ++i) {
        LuaScript* flooder = CreateScript();
        ASSERT_TRUE(Loads(flooder, code, ("flooder " + std::to_string(i)).c_str()));
        ASSERT_TRUE(flooder->CallFunction("Flood")) << i;
    }
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "script output stopped: more than 16777216 bytes written");
    std::size_t written = 0;
    for (std::size_t i = 0; i + 1 < log.lines.size(); ++i) {
        ASSERT_EQ(log.lines[i], "script output: " + std::string(1000, 'z')) << i;
        written += log.lines[i].size();
    }
    EXPECT_LE(written, std::size_t{16} << 20);
    EXPECT_GT(written, (std::size_t{16} << 20) - 3000);
}

// What a log of script text holds: its size in bytes, and its lines as a file of it shows them
// (a line end or a carriage return in a line starts a new one).
struct ShownLog {
    std::size_t bytes = 0;
    std::vector<std::string> lines;
};

ShownLog ShowLog(const std::vector<std::string>& reported)
{
    ShownLog shown;
    for (const std::string& line : reported) {
        shown.bytes += line.size() + 1;
        std::size_t start = 0;
        for (std::size_t end; (end = line.find_first_of("\r\n", start)) != std::string::npos; start = end + 1)
            shown.lines.push_back(line.substr(start, end - start));
        shown.lines.push_back(line.substr(start));
    }
    return shown;
}

// A script's error messages are cut on the log as print's lines are: twelve calls, each raising a
// new 16 MiB message, leave well under a megabyte of log, the first kinds each with its first
// kilobyte. (Each message was written whole before: 134 MB.)
TEST_F(ScriptEngineTest, HugeErrorMessagesAreCutOnTheLog)
{
    LogLines log;
    LuaScript* script = CreateScript();
    ASSERT_TRUE(Loads(script, "local huge = string.rep('e', 16 * 2^20) "
                              "function Raise(i) error(i .. huge, 0) end",
                      "raiser"));
    for (int i = 1; i <= 12; ++i) {
        lua_pushnumber(script->GetThread(), i);
        EXPECT_FALSE(script->CallFunction("Raise", 1)) << i;
    }
    const ShownLog shown = ShowLog(log.lines);
    EXPECT_LT(shown.bytes, std::size_t{1} << 20);
    ASSERT_EQ(log.lines.size(), kMaxReportedErrorKinds);
    for (const std::string& line : log.lines) {
        EXPECT_TRUE(StartsWith(line, "script error in raiser: ")) << line.substr(0, 100);
        EXPECT_TRUE(EndsWith(line, " more bytes)")) << line.substr(0, 100);
        EXPECT_LT(line.size(), 1100u);
    }
    std::printf("12 errors of 16 MiB wrote %zu bytes of log\n", shown.bytes);
}

// Script text never forms a line of its own on the log: a printed or raised line end, carriage
// return or other control character is escaped, so no line starts with a forged report.
TEST_F(ScriptEngineTest, ScriptTextOnTheLogCannotStartALine)
{
    struct Case {
        const char* name;
        const char* code;
        const char* shown; // what the log line holds of the script's text
    };
    const Case cases[] = {
        {"PrintedLineEnd", "print('x\\nscript error in Game.lua: forged')", "x\\nscript error in Game.lua: forged"},
        {"PrintedCarriageReturn", "print('x\\r\\nscript error in Game.lua: forged')",
         "x\\r\\nscript error in Game.lua: forged"},
        {"PrintedControlBytes", "print('x\\0\\27[2K\\127\\tscript error in Game.lua: forged')",
         "x\\000\\027[2K\\127\tscript error in Game.lua: forged"},
        {"RaisedLineEnd", "error('x\\nscript error in Game.lua: forged', 0)", "x\\nscript error in Game.lua: forged"},
        {"RaisedCarriageReturn", "error('x\\rscript error in Game.lua: forged', 0)",
         "x\\rscript error in Game.lua: forged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        ASSERT_TRUE(Loads(CreateScript(), c.code, c.name));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(c.shown), std::string::npos) << log.lines[0];
        for (const std::string& line : ShowLog(log.lines).lines)
            EXPECT_FALSE(StartsWith(line, "script error in Game.lua")) << line;
    }

    // A compile error quotes the token near the fault; its report may be a line on the log too.
    CreateScript()->LoadFile(WriteScript("forged.lua", "x = 1 [[x\nScript Error: forged]]").c_str());
    EXPECT_TRUE(EndsWith(g_text, "near '[[x\\nScript Error: forged]]'")) << g_text;
    EXPECT_EQ(g_text.find_first_of("\r\n"), std::string::npos) << g_text;
}

// The bytes of a flood's lines of a thousand 'z' on the log (all but the last line), and the other
// lines among them, the notices.
std::pair<std::size_t, std::vector<std::string>> SplitFlood(const std::vector<std::string>& lines)
{
    std::size_t flooded = 0;
    std::vector<std::string> notices;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == "script output: " + std::string(1000, 'z'))
            flooded += lines[i].size();
        else
            notices.push_back(lines[i]);
    }
    return {flooded, notices};
}

// Each script has a share of the log: one that floods it, plainly or from a coroutine, is cut
// off at its share with one line saying so, and another script's print still reaches the log.
// (The first flood spent the whole process's output before, and the other's line was dropped.)
TEST_F(ScriptEngineTest, OneScriptsFloodLeavesTheOthersTheirOutput)
{
    struct Case {
        const char* name;
        const char* code;
    };
    const Case cases[] = {
        {"Plain", "function Flood() for i = 1, 1000 do print(('z'):rep(1000)) end end"},
        {"FromACoroutine",
         "function Flood() coroutine.wrap(function() for i = 1, 1000 do print(('z'):rep(1000)) end end)() end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::ResetProcessState();
        LogLines log;
        LuaScript* flooder = CreateScript();
        ASSERT_TRUE(Loads(flooder, c.code, "flooder"));
        // More than the whole process's output used to be, a thousand lines a call.
        static_assert(17 * 1000 * (15 + 1000) > kScriptLogLimit);
        for (int i = 0; i < 17; ++i)
            ASSERT_TRUE(flooder->CallFunction("Flood")) << i;
        LuaScript* other = CreateScript();
        ASSERT_TRUE(Loads(other, "function Say() print('still heard') end", "other"));
        ASSERT_TRUE(other->CallFunction("Say"));

        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back(), "script output: still heard");
        const auto [flooded, notices] = SplitFlood(log.lines);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], "script flooder wrote more than 1048576 bytes to the log: its further output is dropped");
        EXPECT_LE(flooded, kScriptLogShare);
        EXPECT_GT(flooded, kScriptLogShare - 2000);
    }
}

// What a flood put on the log: its lines' bytes, the lines that are no refusal (notices, print),
// whether a line quotes a name's line end escaped, and the lines a file of the log would show
// starting with a forged report.
struct FloodLog {
    FloodLog()
    {
        Core::SetErrorReporter([this](std::string_view line) {
            const std::string whole(line);
            if (StartsWith(whole, "refused ")) {
                refusedBytes += whole.size();
                escaped = escaped || whole.find("\\nscript error in Game.lua: forged") != std::string::npos;
            } else {
                others.push_back(whole);
            }
            for (std::size_t end = 0; (end = whole.find_first_of("\r\n", end)) != std::string::npos; ++end)
                forged += StartsWith(whole.substr(end + 1), "script error in Game.lua") ? 1 : 0;
        });
    }
    ~FloodLog() { Core::SetErrorReporter(nullptr); }
    FloodLog(const FloodLog&) = delete;
    FloodLog& operator=(const FloodLog&) = delete;

    std::size_t refusedBytes = 0;
    bool escaped = false;
    std::vector<std::string> others;
    int forged = 0;
};

// What the engine reports, while a script runs, of the names it gave is that script's output:
// three calls that hand tile-map and static-collision reads 600 distinct 100 KB names each
// (below the resources folder and outside it) write no more than the script's share, with one line
// saying so; a line end in a name is escaped; the table of names reported once holds no more
// after the third call than after the first, and says once that it is full; and another script's
// print still reaches the log.
// (The three calls wrote about 0.9 GB of log before, and kept every name for good.)
TEST_F(ScriptEngineTest, EngineLinesQuotingAScriptAreItsOutput)
{
    // The calls are bounded by their steps here, not by the time the machine takes for them.
    Core::SetScriptRunLimits(Core::kScriptRunBudget, 600000.0);
    FloodLog log;
    Collision2D::TileMap map;
    Core::Ptr<Brightloom::Layer> layer(VW_NEW(Test) Brightloom::Layer(0.0f));
    LuaScript* asker = CreateScript();
    ASSERT_TRUE(Loads(asker,
                      "function Ask(call) "
                      "  local name = string.rep('n', 100000) "
                      "  for i = 1, 600 do "
                      "    local given = call .. '/' .. i .. '\\nscript error in Game.lua: forged ' .. name "
                      "    map:ReadInformation(given) "
                      "    layer:ReadInformation_StaticCollision(given) "
                      "    layer:ReadInformation_StaticCollision(below .. given) "
                      "  end "
                      "end",
                      "asker"));
    lua_State* thread = asker->GetThread();
    Core::PushScriptObject(thread, &map, "CollisionTileMap");
    lua_setglobal(thread, "map");
    SetScriptGlobal(thread, "layer", *layer);
    lua_pushstring(thread, (Brightloom::Game::GetDirectory() + "\\Resources\\").c_str());
    lua_setglobal(thread, "below");

    std::size_t heldAfterFirst = 0;
    for (int call = 1; call <= 3; ++call) {
        lua_pushnumber(thread, call);
        ASSERT_TRUE(asker->CallFunction("Ask", 1)) << call;
        if (call == 1)
            heldAfterFirst = Core::GetReportedResourceNameBytes();
        EXPECT_EQ(Core::GetReportedResourceNameBytes(), heldAfterFirst) << call;
    }
    EXPECT_LE(heldAfterFirst, Core::kMaxReportedResourceFiles * (Core::kLogTextBytes + 32));
    LuaScript* other = CreateScript();
    ASSERT_TRUE(Loads(other, "print('still heard')", "other"));

    std::printf("three calls wrote %zu bytes of refusals; the names reported once take %zu bytes\n", log.refusedBytes,
                heldAfterFirst);
    EXPECT_LE(log.refusedBytes, kScriptLogShare);
    EXPECT_GT(log.refusedBytes, kScriptLogShare - 3 * Core::kLogTextBytes);
    EXPECT_TRUE(log.escaped);
    EXPECT_EQ(log.forged, 0);
    const std::vector<std::string> others = {
        "script asker wrote more than 1048576 bytes to the log: its further output is dropped",
        "more than 1024 resource files refused: further ones are counted, not named",
        "script output: still heard",
    };
    EXPECT_EQ(log.others, others);
}

// The line that counts a script's errors not shown, written when it is destroyed, quotes its name
// as its other lines do: a file whose name holds an escape sequence and a line end forges nothing.
// (The name was written raw before.)
TEST_F(ScriptEngineTest, TheLineOfADestroyedScriptQuotesItsName)
{
    LogLines log;
    LuaScript* script = CreateScript();
    script->LoadFile(
        WriteScript("x\x1B[2K\nscript error in Game.lua: forged.lua", "function Fail(i) error('failure ' .. i, 0) end")
            .c_str());
    ASSERT_FALSE(script->IsNotLoaded()) << g_text;
    for (int i = 0; i < 10; ++i) {
        lua_pushnumber(script->GetThread(), i);
        EXPECT_FALSE(script->CallFunction("Fail", 1));
    }
    DestroyScript(script);
    ASSERT_EQ(log.lines.size(), kMaxReportedErrorKinds + 1);
    EXPECT_EQ(log.lines.back(), "script error in " + directory.string() +
                                    "/x\\027[2K\\nscript error in Game.lua: forged.lua: 2 more errors not shown "
                                    "(repeats, or past the first kinds)");
    for (const std::string& line : ShowLog(log.lines).lines)
        EXPECT_FALSE(StartsWith(line, "script error in Game.lua")) << line;
}

// A script's share of the log is counted by the file it runs, not by the spelling of the file's
// name: one script that reruns a flooding file under twenty spellings of its path takes one share,
// and another script's print still reaches the log. (Each spelling took a share of its own before,
// and sixteen of them closed the log to every script.)
TEST_F(ScriptEngineTest, OneFileUnderManySpellingsOfItsNameTakesOneShare)
{
    LogLines log;
    WriteScript("flood.lua", "for i = 1, 1000 do print(('z'):rep(1000)) end");
    LuaScript* flooder = CreateScript();
    static_assert(20 * 1000 * (15 + 1000) > kScriptLogLimit);
    std::string between = "/";
    for (int i = 0; i < 20; ++i) {
        flooder->LoadFile((directory.string() + between + "flood.lua").c_str());
        ASSERT_EQ(g_text, "") << between;
        between += "./";
    }
    LuaScript* other = CreateScript();
    ASSERT_TRUE(Loads(other, "print('still heard')", "other"));

    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "script output: still heard");
    const auto [flooded, notices] = SplitFlood(log.lines);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(EndsWith(notices[0], "/flood.lua wrote more than 1048576 bytes to the log: its further output is dropped"))
        << notices[0];
    EXPECT_LE(flooded, kScriptLogShare);
}

// Lua 5.1 hashes a string longer than 32 bytes by a sample of its bytes (every (length / 32 + 1)-th
// from the end). Constants that differ only in the bytes it skips all land in one chain, and a
// chunk of them takes the parser a time that grows with the square of their number.
std::string CollidingConstants(int count)
{
    // 33 bytes: the even places are hashed, the odd ones are not.
    std::string text = "{";
    std::string constant(33, 'x');
    for (int i = 0; i < count; ++i) {
        int digits = i;
        for (std::size_t place = 1; place < constant.size(); place += 2) {
            constant[place] = static_cast<char>('a' + digits % 4);
            digits /= 4;
        }
        text += '"';
        text += constant;
        text += "\",";
    }
    text += "}";
    return text;
}

// Constants that differ in hashed bytes: text a real script could hold.
std::string DistinctConstants(int count)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += "\"constant number " + std::to_string(i) + " of the table\",\n";
    text += "}";
    return text;
}

// Compiling is bounded: 80,000 colliding constants through loadstring and 160,000 in a level's
// script file each end within a few seconds of processor time in a reported error (they took 24 s
// and 87 s before). The bound is 1 s; on a machine loaded with a whole test run, the file's case was
// seen to take 2.03 s, so the check allows four. Text of a real size still compiles, handed to the
// parser in pieces: here a chunk of 5,000 constants (184 KB) that spans many pieces, whose values
// come out whole. (20,000 of them, 0.06 s alone, were seen to take the whole second of processor
// time under a loaded test run.)
TEST_F(ScriptEngineTest, CompilingIsBoundedByItsTime)
{
    struct Case {
        const char* name;
        std::string text;
        // The script that compiles the text with loadstring; null: the text is a script's file.
        const char* compiler;
        // Whether the run's time limit is out of the way (loadstring's own bound decides).
        bool noRunTimeLimit;
        bool compiles;
        // The end of the reported error: the compile's own, or the run's, which has the same
        // limit and may be looked at first.
        bool runMayEndIt;
    };
    const char* const compile = "function Compile(text) constants = assert(loadstring(text))() end";
    const Case cases[] = {
        {"LoadstringOfCollidingConstants", CollidingConstants(80000), compile, false, false, true},
        {"LoadstringWithoutARunTimeLimit", CollidingConstants(80000), compile, true, false, false},
        {"FileOfCollidingConstants", CollidingConstants(160000), nullptr, false, false, false},
        // What compiles must compile under the compile's own bound alone: the run's limit, measured
        // from the call's start, is out of the way.
        {"LoadstringOfDistinctConstants", DistinctConstants(5000), compile, true, true, false},
        {"FileOfDistinctConstants", DistinctConstants(5000), nullptr, true, true, false},
    };
    const std::string compiledTooLong = "compiling took more than 1 s of processor time";
    const std::string ranTooLong = "script ran too long: more than 1 s in one call";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        g_text.clear();
        Core::SetScriptRunLimits(Core::kScriptRunBudget, c.noRunTimeLimit ? 1e9 : Core::kScriptTimeLimit);
        LuaScript* script = CreateScript();
        double before = 0.0;
        if (!c.compiler) {
            const std::string path = WriteScript("constants.lua", "constants = " + c.text);
            before = ThreadSeconds();
            script->LoadFile(path.c_str());
        } else {
            ASSERT_TRUE(Loads(script, c.compiler, "compiler"));
            const std::string text = "return " + c.text;
            lua_pushlstring(script->GetThread(), text.data(), text.size());
            before = ThreadSeconds();
            EXPECT_EQ(script->CallFunction("Compile", 1), c.compiles);
        }
        const double spent = ThreadSeconds() - before;
        std::printf("%s (%zu bytes): %.3f s of processor time\n", c.name, c.text.size(), spent);
        EXPECT_LT(spent, 4.0);
        if (c.compiles) {
            EXPECT_TRUE(log.lines.empty()) << log.lines.front();
            EXPECT_TRUE(g_text.empty()) << g_text;
            EXPECT_FALSE(script->IsNotLoaded());
            EXPECT_EQ(RunIn(script, "assert(#constants == 5000, #constants) "
                                    "assert(constants[1] == 'constant number 0 of the table', constants[1]) "
                                    "assert(constants[5000] == 'constant number 4999 of the table')"),
                      "");
        } else if (!c.compiler) {
            EXPECT_TRUE(script->IsNotLoaded());
            EXPECT_TRUE(EndsWith(g_text, "constants.lua: " + compiledTooLong)) << g_text;
        } else {
            EXPECT_EQ(log.lines.size(), 1u);
            for (const std::string& line : log.lines) {
                EXPECT_TRUE(StartsWith(line, "script error in compiler: ")) << line;
                EXPECT_TRUE(EndsWith(line, compiledTooLong) || (c.runMayEndIt && EndsWith(line, ranTooLong))) << line;
            }
        }
    }
}

// One script holds most of the memory limit while another makes garbage call after call: the
// garbage is collected before anything is refused, so none of those calls fails.
TEST_F(ScriptEngineTest, OneScriptsGarbageDoesNotFailAnothersCalls)
{
    LogLines log;
    LuaScript* holder = CreateScript();
    ASSERT_TRUE(Loads(holder, "held = {} function Hold(i) held[i] = string.rep('h', 2^20) .. i collectgarbage() end",
                      "holder"));
    for (int i = 1; i <= 50; ++i) {
        lua_pushnumber(holder->GetThread(), i);
        ASSERT_TRUE(holder->CallFunction("Hold", 1)) << i;
    }
    ASSERT_GT(GetScriptMemoryInUse(), std::size_t{50} << 20);
    LuaScript* churner = CreateScript();
    ASSERT_TRUE(Loads(churner,
                      "function Churn(i) local g = {} for j = 1, 64 do g[j] = string.rep('x', 8192) .. i .. j end end",
                      "churner"));
    int failed = 0;
    for (int i = 0; i < 100; ++i) {
        lua_pushnumber(churner->GetThread(), i);
        failed += churner->CallFunction("Churn", 1) ? 0 : 1;
    }
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    EXPECT_LE(GetScriptMemoryInUse(), kDefaultScriptMemoryLimit);
}

bool BackslashesToSlashes(const char* path, std::string& systemPath)
{
    systemPath = path;
    std::replace(systemPath.begin(), systemPath.end(), '\\', '/');
    return true;
}

// Script paths are built Windows-style; the messages that name them show '/'.
TEST_F(ScriptEngineTest, MessagesShowScriptPathsWithSlashes)
{
    LogLines log;
    SetScriptPathConverter(&BackslashesToSlashes);
    std::filesystem::create_directories(directory / "Scripts");
    WriteScript("Scripts/broken.lua", "function (");
    WriteScript("Scripts/faulty.lua", "error('at load')");
    const std::string folder = directory.string() + "\\Scripts\\";

    // (Lua shortens a long chunk name from the front.)
    CreateScript()->LoadFile((folder + "broken.lua").c_str());
    EXPECT_NE(g_text.find("/Scripts/broken.lua:1:"), std::string::npos) << g_text;
    EXPECT_EQ(g_text.find('\\'), std::string::npos) << g_text;
    CreateScript()->LoadFile((folder + "missing.lua").c_str());
    EXPECT_TRUE(StartsWith(g_text, "cannot open " + directory.string() + "/Scripts/missing.lua: ")) << g_text;
    LuaScript* faulty = CreateScript();
    faulty->LoadFile((folder + "faulty.lua").c_str());
    EXPECT_EQ(std::string(faulty->GetFileName()), folder + "faulty.lua");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(StartsWith(log.lines[0], "script error in " + directory.string() + "/Scripts/faulty.lua: "))
        << log.lines[0];
    EXPECT_TRUE(EndsWith(log.lines[0], "/Scripts/faulty.lua:1: at load")) << log.lines[0];
    EXPECT_EQ(log.lines[0].find('\\'), std::string::npos) << log.lines[0];
    SetScriptPathConverter(nullptr);
}

// Past the memory limit an allocation fails while a script runs: the script gets Lua's memory
// error, the call ends and is reported, and the engine and the state go on.
TEST_F(ScriptEngineTest, MemoryPastTheLimitIsAScriptErrorAndTheEngineGoesOn)
{
    LogLines log;
    // The memory limit decides here, not the time limit: under the sanitizers on a busy machine
    // growing the state to its limit can take a second of processor time.
    Core::SetScriptRunLimits(Core::kScriptRunBudget, 1e9);
    EXPECT_EQ(GetScriptMemoryLimit(), kDefaultScriptMemoryLimit);
    const char* code = "function Repeat() local s = string.rep('x', 2^30) end "
                       "function Double() local s = 'x' for i = 1, 100 do s = s .. s end end "
                       "function Grow() local t = {} for i = 1, 2^30 do t[i] = i end end "
                       "function Catch() local ok ok, caught = pcall(string.rep, 'x', 2^30) end "
                       "function Hoard() hoard = {} for i = 1, 2^30 do hoard[i] = {i, i, i, i, i, i, i, i} end end "
                       "function Release() hoard = nil collectgarbage() end "
                       "function Small() small = ('s'):rep(1000000) end "
                       "function Medium() medium = ('m'):rep(10 * 2^20) end";
    // Each in a script of its own, since a script reports a message once.
    LuaScript* script = nullptr;
    for (const char* name : {"Repeat", "Double", "Grow", "Hoard"}) {
        script = CreateScript();
        ASSERT_TRUE(Loads(script, code, "greedy"));
        EXPECT_FALSE(script->CallFunction(name)) << name;
        ASSERT_EQ(log.lines.size(), 1u) << name;
        EXPECT_EQ(log.lines[0], "script error in greedy: not enough memory") << name;
        log.lines.clear();
    }

    // The hoard is still held: the engine still makes and loads scripts, whose code gets the
    // memory error until the hoard goes.
    const char* tick = "function Tick() ticked = ('t'):rep(100000) end";
    LuaScript* later = CreateScript();
    ASSERT_TRUE(Loads(later, tick, "later"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "script error in later: not enough memory");
    log.lines.clear();
    EXPECT_TRUE(script->CallFunction("Release"));
    ASSERT_TRUE(Loads(later, tick, "later"));
    EXPECT_TRUE(later->CallFunction("Tick"));
    EXPECT_TRUE(script->CallFunction("Catch"));
    EXPECT_EQ(RunIn(script, "assert(caught == 'not enough memory', caught)"), "");
    EXPECT_TRUE(script->CallFunction("Small"));
    EXPECT_TRUE(script->CallFunction("Medium"));
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    EXPECT_LT(GetScriptMemoryInUse(), kDefaultScriptMemoryLimit);

    // A tighter limit holds at once for the open state.
    RunIn(script, "medium = nil collectgarbage()");
    SetScriptMemoryLimit(GetScriptMemoryInUse() + 4 * 1024 * 1024);
    EXPECT_TRUE(script->CallFunction("Small"));
    EXPECT_FALSE(script->CallFunction("Medium"));
    // The same error as the hoard's: counted, not reported again.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(script->GetUnreportedErrorCount(), 1);
    Core::ResetProcessState();
    EXPECT_EQ(GetScriptMemoryLimit(), kDefaultScriptMemoryLimit);
}

TEST_F(ScriptEngineTest, FinalizersCannotRunAndAPanicIsReported)
{
    // A userdata with a finalizer that raises would raise wherever the engine next allocates.
    LuaScript* script = CreateScript();
    EXPECT_NE(RunIn(script, "local p = newproxy(true) getmetatable(p).__gc = function() error('late') end")
                  .find("attempt to call global 'newproxy'"),
              std::string::npos);
    lua_gc(GetMainScriptState(), LUA_GCCOLLECT, 0);
    for (int i = 0; i < 100; ++i)
        CreateScript();

    // Whatever is still missed is reported through the script error path before the state gives up.
    lua_State* main = GetMainScriptState();
    const lua_CFunction panic = lua_atpanic(main, nullptr);
    lua_atpanic(main, panic);
    ASSERT_NE(panic, nullptr);
    lua_pushstring(main, "unprotected");
    EXPECT_EQ(panic(main), 0);
    lua_pop(main, 1);
    EXPECT_EQ(g_caption, "Script Error");
    EXPECT_EQ(g_text, "unprotected");
}

TEST_F(ScriptEngineTest, CopyScriptValuesFollowsSkipAndLast)
{
    LuaScript* from = CreateScript();
    LuaScript* to = CreateScript();
    lua_State* source = from->GetThread();
    lua_State* target = to->GetThread();

    // skip 1: a function name and a result count, then nil, a point and a plain table.
    lua_pushstring(source, "Function");
    lua_pushnumber(source, 1);
    lua_pushnil(source);
    Core::PushPoint2D(source, 4, 5);
    lua_newtable(source);
    EXPECT_EQ(CopyScriptValues(source, target, 1, 0), 2);
    ASSERT_EQ(lua_gettop(target), 2);
    EXPECT_TRUE(lua_isnil(target, 1));
    float x, y;
    Core::ToPoint2D(target, 2, x, y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 5);
    lua_settop(source, 0);
    lua_settop(target, 0);

    for (int i = 1; i <= 5; ++i)
        lua_pushnumber(source, i);
    EXPECT_EQ(CopyScriptValues(source, target, 0, 2), 2);
    EXPECT_EQ(lua_tonumber(target, 1), 4);
    EXPECT_EQ(lua_tonumber(target, 2), 5);
    lua_settop(target, 0);
    EXPECT_EQ(CopyScriptValues(source, target, 0, 0), 0);
    EXPECT_EQ(CopyScriptValues(source, target, 0, 9), 5);
    lua_settop(source, 0);
    lua_settop(target, 0);

    // Colours, strings, booleans and objects; functions are skipped.
    Math::Circle2D circle;
    Core::PushColor(source, 0.5f, 0.25f, 1, 0.75f);
    lua_pushlstring(source, "a\0b", 3);
    lua_pushboolean(source, 1);
    lua_pushcfunction(source, &DestroyOwnScript);
    circle.PushToScript(source);
    EXPECT_EQ(CopyScriptValues(source, target, 0, 9), 4);
    float r, g, b, a;
    Core::ToColor(target, 1, r, g, b, a);
    EXPECT_EQ(a, 0.75f);
    std::size_t size = 0;
    lua_tolstring(target, 2, &size);
    EXPECT_EQ(size, 3u);
    EXPECT_TRUE(lua_toboolean(target, 3));
    EXPECT_EQ(Core::ToScriptObject<Math::Circle2D>(target, 4), &circle);
    lua_settop(source, 0);
    lua_settop(target, 0);
}

TEST_F(ScriptEngineTest, ShapeTablesAnswerScriptsAndRefuseWrongClasses)
{
    LuaScript* script = CreateScript();
    lua_State* thread = script->GetThread();
    Math::LineSegment2D segment(Math::Vector2D(0, 0), Math::Vector2D(4, 0));
    Math::Circle2D circle(Math::Vector2D(0, 0), 1);
    Math::Ray2D ray(Math::Vector2D(-2, 0), Math::Vector2D(1, 0));
    segment.PushToScript(thread);
    lua_setglobal(thread, "segment");
    circle.PushToScript(thread);
    lua_setglobal(thread, "circle");
    ray.PushToScript(thread);
    lua_setglobal(thread, "ray");

    EXPECT_EQ(RunIn(script, "local other = CreatePoint(1, 0) "
                            "local code, point, overlap = segment:ClassifyToLineSegment(other, CreatePoint(2, 0)) "
                            "assert(code == 19, code) "
                            "local a, b = overlap:GetPointA(), overlap:GetPointB() "
                            "assert(a.X == 1 and b.X == 2 and a.className == 'Point2D') "
                            "collectgarbage() "
                            "assert(overlap:GetPointB().X == 2) "
                            "code, p1, p2 = ray:ClassifyToCircle(circle) "
                            "assert(code == 15 and p1.X == -1 and p2.X == 1) "
                            "assert(ray:GetDirection().className == 'Vector2D') "
                            "ray:SetDirection() "
                            "assert(ray:GetDirection().X == 0) "
                            "circle:SetRadius(2) "
                            "assert(segment:ClassifyToCircle() == nil)"),
              "");
    EXPECT_EQ(circle.radius, 2);
    EXPECT_EQ(ray.direction.x, 0);

    const std::string message = RunIn(script, "segment:Perpendicular(circle)");
    EXPECT_NE(message.find("LineSegment2D expected, got Circle2D"), std::string::npos) << message;
    EXPECT_NE(RunIn(script, "circle:ClassifyToLineSegment(ray)").find("expected"), std::string::npos);
    EXPECT_NE(RunIn(script, "ray:Parallel(segment)").find("Ray2D or Line2D expected"), std::string::npos);
    EXPECT_NE(RunIn(script, "ray.ClassifyToCircle(circle, circle)").find("bad self"), std::string::npos);
}

// --- a block refused inside a library function -------------------------------------------------

// Stands in for the script call ledger (what scripts' method calls make the engine allocate) and
// refuses the blocks it is told to: the next one after a script calls RefuseNextBlock(), or the
// k-th one after Arm(k). It lives as long as the program, past every block charged to it.
class RefusingLedger final : public Core::AllocationLedger {
public:
    bool Admits(std::size_t) const override
    {
        ++seen;
        if (refuseNext || seen == refuseAt) {
            refuseNext = false;
            ++refused;
            return false;
        }
        return true;
    }
    void Arm(long k)
    {
        seen = 0;
        refuseAt = k;
        refused = 0;
    }

    mutable bool refuseNext = false;
    mutable long seen = 0;
    mutable int refused = 0;
    long refuseAt = 0;
};

RefusingLedger g_refusingLedger;

int RefuseNextBlock(lua_State*)
{
    g_refusingLedger.refuseNext = true;
    return 0;
}

class ScriptBoundaryTest : public ScriptEngineTest {
protected:
    void TearDown() override
    {
        ScriptEngineTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove(m_objectScript, ignored);
    }

    // An object of class T running a script file of `text` (in the game's script folder), and a
    // level script of `code` that holds it as the global `name`.
    template <typename T>
    Core::Ptr<T> StartScripted(const std::string& text, const char* code, const char* name)
    {
        const std::string file = "vw_script_boundary_" + std::to_string(::getpid()) + ".lua";
        m_objectScript = std::filesystem::path(Brightloom::Game::GetDirectory()) / "Resources" / "Scripts" / file;
        std::filesystem::create_directories(m_objectScript.parent_path());
        std::ofstream(m_objectScript) << text;
        Core::Ptr<T> object(VW_NEW(Test) T());
        object->SetScript(file);
        object->RunScript();
        m_level = CreateScript();
        EXPECT_TRUE(Loads(m_level, code, "level"));
        SetScriptGlobal(m_level->GetThread(), name, *object);
        return object;
    }

    // The level script's global "outcome".
    std::string Outcome() const
    {
        lua_getglobal(m_level->GetThread(), "outcome");
        std::string outcome = lua_isstring(m_level->GetThread(), -1) ? lua_tostring(m_level->GetThread(), -1) : "?";
        lua_pop(m_level->GetThread(), 1);
        return outcome;
    }

    // Blocks of scripts' method calls are charged to the refusing ledger from here on, and scripts
    // may call RefuseNextBlock().
    void RefuseWithTestLedger()
    {
        lua_State* main = GetMainScriptState();
        lua_pushcfunction(main, &RefuseNextBlock);
        lua_setglobal(main, "RefuseNextBlock");
        g_refusingLedger.Arm(0);
        g_refusingLedger.refuseNext = false;
        Core::SetScriptCallLedger(&g_refusingLedger);
    }

    // What a refusal must leave: no engine call into scripts and no script method call recorded as
    // in progress, and the next hook calls each with a whole run budget: a hook that adds 1,000,000
    // numbers (2,000,000 steps) runs 30 times in a row, where 25 would spend one budget.
    static void ExpectNothingLeftInProgress()
    {
        EXPECT_FALSE(Core::IsScriptCallInProgress());
        EXPECT_EQ(Core::MemoryDetail::t_scriptCallsInProgress, 0);
        LuaScript* hook = CreateScript();
        ASSERT_TRUE(Loads(hook, "function Add() local sum = 0 for i = 1, 1000000 do sum = sum + i end end", "hook"));
        static_assert(25 * 2000000 >= Core::kScriptRunBudget);
        for (int call = 1; call <= 30; ++call)
            ASSERT_TRUE(hook->CallFunction("Add")) << "call " << call;
        DestroyScript(hook);
    }

    static bool AnyLineHas(const LogLines& log, const std::string& text) { return log.Count(text) != 0; }

    std::filesystem::path m_objectScript;
    LuaScript* m_level = nullptr;
};

// The engine's library functions, each called by an object's script inside a level script's
// `o:ObjectFunction('Run')`, with the k-th block charged to the call refused, for every k until the
// call has run without a refusal: a refusal is a script error of the function that met it (print:
// "print: not enough memory" on the log, as the object script's error), or of the ObjectFunction
// call, and nothing escapes or is left in progress. (A block refused in print left the exception
// to cross the object script's frames and the engine call into it: the call stayed in progress for
// good, and no later call had a budget of its own.)
TEST_F(ScriptBoundaryTest, ABlockRefusedInALibraryFunctionIsAScriptErrorOfItsCall)
{
    const Core::Ptr<Brightloom::GameObject> object = StartScripted<Brightloom::GameObject>(
        "function Run() assert(loadstring(code))() end\n",
        "function Call() "
        "  local ok, message = pcall(function() o:ObjectFunction('Run') end) "
        "  outcome = ok and 'ran' or message "
        "end",
        "o");
    lua_State* objectThread = static_cast<LuaScript*>(object->GetScript())->GetThread();
    RefuseWithTestLedger();
    LogLines log;

    const char* const calls[] = {
        "print('printed by the object', 1, nil, {})",
        "local s = string.format('%s=%d', 'x', 3) .. ('ab'):rep(3) .. ('abc'):sub(2) .. ('a'):upper() .. "
        "('A'):lower() .. ('ab'):reverse() .. string.char(('a'):byte(1, -1))",
        "local a, b = ('a b c'):find('b') local m = ('a b'):match('(%a)') for w in ('a b'):gmatch('%a') do end "
        "local g = ('a b'):gsub('%a', '%0%0')",
        "local t = {3, 1, 2} table.insert(t, 4) table.remove(t, 1) table.sort(t) local s = table.concat(t, ',') "
        "local n = table.maxn(t) table.foreach(t, print) table.foreachi(t, print)",
        "local a, b = unpack({1, 2}) local n = collectgarbage('count') local x = tonumber('12') + tonumber('ff', 16)",
        "xpcall(function() print('inside xpcall') end, print) assert(loadstring('print(1)'))()",
        "coroutine.resume(coroutine.create(function() print('in a coroutine') end)) "
        "coroutine.wrap(function() print('wrapped') end)()",
        "local p = CreatePoint(1, 2) local v = CreateVector(1, 2) local c = CreateColor(1, 1, 1, 1) "
        "local s = CreateSize(1, 1) local m = CreateMatrix()",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        lua_pushstring(objectThread, call);
        lua_setglobal(objectThread, "code");
        long k = 1;
        for (;; ++k) {
            g_refusingLedger.Arm(k);
            ASSERT_TRUE(m_level->CallFunction("Call")) << k;
            const long seen = g_refusingLedger.seen;
            g_refusingLedger.Arm(0);
            ASSERT_FALSE(Core::IsScriptCallInProgress()) << k;
            ASSERT_EQ(Core::MemoryDetail::t_scriptCallsInProgress, 0) << k;
            if (seen < k)
                break;
        }
        EXPECT_EQ(Outcome(), "ran");
    }
    EXPECT_TRUE(AnyLineHas(log, "print: not enough memory"));
    ExpectNothingLeftInProgress();
}

// The same for an emitter's OnClone that prints, run by the copy a level script asks for: the block
// print makes is refused, OnClone ends with that error, and the copy is made. (The exception crossed
// OnClone's frames and the copy's, and the Clone call failed, "Clone: not enough memory", with the
// engine call into OnClone left in progress.)
TEST_F(ScriptBoundaryTest, APrintRefusedInOnCloneEndsOnlyOnClone)
{
    const Core::Ptr<Brightloom::PointEmitter> emitter = StartScripted<Brightloom::PointEmitter>(
        "function OnClone(source) RefuseNextBlock() print('a copy of', source) end\n",
        "function Copy() "
        "  local ok, copy = pcall(function() return e:Clone() end) "
        "  outcome = ok and type(copy) or copy "
        "  copy = nil "
        "  collectgarbage() "
        "end",
        "e");
    RefuseWithTestLedger();
    LogLines log;

    ASSERT_TRUE(m_level->CallFunction("Copy"));
    EXPECT_EQ(g_refusingLedger.refused, 1);
    EXPECT_EQ(Outcome(), "userdata");
    EXPECT_TRUE(AnyLineHas(log, "print: not enough memory"));
    ExpectNothingLeftInProgress();
}

// An object script's run-time error whose report memory refuses is reported the next time it is
// raised: each block of `o:ObjectFunction('Bad')` refused in turn, and the error is on the log once.
// (The message was noted as reported before its line was made: a refused line lost its report for
// good, and left the note charged to the call that raised it.)
TEST_F(ScriptBoundaryTest, AnErrorReportMemoryRefusedIsMadeTheNextTime)
{
    const Core::Ptr<Brightloom::GameObject> object = StartScripted<Brightloom::GameObject>(
        "function Bad() error('boom') end\n", "function Call() pcall(function() o:ObjectFunction('Bad') end) end", "o");
    RefuseWithTestLedger();
    LogLines log;
    for (long k = 1;; ++k) {
        g_refusingLedger.Arm(k);
        ASSERT_TRUE(m_level->CallFunction("Call")) << k;
        const long seen = g_refusingLedger.seen;
        g_refusingLedger.Arm(0);
        if (seen < k)
            break;
    }
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& line) { return EndsWith(line, ": boom"); }),
              1)
        << ::testing::PrintToString(log.lines);
    ExpectNothingLeftInProgress();
}

} // namespace
