// The script tables of the game-object classes: every record by name and in order, exactly the
// records of each class, calls with too few arguments, calls on an object of a wrong class, the
// documented edge cases, the tile-map index tables, and who owns what "Clone" returns.
#include "Brightloom_GameTestSupport.h"
#include "Brightloom_ScriptTableTest.h"
#include "Brightloom_ScriptTableNames.h"

#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_Engine.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

using namespace GameTest;

namespace {

using Brightloom::GameObject;

// The key does three jobs: it is the name the class is registered under, the label in failure
// messages, and in the wrong-class test the script global that holds an object of the class. The
// values are pointers, so the expected lists are read where they stand and not copied. Being a
// std::map, it is walked in alphabetical order of the class names, whatever order the entries are
// written in here.
const std::map<std::string, const std::vector<std::string>*> kTables = {
    {"GameObject", &ScriptTableNames::kGameObject}, {"Sprite", &ScriptTableNames::kSprite},
    {"Text", &ScriptTableNames::kText},             {"Camera", &ScriptTableNames::kCamera},
    {"Sound", &ScriptTableNames::kSound},           {"ParticleSystem", &ScriptTableNames::kParticleSystem},
};

// The record names of a registered class, in table order (every record starts with its name).
std::vector<std::string> RecordNames(const char* className)
{
    std::vector<std::string> names;
    const Core::ScriptClassInfo* info = Core::FindScriptClass(className);
    // An unknown class, or one without methods, gives an empty list, so the caller's comparison
    // with a filled list fails with a message instead of the walk reading through null.
    if (!info || !info->methods)
        return names;
    const auto* bytes = static_cast<const unsigned char*>(info->methods);
    // The table comes as an untyped pointer, so the walk steps by the size of a GameObject record
    // for every class. It holds only as long as the records of the other classes have that same
    // size.
    for (;; bytes += sizeof(Core::ScriptMethodRecord<GameObject>)) {
        const char* name = nullptr;
        // Copying the bytes out reads the name pointer without treating the record as a type it
        // may not have. The name must therefore stay the first member of the record.
        std::memcpy(&name, bytes, sizeof(name));
        // A record with a null name ends the table; no count is stored, so a table without that
        // last record would be read past its end.
        if (!name)
            break;
        names.emplace_back(name);
    }
    return names;
}

// The names a script finds on objects of the class (the method table built for the state).
std::set<std::string> AnsweredNames(lua_State* state, const char* className)
{
    const std::vector<std::string> names = MethodNames(state, className);
    // The set drops order and duplicates: this side of the test asks only which names are
    // answered, while RecordNames keeps order and repeats.
    return std::set<std::string>(names.begin(), names.end());
}

TEST(ScriptTables, EveryRecordByNameAndInOrder)
{
    // Vectors are compared whole, so a record that is moved, repeated, added or left out fails,
    // not only one that is renamed.
    for (const auto& [className, expected] : kTables)
        EXPECT_EQ(RecordNames(className.c_str()), *expected) << className;
}

TEST(ScriptTables, EachClassAnswersExactlyItsOwnList)
{
    lua_State* state = GetMainScriptState();
    for (const auto& [className, expected] : kTables) {
        // Equality of the two sets fails in both directions: for a listed name that objects do not
        // answer, and for an answered name that is not on the list.
        const std::set<std::string> wanted(expected->begin(), expected->end());
        EXPECT_EQ(AnsweredNames(state, className.c_str()), wanted) << className;
    }
    const std::set<std::string> sprite = AnsweredNames(state, "Sprite");
    const std::set<std::string> object = AnsweredNames(state, "GameObject");
    // These names are checked by hand and not through kTables, so the checks still hold the line
    // if a table and its expected list are changed together.
    EXPECT_EQ(sprite.count("ChangeNetworkOwner"), 0u);
    for (const char* name : {"SaveNetworkData", "LoadNetworkData", "Clone"})
        EXPECT_EQ(object.count(name), 0u) << name;
}

// ---------------------------------------------------------------------------------------------
// On objects of a running game

// The arguments a record needs (records not listed need none), and whether the first is a string.
struct Need {
    // The smallest number of arguments after self with which the method does its work. The test
    // passes one fewer.
    int count;
    bool stringFirst;
};

// An entry goes by method name alone and serves every class that has a method of that name, so
// SetName has one need for sprites and sounds alike. A new method that needs arguments must be
// added here, since a name that is not found is skipped without a failure.
const std::map<std::string, Need> kNeeds = {
    {"ObjectFunction", {1, true}}, {"AddManagedObject", {2, false}}, {"Mount", {1, false}},
    {"GetMount", {1, false}}, {"UnMount", {1, false}}, {"SetName", {1, true}}, {"SetLifeTime", {1, false}},
    {"SetVisible", {1, false}}, {"SetPosition", {2, false}}, {"SetPositionX", {1, false}},
    {"SetPositionY", {1, false}}, {"SetOldPosition", {2, false}}, {"SetZOrder", {1, false}},
    {"SetRotationAngle", {1, false}}, {"SetOldRotationAngle", {1, false}}, {"SetDirection", {1, false}},
    {"SetDirectionX", {1, false}}, {"SetDirectionY", {1, false}}, {"SetScale", {2, false}},
    {"SetScaleX", {1, false}}, {"SetScaleY", {1, false}}, {"SetCenter", {1, false}}, {"SetCenterX", {1, false}},
    {"SetCenterY", {1, false}}, {"SetModulationColor", {1, false}}, {"SetModulationR", {1, false}},
    {"SetModulationG", {1, false}}, {"SetModulationB", {1, false}}, {"SetOpacity", {1, false}},
    {"AddCollision", {2, false}}, {"AddPhysicalProperties", {2, false}}, {"SetMassProperties", {1, false}},
    {"SetVelocity", {1, false}}, {"SetAngularVelocity", {1, false}}, {"SetSpeed", {1, false}},
    {"SetVelocityDirection", {1, false}}, {"AddForce", {1, false}}, {"RemoveForce", {1, false}},
    {"ChangeNetworkOwner", {1, false}}, {"GetNumberOfCollidedSprites", {1, false}},
    {"GetCollidedSprite", {2, false}}, {"IsCollidedWithSprite", {2, true}},
    {"IsCollidedWithSpriteLineSegment", {1, false}}, {"IsCollidedWithSpriteCircle", {1, false}},
    {"IsCollidedWithLineSegment", {1, false}}, {"IsCollidedWithCircle", {1, false}},
    {"IsCollidedWithTileMap", {1, true}}, {"IsMyLineSegmentCollided", {1, false}},
    {"IsMyCircleCollided", {1, false}}, {"GetTileMapNewEntries_UsingBoundingRectangle", {6, false}},
    {"GetTileMapStaticEntries_UsingBoundingRectangle", {6, false}},
    {"GetTileMapNewEntries_UsingHotSpot", {7, false}}, {"GetTileMapStaticEntries_UsingHotSpot", {6, false}},
    {"GetCollidedCircleData", {1, false}}, {"GetCollidedLineSegmentData", {1, false}},
    {"GetCollidedTileMapData", {1, false}}, {"GetCollidedSpriteData", {2, false}}, {"SetScript", {1, true}},
    // The sprite's, text's, camera's and sound's own.
    {"GetFrameDelay", {2, false}}, {"GetFramesCount", {1, false}}, {"GetFrameWidth", {1, false}},
    {"GetFrameHeight", {1, false}}, {"SetCurrentFrameIndex", {1, false}}, {"SetLoop", {1, false}},
    {"SetAnimationSpeed", {1, false}}, {"SetCurrentAnimationIndex", {1, false}},
    {"SetCurrentAnimationName", {1, true}}, {"IsInViewport", {1, false}}, {"SetHUDObject", {1, false}},
    {"SetCollisionActorIndex", {1, false}}, {"SetVisibleCollisionData", {1, false}},
    {"SetCollisionDataColor", {1, false}}, {"SetVisibleBoundingRectangle", {1, false}},
    {"SetBoundingRectangleColor", {1, false}}, {"SetText", {1, true}}, {"SetFOV", {1, false}},
    {"SetVolume", {1, false}}, {"SetPitch", {1, false}}, {"SetIntensity", {1, false}}, {"SetLooping", {1, false}},
};

TEST_F(ScriptTableTest, TooFewArgumentsDoNothing)
{
    StartWithLayer();
    Core::Ptr<GameObject> object(VW_NEW(Test) GameObject());
    Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(Test) Brightloom::Sprite());
    Core::Ptr<Brightloom::Text> text(VW_NEW(Test) Brightloom::Text("a", ""));
    Core::Ptr<Brightloom::Camera> camera(VW_NEW(Test) Brightloom::Camera(45.0f));
    Core::Ptr<Brightloom::Sound> sound(VW_NEW(Test) Brightloom::Sound());
    // Plain pointers are enough, because the Core::Ptr variables above hold the objects until the
    // test ends.
    const std::map<std::string, GameObject*> objects = {{"GameObject", object.Get()}, {"Sprite", sprite.Get()},
                                                        {"Text", text.Get()},         {"Camera", camera.Get()},
                                                        {"Sound", sound.Get()}};
    for (const auto& [className, target] : objects) {
        // The name and position are set to values that a fresh object would hardly have, so a
        // setter that ran with made-up defaults in place of the missing arguments shows up in the
        // checks after the loop.
        target->SetName("kept");
        target->SetPositionXY(3.0f, 4.0f);
        SetGlobal("o", target);
        for (const std::string& name : *kTables.at(className)) {
            const auto need = kNeeds.find(name);
            if (need == kNeeds.end() || (className == "ParticleSystem"))
                continue;
            // Wrapping the call in select('#', ...) counts the values returned, which tells
            // nothing at all (0) from a single nil (1).
            std::string call = "result = select('#', o:" + name + "(";
            // Writes one argument fewer than needed. SetPosition needs 2 and is called as
            // o:SetPosition(0), IsCollidedWithSprite needs 2 with a string first and becomes
            // o:IsCollidedWithSprite('x'), and a method that needs 1 gets empty brackets.
            for (int i = 0; i + 1 < need->second.count; ++i)
                call += i == 0 && need->second.stringFirst ? "'x'" : (i == 0 ? "0" : ", 0");
            call += "))";
            EXPECT_EQ(Run(call.c_str()), "0") << className << ":" << name << " with too few arguments";
        }
        // Checked once after all the short calls of the class, so a failure here says that one of
        // them changed the object but not which one.
        EXPECT_EQ(target->GetName(), "kept") << className;
        EXPECT_EQ(target->GetPosition(), Math::Point2D(3.0f, 4.0f)) << className;
        EXPECT_FALSE(target->IsDestroyed()) << className;
    }
}

