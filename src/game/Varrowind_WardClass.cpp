/*
 * Runs a ward's share of the match from its update: first the warning banner, then the enemies'
 * turn, then the checks for ship attacks. The steps communicate through MyGame's flags and hit
 * points. The turn step clears enemyTurn, which keeps the next ward from repeating it and lets the
 * attack checks follow in the same update. TakeHit only lowers a hit point entry; CheckDeath reads
 * that entry to decide on the explosion and the removal.
 */
#include "game/Varrowind_WardClass.h"

#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_MyGame.h"
#include "game/Varrowind_TechBanner.h"

#include <string>

const char WardClass::ClassName[] = "WardClass";

std::int32_t WardClass::wardCountdown = 10;

WardClass::WardClass() : noTechSM(BuildNoTechSM(this)) {}

WardClass::WardClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations)
    : OpponentSprite(animations), noTechSM(BuildNoTechSM(this))
{
}

WardClass::WardClass(const WardClass& source) : OpponentSprite(source), noTechSM(CopyMachine(source.noTechSM, this)) {}

WardClass::~WardClass() = default;

Core::Object* WardClass::Create()
{
    return VW_NEW(Varrowind_WardClass) WardClass();
}

Core::Object* WardClass::Clone()
{
    return Brightloom::CopyUnlessRefused([this] { return VW_NEW(Varrowind_WardClass) WardClass(*this); });
}

// --- the frame ----------------------------------------------------------------------------------

void WardClass::ShowCountdown()
{
    const std::string value = std::to_string(wardCountdown);
    for (const char* name : {"ward1CD", "ward2CD", "ward3CD"}) {
        // A text may be gone, because CheckDeath destroys it together with its ward.
        if (Brightloom::Text* text = FindLevelObject<Brightloom::Text>(name))
            text->SetText(value);
    }
}

void WardClass::OnStart()
{
    if (MyGame* game = MyGame::GetInstance())
        cellSize = game->cellSize;
    noPointsWarning = false;
    GoToFirstFrame(true);
    Pause();
    wardCountdown = 10;
    ShowCountdown();
}

void WardClass::Update(float dt)
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;

    if (noPointsWarning) {
        if (Brightloom::Sprite* tech = FindLevelObject<Brightloom::Sprite>("tech")) {
            tech->SetCurrentFrameIndex(1, true);
            tech->SetPosition(Math::Point2D(-200.0f, 300.0f));
            GrowTechBanner(dt);
            // The flag falls only once the banner is fully shown, so growing it from opacity 0
            // takes 34 updates.
            if (TechBannerShown()) {
                ResetTechBanner();
                noPointsWarning = false;
            }
        }
    }

    // The template updates too, so the live names are looked up: when none is found, the countdown
    // stops falling.
    const bool wardStands = FindLevelObject<Brightloom::Sprite>("ward1") || FindLevelObject<Brightloom::Sprite>("ward2") ||
                            FindLevelObject<Brightloom::Sprite>("ward3");
    // Behind an overlay screen the board stands still: the wards' turn waits for it to close.
    if (wardStands && game->enemyTurn && !game->enemyBusy && !game->boardPaused) {
        --wardCountdown;
        if (Brightloom::Sound* sound = FindLevelObject<Brightloom::Sound>("sWard"))
            sound->Play(false);
        game->movesLeft = 2;
        // Clearing the flag here makes this a single step per turn. Otherwise three wards and the
        // template would take the countdown from 10 to 6 in one frame.
        game->enemyTurn = false;
        // Starting from 10, the tenth enemies' turn empties all three ships.
        if (wardCountdown <= 0) {
            game->ship1Hp = 0;
            game->ship2Hp = 0;
            game->ship3Hp = 0;
        }
        ShowCountdown();
    }

    if (!game->enemyTurn && !game->enemyBusy && !game->shotInFlight) {
        CheckShip1Attack();
        CheckShip2Attack();
        CheckShip3Attack();
    }
}

// --- hits ---------------------------------------------------------------------------------------

void WardClass::TakeHit()
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;
    if (GetName() == "ward1")
        --game->enemy1Hp;
    else if (GetName() == "ward2")
        --game->enemy2Hp;
    else if (GetName() == "ward3")
        --game->enemy3Hp;
}

void WardClass::CheckDeath()
{
    MyGame* game = MyGame::GetInstance();
    // Every check ends here: a ward already on its way out must not explode again.
    if (!game || IsDestroyRequested() || IsDestroyed())
        return;
    const std::int32_t hitPoints[3] = {game->enemy1Hp, game->enemy2Hp, game->enemy3Hp};
    for (int n = 1; n <= 3; ++n) {
        const std::string number = std::to_string(n);
        // Entry n - 1 belongs to ward n, so "ward2" looks at hitPoints[1] and ignores the others.
        if (hitPoints[n - 1] > 0 || GetName() != "ward" + number)
            continue;
        // The explosion comes before the removal because it takes its layer and position from this
        // ward.
        Explode();
        Destroy();
        if (Brightloom::Text* text = FindLevelObject<Brightloom::Text>("ward" + number + "CD"))
            text->Destroy();
        if (Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("EHP" + number))
            bar->Destroy();
    }
}

void WardClass::Explode()
{
    Brightloom::ParticleSystem* source = FindLevelObject<Brightloom::ParticleSystem>("masterExplode");
    Brightloom::Layer* layer = GetLayer();
    if (!source || !layer)
        return;
    Core::Ptr<Core::Object> copy(source->Clone());
    // A null clone ends here as well, since dynamic_cast of a null pointer gives null.
    auto* explosion = dynamic_cast<Brightloom::ParticleSystem*>(copy.Get());
    if (!explosion)
        return;
    explosion->SetRecycleParticles(false);
    explosion->SetPosition(GetPosition());
    explosion->SetName("explode");
    explosion->Reset();
    explosion->SetLifeTime(2.0f);
    layer->AddGameObject(explosion);
}
