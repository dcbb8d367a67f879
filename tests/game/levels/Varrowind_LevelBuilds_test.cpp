// The four playable levels as their builders leave them, before the game starts them: one table of
// facts with a column per level, checked against the objects the game really built. Then the
// same levels once started (the lookups the game logic makes) and built as a network client.
// Rows name only the values they check.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "Varrowind_LevelBuildSupport.h"

#include "collision/Collision_Actor.h"
#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_Id.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_BulletClass.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_Effects.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_GemClass.h"
#include "game/Varrowind_Instructions.h"
#include "game/Varrowind_ShipSprite.h"
#include "game/Varrowind_WardClass.h"
#include "physics/Physics_RigidBody.h"

#include <optional>
#include <ostream>

using namespace VarrowindTest;

namespace {

// What one sound object must carry once built. The facts are matched to the built sounds by
// position, so their order in a level's list has to be the build order.
struct SoundFact {
    const char* name;
    const char* file;  // under \Resources\Sounds
    float volume;
    float pitch;
};

// Describes the level's masterEnemy template: the name of its current animation, its index among
// the 58 collision actors and the number of frames in animation 0.
struct EnemyFact {
    const char* animation;
    int actor;
    int frames;
};

// A row whose values set it apart; only the given values are checked.
struct DistinctRow {
    // Finds the object by its slot name in the level's build; the object has to be a sprite, or
    // the check of the row stops the level's checks.
    const char* name;
    // An unset value is skipped, while false and 0 count as given. Thus .playing = false demands a
    // sprite at rest, and leaving it out demands nothing.
    std::optional<bool> playing;
    std::optional<int> frame;
    std::optional<bool> loop;
    std::optional<float> rotation;
    std::optional<int> animations;
    std::optional<Math::Point2D> scale;
    std::optional<float> opacity;
    std::optional<bool> visible;
    std::optional<bool> hud;
    std::optional<Math::Point2D> position;
    std::optional<float> zOrder;
};

// What a level's build must show, one column (element) per level.
struct LevelFacts {
    // The index by which the factory keeps slots and cameras and by which the skeleton tables are
    // read. It runs one ahead of the number in the name: level1 has index 2, level4 has index 5.
    unsigned int index;
    // Serves in several places: the name the game is asked for, the start of the HUD layer's name
    // (level1_HUD), and the suffix of the test's name.
    const char* name;
    // Layer 1's objects in build order, as the level's Parts list them.
    const char* layer1;
    // Sounds, texts and particle systems take up slots of layer 1 too, so this number is well
    // below the number of names in the list above.
    int collisionObjects;  // in layer 1; none in the other two
    // In build order, as it is compared by position with the sounds found in layer 1.
    std::vector<SoundFact> sounds;
    std::vector<const char*> texts;
    // The budget of masterSPPS, the fifth of the six particle systems. The other five have the
    // same budgets in all four levels, so they are no column here.
    int spppsBudget;
    EnemyFact enemy;
    // Looked up by name and class once the level runs; present or absent.
    std::vector<const char*> sprites;      // plain sprites that exist here only
    // Looked up through the common base class, so an object of the name fails the check whatever
    // its class.
    std::vector<const char*> absentNames;  // of any class
    // The carrier comes first, the carried object second. The list has to be complete, because the
    // number of mounted objects is compared with its length.
    std::vector<std::pair<const char*, const char*>> mounts;
    std::vector<DistinctRow> distinct;
    const char* staticFilePrefix;  // "level2" for the level of index 2
};

// Test names and failure messages show the level, not the bytes of the facts.
void PrintTo(const LevelFacts& facts, std::ostream* out)
{
    *out << facts.name;
}

// Has to stand above kLevels. Objects at namespace scope are initialised in the order of their
// definitions within one source file, and level1's column copies this vector; placed below, it
// would be copied before it was constructed.
const std::vector<DistinctRow> kLevel1Distinct = {
    {.name = "masterEHP", .playing = false, .frame = 9},
    {.name = "background", .playing = false, .frame = 0, .loop = false, .scale = Math::Point2D(1.1f, 1.1f)},
    {.name = "hpBar3", .rotation = 120.0f, .animations = 5},
    {.name = "hpBar2", .rotation = -120.0f, .animations = 5},
    {.name = "spbar", .animations = 7},
    {.name = "selection", .animations = 3},
    {.name = "trans", .playing = false, .loop = false, .scale = Math::Point2D(141.0f, 80.0f), .opacity = 1.0f, .hud = true},
    {.name = "loading", .playing = false, .loop = false, .opacity = 0.0f, .hud = true},
    {.name = "fadeout", .opacity = 0.2f, .visible = false},
    {.name = "victory", .visible = false},
    {.name = "nextLevelB", .playing = false, .opacity = 0.1f, .visible = false},
    {.name = "masterEffects", .visible = false},
    {.name = "gameover", .playing = true, .loop = false, .opacity = 0.2f},
    {.name = "tech", .loop = false, .opacity = 0.1f, .hud = false},
    {.name = "masterRing", .zOrder = 0.2f},
};

// Designated initialisers have to follow the order in which LevelFacts declares its members, so a
// new fact goes in the same place in the struct and in the columns. A fact left out takes its
// empty or zero value, which is still compared: an empty list of texts, for example, demands that
// the level has none.
const LevelFacts kLevels[] = {
    {.index = 2,
     .name = "level1",
     .layer1 = "sClick sBack sHal sChak sHeal sDmg sDie sTech background grids gemYellow gemRed masterProjectile "
               "gemGreen spbar gemBlue gemPurple fsBtn audioBtn masterShip2 masterEffects masterEnemy masterShip1 "
               "masterAttack masterHeal masterShip3 display selection helpB endTurn restartB menuB tech masterEHP "
               "masterRing masterTeleport hpBar3 hpBar1 hpBar2 gameover objective rtmmC restartC fadeout yesB "
               "nextLevelB playAgainB mainMenuB victory noB insObjective backB cursor smokePSBL smokePSTL "
               "smokePSBR smokePSTR masterSPPS masterExplode",
     .collisionObjects = 44,
     .sounds = {{"sClick", "Btn_Clicked_2.wav", 1.0f, 1.0f},
                {"sBack", "Btn_Back_2.wav", 1.0f, 1.0f},
                {"sHal", "Shot_Halberd_2.wav", 0.87f, 1.0f},
                {"sChak", "Shot_Enemy_AOE_2.wav", 0.87f, 1.0f},
                {"sHeal", "Shot_Maul_2.wav", 0.88f, 1.0f},
                {"sDmg", "Damaged_2.wav", 0.88f, 1.0f},
                {"sDie", "Death.wav", 1.0f, 1.0f},
                {"sTech", "gaintech3_0.wav", 1.0f, 1.2f}},
     .texts = {},
     .spppsBudget = 150,
     .enemy = {"ENEMY", 28, 5},
     .sprites = {"masterTeleport"},
     .absentNames = {"masterWard", "sWard", "ward1CD", "debug1", "masterEnemyOLD", "masterEnemyOld", "masterAOE",
                     "sBoss", "sTele"},
     .mounts = {{"masterEnemy", "masterEHP"}, {"insObjective", "backB"}},
     .distinct = kLevel1Distinct,
     .staticFilePrefix = "level2"},
    {.index = 3,
     .name = "level2",
     .layer1 = "debug1 ward2CD ward1CD ward3CD sClick sBack sHal sChak sHeal sDmg sDie sWard sTech background grids "
               "gemYellow gemRed masterProjectile gemGreen spbar masterRing gemBlue gemPurple fsBtn audioBtn "
               "masterEffects masterShip3 masterShip2 masterEnemy masterShip1 masterAttack masterWard display "
               "masterHeal helpB endTurn restartB menuB tech selection masterEHP hpBar2 hpBar3 hpBar1 fadeout rtmmC "
               "restartC gameover objective playAgainB mainMenuB victory nextLevelB noB yesB insObjective backB "
               "cursor smokePSBL smokePSTL smokePSBR smokePSTR masterSPPS masterExplode",
     .collisionObjects = 44,
     .sounds = {{"sClick", "Btn_Clicked_1.wav", 1.0f, 1.0f},
                {"sBack", "Btn_Back_1.wav", 1.0f, 1.0f},
                {"sHal", "Shot_Halberd_1.wav", 1.0f, 1.0f},
                {"sChak", "Shot_Enemy_AOE_1.wav", 1.0f, 1.0f},
                {"sHeal", "Shot_Maul_1.wav", 1.0f, 1.0f},
                {"sDmg", "Damaged_1.wav", 1.0f, 1.0f},
                {"sDie", "Death_0.wav", 1.0f, 1.0f},
                {"sWard", "WardCountdown.wav", 1.0f, 1.0f},
                {"sTech", "gaintech3.wav", 1.0f, 1.2f}},
     .texts = {"debug1", "ward2CD", "ward1CD", "ward3CD"},
     .spppsBudget = 300,
     .enemy = {"ENEMY", 28, 5},
     .sprites = {},
     .absentNames = {"masterTeleport", "masterEnemyOLD", "masterEnemyOld", "masterAOE", "sBoss", "sTele"},
     .mounts = {{"insObjective", "backB"}},
     .distinct = {{.name = "background", .playing = false, .frame = 0, .loop = true},
                  {.name = "masterWard", .playing = false, .loop = false, .position = Math::Point2D(-1079.0f, 612.0f)},
                  {.name = "masterRing", .position = Math::Point2D(-1087.0f, 483.0f), .zOrder = 0.0f},
                  {.name = "gemGreen", .position = Math::Point2D(-1137.0f, 739.0f)},
                  {.name = "masterEffects", .visible = false, .position = Math::Point2D(-888.0f, 493.0f)},
                  {.name = "masterEHP", .playing = false, .frame = 9, .position = Math::Point2D(-1195.0f, 611.0f)},
                  {.name = "cursor", .position = Math::Point2D(-1091.0f, 801.0f)},
                  {.name = "gameover", .position = Math::Point2D(1392.0f, 852.0f)}},
     .staticFilePrefix = "level3"},
    {.index = 4,
     .name = "level3",
     .layer1 = "sClick sBack sHal sChak sHeal sDmg sDie sTech background grids gemYellow gemRed masterProjectile "
               "gemGreen spbar masterRing gemBlue gemPurple fsBtn audioBtn display masterHeal masterEffects "
               "masterShip3 masterShip2 masterEnemyOLD masterShip1 masterAttack masterEnemy tech selection "
               "masterEHP helpB endTurn restartB menuB hpBar3 hpBar1 hpBar2 gameover rtmmC restartC objective "
               "fadeout victory nextLevelB playAgainB mainMenuB noB yesB insObjective backB cursor smokePSBL "
               "smokePSTL smokePSBR smokePSTR masterSPPS masterExplode",
     .collisionObjects = 44,
     .sounds = {{"sClick", "Btn_Clicked_0.wav", 1.0f, 1.0f},
                {"sBack", "Btn_Back_0.wav", 1.0f, 1.0f},
                {"sHal", "Shot_Halberd_0.wav", 1.0f, 1.0f},
                {"sChak", "Shot_Enemy_AOE_0.wav", 1.0f, 1.0f},
                {"sHeal", "Shot_Maul_0.wav", 1.0f, 1.0f},
                {"sDmg", "Damaged_0.wav", 1.0f, 1.0f},
                {"sDie", "Death_1.wav", 1.0f, 1.0f},
                {"sTech", "gaintech3_1.wav", 1.0f, 1.2f}},
     .texts = {},
     .spppsBudget = 300,
     .enemy = {"ENEMY2", 56, 5},
     .sprites = {"masterEnemyOLD"},
     .absentNames = {"masterTeleport", "masterWard", "sWard", "ward1CD", "debug1", "masterEnemyOld", "masterAOE",
                     "sBoss", "sTele"},
     .mounts = {{"insObjective", "backB"}},
     .distinct = {{.name = "background", .playing = false, .frame = 0, .loop = true},
                  {.name = "masterEnemyOLD", .playing = true, .loop = false, .position = Math::Point2D(-1140.0f, 615.0f)},
                  {.name = "masterEnemy", .position = Math::Point2D(-1079.0f, 617.0f)},
                  {.name = "spbar", .animations = 7, .position = Math::Point2D(-500.0f, 244.0f)},
                  {.name = "hpBar1", .position = Math::Point2D(-500.0f, 299.0f)},
                  {.name = "display", .position = Math::Point2D(-500.0f, 39.0f)}},
     .staticFilePrefix = "level4"},
    {.index = 5,
     .name = "level4",
     .layer1 = "sClick sBack sHal sChak sHeal sDmg sDie sBoss sTech sTele background grids gemYellow gemRed "
               "masterProjectile gemGreen spbar gemBlue gemPurple fsBtn audioBtn masterEffects masterShip3 "
               "masterShip2 masterEnemyOld masterShip1 masterAttack masterEnemy display masterHeal menuB tech "
               "selection masterEHP masterRing masterTeleport helpB endTurn restartB hpBar3 hpBar1 hpBar2 rtmmC "
               "restartC masterAOE objective fadeout gameover noB yesB victory nextLevelB playAgainB mainMenuB "
               "insObjective backB cursor smokePSBL smokePSTL smokePSBR smokePSTR masterSPPS masterExplode",
     .collisionObjects = 46,
     .sounds = {{"sClick", "Btn_Clicked.wav", 1.0f, 1.0f},
                {"sBack", "Btn_Back.wav", 1.0f, 1.0f},
                {"sHal", "Shot_Halberd.wav", 1.0f, 1.0f},
                {"sChak", "Shot_Enemy_AOE.wav", 1.0f, 1.0f},
                {"sHeal", "Shot_Maul.wav", 1.0f, 1.0f},
                {"sDmg", "Damaged.wav", 1.0f, 1.0f},
                {"sDie", "Death_2.wav", 1.0f, 1.0f},
                {"sBoss", "BossAttack.wav", 1.0f, 1.0f},
                {"sTech", "gaintech3_2.wav", 1.0f, 1.2f},
                {"sTele", "Teleport.wav", 1.0f, 1.0f}},
     .texts = {},
     .spppsBudget = 300,
     .enemy = {"ENEMY3", 57, 9},
     .sprites = {"masterTeleport", "masterEnemyOld", "masterAOE"},
     .absentNames = {"masterWard", "sWard", "ward1CD", "debug1", "masterEnemyOLD"},
     .mounts = {{"insObjective", "backB"}},
     .distinct = {{.name = "background", .playing = false, .frame = 0, .loop = true},
                  {.name = "masterAOE", .opacity = 1.0f, .visible = true, .position = Math::Point2D(37.0f, -1065.0f)},
                  {.name = "masterEnemyOld", .loop = false, .position = Math::Point2D(-1140.0f, 615.0f)},
                  {.name = "masterEnemy", .position = Math::Point2D(-1065.0f, 610.0f)},
                  {.name = "masterTeleport", .position = Math::Point2D(-1230.0f, 446.0f)},
                  {.name = "menuB", .position = Math::Point2D(-500.0f, -203.0f)},
                  {.name = "cursor", .position = Math::Point2D(-1091.0f, 787.0f)}},
     .staticFilePrefix = "level5"},
};

// Picks the objects of one class out of a layer's slots and keeps their order, which is what lets
// the callers compare them by position with a list of expected values.
template <typename T>
std::vector<T*> ObjectsOf(std::span<Brightloom::GameObject*> slots)
{
    std::vector<T*> found;
    for (Brightloom::GameObject* object : slots) {
        // The cast also matches classes derived from T, so asking for Sprite brings in the
        // specialised sprites as well. A null slot casts to null and is passed over.
        if (T* match = dynamic_cast<T*>(object))
            found.push_back(match);
    }
    return found;
}

// Runs once per column of kLevels. CheckBuilt is called from within the factory's callback, while
// the objects are still queued; CheckLookups comes later, when frames have run and the objects can
// be found by name.
class LevelBuildTest : public LevelBuildFixture, public ::testing::WithParamInterface<LevelFacts> {
protected:
    // The stand-ins counted before the level under test was built.
    int m_fallbacksBefore = 0;