TEST_F(ScriptTableTest, WrongClassUserdataIsAScriptError)
{
    StartWithLayer();
    Core::Ptr<GameObject> object(VW_NEW(Test) GameObject());
    Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(Test) Brightloom::Sprite());
    Core::Ptr<Brightloom::Text> text(VW_NEW(Test) Brightloom::Text("a", ""));
    Core::Ptr<Brightloom::Camera> camera(VW_NEW(Test) Brightloom::Camera(45.0f));
    Core::Ptr<Brightloom::Sound> sound(VW_NEW(Test) Brightloom::Sound());
    Core::Ptr<Core::Object> particles(Brightloom::ParticleSystem::Create());
    // The globals bear the class names on purpose: in the chunks below, an expression such as
    // Sprite.Play indexes this object and so fetches the function from the class's method table,
    // ready to be called with another self.
    SetGlobal("GameObject", object.Get());
    SetGlobal("Sprite", sprite.Get());
    SetGlobal("Text", text.Get());
    SetGlobal("Camera", camera.Get());
    SetGlobal("Sound", sound.Get());
    SetGlobal("ParticleSystem", particles.Get());
    SetGlobal("layer", m_layer);
    for (const auto& [className, names] : kTables) {
        // A layer is never right; a plain game object is no sprite, text, camera, sound or system.
        for (const char* wrong : {"layer", "GameObject"}) {
            // A plain game object is the right self for the GameObject table, so this one pairing
            // is left out; the layer is still tried on it.
            if (className == "GameObject" && std::strcmp(wrong, "GameObject") == 0)
                continue;
            for (const std::string& name : *names) {
                // Seven numbers follow the wrong self, as many as the largest need in kNeeds, so
                // the call cannot be turned away for too few arguments before self is looked at.
                // The result is 'false true' only if the call raised an error and its text
                // contains 'bad self'; an error of another kind gives 'false false'.
                const std::string chunk = "local ok, e = pcall(" + className + "." + name + ", " + wrong +
                                          ", 1, 2, 3, 4, 5, 6, 7)\n"
                                          "result = tostring(ok) .. ' ' .. tostring(string.find(e or '', 'bad self') ~= nil)";
                EXPECT_EQ(Run(chunk.c_str()), "false true") << className << "." << name << " on a " << wrong;
            }
        }
    }
    // Objects of derived classes are game objects: the game-object table serves them, and a layer
    // takes them.
    sprite->SetName("hero");
    // The functions come from the GameObject global but get a sprite and a text as self. The name
    // 'hero' and the answer false are joined into one string, so both calls must work.
    EXPECT_EQ(Run("result = GameObject.GetName(Sprite) .. tostring(GameObject.IsMounted(Text))"), "herofalse");
    Run("layer:AddGameObject(Sprite) layer:AddGameObject(Text)");
    Pass();
    EXPECT_EQ(sprite->GetLayer(), m_layer);
    EXPECT_EQ(text->GetLayer(), m_layer);
}

