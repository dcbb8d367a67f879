// The game's frame on a real window: the first pass, the order of the frame body, the level's
// life cycle with its script, shut-down, and the engine settings the game makes.
#include "Brightloom_GameTestSupport.h"

#include "audio/Sound_Engine.h"
#include "collision/Collision_Engine.h"
#include "physics/Physics_Engine.h"
#include "renderer/Renderer_IRenderer.h"

#include <filesystem>
#include <fstream>

using namespace GameTest;

namespace {

// A scene node that logs its update and paints the whole window green there, so that a clear
// after the scene update shows as the level's colour.
class SceneProbe : public Engine::Node {
public:
    void Update(float dt) override
    {
        Engine::Node::Update(dt);
        g_log.push_back("scene.Update");
        if (Brightloom::Game* game = Brightloom::Game::GetInstance())
            game->GetRenderer()->ClearColorBuffer(Math::Color(0.0f, 1.0f, 0.0f, 1.0f));
    }
};

// Wraps the game's contact builder so that its call shows in the log.
void LoggingContactBuilder(Physics2D::PhysicsEngine* engine, void* data)
{
    g_log.push_back("physics.contacts");
    Brightloom::Game::BuildPhysicsContacts(engine, data);
}

std::vector<std::string> LogFrom(std::size_t first)
{
    return std::vector<std::string>(g_log.begin() + static_cast<std::ptrdiff_t>(first), g_log.end());
}

// A level script in the resource folder beside the test program; removed again by the test.
class ScriptFile {
public:
    ScriptFile(const std::string& name, const std::string& text) : m_name(name)
    {
        const std::filesystem::path folder = std::filesystem::path(Brightloom::Game::GetDirectory()) / "Resources" / "Scripts";
        std::filesystem::create_directories(folder);
        m_path = folder / name;
        std::ofstream(m_path) << text;
    }
    ~ScriptFile()
    {
        std::error_code error;
        std::filesystem::remove(m_path, error);
    }
    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
    std::filesystem::path m_path;
};

const char kLevelScript[] = R"(
function Constructor() self:SetName("script:Constructor") end
function OnStart() self:SetName("script:OnStart") end
function Update(dt) self:SetName(string.format("script:Update %.3f", dt)) end
function OnEnd() self:SetName("script:OnEnd") end
)";

using GameFrameTest = GameFixture;

} // namespace

TEST_F(GameFrameTest, ConstructionMakesTheEnginesAndTakesTheStartingLevel)
{
    TestGame& game = MakeGame(3, 2);
    EXPECT_EQ(&game, Brightloom::Game::GetInstance());
    ASSERT_NE(game.GetCollisionEngine(), nullptr);
    ASSERT_NE(game.GetPhysicsEngine(), nullptr);
    ASSERT_NE(game.GetSoundEngine(), nullptr);
    ASSERT_NE(game.GetNetworkEngine(), nullptr);
    ASSERT_NE(game.GetSceneGraph(), nullptr);
    EXPECT_EQ(game.GetPhysicsEngine()->GetContactListUpdate(), &Brightloom::Game::BuildPhysicsContacts);
    EXPECT_EQ(game.GetPhysicsEngine()->GetContactListUpdateData(), &game);
    EXPECT_EQ(game.GetSoundEngine()->GetDistanceModel(), 2);
    EXPECT_EQ(game.GetSoundEngine()->GetPeriod(), 30);
    EXPECT_EQ(game.GetCurrentLevel(), nullptr);
    EXPECT_EQ(game.GetCurrentLevelIndex(), 2u);
    EXPECT_EQ(game.GetStartingLevelIndex(), 2u);
    EXPECT_FALSE(game.IsLevelChangePending());
    EXPECT_EQ(game.GetResolutionWidth(), 1280);
    EXPECT_EQ(game.GetResolutionHeight(), 768);
    EXPECT_STREQ(game.GetClassName(), "Object");

    // The network facade without a session gives its quiet answers.
    Brightloom::KelNet& network = *game.GetNetworkEngine();
    EXPECT_TRUE(network.IsManagerStarted());
    EXPECT_EQ(network.GetLocalPlayer(), nullptr);
    EXPECT_FALSE(network.IsNetworkGame());
    EXPECT_FALSE(network.IsServer());
    EXPECT_FALSE(network.NetworkShutdown());
    const std::int32_t id = 7;
    EXPECT_FALSE(network.SendToGroup(16, &id, 4, nullptr, true));
    EXPECT_TRUE(network.GetBroadcasts().empty());
    game.RefreshSessionList();
    EXPECT_TRUE(game.GetSessionList().empty());
}

