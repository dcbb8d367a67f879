#include "Varrowind_CombatScenarios.h"

#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_WardClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace VarrowindTest {

bool EndTurnsUntilTheWardsStrike(Harness& h)
{
    MyGame& game = h.Game();
    EXPECT_EQ(FindLevelObject<Brightloom::Text>("ward1CD")->GetText(), "10");
    // The short countdown sound is slowed down, so that a frame of this slow build cannot outlast
    // it; it is stopped after each turn, so each turn must start it again. Both sounds are looked
    // for after every frame: on a busy machine a few frames can outlast even the slowed sound.
    Brightloom::Sound* wardSound = FindLevelObject<Brightloom::Sound>("sWard");
    Brightloom::Sound* dieSound = FindLevelObject<Brightloom::Sound>("sDie");
    if (!wardSound || !dieSound) {
        ADD_FAILURE() << "level2 has \"sWard\" and \"sDie\"";
        return false;
    }
    wardSound->SetPitch(kWardPitch);
    bool dieHeard = false;
    for (int turn = 1; turn <= 10; ++turn) {
        SCOPED_TRACE(turn);
        ClickAt(h, -436.0f, -180.0f);  // "endTurn"
        bool wardHeard = false;
        for (int i = 0; i < 4; ++i) {
            h.Step();
            wardHeard = wardHeard || wardSound->IsPlaying();
            dieHeard = dieHeard || dieSound->IsPlaying();
        }
        EXPECT_EQ(WardClass::wardCountdown, 10 - turn);
        EXPECT_TRUE(wardHeard) << "one countdown sound per turn";
        wardSound->Stop();
        for (const char* text : {"ward1CD", "ward2CD", "ward3CD"})
            EXPECT_EQ(FindLevelObject<Brightloom::Text>(text)->GetText(), std::to_string(10 - turn));
        EXPECT_EQ(game.movesLeft, 2);
        if (turn < 10) {
            EXPECT_EQ(game.ship1Hp, 4);
            EXPECT_FALSE(dieHeard);
            for (int i = 0; i < 20; ++i)
                h.Step();
        }
    }
    EXPECT_EQ(game.ship1Hp, 0);
    EXPECT_EQ(game.ship2Hp, 0);
    EXPECT_EQ(game.ship3Hp, 0);
    return dieHeard;
}

// Selects ship 1 with a click on it, then strikes `opponent` until it is gone: before each click
// the reach seam brings it above or below the ship and grants the points, and the turn is kept
// the player's.
void WinWithShipOne(Harness& h, const std::vector<std::string>& opponents,
                    const std::function<void(Harness&, float, float)>& firstReach)
{
    MyGame& game = h.Game();
    Brightloom::Sprite* ship = FindLevelObject<Brightloom::Sprite>("ship1");
    ASSERT_NE(ship, nullptr);
    ClickAt(h, ship->GetPositionX(), ship->GetPositionY());
    ASSERT_EQ(game.selectedShip, 1);
    for (const std::string& opponent : opponents) {
        for (int strike = 0; strike < 12 && FindLevelObject<Brightloom::Sprite>(opponent); ++strike) {
            SCOPED_TRACE(opponent + " strike " + std::to_string(strike));
            game.movesLeft = 2;
            h.GrantSpecialPoints(7);
            float x = 0.0f, y = 0.0f;
            ASSERT_TRUE(h.PutInReach(opponent, 1, x, y));
            if (firstReach && opponent == "enemy1" && strike == 0)
                firstReach(h, x, y);
            const std::int32_t spent = game.specialPoints;
            ClickAt(h, x, y);
            EXPECT_EQ(game.specialPoints, spent - 1) << "a real hit";
            // On until the opponent checks attacks again: its hit animation played, no shot in
            // flight and no answer to the strike under way (what the game itself waits for).
            for (int i = 0; i < 80; ++i) {
                h.Step();
                const bool underWay = game.enemyBusy || game.shotInFlight ||
                                      FindLevelObject<Brightloom::Sprite>("projectile") ||
                                      FindLevelObject<Brightloom::Sprite>("GlobalAttackClone");
                if (i >= 2 && !underWay)
                    break;
            }
        }
        EXPECT_EQ(FindLevelObject<Brightloom::Sprite>(opponent), nullptr);
    }
}

