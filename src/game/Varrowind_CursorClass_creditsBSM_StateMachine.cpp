// "creditsBSM": the credits button "creditsB" (C chooses it, Return presses it). Its release shows
// the credits picture and the back button and slides the halves of the menu picture apart.
#include "game/Varrowind_CursorClass_StateTable.h"

namespace {

constexpr char kCreditsB[] = "creditsB";

using C = CursorClass;

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kCreditsB>,
     .transitions = {{{2, &C::IsOverAndLeftReleased<kCreditsB>}, {4, &C::IsNotOver<kCreditsB>}}}},
    {.name = "CKEY",
     .enter = &C::ShowFrame<kCreditsB, 1>,
     .transitions = {{{2, &C::IsReturnTriggered},
                      {4, &C::IsAnyKeyTriggered<C::kKeyLeft, C::kKeyDown, C::kKeyRight, C::kKeyUp>}}}},
    {.name = "RELEASE",
     .minimumTime = 1.0f,
     .enter = &C::ShowCredits,
     .update = &C::SlideOutForCredits,
     .transitions = {{{4, &C::AlwaysTrue}}}},
    {.name = "NOTHING", .transitions = {{{4, &C::IsMainMenuOpen}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kCreditsB, 0>,
     .update = &C::ShowHoverLook<kCreditsB>,
     .transitions = {{{0, &C::IsOverAndLeftWentDown<kCreditsB>}, {1, &C::IsAnyKeyTriggered<C::kKeyC>},
                      {3, &C::IsMainMenuClosed}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildCreditsBSM(CursorClass* owner)
{
    return BuildCursorMachine(owner, {"creditsBSM", 3, kRows, "Varrowind_CursorClass_creditsBSM_StateMachine"});
}

void CursorClass::ShowCredits(float)
{
    SetSpriteFrame("background", 1, true);
    MoveSprite("mmBackB", 0.0f, -200.0f);
    PlaySound("sClick");
    mainMenuOpen = false;
    creditsSlide.Restart();
}

void CursorClass::SlideOutForCredits(float dt)
{
    SlideHalvesApart(creditsSlide.Advance(dt), 650.0f);
}