// The cases share one sprite and run in the order of the array, so each starts from the state the
// earlier ones left. Moving or removing a case can change what a later one should expect.
TEST_F(ScriptTableTest, EdgeCases)
{
    StartWithLayer();
    // One frame of a sheet that does not exist: the texture cache gives its test pattern.
    Core::Ptr<Brightloom::SpriteAnimation> animation(
        VW_NEW(Test) Brightloom::SpriteAnimation("no_such_sheet.png", 1, 1, {0.1f}));
    Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(Test) Brightloom::Sprite({animation}));
    SetGlobal("s", sprite.Get());
    sprite->Play(false);
    // Set to true beforehand so that the case calling SetFlipHorizontal with no arguments has
    // something to clear.
    sprite->SetFlipHorizontal(true);
    struct Case {
        const char* what;
        const char* chunk;
        const char* expected;
    };
    // The first case expects 0,0 because nothing has moved the sprite yet. The Clone case expects
    // 'copy7': the copy's new name, the empty name of the source, and the X of 7 that the
    // point-table case set and the copy took over. The colour case uses 0.5 because it has an
    // exact binary form and prints the same after being stored as a float.
    const Case cases[] = {
        {"SetPosition with one number does nothing", "s:SetPosition(5) local p = s:GetPosition() result = p.X .. ',' .. p.Y",
         "0,0"},
        {"SetPosition with two numbers moves", "s:SetPosition(5, 6) local p = s:GetPosition() result = p.X .. ',' .. p.Y",
         "5,6"},
        {"SetPosition with a point table moves", "s:SetPosition({X = 7, Y = 8}) result = s:GetPositionX() .. ',' .. s:GetPositionY()",
         "7,8"},
        {"GetLayer outside a layer is still a userdata", "result = type(s:GetLayer())", "userdata"},
        {"SetFlipHorizontal without arguments clears", "s:SetFlipHorizontal() result = tostring(s:GetFlipHorizontal())",
         "false"},
        {"Play without arguments starts", "s:Play() result = tostring(s:IsPlaying())", "true"},
        {"GetCollidedTileMap returns nothing", "result = select('#', s:GetCollidedTileMap(1, 2))", "0"},
        {"Clone gives a sprite of its own", "local c = s:Clone() c:SetName('copy') result = c:GetName() .. s:GetName() .. tostring(c:GetPositionX())",
         "copy7"},
        {"GetMount past the count is nil", "result = tostring(s:GetMount(0)) .. tostring(s:GetMount(-1))", "nilnil"},
        {"ObjectFunction without a script returns nothing", "result = select('#', s:ObjectFunction('f', 2))", "0"},
        {"GetCollidedSpriteData without results is nil", "result = tostring(s:GetCollidedSpriteData(0, true))", "nil"},
        {"A colour getter hands back the colour alone",
         "s:SetBoundingRectangleColor({R = 0.5, G = 0, B = 1, A = 1}) local n = select('#', s:GetBoundingRectangleColor()) "
         "local c = s:GetBoundingRectangleColor() result = n .. ',' .. c.className .. ',' .. c.R",
         "1,Color,0.5"},
        {"So does the collision data's", "local n = select('#', s:GetCollisionDataColor(1, 2)) result = n .. ',' .. s:GetCollisionDataColor().className",
         "1,Color"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.chunk), c.expected) << c.what;
}

