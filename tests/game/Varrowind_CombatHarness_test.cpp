// Opponents and combat as a player meets them: the game as the program makes it, real clicks
// through the X server. Turns are ended on the end-turn button; attacks are clicks on the opponent
// once the reach seam has brought it next to a ship and granted the points.
#include "Varrowind_CombatScenarios.h"
#include "Varrowind_Harness.h"

#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_TestSeams.h"
#include "game/Varrowind_WardClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using VarrowindTest::EndTurnsUntilTheWardsStrike;
using VarrowindTest::WinWithShipOne;
using VarrowindTest::Harness;

namespace {

std::string FramesDirectory(const std::string& test)
{
    return std::string(VW_HARNESS_FRAMES) + "/" + test;
}

// Level point (x, y) lies under the pointer at screen (x + 647, 390 - y).
void ClickAt(Harness& h, float x, float y)
{
    h.MoveTo(static_cast<int>(x) + 647, 390 - static_cast<int>(y));
    h.Step();
    h.Step();
    h.MouseDown(1);
    h.Step();
    h.MouseUp(1);
    h.Step();
}

// Past the logos (Return) into the playable level, as the start or level buttons leave the menu,
// then on until the objective overlay has faded.
void EnterLevel(Harness& h, const std::string& name)
{
    h.MoveTo(5, 5);
    h.Step();
    h.Step();
    h.KeyDown("Return");
    h.Step();
    h.KeyUp("Return");
    h.Step();
    MyGame& game = h.Game();
    game.ResetGameState();
    if (name == "level1")
        game.SetSmallBoard();
    else if (name == "level4")
        game.SetLargeBoard();
    else
        game.SetMediumBoard();
    game.GoToLevel(name);
    h.Step();
    h.StepTo(h.Frame() + 170);
}

bool Exists(const char* name)
{
    return FindLevelObject<Brightloom::Sprite>(name) != nullptr;
}

void ExpectShownAt(const char* name, float x, float y)
{
    SCOPED_TRACE(name);
    Brightloom::Sprite* sprite = FindLevelObject<Brightloom::Sprite>(name);
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->GetVisible());
    EXPECT_GT(sprite->GetOpacity(), 0.0f);
    EXPECT_EQ(sprite->GetPosition(), Math::Point2D(x, y));
}

} // namespace

TEST(VarrowindCombat, LevelTwoIsLostAfterTenTurns)
{
    if (!Harness::Available())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    Harness h(FramesDirectory("level2_lost"));
    ASSERT_NE(h.WindowId(), 0u);
    EnterLevel(h, "level2");
    MyGame& game = h.Game();
    ASSERT_EQ(game.GetCurrentLevel()->GetName(), "level2");
    ASSERT_TRUE(Exists("ward1") && Exists("ward2") && Exists("ward3"));
    EndTurnsUntilTheWardsStrike(h);
    EXPECT_FALSE(Exists("ship1")) << "ship 1 has exploded";
    EXPECT_TRUE(game.boardPaused);
    h.StepTo(h.Frame() + 60);
    h.Keep("gameover");
    h.Step();
    ExpectShownAt("gameover", 0.0f, 0.0f);
    ExpectShownAt("playAgainB", 0.0f, -125.0f);
    ExpectShownAt("mainMenuB", 0.0f, -200.0f);
    EXPECT_GE(FindLevelObject<Brightloom::Sprite>("gameover")->GetOpacity(), 1.0f);
}

