// Opponents and combat on the real levels: the enemy's walk and chase, its fire and projectiles,
// the ships' attacks on enemies and wards (real clicks through the input source), the warning
// without special points, the wards' countdown, the boss's area attack and the saved fields.
//
// Each test builds one playable level through the game and places the pieces it needs itself
// (reusing any the level's own set-up has placed), writing the match fields directly.
#include "Varrowind_GameTestSupport.h"

#include "core/Core_File.h"
#include "core/Core_Object.h"
#include "framework/Brightloom_Random.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_BulletClass.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_ShipSprite.h"
#include "game/Varrowind_WardClass.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace VarrowindTest;

namespace {

constexpr int VK_LBUTTON = 0x01, VK_RETURN = 0x0D;
constexpr float C = 56.0f;

enum Level : unsigned int { kLevel1 = 2, kLevel2 = 3, kLevel3 = 4, kLevel4 = 5 };

class CombatTest : public GameFixture {
protected:
    // Starts the game and changes to the playable level with its board preset.
    void Enter(Level level)
    {
        Start();
        MyGame& g = *m_game;
        // The logos are skipped first: once their machine has reached "Menu" it stays there, so no
        // change to the menu comes in the middle of a long test.
        Pass();
        m_input->Hold({VK_RETURN});
        Pass();
        m_input->ReleaseAll();
        ASSERT_EQ(g.gameSM->GetCurrent(), 3);
        g.ResetGameState();
        if (level == kLevel1)
            g.SetSmallBoard();
        else if (level == kLevel4)
            g.SetLargeBoard();
        else
            g.SetMediumBoard();
        GoTo(level);
        ASSERT_EQ(g.cellSize, 56);
        // Every opponent and ship alive, so nothing dies before a test places its pieces.
        const bool wards = level == kLevel2;
        g.enemy1Hp = wards ? 1 : 9;
        g.enemy2Hp = g.enemy3Hp = wards ? 1 : 0;
        g.ship1Hp = g.ship2Hp = g.ship3Hp = 4;
        g.enemyTurn = g.enemyBusy = g.shotInFlight = false;
        // The short sounds that tests listen for are slowed down, so that a frame of this slow
        // build on a busy machine cannot outlast them.
        for (const char* name : kHeardSounds) {
            if (Brightloom::Sound* sound = FindLevelObject<Brightloom::Sound>(name))
                sound->SetPitch(0.1f);
        }
    }

    static constexpr const char* kHeardSounds[] = {"sHal", "sDmg", "sChak", "sDie", "sBoss", "sWard"};

    void StopSounds()
    {
        for (const char* name : kHeardSounds) {
            if (Brightloom::Sound* sound = FindLevelObject<Brightloom::Sound>(name))
                sound->Stop();
        }
    }

    // The object `name`, cloned from `source` into layer 1 when the level has none yet, at (x, y).
    template <typename T>
    T* Place(const std::string& name, const std::string& source, float x, float y)
    {
        T* object = FindLevelObject<T>(name);
        if (!object) {
            T* original = FindLevelObject<T>(source);
            if (!original)
                return nullptr;
            Core::Ptr<Core::Object> copy(original->Clone());
            object = dynamic_cast<T*>(copy.Get());
            if (!object)
                return nullptr;
            object->SetName(name);
            LayerOf(1)->AddGameObject(object);
        }
        object->SetPositionXY(x, y);
        return object;
    }

    EnemyClass* Enemy(float x, float y) { return Place<EnemyClass>("enemy1", "masterEnemy", x, y); }
    ShipSprite* Ship(int n, float x, float y)
    {
        const std::string number = std::to_string(n);
        return Place<ShipSprite>("ship" + number, "masterShip" + number, x, y);
    }

    // The pointer (and the cursor sprite, which follows it) over level point (x, y).
    void PointAt(float x, float y)
    {
        InputTest::FakeMachine& m = InputTest::g_machine;
        m.cursorX = m.areaX + static_cast<int>(x) + 640;
        m.cursorY = m.areaY + 767 - (static_cast<int>(y) + 384);
        if (Brightloom::Sprite* cursor = FindLevelObject<Brightloom::Sprite>("cursor"))
            cursor->SetPositionXY(x, y);
    }

    // A left click on level point (x, y): the pointer rests there for two frames (the collision
    // pass sees it on the target; a mouse latched by the level change wakes up), then the button
    // goes down for one frame.
    void Click(float x, float y)
    {
        PointAt(x, y);
        Pass();
        Pass();
        m_input->Hold({VK_LBUTTON});
        Pass();
        m_input->ReleaseAll();
    }

    // Live (not yet destroyed) objects of that name in layer 1.
    std::vector<Brightloom::GameObject*> Live(const std::string& name)
    {
        std::vector<Brightloom::GameObject*> found, live;
        LayerOf(1)->GetGameObjectsByName(name, found);
        for (Brightloom::GameObject* object : found) {
            if (!object->IsDestroyRequested() && !object->IsDestroyed())
                live.push_back(object);
        }
        return live;
    }

    void ClearAll(const std::string& name)
    {
        for (Brightloom::GameObject* object : Live(name))
            object->Destroy();
        Pass();
    }

    bool Playing(const char* sound)
    {
        Brightloom::Sound* s = FindLevelObject<Brightloom::Sound>(sound);
        return s && s->IsPlaying();
    }
};

// Seeds for which the next RandomInt(1) draws 0 and 1.
std::pair<unsigned int, unsigned int> SeedsForBothDraws()
{
    unsigned int zero = 0, one = 0;
    bool haveZero = false, haveOne = false;
    for (unsigned int k = 1; k < 1000 && !(haveZero && haveOne); ++k) {
        const unsigned int seed = k << 20;
        Brightloom::RandomSeed(seed);
        if (Brightloom::RandomInt(1) == 0) {
            if (!haveZero)
                zero = seed, haveZero = true;
        } else if (!haveOne) {
            one = seed, haveOne = true;
        }
    }
    return {zero, one};
}

} // namespace

// --- moves and fire -------------------------------------------------------------------------------

