// Level changes: which requests are taken, when the change happens, what the old level leaves
// behind, and what the window shows in the frame of the change.
#include "Brightloom_GameTestSupport.h"

#include "audio/Sound_Engine.h"
#include "collision/Collision_Engine.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Sprite.h"
#include "gui/Gui_TestHelpers.h"
#include "collision/Collision_Utilities.h"
#include "input/Input_Keyboard.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_RigidBody.h"
#include "renderer/Renderer_IRenderer.h"
#include "renderer/Renderer_TextureCache.h"

#include "audio/Sound_TestSounds.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace GameTest;

namespace {

using LevelChangeTest = GameFixture;

struct RequestCase {
    const char* name;
    unsigned int startingLevel;
    std::function<void(Brightloom::Game&)> request;
    bool pending;
    unsigned int levelAfter;
};

int CountOf(const std::string& entry)
{
    return static_cast<int>(std::count(g_log.begin(), g_log.end(), entry));
}

std::size_t IndexOf(const std::string& entry, std::size_t from = 0)
{
    auto it = std::find(g_log.begin() + static_cast<std::ptrdiff_t>(from), g_log.end(), entry);
    return static_cast<std::size_t>(it - g_log.begin());
}

} // namespace

TEST_F(LevelChangeTest, RequestsAreCheckedWhenMadeAndTheLatestWins)
{
    using Brightloom::Game;
    const RequestCase cases[] = {
        {"two requests in a frame", 0, [](Game& g) { g.GoToLevel(2u); g.GoToLevel(std::string("one")); }, true, 1},
        {"by name", 0, [](Game& g) { g.GoToLevel(std::string("two")); }, true, 2},
        {"next", 0, [](Game& g) { g.GoToNextLevel(); }, true, 1},
        {"next on the last level", 2, [](Game& g) { g.GoToNextLevel(); }, false, 2},
        {"previous", 2, [](Game& g) { g.GoToPreviousLevel(); }, true, 1},
        {"previous on level 0", 0, [](Game& g) { g.GoToPreviousLevel(); }, false, 0},
        {"unknown name", 0, [](Game& g) { g.GoToLevel(std::string("nowhere")); }, false, 0},
        {"known name beyond the count", 0, [](Game& g) { g.GoToLevel(std::string("three")); }, false, 0},
        {"index at the count", 0, [](Game& g) { g.GoToLevel(3u); }, false, 0},
        {"index far beyond", 0, [](Game& g) { g.GoToLevel(~0u); }, false, 0},
        {"valid then unknown keeps the valid", 0, [](Game& g) { g.GoToLevel(2u); g.GoToLevel(9u); }, true, 2},
        {"last", 0, [](Game& g) { g.GoToLastLevel(); }, true, 2},
        {"first", 2, [](Game& g) { g.GoToFirstLevel(); }, true, 0},
        {"starting", 1, [](Game& g) { g.GoToLevel(2u); g.GoToStartingLevel(); }, true, 1},
        {"restart", 1, [](Game& g) { g.RestartLevel(); }, true, 1},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        TestGame& game = MakeGame(3, c.startingLevel);
        Start();
        const unsigned int before = SerialOf(game.GetCurrentLevel());
        c.request(game);
        EXPECT_EQ(game.IsLevelChangePending(), c.pending);
        // Nothing changes before the next frame body.
        EXPECT_EQ(SerialOf(game.GetCurrentLevel()), before);
        const int creates = CountOf("factory.CreateLevel " + std::to_string(c.levelAfter));
        Pass();
        EXPECT_FALSE(game.IsLevelChangePending());
        EXPECT_EQ(game.GetCurrentLevelIndex(), c.levelAfter);
        ASSERT_NE(game.GetCurrentLevel(), nullptr);
        EXPECT_EQ(static_cast<RecordingLevel*>(game.GetCurrentLevel())->GetIndex(), c.levelAfter);
        EXPECT_EQ(CountOf("factory.CreateLevel " + std::to_string(c.levelAfter)), creates + (c.pending ? 1 : 0));
        EXPECT_EQ(SerialOf(game.GetCurrentLevel()) != before, c.pending) << "a new level object, also on a restart";
        game.Shutdown();
        m_game.Reset();
        Core::ResetProcessState();
    }
}

