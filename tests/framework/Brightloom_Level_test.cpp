// The level without a game: its script and hooks, its "Level" script table, managed objects and
// the one-time clean-up.
#include "core/Core_ProcessState.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Level.h"
#include "framework/Lua_ScriptEngine.h"
#include "platform/PAL_Window.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>

namespace {

// Checks a level on its own by driving it from C++ and from Lua chunks against one small script.
// SetUp writes that script to disk and names it on a new level, but a test must call LoadScript
// itself before the hooks reach Lua. Hooks called from C++ leave their traces in script globals,
// which Run reads back as text through the level's table. TearDown drops the level, resets the
// process state and deletes the file.
class LevelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::filesystem::path folder =
            std::filesystem::path(Brightloom::Game::GetDirectory()) / "Resources" / "Scripts";
        std::filesystem::create_directories(folder);
        // The process id keeps test programs running at the same time from overwriting or deleting
        // each other's script.
        m_path = folder / ("vw_level_test_" + std::to_string(::getpid()) + ".lua");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before LoadScript can read it.
        std::ofstream(m_path) << R"(
count = 0
function Constructor()
    self:SetName("built")
    self:SetClearBackBuffer(true)
    self:SetClearColor({R = 0.25, G = 0.5, B = 0.75, A = 1})
end
function OnStart() count = count + 1 end
function Update(dt) lastDt = dt end
function Twice(x, label) return x * 2, label end
function SelfCall() return self:ObjectFunction("Twice", 2, 5, "own") end
function Report() return count, lastDt end
)";
        m_level = VW_NEW(LevelTest) Brightloom::Level();
        m_level->SetScriptName(m_path.filename().string());
    }

    void TearDown() override
    {
        // Released first, while the process state the level was built in still stands.
        m_level.Reset();
        Core::ResetProcessState();
        std::error_code error;
        std::filesystem::remove(m_path, error);
    }

    // Runs a chunk on the main state with the level as the global "level".
    std::string Run(const char* code)
    {
        // The global is set again on every call, so a chunk sees the current level. Several
        // results come back joined by commas.
        lua_State* state = GetMainScriptState();
        m_level->PushToScript(state);
        lua_setglobal(state, "level");
        return TestSupport::RunScriptChunk(state, code);
    }

    std::filesystem::path m_path;
    Core::Ptr<Brightloom::Level> m_level;
};

} // namespace

TEST_F(LevelTest, DefaultsAndRegistration)
{
    // Unlike m_level, this one has no script name.
    Brightloom::Level level;
    EXPECT_EQ(level.GetClearColor(), Math::Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(level.GetClearBackBuffer());
    EXPECT_FALSE(level.IsCleanedUp());
    EXPECT_EQ(level.GetScript(), nullptr);
    EXPECT_STREQ(level.GetClassName(), "Brightloom::Level");
    // Without a script the hooks and passes do nothing.
    level.OnStart();
    level.FrameUpdate(0.5f);
    level.OnEnd();

    Core::Ptr<Core::Object> made(Core::ClassRegistry::GetInstance().CreateObject("Brightloom::Level"));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetClassName(), "Brightloom::Level");
}

TEST_F(LevelTest, ScriptConstructorAndHooksRunThroughTheLevelTable)
{
    m_level->LoadScript();
    ASSERT_NE(m_level->GetScript(), nullptr);
    EXPECT_EQ(m_level->GetName(), "built");
    EXPECT_TRUE(m_level->GetClearBackBuffer());
    EXPECT_EQ(m_level->GetClearColor(), Math::Color(0.25f, 0.5f, 0.75f, 1.0f));

    m_level->OnStart();
    m_level->FrameUpdate(0.25f);
    // The 2 is the number of results wanted: one OnStart made count 1, and FrameUpdate passed 0.25
    // on as dt.
    EXPECT_EQ(Run("return level:ObjectFunction('Report', 2)"), "1,0.25");
    EXPECT_EQ(Run("return level:ObjectFunction('Twice', 2, 21, 'x')"), "42,x");
    // Twice gets no x here, and nil * 2 is an error in Lua, yet the chunk must still end with an
    // empty result, as it must for a missing function.
    EXPECT_EQ(Run("return level:ObjectFunction('Twice')"), "");
    EXPECT_EQ(Run("return level:ObjectFunction('Missing', 1)"), "");
    // The level's own script calling through its own table.
    EXPECT_EQ(Run("return level:ObjectFunction('SelfCall', 2)"), "10,own");

    EXPECT_EQ(Run("local c = level:GetClearColor() return c.R, c.G, c.B, c.A, c.className"), "0.25,0.5,0.75,1,Color");
    // A number is no colour table: the call must leave the colour alone and let the rest of the
    // chunk run.
    EXPECT_EQ(Run("level:SetClearColor(3) level:SetName('renamed') level:SetClearBackBuffer(false)"
                  " return level:GetName(), level:GetClearBackBuffer()"),
              "renamed,false");
    EXPECT_EQ(m_level->GetClearColor(), Math::Color(0.25f, 0.5f, 0.75f, 1.0f));
}

TEST_F(LevelTest, ScriptHandsOverManagedObjectsThatCleanupReleasesOnce)
{
    Core::Ptr<Brightloom::Level> other(VW_NEW(LevelTest) Brightloom::Level());
    lua_State* state = GetMainScriptState();
    other->PushToScript(state);
    lua_setglobal(state, "other");
    // Only the first call adds an entry; the second gives no name and the third passes a number
    // instead of an object.
    EXPECT_EQ(Run("level:AddManagedObject(other, 'other') level:AddManagedObject(other) level:AddManagedObject(1, 'x')"), "");
    ASSERT_EQ(m_level->GetManagedObjects().size(), 1u);
    EXPECT_EQ(m_level->GetManagedObjectNames().front(), "other");
    // One reference is the test's own pointer and one the level's; the Lua global adds none.
    EXPECT_EQ(other->GetReferenceCount(), 2);

    m_level->LoadScript();
    LuaScript* script = static_cast<LuaScript*>(m_level->GetScript());
    ASSERT_NE(script, nullptr);
    // Copied because Cleanup destroys the script, after which the pointer must not be used.
    const std::string fileName = script->GetFileName().c_str();
    m_level->Cleanup();
    EXPECT_TRUE(m_level->IsCleanedUp());
    EXPECT_EQ(m_level->GetScript(), nullptr);
    EXPECT_EQ(FindScript(fileName.c_str()), nullptr) << "the script was destroyed";
    EXPECT_EQ(other->GetReferenceCount(), 1);
    // A second release would take the count from 1 to 0 and free the object while the test still
    // holds it.
    m_level->Cleanup();
    EXPECT_EQ(other->GetReferenceCount(), 1);
}
