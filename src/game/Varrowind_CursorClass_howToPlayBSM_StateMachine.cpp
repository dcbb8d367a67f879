// "howToPlayBSM": the how-to-play button "howToPlayB" (Down arrow chooses it, Return presses it).
// Its release starts the page's animation and slides the halves of the menu picture apart; once
// the right half is out of the way the page, with the back button mounted on it, comes into view.
#include "game/Varrowind_CursorClass_StateTable.h"

namespace {

constexpr char kHowToPlayB[] = "howToPlayB";

using C = CursorClass;

enum : std::int32_t { kDownKey = 0, kPressed = 1, kNothing = 2, kRelease = 3, kIdle = 4 };

constexpr CursorStateRow kRows[] = {
    {.name = "DOWNKEY",
     .enter = &C::ShowFrame<kHowToPlayB, 1>,
     .transitions = {{{kRelease, &C::IsReturnTriggered},
                      {kIdle, &C::IsAnyKeyTriggered<C::kKeyLeft, C::kKeyRight, C::kKeyC, C::kKeyUp>}}}},
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kHowToPlayB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kHowToPlayB>}, {kIdle, &C::IsNotOver<kHowToPlayB>}}}},
    {.name = "NOTHING", .transitions = {{{kIdle, &C::IsMainMenuOpen}}}},
    {.name = "RELEASE",
     .minimumTime = 1.0f,
     .enter = &C::StartHowToPlay,
     .update = &C::SlideOutAndShowPage,
     .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kHowToPlayB, 0>,
     .update = &C::ShowHoverLook<kHowToPlayB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kHowToPlayB>}, {kDownKey, &C::IsAnyKeyTriggered<C::kKeyDown>},
                      {kNothing, &C::IsMainMenuClosed}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildHowToPlayBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"howToPlayBSM", kNothing, kRows, "Varrowind_CursorClass_howToPlayBSM_StateMachine"});
}

void CursorClass::StartHowToPlay(float)
{
    if (Brightloom::Sprite* page = FindLevelObject<Brightloom::Sprite>("howToPlay")) {
        page->SetVisible(true);
        page->GoToFirstFrame(true);
        page->Play(true);
    }
    PlaySound("sClick");
    mainMenuOpen = false;
    howToPlaySlide.Restart();
}

// From the main menu the right half reaches 650 in the 44th step and the page comes in the 45th.
void CursorClass::SlideOutAndShowPage(float dt)
{
    const int steps = howToPlaySlide.Advance(dt);
    Brightloom::Sprite* lframe = FindLevelObject<Brightloom::Sprite>("lframe");
    Brightloom::Sprite* rframe = FindLevelObject<Brightloom::Sprite>("rframe");
    for (int i = 0; i < steps; ++i) {
        if (lframe && !(lframe->GetPositionX() < -650.0f))
            lframe->SetPositionX(lframe->GetPositionX() - 10.0f);
        if (!rframe)
            continue;
        if (rframe->GetPositionX() < 650.0f)
            rframe->SetPositionX(rframe->GetPositionX() + 10.0f);
        else
            MoveSprite("howToPlay", 0.0f, 0.0f);
    }
}