TEST_F(ScriptTableTest, TileMapIndexTablesFromScripts)
{
    StartWithLayer();
    Core::Ptr<GameObject> object(VW_NEW(Test) GameObject());
    // The collision id is used further down to look up the object's results, and the pointer found
    // is followed at once, so the test stops here if no id was given.
    ASSERT_NE(object->AddCollision(VW_NEW(Test) Collision2D::DynamicObject(), m_layer->GetCollisionId()), 0);
    m_layer->AddGameObject(object.Get());
    Pass();
    // Results written by hand, as a pass over a whole tile map would leave them.
    Collision2D::CollisionResults& results =
        *m_game->GetCollisionEngine()->GetDynamicObjectResults(object->GetCollisionId());
    Collision2D::TMAP_C& contact = results.GetCurrentTileMapResult();
    // The three static entries get the indexes 0, 1 and 2 in the order they are added, and the
    // queries answer with those indexes. Entries 0 and 1 share the id 4 but differ in the second
    // value, while 0 and 2 share the second value 3 but differ in id, so each filter picks a
    // different pair.
    contact.AddStaticEntry(4, 3, 0, 1, 2);
    contact.AddStaticEntry(4, 4, 0, 1, 2);
    contact.AddStaticEntry(6, 3, 1, 2, 0);
    Collision2D::TMAP_DATA entry;
    entry.id = 9;
    entry.cellX = 3;
    // New entries are counted apart from static ones, so this one has index 0 again, and the two
    // queries for new entries expect 0.
    contact.AddNewEntry(entry);
    // Closes the result being filled, after which the script sees one collided tile map, as the
    // last check of this test expects. The entries must be added before this call.
    results.AdvanceTileMapResult();
    SetGlobal("o", object.Get());
    // The record tables as a game's scripts make them.
    Run("CreateTMAP_C = function() return {} end CreateTMAP_DATA = CreateTMAP_C CreateTMAP_DATA_BASE = CreateTMAP_C "
        "function CreateArrayTable(t, a, b, c, d) t[1] = a; t[2] = b; t[3] = c; t[4] = d end "
        "function CreateArrayTableVar(t, ...) for i = 1, select('#', ...) do t[i] = select(i, ...) end end");

    struct Case {
        const char* call;
        const char* expected;
    };
    // In these calls 255 as the id and -1 as a cell match anything. The query (255, 3, -1, 0, 0,
    // 0) finds entries 0 and 2, and the same query with 1 as its last argument starts at index 1
    // and finds only 2. The fourth argument 2.9 finds entry 2, whose fourth value is 2, so the
    // fraction is cut off and not rounded up to 3.
    const Case cases[] = {
        {"o:GetTileMapStaticEntries_UsingBoundingRectangle(255, 3, -1, 0, 0, 0)", "0,2"},
        {"o:GetTileMapStaticEntries_UsingBoundingRectangle(255, 3, -1, 0, 0, 1)", "2"},
        {"o:GetTileMapStaticEntries_UsingBoundingRectangle(260, -1, -1, 0, 0, 0)", "0,1"}, // 260 is id 4
        {"o:GetTileMapStaticEntries_UsingBoundingRectangle(255, -1, -1, 2.9, 0, 0)", "2"},
        {"o:GetTileMapStaticEntries_UsingHotSpot(255, 2, -1, -1, 0, 0)", "0,1"},
        {"o:GetTileMapStaticEntries_UsingHotSpot(5, -1, -1, -1, 0, 0)", ""},
        {"o:GetTileMapNewEntries_UsingBoundingRectangle(9, 3, -1, 0, 0, 0)", "0"},
        {"o:GetTileMapNewEntries_UsingHotSpot(255, 0, 3, 0, 0, 0, 0)", "0"},
        {"o:GetTileMapStaticEntries_UsingBoundingRectangle(255, 3, -1, 0, 1, 0)", ""},
    };
    for (const Case& c : cases) {
        // The assert makes sure that an empty expected string stands for an empty table; a call
        // that returned nothing would fail there instead of passing as no matches.
        const std::string chunk = std::string("local t = ") + c.call +
                                  " assert(type(t) == 'table') result = table.concat(t, ',')";
        EXPECT_EQ(Run(chunk.c_str()), c.expected) << c.call;
    }
    // Data indexes start at 0, so with one collided tile map index 0 gives a table and index 1 is
    // already past the end and gives nil.
    EXPECT_EQ(Run("result = o:GetNumberOfCollidedTileMaps() .. type(o:GetCollidedTileMapData(0)) .. "
                  "tostring(o:GetCollidedTileMapData(1))"),
              "1tablenil");
}