TEST_F(CombatTest, TheChaseClosesInAlongYThenXAndEndsFacingTheTarget)
{
    Enter(kLevel3);
    MyGame& g = *m_game;
    EnemyClass* enemy = Enemy(0.0f, 0.0f);
    ShipSprite* ship1 = Ship(1, 0.0f, 168.0f);
    ASSERT_TRUE(enemy && ship1);
    Pass();

    // The enemies' turn, as the game runs it: one step, one projectile, the turn handed back.
    g.enemy1Hp = 6;
    g.movesLeft = 0;
    g.enemyTurn = true;
    enemy->SetRotationAngle(0.0f);
    Pass();
    EXPECT_EQ(enemy->GetPosition(), Math::Point2D(0.0f, 56.0f));
    EXPECT_EQ(enemy->GetRotationAngle(), 180.0f);
    EXPECT_FALSE(g.enemyTurn);
    EXPECT_EQ(g.movesLeft, 2);
    std::vector<Brightloom::GameObject*> shots = Live("projectile");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0]->GetRotationAngle(), 180.0f);
    EXPECT_NEAR(shots[0]->GetPositionY(), 56.0f, 8.0f) << "fired from the enemy's new cell";
    ClearAll("projectile");

    struct Case {
        const char* name;
        float shipX, shipY;
        float x, y, angle;  // where the enemy ends, facing
    };
    const Case cases[] = {
        {"far above: step up", 0.0f, 168.0f, 0.0f, 56.0f, 180.0f},
        {"right above: face up", 0.0f, 56.0f, 0.0f, 0.0f, 180.0f},
        {"far below: step down", 0.0f, -168.0f, 0.0f, -56.0f, 0.0f},
        {"right below: face down", 0.0f, -56.0f, 0.0f, 0.0f, 0.0f},
        {"far left: step left", -168.0f, 0.0f, -56.0f, 0.0f, 270.0f},
        {"right left: face left", -56.0f, 0.0f, 0.0f, 0.0f, 270.0f},
        {"far right: step right", 112.0f, 0.0f, 56.0f, 0.0f, 90.0f},
        {"right right: face right", 56.0f, 0.0f, 0.0f, 0.0f, 90.0f},
        {"above and left: y first", -112.0f, 112.0f, 0.0f, 56.0f, 180.0f},
        {"one row up, far left: x", -168.0f, 56.0f, -56.0f, 0.0f, 270.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enemy->SetPositionXY(0.0f, 0.0f);
        enemy->SetRotationAngle(45.0f);
        ship1->SetPositionXY(c.shipX, c.shipY);
        enemy->Move();
        EXPECT_EQ(enemy->GetPosition(), Math::Point2D(c.x, c.y));
        EXPECT_EQ(enemy->GetRotationAngle(), c.angle);
    }

    // A diagonal neighbour: the draw picks the axis; either way the target ends right in front.
    const auto [zero, one] = SeedsForBothDraws();
    struct Diagonal {
        float shipX, shipY;
        float xOnOne, angleOnOne;   // the step along x (draw 1)
        float yOnZero, angleOnZero; // the step along y (draw 0)
    };
    const Diagonal diagonals[] = {
        {-56.0f, -56.0f, -56.0f, 0.0f, -56.0f, 270.0f},
        {56.0f, -56.0f, 56.0f, 0.0f, -56.0f, 90.0f},
        {-56.0f, 56.0f, -56.0f, 180.0f, 56.0f, 270.0f},
        {56.0f, 56.0f, 56.0f, 180.0f, 56.0f, 90.0f},
    };
    enemy->acted = false;
    for (const Diagonal& d : diagonals) {
        for (unsigned int seed : {zero, one}) {
            SCOPED_TRACE(std::to_string(d.shipX) + ", " + std::to_string(d.shipY) + " seed " + std::to_string(seed));
            enemy->SetPositionXY(0.0f, 0.0f);
            enemy->SetRotationAngle(45.0f);
            ship1->SetPositionXY(d.shipX, d.shipY);
            Brightloom::RandomSeed(seed);
            enemy->Move();
            if (seed == one) {
                EXPECT_EQ(enemy->GetPosition(), Math::Point2D(d.xOnOne, 0.0f));
                EXPECT_EQ(enemy->GetRotationAngle(), d.angleOnOne);
            } else {
                EXPECT_EQ(enemy->GetPosition(), Math::Point2D(0.0f, d.yOnZero));
                EXPECT_EQ(enemy->GetRotationAngle(), d.angleOnZero);
            }
            enemy->FireAtShips();
            EXPECT_EQ(Live("projectile").size(), 1u) << "the ship is now one cell in front";
            ClearAll("projectile");
        }
    }

    // "ship1" down: the chase turns to "ship2".
    ShipSprite* ship2 = Ship(2, -168.0f, 0.0f);
    ASSERT_NE(ship2, nullptr);
    g.ship1Hp = 0;
    g.ship2Hp = 4;
    enemy->SetPositionXY(0.0f, 0.0f);
    ship1->SetPositionXY(0.0f, 168.0f);
    enemy->Move();
    EXPECT_EQ(enemy->GetPosition(), Math::Point2D(-56.0f, 0.0f));
    EXPECT_EQ(enemy->GetRotationAngle(), 270.0f);
    // No living ship: no move.
    g.ship2Hp = 0;
    enemy->Move();
    EXPECT_EQ(enemy->GetPosition(), Math::Point2D(-56.0f, 0.0f));
}

