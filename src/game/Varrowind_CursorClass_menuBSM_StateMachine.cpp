// "menuBSM": the menu button "menuB" of a playable level. Its release pauses the board and asks
// whether to return to the main menu: the panel "rtmmC" with the answers "yesB" and "noB".
#include "game/Varrowind_CursorClass_Overlays.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kMenuB[] = "menuB";

using C = CursorClass;

enum : std::int32_t { kPressed = 0, kRelease = 1, kIdle = 2 };

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kMenuB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kMenuB>}, {kIdle, &C::IsNotOver<kMenuB>}}}},
    {.name = "RELEASE", .enter = &C::AskToReturnToMenu, .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kMenuB, 0>,
     .update = &C::ShowHoverLook<kMenuB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kMenuB>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildMenuBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"menuBSM", kIdle, kRows, "Varrowind_CursorClass_menuBSM_StateMachine"});
}

void CursorClass::AskToReturnToMenu(float)
{
    if (MyGame* game = MyGame::GetInstance())
        game->boardPaused = true;
    mainMenuConfirmOpen = true;
    VarrowindOverlays::ShowAt("rtmmC", 0.0f, 0.0f);
    // The answers stay hidden until the cursor is over them ("yesBSM", "noBSM").
    VarrowindOverlays::ShowAt("yesB", -172.0f, -46.0f);
    VarrowindOverlays::Show("yesB", false);
    VarrowindOverlays::ShowAt("noB", 146.0f, -46.0f);
    VarrowindOverlays::Show("noB", false);
    PlaySound("sClick");
}
