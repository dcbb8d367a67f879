// "healSM": ship 2 may heal while it is selected and nothing is in flight; one heal per passage
// through "Heal", which it leaves shortly after the heal or when the selection ends.
#include "game/Varrowind_MyGame.h"
#include "game/Varrowind_ShipSprite.h"

namespace {

enum : std::int32_t { kNotHeal = 0, kHeal = 1 };

constexpr Brightloom::StateRow<ShipSprite> kRows[] = {
    {.name = "notHeal",
     .enter = &ShipSprite::EnterNotHeal,
     .transitions = {{{kHeal, &ShipSprite::CanStartHeal}}}},
    {.name = "Heal",
     .enter = &ShipSprite::EnterHeal,
     .transitions = {{{kNotHeal, &ShipSprite::IsHealOver, 0.05f}}}},
};

} // namespace

Core::Ptr<Brightloom::StateMachine<ShipSprite>> ShipSprite::BuildHealSM(ShipSprite* owner)
{
    return Brightloom::BuildMachine<ShipSprite>(
        owner, {"healSM", kNotHeal, kRows, "Varrowind_ShipSprite_healSM_StateMachine"});
}

void ShipSprite::EnterNotHeal(float)
{
    healActive = false;
    healed = false;
}

void ShipSprite::EnterHeal(float)
{
    healActive = true;
}

bool ShipSprite::CanStartHeal(float)
{
    const MyGame* game = MyGame::GetInstance();
    return game && game->selectedShip == 2 && !game->shotInFlight;
}

bool ShipSprite::IsHealOver(float)
{
    const MyGame* game = MyGame::GetInstance();
    return healed || (game && !game->shipSelected);
}
