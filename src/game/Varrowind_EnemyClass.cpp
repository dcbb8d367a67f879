/*
 * Runs the enemies' side of a match from each object's Update: projectile bounds, the enemy turn,
 * the hit animation, the area attack of "level4" and the checks for attacks by the ships. Turn
 * state, hit points and the busy flag live in MyGame, while the countdown to the area attack is
 * one static number shared by all enemies. TakeHit lowers that countdown, and a later Update sees
 * it reach zero and calls AreaAttack. Objects are told apart by name, so renaming one changes what
 * it does.
 */
#include "game/Varrowind_EnemyClass.h"

#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Brightloom_Sound.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_MyGame.h"

#include <string>

const char EnemyClass::ClassName[] = "EnemyClass";

std::int32_t EnemyClass::hitsUntilAreaAttack = 3;

EnemyClass::EnemyClass() : noTechSM(BuildNoTechSM(this)) {}

EnemyClass::EnemyClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations)
    : OpponentSprite(animations), noTechSM(BuildNoTechSM(this))
{
}

// The machine is copied with the new object as its owner, so the copy's states do not act on the
// source.
EnemyClass::EnemyClass(const EnemyClass& source) : OpponentSprite(source), noTechSM(CopyMachine(source.noTechSM, this)) {}

EnemyClass::~EnemyClass() = default;

Core::Object* EnemyClass::Create()
{
    return VW_NEW(Varrowind_EnemyClass) EnemyClass();
}

Core::Object* EnemyClass::Clone()
{
    return Brightloom::CopyUnlessRefused([this] { return VW_NEW(Varrowind_EnemyClass) EnemyClass(*this); });
}

// --- the frame ----------------------------------------------------------------------------------

void EnemyClass::OnStart()
{
    acted = false;
    if (MyGame* game = MyGame::GetInstance()) {
        moveStep = game->cellSize;
        cellSize = game->cellSize;
    }
    noPointsWarning = false;
    GoToFirstFrame(true);
    Pause();
    // The countdown is static and outlives a level, so each start has to set it again.
    hitsUntilAreaAttack = 3;
}

void EnemyClass::Update(float dt)
{
    if (noTechSM)
        noTechSM->Update(dt);
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;

    // A projectile leaves play as soon as it is seen outside the board; the bounds stay in.
    if (Brightloom::Sprite* projectile = FindLevelObject<Brightloom::Sprite>("projectile")) {
        // This stays true for the rest of the update even if the projectile is destroyed below, so
        // the ship attack checks wait for the next one.
        projectilePresent = true;
        const float minX = static_cast<float>(game->boardOriginColumn * cellSize);
        // The last column is origin + count - 1: origin -3 with 7 columns and cells of 64 gives
        // -192 to 192.
        const float maxX = static_cast<float>((game->boardOriginColumn + game->boardColumns - 1) * cellSize);
        const float minY = static_cast<float>(game->boardOriginRow * cellSize);
        const float maxY = static_cast<float>((game->boardOriginRow + game->boardRows - 1) * cellSize);
        const float x = projectile->GetPositionX(), y = projectile->GetPositionY();
        if (x < minX || x > maxX || y < minY || y > maxY)
            projectile->Destroy();
    } else {
        projectilePresent = false;
    }

    // Behind an overlay screen the board stands still: the enemy's turn waits for it to close.
    if (GetName() == "enemy1" && game->enemyTurn && !game->enemyBusy && !game->boardPaused) {
        // Only "enemy1" acts, so a turn is played once however many enemies update. Clearing
        // enemyTurn keeps the next update from playing it again.
        Move();
        FireAtShips();
        acted = true;
        game->movesLeft = 2;
        game->enemyTurn = false;
    }

    if (Brightloom::Sprite* picture = FindLevelObject<Brightloom::Sprite>("GlobalAttackClone")) {
        picture->SetOpacity(picture->GetOpacity() - dt);
        if (picture->GetOpacity() <= 0.01f)
            picture->Destroy();
    }

    // The turn check above reads the value stored by an earlier update. It is also taken before
    // the pause below, so an animation that ends now still counts as busy until the next update.
    game->enemyBusy = IsPlaying();
    // Stopping at frame 4 keeps the hit animation from running on into frame 5, where the area
    // attack starts.
    if (IsEndOfAnimation() || GetCurrentFrameIndex() == 4) {
        GoToFirstFrame(false);
        Pause();
    }

    Brightloom::Level* level = game->GetCurrentLevel();
    if (level && level->GetName() == "level4") {
        // One hit before the area attack the resting enemy shows frame 5, replacing the first
        // frame set above.
        if (hitsUntilAreaAttack == 1 && !game->enemyBusy)
            SetCurrentFrameIndex(5, true);
        if (game->enemy1Hp > 0 && !game->boardPaused)
            AreaAttack();
    }

    if (!game->enemyTurn && !projectilePresent && !game->enemyBusy && !game->shotInFlight) {
        acted = false;
        CheckShip1Attack();
        CheckShip2Attack();
        CheckShip3Attack();
    }
}

