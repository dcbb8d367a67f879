// "endTurnBSM": the standard button on "endTurn". Its release over the button ends the player's
// turn whatever the state of the turn: no moves left, no ship selected. The ships hand the turn to
// the enemies once nothing is in flight, and the selection ends in the next update.
#include "game/Varrowind_CursorClass_StateTable.h"
#include "game/Varrowind_CursorClass_TurnControls.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kEndTurn[] = "endTurn";

using C = CursorClass;

enum : std::int32_t { kRelease = 0, kPressed = 1, kIdle = 2 };

constexpr CursorStateRow kRows[] = {
    // The enter action is the machine's own (EndTurn below); no sound.
    {.name = "RELEASE", .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kEndTurn>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kEndTurn>}, {kIdle, &C::IsNotOver<kEndTurn>}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kEndTurn, 0>,
     .update = &C::ShowHoverLook<kEndTurn>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kEndTurn>}}}},
};

void EndTurn(CursorClass& cursor, float)
{
    if (!cursor.IsOverSprite(kEndTurn))
        return;
    if (MyGame* game = MyGame::GetInstance()) {
        game->shipSelected = false;
        game->movesLeft = 0;
    }
}

} // namespace

Core::Ptr<CursorClass::Machine> BuildEndTurnBSM(CursorClass* owner)
{
    Core::Ptr<CursorClass::Machine> machine =
        Brightloom::BuildMachine<CursorClass>(owner, {"endTurnBSM", kIdle, kRows, "Varrowind_CursorClass_endTurnBSM_StateMachine"});
    machine->GetState(kRelease)->SetEnterCallback(&EndTurn);
    return machine;
}
