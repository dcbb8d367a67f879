/*
 * Moves an enemy's shot across the board and takes a hit point from the ships it touches. On each
 * update the shot takes its direction from the enemy's rotation, then looks through its collisions
 * and damages the ships through the shared MyGame state, their bars and their sprites. Only an
 * object named "projectile" does this; others of the class stay passive.
 */
#include "game/Varrowind_BulletClass.h"

#include "framework/Brightloom_CollisionResults.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Brightloom_Sound.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_MyGame.h"
#include "math/Math_Vector2D.h"

#include <string>

const char BulletClass::ClassName[] = "BulletClass";

BulletClass::BulletClass() = default;

BulletClass::BulletClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations) : Sprite(animations) {}

// The velocity is not taken from the source; OnStart sets it to zero.
BulletClass::BulletClass(const BulletClass& source) : Sprite(source) {}

BulletClass::~BulletClass() = default;

Core::Object* BulletClass::Create()
{
    return VW_NEW(Varrowind_BulletClass) BulletClass();
}

Core::Object* BulletClass::Clone()
{
    return Brightloom::CopyUnlessRefused([this] { return VW_NEW(Varrowind_BulletClass) BulletClass(*this); });
}

void BulletClass::Save(Core::File& file)
{
    Sprite::Save(file);
    file.WriteFloat(velocityX);
    file.WriteFloat(velocityY);
}

void BulletClass::Load(Core::File& file)
{
    // The order must match Save: the Sprite part, then x, then y.
    Sprite::Load(file);
    if (file.HasFailed())
        return;
    // Read into locals first, so that a failed read leaves both velocities as they were.
    float x = velocityX, y = velocityY;
    file.ReadFloat(x);
    file.ReadFloat(y);
    if (file.HasFailed())
        return;
    velocityX = x;
    velocityY = y;
}

void BulletClass::OnStart()
{
    velocityX = 0.0f;
    velocityY = 0.0f;
}

void BulletClass::Update(float)
{
    if (GetName() != "projectile")
        return;
    // Behind the help page or a question the shot waits in the air, like the rest of the board.
    if (const MyGame* game = MyGame::GetInstance(); game && game->boardPaused) {
        // Only the sprite's velocity is zeroed; velocityX and velocityY keep their values for when
        // the pause ends.
        SetVelocity(Math::Vector2D(0.0f, 0.0f));
        return;
    }
    if (const EnemyClass* enemy = FindLevelObject<EnemyClass>("enemy1")) {
        const float angle = enemy->GetRotationAngle();
        // The comparisons are exact: 90 gives (30, 0) and 180 gives (0, 30), while an angle such
        // as 45 gives (0, 0). Without an "enemy1" the last velocity stays.
        velocityX = angle == 90.0f ? 30.0f : angle == 270.0f ? -30.0f : 0.0f;
        velocityY = angle == 180.0f ? 30.0f : angle == 0.0f ? -30.0f : 0.0f;
    }
    SetVelocity(Math::Vector2D(velocityX, velocityY));

    // Every ship touched in this frame is damaged.
    const Brightloom::CollisionResults results = GetCollisionResults();
    for (int n = 1; n <= 3; ++n) {
        if (!results.IsCollidedWithSprite("ship" + std::to_string(n), false))
            continue;
        if (MyGame* game = MyGame::GetInstance())
            game->enemyBusy = true;
        DamageShip(n);
        Destroy();
    }
}

void BulletClass::DamageShip(int n)
{
    // Played before the checks below, so the sound does not depend on a game being there.
    if (Brightloom::Sound* damage = FindLevelObject<Brightloom::Sound>("sDmg"))
        damage->Play(false);
    MyGame* game = MyGame::GetInstance();
    if (!game || n < 1 || n > 3)
        return;
    // A reference, so the decrement changes the game's own count; going from 3 to 2 selects the
    // bar's animation 2.
    std::int32_t& hp = n == 1 ? game->ship1Hp : n == 2 ? game->ship2Hp : game->ship3Hp;
    --hp;
    const std::string number = std::to_string(n);
    // A ship already at 0 asks for animation -1, which the bar refuses: it keeps showing 0.
    if (Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("hpBar" + number))
        bar->SetCurrentAnimationIndex(hp, true);
    if (Brightloom::Sprite* ship = FindLevelObject<Brightloom::Sprite>("ship" + number)) {
        ship->SetCurrentFrameIndex(9, true);
        ship->Play(true);
    }
}