TEST_F(CombatTest, TheWalkStaysOnTheBoardAndOffTheShipAndEndsOnAnyBoard)
{
    Enter(kLevel1);
    MyGame& g = *m_game;
    ASSERT_EQ(m_game->GetCurrentLevel()->GetName(), "level1");
    EnemyClass* enemy = Enemy(0.0f, 0.0f);
    ShipSprite* ship = Ship(1, -1000.0f, -1000.0f);
    ASSERT_TRUE(enemy && ship);
    Pass();
    ASSERT_EQ(enemy->moveStep, 56);

    const float minX = -112.0f, maxX = 224.0f, minY = -168.0f, maxY = 168.0f;
    const float neighbours[][2] = {{0.0f, 0.0f}, {0.0f, C}, {0.0f, -C}, {C, 0.0f}, {-C, 0.0f}};
    int steps = 0;
    std::set<float> facings;
    for (int column = 0; column < 7; ++column) {
        for (int row = 0; row < 7; ++row) {
            const float x = minX + C * static_cast<float>(column), y = minY + C * static_cast<float>(row);
            for (const auto& n : neighbours) {
                const bool shipNear = n[0] != 0.0f || n[1] != 0.0f;
                const float sx = shipNear ? x + n[0] : -1000.0f, sy = shipNear ? y + n[1] : -1000.0f;
                for (std::uint32_t seed = 0; seed < 8; ++seed) {
                    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y) + " ship " + std::to_string(sx) + ", " +
                                 std::to_string(sy) + " seed " + std::to_string(seed));
                    Varrowind::SetSeedClock(seed << 29);
                    enemy->SetPositionXY(x, y);
                    ship->SetPositionXY(sx, sy);
                    enemy->Move();
                    const float nx = enemy->GetPositionX(), ny = enemy->GetPositionY();
                    ASSERT_EQ(std::fabs(nx - x) + std::fabs(ny - y), C) << "exactly one step";
                    ASSERT_TRUE(nx >= minX && nx <= maxX && ny >= minY && ny <= maxY) << "on the board";
                    ASSERT_FALSE(nx == sx && ny == sy) << "never onto the ship";
                    const float angle = ny > y ? 180.0f : ny < y ? 0.0f : nx > x ? 90.0f : 270.0f;
                    ASSERT_EQ(enemy->GetRotationAngle(), angle);
                    facings.insert(angle);
                    ++steps;
                }
            }
        }
    }
    EXPECT_EQ(steps, 49 * 5 * 8);
    EXPECT_EQ(facings.size(), 4u) << "the seeds reach every direction";

    // Boards where no step exists end the search instead of holding the frame.
    g.boardOriginColumn = 0;
    g.boardOriginRow = 0;
    g.boardColumns = 1;
    g.boardRows = 1;
    enemy->SetPositionXY(0.0f, 0.0f);
    ship->SetPositionXY(-1000.0f, -1000.0f);
    enemy->Move();
    EXPECT_EQ(enemy->GetPosition(), Math::Point2D(0.0f, 0.0f)) << "a single cell";
    g.boardRows = 2;
    ship->SetPositionXY(0.0f, C);
    for (std::uint32_t seed = 0; seed < 8; ++seed) {
        Varrowind::SetSeedClock(seed << 29);
        enemy->Move();
        EXPECT_EQ(enemy->GetPosition(), Math::Point2D(0.0f, 0.0f)) << "one column, the other cell taken";
    }
    Varrowind::SetSeedClock(std::nullopt);
    g.SetSmallBoard();
}

