#include "Varrowind_CombatScenarios.h"

#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_WardClass.h"

#include <gtest/gtest.h>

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
            // The effect and the hit animation run out before the next strike.
            for (int i = 0; i < 80; ++i)
                h.Step();
        }
        EXPECT_EQ(FindLevelObject<Brightloom::Sprite>(opponent), nullptr);
    }
}

} // namespace VarrowindTest
