// A replay end to end through a real X server: xdotool holds keys and clicks into the game's
// window while the game records, the game plays the recording back, and the game reaches the same
// state and draws the same pixels as at the end of the recording. Skipped without a display or
// xdotool.
#include "Brightloom_GameTestSupport.h"

#include "core/Core_ProcessState.h"
#include "core/Core_Random.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Circle.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Viewport.h"
#include "renderer/Renderer_IRenderer.h"

#include <SDL_syswm.h>
#undef None
#undef Bool
#undef Status
#undef AnyKey

#include <cmath>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// With the 45 degree camera below, this distance (about 927) makes the view 768 units high, so one
// world unit covers one pixel of the 768 pixel viewport. The click rule in PlayerGame relies on
// that.
const float kCameraDistance = 768.0f / (2.0f * std::tan(22.5f * 0.017453292f));

bool HaveXdotool()
{
    return std::system("command -v xdotool > /dev/null 2>&1") == 0;
}

void Xdotool(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments;
    // The command goes through the shell. A failing assertion leaves only this helper; the calling
    // test goes on, marked as failed.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The rules: Right moves the player right, Up moves it up, a left click puts it at the cursor.
class PlayerGame : public GameTest::TestGame {
public:
    using TestGame::TestGame;

    void PreUpdate(float dt) override
    {
        Brightloom::Level* level = GetCurrentLevel();
        std::vector<Brightloom::GameObject*> found;
        if (level)
            level->GetGameObjectsByName("player", found);
        if (found.empty())
            return;
        Brightloom::GameObject* player = found.front();
        // Steps scale with dt, so playback ends at the same position only if it feeds the recorded
        // frame times along with the keys.
        if (GetKeyboard()->IsPressed(Input::KEY_RIGHT))
            player->SetPositionXY(player->GetPositionX() + 200.0f * dt, player->GetPositionY());
        if (GetKeyboard()->IsPressed(Input::KEY_UP))
            player->SetPositionXY(player->GetPositionX(), player->GetPositionY() + 150.0f * dt);
        // Takes the viewport's middle, 640 and 384, as world 0, 0. A cursor at 900, 200 puts the
        // player at 260, -184.
        if (GetMouse()->IsTriggered(0))
            player->SetPositionXY(static_cast<float>(GetMouse()->GetPositionX() - 640),
                                  static_cast<float>(GetMouse()->GetPositionY() - 384));
    }
};

class ReplayXInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GameTest::VideoAvailable() || !HaveXdotool())
            GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
        GameTest::g_now = 1000.0;
        Core::SetClockSource(&GameTest::FixedClock);
        Math::CreateBoxMergeBuffer();
        // The process id keeps runs that share the Saves folder apart and lets TearDown find the
        // files of this run.
        tag = "x" + std::to_string(::getpid()) + "_";
        saves = fs::path(Brightloom::Game::GetDirectory()) / "Saves";
        fs::create_directories(saves);
    }

    void TearDown() override
    {
        // TearDown also runs after SetUp has skipped, and then no game was made.
        if (game) {
            game->Shutdown();
            game.Reset();
        }
        Core::SetClockSource(nullptr);
        Core::ResetProcessState();
        Math::DestroyBoxMergeBuffer();
        std::error_code ignored;
        // With the error code, a folder that cannot be listed gives an empty range instead of an
        // exception.
        for (const fs::directory_entry& entry : fs::directory_iterator(saves, ignored)) {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test.
            if (entry.path().filename().string().rfind(tag, 0) == 0)
                fs::remove(entry.path(), ignored);
        }
        // The game writes this file under a fixed name without the tag, so the loop above does not
        // catch it.
        fs::remove(saves / "gameSaved_OnReplayStart", ignored);
    }

    // One pass of the main loop: the window's messages, then the game's update.
    void Pass()
    {
        // Pumped before the update so that input which has already arrived counts in this same
        // frame.
        PAL::PumpMessages();
        // The clock moves only here, so the real time spent in sleeps and in xdotool never reaches
        // the frame times.
        GameTest::g_now += 16.0;
        game->Update();
    }

    std::vector<std::uint8_t> Pixels()
    {
        std::vector<std::uint8_t> pixels;
        game->GetRenderer()->ReadPixels(pixels);
        return pixels;
    }

    Brightloom::GameObject* Player()
    {
        // Looked up at each call, because GoToLevel and a replay's start change the current level
        // and with it the player.
        std::vector<Brightloom::GameObject*> found;
        game->GetCurrentLevel()->GetGameObjectsByName("player", found);
        return found.empty() ? nullptr : found.front();
    }

    std::string tag;
    fs::path saves;
    Core::Ptr<PlayerGame> game;
};

} // namespace