TEST_F(ScriptTableTest, ObjectFunctionAndACloneWithItsOwnScript)
{
    StartWithLayer();
    const std::filesystem::path folder =
        std::filesystem::path(Brightloom::Game::GetDirectory()) / "Resources" / "Scripts";
    std::filesystem::create_directories(folder);
    // The process id keeps test processes that run at the same time from writing or removing each
    // other's script.
    const std::string name = "vw_script_tables_" + std::to_string(::getpid()) + ".lua";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the sprite is told to load the file.
    std::ofstream(folder / name) << "function Add(a, b) return a + b, 'sum' end\n"
                                    "function WhoAmI() return self:GetName() end\n";
    Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(Test) Brightloom::Sprite());
    sprite->SetName("source");
    sprite->SetScript(name);
    sprite->RunScript();
    SetGlobal("s", sprite.Get());
    // The number after the function name is how many results are wanted, and the rest are passed
    // on: 2, 3, 4 calls Add(3, 4) and returns both 7 and 'sum'. With 1 in its place only the 7
    // comes back.
    EXPECT_EQ(Run("result = table.concat({s:ObjectFunction('Add', 2, 3, 4)}, ',')"), "7,sum");
    EXPECT_EQ(Run("result = table.concat({s:ObjectFunction('Add', 1, 3, 4)}, ',')"), "7") << "n results asked for";
    EXPECT_EQ(Run("result = select('#', s:ObjectFunction('Add'))"), "0");
    EXPECT_EQ(Run("result = select('#', s:ObjectFunction('NoSuchFunction', 1))"), "0");
    // WhoAmI reads the self of the script it runs in, so 'copysource' shows that the copy has a
    // script of its own bound to itself and does not share the one of its source. The copy is a
    // global here so that the next step can drop it.
    EXPECT_EQ(Run("c = s:Clone() c:SetName('copy') result = c:ObjectFunction('WhoAmI', 1) .. s:ObjectFunction('WhoAmI', 1)"),
              "copysource");
    Run("c = nil collectgarbage()");
    // With an error code, remove reports a failure here instead of throwing, so a file that cannot
    // be removed does not fail the test.
    std::error_code ignored;
    std::filesystem::remove(folder / name, ignored);
}

