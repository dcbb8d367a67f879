// The level factory: names and indices, the skeleton of each of the six levels, the 58 collision
// actors, and what Reset forgets.
#include "Varrowind_GameTestSupport.h"

#include "collision/Collision_Engine.h"
#include "collision/Collision_Layer.h"
#include "collision/Collision_Utilities.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Viewport.h"
#include "game/Varrowind_Levels.h"
#include "platform/PAL_Platform.h"

#include <filesystem>

using namespace VarrowindTest;

namespace {

using LevelFactoryTest = GameFixture;

// Joins the game's directory and a resource path that begins with a backslash, then turns each
// backslash in the result into a forward slash, because outside Windows a backslash is an ordinary
// character of a file name and the lookup would miss the file.
bool GameFileExists(std::string_view relative)
{
    std::string path = Brightloom::Game::GetDirectory() + std::string(relative);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return std::filesystem::exists(path);
}

} // namespace

// Needs no running game: the factory is made directly and asked only for its count and name
// lookup. Names must match to the letter, so another case ("Level1", "menu"), a trailing space and
// the empty name all fail.
TEST(MyLevelFactoryNames, LevelIndicesByExactName)
{
    Core::Ptr<MyLevelFactory> factory = VW_NEW(VarrowindTest) MyLevelFactory();
    EXPECT_EQ(factory->GetLevelsCount(), 6u);
    struct Case {
        const char* name;
        bool found;
        unsigned int index;
    };
    const Case cases[] = {
        {"Splash", true, 0}, {"Menu", true, 1}, {"level1", true, 2}, {"level2", true, 3}, {"level3", true, 4},
        {"level4", true, 5}, {"Level1", false, 99}, {"menu", false, 99}, {"level5", false, 99}, {"", false, 99},
        {"Menu ", false, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 99 lies outside the valid range 0 to 5. A failed lookup has to leave the caller's
        // variable alone, so the rows with found false expect 99 again; setting it afresh per case
        // keeps an earlier hit from leaking in.
        unsigned int index = 99;
        EXPECT_EQ(factory->GetLevelIndex(c.name, index), c.found);
        EXPECT_EQ(index, c.index);
    }
}

namespace {

// What one level must look like once built, with the arrays indexed by layer. `index` is the
// factory's, which runs two ahead of the number in the playable levels' names: "level1" is index
// 2.
struct SkeletonCase {
    unsigned int index;
    const char* name;
    const char* levelClass;
    std::array<std::array<float, 4>, 3> partitions;  // origin x, origin y, width, height
    std::array<std::size_t, 3> objects;               // after the first frame; layer 2 holds the camera
    const char* track;
    float fade, volume;
    // Position in the factory's jukeBoxes, not a level index: level2 and level4 both use 2. It is
    // -1 where `track` is null, and the test returns before using it there.
    int jukeBoxField;
};

const SkeletonCase kSkeletons[] = {
        {0, "Splash", "Brightloom::Level", {{{-640, -384, 1280, 768}, {-705, -400, 1410, 800}, {-640, -384, 1280, 768}}},
         {0, 3, 1}, nullptr, 0.0f, 0.0f, -1},
        {1, "Menu", "Brightloom::Level", {{{-938, -400, 3081, 856}, {-1096, -396, 2473, 792}, {-480, -300, 960, 600}}},
         {21, 5, 1}, "\\Resources\\JukeBoxes\\MenuS\\MainMenu2.wav", 0.2f, 0.8f, 0},
        {2, "level1", "Level1", {{{-845, -358, 1690, 658}, {-1656, -1306, 4630, 2363}, {-400, -300, 800, 600}}},
         {2, 59, 1}, "\\Resources\\JukeBoxes\\LevelA\\56-out-of-range.wav", 0.0f, 1.0f, 1},
        {3, "level2", "Level2", {{{-640, -384, 1280, 768}, {-1223, -1254, 3292, 2556}, {-640, -384, 1280, 768}}},
         {2, 64, 1}, "\\Resources\\JukeBoxes\\LevelB\\62-cardiac-arrest.wav", 0.0f, 1.0f, 2},
        {4, "level3", "Level3", {{{-640, -384, 1280, 768}, {-1223, -1297, 4197, 2325}, {-640, -384, 1280, 768}}},
         {2, 59, 1}, "\\Resources\\JukeBoxes\\LevelC\\MainMenu.wav", 0.0f, 1.0f, 3},
        {5, "level4", "Level4", {{{-640, -384, 1280, 768}, {-1397, -1365, 4371, 2393}, {-640, -384, 1280, 768}}},
         {2, 63, 1}, "\\Resources\\JukeBoxes\\LevelB\\62-cardiac-arrest.wav", 0.0f, 1.0f, 2},
};

// One level per test: building a playable level loads dozens of pictures.
class LevelSkeletonTest : public GameFixture, public ::testing::WithParamInterface<SkeletonCase> {};

} // namespace

// Runs once per row of kSkeletons, checking from the outside in: the level, its three layers with
// their collision grids, the camera, the viewport and last the jukebox. Pointers found through the
// level are compared with those the factory kept, so both must name the same objects.
TEST_P(LevelSkeletonTest, TheLevelIsBuiltOnItsSkeleton)
{
    const SkeletonCase& c = GetParam();
    Start();
    {
        // An empty board: the playable levels' set-up adds nothing, so the layers hold the table's objects.
        m_game->boardColumns = m_game->boardRows = 0;
        // Start already leaves the Splash as the current level, so row 0 asks for no change; a
        // single Pass gives it the first frame that the object counts assume.
        if (c.index != 0)
            GoTo(c.index);
        else
            Pass();
        Brightloom::Level* level = m_game->GetCurrentLevel();
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->GetName(), c.name);
        EXPECT_STREQ(level->GetClassName(), c.levelClass);
        EXPECT_FALSE(level->GetClearBackBuffer());
        EXPECT_EQ(m_factory->levels[c.index], level);
        ASSERT_EQ(level->GetLayersCount(), 3u);
        // Only layer 0 takes the level's name, as in "Menu_HUD"; the other two are called the same
        // in every level.
        const std::string layerNames[3] = {std::string(c.name) + "_HUD", "layer1", "layer2"};
        // 927.058 equals 384 / tan(22.5 degrees): half the viewport's height of 768 over the
        // tangent of half the camera's field of view of 45. Both are checked below, so a change to
        // either breaks this relation.
        const float depths[3] = {0.0f, 0.0f, 927.058f};
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            Brightloom::Layer* layer = level->GetLayer(k);
            EXPECT_EQ(layer, m_factory->layers[k]);
            EXPECT_EQ(layer->GetName(), layerNames[k]);
            EXPECT_EQ(layer->GetIndex(), static_cast<std::int32_t>(k));
            EXPECT_FLOAT_EQ(layer->GetZOrder(), depths[k]);
            EXPECT_EQ(layer->GetGameObjectsCount(), c.objects[k]);
            // The framework layer holds only an id; the grid itself belongs to the collision
            // engine's layer of that id.
            const Collision2D::CollisionLayer* collision = m_game->GetCollisionEngine()->GetLayer(layer->GetCollisionId());
            ASSERT_NE(collision, nullptr);
            const Collision2D::UniformGrid& grid = collision->GetGrid();
            EXPECT_EQ(grid.GetOrigin(), Math::Point2D(c.partitions[k][0], c.partitions[k][1]));
            EXPECT_EQ(grid.GetWidth(), static_cast<std::int32_t>(c.partitions[k][2]));
            EXPECT_EQ(grid.GetHeight(), static_cast<std::int32_t>(c.partitions[k][3]));
            EXPECT_FLOAT_EQ(grid.GetCellSize(), 100.0f);
            // Whole-number division plus one: a width of 1280 gives 12 + 1 = 13 columns. An exact
            // multiple gets the extra column too, so 800 gives 9 and not 8.
            EXPECT_EQ(grid.GetColumns(), static_cast<std::int32_t>(c.partitions[k][2]) / 100 + 1);
            // The static collision file of this index and layer is one of the game's files.
            EXPECT_TRUE(GameFileExists("\\Resources\\Layers Collisions\\level" + std::to_string(c.index) + "_layer" +
                                       std::to_string(k) + ".txt"));
        }
        std::vector<Brightloom::GameObject*> cameras;
        level->GetLayer(2)->GetGameObjectsByName("camera0", cameras);
        ASSERT_EQ(cameras.size(), 1u);
        auto* camera = dynamic_cast<Brightloom::Camera*>(cameras[0]);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera, m_factory->cameras[c.index]);
        EXPECT_FLOAT_EQ(camera->GetFOV(), 45.0f);
        EXPECT_EQ(camera->GetPosition(), Math::Point2D(0.0f, 0.0f));
        ASSERT_EQ(level->GetViewportsCount(), 1u);
        Brightloom::Viewport* viewport = level->GetViewport(0);
        EXPECT_EQ(viewport, m_factory->viewport);
        EXPECT_EQ(viewport->GetCamera(), camera);
        EXPECT_EQ(viewport->GetWidth(), 1280);
        EXPECT_EQ(viewport->GetHeight(), 768);
        EXPECT_EQ(viewport->GetClearColor(), Math::Color(64.0f / 255.0f, 64.0f / 255.0f, 64.0f / 255.0f, 1.0f));

        Brightloom::JukeBox* jukeBox = level->GetJukeBox();
        // The Splash has no music. Leaving here also keeps its jukeBoxField of -1 from being cast
        // to an enormous index below.
        if (!c.track) {
            EXPECT_EQ(jukeBox, nullptr);
            return;
        }
        ASSERT_NE(jukeBox, nullptr);
        EXPECT_EQ(jukeBox, m_factory->jukeBoxes[static_cast<std::size_t>(c.jukeBoxField)]);
        EXPECT_TRUE(GameFileExists(c.track));
        EXPECT_FLOAT_EQ(jukeBox->GetFadeTime(), c.fade);
        EXPECT_TRUE(jukeBox->GetRepeat());
        EXPECT_FALSE(jukeBox->GetShuffle());
        EXPECT_EQ(jukeBox->GetCurrentTrack(), 0);
        EXPECT_FLOAT_EQ(jukeBox->GetMusicVolume(), c.volume);
        ASSERT_EQ(jukeBox->GetPlaylistsCount(), 1u);
        EXPECT_EQ(jukeBox->GetPlaylist(0)->GetName(), "Default");
    }
}

