// "helpBSM": the help button "helpB" of a playable level. Its release pauses the board and opens
// the help screen: the instructions page "insObjective" from its first frame and the back button
// "backB" that closes it ("backBSM").
#include "game/Varrowind_CursorClass_Overlays.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kHelpB[] = "helpB";

using C = CursorClass;

enum : std::int32_t { kPressed = 0, kIdle = 1, kRelease = 2 };

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kHelpB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kHelpB>}, {kIdle, &C::IsNotOver<kHelpB>}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kHelpB, 0>,
     .update = &C::ShowHoverLook<kHelpB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kHelpB>}}}},
    {.name = "RELEASE", .enter = &C::OpenHelp, .transitions = {{{kIdle, &C::AlwaysTrue}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildHelpBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"helpBSM", kIdle, kRows, "Varrowind_CursorClass_helpBSM_StateMachine"});
}

void CursorClass::OpenHelp(float)
{
    if (IsOverSprite(kHelpB)) {
        if (MyGame* game = MyGame::GetInstance())
            game->boardPaused = true;
        if (Brightloom::Sprite* page = FindLevelObject<Brightloom::Sprite>("insObjective")) {
            page->SetVisible(true);
            page->GoToFirstFrame(true);
            page->Play(true);
            page->SetPositionXY(0.0f, -50.0f);
        }
        VarrowindOverlays::ShowAt("backB", -120.0f, -285.0f);
    }
    PlaySound("sClick");
}
