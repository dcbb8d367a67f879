// "playAgainBSM": the play-again button "playAgainB" of the victory and game-over screens. Its
// release covers the screen with the loading picture; in the next update the level starts again on
// the board bounds it was played with.
#include "game/Varrowind_CursorClass_Overlays.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kPlayAgainB[] = "playAgainB";

using C = CursorClass;

enum : std::int32_t { kPressed = 0, kRelease = 1, kIdle = 2 };

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kPlayAgainB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kPlayAgainB>}, {kIdle, &C::IsNotOver<kPlayAgainB>}}}},
    {.name = "RELEASE",
     .enter = &C::StartPlayAgain,
     .update = &C::ShowLoadingForPlayAgain,
     .exit = &C::PlayAgain,
     .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kPlayAgainB, 0>,
     .update = &C::ShowHoverLook<kPlayAgainB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kPlayAgainB>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildPlayAgainBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(owner,
                              {"playAgainBSM", kIdle, kRows, "Varrowind_CursorClass_playAgainBSM_StateMachine"});
}

void CursorClass::StartPlayAgain(float)
{
    PlaySound("sClick");
}

// The first level's picture, whichever level starts again.
void CursorClass::ShowLoadingForPlayAgain(float)
{
    ShowLoadingPicture(0);
}

void CursorClass::PlayAgain(float)
{
    if (MyGame* game = MyGame::GetInstance()) {
        game->ResetGameState();
        game->boardPaused = false;
        game->RestartLevel();
    }
}