// --- what the end of a match shows ------------------------------------------------------------------

bool Gold(const Rgb& p)
{
    return p.r > 200 && p.g > 150;
}
bool Orange(const Rgb& p)
{
    return p.r > 200 && p.g > 120 && p.g < 220 && p.b < 120;
}
bool DarkRed(const Rgb& p)
{
    return p.r > 60 && p.g < 30 && p.b < 30;
}
bool Green(const Rgb& p)
{
    return p.g > p.r + 40 && p.g > p.b + 40;
}
bool NotGreen(const Rgb& p)
{
    return !Green(p);
}
bool Blue(const Rgb& p)
{
    return p.b > p.r + 60 && p.b > p.g + 40;
}
bool Grey(const Rgb& p)
{
    return p.r > 40 && std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) < 25;
}
bool Dark(const Rgb& p)
{
    return p.r < 30 && p.g < 30 && p.b < 30;
}

void ExpectDrawn(const Harness& h, std::initializer_list<Probe> probes)
{
    for (const Probe& probe : probes) {
        const Rgb pixel = LevelPixel(h, probe.x, probe.y);
        EXPECT_TRUE(probe.looks(pixel)) << probe.what << " at (" << probe.x << ", " << probe.y << "): " << pixel;
    }
}

const Probe kPlayAgainDrawn{"playAgainB", -84.0f, -144.0f, &Blue};
const Probe kMainMenuDrawn{"mainMenuB", -84.0f, -219.0f, &Grey};

void ExpectShownAt(const char* name, float x, float y)
{
    SCOPED_TRACE(name);
    Brightloom::Sprite* sprite = FindLevelObject<Brightloom::Sprite>(name);
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->GetVisible());
    EXPECT_GT(sprite->GetOpacity(), 0.0f);
    EXPECT_EQ(sprite->GetPosition(), Math::Point2D(x, y));
}

void ExpectHitPointsUnderThePointer(Harness& h, float x, float y)
{
    Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("EHP1");
    ASSERT_NE(bar, nullptr);
    // Two frames after the move at the least; up to eleven while a loaded X server delivers it.
    h.MoveTo(ScreenX(x), ScreenY(y));
    EXPECT_TRUE(StepUntil(h, [bar] { return bar->GetVisible(); }, 11)) << "the pointer on the enemy";
    EXPECT_EQ(bar->GetCurrentFrameIndex(), h.Game().enemy1Hp);
    h.MoveTo(5, 5);
    EXPECT_TRUE(StepUntil(h, [bar] { return !bar->GetVisible(); }, 11)) << "the pointer off the enemy";
}

void ExpectVictory(Harness& h, bool nextLevel, const std::string& keep)
{
    MyGame& game = h.Game();
    EXPECT_TRUE(game.boardPaused);
    // A second after the last opponent fell.
    h.StepTo(h.Frame() + kFramesPerSecond);
    h.CaptureNext();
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

void ExpectGameOverFadesIn(Harness& h, const std::string& keep)
{
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("ship1"), nullptr) << "ship 1 has exploded";
    EXPECT_TRUE(h.Game().boardPaused);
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
    h.CaptureNext();
    h.Keep(keep);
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

namespace {

// The main tones of "sWard", slowed down as EndTurnsUntilTheWardsStrike plays it, and of "sDie" in
// the mix; the level's music holds neither.
constexpr double kWardTone = 1108.0 * kWardPitch;
constexpr double kDieTone = 139.0;

} // namespace

void ExpectTheWardsHeard(const Recording& r)
{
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

} // namespace VarrowindTest
