// "startBSM": the start button "startB" (Up arrow chooses it, Return presses it). Its release starts
// "level1": the halves of the menu picture slide apart under the loading picture for 0.3 s, then
// the level changes.
#include "game/Varrowind_CursorClass_StateTable.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kStartB[] = "startB";

using C = CursorClass;
constexpr int kUp = C::kKeyUp;

enum : std::int32_t { kPressed = 0, kIdle = 1, kNothing = 2, kRelease = 3, kUpKey = 4 };

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kStartB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kStartB>}, {kIdle, &C::IsNotOver<kStartB>}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kStartB, 0>,
     .update = &C::ShowHoverLook<kStartB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kStartB>}, {kUpKey, &C::IsAnyKeyTriggered<kUp>},
                      {kNothing, &C::IsMainMenuClosed}}}},
    {.name = "NOTHING", .transitions = {{{kIdle, &C::IsMainMenuOpen}}}},
    {.name = "RELEASE",
     .minimumTime = 0.3f,
     .enter = &C::StartFirstLevel,
     .update = &C::OpenForStart,
     .exit = &C::GoToFirstLevel,
     .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "UPKEY",
     .enter = &C::ShowFrame<kStartB, 1>,
     .transitions = {{{kRelease, &C::IsReturnTriggered},
                      {kIdle, &C::IsAnyKeyTriggered<C::kKeyLeft, C::kKeyRight, C::kKeyC, C::kKeyDown>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildStartBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"startBSM", kNothing, kRows, "Varrowind_CursorClass_startBSM_StateMachine"});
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
