// "startBSM": the start button "startB" (Up arrow chooses it, Return presses it). Its release starts
// "level1": the halves of the menu picture slide apart under the loading picture for 0.3 s, then
// the level changes.
#include "game/Varrowind_CursorClass_StateTable.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kStartB[] = "startB";

using C = CursorClass;
constexpr int kUp = C::kKeyUp;

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kStartB>,
     .transitions = {{{3, &C::IsOverAndLeftReleased<kStartB>}, {1, &C::IsNotOver<kStartB>}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kStartB, 0>,
     .update = &C::ShowHoverLook<kStartB>,
     .transitions = {{{0, &C::IsOverAndLeftWentDown<kStartB>}, {4, &C::IsAnyKeyTriggered<kUp>},
                      {2, &C::IsMainMenuClosed}}}},
    {.name = "NOTHING", .transitions = {{{1, &C::IsMainMenuOpen}}}},
    {.name = "RELEASE",
     .minimumTime = 0.3f,
     .enter = &C::StartFirstLevel,
     .update = &C::OpenForStart,
     .exit = &C::GoToFirstLevel,
     .transitions = {{{1, &C::AlwaysTrue}}}},
    {.name = "UPKEY",
     .enter = &C::ShowFrame<kStartB, 1>,
     .transitions = {{{3, &C::IsReturnTriggered},
                      {1, &C::IsAnyKeyTriggered<C::kKeyLeft, C::kKeyRight, C::kKeyC, C::kKeyDown>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildStartBSM(CursorClass* owner)
{
    return BuildCursorMachine(owner, {"startBSM", 2, kRows, "Varrowind_CursorClass_startBSM_StateMachine"});
}

// A start always begins a fresh match on the small board, whether it came by a click or by Return
// with the pointer elsewhere: a board left over from a larger level would not fit level1.
void CursorClass::StartFirstLevel(float)
{
    if (MyGame* game = MyGame::GetInstance()) {
        game->ResetGameState();
        game->SetSmallBoard();
    }
    PlaySound("sClick");
    startSlide.Restart();
}

void CursorClass::OpenForStart(float dt)
{
    const float distance = 13.0f * static_cast<float>(startSlide.Advance(dt));
    if (distance > 0.0f) {
        if (Brightloom::Sprite* lframe = FindLevelObject<Brightloom::Sprite>("lframe"))
            lframe->SetPositionX(lframe->GetPositionX() - distance);
        if (Brightloom::Sprite* rframe = FindLevelObject<Brightloom::Sprite>("rframe"))
            rframe->SetPositionX(rframe->GetPositionX() + distance);
    }
    // Every update, so the fade of "trans" never gets more than one frame's step ahead.
    ShowLoadingPicture(0);
}

void CursorClass::GoToFirstLevel(float)
{
    GoToLevelNamed("level1");
}