TEST_F(CombatTest, FireNeedsTheShipInLineInFrontWithinTwoCells)
{
    Enter(kLevel3);
    EnemyClass* enemy = Enemy(0.0f, 0.0f);
    ShipSprite* ship1 = Ship(1, 0.0f, 112.0f);
    ShipSprite* ship2 = Ship(2, -1000.0f, 0.0f);
    ASSERT_TRUE(enemy && ship1 && ship2);
    Pass();

    struct Case {
        const char* name;
        float angle;
        float x1, y1, x2, y2;  // the two ships
        bool acted;
        std::size_t shots;
    };
    const Case cases[] = {
        {"two cells ahead (112)", 180.0f, 0.0f, 112.0f, -1000.0f, 0.0f, false, 1},
        {"three cells ahead (168)", 180.0f, 0.0f, 168.0f, -1000.0f, 0.0f, false, 0},
        {"behind the enemy", 0.0f, 0.0f, 112.0f, -1000.0f, 0.0f, false, 0},
        {"facing down, ship below", 0.0f, 0.0f, -56.0f, -1000.0f, 0.0f, false, 1},
        {"facing right", 90.0f, 112.0f, 0.0f, -1000.0f, 0.0f, false, 1},
        {"facing left", 270.0f, -56.0f, 0.0f, -1000.0f, 0.0f, false, 1},
        {"facing right, ship left", 90.0f, -56.0f, 0.0f, -1000.0f, 0.0f, false, 0},
        {"diagonal", 180.0f, 56.0f, 56.0f, -1000.0f, 0.0f, false, 0},
        {"two ships in line", 180.0f, 0.0f, 56.0f, 0.0f, 112.0f, false, 2},
        {"already acted", 180.0f, 0.0f, 112.0f, -1000.0f, 0.0f, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enemy->SetRotationAngle(c.angle);
        ship1->SetPositionXY(c.x1, c.y1);
        ship2->SetPositionXY(c.x2, c.y2);
        enemy->acted = c.acted;
        enemy->FireAtShips();
        const std::vector<Brightloom::GameObject*> shots = Live("projectile");
        ASSERT_EQ(shots.size(), c.shots);
        for (Brightloom::GameObject* shot : shots) {
            EXPECT_NE(dynamic_cast<BulletClass*>(shot), nullptr);
            EXPECT_EQ(shot->GetPosition(), Math::Point2D(0.0f, 0.0f));
            EXPECT_EQ(shot->GetRotationAngle(), c.angle);
        }
        ClearAll("projectile");
    }
    enemy->FireAt(nullptr);
    EXPECT_TRUE(Live("projectile").empty());
}

TEST_F(CombatTest, ProjectilesFlyTheWayTheEnemyFacesAndLeaveTheBoard)
{
    Enter(kLevel3);
    MyGame& g = *m_game;
    EnemyClass* enemy = Enemy(224.0f, 224.0f);
    ASSERT_NE(enemy, nullptr);
    // The ships out of every shot's way; the board runs (no game over holds it).
    for (int n = 1; n <= 3; ++n)
        ASSERT_NE(Ship(n, -1000.0f - 100.0f * n, -1000.0f), nullptr);
    g.enemy1Hp = 6;
    Pass();
    ASSERT_FALSE(g.boardPaused);

    struct Case {
        float angle;
        float vx, vy;
    };
    const Case cases[] = {{180.0f, 0.0f, 30.0f}, {0.0f, 0.0f, -30.0f}, {90.0f, 30.0f, 0.0f}, {270.0f, -30.0f, 0.0f},
                          {45.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        enemy->SetRotationAngle(c.angle);
        BulletClass* shot = Place<BulletClass>("projectile", "masterProjectile", 0.0f, 0.0f);
        ASSERT_NE(shot, nullptr);
        Pass();
        Pass();
        EXPECT_EQ(shot->velocityX, c.vx);
        EXPECT_EQ(shot->velocityY, c.vy);
        // At the physics scale of 15 a velocity of 30 is 450 pixels a second.
        const Math::Point2D from = shot->GetPosition();
        for (int i = 0; i < 6; ++i)
            Pass();
        EXPECT_NEAR(shot->GetPositionX() - from.x, c.vx * 15.0f * 0.1f, 1.5f);
        EXPECT_NEAR(shot->GetPositionY() - from.y, c.vy * 15.0f * 0.1f, 1.5f);
        ClearAll("projectile");
    }

    // The template stays where the level put it.
    BulletClass* master = FindLevelObject<BulletClass>("masterProjectile");
    ASSERT_NE(master, nullptr);
    const Math::Point2D home = master->GetPosition();
    Pass();
    EXPECT_EQ(master->GetPosition(), home);

    // Seen outside the board rectangle, a projectile is gone in that frame; on its edge it stays.
    enemy->SetRotationAngle(45.0f);
    BulletClass* edge = Place<BulletClass>("projectile", "masterProjectile", 280.0f, -224.0f);
    ASSERT_NE(edge, nullptr);
    Pass();
    Pass();
    EXPECT_FALSE(edge->IsDestroyRequested()) << "on the bounds";
    EXPECT_TRUE(enemy->projectilePresent);
    edge->SetPositionXY(281.0f, 0.0f);
    Pass();
    EXPECT_TRUE(edge->IsDestroyRequested() || edge->IsDestroyed());
    Pass();
    Pass();
    EXPECT_FALSE(enemy->projectilePresent);
}

TEST_F(CombatTest, AProjectileDamagesTheShipItTouchesAndIsGone)
{
    // On the wards' level no enemy object resets the busy flag in the same frame.
    Enter(kLevel2);
    MyGame& g = *m_game;
    ShipSprite* ship2 = Ship(2, 0.0f, 112.0f);
    ASSERT_NE(ship2, nullptr);
    g.ship2Hp = 4;
    g.ship1Hp = 4;
    Pass();
    BulletClass* shot = Place<BulletClass>("projectile", "masterProjectile", 0.0f, 112.0f);
    ASSERT_NE(shot, nullptr);
    bool hit = false;
    for (int i = 0; i < 6 && !hit; ++i) {
        Pass();
        hit = g.ship2Hp != 4;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(g.ship2Hp, 3);
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("hpBar2")->GetCurrentAnimationIndex(), 3);
    EXPECT_EQ(ship2->GetCurrentFrameIndex(), 9);
    EXPECT_TRUE(ship2->IsPlaying());
    EXPECT_TRUE(Playing("sDmg"));
    EXPECT_TRUE(g.enemyBusy);
    EXPECT_TRUE(shot->IsDestroyRequested() || shot->IsDestroyed());
    EXPECT_EQ(g.ship1Hp, 4);

    // A ship already at 0 asks for bar animation -1, which the bar refuses.
    g.ship2Hp = 0;
    Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("hpBar2");
    bar->SetCurrentAnimationIndex(0, true);
    BulletClass::DamageShip(2);
    EXPECT_EQ(g.ship2Hp, -1);
    EXPECT_EQ(bar->GetCurrentAnimationIndex(), 0);
}

// A shot in the air waits behind the help page like the rest of the board, and flies on once the
// page is closed.
TEST_F(CombatTest, AShotInTheAirWaitsBehindTheHelpPage)
{
    Enter(kLevel1);
    MyGame& g = *m_game;
    EnemyClass* enemy = Enemy(-168.0f, -168.0f);
    ShipSprite* ship1 = Ship(1, 0.0f, 112.0f);
    ASSERT_TRUE(enemy && ship1);
    enemy->SetRotationAngle(180.0f);
    Pass();
    BulletClass* shot = Place<BulletClass>("projectile", "masterProjectile", 0.0f, -112.0f);
    ASSERT_NE(shot, nullptr);
    Pass();
    Pass();
    ASSERT_GT(shot->GetPositionY(), -112.0f) << "the shot is under way";

    // The help button of level 1, taken on the button's release.
    Click(-565.0f, -180.0f);
    Pass();
    ASSERT_TRUE(g.boardPaused);
    const Math::Point2D held = shot->GetPosition();
    ASSERT_LT(held.y, 112.0f - 28.0f) << "the shot is still short of the ship";
    for (int i = 0; i < 90; ++i) {
        Pass();
        ASSERT_EQ(shot->GetPosition(), held) << "frame " << i << " behind the help page";
    }
    EXPECT_EQ(g.ship1Hp, 4);
    EXPECT_FALSE(shot->IsDestroyRequested());

    // The page's back button: the board and the shot go on, and the shot hits the ship.
    Click(-120.0f, -285.0f);
    Pass();
    ASSERT_FALSE(g.boardPaused);
    for (int i = 0; i < 60 && g.ship1Hp == 4; ++i)
        Pass();
    EXPECT_EQ(g.ship1Hp, 3);
}

// --- attacks -------------------------------------------------------------------------------------

TEST_F(CombatTest, EachShipAttacksInItsOwnReach)
{
    Enter(kLevel4);
    MyGame& g = *m_game;
    const float ex = 0.0f, ey = 0.0f;
    EnemyClass* enemy = Enemy(ex, ey);
    ShipSprite* ships[3] = {Ship(1, -1000.0f, 0.0f), Ship(2, -1100.0f, 0.0f), Ship(3, -1200.0f, 0.0f)};
    ASSERT_TRUE(enemy && ships[0] && ships[1] && ships[2]);
    Pass();

    struct Case {
        const char* name;
        int ship;
        float dx, dy;  // the attacker's offset from the enemy
        bool hits;
        const char* effect;  // "ring" on the attacker, or the effect's place and angle below
        float fx, fy, angle, lifeTime;
    };
    const Case cases[] = {
        {"ship 1 two cells above", 1, 0.0f, 112.0f, true, "attack", 0.0f, 56.0f, 180.0f, 1.0f},
        {"ship 1 one cell left", 1, -56.0f, 0.0f, true, "attack", 0.0f, 0.0f, 270.0f, 0.25f},
        {"ship 1 three cells below", 1, 0.0f, -168.0f, false, "", 0, 0, 0, 0},
        {"ship 1 diagonal", 1, 56.0f, 56.0f, false, "", 0, 0, 0, 0},
        {"ship 2 two cells above", 2, 0.0f, 112.0f, false, "", 0, 0, 0, 0},
        {"ship 2 one cell above", 2, 0.0f, 56.0f, true, "attack", 0.0f, 0.0f, 180.0f, 0.25f},
        {"ship 2 one cell right", 2, 56.0f, 0.0f, true, "attack", 0.0f, 0.0f, 90.0f, 0.25f},
        {"ship 3 diagonal", 3, -56.0f, 56.0f, true, "ring", 0, 0, 0, 0},
        {"ship 3 in line", 3, 0.0f, 56.0f, false, "", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearAll("clonedBeam");
        EnemyClass::hitsUntilAreaAttack = 100;  // no area attack in this test
        ShipSprite* attacker = ships[c.ship - 1];
        attacker->SetPositionXY(ex + c.dx, ey + c.dy);
        attacker->SetRotationAngle(45.0f);
        attacker->SetCurrentFrameIndex(6, true);
        attacker->Pause();
        enemy->GoToFirstFrame(true);
        enemy->Pause();
        g.selectedShip = c.ship;
        g.shipSelected = false;
        g.specialPoints = 3;
        g.movesLeft = 2;
        g.enemy1Hp = 9;
        g.ship1Hp = g.ship2Hp = g.ship3Hp = 4;
        g.enemyTurn = g.enemyBusy = g.shotInFlight = false;
        StopSounds();
        Click(ex, ey);
        EXPECT_EQ(g.enemy1Hp, c.hits ? 8 : 9);
        EXPECT_EQ(g.specialPoints, c.hits ? 2 : 3);
        EXPECT_EQ(g.movesLeft, c.hits ? 1 : 2);
        EXPECT_EQ(EnemyClass::hitsUntilAreaAttack, c.hits ? 99 : 100);
        const std::vector<Brightloom::GameObject*> effects = Live("clonedBeam");
        if (!c.hits) {
            EXPECT_TRUE(effects.empty());
            EXPECT_FALSE(attacker->IsPlaying());
            continue;
        }
        EXPECT_TRUE(enemy->IsPlaying()) << "the hit animation";
        EXPECT_TRUE(attacker->IsPlaying());
        EXPECT_LE(attacker->GetCurrentFrameIndex(), 2) << "the attack from frame 0";
        EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("spbar")->GetCurrentAnimationIndex(), 2);
        ASSERT_EQ(effects.size(), 1u);
        const Brightloom::GameObject* effect = effects[0];
        if (std::string(c.effect) == "ring") {
            EXPECT_EQ(effect->GetPosition(), attacker->GetPosition());
            EXPECT_EQ(attacker->GetRotationAngle(), 45.0f) << "the ring turns nothing";
            EXPECT_TRUE(Playing("sChak"));
        } else {
            const float ax = attacker->GetPositionX(), ay = attacker->GetPositionY();
            const float offsets[][3] = {{180.0f, 0.0f, -C}, {0.0f, 0.0f, C}, {90.0f, -C, 0.0f}, {270.0f, C, 0.0f}};
            for (const auto& o : offsets) {
                if (o[0] == c.angle) {
                    EXPECT_EQ(effect->GetPosition(), Math::Point2D(ax + o[1], ay + o[2]));
                }
            }
            EXPECT_EQ(effect->GetRotationAngle(), c.angle);
            EXPECT_EQ(attacker->GetRotationAngle(), c.angle);
            EXPECT_EQ(effect->GetLifeTime(), c.lifeTime);
            EXPECT_TRUE(Playing("sHal"));
        }
        EXPECT_TRUE(Playing("sDmg"));
        // Let the animations and the effect run out before the next case.
        for (int i = 0; i < 90 && (enemy->IsPlaying() || attacker->IsPlaying() || !Live("clonedBeam").empty()); ++i)
            Pass();
        EXPECT_FALSE(enemy->IsPlaying() || attacker->IsPlaying() || !Live("clonedBeam").empty()) << "run out";
    }

    // Nobody selected: a click does nothing.
    g.selectedShip = 0;
    g.specialPoints = 3;
    ships[0]->SetPositionXY(ex, ey + 56.0f);
    Click(ex, ey);
    EXPECT_EQ(g.enemy1Hp, 9);
    EXPECT_EQ(g.specialPoints, 3);
}

TEST_F(CombatTest, WithoutPointsTheWarningShowsAndNothingIsSpent)
{
    Enter(kLevel3);
    MyGame& g = *m_game;
    EnemyClass* enemy = Enemy(0.0f, 0.0f);
    ShipSprite* ship1 = Ship(1, 0.0f, 56.0f);
    ASSERT_TRUE(enemy && ship1);
    Pass();
    Brightloom::Sprite* tech = FindLevelObject<Brightloom::Sprite>("tech");
    ASSERT_NE(tech, nullptr);
    g.selectedShip = 1;
    g.specialPoints = 0;
    g.movesLeft = 2;
    g.enemy1Hp = 6;
    g.ship1Hp = 4;
    Click(0.0f, 0.0f);
    EXPECT_EQ(g.enemy1Hp, 6);
    EXPECT_EQ(g.specialPoints, 0);
    EXPECT_EQ(g.movesLeft, 2);
    EXPECT_TRUE(Live("clonedBeam").empty());

    // Shown from the frame after the click until the machine is back in "TRANS".
    int shownFrames = 0;
    for (int i = 0; i < 180; ++i) {
        const bool shown = enemy->noTechSM->GetCurrent() != 2;
        if (shown) {
            ++shownFrames;
            EXPECT_EQ(tech->GetCurrentFrameIndex(), 1);
            EXPECT_EQ(tech->GetPosition(), Math::Point2D(0.0f, 0.0f));
        } else if (shownFrames > 0) {
            break;
        }
        Pass();
    }
    // Nothing more of it in the frames after.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(enemy->noTechSM->GetCurrent(), 2);
        Pass();
    }
    EXPECT_GE(shownFrames, 48) << "at least 0.5 s growing and 0.3 s held";
    EXPECT_LE(shownFrames, 60);
    EXPECT_FALSE(enemy->noPointsWarning);
    EXPECT_EQ(tech->GetOpacity(), 0.0f);
    EXPECT_EQ(tech->GetScaleX(), 1.0f);
}

TEST_F(CombatTest, ThreeHitsReleaseTheBossesAreaAttack)
{
    Enter(kLevel4);
    MyGame& g = *m_game;
    EnemyClass* enemy = Enemy(0.0f, 0.0f);
    ShipSprite* ships[3] = {Ship(1, 0.0f, 112.0f), Ship(2, -224.0f, -224.0f), Ship(3, 224.0f, -224.0f)};
    ASSERT_TRUE(enemy && ships[0] && ships[1] && ships[2]);
    Pass();
    EXPECT_EQ(EnemyClass::hitsUntilAreaAttack, 3);
    g.ship1Hp = g.ship2Hp = g.ship3Hp = 4;
    g.enemy1Hp = 9;
    for (int hit = 1; hit <= 3; ++hit) {
        SCOPED_TRACE(hit);
        // Between hits the reach and the turn are restored, as a player would bring them about.
        g.selectedShip = 1;
        g.specialPoints = 3;
        g.movesLeft = 2;
        g.enemyTurn = g.shotInFlight = false;
        enemy->SetPositionXY(0.0f, 0.0f);
        ships[0]->SetPositionXY(0.0f, 112.0f);
        Click(0.0f, 0.0f);
        EXPECT_EQ(g.enemy1Hp, 9 - hit);
        if (hit < 3) {
            EXPECT_EQ(EnemyClass::hitsUntilAreaAttack, 3 - hit);
            // On until the strike's pictures have run out.
            for (int i = 0; i < 90 && (enemy->IsPlaying() || ships[0]->IsPlaying() || !Live("clonedBeam").empty()); ++i)
                Pass();
            EXPECT_FALSE(enemy->IsPlaying() || ships[0]->IsPlaying() || !Live("clonedBeam").empty());
        }
        if (hit == 2) {
            EXPECT_EQ(enemy->GetCurrentFrameIndex(), 5) << "the boss's warning at one hit left";
        }
    }
    // The area attack follows in the first update after the counter ran out.
    if (EnemyClass::hitsUntilAreaAttack != 3)
        Pass();
    EXPECT_EQ(EnemyClass::hitsUntilAreaAttack, 3);
    EXPECT_EQ(g.ship1Hp, 3);
    EXPECT_EQ(g.ship2Hp, 3);
    EXPECT_EQ(g.ship3Hp, 3);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("hpBar" + std::to_string(n))->GetCurrentAnimationIndex(), 3);
        EXPECT_TRUE(ships[n - 1]->IsPlaying());
    }
    EXPECT_TRUE(Playing("sBoss"));
    Brightloom::Sprite* picture = FindLevelObject<Brightloom::Sprite>("GlobalAttackClone");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetPosition(), Math::Point2D(0.0f, 0.0f));
    const float opacity = picture->GetOpacity();
    Pass();
    EXPECT_LT(picture->GetOpacity(), opacity) << "it fades";
    for (int i = 0; i < 240 && FindLevelObject<Brightloom::Sprite>("GlobalAttackClone"); ++i)
        Pass();
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("GlobalAttackClone"), nullptr);
}

