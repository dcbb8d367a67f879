// "mainMenuBSM": the main-menu button "mainMenuB" of the victory and game-over screens. Its release
// covers the screen with the loading picture; in the next update the main menu is requested.
#include "game/Varrowind_CursorClass_Overlays.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kMainMenuB[] = "mainMenuB";

using C = CursorClass;

enum : std::int32_t { kPressed = 0, kRelease = 1, kIdle = 2 };

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kMainMenuB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kMainMenuB>}, {kIdle, &C::IsNotOver<kMainMenuB>}}}},
    {.name = "RELEASE",
     .enter = &C::StartMainMenu,
     .update = &C::ShowLoadingForMainMenu,
     .exit = &C::GoToMainMenu,
     .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kMainMenuB, 0>,
     .update = &C::ShowHoverLook<kMainMenuB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kMainMenuB>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildMainMenuBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(owner,
                              {"mainMenuBSM", kIdle, kRows, "Varrowind_CursorClass_mainMenuBSM_StateMachine"});
}

void CursorClass::StartMainMenu(float)
{
    PlaySound("sBack");
}

void CursorClass::ShowLoadingForMainMenu(float)
{
    ShowLoadingPicture(1);
}

void CursorClass::GoToMainMenu(float)
{
    if (MyGame* game = MyGame::GetInstance()) {
        game->ResetGameState();
        game->boardPaused = false;
        game->GoToLevel(std::string("Menu"));
    }
}
