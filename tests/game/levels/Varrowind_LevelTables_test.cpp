// The six levels' tables read without a window: skeletons, build order, counts per layer, the
// recipes' settings, the actor cross-check and the exact resource file names.
#include "game/levels/Varrowind_LevelTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace LevelData;

// Splits on runs of whitespace, so the long name lists below can be written as adjacent string
// literals. The returned views point into the given text, which must outlive them; the callers
// pass string literals. An empty text gives an empty vector, which is how a layer without rows is
// expected.
std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        // std::isspace is undefined for negative values, and plain char may be signed, hence the
        // cast to unsigned char here and in the next loop.
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        std::size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) {
            ++j;
        }
        // Trailing whitespace leaves i and j both at the end of the text, so without this test "a
        // " would yield "a" and then an empty word.
        if (j > i) {
            words.push_back(text.substr(i, j - i));
        }
        i = j;
    }
    return words;
}

// Flattens rows of any kind to their names in table order, so that a build order can be compared
// as one vector, length included.
std::vector<std::string_view> Names(std::span<const Entry> rows)
{
    std::vector<std::string_view> names;
    for (const Entry& entry : rows) {
        names.push_back(NameOf(entry.row));
    }
    return names;
}

// Picks the rows of one kind out of a mixed list and keeps their relative order, which the tests
// that index the result depend on. The pointers lead into the variant inside each entry, so they
// hold as long as the table does. No match gives an empty vector.
template <class T>
std::vector<const T*> RowsOf(std::span<const Entry> rows)
{
    std::vector<const T*> out;
    for (const Entry& entry : rows) {
        if (const T* row = std::get_if<T>(&entry.row)) {
            out.push_back(row);
        }
    }
    return out;
}

// The first row of that name in layer order, as a lookup by name finds it.
const Entry* Find(const LevelSkeleton& level, std::string_view name)
{
    for (const Driver& driver : level.drivers) {
        for (const Entry& entry : driver.rows) {
            if (NameOf(entry.row) == name) {
                return &entry;
            }
        }
    }
    // A null result is an ordinary answer: GameClassesAndLevelOnlyObjects uses it to prove that a
    // level does not have an object.
    return nullptr;
}

// Find for rows that must exist as sprites. It throws for an unknown name or a row of another
// kind, which GoogleTest reports as a failure of the running test, so callers can read the
// returned reference without a null check of their own.
const SpriteRow& Sprite(const LevelSkeleton& level, std::string_view name)
{
    const Entry* entry = Find(level, name);
    if (entry == nullptr || !std::holds_alternative<SpriteRow>(entry->row)) {
        throw std::runtime_error("no sprite row " + std::string(name) + " in " + std::string(level.name));
    }
    return std::get<SpriteRow>(entry->row);
}

// Counts the sprites whose optional collision object is set. Sounds, texts and particle systems
// never count, because RowsOf drops them first.
int CollisionObjects(std::span<const Entry> rows)
{
    int count = 0;
    for (const SpriteRow* row : RowsOf<SpriteRow>(rows)) {
        count += row->collisionObject ? 1 : 0;
    }
    return count;
}

// Takes the skeleton index, not the number in the level's name: 0 is Splash, 1 is Menu, and level1
// to level4 are 2 to 5. The index is not range checked, so it must lie below kLevelCount.
const LevelSkeleton& Level(int index) { return kLevelSkeletons[static_cast<std::size_t>(index)]; }

// ---------------------------------------------------------------------------------------------

TEST(LevelSkeletons, PerLevelValues)
{
    // One hand-written record per level. The arrays are indexed by layer: 0 is the HUD, 1 and 2
    // are "layer1" and "layer2".
    struct Facts {
        std::string_view name;
        LevelClass levelClass;
        std::string_view hud;
        std::array<Partition, 3> partitions;
        std::array<std::size_t, 3> objects;
        std::string_view track;  // empty: no jukebox
        float fadeTime;
        float volume;
        int jukeBoxField;
    };
    // The order must be that of kLevelSkeletons, since both are walked with the same index.
    const Facts facts[kLevelCount] = {
        {"Splash", LevelClass::Level, "Splash_HUD",
         {{{{-640, -384}, 1280, 768}, {{-705, -400}, 1410, 800}, {{-640, -384}, 1280, 768}}},
         {0, 3, 0}, "", 0.0f, 0.0f, -1},
        {"Menu", LevelClass::Level, "Menu_HUD",
         {{{{-938, -400}, 3081, 856}, {{-1096, -396}, 2473, 792}, {{-480, -300}, 960, 600}}},
         {21, 5, 0}, "\\Resources\\JukeBoxes\\MenuS\\MainMenu2.wav", 0.2f, 0.8f, 0},
        {"level1", LevelClass::Level1, "level1_HUD",
         {{{{-845, -358}, 1690, 658}, {{-1656, -1306}, 4630, 2363}, {{-400, -300}, 800, 600}}},
         {2, 59, 0}, "\\Resources\\JukeBoxes\\LevelA\\56-out-of-range.wav", 0.0f, 1.0f, 1},
        {"level2", LevelClass::Level2, "level2_HUD",
         {{{{-640, -384}, 1280, 768}, {{-1223, -1254}, 3292, 2556}, {{-640, -384}, 1280, 768}}},
         {2, 64, 0}, "\\Resources\\JukeBoxes\\LevelB\\62-cardiac-arrest.wav", 0.0f, 1.0f, 2},
        {"level3", LevelClass::Level3, "level3_HUD",
         {{{{-640, -384}, 1280, 768}, {{-1223, -1297}, 4197, 2325}, {{-640, -384}, 1280, 768}}},
         {2, 59, 0}, "\\Resources\\JukeBoxes\\LevelC\\MainMenu.wav", 0.0f, 1.0f, 3},
        {"level4", LevelClass::Level4, "level4_HUD",
         {{{{-640, -384}, 1280, 768}, {{-1397, -1365}, 4371, 2393}, {{-640, -384}, 1280, 768}}},
         {2, 63, 0}, "\\Resources\\JukeBoxes\\LevelB\\62-cardiac-arrest.wav", 0.0f, 1.0f, 2},
    };
    // Sums the rows of all layers as a cross-check on the per-layer counts. By level the total is
    // 3 + 26 + 61 + 66 + 61 + 65 = 282; adding or removing a row means changing both the level's
    // record and this sum.
    std::size_t slots = 0;
    for (int i = 0; i < kLevelCount; ++i) {
        const Facts& f = facts[i];
        const LevelSkeleton& level = Level(i);
        SCOPED_TRACE(f.name);
        EXPECT_EQ(level.index, i);
        EXPECT_EQ(level.name, f.name);
        EXPECT_EQ(level.levelClass, f.levelClass);
        EXPECT_FALSE(level.clearBackBuffer);
        // Only the HUD layer is named after its level; the other two names are the same in all
        // six.
        const std::array<std::string_view, 3> layerNames = {f.hud, "layer1", "layer2"};
        for (std::size_t k = 0; k < 3; ++k) {
            const LayerSkeleton& layer = level.layers[k];
            EXPECT_EQ(layer.name, layerNames[k]);
            EXPECT_EQ(layer.partition.origin, f.partitions[k].origin) << "layer " << k;
            EXPECT_EQ(layer.partition.width, f.partitions[k].width) << "layer " << k;
            EXPECT_EQ(layer.partition.height, f.partitions[k].height) << "layer " << k;
            EXPECT_EQ(layer.partition.cell, 100);
            // The HUD layer is the one layer that leaves scale and rotation unset.
            EXPECT_EQ(layer.setScaleAndRotation, k != 0);
            // Compared exactly as a float. ClearColourAndFarLayerDepth derives this depth from the
            // camera angle and the view height.
            EXPECT_EQ(layer.zOrder, k == 2 ? 927.058f : 0.0f);
            EXPECT_EQ(level.drivers[k].rows.size(), f.objects[k]) << "layer " << k;
            slots += level.drivers[k].rows.size();
        }
        // An empty track in the record means the level must have no jukebox, as for Splash. The
        // assertion is fatal because the checks that follow only make sense once both sides agree.
        ASSERT_EQ(level.jukeBox.has_value(), !f.track.empty());
        if (level.jukeBox) {
            EXPECT_EQ(level.jukeBox->track, f.track);
            EXPECT_EQ(level.jukeBox->fadeTime, f.fadeTime);
            EXPECT_EQ(level.jukeBox->volume, f.volume);
            EXPECT_EQ(level.jukeBox->field, f.jukeBoxField);
            EXPECT_FALSE(level.jukeBox->shuffle);
            EXPECT_TRUE(level.jukeBox->repeat);
            EXPECT_EQ(level.jukeBox->playTrack, -1);
        }
        EXPECT_EQ(level.camera.name, "camera0");
        EXPECT_EQ(level.camera.fieldOfView, 45.0f);
        EXPECT_EQ(level.camera.position, (Vec2{0.0f, 0.0f}));
        EXPECT_EQ(level.camera.layer, 2);
        EXPECT_EQ(level.viewport.x, 0);
        EXPECT_EQ(level.viewport.y, 0);
        EXPECT_EQ(level.viewport.width, 1280);
        EXPECT_EQ(level.viewport.height, 768);
    }
    // Unsigned literal, because slots is a std::size_t and a signed one could raise a sign-compare
    // warning.
    EXPECT_EQ(slots, 282u);
}

