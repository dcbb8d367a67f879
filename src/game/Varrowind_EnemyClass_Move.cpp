// The enemy's move and fire in the enemies' turn.
//
// Directions are told by the facing angle: 180 degrees is +y, 0 is -y, 90 is +x, 270 is -x.
// Positions are compared exactly: the enemy only ever stands on cell positions.
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Random.h"
#include "game/Varrowind_BulletClass.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_MyGame.h"
#include "game/Varrowind_ShipSprite.h"
#include "game/Varrowind_TestSeams.h"

#include <array>
#include <cstdlib>

namespace {

// One direction of the random walk: the step, its facing, and where to look next when the step
// is blocked by the board's edge or by "ship1".
struct WalkDirection {
    float dx, dy;
    float angle;
    int atLimit;
    int onShip;
};

// Indexed by the direction number 1 to 4 (index 0 unused).
constexpr std::array<WalkDirection, 5> kWalk = {{
    {0.0f, 0.0f, 0.0f, 0, 0},
    {0.0f, 1.0f, 180.0f, 2, 3},
    {0.0f, -1.0f, 0.0f, 1, 4},
    {1.0f, 0.0f, 90.0f, 4, 1},
    {-1.0f, 0.0f, 270.0f, 3, 2},
}};

} // namespace

void EnemyClass::StepTo(float x, float y, float angle)
{
    SetPositionXY(x, y);
    SetRotationAngle(angle);
}

void EnemyClass::Move()
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;
    Brightloom::Level* level = game->GetCurrentLevel();
    if (level && level->GetName() == "level1")
        RandomWalk();
    else
        Chase();
}

void EnemyClass::RandomWalk()
{
    MyGame* game = MyGame::GetInstance();
    Brightloom::RandomSeed(Varrowind::GetSeedClock());
    int r = Brightloom::RandomIntRange(1, 4);
    const float s = static_cast<float>(moveStep);
    const float minX = static_cast<float>(game->boardOriginColumn) * s;
    const float maxX = minX + static_cast<float>(game->boardColumns - 1) * s;
    const float minY = static_cast<float>(game->boardOriginRow) * s;
    const float maxY = minY + static_cast<float>(game->boardRows - 1) * s;
    const float x = GetPositionX(), y = GetPositionY();
    const ShipSprite* ship = FindLevelObject<ShipSprite>("ship1");

    // On a board of at least 2 x 2 with one blocking ship a step is found within four tries; the
    // bound keeps any other board (a single row or column, a ship with nowhere to go) from
    // holding the frame: after four blocked directions the enemy stays where it is.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const WalkDirection& d = kWalk[static_cast<std::size_t>(r)];
        const bool open = (r == 1 && y < maxY) || (r == 2 && y > minY) || (r == 3 && x < maxX) || (r == 4 && x > minX);
        if (!open) {
            r = d.atLimit;
            continue;
        }
        const float tx = x + d.dx * s, ty = y + d.dy * s;
        if (ship && ship->GetPositionX() == tx && ship->GetPositionY() == ty) {
            r = d.onShip;
            continue;
        }
        StepTo(tx, ty, d.angle);
        return;
    }
}

void EnemyClass::Chase()
{
    MyGame* game = MyGame::GetInstance();
    const char* name = game->ship1Hp > 0 ? "ship1" : game->ship2Hp > 0 ? "ship2" : game->ship3Hp > 0 ? "ship3" : nullptr;
    const Brightloom::Sprite* target = name ? FindLevelObject<Brightloom::Sprite>(name) : nullptr;
    if (!target)
        return;
    const float c = static_cast<float>(cellSize);
    const float x = GetPositionX(), y = GetPositionY();
    const float X = target->GetPositionX(), Y = target->GetPositionY();

    // Along y first, then along x, ending next to the target and facing it. The chase looks at its
    // target only: it steps onto whatever gem or other ship lies in its way, as the game has always
    // played (the gem stays under it; only the wandering walk keeps off a ship's cell).
    if (y < Y && Y != y + c)
        StepTo(x, y + c, 180.0f);
    else if (Y == y + c && X == x)
        SetRotationAngle(180.0f);
    else if (y > Y && Y != y - c)
        StepTo(x, y - c, 0.0f);
    else if (Y == y - c && X == x)
        SetRotationAngle(0.0f);
    else if (x > X && X != x - c)
        StepTo(x - c, y, 270.0f);
    else if (X == x - c && Y == y)
        SetRotationAngle(270.0f);
    else if (x < X && X != x + c)
        StepTo(x + c, y, 90.0f);
    else if (X == x + c && Y == y)
        SetRotationAngle(90.0f);
    else if (Y == y) {
        if (x - c > X)
            StepTo(x - c, y, 270.0f);
        else if (x + c < X)
            StepTo(x + c, y, 90.0f);
    } else {
        // A diagonal neighbour: one step that leaves the target right beside the enemy, along x
        // or along y by the draw, then face it.
        const bool left = X == x - c, right = X == x + c, below = Y == y - c, above = Y == y + c;
        if (!(left || right) || !(below || above))
            return;
        const bool alongX = Brightloom::RandomInt(1) != 0;
        if (alongX) {
            StepTo(left ? x - c : x + c, y, below ? 0.0f : 180.0f);
        } else {
            StepTo(x, below ? y - c : y + c, left ? 270.0f : 90.0f);
        }
    }
}

void EnemyClass::FireAtShips()
{
    FireAt(FindLevelObject<Brightloom::Sprite>("ship1"));
    FireAt(FindLevelObject<Brightloom::Sprite>("ship2"));
    FireAt(FindLevelObject<Brightloom::Sprite>("ship3"));
}

void EnemyClass::FireAt(Brightloom::Sprite* ship)
{
    if (!ship)
        return;
    const int dx = static_cast<int>(ship->GetPositionX() - GetPositionX());
    const int dy = static_cast<int>(ship->GetPositionY() - GetPositionY());
    const int a = static_cast<int>(GetRotationAngle());
    bool fire = false;
    if (dx == 0) {
        if (std::abs(dy) > 132)
            return;
        fire = (dy > 0 && a == 180) || (dy < 0 && a == 0);
    } else {
        if (dy != 0 || std::abs(dx) > 132)
            return;
        fire = (dx > 0 && a == 90) || (dx < 0 && a == 270);
    }
    BulletClass* source = FindLevelObject<BulletClass>("masterProjectile");
    if (!source || acted || !fire)
        return;
    Core::Ptr<Core::Object> copy(source->Clone());
    auto* projectile = dynamic_cast<BulletClass*>(copy.Get());
    Brightloom::Layer* layer = GetLayer();
    if (!projectile || !layer)
        return;
    projectile->SetName("projectile");
    projectile->SetRotationAngle(static_cast<float>(a));
    projectile->SetPosition(GetPosition());
    layer->AddGameObject(projectile);
}