// A request made after the change step of a frame takes effect at the change step of the next
// frame: the old level still runs the rest of its frame.
TEST_F(LevelChangeTest, RequestAfterTheChangeStepWaitsForTheNextFrame)
{
    TestGame& game = MakeGame();
    Start();
    bool asked = false;
    game.postCollision = [&](float) {
        if (!asked)
            game.GoToLevel(1u);
        asked = true;
    };
    const std::size_t first = g_log.size();
    Pass();
    EXPECT_TRUE(game.IsLevelChangePending());
    EXPECT_EQ(game.GetCurrentLevelIndex(), 0u);
    EXPECT_EQ(IndexOf("factory.CreateLevel 1", first), g_log.size());

    Pass();
    EXPECT_EQ(game.GetCurrentLevelIndex(), 1u);
    // The change comes before the game's rules and the new level's first update of that frame.
    const std::size_t create = IndexOf("factory.CreateLevel 1", first);
    ASSERT_LT(create, g_log.size());
    EXPECT_LT(IndexOf("level0.OnEnd", first), create);
    EXPECT_LT(create, IndexOf("level1.OnStart", first));
    EXPECT_LT(IndexOf("level1.OnStart", first), IndexOf("game.PreUpdate", create));
    EXPECT_LT(IndexOf("game.PreUpdate", create), IndexOf("level1.Update", create));
    EXPECT_EQ(CountOf("game.OnLevelStart"), 1);
}

TEST_F(LevelChangeTest, TheOldLevelLeavesNothingBehind)
{
    SoundTest::UseNullBackendByDefault();
    const std::string directory = SoundTest::MakeTempDirectory();
    const std::string wav = directory + "/tone.wav";
    SoundTest::WriteFile(wav, SoundTest::MakeWav(SoundTest::MakeTone(440.0, 0.2, 22050, 1), 1, 22050, 16));

    TestGame& game = MakeGame();
    Start();
    Collision2D::CollisionEngine& collision = *game.GetCollisionEngine();
    Physics2D::PhysicsEngine& physics = *game.GetPhysicsEngine();
    SoundEngine& sound = *game.GetSoundEngine();

    // What the old level filled: a collision layer, a body, a sound and its voice, object ids,
    // a collision asset, and a key held down.
    ASSERT_EQ(collision.AddLayer(), 0);
    EXPECT_NE(physics.AddRigidBody(VW_NEW(GameTest) Physics2D::RigidBody()), 0u);
    if (sound.IsInitialized()) {
        SoundBuffer* buffer = sound.LoadStaticBuffer(wav.c_str(), 0.0f);
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(sound.CreateVoice(buffer, true, false), nullptr);
        EXPECT_EQ(sound.GetBuffers().size(), 1u);
        EXPECT_FALSE(sound.GetVoices().empty());
    }
    for (int i = 0; i < 3; ++i)
        Brightloom::TakeGameObjectId();
    game.AddCollisionAssets(new Collision2D::CollisionActor());
    // One poll with nothing down first: the keyboard's own start latch ignores keys held at start.
    Pass();
    m_input->Hold({'A'});
    Pass();
    ASSERT_TRUE(game.GetKeyboard()->IsTriggered(Input::KEY_A));
    Pass();
    ASSERT_FALSE(game.GetKeyboard()->IsTriggered(Input::KEY_A)) << "one poll per press";

    game.GoToLevel(1u);
    const std::size_t first = g_log.size();
    Pass();
    ASSERT_EQ(game.GetCurrentLevelIndex(), 1u);
    EXPECT_EQ(collision.GetLayerCount(), 0);
    EXPECT_EQ(physics.GetBodySlotCount(), 0u);
    EXPECT_TRUE(sound.GetBuffers().empty());
    EXPECT_TRUE(sound.GetVoices().empty());
    std::vector<Collision2D::CollisionActor*> assets{nullptr};
    game.GetCollisionAssets(assets);
    EXPECT_TRUE(assets.empty());
    // The factory was reset before it built the new level, with the id counter back at 0.
    EXPECT_LT(IndexOf("factory.Reset", first), IndexOf("factory.CreateLevel 1", first));
    EXPECT_EQ(m_factory->idCounterAtCreate.back(), 0u);
    EXPECT_EQ(Brightloom::GetGameObjectIdCounter(), 0u);
    // The key held across the change is no new press in the new level.
    EXPECT_FALSE(game.GetKeyboard()->IsTriggered(Input::KEY_A));
    // Released and pressed again, it counts. (The pass right after the change has frame time 0 on
    // the fixed clock and is skipped.)
    m_input->ReleaseAll();
    Pass();
    Pass();
    m_input->Hold({'A'});
    Pass();
    EXPECT_TRUE(game.GetKeyboard()->IsTriggered(Input::KEY_A));

    std::error_code error;
    std::filesystem::remove_all(directory, error);
}