// A sprite that counts its living instances, so the test sees when a copy is freed.
class CountedSprite : public Brightloom::Sprite {
public:
    CountedSprite() { ++s_living; }
    // A copy must be counted here too. The constructor the language would supply does not touch
    // the counter, yet the destructor would still count the copy down, and the total would come
    // out too low.
    CountedSprite(const CountedSprite& source) : Brightloom::Sprite(source) { ++s_living; }
    ~CountedSprite() override { --s_living; }
    // Makes the copy a CountedSprite again, so that copies asked for by scripts pass through the
    // counting constructor.
    Core::Object* Clone() override { return VW_NEW(Test) CountedSprite(*this); }
    static inline int s_living = 0;
};

TEST_F(ScriptTableTest, ACloneNobodyTookIsFreedOneInALayerLivesOn)
{
    StartWithLayer();
    SetGlobal("layer", m_layer);
    {
        Core::Ptr<CountedSprite> sprite(VW_NEW(Test) CountedSprite());
        SetGlobal("s", sprite.Get());
        ASSERT_EQ(CountedSprite::s_living, 1);
        Run("local c = s:Clone() c:SetName('dropped') c = nil "
            "kept = s:Clone() kept:SetName('kept') layer:AddGameObject(kept) "
            "held = s:Clone()");
        // Four are alive: the sprite itself and the three copies. The dropped copy still counts,
        // because clearing the variable does not free it; that takes a collection and a release.
        EXPECT_EQ(CountedSprite::s_living, 4);
        // Clearing the global leaves the layer as the only holder of the copy named 'kept'. Lua
        // runs a userdata's finalizer in one cycle and frees its memory in a later one, hence two
        // collections.
        Run("kept = nil collectgarbage() collectgarbage()");
        Pass();
        EXPECT_EQ(CountedSprite::s_living, 3) << "the dropped copy is freed, the one in the layer and the held one live";
        std::vector<GameObject*> named;
        m_layer->GetGameObjectsByName("kept", named);
        ASSERT_EQ(named.size(), 1u);
        // The held copy has no name, since the source had none when it was cloned and names given
        // to the other copies do not reach it.
        EXPECT_EQ(Run("result = held:GetName()"), "");
        // The layer lets go of it: nothing holds it any more.
        m_layer->RemoveGameObject(named[0]);
        Pass();
        // The sprite and the held copy remain. The pointer in the vector owned nothing, so it must
        // not be used from here on.
        EXPECT_EQ(CountedSprite::s_living, 2);
        Run("held = nil s = nil collectgarbage() collectgarbage()");
        Pass();
        // The script has let go of both its values, but the sprite lives on because the Core::Ptr
        // of this block still holds it. It goes when the block ends, which brings the count to 0.
        EXPECT_EQ(CountedSprite::s_living, 1);
    }
    EXPECT_EQ(CountedSprite::s_living, 0);
    // Copies still held by scripts when the engine closes go with it.
    Core::Ptr<CountedSprite> sprite(VW_NEW(Test) CountedSprite());
    SetGlobal("s", sprite.Get());
    Run("held = s:Clone()");
    EXPECT_EQ(CountedSprite::s_living, 2);
    Core::ResetProcessState();
    // Only the script's copy went with the engine; the sprite is held from C++ and outlives it.
    // The reset comes last because it closes the state that the earlier steps ran in.
    EXPECT_EQ(CountedSprite::s_living, 1);
}

