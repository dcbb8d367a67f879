// The overlay screens as a player meets them: the game as the program makes it, real pointer moves,
// clicks and keys through the X server, a picture kept of every screen, pixel probes and the mix
// written by OpenAL Soft's wave backend. Victories come by the reach seam; attacks stay real clicks.
// Here: the walk of a level's overlay screens (each level's own scenario takes it once it has
// looked at the level) and the whole game, which takes it on level1.
#include "Varrowind_CombatScenarios.h"
#include "Varrowind_E2ESupport.h"
#include "Varrowind_Harness.h"
#include "Varrowind_SharedWalks.h"

#include "core/Core_ProcessState.h"
#include "core/Core_System.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Text.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_TestSeams.h"
#include "platform/PAL_Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace VarrowindTest;

namespace {

// Longer than a page of the help's animation stands (half a second): a page that went on playing
// while the help was closed would show a later one by then.
constexpr int kLongerThanAHelpPage = 40;
// A moment on the restarted level before its menu question is asked.
constexpr int kMomentOnTheRestartedLevel = 20;

Brightloom::Sprite* S(const char* name)
{
    return FindLevelObject<Brightloom::Sprite>(name);
}

CursorClass* Cursor()
{
    return FindLevelObject<CursorClass>("cursor");
}

// Level point (x, y) lies under the pointer at screen (x + 647, 390 - y).
void PointAt(Harness& h, float x, float y)
{
    h.MoveTo(static_cast<int>(x) + 647, 390 - static_cast<int>(y));
    h.StepTo(h.Frame() + kChangeTakenFrames);
}

void ClickSprite(Harness& h, const char* name)
{
    Brightloom::Sprite* sprite = S(name);
    ASSERT_NE(sprite, nullptr) << name;
    ClickAt(h, sprite->GetPositionX(), sprite->GetPositionY());
}

// The next step kept as "<name>.png", its pixels read back; returns the pixel drawn at level
// point (x, y).
Rgb Shot(Harness& h, const std::string& name, float x, float y)
{
    h.CaptureNext();
    h.Keep(name);
    h.Step();
    return LevelPixel(h, x, y);
}

// The sound plays now or starts within a few frames (a new voice may wait for the sound thread).
bool Heard(Harness& h, const char* name)
{
    for (int i = 0; i < 6; ++i) {
        if (Playing(name))
            return true;
        h.Step();
    }
    return Playing(name);
}

// WalkTheOverlays (Varrowind_SharedWalks.h).
void Walk(Harness& h)
{
    MyGame& game = h.Game();
    const std::string level = LevelName(h);
    PointAt(h, -600.0f, -350.0f);
    const Rgb board = Shot(h, "board", 0.0f, -50.0f);

    // Help: pauses the board, page and back button from the release's frame, "sClick".
    StopSounds();
    ClickSprite(h, "helpB");
    EXPECT_TRUE(game.boardPaused);
    ExpectShownAt("insObjective", 0.0f, -50.0f);
    ExpectShownAt("backB", -120.0f, -285.0f);
    EXPECT_EQ(S("insObjective")->GetCurrentFrameIndex(), 0);
    EXPECT_TRUE(Heard(h, "sClick"));
    const Rgb page = Shot(h, "help", 0.0f, -50.0f);
    EXPECT_GT(ColourDistance(page, board), 30) << "the page covers the board";
    // A click on a gem does nothing while the page stands.
    const std::int32_t clicks = game.clickCount;
    ClickAt(h, 0.0f, 0.0f);
    EXPECT_EQ(game.clickCount, clicks);

    // Back (527, 675): both hidden, "sBack", the board resumes.
    StopSounds();
    ClickAt(h, -120.0f, -285.0f);
    EXPECT_FALSE(game.boardPaused);
    EXPECT_FALSE(S("backB")->GetVisible());
    EXPECT_FALSE(S("insObjective")->GetVisible());
    EXPECT_TRUE(Playing("sBack"));
    h.StepTo(h.Frame() + kLongerThanAHelpPage);
    // Opened again, the page starts from its first frame.
    ClickSprite(h, "helpB");
    EXPECT_EQ(S("insObjective")->GetCurrentFrameIndex(), 0);
    ClickAt(h, -120.0f, -285.0f);
    ASSERT_FALSE(game.boardPaused);

    // Menu question: the panel, the answers hidden until hovered; "no" closes with "sBack".
    ClickSprite(h, "menuB");
    EXPECT_TRUE(game.boardPaused);
    ExpectShownAt("rtmmC", 0.0f, 0.0f);
    EXPECT_FALSE(S("noB")->GetVisible());
    EXPECT_FALSE(S("yesB")->GetVisible());
    PointAt(h, 146.0f, -46.0f);
    EXPECT_TRUE(S("noB")->GetVisible());
    Shot(h, "menu_question", 0.0f, 0.0f);
    StopSounds();
    ClickAt(h, 146.0f, -46.0f);
    EXPECT_FALSE(game.boardPaused);
    EXPECT_FALSE(S("rtmmC")->GetVisible());
    EXPECT_TRUE(Playing("sBack"));

    // Restart question after help was closed: the back button's spot answers nothing.
    ClickSprite(h, "restartB");
    ExpectShownAt("restartC", 0.0f, 0.0f);
    ClickAt(h, -120.0f, -285.0f);
    EXPECT_TRUE(game.boardPaused);
    EXPECT_TRUE(S("restartC")->GetVisible());
    EXPECT_TRUE(Cursor()->restartConfirmOpen);
    Shot(h, "restart_question", 0.0f, 0.0f);
    ClickAt(h, 146.0f, -46.0f);
    ASSERT_FALSE(game.boardPaused);

    // Help after a "no": the answers' spots answer nothing.
    ClickSprite(h, "helpB");
    for (const float x : {-172.0f, 146.0f}) {
        ClickAt(h, x, -46.0f);
        EXPECT_TRUE(game.boardPaused) << x;
        EXPECT_TRUE(S("insObjective")->GetVisible()) << x;
        EXPECT_FALSE(S("yesB")->GetVisible()) << x;
        EXPECT_FLOAT_EQ(S("loading")->GetOpacity(), 0.0f) << x;
    }
    ClickAt(h, -120.0f, -285.0f);
    ASSERT_FALSE(game.boardPaused);
    EXPECT_EQ(LevelName(h), level);
}

// RestartThenLeaveForTheMenu (Varrowind_SharedWalks.h).
void RestartThenLeave(Harness& h, const std::string& level, const decltype(MyGame::board)& board)
{
    // Restart, "yes": the same level again, fresh, with its own cursor.
    const std::uint32_t cursorId = Cursor()->GetID();
    h.Game().specialPoints = 4;
    ClickSprite(h, "restartB");
    ClickAt(h, -172.0f, -46.0f);
    ExpectLeaving(h, 1, level);
    h.Step();
    SlowSounds();
    ASSERT_NE(Cursor(), nullptr);
    EXPECT_EQ(Cursor()->GetID(), cursorId);
    EXPECT_FALSE(Cursor()->restartConfirmOpen);
    EXPECT_EQ(h.Game().specialPoints, 0);
    EXPECT_FALSE(h.Game().boardPaused);
    EXPECT_EQ(h.Game().board, board) << "the same seed clock lays the same board";

    // Menu, "yes": the Menu two frames after the release.
    h.StepTo(h.Frame() + kMomentOnTheRestartedLevel);
    ClickSprite(h, "menuB");
    ClickAt(h, -172.0f, -46.0f);
    ExpectLeaving(h, 1, "Menu");
    h.Step();
}

} // namespace

