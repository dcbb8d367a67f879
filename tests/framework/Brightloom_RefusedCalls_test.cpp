// A script's call that memory refuses part way leaves the engine as it was: the names objects are
// found by, the objects a layer holds and queues, the lists of managed objects, the scripts and the
// blocks charged for a copy. Each case refuses every block of the call in turn (RefusedBlocks.h).
#include "Brightloom_RefusedBlocks.h"
#include "Brightloom_ScriptTableTest.h"
#include "TestLogLines.h"

#include "core/Core_Memory.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_Circle.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "framework/Brightloom_Line.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_Joint.h"
#include "physics/Physics_RigidBody.h"

#include <lua.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace GameTest;

namespace {

std::size_t CountByName(Brightloom::Layer& layer, const std::string& name)
{
    std::vector<Brightloom::GameObject*> objects;
    layer.GetGameObjectsByName(name, objects);
    return objects.size();
}

// A level script that, at its first update, renames the object "before" of its level to a name of
// 45 MiB (past what the default script memory lets the engine copy twice more), then to "after",
// and reports through the level's name: the error, the name the object answers, and how many
// objects each name finds.
constexpr const char* kRenamingLevelScript = R"(
function Update(dt)
    if done then return end
    done = true
    local o = self:GetGameObjectsByName('before')[1]
    local ok, refused = pcall(o.SetName, o, string.rep('n', 45 * 1048576))
    local answered = o:GetName()
    local byOldName = #self:GetGameObjectsByName('before')
    o:SetName('after')
    self:SetName(table.concat({'script:', tostring(refused), answered, byOldName,
                               #self:GetGameObjectsByName('after')}, '|'))
end
)";

// At the default limit, a level script's rename that memory refuses leaves the object found by
// the name it answers, and a later rename that fits moves it. (Before, the refused rename had
// taken it out of the index for good: found by neither name, then or after.)
TEST_F(ScriptFileTest, ARefusedRenameLeavesTheObjectFoundByItsName)
{
    // The call is bounded by its steps here, not by the time a loaded machine takes to build the name.
    Core::SetScriptRunLimits(Core::kScriptRunBudget, 600000.0);
    const std::string script = WriteScript("vw_refused_rename", kRenamingLevelScript);
    MakeGame(1);
    Core::Ptr<Brightloom::Sprite> object(VW_NEW(Test) Brightloom::Sprite());
    object->SetName("before");
    m_factory->build = [&](Brightloom::Level& level) {
        m_layer = VW_NEW(Test) Brightloom::Layer(0.0f);
        level.AddLayer(m_layer);
        m_layer->AddGameObject(object.Get());
        level.SetScriptName(script);
        level.LoadScript();
    };
    Start();
    Pass();
    const std::string report = m_game->GetCurrentLevel()->GetName();
    EXPECT_NE(report.find("SetName: not enough memory"), std::string::npos) << report;
    EXPECT_NE(report.find("|before|1|1"), std::string::npos) << report;
    EXPECT_EQ(object->GetName(), "after");
    EXPECT_EQ(CountByName(*m_layer, "after"), 1u);
    EXPECT_EQ(CountByName(*m_layer, "before"), 0u);
}

// The names scripts set, each refused at every block in turn: afterwards the object answers one
// name, and that is the name it is found by (a layer's index; an animation's own name and its
// engine animation's).
TEST_F(ScriptTableTest, EveryRefusedRenameLeavesOneNameFoundByIt)
{
    const std::string kFirst = "first name of the sprite";
    const std::string kRenamed = "the sprite renamed, a name too long to keep in place";
    StartWithLayer();
    Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(Test) Brightloom::Sprite());
    sprite->SetName(kFirst);
    m_layer->AddGameObject(sprite.Get());
    Pass();
    SetGlobal("o", sprite.Get());
    Core::Ptr<Brightloom::SpriteAnimation> animation(
        VW_NEW(Test) Brightloom::SpriteAnimation("", 1, 1, std::vector<float>{0.1f}));
    animation->SetName("first name of the animation");
    Core::PushScriptObject(m_state, animation.Get(), Brightloom::SpriteAnimation::ScriptClassName);
    lua_setglobal(m_state, "a");

    std::string error;
    const long runs = WalkRefusedBlocks(
        [&] { error = ErrorOf("o:SetName('" + kRenamed + "') a:SetName('the animation renamed, a longer name')"); },
        [&](long k, bool refused) {
            SCOPED_TRACE("block " + std::to_string(k));
            ExpectRanOrRefused(refused, error);
            const std::string name = sprite->GetName();
            ASSERT_EQ(CountByName(*m_layer, name), 1u) << name;
            ASSERT_EQ(CountByName(*m_layer, kFirst) + CountByName(*m_layer, kRenamed), 1u);
            ASSERT_EQ(Run("result = a:GetName()"), animation->GetName());
            // The next run starts from the first names again.
            sprite->SetName(kFirst);
            animation->SetName("first name of the animation");
        });
    EXPECT_GT(runs, 2);
    Run("o = nil a = nil collectgarbage()");
}

// A layer's "AddGameObject" refused at every block in turn, each time for a new object: the object
// is in the layer's queue and found by its name, or it names no layer and a later add takes it;
// either way the next update takes it in. (Before, a refused add could leave the object naming the
// layer without being queued: no later add took it, and it never entered.)
TEST_F(ScriptTableTest, ARefusedAddGameObjectLeavesTheObjectInTheLayerOrInNone)
{
    StartWithLayer();
    SetGlobal("layer", m_layer);
    std::vector<Core::Ptr<Brightloom::Sprite>> objects;
    std::string error;
    const long runs = WalkRefusedBlocks(
        [&] {
            objects.emplace_back(VW_NEW(Test) Brightloom::Sprite());
            objects.back()->SetName("an object added to the layer, number " + std::to_string(objects.size()));
            SetGlobal("o", objects.back().Get());
            error = ErrorOf("layer:AddGameObject(o)");
        },
        [&](long k, bool refused) {
            SCOPED_TRACE("block " + std::to_string(k));
            ExpectRanOrRefused(refused, error);
            Brightloom::Sprite& object = *objects.back();
            const bool queued = object.GetLayer() == m_layer;
            ASSERT_EQ(CountByName(*m_layer, object.GetName()), queued ? 1u : 0u);
            if (!queued) {
                ASSERT_EQ(object.GetLayer(), nullptr);
                ASSERT_EQ(ErrorOf("layer:AddGameObject(o)"), "");
            }
            Pass();
            ASSERT_EQ(m_layer->GetGameObjectById(static_cast<std::int32_t>(object.GetID())), &object);
            ASSERT_EQ(CountByName(*m_layer, object.GetName()), 1u);
        });
    EXPECT_GT(runs, 1);
    Run("o = nil layer = nil collectgarbage()");
}

// How many times the support lists the rider among its mounts.
std::size_t TimesMounted(const Brightloom::GameObject& support, const Brightloom::GameObject& rider)
{
    std::size_t times = 0;
    for (std::size_t i = 0; i < support.GetMountsCount(); ++i)
        times += support.GetMount(i) == &rider ? 1 : 0;
    return times;
}

// A rider of one support mounted on another by a script, refused at every block in turn: it rides
// the support that lists it, and only that one. (Before, a refused mount had taken the rider off
// its support and left it on none.)
TEST_F(ScriptTableTest, ARefusedMountLeavesTheRiderOnTheSupportThatListsIt)
{
    StartWithLayer();
    Core::Ptr<Brightloom::Sprite> first(VW_NEW(Test) Brightloom::Sprite());
    Core::Ptr<Brightloom::Sprite> second(VW_NEW(Test) Brightloom::Sprite());
    Core::Ptr<Brightloom::Sprite> rider(VW_NEW(Test) Brightloom::Sprite());
    SetGlobal("second", second.Get());
    SetGlobal("rider", rider.Get());
    std::string error;
    const long runs = WalkRefusedBlocks(
        [&] {
            ASSERT_TRUE(first->Mount(rider.Get()));
            error = ErrorOf("second:Mount(rider)");
        },
        [&](long k, bool refused) {
            SCOPED_TRACE("block " + std::to_string(k));
            ExpectRanOrRefused(refused, error);
            const Brightloom::GameObject* support = rider->GetMountSupport();
            ASSERT_TRUE(support == first.Get() || support == second.Get());
            ASSERT_EQ(TimesMounted(*first, *rider), support == first.Get() ? 1u : 0u);
            ASSERT_EQ(TimesMounted(*second, *rider), support == second.Get() ? 1u : 0u);
        });
    EXPECT_GT(runs, 1);
    Run("second = nil rider = nil collectgarbage()");
}

// A layer a script adds to its level, refused at every block in turn: the level lists it exactly
// when its scene group hangs in the game's scene, and then under the index of its place. (Before, a
// refused add could list a layer the scene does not draw, or one whose scene group names a parent
// that does not hold it.)
TEST_F(ScriptTableTest, ARefusedAddLayerListsTheLayerInTheLevelAndTheSceneOrInNeither)
{
    StartWithLayer();
    Brightloom::Level& level = *m_game->GetCurrentLevel();
    const Engine::SceneGraph& scene = *m_game->GetSceneGraph();
    SetGlobal("level", &level);
    std::vector<Core::Ptr<Brightloom::Layer>> layers;
    std::string error;
    const long runs = WalkRefusedBlocks(
        [&] {
            layers.emplace_back(VW_NEW(Test) Brightloom::Layer(0.0f));
            SetGlobal("added", layers.back().Get());
            error = ErrorOf("level:AddLayer(added)");
        },
        [&](long k, bool refused) {
            SCOPED_TRACE("block " + std::to_string(k));
            ExpectRanOrRefused(refused, error);
            const Brightloom::Layer& layer = *layers.back();
            const std::size_t count = level.GetLayersCount();
            const bool listed = level.GetLayer(count - 1) == &layer;
            const Engine::Node* group = layer.GetSceneGroup();
            const auto& children = scene.GetChildren();
            const bool drawn = std::any_of(children.begin(), children.end(),
                                           [group](const Core::Ptr<Engine::Node>& child) { return child.Get() == group; });
            ASSERT_EQ(listed, drawn);
            ASSERT_EQ(group->GetParent() != nullptr, drawn);
            if (listed) {
                ASSERT_EQ(layer.GetIndex(), static_cast<std::int32_t>(count - 1));
            }
        });
    EXPECT_GT(runs, 1);
    Run("level = nil added = nil collectgarbage()");
}

// The display objects of the layer's collision data it holds or is about to take in, and how many
// of them are queued to go.
struct DisplayObjects {
    std::size_t held = 0;
    std::size_t leaving = 0;
};

DisplayObjects DisplayObjectsOf(const Brightloom::Layer& layer)
{
    std::vector<Brightloom::GameObject*> held;
    layer.GetGameObjects(held);
    std::vector<Brightloom::GameObject*> queued;
    layer.GetQueuedGameObjects(queued);
    // An object queued to go is still held until it goes.
    std::set<Brightloom::GameObject*> objects(held.begin(), held.end());
    objects.insert(queued.begin(), queued.end());
    DisplayObjects display;
    for (Brightloom::GameObject* object : objects) {
        if (!dynamic_cast<Brightloom::Circle*>(object) && !dynamic_cast<Brightloom::Line*>(object))
            continue;
        if (object->IsDestroyRequested())
            ++display.leaving;
        else if (object->GetLayer() == &layer)
            ++display.held;
    }
    return display;
}

// A layer's collision data shown and hidden by a script, each refused at every block in turn: the
// data is shown whole, with a display object in the layer for each shape the lists name, or not at
// all; hidden, every display object is on its way out, or none. (Before, a refused show listed a
// display object the layer did not hold, and a refused hide forgot display objects it left in the
// layer for good.)
TEST_F(ScriptTableTest, RefusedCollisionDataShowsWholeOrNotAtAll)
{
    StartWithLayer();
    for (int i = 0; i < 4; ++i) {
        const auto x = static_cast<float>(i * 40);
        m_layer->AddStaticCircle(Math::Vector2D(x, 0.0f), 10.0f, 0, i);
        m_layer->AddStaticLineSegment(Math::Vector2D(x, 50.0f), Math::Vector2D(x + 20.0f, 50.0f), 0, i);
    }
    SetGlobal("layer", m_layer);
    std::string error;
    // Hidden first, while the layer's removal queue has not grown yet.
    const long hides = WalkRefusedBlocks(
        [&] {
            m_layer->SetVisibleCollisionData(true);
            Pass();
            error = ErrorOf("layer:SetVisibleCollisionData(false)");
        },
        [&](long k, bool refused) {
            SCOPED_TRACE("hide, block " + std::to_string(k));
            ExpectRanOrRefused(refused, error);
            const bool visible = m_layer->GetVisibleCollisionData();
            const DisplayObjects display = DisplayObjectsOf(*m_layer);
            ASSERT_EQ(m_layer->GetCollisionDataCircles().size() + m_layer->GetCollisionDataLines().size(),
                      visible ? 8u : 0u);
            ASSERT_EQ(display.held, visible ? 8u : 0u);
            ASSERT_EQ(display.leaving, visible ? 0u : 8u);
            if (visible) {
                ASSERT_EQ(ErrorOf("layer:SetVisibleCollisionData(false)"), "");
            }
            Pass();
            ASSERT_EQ(DisplayObjectsOf(*m_layer).held, 0u);
        });
    EXPECT_GT(hides, 1);
    const long shows = WalkRefusedBlocks(
        [&] { error = ErrorOf("layer:SetVisibleCollisionData(true)"); },
        [&](long k, bool refused) {
            SCOPED_TRACE("show, block " + std::to_string(k));
            ExpectRanOrRefused(refused, error);
            const std::size_t listed = m_layer->GetCollisionDataCircles().size() + m_layer->GetCollisionDataLines().size();
            ASSERT_EQ(listed, m_layer->GetVisibleCollisionData() ? 8u : 0u);
            ASSERT_EQ(DisplayObjectsOf(*m_layer).held, listed);
            ASSERT_EQ(ErrorOf("layer:SetVisibleCollisionData(false)"), "");
            Pass();
        });
    EXPECT_GT(shows, 8);
    Run("layer = nil collectgarbage()");
}

// "AddManagedObject" refused at every block in turn, on a sprite, a level and an emitter: the list
// of managed objects and the list of their names stay of one length, and a copy of the emitter
// copies each object along under its name. (Before, an object could be listed without a name,
// and a copy read the name past the end of the list.)
TEST_F(ScriptFileTest, ARefusedAddManagedObjectListsTheObjectWithItsNameOrNot)
{
    StartWithLayer();
    const std::string script = WriteScript("vw_refused_managed", "function OnClone(source) end\n");
    Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(Test) Brightloom::Sprite());
    Core::Ptr<Brightloom::Sprite> other(VW_NEW(Test) Brightloom::Sprite());
    Core::Ptr<Brightloom::ParticleEmitter> emitter(VW_NEW(Test) Brightloom::PointEmitter());
    emitter->SetScript(script);
    emitter->RunScript();
    Brightloom::Level& level = *m_game->GetCurrentLevel();
    SetGlobal("sprite", sprite.Get());
    SetGlobal("emitter", emitter.Get());
    SetGlobal("level", &level);
    SetGlobal("other", other.Get());

    std::string error;
    const long runs = WalkRefusedBlocks(
        [&] {
            error = ErrorOf("local name = 'a name of the managed object, too long to keep in place' "
                            "sprite:AddManagedObject(other, name) level:AddManagedObject(other, name) "
                            "emitter:AddManagedObject(other, name)");
        },
        [&](long k, bool refused) {
            SCOPED_TRACE("block " + std::to_string(k));
            ExpectRanOrRefused(refused, error);
            ASSERT_EQ(sprite->GetManagedObjects().size(), sprite->GetManagedObjectNames().size());
            ASSERT_EQ(level.GetManagedObjects().size(), level.GetManagedObjectNames().size());
            const Core::Ptr<Core::Object> copy(emitter->Clone());
            ASSERT_EQ(static_cast<Brightloom::ParticleEmitter*>(copy.Get())->GetManagedObjectsCount(),
                      emitter->GetManagedObjectsCount());
        });
    EXPECT_GT(runs, 3);
    Run("sprite = nil emitter = nil level = nil other = nil collectgarbage()");
}

// The sources of the copies: each runs a script, and those that copy what they manage manage a
// scripted sprite.
struct CloneCase {
    const char* name;
    const char* source;
};

const CloneCase kCloneCases[] = {
    {"Sprite", "sprite"},
    {"Emitter", "emitter"},
    {"ParticleSystemAndItsEmitter", "system"},
    {"Text", "text"},
    {"Sound", "sound"},
};

class RefusedCloneTest : public ScriptFileTest, public ::testing::WithParamInterface<CloneCase> {};

// A script's "Clone", refused at every block in turn: once the copies dropped are released, the
// scripts, the blocks charged and the charge of the ledger are where they were. (Before, a copy
// refused past its making was never freed: its script stayed in the registry and its blocks
// charged for good.)
TEST_P(RefusedCloneTest, LeavesNoScriptAndNoChargeBehind)
{
    StartWithLayer();
    const std::string script = WriteScript("vw_refused_clone", "function OnClone(source) end\n");
    auto scripted = [&script](auto* object) {
        object->SetScript(script);
        object->RunScript();
        return object;
    };
    Core::Ptr<Brightloom::Sprite> helper(scripted(VW_NEW(Test) Brightloom::Sprite()));
    Core::Ptr<Brightloom::Sprite> sprite(scripted(VW_NEW(Test) Brightloom::Sprite()));
    Core::Ptr<Brightloom::ParticleEmitter> emitter(scripted(VW_NEW(Test) Brightloom::PointEmitter()));
    Core::Ptr<Brightloom::ParticleSystem> system(
        VW_NEW(Test) Brightloom::ParticleSystem("", 16, 100.0f, Math::Vector2D(0.0f, 0.0f)));
    system->SetEmitter(scripted(VW_NEW(Test) Brightloom::PointEmitter()));
    Core::Ptr<Brightloom::Text> text(scripted(VW_NEW(Test) Brightloom::Text("a text", "")));
    Core::Ptr<Brightloom::Sound> sound(scripted(VW_NEW(Test) Brightloom::Sound()));
    for (const auto& [name, object] : {std::pair<const char*, Core::Object*>{"helper", helper.Get()},
                                       {"sprite", sprite.Get()}, {"emitter", emitter.Get()},
                                       {"system", system.Get()}, {"text", text.Get()}, {"sound", sound.Get()}})
        SetGlobal(name, object);
    ASSERT_EQ(ErrorOf("sprite:AddManagedObject(helper, 'helper') emitter:AddManagedObject(helper, 'helper') "
                      "sprite:SetName('source of the copies')"),
              "");
    const std::string clone = std::string("copy = ") + GetParam().source + ":Clone()";
    auto release = [this] {
        EXPECT_EQ(ErrorOf("copy = nil collectgarbage() collectgarbage()"), "");
        Brightloom::CollectDroppedClones(m_state);
    };
    // A first copy grows the lists the engine keeps to the size they keep.
    ASSERT_EQ(ErrorOf(clone), "");
    release();
    const std::size_t scripts = GetScripts().size();
    const std::size_t blocks = Core::GetChargedBlockCount();
    const std::size_t charged = GetScriptAllocationLedger().GetCharged();
    const std::size_t refusingCharged = TheRefusingLedger().GetCharged();

    std::string error;
    const long runs = WalkRefusedBlocks([&] { error = ErrorOf(clone); }, [&](long k, bool refused) {
        SCOPED_TRACE("block " + std::to_string(k));
        ExpectRanOrRefused(refused, error);
        release();
        ASSERT_EQ(GetScripts().size(), scripts);
        ASSERT_EQ(TheRefusingLedger().GetCharged(), refusingCharged);
        ASSERT_EQ(GetScriptAllocationLedger().GetCharged(), charged);
        ASSERT_EQ(Core::GetChargedBlockCount(), blocks);
    });
    EXPECT_GT(runs, 5);
    Run("helper = nil sprite = nil emitter = nil system = nil text = nil sound = nil collectgarbage()");
}

INSTANTIATE_TEST_SUITE_P(Sources, RefusedCloneTest, ::testing::ValuesIn(kCloneCases),
                         [](const ::testing::TestParamInfo<CloneCase>& info) { return info.param.name; });

// A script's "Clone" refused at every block in turn, then a copy the engine makes of the same
// object outside any script's call: that copy still looks for room for each object it copies
// along, and leaves out the managed object (of a 5 MiB name) the script memory has no room to copy
// twice. (Before, a "Clone" refused before its copy began left its room check standing for the
// next copy, which then copied along whatever it met.)
TEST_F(ScriptFileTest, ARefusedCloneLeavesTheNextCopyToLookForRoom)
{
    StartWithLayer();
    SetScriptMemoryLimit(8u << 20);
    const std::string script = WriteScript("vw_refused_clone_room", "function OnClone(source) end\n");
    std::vector<Core::Ptr<Brightloom::Sprite>> sprites = ScriptedSpritesInO(1, script);
    Core::Ptr<Brightloom::Sprite> managed(VW_NEW(Test) Brightloom::Sprite());
    managed->SetName(std::string(5u << 20, 'm'));
    SetGlobal("managed", managed.Get());
    ASSERT_EQ(ErrorOf("s = o[1] o = nil s:AddManagedObject(managed, 'managed') managed = nil"), "");

    std::string error;
    const long runs = WalkRefusedBlocks([&] { error = ErrorOf("copy = s:Clone()"); }, [&](long k, bool refused) {
        SCOPED_TRACE("block " + std::to_string(k));
        ExpectRanOrRefused(refused, error);
        EXPECT_EQ(ErrorOf("copy = nil collectgarbage() collectgarbage()"), "");
        Brightloom::CollectDroppedClones(m_state);
        const Core::Ptr<Core::Object> copy(sprites.front()->Clone());
        const auto& copied = static_cast<Brightloom::GameObject*>(copy.Get())->GetManagedObjects();
        ASSERT_EQ(copied.size(), 1u);
        ASSERT_EQ(copied.front().Get(), nullptr);
    });
    EXPECT_GT(runs, 5);
    Run("s = nil collectgarbage()");
}

// A script's call that lets go of the last reference to an emitter whose script has errors it did not
// show, and which manages a sprite whose body is jointed to another, refused at every block in
// turn: the call ends as it ran or with its script error, and the emitter, when the call let go of
// it, wrote the line that counts its errors. (The destroyed script made that line, and the physics
// engine handed the sprite's joint to its static body, on memory the call could refuse: a refusal
// there left a destructor with an exception, and the program ended.)
TEST_F(ScriptFileTest, ACallThatLetsGoOfWhatScriptsRunEndsAsItsScriptError)
{
    StartWithLayer();
    const std::string script = WriteScript("vw_repeated_errors", "function Fail() error('again') end\n");
    Core::Ptr<Brightloom::ParticleSystem> system(
        VW_NEW(Test) Brightloom::ParticleSystem("", 16, 100.0f, Math::Vector2D(0.0f, 0.0f)));
    Core::Ptr<Brightloom::PointEmitter> second(VW_NEW(Test) Brightloom::PointEmitter());
    SetGlobal("ps", system.Get());
    SetGlobal("second", second.Get());
    Core::Ptr<Brightloom::Sprite> anchor(VW_NEW(Test) Brightloom::Sprite());
    ASSERT_TRUE(anchor->AddPhysicalProperties(Physics2D::MassProperties(1.0f, 1.0f, Math::Point2D()), 0));
    TestSupport::LogLines log;

    std::string error;
    const long runs = WalkRefusedBlocks(
        [&] {
            // The first emitter, held by the system alone, with two errors not shown and a jointed
            // sprite that it alone holds.
            Core::Ptr<Brightloom::PointEmitter> first(VW_NEW(Test) Brightloom::PointEmitter());
            first->SetScript(script);
            first->RunScript();
            for (int call = 0; call < 3; ++call)
                static_cast<LuaScript*>(first->GetScript())->CallFunction("Fail");
            {
                Core::Ptr<Brightloom::Sprite> jointed(VW_NEW(Test) Brightloom::Sprite());
                EXPECT_TRUE(jointed->AddPhysicalProperties(Physics2D::MassProperties(1.0f, 1.0f, Math::Point2D()), 0));
                Physics2D::PhysicsEngine* physics = m_game->GetPhysicsEngine();
                ASSERT_NE(physics->AddJoint(jointed->GetPhysicsId(), anchor->GetPhysicsId(),
                                            VW_NEW(Test) Physics2D::JointNail(Math::Vector2D(), Math::Vector2D(),
                                                                              Math::Vector2D(1.0f, 0.0f), 0.2f, 0.0f,
                                                                              0.0f, 360.0f)),
                          nullptr);
                first->AddManagedObject(jointed.Get(), "jointed");
            }
            system->SetEmitter(first.Get());
            first.Reset();
            log.lines.clear();
            error = ErrorOf("ps:SetEmitter(second)");
        },
        [&](long k, bool refused) {
            SCOPED_TRACE("block " + std::to_string(k));
            ExpectRanOrRefused(refused, error);
            const bool letGo = system->GetEmitter() == second.Get();
            EXPECT_EQ(log.Count("2 more errors not shown"), letGo ? 1u : 0u) << ::testing::PrintToString(log.lines);
        });
    EXPECT_GT(runs, 3);
    Run("ps = nil second = nil collectgarbage()");
}

} // namespace
