// A script's value of an engine object kept after the object went: every use of it (a method
// called on it, the value handed to an entry, a property) is a script error saying the object no
// longer exists, or the answer given for such an object, and never a read of the freed memory.
#include "Brightloom_ScriptTableTest.h"
#include "TestSupport.h"

#include "collision/Collision_Rectangle.h"
#include "core/Core_Script.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "framework/Brightloom_NetworkPlayers.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "gui/Gui_Rectangle.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_Ray2D.h"
#include "physics/Physics_RigidBody.h"

#include <lua.hpp>

#include <algorithm>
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

// Tests whose objects run the script above.
class ObjectScriptTest : public ScriptFileTest {
protected:
    // Gives `object` (a game object or an emitter) the object script and runs it.
    void RunObjectScript(Core::Object& object)
    {
        const std::string script = WriteScript("vw_value_life", kObjectScript);
        if (auto* scripted = dynamic_cast<Brightloom::GameObject*>(&object)) {
            scripted->SetScript(script);
            scripted->RunScript();
        } else {
            auto& emitter = dynamic_cast<Brightloom::ParticleEmitter&>(object);
            emitter.SetScript(script);
            emitter.RunScript();
        }
    }

    // Runs the chunk and expects it to fail saying the object no longer exists.
    void ExpectGone(const std::string& chunk)
    {
        const std::string error = ErrorOf(chunk);
        EXPECT_NE(error.find(kGone), std::string::npos) << chunk << ": " << error;
    }
};

class ScriptValueLifeTest : public ObjectScriptTest, public ::testing::WithParamInterface<LifeCase> {};