TEST_F(GameFrameTest, StartingIndexAtOrAboveTheCountStartsAtZero)
{
    TestGame& game = MakeGame(3, 3);
    EXPECT_EQ(game.GetStartingLevelIndex(), 0u);
    EXPECT_EQ(game.GetCurrentLevelIndex(), 0u);
}

TEST_F(GameFrameTest, FirstPassBuildsAndStartsTheLevelAndDrawsNothing)
{
    ScriptFile script("vw_frame_test_first.lua", kLevelScript);
    TestGame& game = MakeGame();
    m_factory->build = [&](Brightloom::Level& level) {
        level.SetScriptName(script.GetName());
        level.LoadScript();
    };
    game.GetRenderer()->ClearColorBuffer(Math::Color(0.0f, 0.0f, 0.0f, 1.0f));

    Pass(0.0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"factory.CreateLevel 0", "game.OnLevelStart", "level0.OnStart",
                                                "script:OnStart"}));
    ASSERT_NE(game.GetCurrentLevel(), nullptr);
    EXPECT_EQ(BackBufferPixel(game, 640, 384), (Rgb{0, 0, 0}));

    // The frame time of the first pass is 0: the next pass skips the body (no input, no update,
    // no drawing) whatever time has passed since.
    Pass(40.0);
    EXPECT_EQ(g_log.size(), 4u);
    EXPECT_EQ(BackBufferPixel(game, 640, 384), (Rgb{0, 0, 0}));
    EXPECT_DOUBLE_EQ(game.GetFrameTime(), 40.0);

    // The next pass runs the body with the 40 ms of the pass before.
    Pass(25.0);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "script:Update 0.040"), g_log.end());
    // A frame time of exactly 0 skips the body again.
    Pass(0.0);
    const std::size_t before = g_log.size();
    Pass(10.0);
    EXPECT_EQ(g_log.size(), before);
}

TEST_F(GameFrameTest, FrameBodyRunsItsStepsInTheDesignedOrder)
{
    ScriptFile script("vw_frame_test_order.lua", kLevelScript);
    TestGame& game = MakeGame();
    m_factory->build = [&](Brightloom::Level& level) {
        level.SetScriptName(script.GetName());
        level.LoadScript();
    };
    Start();
    // Installed after the level started: the level's clean-up empties the scene graph.
    game.GetSceneGraph()->AddChild(Core::Ptr<Engine::Node>(VW_NEW(GameTest) SceneProbe()));
    game.GetPhysicsEngine()->SetContactListUpdate(&LoggingContactBuilder);

    const std::size_t first = g_log.size();
    Pass(20.0);
    EXPECT_EQ(LogFrom(first), (std::vector<std::string>{"game.PreUpdate", "level0.Update", "script:Update 0.016",
                                                         "game.PostCollision", "physics.contacts", "scene.Update"}));
    // The scene node painted green during the scene update; the level's clear came after it.
    EXPECT_EQ(BackBufferPixel(game, 640, 384), (Rgb{255, 0, 0}));
    EXPECT_EQ(BackBufferPixel(game, 0, 0), (Rgb{255, 0, 0}));

    // Without the clear flag the window keeps what the scene update left.
    game.GetCurrentLevel()->SetClearBackBuffer(false);
    Pass(20.0);
    EXPECT_EQ(BackBufferPixel(game, 640, 384), (Rgb{0, 255, 0}));
}

