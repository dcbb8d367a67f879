// Opponents and combat as a player meets them: the game as the program makes it, real clicks
// through the X server. Turns are ended on the end-turn button; attacks are clicks on the opponent
// once the reach seam has brought it next to a ship and granted the points.
#include "Varrowind_CombatScenarios.h"
#include "Varrowind_Harness.h"
#include "Varrowind_HarnessSupport.h"

#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_TestSeams.h"
#include "game/Varrowind_WardClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

using namespace VarrowindTest;

namespace {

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

// The main tones of "sWard", slowed down as the test plays it, and of "sDie" in the mix; the
// level's music holds neither.
constexpr double kWardTone = 1108.0 * kWardPitch;
constexpr double kDieTone = 139.0;

// What a probe of a kept frame expects at a level point.
using Rgb = std::array<int, 3>;
struct Probe {
    const char* what;
    float x, y;
    bool (*looks)(const Rgb& pixel);
};

bool Gold(const Rgb& p)
{
    return p[0] > 200 && p[1] > 150;
}
bool Orange(const Rgb& p)
{
    return p[0] > 200 && p[1] > 120 && p[1] < 220 && p[2] < 120;
}
bool DarkRed(const Rgb& p)
{
    return p[0] > 60 && p[1] < 30 && p[2] < 30;
}
bool Green(const Rgb& p)
{
    return p[1] > p[0] + 40 && p[1] > p[2] + 40;
}
bool Blue(const Rgb& p)
{
    return p[2] > p[0] + 60 && p[2] > p[1] + 40;
}
bool Grey(const Rgb& p)
{
    return p[0] > 40 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 25;
}
bool Dark(const Rgb& p)
{
    return p[0] < 30 && p[1] < 30 && p[2] < 30;
}
bool NotGreen(const Rgb& p)
{
    return !Green(p);
}
bool Purple(const Rgb& p)
{
    return p[0] > 100 && p[2] > 140 && p[1] < 110;
}
bool NotPurple(const Rgb& p)
{
    return !Purple(p);
}
bool Glowing(const Rgb& p)
{
    return p[0] > 230 && p[1] > 230 && p[2] > 150;
}

// Every probe on the frame the last Step captured.
void ExpectDrawn(const Harness& h, std::initializer_list<Probe> probes)
{
    for (const Probe& probe : probes) {
        const Rgb pixel = LevelPixel(h, probe.x, probe.y);
        EXPECT_TRUE(probe.looks(pixel)) << probe.what << " at (" << probe.x << ", " << probe.y << "): " << pixel[0]
                                        << ", " << pixel[1] << ", " << pixel[2];
    }
}

// The end screens' buttons, drawn at (0, -125) and (0, -200); probed beside their labels.
const Probe kPlayAgainDrawn{"playAgainB", -84.0f, -144.0f, &Blue};
const Probe kMainMenuDrawn{"mainMenuB", -84.0f, -219.0f, &Grey};

} // namespace

TEST(VarrowindCombat, LevelTwoIsLostAfterTenTurns)
{
    const char* waveOut = std::getenv("VW_WAVE_OUT");
    if (waveOut)
        std::remove(waveOut);
    {
        Harness h(FramesDirectory("level2_lost"));
        ASSERT_NE(h.WindowId(), 0u);
        EnterLevel(h, "level2");
        MyGame& game = h.Game();
        ASSERT_EQ(game.GetCurrentLevel()->GetName(), "level2");
        ASSERT_TRUE(Exists("ward1") && Exists("ward2") && Exists("ward3"));
        EXPECT_EQ(FindLevelObject<Brightloom::Text>("ward1CD")->GetText(), "10");

        const bool dieHeard = EndTurnsUntilTheWardsStrike(h);
        EXPECT_FALSE(Exists("ship1")) << "ship 1 has exploded";
        EXPECT_TRUE(dieHeard) << "with its sound";
        EXPECT_TRUE(game.boardPaused);
        // It fades in: never less opaque from one frame to the next, and not at once.
        Brightloom::Sprite* gameover = FindLevelObject<Brightloom::Sprite>("gameover");
        ASSERT_NE(gameover, nullptr);
        float opacity = gameover->GetOpacity();
        bool fading = false;
        for (int i = 0; i < 60; ++i) {
            h.Step();
            EXPECT_GE(gameover->GetOpacity(), opacity);
            fading = fading || (gameover->GetOpacity() > opacity && gameover->GetOpacity() < 1.0f);
            opacity = gameover->GetOpacity();
        }
        EXPECT_TRUE(fading);
        h.Keep("gameover");
        h.Step();
        ExpectShownAt("gameover", 0.0f, 0.0f);
        ExpectShownAt("playAgainB", 0.0f, -125.0f);
        ExpectShownAt("mainMenuB", 0.0f, -200.0f);
        EXPECT_GE(gameover->GetOpacity(), 1.0f);
        ExpectDrawn(h, {{"the picture's dark red centre", 0.0f, 0.0f, &DarkRed},
                        {"its words", -350.0f, 83.0f, &Orange},
                        kPlayAgainDrawn,
                        kMainMenuDrawn});
    }
    if (!waveOut)
        return;
    // The mix, written once the game has ended.
    const Recording r = ReadWave(waveOut);
    ASSERT_GT(r.rate, 0);
    const std::vector<double> ward = ToneEnvelope(r, kWardTone, 0.2, true);
    ASSERT_FALSE(ward.empty());
    const double loudest = *std::max_element(ward.begin(), ward.end());
    EXPECT_GT(loudest, 1000.0) << "the countdown sound in the mix";
    EXPECT_EQ(CountRises(ward, 0.15 * loudest, 0.5 * loudest), 10) << "one countdown sound per turn";
    // The explosion's sound comes with the last countdown sound.
    const std::vector<double> die = ToneEnvelope(r, kDieTone, 0.2, true);
    ASSERT_EQ(die.size(), ward.size());
    std::size_t lastRise = 0;
    for (std::size_t i = 1; i < ward.size(); ++i) {
        if (ward[i] > 0.5 * loudest && ward[i - 1] <= 0.5 * loudest)
            lastRise = i;
    }
    const auto dieLoudest = std::max_element(die.begin(), die.end());
    EXPECT_GT(*dieLoudest, 0.2 * loudest) << "a ship's explosion in the mix";
    EXPECT_GE(static_cast<std::size_t>(dieLoudest - die.begin()) + 1, lastRise) << "at the last turn";
}

