// A script's value of an engine object kept after the object went: every use of it (a method
// called on it, the value handed to an entry, a property) is a script error saying the object no
// longer exists, or the answer given for such an object, and never a read of the freed memory.
#include "Brightloom_ScriptTableTest.h"
#include "TestSupport.h"

#include "core/Core_Script.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"

#include <lua.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace GameTest;

namespace {

constexpr const char* kGone = "no longer exists";

// The script every object of these tests runs: it hands its `self` out, and can clone its source
// while it runs.
constexpr const char* kObjectScript = R"(
function Self() return self end
function CloneSourceWhileRunning(source)
    collectgarbage() collectgarbage()
    source:Clone()
    return type(self)
end
function OnClone(source) end
)";

// How a value of a freed object is used: a method of its class, its own "IsDestroyed" answer, and
// the value handed to entries of live objects.
struct Kind {
    const char* name;
    std::function<Core::Object*()> make;
    // A call on the kept value, and the type of its result while the object lives.
    const char* use;
    const char* useType;
    bool answersDestroyed;
};

const Kind kSprite{"Sprite", [] { return VW_NEW(Test) Brightloom::Sprite(); }, "kept:GetPositionX()", "number", true};
const Kind kText{"Text", [] { return VW_NEW(Test) Brightloom::Text("kept", ""); }, "kept:GetPositionX()", "number",
                 true};
const Kind kEmitter{"Emitter", [] { return VW_NEW(Test) Brightloom::PointEmitter(); },
                    "kept:ObjectFunction('Self', 1)", "userdata", false};

// How the object goes while the script keeps its value.
enum class Freed {
    ByALaterClone,       // a dropped copy, freed when the script clones again
    AtTheSafePoint,      // a dropped copy, freed between frames
    AfterItsScriptRan,   // a dropped copy whose own running script cloned: freed once it returned
    ByDestroy,           // a layer's object destroyed
    ByRemoveGameObject,  // a layer's object removed
    WithItsLayer,        // a layer's object whose layer is let go
};

struct LifeCase {
    const char* name;
    const Kind* kind;
    Freed freed;
};

const LifeCase kLifeCases[] = {
    {"SpriteCopyFreedByALaterClone", &kSprite, Freed::ByALaterClone},
    {"TextCopyFreedByALaterClone", &kText, Freed::ByALaterClone},
    {"EmitterCopyFreedByALaterClone", &kEmitter, Freed::ByALaterClone},
    {"SpriteCopyFreedAtTheSafePoint", &kSprite, Freed::AtTheSafePoint},
    {"TextCopyFreedAtTheSafePoint", &kText, Freed::AtTheSafePoint},
    {"EmitterCopyFreedAtTheSafePoint", &kEmitter, Freed::AtTheSafePoint},
    {"SpriteCopyCloningFromItsOwnScript", &kSprite, Freed::AfterItsScriptRan},
    {"EmitterCopyCloningFromItsOwnScript", &kEmitter, Freed::AfterItsScriptRan},
    {"LayerObjectDestroyed", &kSprite, Freed::ByDestroy},
    {"LayerObjectRemoved", &kSprite, Freed::ByRemoveGameObject},
    {"LayerObjectOfALayerLetGo", &kSprite, Freed::WithItsLayer},
};

class ScriptValueLifeTest : public ScriptTableTest, public ::testing::WithParamInterface<LifeCase> {
protected:
    void TearDown() override
    {
        std::error_code ignored;
        if (!m_scriptPath.empty())
            std::filesystem::remove(m_scriptPath, ignored);
        ScriptTableTest::TearDown();
    }

    // The name of the object script, written into the game's script folder.
    std::string WriteObjectScript()
    {
        const std::filesystem::path folder =
            std::filesystem::path(Brightloom::Game::GetDirectory()) / "Resources" / "Scripts";
        std::filesystem::create_directories(folder);
        const std::string name = "vw_value_life_" + std::to_string(::getpid()) + ".lua";
        m_scriptPath = folder / name;
        std::ofstream(m_scriptPath) << kObjectScript;
        return name;
    }

