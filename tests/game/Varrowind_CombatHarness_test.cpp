// Opponents and combat as a player meets them: the game as the program makes it, real clicks
// through the X server. Turns are ended on the end-turn button. The enemy's turn on level 3 is
// played here for level 3's own scenario (VarrowindLevelScreens.LevelThree); each level won against
// its opponents and level 2 lost to its wards are played in the whole-game walk
// (VarrowindOverlays.WholeGame) and in the end-to-end loss (VarrowindE2E.LevelTwoChosenInTheMenuAndLost).
#include "Varrowind_CombatScenarios.h"
#include "Varrowind_Harness.h"
#include "Varrowind_HarnessSupport.h"
#include "Varrowind_SharedWalks.h"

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

bool Purple(const Rgb& p)
{
    return p.r > 100 && p.b > 140 && p.g < 110;
}
bool NotPurple(const Rgb& p)
{
    return !Purple(p);
}
bool Glowing(const Rgb& p)
{
    return p.r > 230 && p.g > 230 && p.b > 150;
}

} // namespace

namespace VarrowindTest {

void TheEnemysTurnStepsDownAndFires(Harness& h)
{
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
    StepUntil(h, [] { return !FindLevelObject<Brightloom::Sprite>("projectile"); }, 120);
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("projectile"), nullptr);
    EXPECT_EQ(game.ship1Hp, 3) << "the projectile hit ship 1";
    EXPECT_EQ(game.movesLeft, 2);
    EXPECT_FALSE(game.enemyTurn);
}

} // namespace VarrowindTest