TEST_F(CombatTest, TheEnemyDiesAsAWreckNamedDead)
{
    Enter(kLevel1);
    MyGame& g = *m_game;
    EnemyClass* enemy = Enemy(0.0f, 0.0f);
    ShipSprite* ship1 = Ship(1, 0.0f, -56.0f);
    ASSERT_TRUE(enemy && ship1);
    Pass();
    g.enemy1Hp = 1;
    g.ship1Hp = 4;
    g.selectedShip = 1;
    g.specialPoints = 1;
    Click(0.0f, 0.0f);
    EXPECT_EQ(g.enemy1Hp, 0);
    EXPECT_EQ(enemy->GetName(), "dead");
    EXPECT_FLOAT_EQ(enemy->GetOpacity(), 0.2f);
    EXPECT_EQ(FindLevelObject<EnemyClass>("enemy1"), nullptr);
    EXPECT_FALSE(Live("explode").empty());
    EXPECT_TRUE(Playing("sDie"));
    Pass();
    EXPECT_TRUE(g.boardPaused) << "victory";
    // The wreck takes no more hits and never acts.
    g.specialPoints = 3;
    g.enemyTurn = true;
    Click(0.0f, 0.0f);
    EXPECT_EQ(g.enemy1Hp, 0);
    EXPECT_EQ(enemy->GetPosition(), Math::Point2D(0.0f, 0.0f));
}

