// "quitBSM": the quit button "quitB" and Escape end the program. The button does not move with the
// screens and the machine has no resting state, so both work on every screen of the menu.
#include "app/Engine_Application.h"
#include "game/Varrowind_CursorClass_StateTable.h"

namespace {

constexpr char kQuitB[] = "quitB";

using C = CursorClass;

enum : std::int32_t { kRelease = 0, kIdle = 1, kPressed = 2 };

constexpr CursorStateRow kRows[] = {
    {.name = "RELEASE", .minimumTime = 0.3f, .enter = &C::QuitGame, .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kQuitB, 0>,
     .update = &C::ShowHoverLook<kQuitB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kQuitB>}, {kRelease, &C::IsAnyKeyTriggered<C::kKeyEscape>}}}},
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kQuitB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kQuitB>}, {kIdle, &C::IsNotOver<kQuitB>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildQuitBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"quitBSM", kIdle, kRows, "Varrowind_CursorClass_quitBSM_StateMachine"});
}

// The main loop ends at its next message pump.
void CursorClass::QuitGame(float)
{
    Engine::Application::Exit();
}