// Names each run after its level instead of a number. GoogleTest allows only letters, digits and
// underscores there, and no duplicates, so a new row's name has to keep to that.
INSTANTIATE_TEST_SUITE_P(Levels, LevelSkeletonTest, ::testing::ValuesIn(kSkeletons),
                         [](const ::testing::TestParamInfo<SkeletonCase>& info) { return std::string(info.param.name); });

TEST_F(LevelFactoryTest, MenuMountsFollowTheirCarriers)
{
    Start();
    GoTo(1);
    struct Mount {
        const char* carrier;
        const char* carried;
    };
    // Pairs read carrier first. Some chain: lframe carries optionB, which carries howToPlayB, and
    // rframe carries levelB, which carries startB. "howToPlay" and "howToPlayB" are two different
    // slots, and "l2xt" is the name to look up as spelled.
    const Mount mounts[] = {{"howToPlay", "mmBackB"}, {"lv1btn", "l1txt"}, {"lv3btn", "l3txt"}, {"lv2btn", "l2xt"},
                            {"lv4btn", "l4txt"},      {"optionB", "howToPlayB"}, {"levelB", "startB"},
                            {"lframe", "optionB"},    {"rframe", "levelB"}};
    for (const Mount& m : mounts) {
        SCOPED_TRACE(m.carried);
        Brightloom::GameObject* carrier = m_factory->GetSlot(1, m.carrier);
        Brightloom::GameObject* carried = m_factory->GetSlot(1, m.carried);
        ASSERT_TRUE(carrier && carried);
        EXPECT_EQ(carried->GetMountSupport(), carrier);
    }
    Brightloom::GameObject* lframe = m_factory->GetSlot(1, "lframe");
    Brightloom::GameObject* howToPlayB = m_factory->GetSlot(1, "howToPlayB");
    const Math::Point2D before = howToPlayB->GetPosition();
    // Only the head of the chain is moved, and no frame is run before the check, so the shift of
    // 10 has to reach howToPlayB across two mounts without waiting for an update.
    lframe->SetPosition(lframe->GetPosition() + Math::Point2D(10.0f, 0.0f));
    EXPECT_FLOAT_EQ(howToPlayB->GetPosition().x, before.x + 10.0f) << "moved through optionB";
}