// --- hits ---------------------------------------------------------------------------------------

void EnemyClass::TakeHit()
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;
    std::int32_t* hp = nullptr;
    if (GetName() == "enemy1")
        hp = &game->enemy1Hp;
    else if (GetName() == "enemy2")
        hp = &game->enemy2Hp;
    else if (GetName() == "enemy3")
        hp = &game->enemy3Hp;
    // An object with any other name, such as "dead", loses no hit points and does not advance the
    // shared countdown.
    if (!hp)
        return;
    --*hp;
    --hitsUntilAreaAttack;
    GoToFirstFrame(false);
    Play(true);
}

void EnemyClass::CheckDeath()
{
    MyGame* game = MyGame::GetInstance();
    if (!game || game->enemy1Hp > 0 || GetName() != "enemy1")
        return;
    Explode(this);
    SetOpacity(0.2f);
    // The new name makes this happen once: the name test above fails from now on, and Update gives
    // the object no more turns.
    SetName("dead");
}

void EnemyClass::AreaAttack()
{
    MyGame* game = MyGame::GetInstance();
    if (!game || hitsUntilAreaAttack > 0)
        return;
    // The order must match the ship numbers, since ship n uses entry n - 1. A ship not found in
    // the level keeps its hit points.
    std::int32_t* hitPoints[3] = {&game->ship1Hp, &game->ship2Hp, &game->ship3Hp};
    for (int n = 1; n <= 3; ++n) {
        const std::string number = std::to_string(n);
        Brightloom::Sprite* ship = FindLevelObject<Brightloom::Sprite>("ship" + number);
        if (!ship)
            continue;
        std::int32_t& hp = *hitPoints[n - 1];
        --hp;
        // The hit points left pick the bar's animation: a ship going from 3 to 2 shows animation
        // 2.
        if (Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("hpBar" + number))
            bar->SetCurrentAnimationIndex(hp, true);
        ship->SetCurrentFrameIndex(9, true);
        ship->Play(true);
    }
    if (Brightloom::Sprite* source = FindLevelObject<Brightloom::Sprite>("masterAOE")) {
        Core::Ptr<Core::Object> copy(source->Clone());
        if (auto* picture = dynamic_cast<Brightloom::Sprite*>(copy.Get())) {
            picture->SetPositionXY(0.0f, 0.0f);
            // Update finds the picture by this name to fade and destroy it.
            picture->SetName("GlobalAttackClone");
            if (Brightloom::Layer* layer = GetLayer())
                layer->AddGameObject(picture);
        }
    }
    for (const char* name : {"sBoss", "sHal", "sDmg"}) {
        if (Brightloom::Sound* sound = FindLevelObject<Brightloom::Sound>(name))
            sound->Play(false);
    }
    SetCurrentFrameIndex(5, true);
    Play(true);
    // Without this the countdown would stay at zero and the attack would repeat in every update;
    // it now takes three more hits.
    hitsUntilAreaAttack = 3;
}

// --- the explosion ------------------------------------------------------------------------------

void EnemyClass::Explode(Brightloom::GameObject* object)
{
    if (!object)
        return;
    Brightloom::ParticleSystem* source = FindLevelObject<Brightloom::ParticleSystem>("masterExplode");
    Brightloom::Layer* layer = object->GetLayer();
    if (source && layer) {
        if (auto* explosion = dynamic_cast<Brightloom::ParticleSystem*>(source->Clone())) {
            Core::Ptr<Brightloom::ParticleSystem> keep(explosion);
            // Without recycling the particles burst once instead of streaming on.
            explosion->SetRecycleParticles(false);
            explosion->SetPosition(object->GetPosition());
            explosion->SetName("explode");
            explosion->Reset();
            explosion->SetLifeTime(2.0f);
            layer->AddGameObject(explosion);
        }
    }
    if (Brightloom::Sound* die = FindLevelObject<Brightloom::Sound>("sDie"))
        die->Play(false);
}