TEST_F(LevelChangeTest, ARedLevelIsRedAndAChangeShowsInTheVeryNextFrame)
{
    TestGame& game = MakeGame();
    Start();
    Pass();
    EXPECT_EQ(BackBufferPixel(game, 640, 384), (Rgb{255, 0, 0}));
    EXPECT_EQ(BackBufferPixel(game, 1279, 767), (Rgb{255, 0, 0}));
    game.EndFrame();

    game.GoToLevel(std::string("one"));
    game.BeginFrame();
    Pass();
    EXPECT_EQ(BackBufferPixel(game, 640, 384), (Rgb{0, 0, 255}));
    EXPECT_EQ(BackBufferPixel(game, 0, 0), (Rgb{0, 0, 255}));
    game.EndFrame();
}

// A picture that the old and the new level both show is not decoded again: it stays loaded across
// the change. One that only the old level showed is released with it. (Each file is rewritten
// wider before the change; a texture made afresh takes the new width.)
TEST_F(LevelChangeTest, APictureBothLevelsShowIsNotLoadedAgain)
{
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("vw_level_pictures_" + std::to_string(::getpid()));
    auto write = [&](const char* name, int width) {
        GuiTest::Picture picture(width, 8);
        picture.Fill(0, 0, width, 8, TestSupport::Rgba{200, 40, 40, 255});
        EXPECT_TRUE(GuiTest::WritePng(directory / name, picture));
        return (directory / name).string();
    };
    const std::string shared = write("shared.png", 8), first = write("first.png", 8), second = write("second.png", 8);

    MakeGame(2);
    int built = 0;
    m_factory->build = [&](Brightloom::Level& level) {
        auto* layer = VW_NEW(GameTest) Brightloom::Layer(0.0f);
        level.AddLayer(layer);
        for (const std::string& picture : {shared, built++ == 0 ? first : second}) {
            Core::Ptr<Brightloom::SpriteAnimation> animation(
                VW_NEW(GameTest) Brightloom::SpriteAnimation(picture, 1, 1, {1.0f}));
            layer->AddGameObject(VW_NEW(GameTest) Brightloom::Sprite({animation}));
        }
    };
    Start();
    write("shared.png", 16);
    write("first.png", 16);

    m_game->GoToLevel(1u);
    Pass();
    ASSERT_EQ(m_game->GetCurrentLevelIndex(), 1u);
    EXPECT_EQ(Renderer::GetTexture(shared, true)->GetWidth(), 8) << "kept from the old level";
    EXPECT_EQ(Renderer::GetTexture(first, true)->GetWidth(), 16) << "released with the old level, so loaded afresh";
    EXPECT_EQ(Renderer::GetTexture(second, true)->GetWidth(), 8);

    std::error_code error;
    std::filesystem::remove_all(directory, error);
}
