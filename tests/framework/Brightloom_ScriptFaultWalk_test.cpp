// The fault walk of the script bindings. Every method of every registered script class is called as
// a level script calls it (an engine call into scripts, on a script's thread), on a live object of
// its class, with argument forms that reach what it allocates; and the call is made again with the
// k-th block it asks for refused, for every k from 0 until it runs with nothing refused. A refused
// block is what a script meets when its memory runs out at that step, so every step of every method
// must cope with it. After each call:
// - it ended as a script error or returned: no C++ exception came out of it;
// - no call is recorded as in progress (an engine call into scripts, or a script's method call);
// - every object of the layers watched, held or coming in, is found by the name its GetName gives,
//   and a name lists only objects of that name that the layer holds or takes in;
// - once what scripts dropped is collected and the copies they dropped released, a refused call
//   that ended in an error left the engine as it was (Snapshot): the script registry, the charges
//   (of both ledgers, what the engine holds for scripts, the charged blocks), the replay recording
//   and the file work pending, the game's title and icon, the objects of the layers watched with
//   their names and queues, the level's viewports, the HUD's forms and controls, the shapes of the
//   layers' collision layers.
// Two walks: one refuses the blocks the engine allocates during the call (the ledger a script's
// method call charges, Core::SetScriptCallLedger), the other the growth of the script state itself
// (its allocator, where the engine's own may refuse: inside a call, outside the unrefused steps).
// Each form is first called with nothing refused, on values of its own: that call learns the
// arguments the method asks for and fills what the engine keeps whatever the call that asked for it
// (the caches of pictures and fonts), so that the walk compares only what refused calls change; a
// second with other values moves what the calls set on shared objects (the game, the level) away
// from what the walk's calls set, so that a refused call that sets it half-way shows.
// Both walks take every k, in every build: together they take about a minute and a half under the
// sanitizers.
#include "Brightloom_ScriptTableTest.h"
#include "TestRefusingLedger.h"

#include "collision/Collision_Actor.h"
#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_Engine.h"
#include "collision/Collision_GeometricCollision.h"
#include "collision/Collision_Layer.h"
#include "collision/Collision_TileMap.h"
#include "engine/Engine_SceneGraph.h"
#include "core/Core_Memory.h"
#include "core/Core_Script.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Network.h"
#include "framework/Brightloom_NetworkPlayers.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "framework/Brightloom_Viewport.h"
#include "gui/Gui_Button.h"
#include "gui/Gui_Form.h"
#include "gui/Gui_HUD.h"
#include "gui/Gui_RadioButton.h"
#include "gui/Gui_Rectangle.h"
#include "math/Math_Circle2D.h"
#include "math/Math_Line2D.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_Ray2D.h"
#include "physics/Physics_Contact.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_Force.h"
#include "physics/Physics_Joint.h"
#include "physics/Physics_RigidBody.h"
#include "renderer/Renderer_TextureCache.h"

#include <lua.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace GameTest;