// --- wards ---------------------------------------------------------------------------------------

TEST_F(CombatTest, WardsCountDownTakeHitsAndDie)
{
    Enter(kLevel2);
    MyGame& g = *m_game;
    WardClass* wards[3] = {Place<WardClass>("ward1", "masterWard", -112.0f, 112.0f),
                           Place<WardClass>("ward2", "masterWard", 0.0f, 112.0f),
                           Place<WardClass>("ward3", "masterWard", 112.0f, 112.0f)};
    ShipSprite* ship1 = Ship(1, 0.0f, 56.0f);
    ASSERT_TRUE(wards[0] && wards[1] && wards[2] && ship1);
    g.enemy1Hp = g.enemy2Hp = g.enemy3Hp = 1;
    g.ship1Hp = 4;
    g.ship2Hp = g.ship3Hp = 0;
    Pass();
    EXPECT_EQ(WardClass::wardCountdown, 10);
    EXPECT_EQ(FindLevelObject<Brightloom::Text>("ward2CD")->GetText(), "10");

    // Without points: the ward's own warning at (-200, 300), 0.03 of opacity per update.
    g.selectedShip = 1;
    g.specialPoints = 0;
    Click(0.0f, 112.0f);
    EXPECT_TRUE(wards[1]->noPointsWarning);
    EXPECT_EQ(g.enemy2Hp, 1);
    Brightloom::Sprite* tech = FindLevelObject<Brightloom::Sprite>("tech");
    ASSERT_NE(tech, nullptr);
    Pass();
    EXPECT_EQ(tech->GetPosition(), Math::Point2D(-200.0f, 300.0f));
    EXPECT_EQ(tech->GetCurrentFrameIndex(), 1);
    for (int i = 0; i < 60 && wards[1]->noPointsWarning; ++i)
        Pass();
    EXPECT_FALSE(wards[1]->noPointsWarning);
    EXPECT_EQ(tech->GetOpacity(), 0.0f);

    // A hit on "ward2" lowers its own hit points only, and it goes with its text.
    g.specialPoints = 2;
    g.movesLeft = 2;
    Click(0.0f, 112.0f);
    EXPECT_EQ(g.enemy2Hp, 0);
    EXPECT_EQ(g.enemy1Hp, 1);
    EXPECT_EQ(g.enemy3Hp, 1);
    EXPECT_EQ(g.specialPoints, 1);
    EXPECT_EQ(g.movesLeft, 1);
    EXPECT_TRUE(wards[1]->IsDestroyRequested() || wards[1]->IsDestroyed());
    EXPECT_TRUE(Live("ward2CD").empty());
    EXPECT_EQ(Live("explode").size(), 1u) << "one explosion per ward";
    Pass();
    EXPECT_EQ(FindLevelObject<WardClass>("ward2"), nullptr);

    // Ten wards' turns: the countdown texts step down to 0, then every ship is at 0.
    Brightloom::Sound* wardSound = FindLevelObject<Brightloom::Sound>("sWard");
    ASSERT_NE(wardSound, nullptr);
    for (int turn = 1; turn <= 10; ++turn) {
        SCOPED_TRACE(turn);
        g.movesLeft = 0;
        g.enemyTurn = true;
        Pass();
        EXPECT_FALSE(g.enemyTurn);
        EXPECT_EQ(g.movesLeft, 2);
        EXPECT_EQ(WardClass::wardCountdown, 10 - turn) << "once per turn";
        EXPECT_EQ(FindLevelObject<Brightloom::Text>("ward1CD")->GetText(), std::to_string(10 - turn));
        EXPECT_EQ(g.ship1Hp, turn < 10 ? 4 : 0);
        EXPECT_TRUE(wardSound->IsPlaying()) << "one countdown sound per turn";
        wardSound->Stop();
    }
}

