// "yesBSM": the answer "yesB" of both confirmations. It shows only while the cursor is over it.
// Its release covers the screen with the loading picture; in the next update the confirmed
// action runs: the level starts again, or the main menu comes.
#include "game/Varrowind_CursorClass_Overlays.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kYesB[] = "yesB";

using C = CursorClass;

enum : std::int32_t { kPressed = 0, kRelease = 1, kIdle = 2 };

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowPressedAnswerWhenOver<kYesB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kYesB>}, {kIdle, &C::IsNotOver<kYesB>}}}},
    {.name = "RELEASE",
     .update = &C::ShowLoadingForYes,
     .exit = &C::CarryOutYes,
     .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::HideAnswer<kYesB>,
     .update = &C::ShowAnswerWhileOver<kYesB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kYesB>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildYesBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"yesBSM", kIdle, kRows, "Varrowind_CursorClass_yesBSM_StateMachine"});
}

// The main menu's picture, as on every way to the menu.
void CursorClass::ShowLoadingForYes(float)
{
    ShowLoadingPicture(1);
}

// Neither flag is cleared: the level changes in the next frame and its cursor starts afresh.
void CursorClass::CarryOutYes(float)
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;
    if (restartConfirmOpen) {
        game->ResetGameState();
        game->boardPaused = false;
        game->RestartLevel();
    }
    if (mainMenuConfirmOpen) {
        game->ResetGameState();
        game->boardPaused = false;
        game->GoToLevel(std::string("Menu"));
    }
}
