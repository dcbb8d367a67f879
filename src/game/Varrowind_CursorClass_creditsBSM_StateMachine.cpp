// "creditsBSM": the credits button "creditsB" (C chooses it, Return presses it). Its release shows
// the credits picture and the back button and slides the halves of the menu picture apart.
#include "game/Varrowind_CursorClass_StateTable.h"

namespace {

constexpr char kCreditsB[] = "creditsB";

using C = CursorClass;

// The values are row indices into kRows: CKEY is the second row and therefore 1. Moving a row
// means renumbering here.
enum : std::int32_t { kPressed = 0, kCKey = 1, kRelease = 2, kNothing = 3, kIdle = 4 };

// CKEY has no update callback, so the chosen look stays although the cursor is elsewhere; IDLE
// would set it back to frame 0. RELEASE lasts one second to give its update time to slide the
// halves. It then falls to IDLE, which passes on to NOTHING because the main menu is closed by
// then.
constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kCreditsB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kCreditsB>}, {kIdle, &C::IsNotOver<kCreditsB>}}}},
    {.name = "CKEY",
     .enter = &C::ShowFrame<kCreditsB, 1>,
     .transitions = {{{kRelease, &C::IsReturnTriggered},
                      {kIdle, &C::IsAnyKeyTriggered<C::kKeyLeft, C::kKeyDown, C::kKeyRight, C::kKeyUp>}}}},
    {.name = "RELEASE",
     .minimumTime = 1.0f,
     .enter = &C::ShowCredits,
     .update = &C::SlideOutForCredits,
     .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "NOTHING", .transitions = {{{kIdle, &C::IsMainMenuOpen}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kCreditsB, 0>,
     .update = &C::ShowHoverLook<kCreditsB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kCreditsB>}, {kCKey, &C::IsAnyKeyTriggered<C::kKeyC>},
                      {kNothing, &C::IsMainMenuClosed}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildCreditsBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"creditsBSM", kNothing, kRows, "Varrowind_CursorClass_creditsBSM_StateMachine"});
}

// Return can lead here from CKEY, so nothing in this callback depends on the cursor being over the
// button.
void CursorClass::ShowCredits(float)
{
    SetSpriteFrame("background", 1, true);
    MoveSprite("mmBackB", 0.0f, -200.0f);
    PlaySound("sClick");
    mainMenuOpen = false;
    // The clock starts anew for each opening, before the first update of RELEASE advances it.
    creditsSlide.Restart();
}

void CursorClass::SlideOutForCredits(float dt)
{
    SlideHalvesApart(creditsSlide.Advance(dt), 650.0f);
}
