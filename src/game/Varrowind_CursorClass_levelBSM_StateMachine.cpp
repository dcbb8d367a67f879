// "levelBSM": the level-selection button "levelB" (Right arrow chooses it, Return presses it). Its
// release brings the four level buttons and the back button into view and slides the halves of
// the menu picture apart.
#include "game/Varrowind_CursorClass_StateTable.h"

namespace {

constexpr char kLevelB[] = "levelB";

using C = CursorClass;

// The values follow the row order of kRows, which differs from that of the other menu buttons, so
// numbers cannot be carried over between machines.
enum : std::int32_t { kRightKey = 0, kNothing = 1, kIdle = 2, kRelease = 3, kPressed = 4 };

// Transitions are tried in order. In RIGHTKEY the other choice keys come before Return, so if both
// go down in the same update the button is given up and not pressed. RELEASE is held for one
// second while its update slides the halves apart.
constexpr CursorStateRow kRows[] = {
    {.name = "RIGHTKEY",
     .enter = &C::ShowFrame<kLevelB, 1>,
     .transitions = {{{kIdle, &C::IsAnyKeyTriggered<C::kKeyLeft, C::kKeyDown, C::kKeyC, C::kKeyUp>},
                      {kRelease, &C::IsReturnTriggered}}}},
    {.name = "NOTHING", .transitions = {{{kIdle, &C::IsMainMenuOpen}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kLevelB, 0>,
     .update = &C::ShowHoverLook<kLevelB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kLevelB>}, {kRightKey, &C::IsAnyKeyTriggered<C::kKeyRight>},
                      {kNothing, &C::IsMainMenuClosed}}}},
    {.name = "RELEASE",
     .minimumTime = 1.0f,
     .enter = &C::OpenLevelSelection,
     .update = &C::SlideOutForLevels,
     .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kLevelB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kLevelB>}, {kIdle, &C::IsNotOver<kLevelB>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildLevelBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"levelBSM", kNothing, kRows, "Varrowind_CursorClass_levelBSM_StateMachine"});
}

// The level buttons stand in one column, 65 apart: 95, 30, -35, -100.
void CursorClass::OpenLevelSelection(float)
{
    MoveSprite("mmBackB", 0.0f, -200.0f);
    MoveSprite("lv1btn", 0.0f, 95.0f);
    MoveSprite("lv2btn", 0.0f, 30.0f);
    MoveSprite("lv3btn", 0.0f, -35.0f);
    MoveSprite("lv4btn", 0.0f, -100.0f);
    PlaySound("sClick");
    // Closing the main menu sends the menu buttons' machines from IDLE to NOTHING, and it is also
    // what allows "lvSelectSM" to choose a level button.
    mainMenuOpen = false;
    levelSelectOpen = true;
    levelSlide.Restart();
}

void CursorClass::SlideOutForLevels(float dt)
{
    // Advance turns the elapsed time into a number of steps, so a slow frame makes up for several
    // at once.
    SlideHalvesApart(levelSlide.Advance(dt), 550.0f);
}