namespace ScriptFaultWalk {
namespace {

// A call that asks for more blocks than this is taken for one that never ends.
constexpr std::size_t kMostBlocksOfACall = 100000;
constexpr std::size_t kNothingRefused = std::numeric_limits<std::size_t>::max();

// Methods neither walk takes: they start network sessions, which listen and announce on the fixed
// port that this program's tests do not hold. Their refusals are walked where the port is held: a
// script's NetworkStart and HostNetworkGame in Brightloom_RefusedNetworkCalls_test.cpp, the join in
// Brightloom_Network_test.cpp.
const std::set<std::string> kNotWalkedHere = {"Game:NetworkStart", "Game:HostNetworkGame", "Game:JoinNetworkGame"};


using TestSupport::RefusingLedger;

// It outlives every block charged to it: the process's.
RefusingLedger g_walkLedger;

// The state's allocator wrapped: the k-th growth the engine's allocator may refuse (inside an engine
// call into scripts, outside its unrefused steps) is refused.
struct StateRefusal {
    lua_Alloc allocate = nullptr;
    void* data = nullptr;
    std::size_t asked = 0;
    std::size_t refused = kNothingRefused;
};

void* RefusingAllocate(void* data, void* block, std::size_t oldSize, std::size_t newSize)
{
    auto* refusal = static_cast<StateRefusal*>(data);
    if (newSize > oldSize && ScriptEngineDetail::g_unrefusedSteps == 0 && Core::IsScriptCallInProgress() &&
        refusal->asked++ == refusal->refused)
        return nullptr;
    return refusal->allocate(refusal->data, block, oldSize, newSize);
}

// The script of every object made for the walk, and of the level: "Walk" for the calls that run a
// function of it by name (it makes values and writes a line, as scripts do), "OnClone" for copies.
constexpr const char* kWalkScript = R"(
function Walk(...)
    local values = {...}
    print('walked', #values)
    return CreatePoint(#values, 1), 'walked'
end
function OnClone(source) end
)";

// A text past every size class of the pools, and another for the second first call.
const std::string kLongText(5000, 'w');
const std::string kOtherLongText(5000, 'v');

// What one argument is.
enum class Kind { Number, Name, Long, ScriptFile, Point, Color, Object };
struct Argument {
    Kind kind;
    std::string className;
};

const Argument kNumber{Kind::Number, ""};
const Argument kName{Kind::Name, ""};
const Argument kLong{Kind::Long, ""};
const Argument kScriptFile{Kind::ScriptFile, ""};
const Argument kPoint{Kind::Point, ""};
const Argument kColor{Kind::Color, ""};
const Argument kSprite{Kind::Object, "Sprite"};

// The forms every method is walked with: none, numbers, names (the walk script's function), long
// texts, the walk script's file, points and colours, objects. A form whose call fails on an argument
// of the wrong type ("bad argument #n (<type> expected ...") takes a value of that type there, so
// that each form reaches past the method's checks into what it does.
const std::vector<std::vector<Argument>> kForms = {
    {},
    {kNumber, kNumber, kNumber, kNumber},
    {kName, kName, kName, kName},
    {kLong, kLong, kLong, kLong},
    {kScriptFile, kNumber, kNumber, kNumber},
    {kPoint, kPoint, kColor, kPoint},
    {kSprite, kSprite, kSprite, kSprite},
};

std::string Describe(const std::vector<Argument>& arguments)
{
    static const char* const kKinds[] = {"number", "name", "long text", "script file", "point", "colour", ""};
    std::string text;
    for (const Argument& argument : arguments) {
        if (!text.empty())
            text += ", ";
        text += argument.kind == Kind::Object ? argument.className : kKinds[static_cast<int>(argument.kind)];
    }
    return text;
}

// The argument position and type a "bad argument" error asks for, or false.
bool AskedArgument(const std::string& error, std::size_t& position, std::string& type)
{
    const std::string lead = "bad argument #";
    const std::size_t at = error.find(lead);
    if (at == std::string::npos)
        return false;
    std::size_t end = at + lead.size();
    position = 0;
    while (end < error.size() && error[end] >= '0' && error[end] <= '9')
        position = position * 10 + static_cast<std::size_t>(error[end++] - '0');
    const std::size_t open = error.find(" (", end);
    const std::size_t expected = error.find(" expected", end);
    if (position == 0 || open != end || expected == std::string::npos)
        return false;
    type = error.substr(open + 2, expected - open - 2);
    return true;
}

// Puts a value of `type` at argument `position` (from 1); false when the walk makes no values of
// that type or the argument has it already.
bool Learn(std::vector<Argument>& arguments, std::size_t position, const std::string& type)
{
    Argument argument;
    if (type == "number")
        argument = kNumber;
    else if (type == "string")
        argument = kName;
    else if (type == "table")
        argument = kPoint;
    else if (Core::FindScriptClass(type.c_str()))
        argument = Argument{Kind::Object, type};
    else
        return false;
    if (arguments.size() < position)
        arguments.resize(position, kNumber);
    Argument& at = arguments[position - 1];
    if (at.kind == argument.kind && at.className == argument.className)
        return false;
    at = argument;
    return true;
}

// What the engine holds that a refused call must leave as it was.
struct Snapshot {
    std::size_t scripts = 0;
    std::size_t callLedger = 0;
    std::size_t walkLedger = 0;
    std::size_t engineHeld = 0;
    std::size_t chargedBlocks = 0;
    std::string title;
    std::string icon;
    bool recording = false;
    bool replaying = false;
    int fileWork = 0;
    // Every object of the layers watched, by name, and the counts of what the engine holds: per
    // layer the objects held and queued, the level's viewports, the HUD's forms and controls, and
    // per layer the shapes of each kind of its collision layer.
    std::vector<std::string> names;
    std::vector<std::size_t> counts;

    bool operator==(const Snapshot&) const = default;

    std::string Describe() const
    {
        std::ostringstream out;
        out << "scripts " << scripts << ", call ledger " << callLedger << ", walk ledger " << walkLedger
            << ", engine held " << engineHeld << ", charged blocks " << chargedBlocks << ", title '"
            << title.substr(0, 16) << "', icon '" << icon.substr(0, 16) << "', recording "
            << recording << ", replaying " << replaying << ", file work " << fileWork << ", objects";
        for (const std::string& name : names)
            out << " '" << name.substr(0, 16) << (name.size() > 16 ? "...'" : "'");
        out << ", counts";
        for (const std::size_t count : counts)
            out << " " << count;
        return out.str();
    }
};

struct Outcome {
    int status = 0;
    std::string error;
    bool threw = false;
};

class ScriptFaultWalkTest : public ScriptFileTest {
protected:
    // What one walk of a method with one form made: the self and the arguments (a table in the
    // registry, self first) and what they hold.
    struct World {
        std::vector<Core::Ptr<Core::Object>> objects;
        std::vector<std::shared_ptr<void>> values;
        // Layers of its own, outside the level, and the objects it put in the level's layer.
        std::vector<Brightloom::Layer*> layers;
        std::vector<Brightloom::GameObject*> inLevel;
        // Collision objects a game object's "AddCollision" takes over (the collision engine frees
        // them) and actors the game's "AddCollisionAssets" takes over; the others go with the world.
        std::vector<Collision2D::DynamicObject*> collisionObjects;
        std::vector<Collision2D::CollisionActor*> actors;
        int valuesReference = LUA_NOREF;
        int count = 0;
    };

    // The running game with the walk script in its script folder (the level runs it too), and the
    // script whose thread makes the calls.
    void StartWalk()
    {
        StartWithLayer();
        m_scriptName = WriteScript("vw_fault_walk", kWalkScript);
        Brightloom::Level* level = m_game->GetCurrentLevel();
        level->SetScriptName(m_scriptName);
        level->LoadScript();
        m_walker = CreateScript();
        std::string error;
        const char* text = "walking = true";
        ASSERT_TRUE(m_walker->LoadText(text, std::strlen(text), "walker", error)) << error;
    }

    // Walks every method of every registered class with every form.
    void Walk(bool engineBlocks)
    {
        m_engineBlocks = engineBlocks;
        // The picture of the animations made for the walk stays loaded through it.
        const Core::Ptr<Renderer::ITexture> animationPicture = Renderer::GetTexture("", true);
        std::size_t classes = 0;
        std::size_t methods = 0;
        bool going = true;
        Core::ForEachScriptClass([&](const Core::ScriptClassInfo& info) {
            std::vector<std::string> names = MethodNames(m_state, info.name);
            if (!going || names.empty())
                return;
            std::sort(names.begin(), names.end());
            World probe;
            if (!PushLive(probe, info.name)) {
                ADD_FAILURE() << "the walk has no live value of the class " << info.name;
                return;
            }
            lua_pop(m_state, 1);
            TearDownWorld(probe);
            ++classes;
            for (const std::string& method : names) {
                if (!going || kNotWalkedHere.count(std::string(info.name) + ":" + method))
                    continue;
                ++methods;
                for (const std::vector<Argument>& form : kForms) {
                    std::vector<Argument> arguments = form;
                    if (!WalkForm(info.name, method, arguments)) {
                        going = false;
                        break;
                    }
                }
            }
        });
        DestroyScript(m_walker);
        std::printf("walked %zu classes, %zu methods: %zu calls with nothing refused, %zu refused, %zu of them "
                    "returned\n",
                    classes, methods, m_calls, m_refusals, m_returnedDespiteRefusal);
        EXPECT_GT(methods, 0u);
    }

    // --- the live values of every class --------------------------------------------------------

    // A game object in the level's layer, running the walk script, taken in at the world's start.
    void PushGameObject(World& world, Brightloom::GameObject* object)
    {
        world.objects.emplace_back(object);
        object->SetName("walked");
        object->SetScript(m_scriptName);
        object->RunScript();
        m_layer->AddGameObject(object);
        world.inLevel.push_back(object);
        object->PushToScript(m_state);
    }

    void PushEmitter(World& world, Brightloom::ParticleEmitter* emitter)
    {
        world.objects.emplace_back(emitter);
        emitter->SetScript(m_scriptName);
        emitter->RunScript();
        emitter->PushToScript(m_state);
    }

    template <typename T>
    void PushObject(World& world, T* object)
    {
        world.objects.emplace_back(object);
        object->PushToScript(m_state);
    }

    template <typename T>
    void PushValue(World& world, std::shared_ptr<T> value)
    {
        world.values.push_back(value);
        value->PushToScript(m_state);
    }

    // The value a method of the game gives.
    void PushFromGame(const char* method)
    {
        const int top = lua_gettop(m_state);
        lua_getfield(m_state, LUA_REGISTRYINDEX, "Core.ScriptMethods");
        lua_getfield(m_state, -1, "Game");
        lua_getfield(m_state, -1, method);
        m_game->PushToScript(m_state);
        if (lua_pcall(m_state, 1, 1, 0) != 0) {
            ADD_FAILURE() << method << ": " << lua_tostring(m_state, -1);
            lua_pop(m_state, 1);
            lua_pushnil(m_state);
        }
        lua_replace(m_state, top + 1);
        lua_settop(m_state, top + 1);
    }

    // Pushes a live value of the class onto the main state; false for a class it has none of.
    bool PushLive(World& world, const std::string& className)
    {
        using namespace Brightloom;
        static const std::map<std::string, std::function<void(ScriptFaultWalkTest&, World&)>> kMakers = {
            {"GameObject", [](auto& t, World& w) { t.PushGameObject(w, VW_NEW(Test) GameObject()); }},
            {"Sprite", [](auto& t, World& w) { t.PushGameObject(w, MakeAnimatedSprite()); }},
            {"Text", [](auto& t, World& w) { t.PushGameObject(w, VW_NEW(Test) Text("walk", "")); }},
            {"Camera", [](auto& t, World& w) { t.PushGameObject(w, VW_NEW(Test) Camera(45.0f)); }},
            {"Sound", [](auto& t, World& w) { t.PushGameObject(w, VW_NEW(Test) Sound()); }},
            {"ParticleSystem",
             [](auto& t, World& w) { t.PushGameObject(w, static_cast<ParticleSystem*>(ParticleSystem::Create())); }},
            {"ParticleEmitter", [](auto& t, World& w) { t.PushEmitter(w, VW_NEW(Test) PointEmitter()); }},
            {"PointEmitter", [](auto& t, World& w) { t.PushEmitter(w, VW_NEW(Test) PointEmitter()); }},
            {"LineEmitter", [](auto& t, World& w) { t.PushEmitter(w, VW_NEW(Test) LineEmitter()); }},
            {"CircleEmitter", [](auto& t, World& w) { t.PushEmitter(w, VW_NEW(Test) CircleEmitter()); }},
            {"DiskEmitter", [](auto& t, World& w) { t.PushEmitter(w, VW_NEW(Test) DiskEmitter()); }},
            {"RectangleEmitter", [](auto& t, World& w) { t.PushEmitter(w, VW_NEW(Test) RectangleEmitter()); }},
            {"FilledRectangleEmitter",
             [](auto& t, World& w) { t.PushEmitter(w, VW_NEW(Test) FilledRectangleEmitter()); }},
            {"Layer", [](auto& t, World& w) { t.PushLayer(w); }},
            {"Level", [](auto& t, World&) { t.m_game->GetCurrentLevel()->PushToScript(t.m_state); }},
            {"Game", [](auto& t, World&) { t.m_game->PushToScript(t.m_state); }},
            {"Viewport", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Viewport(0, 0, 64, 64)); }},
            {"JukeBox", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) JukeBox(std::vector<std::string>{"walk"})); }},
            {"KelNet",
             [](auto& t, World&) { Core::PushScriptObject(t.m_state, t.m_game->GetNetworkEngine(), "KelNet"); }},
            {"KelPlayer",
             [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) KelPlayer("walker", true, true, Network::NetAddress())); }},
            {"KelGroup", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) KelGroup("walkers", nullptr)); }},
            {"KelBroadcast",
             [](auto& t, World&) { Core::PushOwnedScriptObject(t.m_state, KelBroadcastScriptCopy{}, "KelBroadcast"); }},
            {"SpriteAnimation", [](auto& t, World& w) { t.PushObject(w, MakeAnimation()); }},
            {"LineSegment2D", [](auto& t, World& w) { t.PushValue(w, std::make_shared<Math::LineSegment2D>()); }},
            {"Circle2D", [](auto& t, World& w) { t.PushValue(w, std::make_shared<Math::Circle2D>()); }},
            {"Ray2D", [](auto& t, World& w) { t.PushValue(w, std::make_shared<Math::Ray2D>()); }},
            {"Line2D", [](auto& t, World& w) { t.PushValue(w, std::make_shared<Math::Line2D>()); }},
            {"Control", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) GUI::Control()); }},
            {"Form", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) GUI::Form()); }},
            {"Button", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) GUI::Button()); }},
            {"RadioButton", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) GUI::RadioButton()); }},
            {"HUD", [](auto& t, World&) { t.m_game->GetHud()->PushToScript(t.m_state); }},
            {"NRectangle", [](auto& t, World& w) { t.PushValue(w, std::make_shared<GUI::NRectangle>(0, 0, 8, 8)); }},
            {"CollisionFrame",
             [](auto& t, World& w) { t.PushValue(w, std::make_shared<Collision2D::CollisionFrame>()); }},
            {"CollisionAnimation",
             [](auto& t, World& w) { t.PushValue(w, std::make_shared<Collision2D::CollisionAnimation>()); }},
            {"CollisionActor", [](auto& t, World& w) { t.PushCollisionActor(w); }},
            {"DynamicCollisionCircle",
             [](auto& t, World& w) { t.PushValue(w, std::make_shared<Collision2D::DynamicCollisionCircle>()); }},
            {"DynamicCollisionLineSegment",
             [](auto& t, World& w) { t.PushValue(w, std::make_shared<Collision2D::DynamicCollisionLineSegment>()); }},
            {"DynamicCollisionHotSpot",
             [](auto& t, World& w) { t.PushValue(w, std::make_shared<Collision2D::DynamicCollisionHotSpot>()); }},
            {"StaticCollisionCircle",
             [](auto& t, World& w) { t.PushValue(w, std::make_shared<Collision2D::StaticCollisionCircle>()); }},
            {"StaticCollisionLineSegment",
             [](auto& t, World& w) { t.PushValue(w, std::make_shared<Collision2D::StaticCollisionLineSegment>()); }},
            {"DynamicObject", [](auto& t, World& w) { t.PushCollisionObject(w); }},
            {"CollisionLayer",
             [](auto& t, World& w) { t.PushValue(w, std::make_shared<Collision2D::CollisionLayer>()); }},
            {"Tile", [](auto& t, World& w) { t.PushValue(w, std::make_shared<Collision2D::Tile>()); }},
            {"Cell", [](auto& t, World& w) { t.PushValue(w, std::make_shared<Collision2D::Cell>()); }},
            {"CollisionTileMap", [](auto& t, World& w) { t.PushValue(w, std::make_shared<Collision2D::TileMap>()); }},
            {"CollisionEngine", [](auto& t, World&) { t.m_game->GetCollisionEngine()->PushToScript(t.m_state); }},
            {"MassProperties", [](auto& t, World& w) { t.PushValue(w, std::make_shared<Physics2D::MassProperties>()); }},
            {"Forces", [](auto& t, World& w) { t.PushValue(w, std::make_shared<Physics2D::Forces>()); }},
            {"Force", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::ConstantForce()); }},
            {"ConstantForce", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::ConstantForce()); }},
            {"GravityForce", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::GravityForce()); }},
            {"DragForce", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::DragForce()); }},
            {"Joint", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::JointNail()); }},
            {"JointNail", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::JointNail()); }},
            {"JointHinge", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::JointHinge()); }},
            {"JointSpring", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::JointSpring()); }},
            {"JointSlider", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::JointSlider()); }},
            {"JointFixed", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::JointFixed()); }},
            {"JointAngularMotor",
             [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::JointAngularMotor()); }},
            {"Contact", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::Contact()); }},
            {"RigidBody", [](auto& t, World& w) { t.PushObject(w, VW_NEW(Test) Physics2D::RigidBody()); }},
            {"PhysicsEngine", [](auto& t, World&) { t.m_game->GetPhysicsEngine()->PushToScript(t.m_state); }},
            {"KeyboardImp", [](auto& t, World&) { t.PushFromGame("GetKeyboard"); }},
            {"MouseImp", [](auto& t, World&) { t.PushFromGame("GetMouse"); }},
        };
        const auto maker = kMakers.find(className);
        if (maker == kMakers.end())
            return false;
        maker->second(*this, world);
        return true;
    }

    static Brightloom::SpriteAnimation* MakeAnimation()
    {
        return VW_NEW(Test) Brightloom::SpriteAnimation("", 2, 1, std::vector<float>{0.1f, 0.1f});
    }

    static Brightloom::Sprite* MakeAnimatedSprite()
    {
        std::vector<Core::Ptr<Brightloom::SpriteAnimation>> animations;
        animations.emplace_back(MakeAnimation());
        animations.emplace_back(MakeAnimation());
        return VW_NEW(Test) Brightloom::Sprite(animations);
    }

    void PushCollisionObject(World& world)
    {
        auto* object = VW_NEW(Test) Collision2D::DynamicObject();
        world.collisionObjects.push_back(object);
        object->PushToScript(m_state);
    }

    void PushCollisionActor(World& world)
    {
        auto* actor = VW_NEW(Test) Collision2D::CollisionActor();
        world.actors.push_back(actor);
        actor->PushToScript(m_state);
    }

    // A layer of its own (outside the level), holding one object.
    void PushLayer(World& world)
    {
        auto* layer = VW_NEW(Test) Brightloom::Layer(0.0f);
        world.objects.emplace_back(layer);
        layer->SetCollisionProperties(Math::Vector2D(-640.0f, -384.0f), 1280, 768, 100);
        layer->SetName("walked");
        auto* held = VW_NEW(Test) Brightloom::Sprite();
        world.objects.emplace_back(held);
        held->SetName("walked");
        layer->AddGameObject(held);
        world.layers.push_back(layer);
        layer->PushToScript(m_state);
    }

    // The value of an argument; `other` gives another value of the same kind (another name, other
    // numbers), for the first call that moves the state away from what the walk's calls set.
    void PushArgument(World& world, const Argument& argument, int position, bool other)
    {
        switch (argument.kind) {
        case Kind::Number:
            lua_pushnumber(m_state, other ? position + 10 : position);
            return;
        case Kind::Name:
            lua_pushstring(m_state, other ? "Warm" : "Walk");
            return;
        case Kind::Long: {
            const std::string& text = other ? kOtherLongText : kLongText;
            lua_pushlstring(m_state, text.data(), text.size());
            return;
        }
        case Kind::ScriptFile:
            lua_pushstring(m_state, m_scriptName.c_str());
            return;
        case Kind::Point:
            Core::PushPoint2D(m_state, other ? 3.0f : 1.0f, 2.0f);
            return;
        case Kind::Color:
            Core::PushColor(m_state, 1.0f, other ? 0.75f : 0.5f, 0.25f, 1.0f);
            return;
        case Kind::Object:
            if (!PushLive(world, argument.className))
                lua_pushnil(m_state);
            return;
        }
    }

    // Makes the self and the arguments, and lets the layers take their objects in. The game's
    // worlds start with a recording running, so that the recording's requests have one to work on.
    void Build(World& world, const std::string& className, const std::vector<Argument>& arguments, bool other = false)
    {
        const UnrefusedScriptStep engineStep;
        if (className == "Game" && !m_game->IsRecording() && !m_game->IsReplaying())
            m_game->ReplayRecordingStart("walk_recording");
        lua_newtable(m_state);
        PushLive(world, className);
        lua_rawseti(m_state, -2, 1);
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            PushArgument(world, arguments[i], static_cast<int>(i + 1), other);
            lua_rawseti(m_state, -2, static_cast<int>(i + 2));
        }
        world.valuesReference = luaL_ref(m_state, LUA_REGISTRYINDEX);
        world.count = static_cast<int>(arguments.size()) + 1;
        if (!world.inLevel.empty())
            m_layer->Update(0.0f);
        for (Brightloom::Layer* layer : world.layers)
            layer->Update(0.0f);
    }

    // Lets go of what the world made; what the engine took over stays the engine's.
    void TearDownWorld(World& world)
    {
        luaL_unref(m_state, LUA_REGISTRYINDEX, world.valuesReference);
        world.valuesReference = LUA_NOREF;
        for (Collision2D::DynamicObject* collisionObject : world.collisionObjects) {
            const bool takenOver = std::any_of(world.inLevel.begin(), world.inLevel.end(),
                                               [collisionObject](const Brightloom::GameObject* object) {
                                                   return object->GetCollisionObject() == collisionObject;
                                               });
            if (!takenOver)
                delete collisionObject;
        }
        std::vector<Collision2D::CollisionActor*> assets;
        m_game->GetCollisionAssets(assets);
        for (Collision2D::CollisionActor* actor : world.actors) {
            if (std::find(assets.begin(), assets.end(), actor) == assets.end())
                delete actor;
        }
        for (Brightloom::GameObject* object : world.inLevel) {
            if (Brightloom::Layer* layer = object->GetLayer())
                layer->RemoveGameObject(object);
        }
        if (!world.inLevel.empty())
            m_layer->Update(0.0f);
        world = World();
    }

    // What scripts dropped collected, and the copies they dropped released.
    void Settle() { Brightloom::CollectDroppedClones(m_state); }

    // The layers whose objects are watched: the level's and the world's.
    std::vector<Brightloom::Layer*> Watched(const World& world) const
    {
        std::vector<Brightloom::Layer*> layers;
        const Brightloom::Level* level = m_game->GetCurrentLevel();
        for (std::size_t i = 0; level && i < level->GetLayersCount(); ++i)
            layers.push_back(level->GetLayer(i));
        layers.insert(layers.end(), world.layers.begin(), world.layers.end());
        return layers;
    }

    Snapshot Take(const World& world) const
    {
        Snapshot snapshot;
        snapshot.scripts = GetScripts().size();
        snapshot.callLedger = GetScriptAllocationLedger().GetCharged();
        snapshot.walkLedger = g_walkLedger.GetCharged();
        snapshot.engineHeld = GetScriptEngineMemoryHeld();
        snapshot.chargedBlocks = Core::GetChargedBlockCount();
        snapshot.title = m_game->GetTitle();
        snapshot.icon = m_game->GetIcon();
        snapshot.recording = m_game->IsRecording();
        snapshot.replaying = m_game->IsReplaying();
        snapshot.fileWork = static_cast<int>(m_game->GetPendingFileOperation());
        for (Brightloom::Layer* layer : Watched(world)) {
            std::vector<Brightloom::GameObject*> objects;
            layer->GetGameObjects(objects);
            for (const Brightloom::GameObject* object : objects)
                snapshot.names.push_back(object->GetName());
            snapshot.counts.push_back(layer->GetGameObjectsCount());
            snapshot.counts.push_back(layer->GetAdditionQueueLength());
            snapshot.counts.push_back(layer->GetRemovalQueueLength());
        }
        if (const Brightloom::Level* level = m_game->GetCurrentLevel())
            snapshot.counts.push_back(level->GetViewportsCount());
        const GUI::HUD* hud = m_game->GetHud();
        snapshot.counts.push_back(static_cast<std::size_t>(hud->GetFormCount()));
        snapshot.counts.push_back(hud->GetAllControls().size());
        for (Brightloom::Layer* layer : Watched(world)) {
            const Collision2D::CollisionLayer* shapes = m_game->GetCollisionEngine()->GetLayer(layer->GetCollisionId());
            for (const std::int32_t count : {shapes->GetDynamicCount(), shapes->GetCircleCount(),
                                             shapes->GetSegmentCount(), shapes->GetTileMapCount()})
                snapshot.counts.push_back(static_cast<std::size_t>(count));
        }
        return snapshot;
    }

    // Every object a layer holds and is not letting go of, and every object queued to come in, is
    // found by its name; a name lists only such objects of that name (the names before the call
    // included).
    void ExpectNamesAgree(const World& world, const Snapshot& before, const std::string& at) const
    {
        for (const Brightloom::Layer* layer : Watched(world)) {
            std::vector<Brightloom::GameObject*> held;
            std::vector<Brightloom::GameObject*> queued;
            layer->GetGameObjects(held);
            layer->GetQueuedGameObjects(queued);
            // Queued and held: being let go of. Queued only: coming in.
            std::set<const Brightloom::GameObject*> named;
            for (const Brightloom::GameObject* object : held) {
                if (std::find(queued.begin(), queued.end(), object) == queued.end())
                    named.insert(object);
            }
            for (const Brightloom::GameObject* object : queued) {
                if (std::find(held.begin(), held.end(), object) == held.end())
                    named.insert(object);
            }
            std::set<std::string> names(before.names.begin(), before.names.end());
            for (const Brightloom::GameObject* object : named) {
                std::vector<Brightloom::GameObject*> found;
                layer->GetGameObjectsByName(object->GetName(), found);
                if (std::find(found.begin(), found.end(), object) == found.end())
                    ADD_FAILURE() << at << ": an object is not found by its name '" << object->GetName().substr(0, 32)
                                  << "'";
                names.insert(object->GetName());
            }
            for (const std::string& name : names) {
                std::vector<Brightloom::GameObject*> found;
                layer->GetGameObjectsByName(name, found);
                for (const Brightloom::GameObject* object : found) {
                    if (object->GetName() != name || !named.count(object))
                        ADD_FAILURE() << at << ": the name '" << name.substr(0, 32)
                                      << "' lists an object of another name or one the layer does not hold";
                }
            }
        }
    }

    // Calls the method on the walker's thread with the world's values, as a script's call is made,
    // with the k-th block of the kind walked refused; m_asked then says how many it asked for.
    Outcome Call(const World& world, const std::string& className, const std::string& method, std::size_t refused)
    {
        lua_State* thread = m_walker->GetThread();
        const int top = lua_gettop(thread);
        {
            const UnrefusedScriptStep engineStep;
            lua_checkstack(thread, world.count + 4);
            lua_getfield(thread, LUA_REGISTRYINDEX, "Core.ScriptMethods");
            lua_getfield(thread, -1, className.c_str());
            lua_getfield(thread, -1, method.c_str());
            lua_replace(thread, top + 1);
            lua_settop(thread, top + 1);
            lua_rawgeti(thread, LUA_REGISTRYINDEX, world.valuesReference);
            for (int i = 1; i <= world.count; ++i)
                lua_rawgeti(thread, top + 2, i);
            lua_remove(thread, top + 2);
        }
        Outcome outcome;
        StateRefusal refusal;
        if (m_engineBlocks) {
            g_walkLedger.Arm(refused);
            Core::SetScriptCallLedger(&g_walkLedger);
        } else {
            refusal.refused = refused;
            refusal.allocate = lua_getallocf(m_state, &refusal.data);
            lua_setallocf(m_state, &RefusingAllocate, &refusal);
        }
        try {
            outcome.status = CallScriptProtected(thread, world.count, 0);
        } catch (const std::exception& exception) {
            outcome.threw = true;
            outcome.error = exception.what();
        }
        if (m_engineBlocks) {
            Core::SetScriptCallLedger(&GetScriptAllocationLedger());
            m_asked = g_walkLedger.GetAsked();
        } else {
            lua_setallocf(m_state, refusal.allocate, refusal.data);
            m_asked = refusal.asked;
        }
        if (outcome.status != 0 && !outcome.threw)
            outcome.error = lua_isstring(thread, -1) ? lua_tostring(thread, -1) : "(no message)";
        lua_settop(thread, top);
        return outcome;
    }

    // Whether the call left the engine fit to go on (no C++ exception came out of it, and no call is
    // recorded as in progress): otherwise the walk stops, the state being no longer sound.
    bool WentThrough(const Outcome& outcome, const std::string& at)
    {
        if (outcome.threw) {
            ADD_FAILURE() << at << ": a C++ exception left the call: " << outcome.error;
            return false;
        }
        if (Core::IsScriptCallInProgress() || Core::MemoryDetail::t_scriptCallsInProgress != 0) {
            ADD_FAILURE() << at << ": a call is still recorded as in progress";
            return false;
        }
        return true;
    }

    // The first calls of a form, with nothing refused, each on values of its own: the first learns
    // the arguments the method asks for (written back) and fills what the engine keeps whatever the
    // call; the second, with other values of the same kinds, moves what the calls set (on the game,
    // the level, the HUD, which every world shares) away from what the walk's calls set again.
    bool WarmUp(const std::string& className, const std::string& method, std::vector<Argument>& arguments)
    {
        const auto callOnce = [&](bool other, Outcome& outcome) {
            World world;
            Build(world, className, arguments, other);
            outcome = Call(world, className, method, kNothingRefused);
            if (!WentThrough(outcome, className + ":" + method + "(" + Describe(arguments) + ")"))
                return false;
            TearDownWorld(world);
            return true;
        };
        Outcome outcome;
        for (std::size_t round = 0; round < 16; ++round) {
            if (!callOnce(false, outcome))
                return false;
            std::size_t position = 0;
            std::string type;
            if (outcome.status == 0 || !AskedArgument(outcome.error, position, type) ||
                !Learn(arguments, position, type))
                break;
        }
        return callOnce(true, outcome);
    }

    // Walks the method with the form, each block refused in turn, until a call runs with nothing
    // refused. False when the walk cannot go on.
    bool WalkForm(const std::string& className, const std::string& method, std::vector<Argument>& arguments)
    {
        if (!WarmUp(className, method, arguments))
            return false;
        const std::string where = className + ":" + method + "(" + Describe(arguments) + ")";
        World world;
        Build(world, className, arguments);
        Settle();
        Snapshot before = Take(world);
        for (std::size_t k = 0; k < kMostBlocksOfACall; ++k) {
            const Outcome outcome = Call(world, className, method, k);
            const bool refusedOne = m_asked > k;
            const std::string at =
                where + " with " + (refusedOne ? "block " + std::to_string(k) + " refused" : "nothing refused");
            if (!WentThrough(outcome, at))
                return false;
            ExpectNamesAgree(world, before, at);
            if (!refusedOne) {
                ++m_calls;
                break;
            }
            ++m_refusals;
            Settle();
            const Snapshot after = Take(world);
            if (outcome.status == 0)
                ++m_returnedDespiteRefusal;
            else if (after != before)
                ADD_FAILURE() << at << " (" << outcome.error << "): the engine changed\n before: " << before.Describe()
                              << "\n after:  " << after.Describe();
            before = after;
        }
        TearDownWorld(world);
        return true;
    }

    std::string m_scriptName;
    LuaScript* m_walker = nullptr;
    bool m_engineBlocks = true;
    std::size_t m_asked = 0;
    std::size_t m_calls = 0;
    std::size_t m_refusals = 0;
    std::size_t m_returnedDespiteRefusal = 0;
};