namespace {

void ExpectVictory(Harness& h, bool nextLevel, const std::string& keep)
{
    MyGame& game = h.Game();
    EXPECT_TRUE(game.boardPaused);
    h.StepTo(h.Frame() + 60);
    h.Keep(keep);
    h.Step();
    ExpectShownAt("fadeout", 0.0f, 50.0f);
    ExpectShownAt("victory", 0.0f, 50.0f);
    ExpectShownAt("playAgainB", 0.0f, -125.0f);
    ExpectShownAt("mainMenuB", 0.0f, -200.0f);
    if (nextLevel) {
        ExpectShownAt("nextLevelB", 0.0f, -50.0f);
    } else {
        Brightloom::Sprite* next = FindLevelObject<Brightloom::Sprite>("nextLevelB");
        EXPECT_TRUE(!next || next->GetOpacity() <= 0.0f || next->GetPosition() != Math::Point2D(0.0f, -50.0f));
    }
}

void WinAgainstTheEnemy(const std::string& level)
{
    if (!Harness::Available())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    Harness h(FramesDirectory(level + "_won"));
    ASSERT_NE(h.WindowId(), 0u);
    EnterLevel(h, level);
    ASSERT_EQ(h.Game().GetCurrentLevel()->GetName(), level);
    EnemyClass* enemy = FindLevelObject<EnemyClass>("enemy1");
    ASSERT_NE(enemy, nullptr);
    WinWithShipOne(h, {"enemy1"});
    EXPECT_EQ(enemy->GetName(), "dead");
    EXPECT_FLOAT_EQ(enemy->GetOpacity(), 0.2f);
    ExpectVictory(h, level != "level4", "victory");
}

} // namespace

TEST(VarrowindCombat, LevelOneIsWon)
{
    WinAgainstTheEnemy("level1");
}

TEST(VarrowindCombat, LevelThreeIsWon)
{
    WinAgainstTheEnemy("level3");
}

TEST(VarrowindCombat, LevelFourIsWon)
{
    WinAgainstTheEnemy("level4");
}

TEST(VarrowindCombat, LevelTwoIsWon)
{
    if (!Harness::Available())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    Harness h(FramesDirectory("level2_won"));
    ASSERT_NE(h.WindowId(), 0u);
    EnterLevel(h, "level2");
    WinWithShipOne(h, {"ward1", "ward2", "ward3"});
    for (const char* text : {"ward1CD", "ward2CD", "ward3CD"})
        EXPECT_EQ(FindLevelObject<Brightloom::Text>(text), nullptr) << text;
    ExpectVictory(h, true, "victory");
}

TEST(VarrowindCombat, TheEnemiesTurnOnLevelThree)
{
    if (!Harness::Available())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    Varrowind::SetSeedClock(1011);
    Harness h(FramesDirectory("level3_turn"));
    ASSERT_NE(h.WindowId(), 0u);
    EnterLevel(h, "level3");
    MyGame& game = h.Game();
    EnemyClass* enemy = FindLevelObject<EnemyClass>("enemy1");
    Brightloom::Sprite* ship1 = FindLevelObject<Brightloom::Sprite>("ship1");
    ASSERT_TRUE(enemy && ship1);
    // Ship 1 two cells below the enemy's column: the chase steps down and fires.
    const Math::Point2D from = enemy->GetPosition();
    ship1->SetPositionXY(from.x, from.y - 168.0f);
    h.Step();
    h.Keep("before");
    ClickAt(h, -436.0f, -180.0f);  // "endTurn"
    h.Step();
    h.Keep("after_move");
    h.Step();
    EXPECT_EQ(enemy->GetPosition(), Math::Point2D(from.x, from.y - 56.0f));
    EXPECT_EQ(enemy->GetRotationAngle(), 0.0f);
    EXPECT_EQ(game.movesLeft, 2);
    Brightloom::Sprite* shot = FindLevelObject<Brightloom::Sprite>("projectile");
    ASSERT_NE(shot, nullptr);
    h.Step();
    h.Step();
    const float y0 = shot->GetPositionY();
    for (int i = 0; i < 4; ++i)
        h.Step();
    if (FindLevelObject<Brightloom::Sprite>("projectile") == shot) {
        EXPECT_NEAR(y0 - shot->GetPositionY(), 450.0f * 4.0f / 60.0f, 2.0f) << "450 pixels a second";
    }
    h.Keep("in_flight");
    h.Step();
    for (int i = 0; i < 120 && FindLevelObject<Brightloom::Sprite>("projectile"); ++i)
        h.Step();
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("projectile"), nullptr);
    EXPECT_EQ(game.ship1Hp, 3) << "the projectile hit ship 1";
    EXPECT_EQ(game.movesLeft, 2);
    EXPECT_FALSE(game.enemyTurn);
    Varrowind::SetSeedClock(std::nullopt);
}