TEST_P(ScriptValueLifeTest, AKeptValueOfAFreedObjectIsAScriptError)
{
    StartWithLayer();
    const LifeCase& param = GetParam();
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
        RunObjectScript(*source);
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
// The object a call is on lives until the call returns

// Makes the state's collector run a whole cycle at every step: a step at every allocation the state
// checks (pause 0), each with no bound on its work (step multiplier 0), as a script may ask.
void CollectAtEveryStep(lua_State* state, bool on)
{
    lua_gc(state, LUA_GCSETPAUSE, on ? 0 : 200);
    lua_gc(state, LUA_GCSETSTEPMUL, on ? 0 : 200);
}

bool g_releaseArmed = false;

void ArmRelease(lua_State* state);

// The finalizer of a value made for nothing else: the copies scripts dropped are released from
// inside the collection, wherever it ran, and the next collection does it again.
int ReleaseAtCollection(lua_State* state)
{
    Brightloom::ReleaseDroppedClones();
    if (g_releaseArmed)
        ArmRelease(state);
    return 0;
}

void ArmRelease(lua_State* state)
{
    g_releaseArmed = true;
    lua_newuserdata(state, 1);
    lua_createtable(state, 0, 1);
    lua_pushcfunction(state, &ReleaseAtCollection);
    lua_setfield(state, -2, "__gc");
    lua_setmetatable(state, -2);
    lua_pop(state, 1);
}

// What the call is made on: a copy held by nothing but the call (`make():Clone()`), collected and
// released during the call, or a kept `self` of a copy whose own value the collector took.
enum class Route { TemporaryCopy, TemporaryCopyWithTheMemoryFull, KeptSelfOfADroppedCopy };
// Where: a chunk a script runs, or a function of a script the engine calls, as it calls hooks.
enum class Where { FromAScript, InsideAnEngineCall };

struct CallLifeCase {
    const char* name;
    const Kind* kind;
    Route route;
    Where where;
};

const CallLifeCase kCallLifeCases[] = {
    {"SpriteTemporaryCopyFromAScript", &kSprite, Route::TemporaryCopy, Where::FromAScript},
    {"SpriteTemporaryCopyInsideAnEngineCall", &kSprite, Route::TemporaryCopy, Where::InsideAnEngineCall},
    {"EmitterTemporaryCopyFromAScript", &kEmitter, Route::TemporaryCopy, Where::FromAScript},
    {"EmitterTemporaryCopyInsideAnEngineCall", &kEmitter, Route::TemporaryCopy, Where::InsideAnEngineCall},
    {"SpriteTemporaryCopyWithTheMemoryFullFromAScript", &kSprite, Route::TemporaryCopyWithTheMemoryFull,
     Where::FromAScript},
    {"SpriteTemporaryCopyWithTheMemoryFullInsideAnEngineCall", &kSprite, Route::TemporaryCopyWithTheMemoryFull,
     Where::InsideAnEngineCall},
    {"EmitterTemporaryCopyWithTheMemoryFullFromAScript", &kEmitter, Route::TemporaryCopyWithTheMemoryFull,
     Where::FromAScript},
    {"EmitterTemporaryCopyWithTheMemoryFullInsideAnEngineCall", &kEmitter, Route::TemporaryCopyWithTheMemoryFull,
     Where::InsideAnEngineCall},
    {"SpriteKeptSelfFromAScript", &kSprite, Route::KeptSelfOfADroppedCopy, Where::FromAScript},
    {"SpriteKeptSelfInsideAnEngineCall", &kSprite, Route::KeptSelfOfADroppedCopy, Where::InsideAnEngineCall},
    {"EmitterKeptSelfFromAScript", &kEmitter, Route::KeptSelfOfADroppedCopy, Where::FromAScript},
    {"EmitterKeptSelfInsideAnEngineCall", &kEmitter, Route::KeptSelfOfADroppedCopy, Where::InsideAnEngineCall},
};

class CallLifeTest : public ObjectScriptTest, public ::testing::WithParamInterface<CallLifeCase> {};

TEST_P(CallLifeTest, ACopyIsNotFreedByTheCloneThatRunsOnIt)
{
    StartWithLayer();
    const CallLifeCase& param = GetParam();
    Core::Ptr<Core::Object> source(param.kind->make());
    RunObjectScript(*source);
    SetGlobal("source", source.Get());
    Core::Ptr<Brightloom::Sprite> filler(VW_NEW(Test) Brightloom::Sprite());
    std::string chunk;
    if (param.route == Route::TemporaryCopy) {
        // The collector runs at every step, and every collection releases what scripts dropped: the
        // copy, off the stack while its Clone runs, is collected and released in the middle of it
        // unless the call holds it.
        chunk = "local function make() return source:Clone() end "
                "for i = 1, 3 do assert(type(make():Clone()) == 'userdata', 'no copy') end";
        ArmRelease(m_state);
        CollectAtEveryStep(m_state, true);
    } else if (param.route == Route::TemporaryCopyWithTheMemoryFull) {
        // A dropped copy's name puts the script memory past its limit just before the call, so the
        // call's room check collects, and frees what scripts dropped, while the copy is off the
        // stack.
        SetGlobal("filler", filler.Get());
        SetScriptMemoryLimit(GetScriptMemoryInUse() + GetScriptEngineMemoryHeld() + (8u << 20));
        chunk = "local held = source:Clone() "
                "local function take() local value = held held = nil return value end "
                "local dropped = filler:Clone() dropped:SetName(string.rep('x', 5 * 2^20)) dropped = nil "
                "assert(type(take():Clone()) == 'userdata', 'no copy')";
    } else {
        ASSERT_EQ(ErrorOf("local copy = source:Clone() kept = copy:ObjectFunction('Self', 1) copy = nil "
                          "collectgarbage() collectgarbage()"),
                  "");
        chunk = "assert(type(kept:Clone()) == 'userdata', 'no copy')";
    }
    if (param.where == Where::FromAScript) {
        EXPECT_EQ(ErrorOf(chunk), "");
    } else {
        LuaScript* hook = CreateScript();
        const std::string text = "function Hook() " + chunk + " end";
        std::string error;
        ASSERT_TRUE(hook->LoadText(text.c_str(), text.size(), "hook", error)) << error;
        EXPECT_TRUE(hook->CallFunction("Hook", 0));
        DestroyScript(hook);
    }
    g_releaseArmed = false;
    CollectAtEveryStep(m_state, false);
    // Once the call has returned, the copy goes at the next release.
    Pass();
    if (param.route == Route::KeptSelfOfADroppedCopy)
        ExpectGone(param.kind->use);
    Run("kept = nil collectgarbage() collectgarbage()");
    Pass();
}

INSTANTIATE_TEST_SUITE_P(Calls, CallLifeTest, ::testing::ValuesIn(kCallLifeCases),
                         [](const ::testing::TestParamInfo<CallLifeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Every method of every registered class, from the binding tables the state was given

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
// each call made many times on the one object): whatever they make the engine hold is charged to
// the script ledger where it is allocated, so the process's heap grows by no more than the ledger
// and the state hold, and a small constant.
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
    constexpr int kRounds = 12;
    for (const auto& [className, object] : live) {
        for (const std::string& name : MethodNames(m_state, className)) {
            if (name == "Destroy")
                continue;
            for (int round = 0; round < kRounds; ++round) {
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

// ---------------------------------------------------------------------------------------------
// Calls on values held by nothing but the call, while the collector runs at every step

// A value that holds the only hold on its object: owned by the value, or a fresh copy the value
// owns.
struct Temporary {
    std::string className;
    std::function<void()> push;
};

// The object value a script's `object:GetMassProperties():SetCenterOfMass(point)` calls on is
// gone from every stack while the setter reads the point, and the collector runs twice in that
// read: the value is held until the call returns.
TEST_F(BindingWalkTest, AnOwnedValueOutlivesCollectionsDuringItsOwnCall)
{
    StartWithLayer();
    Core::Ptr<Brightloom::GameObject> object(VW_NEW(Test) Brightloom::GameObject());
    SetGlobal("object", object.Get());
    CollectAtEveryStep(m_state, true);
    EXPECT_EQ(ErrorOf("for i = 1, 20 do object:GetMassProperties():SetCenterOfMass(CreatePoint(i, 2)) end"), "");
    CollectAtEveryStep(m_state, false);
    EXPECT_EQ(Run("result = object:GetMassProperties():GetCenterOfMass().X"), "0");
    Run("object = nil collectgarbage() collectgarbage()");
}

// Every method of the classes whose values own what they name (value classes returned by copy,
// and copies made by "Clone"), and of the live objects a level script holds, called on a value that
// nothing else holds, with arguments that make the state allocate; every collection also releases
// the copies scripts dropped. What a call is on is held until it returns.
TEST_F(BindingWalkTest, EveryMethodOnATemporaryValueWhileTheCollectorRunsAtEachStep)
{
    StartWithLayer();
    const auto live = LiveObjects(m_layer, m_game->GetCurrentLevel());
    const std::vector<std::pair<const char*, Core::Ptr<Core::Object>>> emitters = {
        {"LineEmitter", VW_NEW(Test) Brightloom::LineEmitter()},
        {"CircleEmitter", VW_NEW(Test) Brightloom::CircleEmitter()},
        {"DiskEmitter", VW_NEW(Test) Brightloom::DiskEmitter()},
        {"RectangleEmitter", VW_NEW(Test) Brightloom::RectangleEmitter()},
        {"FilledRectangleEmitter", VW_NEW(Test) Brightloom::FilledRectangleEmitter()},
    };
    lua_State* state = m_state;
    std::vector<Temporary> temporaries = {
        {"MassProperties", [state] { Core::PushOwnedScriptObject(state, Physics2D::MassProperties(), "MassProperties"); }},
        {"KelRect", [state] { Core::PushOwnedScriptObject(state, Collision2D::KelRect(0, 0, 8, 8), "KelRect"); }},
        {"LineSegment2D", [state] { Core::PushOwnedScriptObject(state, Math::LineSegment2D(), "LineSegment2D"); }},
        {"Ray2D", [state] { Core::PushOwnedScriptObject(state, Math::Ray2D(), "Ray2D"); }},
        {"NRectangle", [state] { Core::PushOwnedScriptObject(state, GUI::NRectangle(0, 0, 8, 8), "NRectangle"); }},
        {"KelBroadcast",
         [state] { Core::PushOwnedScriptObject(state, Brightloom::KelBroadcastScriptCopy{}, "KelBroadcast"); }},
    };
    for (const auto* objects : {&live, &emitters}) {
        for (const auto& [className, object] : *objects) {
            const std::vector<std::string> names = MethodNames(state, className);
            const bool clones = std::find(names.begin(), names.end(), "Clone") != names.end();
            Core::Object* source = object.Get();
            temporaries.push_back({className, [state, source, clones, className = std::string(className)] {
                // A fresh copy that only this value holds, or a value of the live object.
                const int top = lua_gettop(state);
                if (clones) {
                    lua_getfield(state, LUA_REGISTRYINDEX, "Core.ScriptMethods");
                    lua_getfield(state, -1, className.c_str());
                    lua_getfield(state, -1, "Clone");
                    source->PushToScript(state);
                    if (lua_pcall(state, 1, 1, 0) != 0 || !lua_isuserdata(state, -1)) {
                        ADD_FAILURE() << className << ":Clone: " << lua_tostring(state, -1);
                        lua_settop(state, top);
                        source->PushToScript(state);
                        return;
                    }
                    lua_replace(state, top + 1);
                    lua_settop(state, top + 1);
                } else {
                    source->PushToScript(state);
                }
            }});
        }
    }

    ArmRelease(state);
    CollectAtEveryStep(state, true);
    for (const Temporary& temporary : temporaries) {
        for (const std::string& name : MethodNames(state, temporary.className.c_str())) {
            // Leaves the live objects alive for the next calls.
            if (name == "Destroy")
                continue;
            for (const bool pointFirst : {true, false}) {
                CallMethod(state, temporary.className.c_str(), name, [&] {
                    temporary.push();
                    if (pointFirst)
                        Core::PushPoint2D(state, 1.0f, 2.0f);
                    else
                        lua_pushnumber(state, 1);
                    lua_pushnumber(state, 1);
                    lua_pushliteral(state, "kept");
                    return 4;
                });
            }
        }
    }
    g_releaseArmed = false;
    CollectAtEveryStep(state, false);
    Run("collectgarbage() collectgarbage()");
    Pass();
    // The program goes on: the live objects still answer.
    SetGlobal("object", live.front().second.Get());
    EXPECT_EQ(Run("result = type(object:GetPositionX())"), "number");
    Run("object = nil collectgarbage() collectgarbage()");
}

} // namespace
