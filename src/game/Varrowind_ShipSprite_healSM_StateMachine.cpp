// "healSM": ship 2 may heal while it is selected and nothing is in flight; one heal per passage
// through "Heal", which it leaves shortly after the heal or when the selection ends.
#include "game/Varrowind_MyGame.h"
#include "game/Varrowind_ShipSprite.h"

namespace {

using ShipState = Brightloom::State<ShipSprite>;
using ShipStateBase = Brightloom::StateBase<ShipSprite>;

enum : std::int32_t { kNotHeal = 0, kHeal = 1 };

} // namespace

Core::Ptr<Brightloom::StateMachine<ShipSprite>> ShipSprite::BuildHealSM(ShipSprite* owner)
{
    std::vector<Core::Ptr<ShipState>> states;
    for (int i = 0; i < 2; ++i)
        states.emplace_back(VW_NEW(Varrowind_ShipSprite_healSM_StateMachine) ShipState(0.0f));

    ShipState& notHeal = *states[kNotHeal];
    notHeal.SetName("notHeal");
    notHeal.SetEnterCallback(&ShipSprite::EnterNotHeal);
    notHeal.AddTransition(kHeal, &ShipSprite::CanStartHeal, 0.0f);

    ShipState& heal = *states[kHeal];
    heal.SetName("Heal");
    heal.SetEnterCallback(&ShipSprite::EnterHeal);
    heal.AddTransition(kNotHeal, &ShipSprite::IsHealOver, 0.05f);

    std::vector<ShipStateBase*> list;
    for (const Core::Ptr<ShipState>& state : states)
        list.push_back(state.Get());
    Core::Ptr<Brightloom::StateMachine<ShipSprite>> machine =
        VW_NEW(Varrowind_ShipSprite_healSM_StateMachine) Brightloom::StateMachine<ShipSprite>(list, kNotHeal, 0.0f, owner);
    machine->SetName("healSM");
    return machine;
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