TEST_F(ReplayXInputTest, RecordedKeysAndClicksPlayBackToTheSameStateAndPixels)
{
    auto* factory = VW_NEW(GameTest) GameTest::TestFactory(3);
    factory->build = [](Brightloom::Level& level) {
        auto* layer = VW_NEW(GameTest) Brightloom::Layer(0.0f);
        level.AddLayer(layer);
        auto* camera = VW_NEW(GameTest) Brightloom::Camera(45.0f);
        camera->SetZOrder(kCameraDistance);
        layer->AddGameObject(camera);
        auto* viewport = VW_NEW(GameTest) Brightloom::Viewport(0, 0, 1280, 768);
        viewport->SetCamera(camera);
        level.AddViewport(viewport);
        auto* player = VW_NEW(GameTest) Brightloom::Circle(30.0f);
        player->SetName("player");
        layer->AddGameObject(player);
    };
    game = VW_NEW(GameTest) PlayerGame(Core::Ptr<Brightloom::LevelFactory>(factory), 0);
    // X refuses the focus to a window that is not viewable, so it is shown before xdotool asks for
    // it.
    game->GetWindow().SetVisible(true);
    Pass();
    Pass();

    SDL_SysWMinfo info;
    // SDL fills in the window info only if the caller has set the version first.
    SDL_VERSION(&info.version);
    ASSERT_EQ(SDL_GetWindowWMInfo(game->GetWindow().GetHandle(), &info), SDL_TRUE);
    const std::string windowId = std::to_string(static_cast<unsigned long>(info.info.x11.window));
    Xdotool("mousemove 640 384");
    Xdotool("windowfocus --sync " + windowId);
    // xdotool waits for the X server, but SDL learns of the focus only by pumping messages. At
    // most 200 tries, about a second of sleeping.
    for (int i = 0; i < 200 && SDL_GetKeyboardFocus() != game->GetWindow().GetHandle(); ++i) {
        Pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(SDL_GetKeyboardFocus(), game->GetWindow().GetHandle()) << "the window never got the focus";
    for (int i = 0; i < 10; ++i)
        Pass();

    // Record: Right held for a while, a click somewhere, then Up held.
    const std::string name = tag + "walk";
    game->ReplayRecordingStart(name);
    const Math::Point2D start = Player()->GetPosition();
    const int kFrames = 60;
    // Key events may arrive a pass late, so the number of frames with a key held is not fixed. The
    // test therefore compares playback with the recording, not with computed positions.
    for (int frame = 0; frame < kFrames; ++frame) {
        if (frame == 3)
            Xdotool("keydown Right");
        if (frame == 15)
            Xdotool("keyup Right");
        if (frame == 25)
            Xdotool("mousemove 900 200 click 1");
        if (frame == 35)
            Xdotool("keydown Up");
        if (frame == 45)
            Xdotool("keyup Up");
        Pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Position and pixels are taken before the next Pass, so they belong to the last recorded
    // frame.
    const Math::Point2D recordedEnd = Player()->GetPosition();
    const std::vector<std::uint8_t> recordedPixels = Pixels();
    // Without this check, input that never reached the window would let the comparisons below pass
    // on a player that stood still.
    ASSERT_NE(recordedEnd, start) << "the recorded input moved the player";
    game->ReplayRecordingStop();
    Pass();
    ASSERT_EQ(game->GetReplayFrames().size(), static_cast<std::size_t>(kFrames));

    // Somewhere else, then play it back.
    game->GoToLevel(2u);
    Pass();
    Pass();
    // Moves the real cursor away from the recorded click, so a playback that read the real mouse
    // would put the player elsewhere.
    Xdotool("mousemove 10 10");
    game->ReplayStart(name);
    Pass();
    ASSERT_TRUE(game->IsReplaying());
    ASSERT_EQ(game->GetCurrentLevelIndex(), 0u);
    // Three times the recorded length bounds the loop, so a replay that never ends fails the test
    // instead of hanging it.
    for (int i = 0; i < 3 * kFrames && game->IsReplaying(); ++i)
        Pass();
    ASSERT_FALSE(game->IsReplaying());
    // Compared before any further Pass, since the next ones bring level 2 back.
    EXPECT_EQ(Player()->GetPosition(), recordedEnd) << "the same state";
    EXPECT_TRUE(Pixels() == recordedPixels) << "the same pixels";

    // The running game comes back at the next frame body.
    Pass();
    Pass();
    EXPECT_EQ(game->GetCurrentLevelIndex(), 2u);
}
