// Whole copies of what a script built: a network prototype that manages one object along many
// paths, copied by a layer for a script's call and by the engine for its own sake. Hosted on
// 127.0.0.1 and announced to a port of the program's own.
#include "Brightloom_HostedGameTest.h"

#include "core/Core_Error.h"
#include "core/Core_Script.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Network.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A sprite that counts the copies made of it.
class CountedSprite : public Brightloom::Sprite {
public:
    CountedSprite() = default;
    CountedSprite(const CountedSprite& source) : Brightloom::Sprite(source) { ++s_made; }
    Core::Object* Clone() override { return VW_NEW(Test) CountedSprite(*this); }
    static inline std::size_t s_made = 0;
};

// What the script builds: "root" manages "branch" 256 times and "branch" manages "leaf" 512 times,
// so a copy of the root would copy 131,328 objects along, twice what one copy copies; the prototype
// manages the root twice. Only the leaf has no script (objects copy what they manage only while
// their scripts run), so that the many copies of it are freed at once.
constexpr const char* kBuilder = "function Build() "
                                 "  for i = 1, 512 do branch:AddManagedObject(leaf, 'leaf') end "
                                 "  for i = 1, 256 do root:AddManagedObject(branch, 'branch') end "
                                 "  proto:AddManagedObject(root, 'first') proto:AddManagedObject(root, 'second') "
                                 "  added = net:AddBaseNetObject(proto, 'proto') "
                                 "end "
                                 "function Copy() copy = layer:AddNetworkGameObject('proto') end";

class WholeCopyTest : public GameTest::HostedGameTest {
protected:
    void SetUp() override
    {
        HostedGameTest::SetUp();
        if (IsSkipped())
            return;
        Core::SetErrorReporter([this](std::string_view line) { log.emplace_back(line); });
        CountedSprite::s_made = 0;
    }

    void TearDown() override
    {
        if (m_script)
            DestroyScript(m_script);
        m_objects.clear();
        HostedGameTest::TearDown();
        Core::SetErrorReporter(nullptr);
        std::error_code ignored;
        std::filesystem::remove(m_scriptFile, ignored);
    }

    // A hosted game on one layer, and the building script, whose globals "proto", "root", "branch"
    // and "leaf" are sprites, "layer" the layer and "net" the network, after its "Build".
    void Host()
    {
        Brightloom::KelNet* network = HostOnOneLayer("copies");
        ASSERT_FALSE(HasFailure());

        const std::filesystem::path folder =
            std::filesystem::path(Brightloom::Game::GetDirectory()) / "Resources" / "Scripts";
        std::filesystem::create_directories(folder);
        const std::string name = "vw_whole_copy_" + std::to_string(::getpid()) + ".lua";
        m_scriptFile = folder / name;
        std::ofstream(m_scriptFile) << "function OnClone(source) end\n";

        m_script = CreateScript();
        std::string error;
        ASSERT_TRUE(m_script->LoadText(kBuilder, std::char_traits<char>::length(kBuilder), "builder", error)) << error;
        lua_State* thread = m_script->GetThread();
        for (const char* global : {"proto", "root", "branch", "leaf"}) {
            m_objects.emplace_back(VW_NEW(Test) CountedSprite());
            m_objects.back()->SetName(global);
            if (std::string_view(global) != "leaf") {
                m_objects.back()->SetScript(name);
                m_objects.back()->RunScript();
            }
            m_objects.back()->PushToScript(thread);
            lua_setglobal(thread, global);
        }
        m_layer->PushToScript(thread);
        lua_setglobal(thread, "layer");
        network->PushToScript(thread);
        lua_setglobal(thread, "net");
        ASSERT_TRUE(m_script->CallFunction("Build"));
        lua_getglobal(thread, "added");
        ASSERT_TRUE(lua_toboolean(thread, -1));
        lua_pop(thread, 1);
    }

    std::vector<Core::Ptr<CountedSprite>> m_objects;
    LuaScript* m_script = nullptr;
    std::filesystem::path m_scriptFile;
    std::vector<std::string> log;
};

// The prototype's copy, asked for by the engine outside any script's run (with room to spare and
// with little), by a script's call, and by a script's call while the script memory has little room.
// One copy copies at most 65,536 objects along, whoever asks; a copy asked for in a script's call
// counts its work against the call (whose budget pays for fewer, so the call ends with the run's
// error at its next look). Every copy of the prototype, which runs a script, is charged to the
// script memory, whoever asks (so with little room it copies what fits, and gives the charge back
// when it goes). The copy says on the log what it left out. (Before, each managed object was copied
// with 65,536 objects of its own, and nothing of it was charged: the prototype's copy made 131,073
// objects in every case, several seconds of processor time for the script's call.)
struct WholeCopyCase {
    const char* name;
    bool askedByScript;
    // The script memory's room above what the state and the ledger hold when the copy is asked
    // for; 0 keeps the default limit.
    std::size_t room;
    // The most copies the prototype's copy may make (for a script's call, whose run runs out,
    // fewer than the bound), and what the copy's report and the call's error (if any) say.
    std::size_t mostMade;
    const char* leftOut;
    const char* callError;
};