    // Everything that holds between the factory's build and the level's start.
    void CheckBuilt(const LevelFacts& f, Brightloom::Level* level)
    {
        // A failed assertion leaves CheckBuilt only, not the test: the callback goes on, the level
        // starts and the later checks still run. The assertions therefore guard just what the
        // lines below them in this method need.
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->GetName(), f.name);
        // The loop below asks for layers 0 to 2, so the count has to hold first.
        ASSERT_EQ(level->GetLayersCount(), 3u);
        const std::string layerNames[3] = {std::string(f.name) + "_HUD", "layer1", "layer2"};
        // Two objects wait in the HUD layer (trans and loading), one in layer 2 (the camera), and
        // in layer 1 as many as its list has words: 59 for level1.
        const std::size_t queued[3] = {2, Words(f.layer1).size(), 1};
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            Brightloom::Layer* layer = level->GetLayer(k);
            EXPECT_EQ(layer->GetName(), layerNames[k]);
            EXPECT_EQ(layer->GetGameObjectsCount(), 0u) << "not started: every object still queued";
            EXPECT_EQ(layer->GetAdditionQueueLength(), queued[k]);
        }

        // Layer 2: only the camera, the first game object of the build (id 0).
        Brightloom::Camera* camera = m_factory->cameras[f.index];
        // The factory keeps the camera apart from the slots, by level index. That is why layer 2
        // has one queued object and yet an empty slot list.
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetName(), "camera0");
        EXPECT_EQ(camera->GetID(), 0u);
        EXPECT_EQ(camera->GetLayer(), level->GetLayer(2));
        EXPECT_TRUE(m_factory->GetSlots(static_cast<int>(f.index), 2).empty());

        // Layers 0 and 1: the names in build order, ids counted on from the camera.
        const std::vector<std::string> names[2] = {{"trans", "loading"}, Words(f.layer1)};
        // The camera has taken id 0, so in every level trans has to get 1, loading 2 and the first
        // object of layer 1 the id 3.
        std::uint32_t id = 1;
        for (int k = 0; k < 2; ++k) {
            const std::span<Brightloom::GameObject*> slots = m_factory->GetSlots(static_cast<int>(f.index), k);
            // Makes names[k][i] valid for every slot in the loop below.
            ASSERT_EQ(slots.size(), names[k].size());
            int collisionObjects = 0;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                Brightloom::GameObject* object = slots[i];
                ASSERT_NE(object, nullptr) << names[k][i];
                SCOPED_TRACE(object->GetName());
                EXPECT_EQ(object->GetName(), names[k][i]);
                // The expected id moves on whether or not the check holds. One object with a wrong
                // id gives one failure, while an extra object made in between shifts the ids of
                // those after it.
                EXPECT_EQ(object->GetID(), id++);
                EXPECT_EQ(object->GetLayer(), level->GetLayer(static_cast<std::size_t>(k)));
                // Objects without a collision object are passed over here; the total below makes
                // sure that the right number of them has one.
                if (object->GetCollisionObject()) {
                    ++collisionObjects;
                    // The collision id packs several parts into one number. Its layer part has to
                    // be the collision id of the layer the object belongs to.
                    EXPECT_EQ(Collision2D::UnpackCollisionId(object->GetCollisionId()).layer,
                              level->GetLayer(static_cast<std::size_t>(k))->GetCollisionId())
                        << "in its own layer's collision layer";
                }
            }
            EXPECT_EQ(collisionObjects, k == 0 ? 0 : f.collisionObjects);
        }
        // After the loops id is the next free one: in level1 the camera, 2 HUD objects and 59 of
        // layer 1 use 0 to 61, which leaves 62. A higher counter means the build made an object
        // that is in no slot.
        EXPECT_EQ(Brightloom::GetGameObjectIdCounter(), id) << "nothing else was made";
        const std::span<Brightloom::GameObject*> hud = m_factory->GetSlots(static_cast<int>(f.index), 0);
        const std::span<Brightloom::GameObject*> layer1 = m_factory->GetSlots(static_cast<int>(f.index), 1);

        // The rigid bodies: the projectile and orb templates.
        std::vector<std::string> bodies;
        // Collects the names of the objects that have a body, physics id 0 standing for none, so
        // that an unexpected body fails as surely as a missing one.
        for (Brightloom::GameObject* object : layer1) {
            if (object->GetPhysicsId() == 0)
                continue;
            bodies.push_back(object->GetName());
            EXPECT_FLOAT_EQ(object->GetMassProperties().GetMass(), 1.0f);
            EXPECT_FLOAT_EQ(object->GetMassProperties().GetInertia(), 0.0f);
            // Starts at (1, 1) so that the zero compared below has to come from GetVelocity: a
            // call that returned true and wrote nothing would fail.
            Math::Vector2D velocity(1.0f, 1.0f);
            EXPECT_TRUE(object->GetVelocity(velocity));
            EXPECT_EQ(velocity, Math::Vector2D(0.0f, 0.0f));
            EXPECT_FLOAT_EQ(object->GetAngularVelocity(), 0.0f);
        }
        // The order counts as well: the projectile stands before the effects template in the layer
        // 1 list of all four levels.
        EXPECT_EQ(bodies, (std::vector<std::string>{"masterProjectile", "masterEffects"}));
        for (Brightloom::GameObject* object : hud)
            EXPECT_EQ(object->GetPhysicsId(), 0u);

        // Sounds: their files, volumes and pitches; loaded, and none playing.
        const std::vector<Brightloom::Sound*> sounds = ObjectsOf<Brightloom::Sound>(layer1);
        // The two lists are read with the same subscript below, so they have to be equally long.
        ASSERT_EQ(sounds.size(), f.sounds.size());
        for (std::size_t i = 0; i < sounds.size(); ++i) {
            const SoundFact& expected = f.sounds[i];
            SCOPED_TRACE(expected.name);
            EXPECT_EQ(sounds[i]->GetName(), expected.name);
            // The sound keeps its path with the backslashes of the rows. SystemPath, used further
            // down, turns them into slashes to look for the file on disk.
            EXPECT_EQ(sounds[i]->GetFileName(),
                      Brightloom::Game::GetDirectory() + "\\Resources\\Sounds\\" + expected.file);
            EXPECT_FLOAT_EQ(sounds[i]->GetVolume(), expected.volume);
            EXPECT_FLOAT_EQ(sounds[i]->GetPitch(), expected.pitch);
            EXPECT_FALSE(sounds[i]->IsPlaying());
            EXPECT_NE(sounds[i]->GetBuffer(), nullptr) << "loaded";
        }

        // Texts: hidden, each showing its own name, in the level's layer and not on the HUD.
        const std::vector<Brightloom::Text*> texts = ObjectsOf<Brightloom::Text>(layer1);
        // Only level2 lists texts, so for the other three levels this demands that there are none.
        ASSERT_EQ(texts.size(), f.texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i]->GetName(), f.texts[i]);
            EXPECT_EQ(texts[i]->GetText(), f.texts[i]);
            EXPECT_FALSE(texts[i]->GetVisible()) << f.texts[i];
            EXPECT_FALSE(texts[i]->IsHUDObject()) << f.texts[i];
        }

        // Particle systems: their budgets, and not one particle emitted by the build.
        const std::vector<Brightloom::ParticleSystem*> systems = ObjectsOf<Brightloom::ParticleSystem>(layer1);
        // Needed before the six budgets below are read by position.
        ASSERT_EQ(systems.size(), 6u);
        // In slot order: the four smoke systems with 128 each, masterSPPS with the level's own
        // budget (150 in level1, 300 in the others), and masterExplode with 65.
        const std::vector<std::int32_t> budgets = {128, 128, 128, 128, f.spppsBudget, 65};
        for (std::size_t i = 0; i < systems.size(); ++i) {
            SCOPED_TRACE(systems[i]->GetName());
            EXPECT_EQ(systems[i]->GetBudget(), budgets[i]);
            EXPECT_EQ(systems[i]->GetEmittedCount(), 0);
            // The particles themselves are looked at besides the counter, so one marked alive
            // without having been counted is found too.
            for (const Brightloom::Particle& particle : systems[i]->GetParticles())
                EXPECT_FALSE(particle.alive);
            EXPECT_EQ(systems[i]->GetCollisionObject(), nullptr);
        }

        // Every sprite against its actor: as many animations, and as many frames in each (this
        // catches column, row, duration and actor typos alike).
        std::vector<Collision2D::CollisionActor*> assets;
        // The game's own list of actors, held against the factory's array below: both have to name
        // the same actor object under the same index.
        m_game->GetCollisionAssets(assets);
        ASSERT_EQ(assets.size(), 58u);
        for (int k = 0; k < 2; ++k) {
            for (Brightloom::Sprite* sprite : ObjectsOf<Brightloom::Sprite>(m_factory->GetSlots(static_cast<int>(f.index), k))) {
                SCOPED_TRACE(sprite->GetName());
                const int index = sprite->GetCollisionActorIndex();
                // Together with the next check this keeps the index within 0 to 57 before it is
                // used as a subscript of both lists.
                ASSERT_GE(index, 0);
                ASSERT_LT(index, 58);
                const Collision2D::CollisionActor* actor = assets[static_cast<std::size_t>(index)];
                EXPECT_EQ(actor, m_factory->collisionActors[static_cast<std::size_t>(index)]);
                // The inner loop asks sprite and actor for the same animation number, so the
                // counts have to agree before it starts.
                ASSERT_EQ(sprite->GetAnimationsCount(), actor->GetAnimationCount());
                for (int a = 0; a < sprite->GetAnimationsCount(); ++a)
                    EXPECT_EQ(sprite->GetFramesCount(a), actor->GetAnimation(a)->GetFrameCount()) << a;
                if (Collision2D::DynamicObject* dynamic = sprite->GetCollisionObject()) {
                    // Gems are the exception in the collision settings: they may collide with type
                    // 1 as well as type 0, the other sprites with type 0 alone.
                    const bool gem = dynamic_cast<GemClass*>(sprite) != nullptr;
                    // Gems, the cursor and the ward have to be set to update while idle. For any
                    // other sprite with a collision object the same setting has to be off.
                    const bool idle = gem || dynamic_cast<CursorClass*>(sprite) || dynamic_cast<WardClass*>(sprite);
                    EXPECT_EQ(dynamic->GetCollisionType(), 0);
                    EXPECT_FLOAT_EQ(dynamic->GetCollisionThickness(), 4.0f);
                    EXPECT_TRUE(dynamic->GetBoundingRectangleCheckingTileMap());
                    EXPECT_EQ(dynamic->GetZCollision(), 0);
                    EXPECT_TRUE(dynamic->GetCanCollid(0));
                    EXPECT_EQ(dynamic->GetCanCollid(1), gem);
                    EXPECT_EQ(dynamic->GetUpdateOnIdle(), idle);
                }
            }
        }

        // The enemy template of this level.
        auto* enemy = dynamic_cast<EnemyClass*>(m_factory->GetSlot(static_cast<int>(f.index), "masterEnemy"));
        // The slot has to hold a real EnemyClass. In level3 and level4 a plain sprite with a
        // similar name, masterEnemyOLD or masterEnemyOld, is built as well and would not pass.
        ASSERT_NE(enemy, nullptr);
        EXPECT_EQ(enemy->GetCurrentAnimationName(), f.enemy.animation);
        EXPECT_EQ(enemy->GetCollisionActorIndex(), f.enemy.actor);
        // Goes with the actor: 28 and 56 have 5 frames, 57 has 9. Changing the enemy's actor in a
        // column may call for another frame count too.
        EXPECT_EQ(enemy->GetFramesCount(0), f.enemy.frames);
        EXPECT_FALSE(enemy->GetLoop());

        for (const DistinctRow& row : f.distinct) {
            SCOPED_TRACE(row.name);
            auto* sprite = dynamic_cast<Brightloom::Sprite*>(m_factory->GetSlot(static_cast<int>(f.index), row.name));
            ASSERT_NE(sprite, nullptr);
            // Asks whether the row gives a value, not whether that value is true; the value itself
            // is read with the star. The same holds for the optional values below.
            if (row.playing) {
                EXPECT_EQ(sprite->IsPlaying(), *row.playing);
            }
            if (row.frame) {
                EXPECT_EQ(sprite->GetCurrentFrameIndex(), *row.frame);
            }
            if (row.loop) {
                EXPECT_EQ(sprite->GetLoop(), *row.loop);
            }
            if (row.rotation) {
                EXPECT_FLOAT_EQ(sprite->GetRotationAngle(), *row.rotation);
            }
            if (row.animations) {
                EXPECT_EQ(sprite->GetAnimationsCount(), *row.animations);
            }
            // Compared axis by axis with a tolerance for rounding, so that a factor such as 1.1
            // need not match to the last bit.
            if (row.scale) {
                EXPECT_FLOAT_EQ(sprite->GetScaleX(), row.scale->x);
                EXPECT_FLOAT_EQ(sprite->GetScaleY(), row.scale->y);
            }
            if (row.opacity) {
                EXPECT_FLOAT_EQ(sprite->GetOpacity(), *row.opacity);
            }
            if (row.visible) {
                EXPECT_EQ(sprite->GetVisible(), *row.visible);
            }
            if (row.hud) {
                EXPECT_EQ(sprite->IsHUDObject(), *row.hud);
            }
            if (row.position) {
                EXPECT_EQ(sprite->GetPosition(), *row.position);
            }
            if (row.zOrder) {
                EXPECT_FLOAT_EQ(sprite->GetZOrder(), *row.zOrder);
            }
        }

        // The three static collision files of the level's index, each read after its layer.
        ASSERT_EQ(m_factory->staticCollisionReads.size(), 3u);
        // The number in the file name follows the level's index, not its name: level1, of index 2,
        // reads level2_layer0.txt, level2_layer1.txt and level2_layer2.txt, in this order.
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string expected = std::string("\\Resources\\Layers Collisions\\") + f.staticFilePrefix +
                                         "_layer" + std::to_string(k) + ".txt";
            EXPECT_EQ(m_factory->staticCollisionReads[k].file, expected);
            // The name alone is recorded for a file that could not be read too, so the flag is
            // checked besides it.
            EXPECT_TRUE(m_factory->staticCollisionReads[k].read) << expected;
        }

        // Every file the rows name, beside the executable under its exact name; nothing fell back.
        for (const std::string& file : FilesNamedBy(Skeleton(f.index)))
            EXPECT_TRUE(ExistsUnderExactName(SystemPath(file))) << file;
        EXPECT_EQ(Core::GetFallbackLoadCount(), m_fallbacksBefore) << "a picture, sound or font was replaced";

        // The mounts: the carried object moves by the carrier's offset.
        for (const auto& [carrierName, carriedName] : f.mounts) {
            SCOPED_TRACE(carriedName);
            Brightloom::GameObject* carrier = m_factory->GetSlot(static_cast<int>(f.index), carrierName);
            Brightloom::GameObject* carried = m_factory->GetSlot(static_cast<int>(f.index), carriedName);
            ASSERT_TRUE(carrier && carried);
            EXPECT_EQ(carried->GetMountSupport(), carrier);
            // Both positions are taken before the carrier moves; the expected ones are worked out
            // from them.
            const Math::Point2D carrierAt = carrier->GetPosition();
            const Math::Point2D carriedAt = carried->GetPosition();
            // A move by (30, -40) uses a different amount and sign on each axis, so swapped or
            // mirrored axes cannot pass.
            carrier->SetPosition(carrierAt + Math::Point2D(30.0f, -40.0f));
            EXPECT_EQ(carried->GetPosition(), carriedAt + Math::Point2D(30.0f, -40.0f));
            // Puts the carrier back, since the game goes on to start this same level after the
            // check. It also shows that the carried object follows both ways without drifting.
            carrier->SetPosition(carrierAt);
            EXPECT_EQ(carried->GetPosition(), carriedAt);
        }
        // Counts the mounted objects of both layers. A mount that the column does not list makes
        // the sum too large: level1 has two, the others one.
        std::size_t mounted = 0;
        for (int k = 0; k < 2; ++k) {
            for (Brightloom::GameObject* object : m_factory->GetSlots(static_cast<int>(f.index), k))
                mounted += object->IsMounted() ? 1 : 0;
        }
        EXPECT_EQ(mounted, f.mounts.size()) << "no other mount";
    }

    // The lookups of the game logic, once the level runs.
    void CheckLookups(const LevelFacts& f)
    {
        // The class is part of the lookup, so an object that has the right name but was built as
        // another class counts as not found.
        for (const char* name : {"gemYellow", "gemRed", "gemGreen", "gemBlue", "gemPurple"})
            EXPECT_NE(FindLevelObject<GemClass>(name), nullptr) << name;
        for (const char* name : {"masterShip1", "masterShip2", "masterShip3"})
            EXPECT_NE(FindLevelObject<ShipSprite>(name), nullptr) << name;
        // Templates, instructions and cursor are expected in all four levels under the same names,
        // so they are written out here and not in the columns.
        EXPECT_NE(FindLevelObject<EnemyClass>("masterEnemy"), nullptr);
        EXPECT_NE(FindLevelObject<BulletClass>("masterProjectile"), nullptr);
        EXPECT_NE(FindLevelObject<Effects>("masterEffects"), nullptr);
        EXPECT_NE(FindLevelObject<Instructions>("objective"), nullptr);
        EXPECT_NE(FindLevelObject<Instructions>("insObjective"), nullptr);
        EXPECT_NE(FindLevelObject<CursorClass>("cursor"), nullptr);
        for (const char* name : {"smokePSBL", "smokePSTL", "smokePSBR", "smokePSTR", "masterSPPS", "masterExplode"})
            EXPECT_NE(FindLevelObject<Brightloom::ParticleSystem>(name), nullptr) << name;
        for (const SoundFact& sound : f.sounds)
            EXPECT_NE(FindLevelObject<Brightloom::Sound>(sound.name), nullptr) << sound.name;
        for (const char* name : f.texts)
            EXPECT_NE(FindLevelObject<Brightloom::Text>(name), nullptr) << name;
        // Looked up as Sprite because these names have no class of their own to tell them apart.
        for (const char* name : f.sprites)
            EXPECT_NE(FindLevelObject<Brightloom::Sprite>(name), nullptr) << name;
        // Checks both ways at once: the ward has to be there in level2, which has index 3, and has
        // to be missing in the other three.
        EXPECT_EQ(FindLevelObject<WardClass>("masterWard") != nullptr, f.index == 3);
        for (const char* name : f.absentNames)
            EXPECT_EQ(FindLevelObject<Brightloom::GameObject>(name), nullptr) << name;
        // The leftover enemies are plain sprites: a lookup of the enemy class never finds them.
        EXPECT_EQ(FindLevelObject<EnemyClass>("masterEnemyOLD"), nullptr);
        // The two spellings are two different names: level3 has masterEnemyOLD, level4 has
        // masterEnemyOld. Both are tried in every level.
        EXPECT_EQ(FindLevelObject<EnemyClass>("masterEnemyOld"), nullptr);
    }
};

} // namespace

