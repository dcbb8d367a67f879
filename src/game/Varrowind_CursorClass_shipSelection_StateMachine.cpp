// "shipSelection": which of "ship1" to "ship3" is selected. A left press on a ship selects it
// (three is preferred to one, one to two, when the cursor touches several); a right press anywhere,
// or anything that clears MyGame::shipSelected (the end-turn button, a fresh match), ends the
// selection in the next update, and deselection is tried before any pick. The selected ship plays
// its selection look and the marker "selection" shows the look of that ship.
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_CursorClass_StateTable.h"
#include "game/Varrowind_CursorClass_TurnControls.h"
#include "game/Varrowind_MyGame.h"
#include "input/Input_Mouse.h"

namespace {

constexpr char kShip1[] = "ship1";
constexpr char kShip2[] = "ship2";
constexpr char kShip3[] = "ship3";

using C = CursorClass;

enum : std::int32_t { kSelected2 = 0, kSelected1 = 1, kSelected3 = 2, kUnselected = 3 };

// The picks come from the table; each ship state's deselection is put in front of them below.
constexpr CursorStateRow kRows[] = {
    {.name = "ship2",
     .transitions = {{{kSelected1, &C::IsOverAndLeftWentDown<kShip1>}, {kSelected3, &C::IsOverAndLeftWentDown<kShip3>}}}},
    {.name = "ship1",
     .transitions = {{{kSelected2, &C::IsOverAndLeftWentDown<kShip2>}, {kSelected3, &C::IsOverAndLeftWentDown<kShip3>}}}},
    {.name = "ship3",
     .transitions = {{{kSelected1, &C::IsOverAndLeftWentDown<kShip1>}, {kSelected2, &C::IsOverAndLeftWentDown<kShip2>}}}},
    {.name = "unselected",
     .transitions = {{{kSelected3, &C::IsOverAndLeftWentDown<kShip3>},
                      {kSelected1, &C::IsOverAndLeftWentDown<kShip1>},
                      {kSelected2, &C::IsOverAndLeftWentDown<kShip2>}}}},
};

bool Deselect(CursorClass&, float)
{
    Input::Mouse* mouse = Input::GetMouse();
    if (mouse && mouse->IsTriggered(2))
        return true;
    const MyGame* game = MyGame::GetInstance();
    return game && !game->shipSelected;
}

// Ship n selected: the marker shows that ship's look (animation n - 1), the ship plays from
// frame 7 and rests on 8 (the ships' update pauses it there).
void Select(int n, const char* shipName)
{
    if (MyGame* game = MyGame::GetInstance())
        game->selectedShip = n;
    if (Brightloom::Sprite* marker = FindLevelObject<Brightloom::Sprite>("selection")) {
        marker->SetCurrentAnimationIndex(n == 1 ? 0 : n == 2 ? 1 : 2, true);
        marker->SetVisible(true);
    }
    if (Brightloom::Sprite* ship = FindLevelObject<Brightloom::Sprite>(shipName)) {
        ship->SetCurrentFrameIndex(7, true);
        ship->Play(true);
    }
}

// The ship back to its idle look, paused.
void Release(const char* shipName)
{
    if (Brightloom::Sprite* ship = FindLevelObject<Brightloom::Sprite>(shipName)) {
        ship->SetCurrentFrameIndex(6, true);
        ship->Pause();
    }
}

void EnterShip2(CursorClass&, float)
{
    if (MyGame* game = MyGame::GetInstance())
        game->clickCount = 0;
    Select(2, kShip2);
}

// Selecting ship 1 or 3 leaves the click count alone; only ship 2's heal reads it.
void EnterShip1(CursorClass&, float)
{
    Select(1, kShip1);
}

void EnterShip3(CursorClass&, float)
{
    Select(3, kShip3);
}

void EnterUnselected(CursorClass&, float)
{
    if (MyGame* game = MyGame::GetInstance()) {
        game->clickCount = 0;
        game->selectedShip = 0;
        game->shipSelected = false;
    }
    if (Brightloom::Sprite* marker = FindLevelObject<Brightloom::Sprite>("selection"))
        marker->SetVisible(false);
}

void ExitUnselected(CursorClass&, float)
{
    if (MyGame* game = MyGame::GetInstance())
        game->shipSelected = true;
}

} // namespace

Core::Ptr<CursorClass::Machine> BuildShipSelection(CursorClass* owner)
{
    Core::Ptr<CursorClass::Machine> machine = Brightloom::BuildMachine<CursorClass>(
        owner, {"shipSelection", kUnselected, kRows, "Varrowind_CursorClass_shipSelection_StateMachine"});
    using Callback = CursorClass::Machine::Callback;
    struct ShipState {
        std::int32_t index;
        Callback enter;
        const char* ship;
    };
    const ShipState ships[] = {{kSelected2, &EnterShip2, kShip2}, {kSelected1, &EnterShip1, kShip1},
                               {kSelected3, &EnterShip3, kShip3}};
    for (const ShipState& s : ships) {
        auto* state = static_cast<Brightloom::State<CursorClass>*>(machine->GetState(s.index));
        state->SetEnterCallback(s.enter);
        const char* ship = s.ship;
        state->SetExitCallback([ship](CursorClass&, float) { Release(ship); });
        auto& transitions = state->GetTransitions();
        transitions.insert(transitions.begin(), {kUnselected, &Deselect, 0.0f, 0.0f});
    }
    Brightloom::StateBase<CursorClass>* unselected = machine->GetState(kUnselected);
    unselected->SetEnterCallback(&EnterUnselected);
    unselected->SetExitCallback(&ExitUnselected);
    return machine;
}
