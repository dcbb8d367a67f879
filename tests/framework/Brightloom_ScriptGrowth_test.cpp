// What a script's calls make the engine allocate is charged to the scripts' memory limit where it is
// allocated, whatever entry grows what (the object called, an argument, an object no script value
// is): past the limit the script's calls are refused with "not enough memory", and what the engine
// holds for scripts stays within twice the limit, where a call's allocations are refused.
#include "Brightloom_ScriptTableTest.h"
#include "TestSupport.h"

#include "collision/Collision_Actor.h"
#include "collision/Collision_DynamicObject.h"
#include "core/Core_Script.h"
#include "framework/Brightloom_Network.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sprite.h"

#include <lua.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace GameTest;

namespace {

constexpr std::size_t kLimit = 8u << 20;
// What one call may grow an object by before the next call is refused, with room for the state's
// own bookkeeping.
constexpr std::size_t kOneCall = 3u << 20;
// What lists the engine keeps may still hold of what scripts made them grow to.
constexpr std::size_t kListsKept = 16u << 10;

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
    // Grown through an argument: copies handed to the network engine as prototypes, with long
    // names, never called again.
    {"NamesOfNetworkPrototypes",
     "local big = string.rep('x', 2^20) for i = 1, 400 do net:AddBaseNetObject(other:Clone(), big .. i) end"},
    // Grown by an object no script value is: a collision object that takes copies of an actor's
    // shapes at every call.
    {"CollisionDataAddedAgainAndAgain", "for i = 1, 200000 do body:AddCollisionData(actor, 0, 0) end"},
};

class ScriptGrowthTest : public ScriptFileTest, public ::testing::WithParamInterface<GrowthCase> {
protected:
    // Runs the case's chunk within `limit`: it is refused for memory, the engine holds no more than
    // twice the limit, and what the script made goes with what it let go.
    void RunCase(std::size_t limit = kLimit);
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
    Core::PushScriptObject(m_state, m_game->GetNetworkEngine(), "KelNet");
    lua_setglobal(m_state, "net");
    // An actor of one frame of 100 segments, and a collision object to take copies of them.
    Collision2D::CollisionActor actor;
    auto* animation = new Collision2D::CollisionAnimation();
    auto* frame = new Collision2D::CollisionFrame();
    for (int i = 0; i < 100; ++i)
        frame->AddLineSegment(Math::Vector2D(0, static_cast<float>(i)), Math::Vector2D(1, static_cast<float>(i)), 0, true);
    animation->AddCollisionFrame(frame);
    actor.AddCollisionAnimation(animation);
    auto body = std::make_unique<Collision2D::DynamicObject>();
    Core::PushScriptObject(m_state, &actor, "CollisionActor");
    lua_setglobal(m_state, "actor");
    Core::PushScriptObject(m_state, body.get(), "DynamicObject");
    lua_setglobal(m_state, "body");
    lua_pushstring(m_state, largeScript.c_str());
    lua_setglobal(m_state, "script");

    const std::string error = ErrorOf(GetParam().chunk);
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    EXPECT_LE(GetScriptEngineMemoryHeld(), 2 * limit);
    // The program goes on, and what the script made goes with what it let go.
    body.reset();
    m_game->GetNetworkEngine()->ClearBaseNetObjects();
    EXPECT_EQ(Run("kept = nil actor = nil body = nil net = nil collectgarbage() collectgarbage() "
                  "result = other:GetName()"),
              "");
    Pass();
    source.Reset();
    other.Reset();
    particles.Reset();
    few.Reset();
    // Lists the engine keeps (the network's prototypes) keep the size the script's calls made them
    // grow to, charged while they last.
    EXPECT_LE(GetScriptEngineMemoryHeld(), kListsKept);
}