    // Runs the chunk and expects it to fail saying the object no longer exists.
    void ExpectGone(const std::string& chunk)
    {
        const std::string error = ErrorOf(chunk);
        EXPECT_NE(error.find(kGone), std::string::npos) << chunk << ": " << error;
    }

    std::filesystem::path m_scriptPath;
};

TEST_P(ScriptValueLifeTest, AKeptValueOfAFreedObjectIsAScriptError)
{
    StartWithLayer();
    const LifeCase& param = GetParam();
    const std::string script = WriteObjectScript();
    const std::string use = param.kind->use;
    const std::string alive = std::string("result = type(") + use + ")";
    // A live object of the same kind that takes the kept value as an argument.
    Core::Ptr<Core::Object> source(param.kind->make());
    SetGlobal("source", source.Get());
    Core::Ptr<Brightloom::Layer> letGo;

    switch (param.freed) {
    case Freed::ByALaterClone:
    case Freed::AtTheSafePoint:
    case Freed::AfterItsScriptRan: {
        auto* scripted = dynamic_cast<Brightloom::GameObject*>(source.Get());
        if (scripted) {
            scripted->SetScript(script);
            scripted->RunScript();
        } else {
            auto& emitter = dynamic_cast<Brightloom::ParticleEmitter&>(*source);
            emitter.SetScript(script);
            emitter.RunScript();
        }
        ASSERT_EQ(ErrorOf("local copy = source:Clone() kept = copy:ObjectFunction('Self', 1) copy = nil "
                          "collectgarbage() collectgarbage()"),
                  "");
        ASSERT_EQ(Run(alive.c_str()), param.kind->useType);
        if (param.freed == Freed::ByALaterClone) {
            ASSERT_EQ(ErrorOf("source:Clone()"), "");
        } else if (param.freed == Freed::AtTheSafePoint) {
            Pass();
        } else {
            // The copy's script is in a call when its source is cloned: the copy lives on until it
            // returns, and goes at the next release.
            ASSERT_EQ(Run("result = kept:ObjectFunction('CloneSourceWhileRunning', 1, source)"), "userdata");
            ASSERT_EQ(Run(alive.c_str()), param.kind->useType);
            Pass();
        }
        break;
    }
    case Freed::ByDestroy:
    case Freed::ByRemoveGameObject:
    case Freed::WithItsLayer: {
        Brightloom::Layer* layer = m_layer;
        if (param.freed == Freed::WithItsLayer) {
            letGo = VW_NEW(Test) Brightloom::Layer(0.0f);
            letGo->SetCollisionProperties(Math::Vector2D(-640.0f, -384.0f), 1280, 768, 100);
            layer = letGo.Get();
        }
        {
            Core::Ptr<Brightloom::GameObject> object(static_cast<Brightloom::GameObject*>(param.kind->make()));
            layer->AddGameObject(object.Get());
        }
        if (letGo)
            letGo->Update(0.016f);
        else
            Pass();
        SetGlobal("layer", layer);
        ASSERT_EQ(Run(("kept = layer:GetGameObjects()[1] " + alive).c_str()), param.kind->useType);
        if (param.freed == Freed::ByDestroy)
            ASSERT_EQ(ErrorOf("kept:Destroy()"), "");
        else if (param.freed == Freed::ByRemoveGameObject)
            ASSERT_EQ(ErrorOf("layer:RemoveGameObject(kept)"), "");
        else
            letGo.Reset();
        Pass();
        if (param.freed == Freed::WithItsLayer)
            ExpectGone("layer:GetGameObjectsCount()");
        else
            ExpectGone("layer:AddGameObject(kept)");
        break;
    }
    }

    // As self, as an argument, and where the class answers for a destroyed object, that answer.
    ExpectGone(use);
    ExpectGone("kept:SetName('again')");
    ExpectGone("source:AddManagedObject(kept, 'kept')");
    if (param.kind->answersDestroyed) {
        EXPECT_EQ(Run("result = tostring(kept:IsDestroyed())"), "true");
    }
    // The program goes on: the live object still answers.
    EXPECT_EQ(Run("result = type(source)"), "userdata");
    Run("kept = nil source = nil layer = nil collectgarbage() collectgarbage()");
    Pass();
}

