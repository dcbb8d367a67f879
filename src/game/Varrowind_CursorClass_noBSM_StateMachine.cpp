// "noBSM": the answer "noB" of both confirmations. It shows only while the cursor is over it. Its
// release closes the confirmation and resumes the board. Both answers go back where the level
// built them: their machines run on every overlay screen, and hidden answers left on the panel's
// spots would answer on the help page and the end screens.
#include "game/Varrowind_CursorClass_Overlays.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kNoB[] = "noB";

using C = CursorClass;

enum : std::int32_t { kPressed = 0, kRelease = 1, kIdle = 2 };

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowPressedAnswer<kNoB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kNoB>}, {kIdle, &C::IsNotOver<kNoB>}}}},
    {.name = "RELEASE", .enter = &C::AnswerNo, .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::HideAnswer<kNoB>,
     .update = &C::ShowAnswerWhileOver<kNoB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kNoB>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildNoBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"noBSM", kIdle, kRows, "Varrowind_CursorClass_noBSM_StateMachine"});
}

void CursorClass::AnswerNo(float)
{
    if (MyGame* game = MyGame::GetInstance())
        game->boardPaused = false;
    restartConfirmOpen = false;
    mainMenuConfirmOpen = false;
    for (const char* name : {"rtmmC", "restartC", "yesB", "noB"})
        VarrowindOverlays::Show(name, false);
    PutBackWhereBuilt("yesB");
    PutBackWhereBuilt(kNoB);
    PlaySound("sBack");
}