TEST_F(LevelFactoryTest, EveryBuildRegistersExactlyTheFiftyEightActors)
{
    Start();
    std::vector<Collision2D::CollisionActor*> assets;
    m_game->GetCollisionAssets(assets);
    // Has to stop the test on a wrong size: the std::equal below takes no end for its second range
    // and reads as many actors from it as `assets` holds.
    ASSERT_EQ(assets.size(), 58u);
    EXPECT_TRUE(std::equal(assets.begin(), assets.end(), m_factory->collisionActors.begin()));

    m_game->RestartLevel();
    Pass();
    Pass();
    m_game->GetCollisionAssets(assets);
    ASSERT_EQ(assets.size(), 58u) << "a rebuild replaces the actors";
    EXPECT_TRUE(std::equal(assets.begin(), assets.end(), m_factory->collisionActors.begin()));

    struct Frame {
        int actor, animation, frame;
        Collision2D::KelRect rect;
    };
    // The first number is the actor's place in registration order, so reordering the factory's
    // actors breaks these rows. Rows of one actor can differ by a single unit, as animations 0 and
    // 6 of actor 23 do, which shows that each animation keeps its own box.
    const Frame frames[] = {
        {0, 0, 1, {384, -640, 640, -384}},
        {3, 0, 0, {20, -70, 70, -20}},
        {3, 0, 1, {20, -70, 70, -20}},
        {14, 0, 0, {12, -12, -2, 2}},
        {23, 0, 0, {73, -79, 79, -73}},
        {23, 6, 0, {73, -79, 80, -74}},
        {29, 0, 6, {20, -22, 23, -25}},
        {56, 0, 1, {28, -28, 28, -28}},
        {56, 0, 4, {28, -28, 29, -29}},
        {57, 0, 8, {25, -25, 25, -25}},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.actor);
        const Collision2D::CollisionFrame* frame = assets[static_cast<std::size_t>(f.actor)]->GetFrame(f.animation, f.frame);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->boundingRectangleNoFlip, f.rect);
    }
    // The flip flag derives the mirrored variants: the cursor's box lies off centre.
    const Collision2D::CollisionFrame* cursor = assets[14]->GetFrame(0, 0);
    // A centred box would mirror onto itself and the two variants would be equal, so this check
    // needs an actor like the cursor.
    EXPECT_NE(cursor->boundingRectangleHFlip, cursor->boundingRectangleNoFlip);
    EXPECT_EQ(assets[53]->GetAnimation(0)->GetFrameCount(), 20);
    // Animation 6, looked up in the table above, is therefore this actor's last.
    EXPECT_EQ(assets[23]->GetAnimationCount(), 7);

    // An index past the last level builds nothing but still registers the actors.
    EXPECT_EQ(m_factory->CreateLevel(6), nullptr);
    m_game->GetCollisionAssets(assets);
    // CreateLevel was called directly, without the game's change of level, so the actors already
    // registered stayed: 58 + 58 = 116. The ordinary change to the Menu that follows drops both
    // sets and registers one.
    EXPECT_EQ(assets.size(), 116u);
    GoTo(1);
    m_game->GetCollisionAssets(assets);
    EXPECT_EQ(assets.size(), 58u);
}