TEST_F(CombatTest, WithEveryWardGoneTheCountdownStops)
{
    Enter(kLevel2);
    MyGame& g = *m_game;
    ASSERT_NE(Place<WardClass>("ward1", "masterWard", 0.0f, 112.0f), nullptr);
    g.enemy1Hp = 0;
    g.enemy2Hp = g.enemy3Hp = 0;
    g.ship1Hp = 4;
    Pass();
    Pass();
    EXPECT_EQ(FindLevelObject<WardClass>("ward1"), nullptr) << "a ward without hit points dies";
    const std::int32_t countdown = WardClass::wardCountdown;
    g.enemyTurn = true;
    Pass();
    EXPECT_TRUE(g.enemyTurn) << "no ward takes the turn";
    EXPECT_EQ(WardClass::wardCountdown, countdown);
}

// --- behind an overlay screen ----------------------------------------------------------------------

TEST_F(CombatTest, BehindAnOverlayScreenNoClickStrikesOrHealsAndTheEnemysTurnWaits)
{
    Enter(kLevel3);
    MyGame& g = *m_game;
    EnemyClass* enemy = Enemy(0.0f, 0.0f);
    ShipSprite* ship1 = Ship(1, 0.0f, C);
    ShipSprite* ship2 = Ship(2, 0.0f, 2.0f * C);
    ASSERT_TRUE(enemy && ship1 && ship2);
    Pass();
    enemy->SetRotationAngle(0.0f);
    g.enemy1Hp = 6;
    g.specialPoints = 3;
    g.movesLeft = 2;
    g.shipSelected = true;
    // The help page, a question or an end screen is up: the cursor drives its buttons, and a click
    // over the board behind it is the screen's.
    g.boardPaused = true;

    // Ship 1 selected, the enemy one cell below it: a click on the enemy.
    g.selectedShip = 1;
    Click(0.0f, 0.0f);
    Pass();
    EXPECT_EQ(g.enemy1Hp, 6);
    EXPECT_EQ(g.specialPoints, 3);
    EXPECT_EQ(g.movesLeft, 2);
    EXPECT_FALSE(enemy->IsPlaying()) << "no hit animation";
    EXPECT_TRUE(Live("clonedBeam").empty());
    g.specialPoints = 0;
    Click(0.0f, 0.0f);
    EXPECT_FALSE(enemy->noPointsWarning) << "nor a warning without points";
    g.specialPoints = 3;

    // Ship 2 selected, ship 1 damaged one cell below it: a click on ship 1.
    g.selectedShip = 2;
    g.ship1Hp = 2;
    for (int i = 0; i < 6; ++i)
        Pass();
    ASSERT_TRUE(ship2->healActive);
    g.clickCount = 2;
    Click(0.0f, C);
    Pass();
    EXPECT_EQ(g.ship1Hp, 2);
    EXPECT_EQ(g.specialPoints, 3);
    EXPECT_EQ(g.movesLeft, 2);
    EXPECT_FALSE(ship2->healed);

    // The turn ended as the screen came up: the enemy waits behind it, then takes its turn.
    g.selectedShip = 0;
    g.movesLeft = 0;
    for (int i = 0; i < 10; ++i)
        Pass();
    EXPECT_TRUE(g.enemyTurn);
    EXPECT_EQ(g.movesLeft, 0);
    EXPECT_EQ(enemy->GetRotationAngle(), 0.0f);
    EXPECT_TRUE(Live("projectile").empty());
    g.boardPaused = false;
    Pass();
    Pass();
    EXPECT_FALSE(g.enemyTurn);
    EXPECT_EQ(g.movesLeft, 2);
    EXPECT_EQ(enemy->GetRotationAngle(), 180.0f) << "it turned to ship 1";
    EXPECT_EQ(Live("projectile").size(), 2u) << "and fired at both ships in its line";
}