TEST_P(ScriptGrowthTest, WhatAScriptMakesObjectsHoldIsBoundedByItsLimit)
{
    StartWithLayer();
    RunCase();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceCaps = false;
#else
constexpr bool kAddressSpaceCaps = true;
#endif

// Caps the process's address space 4 GiB above what it maps while it lives; nothing under the
// sanitizers, whose shadow memory needs an address space without a cap.
class AddressSpaceCap {
public:
    AddressSpaceCap()
    {
        if (!kAddressSpaceCaps || ::getrlimit(RLIMIT_AS, &m_before) != 0)
            return;
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        rlimit capped = m_before;
        capped.rlim_cur = std::min<rlim_t>(m_before.rlim_max,
                                           pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{4} << 30));
        m_capped = ::setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap()
    {
        if (m_capped)
            ::setrlimit(RLIMIT_AS, &m_before);
    }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

    bool IsCapped() const { return m_capped; }

private:
    rlimit m_before{};
    bool m_capped = false;
};

// The same with the address space capped 4 GiB above what the process maps: no call ends the
// program, whatever the engine would allocate for the script.
TEST_P(ScriptGrowthTest, NoCallEndsTheProgramUnderAnAddressSpaceCap)
{
    if (!kAddressSpaceCaps)
        GTEST_SKIP() << "the sanitizers' shadow memory needs an address space without a cap";
    StartWithLayer();
    const AddressSpaceCap cap;
    ASSERT_TRUE(cap.IsCapped());
    RunCase(64u << 20);
}

// A script hangs a graph of 2^16 paths (17 scripted objects, each managing the next twice) on an
// object; the engine then copies that object three times outside any script's call (as a game
// copies its templates), in a release build under an address space capped 4 GiB above what the
// process maps. Each copy is charged to the script memory and stops copying along when it finds no
// room: the process grows by about the limit, not by three copies of 65,536 objects.
TEST_F(ScriptFileTest, TheEnginesCopiesOfWhatAScriptBuiltStopAtTheLimit)
{
    StartWithLayer();
    SetScriptMemoryLimit(kLimit);
    const std::string script = WriteScript("vw_growth_graph", "function OnClone(source) end\n");
    std::vector<Core::Ptr<Brightloom::Sprite>> objects = ScriptedSpritesInO(17, script);
    ASSERT_EQ(ErrorOf("for i = 1, 16 do o[i]:AddManagedObject(o[i + 1], 'a') o[i]:AddManagedObject(o[i + 1], 'b') end "
                      "o = nil collectgarbage() collectgarbage()"),
              "");
    const std::size_t heapBefore = TestSupport::LiveHeapBytes();
    std::vector<Core::Ptr<Core::Object>> copies;
    {
        const AddressSpaceCap cap;
        ASSERT_EQ(cap.IsCapped(), kAddressSpaceCaps);
        for (int copy = 0; copy < 3; ++copy)
            copies.emplace_back(objects.front()->Clone());
    }
    const std::size_t heapAfter = TestSupport::LiveHeapBytes();
    EXPECT_LE(GetScriptEngineMemoryHeld() + GetScriptMemoryInUse(), kLimit + kOneCall);
    EXPECT_LE(heapAfter, heapBefore + 2 * kLimit + (16u << 20)) << "heap " << heapBefore << " -> " << heapAfter;
    // What the copies held is given back when they go.
    copies.clear();
    objects.clear();
    Pass();
    EXPECT_EQ(GetScriptEngineMemoryHeld(), 0u);
}

// A copy of an object a script made, or one the engine made that a script's call then ran on (here
// to give it a long name), is the scripts' doing as well, though neither runs a script: the engine's
// copy of it outside any call is charged, and gives the charge back when it goes. A copy of an object
// no script's call ever reached is not. (Before, the renamed object's copies were never charged.)
TEST_F(ScriptFileTest, TheEnginesCopyOfWhatAScriptMadeOrChangedIsCharged)
{
    StartWithLayer();
    Core::Ptr<Brightloom::Sprite> source(VW_NEW(Test) Brightloom::Sprite());
    Core::Ptr<Brightloom::Sprite> renamed(VW_NEW(Test) Brightloom::Sprite());
    Core::Ptr<Brightloom::Sprite> untouched(VW_NEW(Test) Brightloom::Sprite());
    SetGlobal("source", source.Get());
    SetGlobal("renamed", renamed.Get());
    ASSERT_EQ(ErrorOf("made = source:Clone() made:SetName(string.rep('n', 100000)) "
                      "renamed:SetName(string.rep('r', 100000))"),
              "");
    lua_getglobal(m_state, "made");
    auto* made = Core::CheckScriptObject<Brightloom::GameObject>(m_state, -1);
    lua_pop(m_state, 1);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsMadeByScript());
    EXPECT_FALSE(renamed->IsMadeByScript());
    EXPECT_TRUE(renamed->IsScriptsDoing());
    EXPECT_FALSE(untouched->IsScriptsDoing());
    const std::size_t heldBefore = GetScriptEngineMemoryHeld();
    for (Core::Object* original : {static_cast<Core::Object*>(made), static_cast<Core::Object*>(renamed.Get())}) {
        SCOPED_TRACE(original == made ? "made" : "renamed");
        Core::Ptr<Core::Object> copy(original->Clone());
        EXPECT_GE(GetScriptEngineMemoryHeld(), heldBefore + 100000) << "the copy's name is charged";
        EXPECT_TRUE(copy->IsMadeByScript());
        copy.Reset();
        EXPECT_EQ(GetScriptEngineMemoryHeld(), heldBefore);
    }
    untouched->SetName(std::string(100000, 'u'));
    Core::Ptr<Core::Object> plain(untouched->Clone());
    EXPECT_EQ(GetScriptEngineMemoryHeld(), heldBefore) << "a copy of the engine's own object is not";
    Run("made = nil source = nil renamed = nil collectgarbage() collectgarbage()");
}

// The most the process has had resident since ResetResidentPeak, or, where the kernel cannot be
// asked to forget its peak, the resident bytes now.
bool g_peakReset = false;

void ResetResidentPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    g_peakReset = static_cast<bool>(clear);
}