namespace {

// The pointer on "enemy1" at (x, y) shows its bar "EHP1" at the frame of its hit points; off it,
// the bar hides.
void ExpectHitPointsUnderThePointer(Harness& h, float x, float y)
{
    Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("EHP1");
    ASSERT_NE(bar, nullptr);
    // Two frames after the move at the least; a few more while a loaded X server delivers it.
    h.MoveTo(ScreenX(x), ScreenY(y));
    h.Step();
    for (int i = 0; i < 10 && !bar->GetVisible(); ++i)
        h.Step();
    EXPECT_TRUE(bar->GetVisible()) << "the pointer on the enemy";
    EXPECT_EQ(bar->GetCurrentFrameIndex(), h.Game().enemy1Hp);
    h.MoveTo(5, 5);
    h.Step();
    for (int i = 0; i < 10 && bar->GetVisible(); ++i)
        h.Step();
    EXPECT_FALSE(bar->GetVisible()) << "the pointer off the enemy";
}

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
    ExpectDrawn(h, {{"a letter of the word", -137.0f, 50.0f, &Gold},
                    {"the word's frame", 0.0f, 109.0f, &Gold},
                    {nextLevel ? "nextLevelB" : "no nextLevelB", -84.0f, -69.0f, nextLevel ? &Green : &NotGreen},
                    kPlayAgainDrawn,
                    kMainMenuDrawn,
                    {"the fade over the panel", -500.0f, -267.0f, &Dark}});
}

void WinAgainstTheEnemy(const std::string& level)
{
    Harness h(FramesDirectory(level + "_won"));
    ASSERT_NE(h.WindowId(), 0u);
    EnterLevel(h, level);
    ASSERT_EQ(h.Game().GetCurrentLevel()->GetName(), level);
    EnemyClass* enemy = FindLevelObject<EnemyClass>("enemy1");
    ASSERT_NE(enemy, nullptr);
    WinWithShipOne(h, {"enemy1"}, ExpectHitPointsUnderThePointer);
    EXPECT_NE(FindLevelObject<Brightloom::ParticleSystem>("explode"), nullptr) << "the enemy exploded";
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
    h.Step();
    // The enemy's body, just below its centre (its eyes are at the centre).
    ExpectDrawn(h, {{"the enemy", from.x, from.y - 13.0f, &Purple}});
    ClickAt(h, -436.0f, -180.0f);  // "endTurn"
    h.Step();
    h.Keep("after_move");
    h.Step();
    ExpectDrawn(h, {{"the enemy one cell down", from.x, from.y - 69.0f, &Purple},
                    {"its cell left", from.x, from.y - 13.0f, &NotPurple}});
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
    if (FindLevelObject<Brightloom::Sprite>("projectile") == shot) {
        // Its glowing head leads the picture's centre down its path, by less than half a cell.
        bool glowing = false;
        for (float ahead = 0.0f; ahead <= 28.0f && !glowing; ahead += 1.0f)
            glowing = Glowing(LevelPixel(h, shot->GetPositionX(), shot->GetPositionY() - ahead));
        EXPECT_TRUE(glowing) << "the projectile drawn on its path";
    }
    for (int i = 0; i < 120 && FindLevelObject<Brightloom::Sprite>("projectile"); ++i)
        h.Step();
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("projectile"), nullptr);
    EXPECT_EQ(game.ship1Hp, 3) << "the projectile hit ship 1";
    EXPECT_EQ(game.movesLeft, 2);
    EXPECT_FALSE(game.enemyTurn);
    Varrowind::SetSeedClock(std::nullopt);
}