TEST_F(CombatTest, BehindAnOverlayScreenTheWardsNeitherTakeHitsNorCountDown)
{
    Enter(kLevel2);
    MyGame& g = *m_game;
    ASSERT_NE(Place<WardClass>("ward1", "masterWard", 0.0f, 0.0f), nullptr);
    ASSERT_NE(Ship(1, 0.0f, C), nullptr);
    Pass();
    g.specialPoints = 3;
    g.selectedShip = 1;
    g.movesLeft = 2;
    g.boardPaused = true;
    Click(0.0f, 0.0f);
    Pass();
    EXPECT_EQ(g.enemy1Hp, 1);
    EXPECT_NE(FindLevelObject<WardClass>("ward1"), nullptr);
    EXPECT_EQ(g.specialPoints, 3);

    const std::int32_t countdown = WardClass::wardCountdown;
    g.selectedShip = 0;
    g.movesLeft = 0;
    for (int i = 0; i < 10; ++i)
        Pass();
    EXPECT_EQ(WardClass::wardCountdown, countdown);
    EXPECT_TRUE(g.enemyTurn);
    g.boardPaused = false;
    Pass();
    EXPECT_EQ(WardClass::wardCountdown, countdown - 1);
    EXPECT_EQ(g.movesLeft, 2);
}

// --- saved fields ---------------------------------------------------------------------------------

TEST_F(CombatTest, OpponentsSaveTheirFieldsAfterTheirMachine)
{
    Enter(kLevel2);
    MyGame& g = *m_game;
    EnemyClass* enemy = Enemy(0.0f, 0.0f);
    WardClass* ward = Place<WardClass>("ward1", "masterWard", 56.0f, 56.0f);
    BulletClass* shot = Place<BulletClass>("spent", "masterProjectile", -1000.0f, -1000.0f);
    ASSERT_TRUE(enemy && ward && shot);
    Pass();

    enemy->acted = true;
    enemy->noPointsWarning = true;
    enemy->attackRangeMin = 55;
    enemy->attackRangeMax = 56;
    ward->noPointsWarning = true;
    ward->attackRangeMax = 61;
    shot->velocityX = -30.0f;
    Core::MemoryFile enemyFile, wardFile, shotFile;
    enemy->Save(enemyFile);
    ward->Save(wardFile);
    shot->Save(shotFile);

    // Loaded into fresh objects as a saved game re-creates them by class name.
    auto load = [](const char* className, const Core::MemoryFile& saved, std::size_t cut, bool& complete) {
        Core::Ptr<Core::Object> object = Core::ClassRegistry::GetInstance().CreateObject(className);
        const Core::ByteBuffer& b = saved.GetBuffer();
        Core::MemoryFile in(b.GetData(), static_cast<int>(b.GetSize() - cut));
        object->Load(in);
        complete = !in.HasFailed();
        return object;
    };
    bool complete = true;
    // Cut short, nothing of the fields is taken.
    Core::Ptr<Core::Object> cut = load("EnemyClass", enemyFile, 1, complete);
    EXPECT_FALSE(complete);
    EXPECT_FALSE(dynamic_cast<EnemyClass&>(*cut).acted);
    EXPECT_EQ(dynamic_cast<EnemyClass&>(*cut).attackRangeMax, 0);

    Core::Ptr<Core::Object> enemyLoaded = load("EnemyClass", enemyFile, 0, complete);
    ASSERT_TRUE(complete);
    Core::Ptr<Core::Object> wardLoaded = load("WardClass", wardFile, 0, complete);
    ASSERT_TRUE(complete);
    Core::Ptr<Core::Object> shotLoaded = load("BulletClass", shotFile, 0, complete);
    ASSERT_TRUE(complete);
    const auto& e = dynamic_cast<EnemyClass&>(*enemyLoaded);
    const auto& w = dynamic_cast<WardClass&>(*wardLoaded);
    EXPECT_TRUE(e.acted);
    EXPECT_TRUE(e.noPointsWarning);
    EXPECT_EQ(e.attackRangeMin, 55);
    EXPECT_EQ(e.attackRangeMax, 56);
    EXPECT_EQ(e.cellSize, 56);
    EXPECT_EQ(e.moveStep, 56);
    EXPECT_TRUE(w.noPointsWarning);
    EXPECT_EQ(w.attackRangeMax, 61);
    EXPECT_EQ(dynamic_cast<BulletClass&>(*shotLoaded).velocityX, -30.0f);
    EXPECT_EQ(e.noTechSM->GetOwner(), &e);
    EXPECT_EQ(w.noTechSM->GetOwner(), &w);

    // The class-wide counters go with the match.
    EnemyClass::hitsUntilAreaAttack = 2;
    WardClass::wardCountdown = 7;
    Core::MemoryFile match;
    g.SaveMatch(match);
    EnemyClass::hitsUntilAreaAttack = 3;
    WardClass::wardCountdown = 10;
    const Core::ByteBuffer& b = match.GetBuffer();
    Core::MemoryFile in(b.GetData(), static_cast<int>(b.GetSize()));
    ASSERT_TRUE(g.LoadMatch(in));
    EXPECT_EQ(EnemyClass::hitsUntilAreaAttack, 2);
    EXPECT_EQ(WardClass::wardCountdown, 7);
}

TEST_F(CombatTest, ClonesOwnTheirMachines)
{
    Enter(kLevel2);
    EnemyClass* master = FindLevelObject<EnemyClass>("masterEnemy");
    WardClass* masterWard = FindLevelObject<WardClass>("masterWard");
    ASSERT_TRUE(master && masterWard);
    Core::Ptr<Core::Object> enemyCopy(master->Clone());
    Core::Ptr<Core::Object> wardCopy(masterWard->Clone());
    auto* enemy = dynamic_cast<EnemyClass*>(enemyCopy.Get());
    auto* ward = dynamic_cast<WardClass*>(wardCopy.Get());
    ASSERT_TRUE(enemy && ward);
    ASSERT_TRUE(enemy->noTechSM && ward->noTechSM);
    EXPECT_NE(enemy->noTechSM.Get(), master->noTechSM.Get());
    EXPECT_EQ(enemy->noTechSM->GetOwner(), enemy);
    EXPECT_EQ(ward->noTechSM->GetOwner(), ward);
    EXPECT_EQ(enemy->noTechSM->GetStateCount(), 3);
    EXPECT_EQ(enemy->noTechSM->GetInitial(), 2);
    EXPECT_EQ(ward->noTechSM->GetInitial(), 2);
}