TEST(LevelSkeletons, ClearColourAndFarLayerDepth)
{
    // Only level 0 is read here, so the other levels' clear colours are not covered by this test.
    const Color clear = Level(0).viewport.clearColor;
    EXPECT_NEAR(clear.r, 0.2509804f, 1e-7f);
    // Red is measured with a tolerance against a decimal literal, while green and blue must equal
    // it exactly, so the colour stays a neutral grey.
    EXPECT_EQ(clear.r, clear.g);
    EXPECT_EQ(clear.r, clear.b);
    EXPECT_EQ(clear.a, 1.0f);
    // The far layer lies where a 45-degree camera sees exactly 768 units.
    const double exact = 384.0 / std::tan(22.5 * 3.14159265358979323846 / 180.0);
    // 384 is half the viewport height of 768 and 22.5 is half the field of view. The tangent of
    // 22.5 degrees is about 0.41421, and 384 / 0.41421 gives about 927.058. The work is done in
    // double and rounded to float once, so that exact equality with the table's float can hold.
    EXPECT_EQ(Level(2).layers[2].zOrder, static_cast<float>(exact));
}

// Static collision files are numbered by level index, not by the number in the level's name.
TEST(LevelSkeletons, DriversTagsAndStaticCollisionFiles)
{
    // Indexed by level, then by layer. An empty tag stands for a layer with nothing to build: the
    // HUD layer of Splash and layer 2 of every level.
    const std::string_view tags[kLevelCount][3] = {
        {"", "Varrowind_MyLevelFactory_0_1", ""},
        {"Varrowind_MyLevelFactory_1_0", "Varrowind_MyLevelFactory_1_1", ""},
        {"Varrowind_MyLevelFactory_2_0", "Varrowind_MyLevelFactory_2_1", ""},
        {"Varrowind_MyLevelFactory_3_0", "Varrowind_MyLevelFactory_3_1", ""},
        {"Varrowind_MyLevelFactory_4_0", "Varrowind_MyLevelFactory_4_1", ""},
        {"Varrowind_MyLevelFactory_5_0", "Varrowind_MyLevelFactory_5_1", ""},
    };
    for (int i = 0; i < kLevelCount; ++i) {
        for (int k = 0; k < 3; ++k) {
            const Driver& driver = Level(i).drivers[static_cast<std::size_t>(k)];
            SCOPED_TRACE(testing::Message() << "level " << i << " layer " << k);
            EXPECT_EQ(driver.tag, tags[i][k]);
            // Checked in both directions: a driver with rows needs a tag, and a driver without
            // rows must not have one.
            EXPECT_EQ(driver.tag.empty(), driver.rows.empty());
            // The name is composed from the two indices, so level1, at index 2, gets
            // "level2_layer0.txt" for its HUD. A driver without rows names a file as well.
            std::ostringstream file;
            file << "\\Resources\\Layers Collisions\\level" << i << "_layer" << k << ".txt";
            EXPECT_EQ(driver.staticCollisionFile, file.str());
            // ROW keeps each row's own source line: rows are written in build order.
            int line = 0;
            // Restarts at 0 for each driver, so only the order inside one driver counts. The
            // comparison is strict, which also means that two rows of a driver cannot share a
            // source line.
            for (const Entry& entry : driver.rows) {
                EXPECT_GT(entry.line, line) << NameOf(entry.row);
                line = entry.line;
            }
        }
    }
    // Two names written out in full, so that a mistake in the composed string above cannot hide
    // the same mistake in the table. Index 1 is Menu and index 2 is level1.
    EXPECT_EQ(Level(1).drivers[0].staticCollisionFile, "\\Resources\\Layers Collisions\\level1_layer0.txt");
    EXPECT_EQ(Level(2).drivers[2].staticCollisionFile, "\\Resources\\Layers Collisions\\level2_layer2.txt");
}

TEST(LevelSkeletons, MountsNameOneObjectOfTheirLevelAndFormNoCycle)
{
    using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
    // Each pair is the carrier followed by the object it carries. Mounts can be stacked: in Menu,
    // lframe carries optionB, which in turn carries howToPlayB. Only level1 mounts masterEHP on
    // masterEnemy.
    const Pairs expected[kLevelCount] = {
        {},
        {{"howToPlay", "mmBackB"}, {"lv1btn", "l1txt"}, {"lv3btn", "l3txt"}, {"lv2btn", "l2xt"},
         {"lv4btn", "l4txt"}, {"optionB", "howToPlayB"}, {"levelB", "startB"}, {"lframe", "optionB"},
         {"rframe", "levelB"}},
        {{"masterEnemy", "masterEHP"}, {"insObjective", "backB"}},
        {{"insObjective", "backB"}},
        {{"insObjective", "backB"}},
        {{"insObjective", "backB"}},
    };
    for (int i = 0; i < kLevelCount; ++i) {
        const LevelSkeleton& level = Level(i);
        SCOPED_TRACE(level.name);
        Pairs mounts;
        // Keyed by the carried object, so that the loop further down can climb from any object to
        // its carrier.
        std::map<std::string_view, std::string_view> carrierOf;
        for (const Mount& mount : level.mounts) {
            mounts.emplace_back(mount.carrier, mount.carried);
            EXPECT_NE(Find(level, mount.carrier), nullptr) << mount.carrier;
            EXPECT_NE(Find(level, mount.carried), nullptr) << mount.carried;
            // emplace reports false when the key is already there, so this fails as soon as one
            // object is mounted on two carriers. One carrier may still carry several objects.
            EXPECT_TRUE(carrierOf.emplace(mount.carried, mount.carrier).second) << mount.carried;
        }
        // Vector equality also fixes the order of the mounts in the table, not just their set.
        EXPECT_EQ(mounts, expected[i]);
        for (const auto& [carried, carrier] : carrierOf) {
            std::string_view up = carrier;
            // Climbs until an object has no carrier. From howToPlayB the climb starts at optionB,
            // moves to lframe and stops there. The limit of ten is needed because a climb can
            // enter a cycle that does not contain its starting object; the comparison with carried
            // would never fail there and the loop would not end.
            for (int steps = 0; carrierOf.count(up) != 0; ++steps) {
                ASSERT_LT(steps, 10) << "cycle through " << carried;
                up = carrierOf.at(up);
                // Reports the cycle that leads back to the start, including an object mounted on
                // itself. It is not fatal, so it is the step limit that leaves the loop.
                EXPECT_NE(up, carried);
            }
        }
    }
}