TEST_F(ScriptFaultWalkTest, EveryMethodWithEachBlockOfTheEngineRefused)
{
    StartWalk();
    Walk(true);
}

TEST_F(ScriptFaultWalkTest, EveryMethodWithEachGrowthOfTheScriptStateRefused)
{
    StartWalk();
    Walk(false);
}

// A layer a script adds to the level joins the level and its scene together or not at all, with
// each block of the call refused in turn, at every count of layers up to 12: the level's list and
// the scene graph's each run out of room on the way (the walk finds them with room to spare).
TEST_F(ScriptFaultWalkTest, ALayerJoinsItsLevelAndItsSceneWholeOrNotAtAll)
{
    StartWalk();
    const Brightloom::Level* level = m_game->GetCurrentLevel();
    const Engine::SceneGraph* scene = m_game->GetSceneGraph();
    for (int added = 0; added < 12; ++added) {
        for (std::size_t k = 0;; ++k) {
            World world;
            Build(world, "Level", {Argument{Kind::Object, "Layer"}});
            const std::size_t layers = level->GetLayersCount();
            const std::size_t children = scene->GetChildCount();
            const Outcome outcome = Call(world, "Level", "AddLayer", k);
            const bool refused = m_asked > k;
            const std::size_t joined = refused && outcome.status != 0 ? 0 : 1;
            EXPECT_EQ(level->GetLayersCount(), layers + joined) << added << " layers added, block " << k;
            EXPECT_EQ(scene->GetChildCount(), children + joined) << added << " layers added, block " << k;
            TearDownWorld(world);
            if (!refused)
                break;
        }
    }
    DestroyScript(m_walker);
}

} // namespace
} // namespace ScriptFaultWalk
