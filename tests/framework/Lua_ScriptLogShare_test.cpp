// The engine's own lines among a script's share of the log.
#include "framework/Lua_ScriptEngine.h"

#include "core/Core_Error.h"
#include "core/Core_ProcessState.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace ScriptLogShareTest {

void IgnoreScriptErrorBox(const char*, const char*) {}

// Reports one more distinct missing resource file than the table of files named once holds, as
// the loaders do while a script asks for them.
int ReportOneMissingFilePastTheTable(lua_State*)
{
    for (std::size_t i = 0; i <= Core::kMaxReportedResourceFiles; ++i)
        Core::ReportResourceFallback("Resources/missing" + std::to_string(i) + ".png", "the file does not exist");
    return 0;
}

// The lines on the program's log while the test runs, with the script engine's state fresh.
class ScriptLogShare : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetScriptErrorReporter(&IgnoreScriptErrorBox);
        Core::ResetProcessState();
        Core::SetErrorReporter([this](std::string_view line) { lines.emplace_back(line); });
    }

    void TearDown() override
    {
        Core::SetErrorReporter(nullptr);
        SetScriptErrorReporter(nullptr);
        Core::ResetProcessState();
    }

    std::vector<std::string> lines;
};

// A script that has spent its share of the log, and then asks for the 1,025th distinct missing
// file, still leaves on the log the engine's one line saying that further files are counted, not
// named; the refusals that name its files stay charged to its share and are dropped. (The line
// was dropped with them before.)
TEST_F(ScriptLogShare, TheLineThatTheMissingFilesAreNoLongerNamedIsWrittenPastTheShare)
{
    LuaScript* script = CreateScript();
    lua_State* thread = script->GetThread();
    lua_pushcfunction(thread, &ReportOneMissingFilePastTheTable);
    lua_setglobal(thread, "AskForMissingFiles");
    const std::string_view code = "function Flood() for i = 1, 600 do print(('z'):rep(1000)) end end";
    std::string error;
    ASSERT_TRUE(script->LoadText(code.data(), code.size(), "asker", error)) << error;
    // Two calls of 600 lines of 1,015 bytes pass the share; a call of them stays well within its time.
    static_assert(600 * (15 + 1000) < kScriptLogShare && 2 * 600 * (15 + 1000) > kScriptLogShare);
    ASSERT_TRUE(script->CallFunction("Flood"));
    ASSERT_TRUE(script->CallFunction("Flood"));
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back(), "script asker wrote more than 1048576 bytes to the log: its further output is dropped");
    const std::size_t flooded = lines.size();

    ASSERT_TRUE(script->CallFunction("AskForMissingFiles"));
    const std::vector<std::string> after(lines.begin() + static_cast<std::ptrdiff_t>(flooded), lines.end());
    const std::vector<std::string> expected = {
        "more than 1024 resource files refused: further ones are counted, not named",
    };
    EXPECT_EQ(after, expected);
    EXPECT_EQ(Core::GetFallbackLoadCount(), static_cast<int>(Core::kMaxReportedResourceFiles) + 1);
}

} // namespace ScriptLogShareTest