INSTANTIATE_TEST_SUITE_P(Values, ScriptValueLifeTest, ::testing::ValuesIn(kLifeCases),
                         [](const ::testing::TestParamInfo<LifeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Every method of every registered class, from the binding tables the state was given

// Calls method `name` of class `className` with `self` and `arguments` (pushed by the caller
// function) in protected mode; the error message, or "" when it returned.
std::string CallMethod(lua_State* state, const char* className, const std::string& name,
                       const std::function<int()>& pushSelfAndArguments)
{
    const int top = lua_gettop(state);
    lua_getfield(state, LUA_REGISTRYINDEX, "Core.ScriptMethods");
    lua_getfield(state, -1, className);
    lua_getfield(state, -1, name.c_str());
    lua_replace(state, top + 1);
    lua_settop(state, top + 1);
    const int count = pushSelfAndArguments();
    std::string error;
    if (lua_pcall(state, count, LUA_MULTRET, 0) != 0)
        error = lua_isstring(state, -1) ? lua_tostring(state, -1) : "?";
    else if (lua_gettop(state) > top && lua_isboolean(state, top + 1))
        error = lua_toboolean(state, top + 1) ? "<true>" : "<false>";
    lua_settop(state, top);
    return error;
}

class BindingWalkTest : public ScriptTableTest {
protected:
    // Pushes a value of class `className` whose object no longer exists: its place held a block
    // of the sanitizer's heap that is freed, so a read through it would be reported.
    void PushGone(const char* className)
    {
        auto block = std::make_unique<unsigned char[]>(256);
        Core::ScriptLife life;
        Core::PushScriptObject(m_state, block.get(), className, life);
        life.End();
    }
};

TEST_F(BindingWalkTest, EveryMethodOnAValueOfAFreedObject)
{
    StartWithLayer();
    std::size_t walked = 0;
    Core::ForEachScriptClass([&](const Core::ScriptClassInfo& info) {
        for (const std::string& name : MethodNames(m_state, info.name)) {
            const std::string error = CallMethod(m_state, info.name, name, [&] {
                for (int i = 0; i < 4; ++i)
                    PushGone(info.name);
                return 4;
            });
            ++walked;
            if (name == "IsDestroyed" && error == "<true>")
                continue;
            EXPECT_NE(error.find(kGone), std::string::npos) << info.name << ":" << name << ": " << error;
        }
        // Properties are read and written through the same readers.
        for (const Core::ScriptPropertyRecord* property = info.properties; property && property->name; ++property) {
            PushGone(info.name);
            lua_setglobal(m_state, "gone");
            for (const std::string& chunk : {std::string("result = gone.") + property->name,
                                             std::string("gone.") + property->name + " = 1"}) {
                EXPECT_NE(ErrorOf(chunk).find(kGone), std::string::npos) << info.name << ": " << chunk;
            }
        }
    });
    EXPECT_GT(walked, 0u);
    Run("gone = nil collectgarbage() collectgarbage()");
}

// The classes a level script holds live objects of, one object of each.
std::vector<std::pair<const char*, Core::Ptr<Core::Object>>> LiveObjects(Brightloom::Layer* layer,
                                                                         Brightloom::Level* level)
{
    return {
        {"GameObject", VW_NEW(Test) Brightloom::GameObject()},
        {"Sprite", VW_NEW(Test) Brightloom::Sprite()},
        {"Text", VW_NEW(Test) Brightloom::Text("live", "")},
        {"Camera", VW_NEW(Test) Brightloom::Camera(45.0f)},
        {"Sound", VW_NEW(Test) Brightloom::Sound()},
        {"ParticleSystem", Brightloom::ParticleSystem::Create()},
        {"PointEmitter", VW_NEW(Test) Brightloom::PointEmitter()},
        {"Layer", layer},
        {"Level", level},
    };
}

// The same as the argument of every method of the classes a level script holds live objects of.
TEST_F(BindingWalkTest, EveryMethodWithAValueOfAFreedObjectAsEachArgument)
{
    StartWithLayer();
    const auto live = LiveObjects(m_layer, m_game->GetCurrentLevel());
    const std::set<std::string> takingObjects = {"AddManagedObject", "Mount",         "UnMount",
                                                 "AddGameObject",    "RemoveGameObject", "SetEmitter",
                                                 "AddLayer"};
    std::set<std::string> refused;
    for (const auto& [className, object] : live) {
        for (const std::string& name : MethodNames(m_state, className)) {
            // Leaves the live object alive for the next calls.
            if (name == "Destroy")
                continue;
            for (int position = 1; position <= 3; ++position) {
                for (const bool stringFiller : {false, true}) {
                    const std::string error = CallMethod(m_state, className, name, [&] {
                        object->PushToScript(m_state);
                        for (int i = 1; i <= 3; ++i) {
                            if (i == position)
                                PushGone("Sprite");
                            else if (stringFiller)
                                lua_pushliteral(m_state, "kept");
                            else
                                lua_pushnumber(m_state, 1);
                        }
                        return 4;
                    });
                    if (error.find(kGone) != std::string::npos)
                        refused.insert(name);
                }
            }
        }
    }
    for (const std::string& name : takingObjects)
        EXPECT_EQ(refused.count(name), 1u) << name;
    Run("collectgarbage() collectgarbage()");
}

// The same methods with hostile arguments (a long text, huge and negative counts, in every place,
// each call made three times): whatever they make the engine hold is charged to the script ledger,
// so the process's heap grows by no more than the ledger and the state hold, and a small constant.
TEST_F(BindingWalkTest, HostileArgumentsGrowTheHeapOnlyByWhatIsCharged)
{
    StartWithLayer();
    const auto live = LiveObjects(m_layer, m_game->GetCurrentLevel());
    lua_pushlstring(m_state, std::string(1u << 20, 'x').c_str(), 1u << 20);
    lua_setglobal(m_state, "long");
    Run("collectgarbage() collectgarbage()");
    Pass();
    const std::size_t heapBefore = TestSupport::LiveHeapBytes();
    const std::size_t chargedBefore = GetScriptEngineMemoryHeld() + GetScriptMemoryInUse();
    for (const auto& [className, object] : live) {
        for (const std::string& name : MethodNames(m_state, className)) {
            if (name == "Destroy")
                continue;
            for (int round = 0; round < 3; ++round) {
                for (int position = 1; position <= 3; ++position) {
                    for (const double count : {-1.0, 1e9, -1e9, 2147483647.0}) {
                        CallMethod(m_state, className, name, [&] {
                            object->PushToScript(m_state);
                            for (int i = 1; i <= 3; ++i) {
                                if (i == position)
                                    lua_getglobal(m_state, "long");
                                else
                                    lua_pushnumber(m_state, count);
                            }
                            return 4;
                        });
                    }
                }
            }
        }
    }
    Run("collectgarbage() collectgarbage()");
    Pass();
    const std::size_t heapAfter = TestSupport::LiveHeapBytes();
    const std::size_t chargedAfter = GetScriptEngineMemoryHeld() + GetScriptMemoryInUse();
    const std::size_t charged = chargedAfter > chargedBefore ? chargedAfter - chargedBefore : 0;
    constexpr std::size_t kConstant = 16u << 20;
    EXPECT_LE(heapAfter, heapBefore + charged + kConstant)
        << "heap " << heapBefore << " -> " << heapAfter << ", charged " << chargedBefore << " -> " << chargedAfter;
}

} // namespace