// Builds one level twice in the same game, first as host and then as network client. The host's
// build is checked in full and started; the client's is then held against the actor indices noted
// from the host's.
TEST_P(LevelBuildTest, BuiltAsTheTablesSay)
{
    const LevelFacts& f = GetParam();
    Start();
    // The actor indices of the host's build, compared with the client's below.
    std::vector<int> actorIndices;
    // The checks sit in a callback. If the factory were never asked for this level, they would not
    // run at all and the test would pass empty; the flag turns that into a failure.
    bool built = false;
    m_inspecting->onBuilt = [&](unsigned int index, Brightloom::Level* level) {
        // The callback fires for whatever level the game asks for, so others are let through
        // unchecked.
        if (index != f.index)
            return;
        built = true;
        CheckBuilt(f, level);
        for (int k = 0; k < 2; ++k) {
            for (Brightloom::GameObject* object : m_factory->GetSlots(static_cast<int>(f.index), k)) {
                auto* sprite = dynamic_cast<Brightloom::Sprite*>(object);
                // An object that is no sprite gets -1 instead of being left out, so that a
                // position in the list stands for the same slot in both builds.
                actorIndices.push_back(sprite ? sprite->GetCollisionActorIndex() : -1);
            }
        }
    };
    // Has to be read before the change, because the level is built, and the counter compared,
    // within ChangeTo.
    m_fallbacksBefore = Core::GetFallbackLoadCount();
    ChangeTo(f.name);
    // Comes before the lookups, which would otherwise be made in whatever level happens to be
    // running.
    ASSERT_TRUE(built);
    Pass();
    CheckLookups(f);

    // A network client's build: no collision object, no rigid body, the same actor indices.
    m_inspecting->onBuilt = [&](unsigned int index, Brightloom::Level*) {
        // The restart has to build the level that was running; the slots read below are those of
        // its index.
        ASSERT_EQ(index, f.index);
        std::vector<int> clientIndices;
        // Goes over layer 2 as well, where the host's loop stopped at layer 1. The lists can still
        // be equal, since layer 2 has no slots.
        for (int k = 0; k < 3; ++k) {
            for (Brightloom::GameObject* object : m_factory->GetSlots(static_cast<int>(f.index), k)) {
                SCOPED_TRACE(object->GetName());
                EXPECT_EQ(object->GetCollisionObject(), nullptr);
                EXPECT_EQ(object->GetPhysicsId(), 0u);
                auto* sprite = dynamic_cast<Brightloom::Sprite*>(object);
                clientIndices.push_back(sprite ? sprite->GetCollisionActorIndex() : -1);
            }
        }
        // A client's sprites have no collision object, yet still have to name the same actor as on
        // the host, slot by slot.
        EXPECT_EQ(clientIndices, actorIndices);
    };
    // Set before the restart, so that the level is rebuilt as a client's. The callback was
    // exchanged first, because CheckBuilt expects collision objects and bodies and would fail on
    // this build.
    m_factory->forceNetworkClient = true;
    m_game->RestartLevel();
    Pass();
    // The callback refers to local variables of this test, so it is taken away before they go out
    // of scope.
    m_inspecting->onBuilt = nullptr;
}

// Takes the level's name as the test's suffix, as in BuiltAsTheTablesSay/level1. GoogleTest
// accepts only letters, digits and underscores there, and the names have to be unique, so a new
// level's name has to keep to that.
INSTANTIATE_TEST_SUITE_P(PlayableLevels, LevelBuildTest, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<LevelFacts>& info) { return std::string(info.param.name); });