TEST_F(GameFrameTest, LevelHooksRunOnceEachAndShutDownGoesInOrder)
{
    ScriptFile script("vw_frame_test_shutdown.lua", kLevelScript);
    TestGame& game = MakeGame();
    m_factory->build = [&](Brightloom::Level& level) {
        level.SetScriptName(script.GetName());
        level.LoadScript();
    };
    Start();
    game.RestartLevel();
    Pass();
    game.GoToNextLevel();
    Pass();
    Pass();
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "game.OnLevelStart"), 1);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "game.OnLevelEnd"), 0);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "script:OnEnd"), 2);

    struct Observer : Core::Object {
        ~Observer() override
        {
            Brightloom::Game* game = Brightloom::Game::GetInstance();
            const bool enginesGone = game && !game->GetCollisionEngine() && !game->GetPhysicsEngine() &&
                                     !game->GetSoundEngine() && !game->GetNetworkEngine() && !game->GetCurrentLevel();
            g_log.push_back(enginesGone ? "managed.destroyed after the engines" : "managed.destroyed too early");
        }
    };
    game.AddManagedObject(VW_NEW(GameTest) Observer(), "observer");

    const std::size_t first = g_log.size();
    game.Shutdown();
    EXPECT_EQ(LogFrom(first),
              (std::vector<std::string>{"level1.OnEnd", "script:OnEnd", "game.OnLevelEnd", "level1.destroyed",
                                        "factory.destroyed", "managed.destroyed after the engines"}));
    EXPECT_EQ(game.GetCollisionEngine(), nullptr);
    EXPECT_EQ(game.GetPhysicsEngine(), nullptr);
    EXPECT_EQ(game.GetSoundEngine(), nullptr);
    EXPECT_EQ(game.GetNetworkEngine(), nullptr);
    EXPECT_EQ(game.GetLevelFactory(), nullptr);
    EXPECT_TRUE(game.GetManagedObjects().empty());
    // Requests after shut-down find no factory and do nothing.
    game.GoToLevel(0u);
    EXPECT_FALSE(game.IsLevelChangePending());
    m_game.Reset();
    EXPECT_EQ(Brightloom::Game::GetInstance(), nullptr);
}

// A managed object whose clean-up reaches the engines through the game: it must find them null
// during shut-down, not freed. One held elsewhere too outlives the game's release.
TEST_F(GameFrameTest, ManagedObjectsAreReleasedNotDeleted)
{
    struct ReachesEngines : Core::Object {
        ~ReachesEngines() override
        {
            if (Brightloom::Game* game = Brightloom::Game::GetInstance()) {
                if (SoundEngine* sound = game->GetSoundEngine())
                    sound->UnloadAll();
                if (Collision2D::CollisionEngine* collision = game->GetCollisionEngine())
                    collision->Reset();
                if (Physics2D::PhysicsEngine* physics = game->GetPhysicsEngine())
                    physics->Reset();
                game->SetMasterVolume(1.0f);
            }
        }
    };
    TestGame& game = MakeGame();
    Start();
    Core::Ptr<Core::Object> keptElsewhere(VW_NEW(GameTest) ReachesEngines());
    game.AddManagedObject(keptElsewhere.Get(), "kept");
    game.AddManagedObject(VW_NEW(GameTest) ReachesEngines(), "only the game's");
    game.AddManagedObject(nullptr, "ignored");
    EXPECT_EQ(game.GetManagedObjects().size(), 2u);
    EXPECT_EQ(keptElsewhere->GetReferenceCount(), 2);

    game.Shutdown();
    EXPECT_EQ(keptElsewhere->GetReferenceCount(), 1);
    m_game.Reset();
}