namespace VarrowindTest {

void WalkTheOverlays(Harness& h)
{
    Walk(h);
}

void RestartThenLeaveForTheMenu(Harness& h, const std::string& level, const decltype(MyGame::board)& board)
{
    RestartThenLeave(h, level, board);
}

} // namespace VarrowindTest

// The whole game: logos skipped by a click, "startB" (StartLevelOneByTheButton), level1 to level4
// each won and left by the next-level button (level1 played again once after its victory),
// level4's victory, the main menu, Escape. Each victory as the combat scenarios check it: the enemy's hit points under the pointer
// before the first strike, its explosion, the wards' countdowns gone, the victory screen's pixels.
// A picture of every screen goes to harness_frames/wholegame/<screen>.png.
TEST(VarrowindOverlays, WholeGame)
{
    Core::ResetProcessState();
    const std::string shots = FramesDirectory("wholegame");
    Harness h(shots);
    ASSERT_NE(h.WindowId(), 0u);
    MyGame& game = h.Game();

    // The logos, skipped by a click.
    h.MoveTo(640, 384);
    h.StepTo(40);
    h.Keep("logos");
    h.Step();
    h.MouseDown(1);
    h.Step();
    h.MouseUp(1);
    StepUntil(h, [&h] { return LevelName(h) == "Menu"; }, 30);
    ASSERT_EQ(LevelName(h), "Menu");
    h.MoveTo(1270, 10);
    WaitForTheScreenToSettle(h);

    // "startB": level1 on the small board.
    StartLevelOneByTheButton(h);
    if (HasFatalFailure())
        return;
    WaitOutTheObjective(h);
    SlowSounds();
    h.Keep("level1");
    h.Step();
    Walk(h);

    // Each level won by ship 1: against the enemy, the hit points under the pointer first and the
    // enemy left exploded, dimmed and renamed; against the wards, their countdowns gone.
    const auto win = [&](const std::string& level) {
        if (level == "level2") {
            WinWithShipOne(h, {"ward1", "ward2", "ward3"});
            for (const char* text : {"ward1CD", "ward2CD", "ward3CD"})
                EXPECT_EQ(FindLevelObject<Brightloom::Text>(text), nullptr) << text;
            return;
        }
        EnemyClass* enemy = FindLevelObject<EnemyClass>("enemy1");
        ASSERT_NE(enemy, nullptr);
        WinWithShipOne(h, {"enemy1"}, ExpectHitPointsUnderThePointer);
        EXPECT_NE(FindLevelObject<Brightloom::ParticleSystem>("explode"), nullptr) << "the enemy exploded";
        EXPECT_EQ(enemy->GetName(), "dead");
        EXPECT_FLOAT_EQ(enemy->GetOpacity(), 0.2f);
    };

    struct Stage {
        const char* level;
        int loadingFrame;  // of the way to the next level
        const char* next;
        int columns;  // of the next level's board
    };
    const Stage stages[] = {
        {"level1", 1, "level2", 9},
        {"level2", 2, "level3", 9},
        {"level3", 3, "level4", 13},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.level);
        ASSERT_EQ(LevelName(h), stage.level);
        win(stage.level);
        ExpectVictory(h, true, std::string(stage.level) + "_victory");
        // The green body of the next-level button, below its text.
        const Rgb next = LevelPixel(h, -40.0f, -75.0f);
        EXPECT_GT(next.g, next.r + 20) << "the next-level button is drawn";
        if (std::string(stage.level) == "level1") {
            // Closed screens' hidden buttons answer nothing on the victory screen.
            for (const auto& spot : {std::pair{-172.0f, -46.0f}, {146.0f, -46.0f}, {-120.0f, -285.0f}}) {
                ClickAt(h, spot.first, spot.second);
                EXPECT_TRUE(game.boardPaused);
                EXPECT_FLOAT_EQ(S("loading")->GetOpacity(), 0.0f);
            }
            // Play again (647, 515) after a victory: "sClick", loading frame 0, level1 again on the
            // board it was played on, fresh; won once more before going on.
            StopSounds();
            ClickAt(h, 0.0f, -125.0f);
            EXPECT_TRUE(Playing("sClick"));
            ExpectLeaving(h, 0, "level1");
            EXPECT_EQ(game.boardColumns, 7);
            EXPECT_FALSE(game.boardPaused);
            EXPECT_EQ(game.specialPoints, 0);
            WaitOutTheObjective(h);
            SlowSounds();
            WinWithShipOne(h, {"enemy1"});
            ASSERT_TRUE(game.boardPaused);
            // A second into the victory screen.
            h.StepTo(h.Frame() + kFramesPerSecond);
            ExpectShownAt("nextLevelB", 0.0f, -50.0f);
        }
        ClickAt(h, 0.0f, -50.0f);
        ExpectLeaving(h, stage.loadingFrame, stage.next);
        EXPECT_EQ(game.boardColumns, stage.columns);
        WaitOutTheObjective(h);
        SlowSounds();
        h.Keep(stage.next);
        h.Step();
        EXPECT_EQ(game.movesLeft, 2) << stage.next << " starts on the player's turn";
    }

    // level4: the victory has no next level.
    ASSERT_EQ(LevelName(h), "level4");
    win("level4");
    ExpectVictory(h, false, "level4_victory");
    EXPECT_NE(S("nextLevelB")->GetPosition(), Math::Point2D(0.0f, -50.0f));
    const Rgb none = LevelPixel(h, -40.0f, -75.0f);
    EXPECT_LT(none.g, 60) << "no next-level button";
    ClickAt(h, 0.0f, -50.0f);
    h.Step();
    EXPECT_EQ(LevelName(h), "level4");

    // "mainMenuB", then Escape on the menu: the main loop ends, as the program then returns 0.
    ClickAt(h, 0.0f, -200.0f);
    ExpectLeaving(h, 1, "Menu");
    h.MoveTo(1270, 10);
    WaitForTheScreenToSettle(h);
    h.Keep("menu_again");
    h.Step();
    EXPECT_TRUE(PAL::PumpMessages());
    h.KeyDown("Escape");
    h.Step();
    h.KeyUp("Escape");
    EXPECT_FALSE(PAL::PumpMessages()) << "quit posted: the main loop ends";
    EXPECT_EQ(Core::GetFallbackLoadCount(), 0) << "every picture and sound of the game loaded";
}
