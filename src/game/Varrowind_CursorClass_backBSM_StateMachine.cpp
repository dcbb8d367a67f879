// "backBSM": the back button "backB" of the help screen. Its release closes the screen and resumes
// the board. The button goes back where the level built it: the back button's machine runs on
// every overlay screen, and a hidden button left at its help-screen spot would resume the board
// from under a confirmation or an end screen.
#include "game/Varrowind_CursorClass_Overlays.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kBackB[] = "backB";

using C = CursorClass;

enum : std::int32_t { kPressed = 0, kRelease = 1, kIdle = 2 };

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kBackB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kBackB>}, {kIdle, &C::IsNotOver<kBackB>}}}},
    {.name = "RELEASE", .enter = &C::CloseHelp, .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kBackB, 0>,
     .update = &C::ShowHoverLook<kBackB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kBackB>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildBackBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"backBSM", kIdle, kRows, "Varrowind_CursorClass_backBSM_StateMachine"});
}

void CursorClass::CloseHelp(float)
{
    if (IsOverSprite(kBackB)) {
        if (MyGame* game = MyGame::GetInstance())
            game->boardPaused = false;
        VarrowindOverlays::Show(kBackB, false);
        PutBackWhereBuilt(kBackB);
        if (Brightloom::Sprite* page = FindLevelObject<Brightloom::Sprite>("insObjective")) {
            page->SetVisible(false);
            page->Pause();
        }
    }
    PlaySound("sBack");
}