const WholeCopyCase kWholeCopyCases[] = {
    {"TheEngineOutsideAnyRun", false, std::size_t{1} << 30, Brightloom::kMaxManagedCopies + 1,
     "more than 65536 objects", nullptr},
    {"TheEngineOutsideAnyRunWithLittleRoom", false, std::size_t{4} << 20,
     (std::size_t{4} << 20) / sizeof(Brightloom::Sprite), "the script memory has no room for them", nullptr},
    {"AScriptsCall", true, std::size_t{1} << 30, Brightloom::kMaxManagedCopies,
     "the script's call that asked for the copy ran too long", "script ran too long"},
    {"AScriptsCallWithLittleRoom", true, std::size_t{4} << 20, (std::size_t{4} << 20) / sizeof(Brightloom::Sprite),
     "the script memory has no room for them", nullptr},
};

class WholeCopyCaseTest : public WholeCopyTest, public ::testing::WithParamInterface<WholeCopyCase> {};

constexpr std::size_t kListsGrown = 16 * 1024;

TEST_P(WholeCopyCaseTest, OneCopyIsBoundedWhoeverAsksForIt)
{
    const WholeCopyCase& item = GetParam();
    Host();
    ASSERT_FALSE(HasFatalFailure());
    const std::size_t objects = m_layer->GetGameObjectsCount();
    const std::size_t heldBefore = GetScriptEngineMemoryHeld();
    if (item.room != 0) {
        lua_gc(GetMainScriptState(), LUA_GCCOLLECT, 0);
        SetScriptMemoryLimit(GetScriptMemoryInUse() + heldBefore + item.room);
    }
    log.clear();
    if (item.askedByScript) {
        EXPECT_EQ(m_script->CallFunction("Copy"), item.callError == nullptr) << (log.empty() ? "" : log.back());
    } else {
        EXPECT_NE(m_layer->AddNetworkGameObject("proto", nullptr), nullptr);
    }

    const std::size_t made = CountedSprite::s_made;
    EXPECT_GT(made, 1u);
    EXPECT_LE(made, item.mostMade);
    if (!item.askedByScript && item.room > (std::size_t{1} << 29)) {
        EXPECT_EQ(made, Brightloom::kMaxManagedCopies + 1) << "the copy goes up to the bound";
    }
    if (item.room != 0) {
        // Within the limit, but for the lists the copy made grow.
        EXPECT_LE(GetScriptEngineMemoryHeld() + GetScriptMemoryInUse(), GetScriptMemoryLimit() + kListsGrown);
    }
    std::vector<std::string> reports;
    for (const std::string& line : log)
        if (line.find("refused objects a copy of \"proto\" copies along") != std::string::npos)
            reports.push_back(line);
    ASSERT_EQ(reports.size(), 1u) << (log.empty() ? "" : log.front());
    EXPECT_NE(reports[0].find(item.leftOut), std::string::npos) << reports[0];
    if (item.callError) {
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back().find(item.callError), std::string::npos) << log.back();
    }

    // The copy went into the layer; once it leaves, what it was charged is given back.
    Pass();
    ASSERT_EQ(m_layer->GetGameObjectsCount(), objects + 1);
    std::vector<Brightloom::GameObject*> copies;
    m_layer->GetGameObjectsByName("proto", copies);
    ASSERT_EQ(copies.size(), 1u);
    m_layer->RemoveGameObject(copies[0]);
    Pass();
    lua_gc(GetMainScriptState(), LUA_GCCOLLECT, 0);
    // What the copy held is given back; the lists of the layer and of the objects that took it
    // keep the size the call made them grow to, charged while they last.
    EXPECT_LE(GetScriptEngineMemoryHeld(), heldBefore + kListsGrown);
    SetScriptMemoryLimit(kDefaultScriptMemoryLimit);
}

INSTANTIATE_TEST_SUITE_P(Askers, WholeCopyCaseTest, ::testing::ValuesIn(kWholeCopyCases),
                         [](const ::testing::TestParamInfo<WholeCopyCase>& info) { return info.param.name; });

} // namespace