std::size_t ResidentPeakSinceReset()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (g_peakReset && std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) << 10;
    return TestSupport::ResidentBytes();
}

// A level script fills the script memory (64 MiB) with copies named with one length, drops them,
// and does it again with the next length, thirteen lengths from 100 bytes to 1.5 MB: the process
// stays within its resident size at the start, twice the limit and a small reserve all along, and
// once everything is dropped it holds little more than at the start. (Before, the charged memory
// kept every size it had ever held: over 2 GiB resident with nothing charged.)
TEST_F(ScriptFileTest, CyclingTheLengthsOfWhatAScriptMakesKeepsTheProcessWithinItsLimit)
{
    if (Core::MemoryDetail::kChargedFromHeap)
        GTEST_SKIP() << "charged blocks are the C heap's in this build, whose sanitizer keeps what is freed";
    StartWithLayer();
    constexpr std::size_t kCyclingLimit = std::size_t{64} << 20;
    constexpr std::size_t kReserve = std::size_t{32} << 20;
    SetScriptMemoryLimit(kCyclingLimit);
    Core::Ptr<Brightloom::Sprite> other(VW_NEW(Test) Brightloom::Sprite());
    SetGlobal("other", other.Get());
    // Fills the script memory with copies named with `length` bytes, and drops them in a script's
    // run, as a level script does, at whose end charged memory is trimmed, then a frame passes.
    const auto cycle = [&](int length) -> std::size_t {
        SCOPED_TRACE(length);
        const std::string fill = "kept = {} local big = string.rep('x', " + std::to_string(length) +
                                 ") for i = 1, 1e7 do local c = other:Clone() kept[i] = c c:SetName(big .. i) end";
        const std::string error = ErrorOf(fill);
        EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
        const std::size_t resident = ResidentPeakSinceReset();
        EXPECT_EQ(luaL_loadstring(m_state, "kept = nil collectgarbage() collectgarbage()"), 0);
        EXPECT_EQ(Core::CallScript(m_state, 0, 0), 0);
        Pass();
        return resident;
    };
    // A first cycle makes what the program makes once (the drawing's code, the state's tables).
    cycle(100);
    const std::size_t residentBefore = TestSupport::ResidentBytes();
    ResetResidentPeak();
    std::size_t residentMost = residentBefore;
    for (const int length : {100, 300, 700, 1500, 3000, 6000, 12000, 25000, 50000, 100000, 250000, 600000, 1500000})
        residentMost = std::max(residentMost, cycle(length));
    RecordProperty("residentAtStartMiB", static_cast<int>(residentBefore >> 20));
    RecordProperty("residentAtMostMiB", static_cast<int>(residentMost >> 20));
    RecordProperty("residentAtEndMiB", static_cast<int>(TestSupport::ResidentBytes() >> 20));
    EXPECT_LE(residentMost, residentBefore + 2 * kCyclingLimit + kReserve)
        << "resident " << (residentBefore >> 20) << " MiB at the start, at most " << (residentMost >> 20) << " MiB";
    EXPECT_LE(TestSupport::ResidentBytes(), residentBefore + kReserve)
        << "resident " << (residentBefore >> 20) << " MiB at the start, " << (TestSupport::ResidentBytes() >> 20) << " MiB at the end";
    EXPECT_EQ(GetScriptEngineMemoryHeld(), 0u);
    other.Reset();
}

// A level script renames an object 1,000 times with a name of 64 KiB in one call: each name is
// charged to the scripts and the one before is freed, with no system call for either, and the call
// ends within its run's bound. (Before, every charged block over 32 KiB had a mapping of its own,
// and the call ran out of time after about a thousand steps.)
TEST_F(ScriptFileTest, ALongNameSetOverAndOverMakesNoSystemCall)
{
    if (Core::MemoryDetail::kChargedFromHeap)
        GTEST_SKIP() << "charged blocks are the C heap's in this build";
    StartWithLayer();
    Core::Ptr<Brightloom::Sprite> other(VW_NEW(Test) Brightloom::Sprite());
    SetGlobal("other", other.Get());
    const std::size_t callsBefore = Core::GetChargedMemoryUse().systemCalls;
    ASSERT_EQ(luaL_loadstring(m_state, "local big = string.rep('x', 65536) "
                                       "for i = 1, 1000 do other:SetName(big .. (i % 10)) end"),
              0);
    const int status = Core::CallScript(m_state, 0, 0);
    EXPECT_EQ(status, 0) << (status != 0 ? lua_tostring(m_state, -1) : "");
    if (status != 0)
        lua_pop(m_state, 1);
    EXPECT_LE(Core::GetChargedMemoryUse().systemCalls - callsBefore, 100u);
    EXPECT_EQ(other->GetName().size(), 65537u);
    other.Reset();
}

INSTANTIATE_TEST_SUITE_P(Growth, ScriptGrowthTest, ::testing::ValuesIn(kGrowthCases),
                         [](const ::testing::TestParamInfo<GrowthCase>& info) { return info.param.name; });

} // namespace