// Objects managing themselves, directly or through others of any class that copies what it
// manages: the call that would close the loop is refused with a script error, and a clone of the
// object ends. A graph without loops that shares one object along ever more paths, or nests
// managed objects deeper than a copy goes, is refused by "Clone" with a script error. The program
// goes on in every case. (Before, every add was taken: a sprite that managed itself, cloned, ended
// the program by overflowing the stack, and an emitter's clone never returned.)
struct ManagedGraph {
    // Also used as the name of the test case, so it must be unique and made of letters and digits
    // only.
    const char* name;
    const char* build;
    // Part of the error the build chunk must raise, or null if the chunk must run through.
    const char* buildError;
    const char* cloned;
    // Part of the error Clone must raise, or null if the clone must succeed.
    const char* cloneError;
};

// A refused add ends the chunk but keeps the links made before it, so in the two-object case o[1]
// still manages o[2] and is then cloned with it. The million paths come from 20 steps with two
// links each: 2^20 is 1,048,576 ways from o[1] to o[21] through only 21 objects. The deep case is
// a chain of 70 links, past the limit of 64.
const ManagedGraph kManagedGraphs[] = {
    {"SpriteManagesItself", "o[1]:AddManagedObject(o[1], 'me')", "AddManagedObject: the object is this object", "o[1]",
     nullptr},
    {"EmitterManagesItself", "e:AddManagedObject(e, 'me')", "AddManagedObject: the object is this object", "e",
     nullptr},
    {"TwoObjectsManageEachOther", "o[1]:AddManagedObject(o[2], 'other') o[2]:AddManagedObject(o[1], 'other')",
     "AddManagedObject: the object is this object", "o[1]", nullptr},
    {"ALoopThroughAnEmitter",
     "o[1]:AddManagedObject(e, 'e') e:AddManagedObject(o[2], 'o') o[2]:AddManagedObject(o[1], 'o')",
     "AddManagedObject: the object is this object", "o[1]", nullptr},
    {"AnEmitterManagesItsParticleSystem", "e:AddManagedObject(p, 'p') p:SetEmitter(e)",
     "SetEmitter: the object is this object", "p", nullptr},
    {"OneObjectAlongAMillionPaths",
     "for i = 1, 20 do o[i]:AddManagedObject(o[i + 1], 'a') o[i]:AddManagedObject(o[i + 1], 'b') end", nullptr,
     // Refused for the bound it meets first: the copies' count or what they would hold.
     "o[1]", "Clone: "},
    {"DeeperThanACopyGoes", "for i = 1, 70 do o[i]:AddManagedObject(o[i + 1], 'next') end", nullptr, "o[1]",
     "or nest them deeper than 64"},
};

