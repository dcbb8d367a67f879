// What a script makes the engine's objects hold is measured from the objects and charged to the
// scripts' memory limit, whatever entry grows them: past the limit the script's calls are refused
// with "not enough memory", and what the engine holds stays within the limit and one call's growth.
#include "Brightloom_ScriptTableTest.h"

#include "core/Core_Script.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sprite.h"

#include <lua.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

using namespace GameTest;

namespace {

constexpr std::size_t kLimit = 8u << 20;
// What one call may grow an object by before the next call is refused, with room for the state's
// own bookkeeping.
constexpr std::size_t kOneCall = 3u << 20;

struct GrowthCase {
    const char* name;
    // Run in protected mode with "source" (a scripted sprite), "other" (a sprite), "particles" and
    // "few" (particle systems of 10,000 and of 128 particles) and "script" (the name of a script
    // file of 512 KB).
    const char* chunk;
};

const GrowthCase kGrowthCases[] = {
    {"NamesGivenToAddManagedObject",
     "local big = string.rep('x', 2^20) for i = 1, 200 do source:AddManagedObject(other, big .. i) end"},
    {"NamesSetOnKeptCopies",
     "local big = string.rep('x', 2^20) kept = {} "
     "for i = 1, 200 do local c = other:Clone() kept[i] = c c:SetName(big) end"},
    {"CopiesCarryingManagedNames",
     "source:AddManagedObject(other, string.rep('x', 2^20)) kept = {} for i = 1, 200 do kept[i] = source:Clone() end"},
    {"ALargeScriptRunByManyObjects",
     "kept = {} for i = 1, 200 do local c = other:Clone() kept[i] = c c:SetScript(script) c:RunScript() end"},
    {"ParticleSystemsCloned", "kept = {} for i = 1, 200 do kept[i] = particles:Clone() end"},
    {"SmallParticleSystemsCloned", "kept = {} for i = 1, 2000 do kept[i] = few:Clone() end"},
};

class ScriptGrowthTest : public ScriptTableTest, public ::testing::WithParamInterface<GrowthCase> {
protected:
    void TearDown() override
    {
        std::error_code ignored;
        for (const std::filesystem::path& path : m_files)
            std::filesystem::remove(path, ignored);
        ScriptTableTest::TearDown();
    }

    // Writes a script file into the game's script folder; its name as scripts give it.
    std::string WriteScript(const std::string& stem, const std::string& text)
    {
        const std::filesystem::path folder =
            std::filesystem::path(Brightloom::Game::GetDirectory()) / "Resources" / "Scripts";
        std::filesystem::create_directories(folder);
        const std::string name = stem + "_" + std::to_string(::getpid()) + ".lua";
        m_files.push_back(folder / name);
        std::ofstream(m_files.back()) << text;
        return name;
    }

    // Runs the case's chunk within `limit`: it is refused for memory, the engine holds no more than
    // the limit and one call's growth, and what the script made goes with what it let go.
    void RunCase(std::size_t limit = kLimit);

    std::vector<std::filesystem::path> m_files;
};

void ScriptGrowthTest::RunCase(std::size_t limit)
{
    SetScriptMemoryLimit(limit);
    const std::string sourceScript = WriteScript("vw_growth_source", "function OnClone(source) end\n");
    // 512 KB of script: a table of numbers the chunk keeps as constants.
    std::string large = "local t = {";
    while (large.size() < (512u << 10))
        large += "1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.25, 11.25, 12.25, 13.25, 14.25, 15.25,\n";
    large += "}\nfunction OnClone(source) end\n";
    const std::string largeScript = WriteScript("vw_growth_large", large);

    Core::Ptr<Brightloom::Sprite> source(VW_NEW(Test) Brightloom::Sprite());
    source->SetScript(sourceScript);
    source->RunScript();
    Core::Ptr<Brightloom::Sprite> other(VW_NEW(Test) Brightloom::Sprite());
    Core::Ptr<Brightloom::ParticleSystem> particles(
        VW_NEW(Test) Brightloom::ParticleSystem("", 10000, 100.0f, Math::Vector2D(0.0f, 0.0f)));
    SetGlobal("source", source.Get());
    SetGlobal("other", other.Get());
    SetGlobal("particles", particles.Get());
    Core::Ptr<Brightloom::ParticleSystem> few(
        VW_NEW(Test) Brightloom::ParticleSystem("", 128, 100.0f, Math::Vector2D(0.0f, 0.0f)));
    SetGlobal("few", few.Get());
    lua_pushstring(m_state, largeScript.c_str());
    lua_setglobal(m_state, "script");

    const std::string error = ErrorOf(GetParam().chunk);
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    EXPECT_LE(GetScriptEngineMemoryHeld(), limit + kOneCall);
    // The program goes on, and what the script made goes with what it let go.
    EXPECT_EQ(Run("kept = nil collectgarbage() collectgarbage() result = other:GetName()"), "");
    Pass();
    source.Reset();
    other.Reset();
    particles.Reset();
    few.Reset();
    EXPECT_EQ(GetScriptEngineMemoryHeld(), 0u);
}

TEST_P(ScriptGrowthTest, WhatAScriptMakesObjectsHoldIsBoundedByItsLimit)
{
    StartWithLayer();
    RunCase();
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The process's address space, in bytes.
std::size_t AddressSpaceBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
#endif

// The same with the address space capped 4 GiB above what the process maps: no call ends the
// program, whatever the engine would allocate for the script.
TEST_P(ScriptGrowthTest, NoCallEndsTheProgramUnderAnAddressSpaceCap)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs an address space without a cap";
#else
    StartWithLayer();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
    rlimit capped = before;
    capped.rlim_cur = std::min<rlim_t>(before.rlim_max, AddressSpaceBytes() + (rlim_t{4} << 30));
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &capped), 0);
    RunCase(64u << 20);
    ::setrlimit(RLIMIT_AS, &before);
#endif
}

INSTANTIATE_TEST_SUITE_P(Growth, ScriptGrowthTest, ::testing::ValuesIn(kGrowthCases),
                         [](const ::testing::TestParamInfo<GrowthCase>& info) { return info.param.name; });

} // namespace