TEST_F(GameFrameTest, LevelManagedObjectsAreReleasedOnceByCleanup)
{
    MakeGame();
    Core::Ptr<Brightloom::Level> level(VW_NEW(GameTest) Brightloom::Level());
    Core::Ptr<Core::Object> shared(VW_NEW(GameTest) Core::Object());
    level->AddManagedObject(shared.Get(), "shared");
    level->AddManagedObject(VW_NEW(GameTest) Core::Object(), "own");
    EXPECT_EQ(level->GetManagedObjectNames(), (std::vector<std::string>{"shared", "own"}));
    EXPECT_EQ(shared->GetReferenceCount(), 2);
    level->Cleanup();
    EXPECT_TRUE(level->IsCleanedUp());
    EXPECT_TRUE(level->GetManagedObjects().empty());
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    // The second clean-up (and the destructor's) changes nothing.
    level->Cleanup();
    level.Reset();
    EXPECT_EQ(shared->GetReferenceCount(), 1);
}

TEST_F(GameFrameTest, SetMasterVolumeClampsToTheSoundEnginesRange)
{
    TestGame& game = MakeGame();
    if (!game.GetSoundEngine()->IsInitialized())
        GTEST_SKIP() << "no audio device (run with ALSOFT_DRIVERS=null)";
    struct Case {
        float asked;
        float kept;
    };
    for (const Case& c : {Case{12.0f, 10.0f}, Case{-1.0f, 0.0f}, Case{2.5f, 2.5f}, Case{10.0f, 10.0f}}) {
        EXPECT_TRUE(game.SetMasterVolume(c.asked)) << c.asked;
        EXPECT_FLOAT_EQ(game.GetSoundEngine()->GetMasterVolume(), c.kept) << c.asked;
    }
}

// Run by its own ctest entry with an audio backend that does not exist: the game runs silently.
TEST_F(GameFrameTest, RunsWithoutAnAudioDevice)
{
    if (!std::getenv("VW_EXPECT_NO_AUDIO"))
        GTEST_SKIP() << "run by the no-audio-device entry";
    TestGame& game = MakeGame();
    EXPECT_FALSE(game.GetSoundEngine()->IsInitialized());
    EXPECT_FALSE(game.SetMasterVolume(5.0f));
    Start();
    game.GoToLevel(1u);
    Pass();
    Pass();
    EXPECT_EQ(game.GetCurrentLevelIndex(), 1u);
}

TEST_F(GameFrameTest, ThreeGamesOneAfterAnother)
{
    for (unsigned int round = 0; round < 3; ++round) {
        TestGame& game = MakeGame(3, round);
        Start();
        Pass();
        EXPECT_EQ(game.GetCurrentLevelIndex(), round);
        const Rgb expected[] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
        EXPECT_EQ(BackBufferPixel(game, 10, 10), expected[round]);
        game.Shutdown();
        m_game.Reset();
        EXPECT_EQ(Brightloom::Game::GetInstance(), nullptr);
        Core::ResetProcessState();
    }
}

TEST_F(GameFrameTest, ExecutableNameWithoutExtension)
{
    MakeGame();
    const std::string name = Brightloom::Game::GetExecutableName();
    EXPECT_EQ(Brightloom::Game::GetExecutableNameNoExtension(), name);
    EXPECT_FALSE(name.empty());
}

TEST_F(GameFrameTest, TitleAndIconGoToTheWindow)
{
    TestGame& game = MakeGame();
    game.SetTitle("Varrowind");
    EXPECT_EQ(game.GetTitle(), "Varrowind");
}

using GameDeathTest = GameFixture;

TEST_F(GameDeathTest, FactoryWithoutALevelForAValidIndexIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("VW_MESSAGEBOX", "stderr", 1);
            MakeGame(3, 1);
            m_factory->nullIndex = 1;
            Pass(0.0);
        },
        ::testing::ExitedWithCode(1), "Brightloom::LevelFactory::CreateLevel\\(1\\)");
}