class ManagedGraphTest : public ScriptTableTest, public ::testing::WithParamInterface<ManagedGraph> {};

TEST_P(ManagedGraphTest, LoopsAreRefusedAndEveryCloneEnds)
{
    StartWithLayer();
    const std::filesystem::path folder =
        std::filesystem::path(Brightloom::Game::GetDirectory()) / "Resources" / "Scripts";
    std::filesystem::create_directories(folder);
    const std::string name = "vw_managed_graph_" + std::to_string(::getpid()) + ".lua";
    std::ofstream(folder / name) << "function OnClone(source) end\n";
    // The longest graph links o[70] to o[71], so 72 sprites cover every index the build chunks
    // use.
    std::vector<Core::Ptr<Brightloom::Sprite>> sprites = ScriptedSpritesInO(72, name);
    Core::Ptr<Brightloom::ParticleEmitter> emitter(VW_NEW(Test) Brightloom::PointEmitter());
    emitter->SetScript(name);
    emitter->RunScript();
    SetGlobal("e", emitter.Get());
    Core::Ptr<Brightloom::ParticleSystem> system(static_cast<Brightloom::ParticleSystem*>(Brightloom::ParticleSystem::Create()));
    SetGlobal("p", system.Get());

    const ManagedGraph& graph = GetParam();
    const std::string buildError = ErrorOf(graph.build);
    if (graph.buildError)
        EXPECT_NE(buildError.find(graph.buildError), std::string::npos) << buildError;
    else
        EXPECT_EQ(buildError, "");
    // The copy goes to a global: if Clone raises an error the assignment never happens and the
    // global stays nil, which the check below relies on, and if it succeeds the value can be
    // looked at and dropped later.
    const std::string cloneError = ErrorOf(std::string("copy = ") + graph.cloned + ":Clone()");
    if (graph.cloneError) {
        EXPECT_NE(cloneError.find(graph.cloneError), std::string::npos) << cloneError;
        EXPECT_EQ(Run("result = tostring(copy)"), "nil");
    } else {
        EXPECT_EQ(cloneError, "");
        EXPECT_EQ(Run("result = type(copy)"), "userdata");
    }
    // Run in every case, refused or not, to show that the objects and the state still work after
    // the error.
    EXPECT_EQ(Run("o[1]:SetName('after') result = o[1]:GetName()"), "after");
    Run("copy = nil o = nil e = nil p = nil collectgarbage() collectgarbage()");
    Pass();
    // What the script made the objects hold goes with them.
    sprites.clear();
    emitter.Reset();
    system.Reset();
    // Reaches zero only when both sides have let go, so the script's values are cleared and
    // collected first and the C++ holders are dropped after that. Anything left over here would
    // mean that objects still hold one another.
    EXPECT_EQ(GetScriptEngineMemoryHeld(), 0u);
    std::error_code ignored;
    std::filesystem::remove(folder / name, ignored);
}

// Each graph becomes a test of its own, named after its entry, for example
// Graphs/ManagedGraphTest.LoopsAreRefusedAndEveryCloneEnds/SpriteManagesItself.
INSTANTIATE_TEST_SUITE_P(Graphs, ManagedGraphTest, ::testing::ValuesIn(kManagedGraphs),
                         [](const ::testing::TestParamInfo<ManagedGraph>& info) { return info.param.name; });

} // namespace