// Slots belong to builders, but within one level every name is one object, so the game's lookups
// by name and the mounts by slot agree.
TEST(LevelTables, NamesAreUniqueWithinALevel)
{
    for (const LevelSkeleton& level : kLevelSkeletons) {
        // A new set for each level but shared by its drivers: a name may return in another level,
        // as "trans" does, but not in another layer of the same level.
        std::set<std::string_view> seen;
        for (const Driver& driver : level.drivers) {
            for (const Entry& entry : driver.rows) {
                EXPECT_TRUE(seen.insert(NameOf(entry.row)).second) << level.name << ": " << NameOf(entry.row);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Build order, per layer, as the level descriptions list it.

TEST(LevelTables, BuildOrderPerLayer)
{
    // The playable levels have the same two HUD rows, so they share this one string.
    const std::string_view hud = "trans loading";
    // Columns are layers 0 and 1. Layer 2 has no column because it is expected to be empty in each
    // level. Names are case sensitive: level3 has masterEnemyOLD, level4 has masterEnemyOld.
    const std::string_view orders[kLevelCount][2] = {
        {"", "CorvaneLogo trans loading"},
        {"l2xt l3txt l4txt l1txt quitB creditsB howToPlay mmBackB lv1btn lv3btn lv2btn lv4btn fsBtn audioBtn "
         "optionB howToPlayB startB levelB cursor trans loading",
         "sClick sBack background lframe rframe"},
        {hud,
         "sClick sBack sHal sChak sHeal sDmg sDie sTech background grids gemYellow gemRed masterProjectile "
         "gemGreen spbar gemBlue gemPurple fsBtn audioBtn masterShip2 masterEffects masterEnemy masterShip1 "
         "masterAttack masterHeal masterShip3 display selection helpB endTurn restartB menuB tech masterEHP "
         "masterRing masterTeleport hpBar3 hpBar1 hpBar2 gameover objective rtmmC restartC fadeout yesB "
         "nextLevelB playAgainB mainMenuB victory noB insObjective backB cursor smokePSBL smokePSTL smokePSBR "
         "smokePSTR masterSPPS masterExplode"},
        {hud,
         "debug1 ward2CD ward1CD ward3CD sClick sBack sHal sChak sHeal sDmg sDie sWard sTech background grids "
         "gemYellow gemRed masterProjectile gemGreen spbar masterRing gemBlue gemPurple fsBtn audioBtn "
         "masterEffects masterShip3 masterShip2 masterEnemy masterShip1 masterAttack masterWard display "
         "masterHeal helpB endTurn restartB menuB tech selection masterEHP hpBar2 hpBar3 hpBar1 fadeout rtmmC "
         "restartC gameover objective playAgainB mainMenuB victory nextLevelB noB yesB insObjective backB "
         "cursor smokePSBL smokePSTL smokePSBR smokePSTR masterSPPS masterExplode"},
        {hud,
         "sClick sBack sHal sChak sHeal sDmg sDie sTech background grids gemYellow gemRed masterProjectile "
         "gemGreen spbar masterRing gemBlue gemPurple fsBtn audioBtn display masterHeal masterEffects "
         "masterShip3 masterShip2 masterEnemyOLD masterShip1 masterAttack masterEnemy tech selection masterEHP "
         "helpB endTurn restartB menuB hpBar3 hpBar1 hpBar2 gameover rtmmC restartC objective fadeout victory "
         "nextLevelB playAgainB mainMenuB noB yesB insObjective backB cursor smokePSBL smokePSTL smokePSBR "
         "smokePSTR masterSPPS masterExplode"},
        {hud,
         "sClick sBack sHal sChak sHeal sDmg sDie sBoss sTech sTele background grids gemYellow gemRed "
         "masterProjectile gemGreen spbar gemBlue gemPurple fsBtn audioBtn masterEffects masterShip3 "
         "masterShip2 masterEnemyOld masterShip1 masterAttack masterEnemy display masterHeal menuB tech "
         "selection masterEHP masterRing masterTeleport helpB endTurn restartB hpBar3 hpBar1 hpBar2 rtmmC "
         "restartC masterAOE objective fadeout gameover noB yesB victory nextLevelB playAgainB mainMenuB "
         "insObjective backB cursor smokePSBL smokePSTL smokePSBR smokePSTR masterSPPS masterExplode"},
    };
    for (int i = 0; i < kLevelCount; ++i) {
        SCOPED_TRACE(Level(i).name);
        // Comparing whole vectors catches a swapped, extra, absent or renamed row alike.
        EXPECT_EQ(Names(Level(i).drivers[0].rows), Words(orders[i][0]));
        EXPECT_EQ(Names(Level(i).drivers[1].rows), Words(orders[i][1]));
        EXPECT_TRUE(Level(i).drivers[2].rows.empty());
    }
}

// One column per level: what a build-only check of each level sees.
TEST(LevelTables, PerLayerCountsOfThePlayableLevels)
{
    struct Facts {
        int collisionObjectsLayer1;
        int sounds;
        int texts;
        std::vector<std::string_view> textNames;
        int spbpsBudget;
        std::string_view enemyImage;
        int enemyActor;
        std::size_t enemyFrames;
    };
    // Rows are level1 to level4, that is skeleton indices 2 to 5, hence the n + 2 in the loop.
    const Facts facts[4] = {
        {44, 8, 0, {}, 150, "ENEMY.png", 28, 5},
        {44, 9, 4, {"debug1", "ward2CD", "ward1CD", "ward3CD"}, 300, "ENEMY.png", 28, 5},
        {44, 8, 0, {}, 300, "ENEMY2.png", 56, 5},
        {46, 10, 0, {}, 300, "ENEMY3.png", 57, 9},
    };
    for (int n = 0; n < 4; ++n) {
        const LevelSkeleton& level = Level(n + 2);
        const Facts& f = facts[n];
        SCOPED_TRACE(level.name);
        const std::span<const Entry> hud = level.drivers[0].rows;
        const std::span<const Entry> layer1 = level.drivers[1].rows;

        // None of the HUD sprites of a playable level takes part in collisions, so all the level's
        // collision objects are counted in layer 1.
        EXPECT_EQ(CollisionObjects(hud), 0);
        EXPECT_EQ(CollisionObjects(layer1), f.collisionObjectsLayer1);
        for (const SpriteRow* row : RowsOf<SpriteRow>(hud)) {
            EXPECT_TRUE(row->hud) << row->name;
        }

        int rigidBodies = 0;
        for (const SpriteRow* row : RowsOf<SpriteRow>(layer1)) {
            EXPECT_FALSE(row->hud) << row->name;
            // The body is optional; its values are checked only where there is one, and the count
            // after the loop makes sure that the checks really ran.
            if (row->rigidBody) {
                ++rigidBodies;
                EXPECT_EQ(row->rigidBody->mass, 1.0f);
                EXPECT_EQ(row->rigidBody->momentOfInertia, 0.0f);
                EXPECT_EQ(row->rigidBody->solver, 0);
                EXPECT_EQ(row->rigidBody->velocity, (Vec2{0.0f, 0.0f}));
                EXPECT_EQ(row->rigidBody->angularVelocity, 0.0f);
            }
        }
        // The two are the bullet and effects templates. CollisionObjectsRigidBodiesAndHudFlags
        // ties the bodies to those two classes.
        EXPECT_EQ(rigidBodies, 2);

        EXPECT_EQ(static_cast<int>(RowsOf<SoundRow>(layer1).size()), f.sounds);
        std::vector<std::string_view> texts;
        for (const TextRow* row : RowsOf<TextRow>(layer1)) {
            texts.push_back(row->name);
        }
        // Compares names and order; for the three levels without texts in layer 1 both vectors are
        // empty.
        EXPECT_EQ(texts, f.textNames);

        const std::vector<const ParticleRow*> particles = RowsOf<ParticleRow>(layer1);
        ASSERT_EQ(particles.size(), 6u);
        std::vector<int> budgets;
        for (const ParticleRow* row : particles) {
            budgets.push_back(row->budget);
        }
        // In build order: the four smoke systems, then masterSPPS, then masterExplode. Only the
        // fifth budget depends on the level, 150 in level1 and 300 in the others.
        EXPECT_EQ(budgets, (std::vector<int>{128, 128, 128, 128, f.spbpsBudget, 65}));

        const SpriteRow& enemy = Sprite(level, "masterEnemy");
        EXPECT_EQ(enemy.spriteClass, SpriteClass::EnemyClass);
        // Fatal, because the lines below index the first animation.
        ASSERT_EQ(enemy.animations.size(), 1u);
        EXPECT_EQ(enemy.animations[0].image, f.enemyImage);
        // The actor changes together with the image: level1 and level2 share actor 28, while
        // ENEMY2.png and ENEMY3.png have actors of their own, the last one with nine frames
        // instead of five.
        EXPECT_EQ(enemy.actor, f.enemyActor);
        EXPECT_EQ(enemy.animations[0].frames.size(), f.enemyFrames);
    }
}

TEST(LevelTables, SoundsOfEveryLevel)
{
    // The file is given without its folder, which is added at the comparison to keep the table
    // readable.
    struct Sound {
        std::string_view name;
        std::string_view file;
        float volume;
        float pitch;
    };
    // One list per level, in build order, because rows and expectations are compared position by
    // position. The levels use different recordings under the same row names, so a file copied
    // from a neighbouring level shows up here.
    const std::vector<Sound> expected[kLevelCount] = {
        {},
        {{"sClick", "Btn_Clicked_3.wav", 1.0f, 1.0f}, {"sBack", "Btn_Back_3.wav", 1.0f, 1.0f}},
        {{"sClick", "Btn_Clicked_2.wav", 1.0f, 1.0f}, {"sBack", "Btn_Back_2.wav", 1.0f, 1.0f},
         {"sHal", "Shot_Halberd_2.wav", 0.87f, 1.0f}, {"sChak", "Shot_Enemy_AOE_2.wav", 0.87f, 1.0f},
         {"sHeal", "Shot_Maul_2.wav", 0.88f, 1.0f}, {"sDmg", "Damaged_2.wav", 0.88f, 1.0f},
         {"sDie", "Death.wav", 1.0f, 1.0f}, {"sTech", "gaintech3_0.wav", 1.0f, 1.2f}},
        {{"sClick", "Btn_Clicked_1.wav", 1.0f, 1.0f}, {"sBack", "Btn_Back_1.wav", 1.0f, 1.0f},
         {"sHal", "Shot_Halberd_1.wav", 1.0f, 1.0f}, {"sChak", "Shot_Enemy_AOE_1.wav", 1.0f, 1.0f},
         {"sHeal", "Shot_Maul_1.wav", 1.0f, 1.0f}, {"sDmg", "Damaged_1.wav", 1.0f, 1.0f},
         {"sDie", "Death_0.wav", 1.0f, 1.0f}, {"sWard", "WardCountdown.wav", 1.0f, 1.0f},
         {"sTech", "gaintech3.wav", 1.0f, 1.2f}},
        {{"sClick", "Btn_Clicked_0.wav", 1.0f, 1.0f}, {"sBack", "Btn_Back_0.wav", 1.0f, 1.0f},
         {"sHal", "Shot_Halberd_0.wav", 1.0f, 1.0f}, {"sChak", "Shot_Enemy_AOE_0.wav", 1.0f, 1.0f},
         {"sHeal", "Shot_Maul_0.wav", 1.0f, 1.0f}, {"sDmg", "Damaged_0.wav", 1.0f, 1.0f},
         {"sDie", "Death_1.wav", 1.0f, 1.0f}, {"sTech", "gaintech3_1.wav", 1.0f, 1.2f}},
        {{"sClick", "Btn_Clicked.wav", 1.0f, 1.0f}, {"sBack", "Btn_Back.wav", 1.0f, 1.0f},
         {"sHal", "Shot_Halberd.wav", 1.0f, 1.0f}, {"sChak", "Shot_Enemy_AOE.wav", 1.0f, 1.0f},
         {"sHeal", "Shot_Maul.wav", 1.0f, 1.0f}, {"sDmg", "Damaged.wav", 1.0f, 1.0f},
         {"sDie", "Death_2.wav", 1.0f, 1.0f}, {"sBoss", "BossAttack.wav", 1.0f, 1.0f},
         {"sTech", "gaintech3_2.wav", 1.0f, 1.2f}, {"sTele", "Teleport.wav", 1.0f, 1.0f}},
    };
    for (int i = 0; i < kLevelCount; ++i) {
        SCOPED_TRACE(Level(i).name);
        // Sounds belong to layer 1 only; layer 2 is already held empty by BuildOrderPerLayer.
        EXPECT_TRUE(RowsOf<SoundRow>(Level(i).drivers[0].rows).empty());
        const std::vector<const SoundRow*> sounds = RowsOf<SoundRow>(Level(i).drivers[1].rows);
        // Fatal, because the loop indexes both lists with one counter and would otherwise read
        // past the end of the shorter expectation.
        ASSERT_EQ(sounds.size(), expected[i].size());
        for (std::size_t s = 0; s < sounds.size(); ++s) {
            const SoundRow& row = *sounds[s];
            const Sound& want = expected[i][s];
            EXPECT_EQ(row.name, want.name);
            EXPECT_EQ(row.file, "\\Resources\\Sounds\\" + std::string(want.file));
            EXPECT_EQ(row.volume, want.volume) << row.name;
            EXPECT_EQ(row.pitch, want.pitch) << row.name;
            // The same constructor values everywhere: not positioned, never looping, loaded as the
            // engine decides; built silent (the builders never play a sound).
            EXPECT_EQ(row.positionalMode, 0);
            EXPECT_EQ(row.referenceDistance, 10.0f);
            EXPECT_FALSE(row.loop);
            EXPECT_EQ(row.loopPoint, 0.0f);
            EXPECT_FALSE(row.forceWholeLoad);
            EXPECT_EQ(row.lifeTime, 0.0f);
        }
    }
}

// Which classes a lookup by name finds in each playable level, and the names only some levels have.
TEST(LevelTables, GameClassesAndLevelOnlyObjects)
{
    // How many sprites of each game class a playable level holds, over all its layers. level2 adds
    // one ward to this common set.
    const std::map<SpriteClass, int> classes = {
        {SpriteClass::GemClass, 5},    {SpriteClass::ShipSprite, 3}, {SpriteClass::EnemyClass, 1},
        {SpriteClass::BulletClass, 1}, {SpriteClass::Effects, 1},    {SpriteClass::Instructions, 2},
        {SpriteClass::CursorClass, 1},
    };
    for (int i = 2; i < kLevelCount; ++i) {
        const LevelSkeleton& level = Level(i);
        SCOPED_TRACE(level.name);
        std::map<SpriteClass, int> counted;
        for (const Driver& driver : level.drivers) {
            for (const SpriteRow* row : RowsOf<SpriteRow>(driver.rows)) {
                // Plain sprites are left out of the count. Any other class gets an entry, so the
                // map comparison also fails on a class that nobody expected in the level.
                if (row->spriteClass != SpriteClass::Sprite) {
                    ++counted[row->spriteClass];
                }
            }
        }
        std::map<SpriteClass, int> want = classes;
        // Index 3 is level2, the one level with a ward template.
        if (i == 3) {
            want[SpriteClass::WardClass] = 1;
        }
        EXPECT_EQ(counted, want);
        EXPECT_EQ(Sprite(level, "cursor").spriteClass, SpriteClass::CursorClass);
        EXPECT_EQ(Sprite(level, "objective").spriteClass, SpriteClass::Instructions);
        EXPECT_EQ(Sprite(level, "insObjective").spriteClass, SpriteClass::Instructions);
    }
    // An object that some playable levels have and others do not.
    struct Only {
        std::string_view name;
        std::array<bool, 4> present;  // level1 to level4
    };
    // The flags say where a name must exist and equally where it must not, so a row copied into a
    // further level fails too.
    const Only only[] = {
        {"masterTeleport", {true, false, false, true}},
        {"masterWard", {false, true, false, false}},
        {"sWard", {false, true, false, false}},
        {"debug1", {false, true, false, false}},
        {"ward1CD", {false, true, false, false}},
        {"masterEnemyOLD", {false, false, true, false}},
        {"masterEnemyOld", {false, false, false, true}},
        {"masterAOE", {false, false, false, true}},
        {"sBoss", {false, false, false, true}},
        {"sTele", {false, false, false, true}},
    };
    for (const Only& o : only) {
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(Find(Level(n + 2), o.name) != nullptr, o.present[static_cast<std::size_t>(n)])
                << o.name << " in " << Level(n + 2).name;
        }
    }
    EXPECT_EQ(Sprite(Level(3), "masterWard").spriteClass, SpriteClass::WardClass);
    EXPECT_EQ(Sprite(Level(3), "masterWard").actor, 55);
    // The two names differ only in case: the first belongs to level3 at index 4, the second to
    // level4 at index 5. Both rows are plain sprites that keep the image and actor of the level1
    // enemy, while masterEnemy in those levels uses a newer image.
    for (std::string_view name : {"masterEnemyOLD", "masterEnemyOld"}) {
        const LevelSkeleton& level = Level(name == "masterEnemyOLD" ? 4 : 5);
        const SpriteRow& old = Sprite(level, name);
        EXPECT_EQ(old.spriteClass, SpriteClass::Sprite);
        EXPECT_EQ(old.actor, 28);
        EXPECT_EQ(old.animations[0].image, "ENEMY.png");
        EXPECT_EQ(old.position, (Vec2{-1140.0f, 615.0f}));
        EXPECT_FALSE(old.loop);
        EXPECT_TRUE(old.playing);
    }
    // masterAOE shows the FADEOUT.png image through actor 48, so its image alone does not tell it
    // apart from the fade-out sprite.
    const SpriteRow& aoe = Sprite(Level(5), "masterAOE");
    EXPECT_EQ(aoe.actor, 48);
    EXPECT_EQ(aoe.animations[0].image, "FADEOUT.png");
    EXPECT_EQ(aoe.position, (Vec2{37.0f, -1065.0f}));
    EXPECT_EQ(aoe.zOrder, 1.0f);
    EXPECT_EQ(aoe.opacity, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// The recipes' settings.

TEST(LevelTables, RecipeKindOfTellingRows)
{
    struct Case {
        int level;
        std::string_view name;
        RecipeKind kind;
    };
    // Samples that set neighbouring recipes apart. For example, quitB and trans are both plain
    // Menu sprites and differ in having a collision object, while gemRed and masterProjectile are
    // both game classes and differ in having a body. The level is again the skeleton index, so 2
    // means level1.
    const Case cases[] = {
        {1, "quitB", RecipeKind::SpriteWithCollision},
        {1, "trans", RecipeKind::SpriteWithoutCollision},
        {1, "cursor", RecipeKind::GameClassSprite},
        {1, "l1txt", RecipeKind::Text},
        {1, "sClick", RecipeKind::Sound},
        {2, "spbar", RecipeKind::SpriteWithSeveralAnimations},
        {2, "hpBar1", RecipeKind::SpriteWithSeveralAnimations},
        {2, "selection", RecipeKind::SpriteWithSeveralAnimations},
        {2, "tech", RecipeKind::SpriteWithoutCollision},
        {2, "gemRed", RecipeKind::GameClassSprite},
        {2, "masterProjectile", RecipeKind::GameClassSpriteWithRigidBody},
        {2, "masterEffects", RecipeKind::GameClassSpriteWithRigidBody},
        {2, "smokePSBL", RecipeKind::ParticleSystem},
        {3, "ward1CD", RecipeKind::Text},
        {3, "masterWard", RecipeKind::GameClassSprite},
    };
    for (const Case& c : cases) {
        const Entry* entry = Find(Level(c.level), c.name);
        // Fatal, since the entry is dereferenced on the next line.
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(KindOf(entry->row), c.kind) << c.name;
    }
}

// Collision objects have the default settings except the gem templates (Z group 1 too, tested when
// idle), the cursors and the ward template (tested when idle); only bullets and effects get a body.
TEST(LevelTables, CollisionObjectsRigidBodiesAndHudFlags)
{
    for (const LevelSkeleton& level : kLevelSkeletons) {
        for (std::size_t k = 0; k < 3; ++k) {
            for (const Entry& entry : level.drivers[k].rows) {
                SCOPED_TRACE(testing::Message() << level.name << ": " << NameOf(entry.row));
                if (const TextRow* text = std::get_if<TextRow>(&entry.row)) {
                    // Layer 0 is the HUD layer, and the flag has to agree with it in both
                    // directions. Sprites are held to the same rule below.
                    EXPECT_EQ(text->hud, k == 0);
                    continue;
                }
                const SpriteRow* row = std::get_if<SpriteRow>(&entry.row);
                // Sounds and particle systems have neither flags nor collision settings to look at
                // here.
                if (row == nullptr) {
                    continue;
                }
                EXPECT_EQ(row->hud, k == 0);
                const SpriteClass c = row->spriteClass;
                // An equivalence, not an implication: it fails for a bullet without a body as well
                // as for any other class that has one.
                EXPECT_EQ(row->rigidBody.has_value(), c == SpriteClass::BulletClass || c == SpriteClass::Effects);
                // Must come before the dereference below, because the optional is empty for
                // sprites such as trans and loading.
                if (!row->collisionObject) {
                    continue;
                }
                const CollisionObject& o = *row->collisionObject;
                EXPECT_EQ(o.collisionType, 0);
                EXPECT_EQ(o.thickness, 4.0f);
                EXPECT_TRUE(o.boundingRectangleCheckingTileMap);
                EXPECT_EQ(o.zCollision, 0);
                EXPECT_TRUE(o.canCollideGroup0);
                EXPECT_EQ(o.canCollideGroup1, c == SpriteClass::GemClass);
                EXPECT_EQ(o.updateOnIdle,
                          c == SpriteClass::GemClass || c == SpriteClass::CursorClass || c == SpriteClass::WardClass);
            }
        }
    }
}

// Dynamic collision objects per layer (none on a network client: the interpreter's concern).
TEST(LevelTables, CollisionObjectsPerLayer)
{
    // These counts fit the row counts of PerLevelValues. The Menu HUD has 21 rows: 4 texts, trans
    // and loading, and 15 sprites with a collision object. Layer 1 of level4 has 63 rows: 10
    // sounds, 6 particle systems, tech, and 46 such sprites.
    const std::array<int, 3> expected[kLevelCount] = {
        {0, 1, 0}, {15, 2, 0}, {0, 44, 0}, {0, 44, 0}, {0, 44, 0}, {0, 46, 0},
    };
    for (int i = 0; i < kLevelCount; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(CollisionObjects(Level(i).drivers[k].rows), expected[i][k]) << Level(i).name << " layer " << k;
        }
    }
}

// The sprites that get no collision object, but still carry their actor index.
TEST(LevelTables, SpritesWithoutCollisionObject)
{
    // Names appear in build order with layer 0 first. In Splash, trans and loading sit in layer 1;
    // in the playable levels they come from the HUD and tech follows from layer 1.
    const std::vector<std::string_view> expected[kLevelCount] = {
        {"trans", "loading"},
        {"trans", "loading", "background"},
        {"trans", "loading", "tech"},
        {"trans", "loading", "tech"},
        {"trans", "loading", "tech"},
        {"trans", "loading", "tech"},
    };
    for (int i = 0; i < kLevelCount; ++i) {
        std::vector<std::string_view> without;
        for (const Driver& driver : Level(i).drivers) {
            for (const SpriteRow* row : RowsOf<SpriteRow>(driver.rows)) {
                if (!row->collisionObject) {
                    without.push_back(row->name);
                }
            }
        }
        EXPECT_EQ(without, expected[i]) << Level(i).name;
    }
    // The actor index has to be right even without a collision object, because
    // EverySpriteRowMatchesItsCollisionActor looks up each sprite's actor.
    EXPECT_EQ(Sprite(Level(1), "trans").actor, 1);
    EXPECT_EQ(Sprite(Level(1), "loading").actor, 2);
    EXPECT_EQ(Sprite(Level(2), "tech").actor, 39);
}

// Only the values common to the systems are checked in the first loop; what differs between them
// follows after it.
TEST(LevelTables, ParticleSystemsShareTheRecipeValues)
{
    for (int i = 2; i < kLevelCount; ++i) {
        for (const ParticleRow* row : RowsOf<ParticleRow>(Level(i).drivers[1].rows)) {
            SCOPED_TRACE(testing::Message() << Level(i).name << ": " << row->name);
            // The name decides the expected emission angles. The four smoke systems emit from 90
            // to 360 degrees, which leaves a quarter open; the other two cover the full circle
            // from 0 to 360.
            const bool smoke = row->name.starts_with("smokePS");
            EXPECT_EQ(row->texture, "\\Resources\\ParticleSystems\\Particle_Texture.png");
            EXPECT_EQ(row->boundingSize, 256.0f);
            EXPECT_EQ(row->gravity, (Vec2{0.0f, 0.0f}));
            EXPECT_EQ(row->emitter.point, (Vec2{0.0f, 0.0f}));
            EXPECT_EQ(row->emitter.firstAngle, smoke ? 90.0f : 0.0f);
            EXPECT_EQ(row->emitter.secondAngle, 360.0f);
            EXPECT_TRUE(row->recycleParticles);
            EXPECT_EQ(row->srcBlendFactor, 6);
            EXPECT_EQ(row->dstBlendFactor, 7);
            EXPECT_EQ(row->particleDirection, 0);
            EXPECT_EQ(row->lifeTime, 0.0f);
            EXPECT_EQ(row->scale, (Vec2{1.0f, 1.0f}));
            EXPECT_EQ(row->center, (Vec2{0.0f, 0.0f}));
            EXPECT_TRUE(row->visible);
            EXPECT_FALSE(row->useLocalCoordinates);
            EXPECT_EQ(row->warmUp, 0.0f);  // no step runs: no live particle after the build
        }
    }
    // The smoke systems turn their open quarter towards the board.
    const std::array<float, 4> rotations = {0.0f, 270.0f, 90.0f, 180.0f};
    for (int i = 2; i < kLevelCount; ++i) {
        const std::vector<const ParticleRow*> rows = RowsOf<ParticleRow>(Level(i).drivers[1].rows);
        // The first four particle rows are the smoke systems, in the order BL, TL, BR, TR that
        // BuildOrderPerLayer fixes. Reordering them in the tables would also break this
        // comparison.
        for (std::size_t s = 0; s < 4; ++s) {
            EXPECT_EQ(rows[s]->rotation, rotations[s]) << Level(i).name << " " << rows[s]->name;
        }
    }
    // std::get throws if the row is of another kind, so a wrong row type fails the test instead of
    // being read as a particle system.
    const ParticleRow& spps = std::get<ParticleRow>(Find(Level(3), "masterSPPS")->row);
    EXPECT_EQ(spps.particleLifeTime, (Range<float>{0.1f, 4.0f}));
    // Both ends of the range are equal, so the speed does not vary, unlike the lifetime above,
    // which runs from 0.1 to 4.0.
    EXPECT_EQ(spps.particleSpeed, (Range<float>{16.0f, 16.0f}));
    EXPECT_EQ(spps.endingScale, (Range<Vec2>{{1.0f, 1.0f}, {1.0f, 1.0f}}));
    const ParticleRow& explode = std::get<ParticleRow>(Find(Level(5), "masterExplode")->row);
    EXPECT_EQ(explode.startingColor, (Range<Color>{{0.8f, 0.0f, 0.0f, 0.8f}, {1.0f, 0.4f, 0.2f, 0.8f}}));
    EXPECT_EQ(explode.endingColor, (Range<Color>{{1.0f, 0.4f, 0.2f, 0.5f}, {1.0f, 0.8f, 0.6f, 0.0f}}));
    // Each inner pair is one Vec2, so this is not a range from 1.0 to 1.5: both ends are the same
    // scale, 1.0 in x and 1.5 in y.
    EXPECT_EQ(explode.startingScale, (Range<Vec2>{{1.0f, 1.5f}, {1.0f, 1.5f}}));
}

TEST(LevelTables, TextsOfTheMenuAndOfLevel2)
{
    // In build order, which starts with level 2 and ends with level 1. The row name l2xt is
    // spelled this way in the build order and the mounts as well, so a change must be made in all
    // of them.
    const std::vector<std::pair<std::string_view, std::string_view>> menu = {
        {"l2xt", "Level 2"}, {"l3txt", "Level 3"}, {"l4txt", "Level 4"}, {"l1txt", "Level 1"}};
    const std::vector<const TextRow*> menuTexts = RowsOf<TextRow>(Level(1).drivers[0].rows);
    // Fatal, because the loop indexes the rows by the length of the expected list.
    ASSERT_EQ(menuTexts.size(), menu.size());
    for (std::size_t t = 0; t < menu.size(); ++t) {
        EXPECT_EQ(menuTexts[t]->name, menu[t].first);
        EXPECT_EQ(menuTexts[t]->text, menu[t].second);
        EXPECT_EQ(menuTexts[t]->font, "\\Resources\\Fonts\\Font0\\Font0");
        EXPECT_TRUE(menuTexts[t]->visible);
        EXPECT_TRUE(menuTexts[t]->hud);
        EXPECT_EQ(menuTexts[t]->opacity, 1.0f);
        EXPECT_EQ(menuTexts[t]->zOrder, 0.1f);
    }
    for (const TextRow* text : RowsOf<TextRow>(Level(3).drivers[1].rows)) {
        // The level2 texts hold their own names as text and start invisible, in contrast to the
        // Menu texts.
        EXPECT_EQ(text->text, text->name);
        EXPECT_EQ(text->font, "\\Resources\\Fonts\\Font0\\Font0");
        EXPECT_FALSE(text->visible) << text->name;
        EXPECT_FALSE(text->hud) << text->name;
        EXPECT_EQ(text->opacity, 1.0f);
        // debug1 lies at depth 0.0, the three ward texts at 0.2.
        EXPECT_EQ(text->zOrder, text->name == "debug1" ? 0.0f : 0.2f) << text->name;
    }
}

// Values that single rows out, as the level descriptions stress them.
TEST(LevelTables, DistinctiveRows)
{
    const LevelSkeleton& splash = Level(0);
    for (const Entry& entry : splash.drivers[1].rows) {
        // std::get throws for any other kind of row, so this also demands that Splash consists of
        // sprites only.
        const SpriteRow& row = std::get<SpriteRow>(entry.row);
        EXPECT_EQ(row.position, (Vec2{0.0f, 0.0f})) << row.name;
        // All three Splash sprites start fully transparent and stopped.
        EXPECT_EQ(row.opacity, 0.0f) << row.name;
        EXPECT_FALSE(row.playing) << row.name;
        EXPECT_FALSE(row.loop) << row.name;
    }
    EXPECT_TRUE(Sprite(splash, "CorvaneLogo").collisionObject.has_value());

    const LevelSkeleton& menu = Level(1);
    // Unlike in Splash, the Menu's trans starts opaque. loading starts transparent and has a
    // slightly higher zOrder, 2.2 against 2.1.
    EXPECT_EQ(Sprite(menu, "trans").opacity, 1.0f);
    EXPECT_EQ(Sprite(menu, "trans").zOrder, 2.1f);
    EXPECT_EQ(Sprite(menu, "loading").opacity, 0.0f);
    EXPECT_EQ(Sprite(menu, "loading").zOrder, 2.2f);
    // The four level buttons share a single actor, so sprites and actors are not one to one.
    for (std::string_view button : {"lv1btn", "lv2btn", "lv3btn", "lv4btn"}) {
        EXPECT_EQ(Sprite(menu, button).actor, 7) << button;
    }
    EXPECT_EQ(Sprite(menu, "howToPlay").position, (Vec2{1100.0f, 0.0f}));
    EXPECT_TRUE(Sprite(menu, "howToPlay").playing);
    EXPECT_EQ(Sprite(menu, "mmBackB").position, (Vec2{947.0f, -237.0f}));

    const LevelSkeleton& level1 = Level(2);
    const SpriteRow& ehp = Sprite(level1, "masterEHP");
    EXPECT_FALSE(ehp.playing);
    // Frames count from 0, so with ten frames this is the last one, and the sprite stays there
    // because it does not play.
    EXPECT_EQ(ehp.frame, 9);
    EXPECT_EQ(ehp.animations[0].frames.size(), 10u);
    const SpriteRow& background = Sprite(level1, "background");
    EXPECT_FALSE(background.playing);
    EXPECT_EQ(background.frame, 0);
    const SpriteRow& hpBar3 = Sprite(level1, "hpBar3");
    // hpBar3 and hpBar2 are turned by the same angle in opposite directions, so a swapped sign or
    // a swapped row is noticed.
    EXPECT_EQ(hpBar3.rotation, 120.0f);
    EXPECT_EQ(hpBar3.animations.size(), 5u);
    EXPECT_EQ(Sprite(level1, "hpBar2").rotation, -120.0f);
    EXPECT_EQ(Sprite(level1, "selection").animations.size(), 3u);
    // Seven animations, as many as there are images SP0 to SP6 in the resource list below; the
    // five of hpBar3 likewise match HP0 to HP4.
    EXPECT_EQ(Sprite(level1, "spbar").animations.size(), 7u);
    EXPECT_EQ(Sprite(level1, "trans").scale, (Vec2{141.0f, 80.0f}));
    EXPECT_EQ(Sprite(level1, "loading").opacity, 0.0f);
    // These sprites are built in the level from the start but invisible.
    for (std::string_view hidden : {"fadeout", "victory", "nextLevelB", "playAgainB", "mainMenuB", "masterEffects"}) {
        EXPECT_FALSE(Sprite(level1, hidden).visible) << hidden;
    }
    const SpriteRow& gameover = Sprite(level1, "gameover");
    // Playing without looping: the animation is set to run through once.
    EXPECT_TRUE(gameover.playing);
    EXPECT_FALSE(gameover.loop);
    const Durations ship3 = Sprite(level1, "masterShip3").animations[0].frames;
    ASSERT_EQ(ship3.size(), 13u);
    // Frames 5 and 6 stand on either side of a jump in the timing, from 0.01 to 0.2 seconds, so a
    // list shifted by one frame fails here even when its length is right.
    EXPECT_EQ(ship3[5], 0.01f);
    EXPECT_EQ(ship3[6], 0.2f);
    const Durations heal = Sprite(level1, "masterHeal").animations[0].frames;
    EXPECT_EQ(std::vector<float>(heal.begin(), heal.end()),
              (std::vector<float>{0.2f, 0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f}));
    const Durations objective = Sprite(level1, "objective").animations[0].frames;
    ASSERT_EQ(objective.size(), 7u);
    // Index 6 is the last of the seven frames.
    EXPECT_EQ(objective[6], 1.0f);

    // level2 to level4 build their background looping, yet stopped on its first frame.
    for (int i = 3; i < kLevelCount; ++i) {
        EXPECT_TRUE(Sprite(Level(i), "background").loop) << Level(i).name;
        EXPECT_FALSE(Sprite(Level(i), "background").playing) << Level(i).name;
    }
    EXPECT_EQ(Sprite(Level(3), "masterRing").zOrder, 0.0f);
    EXPECT_EQ(Sprite(Level(4), "masterRing").zOrder, 0.0f);
    // Only level4 raises the ring to 0.2; the two levels before it keep it at 0.0.
    EXPECT_EQ(Sprite(Level(5), "masterRing").zOrder, 0.2f);
    const SpriteRow& ward = Sprite(Level(3), "masterWard");
    EXPECT_FALSE(ward.playing);
    EXPECT_FALSE(ward.loop);
}

// ---------------------------------------------------------------------------------------------
// Cross-checks against the collision actors and the resource files.

// A sprite's animations and frames are those of its actor: this catches a wrong actor index, a
// wrong image, and a wrong number of durations alike.
TEST(LevelTables, EverySpriteRowMatchesItsCollisionActor)
{
    // Counted so that the test cannot pass without having looked at any sprite.
    int sprites = 0;
    std::set<int> used;
    for (const LevelSkeleton& level : kLevelSkeletons) {
        for (const Driver& driver : level.drivers) {
            for (const SpriteRow* row : RowsOf<SpriteRow>(driver.rows)) {
                SCOPED_TRACE(testing::Message() << level.name << ": " << row->name);
                ++sprites;
                const ActorRow* actor = CollisionActor(row->actor);
                // Fatal, because the actor is dereferenced below; a null here means that the row's
                // index has no actor.
                ASSERT_NE(actor, nullptr);
                used.insert(row->actor);
                // An actor lists the names of the objects that use it, and the row has to be among
                // them. This finds an index that points to the wrong actor even when image and
                // frame counts happen to agree.
                EXPECT_NE(std::find(actor->objects.begin(), actor->objects.end(), row->name), actor->objects.end());
                // Fatal, because the loop indexes the actor's images with the row's animation
                // number.
                ASSERT_EQ(row->animations.size(), static_cast<std::size_t>(actor->animations));
                for (std::size_t a = 0; a < row->animations.size(); ++a) {
                    const Animation& animation = row->animations[a];
                    EXPECT_EQ(animation.image, actor->images[a]);
                    // The actor holds one frame count for all its animations, so every animation
                    // of a sprite needs the same number of durations.
                    EXPECT_EQ(animation.frames.size(), static_cast<std::size_t>(actor->frames)) << animation.image;
                    // The durations may not outnumber the cells of the sheet, but the sheet may
                    // have cells to spare: 3 columns and 2 rows give 6 cells, enough for 5 frames.
                    EXPECT_LE(animation.frames.size(), static_cast<std::size_t>(animation.columns * animation.rows));
                    for (float seconds : animation.frames) {
                        EXPECT_GT(seconds, 0.0f);
                    }
                }
                // The starting animation and frame count from 0 and must lie below their counts,
                // as frame 9 of ten does for masterEHP.
                EXPECT_LT(row->animation, static_cast<int>(row->animations.size()));
                EXPECT_LT(row->frame, actor->frames);
            }
        }
    }
    EXPECT_GT(sprites, 0);
    // Sprites that share an actor add it to the set once, so equality means that each actor index
    // is used by at least one sprite.
    EXPECT_EQ(used.size(), static_cast<std::size_t>(kCollisionActorCount)) << "an actor no sprite uses";
}

// Every file the data names, exactly as it must exist beside the executable (case and spaces
// matter on Linux); and every file of the list is named by some row.
TEST(LevelTables, EveryNamedFileIsAKnownResource)
{
    // Written by hand, independently of the tables, so that a misspelt name in a row is not simply
    // accepted.
    std::set<std::string> expected;
    for (std::string_view image : Words(
             "CorvaneLogo.png Animation0.png LOADING.png BACKGROUND2.png MAXGRID.png GYELLOW.png GRED.png "
             "GGREEN.png GBLUE.png GPURPLE.png SHIP1.png SHIP2.png SHIP3.png BALL.png ENEMY.png ENEMY2.png "
             "ENEMY3.png ATTACK.png HEAL.png DISPLAY2.png SELHAL2.png SELMAUL2.png SELCHAK2.png TECH.png EHP.png "
             "ARING.png TELEPORT.png SP0.png SP1.png SP2.png SP3.png SP4.png SP5.png SP6.png HP0.png HP1.png "
             "HP2.png HP3.png HP4.png HELP.png ENDT.png RESTARTB.png MENUB.png GAMEOVER.png OBJECTIVE.png "
             "RTMM_CON.png RESTART_CON.png FADEOUT.png BTN_YES.png BTN_NO.png NLB.png PAB.png MMB.png "
             "VICTORY.png INSTRUCTIONS.png BACKB.png CURSOR.png WARD.png")) {
        expected.insert("\\Resources\\Animations\\" + std::string(image));
    }
    // These names contain spaces, so they cannot go into the list above: Words would split "BTN
    // QUIT.png" into two entries.
    for (std::string_view image : {"BTN QUIT.png", "BTN CRED.png", "BTN SKIN.png", "BTN FS.png", "BTN AUDIO.png",
                                   "BTN OPT.png", "BTN HOW.png", "BTN STR.png", "BTN LVL.png", "L START.png",
                                   "R START.png", "E Bullet.png"}) {
        expected.insert("\\Resources\\Animations\\" + std::string(image));
    }
    for (std::string_view sound : Words(
             "Btn_Clicked_3.wav Btn_Back_3.wav Btn_Clicked_2.wav Btn_Back_2.wav Shot_Halberd_2.wav "
             "Shot_Enemy_AOE_2.wav Shot_Maul_2.wav Damaged_2.wav Death.wav gaintech3_0.wav Btn_Clicked_1.wav "
             "Btn_Back_1.wav Shot_Halberd_1.wav Shot_Enemy_AOE_1.wav Shot_Maul_1.wav Damaged_1.wav Death_0.wav "
             "WardCountdown.wav gaintech3.wav Btn_Clicked_0.wav Btn_Back_0.wav Shot_Halberd_0.wav "
             "Shot_Enemy_AOE_0.wav Shot_Maul_0.wav Damaged_0.wav Death_1.wav gaintech3_1.wav Btn_Clicked.wav "
             "Btn_Back.wav Shot_Halberd.wav Shot_Enemy_AOE.wav Shot_Maul.wav Damaged.wav Death_2.wav "
             "BossAttack.wav gaintech3_2.wav Teleport.wav")) {
        expected.insert("\\Resources\\Sounds\\" + std::string(sound));
    }
    // The font is named without an extension, just as the text rows name it.
    expected.insert("\\Resources\\Fonts\\Font0\\Font0");
    expected.insert("\\Resources\\ParticleSystems\\Particle_Texture.png");
    for (std::string_view track : {"MenuS\\MainMenu2.wav", "LevelA\\56-out-of-range.wav",
                                   "LevelB\\62-cardiac-arrest.wav", "LevelC\\MainMenu.wav"}) {
        expected.insert("\\Resources\\JukeBoxes\\" + std::string(track));
    }
    // One static collision file for each of the three layers of the six levels, 18 in all,
    // including layers without rows.
    for (int level = 0; level < kLevelCount; ++level) {
        for (int layer = 0; layer < 3; ++layer) {
            expected.insert("\\Resources\\Layers Collisions\\level" + std::to_string(level) + "_layer" +
                            std::to_string(layer) + ".txt");
        }
    }

    // Collects what the tables really name. Being a set, it takes a file used by several levels
    // once.
    std::set<std::string> named;
    for (const LevelSkeleton& level : kLevelSkeletons) {
        if (level.jukeBox) {
            named.insert(std::string(level.jukeBox->track));
        }
        for (const Driver& driver : level.drivers) {
            // Added for each driver before its rows are looked at, so that empty layers contribute
            // their file as well.
            named.insert(std::string(driver.staticCollisionFile));
            for (const Entry& entry : driver.rows) {
                if (const SpriteRow* row = std::get_if<SpriteRow>(&entry.row)) {
                    for (const Animation& animation : row->animations) {
                        named.insert("\\Resources\\Animations\\" + std::string(animation.image));
                        // Name() must be four characters shorter than the image, the length of
                        // ".png". Only the length is compared here; the last line of the test
                        // checks the text itself.
                        EXPECT_EQ(animation.Name().size() + 4, animation.image.size()) << animation.image;
                    }
                } else if (const TextRow* text = std::get_if<TextRow>(&entry.row)) {
                    named.insert(std::string(text->font));
                } else if (const SoundRow* sound = std::get_if<SoundRow>(&entry.row)) {
                    named.insert(std::string(sound->file));
                } else if (const ParticleRow* particle = std::get_if<ParticleRow>(&entry.row)) {
                    named.insert(std::string(particle->texture));
                }
            }
        }
    }
    // The actors name images of their own, and those must be known files too.
    for (int i = 0; i < kCollisionActorCount; ++i) {
        for (std::string_view image : CollisionActor(i)->images) {
            named.insert("\\Resources\\Animations\\" + std::string(image));
        }
    }
    // Two loops instead of one comparison of the sets, so that a failure prints each offending
    // name and says on which side it is lacking. This one finds names in the tables that the list
    // does not know.
    for (const std::string& file : named) {
        EXPECT_TRUE(expected.count(file)) << "unknown file " << file;
    }
    // The opposite direction: a file in the list that no row, actor, driver or jukebox names any
    // more, for example after a row was removed.
    for (const std::string& file : expected) {
        EXPECT_TRUE(named.count(file)) << "never named " << file;
    }
    // Only the extension goes and the inner space stays, so the name is not cut at the first
    // blank.
    EXPECT_EQ((Animation{"E Bullet.png", 3, 2, Times(5, 0.1f)}.Name()), "E Bullet");
}

} // namespace
