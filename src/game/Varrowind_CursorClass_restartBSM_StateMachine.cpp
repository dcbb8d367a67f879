// "restartBSM": the restart button "restartB" of a playable level. Its release pauses the board
// and asks whether to start the level again: the panel "restartC" with the answers "yesB" and "noB".
#include "game/Varrowind_CursorClass_Overlays.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kRestartB[] = "restartB";

using C = CursorClass;

enum : std::int32_t { kPressed = 0, kRelease = 1, kIdle = 2 };

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kRestartB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kRestartB>}, {kIdle, &C::IsNotOver<kRestartB>}}}},
    {.name = "RELEASE", .enter = &C::AskToRestart, .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kRestartB, 0>,
     .update = &C::ShowHoverLook<kRestartB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kRestartB>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildRestartBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"restartBSM", kIdle, kRows, "Varrowind_CursorClass_restartBSM_StateMachine"});
}

void CursorClass::AskToRestart(float)
{
    if (MyGame* game = MyGame::GetInstance())
        game->boardPaused = true;
    restartConfirmOpen = true;
    VarrowindOverlays::ShowAt("restartC", 0.0f, 0.0f);
    // The answers stay hidden until the cursor is over them ("yesBSM", "noBSM").
    VarrowindOverlays::ShowAt("yesB", -172.0f, -46.0f);
    VarrowindOverlays::Show("yesB", false);
    VarrowindOverlays::ShowAt("noB", 146.0f, -46.0f);
    VarrowindOverlays::Show("noB", false);
    PlaySound("sClick");
}
