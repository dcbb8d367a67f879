// "optionBSM": the options button "optionB" (Left arrow chooses it, Return presses it). Its release
// slides the halves of the menu picture apart for a second, then shows the options screen: the
// full-screen and music toggles and the back button.
#include "game/Varrowind_CursorClass_StateTable.h"

namespace {

constexpr char kOptionB[] = "optionB";

using C = CursorClass;

enum : std::int32_t { kPressed = 0, kLeftKey = 1, kNothing = 2, kRelease = 3, kIdle = 4 };

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kOptionB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kOptionB>}, {kIdle, &C::IsNotOver<kOptionB>}}}},
    {.name = "LEFTKEY",
     .enter = &C::ShowFrame<kOptionB, 1>,
     .transitions = {{{kIdle, &C::IsAnyKeyTriggered<C::kKeyDown, C::kKeyRight, C::kKeyC, C::kKeyUp>},
                      {kRelease, &C::IsReturnTriggered}}}},
    {.name = "NOTHING", .transitions = {{{kIdle, &C::IsMainMenuOpen}}}},
    {.name = "RELEASE",
     .minimumTime = 1.0f,
     .enter = &C::OpenOptions,
     .update = &C::SlideOutForOptions,
     .exit = &C::ShowOptions,
     .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kOptionB, 0>,
     .update = &C::ShowHoverLook<kOptionB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kOptionB>}, {kLeftKey, &C::IsAnyKeyTriggered<C::kKeyLeft>},
                      {kNothing, &C::IsMainMenuClosed}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildOptionBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"optionBSM", kNothing, kRows, "Varrowind_CursorClass_optionBSM_StateMachine"});
}

void CursorClass::OpenOptions(float)
{
    PlaySound("sClick");
    mainMenuOpen = false;
    optionSlide.Restart();
}

void CursorClass::SlideOutForOptions(float dt)
{
    SlideHalvesApart(optionSlide.Advance(dt), 550.0f);
}

// The page is not a level-selection page, so `levelSelectOpen` stays as it is.
void CursorClass::ShowOptions(float)
{
    SetSpriteFrame("background", 2, true);
    MoveSprite("fsBtn", 90.0f, 45.0f);
    MoveSprite("audioBtn", 90.0f, -30.0f);
    MoveSprite("mmBackB", 0.0f, -200.0f);
}