TEST_F(LevelFactoryTest, ResetForgetsThePreviousLevel)
{
    Start();
    GoTo(2);
    EXPECT_EQ(m_factory->CountFilledSlots(), 61u);
    // Must hold before the mounts are compared: with no masterEnemy, an unmounted masterEHP would
    // match it as null equal to null and the next check would pass for nothing.
    ASSERT_NE(m_factory->GetSlot(2, "masterEnemy"), nullptr);
    EXPECT_EQ(m_factory->GetSlot(2, "masterEHP")->GetMountSupport(), m_factory->GetSlot(2, "masterEnemy"));
    EXPECT_EQ(m_factory->GetSlot(2, "backB")->GetMountSupport(), m_factory->GetSlot(2, "insObjective"));

    GoTo(1);
    // The count covers the slots of all levels, so anything left from the 61 of level1 would raise
    // it. It is one less than the 21 + 5 + 1 = 27 objects in the Menu's row of kSkeletons.
    EXPECT_EQ(m_factory->CountFilledSlots(), 26u) << "only the Menu's";
    for (Brightloom::GameObject* slot : m_factory->GetSlots(2, 1))
        ASSERT_EQ(slot, nullptr);
    EXPECT_EQ(m_factory->levels[2], nullptr);
    EXPECT_EQ(m_factory->cameras[2], nullptr);
    // The new level's camera is there while the old one's is gone, so the forgetting comes before
    // the build and not after it.
    EXPECT_NE(m_factory->cameras[1], nullptr);

    // A copy, not a reference: compared with itself after Reset, the container would match
    // whatever had happened to it.
    const auto actors = m_factory->collisionActors;
    m_factory->Reset();
    EXPECT_EQ(m_factory->CountFilledSlots(), 0u);
    EXPECT_EQ(m_factory->viewport, nullptr);
    for (auto* p : m_factory->layers)
        EXPECT_EQ(p, nullptr);
    for (auto* p : m_factory->jukeBoxes)
        EXPECT_EQ(p, nullptr);
    for (auto* p : m_factory->levels)
        EXPECT_EQ(p, nullptr);
    EXPECT_EQ(m_factory->collisionActors, actors) << "the actors are overwritten by the next build, not reset";
}
