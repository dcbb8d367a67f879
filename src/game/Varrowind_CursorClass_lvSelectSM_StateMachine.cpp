// "lvSelectSM": the four level buttons "lv1btn" to "lv4btn" of the level-selection screen. Button n
// has its own "IDLE" (chosen), "PRESSED" and "RELEASE" states; "NOTHING" stands for none chosen. A
// button is chosen by hovering or by the keyboard's choice (CursorClass::selectedLevelButton); a
// click on it, or Return while it is chosen, resets the match, sets the level's board, shows its
// loading picture and changes to its level in the next update.
#include "game/Varrowind_CursorClass_StateTable.h"
#include "game/Varrowind_MyGame.h"

namespace {

// Named arrays are needed because a string literal cannot be a template argument; kButtons lists
// the same names for lookup by number.
constexpr char kLv1[] = "lv1btn";
constexpr char kLv2[] = "lv2btn";
constexpr char kLv3[] = "lv3btn";
constexpr char kLv4[] = "lv4btn";
constexpr const char* kButtons[] = {kLv1, kLv2, kLv3, kLv4};
constexpr const char* kLevels[] = {"level1", "level2", "level3", "level4"};

using C = CursorClass;

// The numbers are row indices and follow no pattern by button (IDLE1 is 8, IDLE3 is 9, IDLE2 is
// 10), so a state cannot be computed from its button's number.
enum : std::int32_t {
    kPressed3 = 0, kIdle4 = 1, kPressed4 = 2, kPressed1 = 3, kPressed2 = 4, kRelease4 = 5,
    kRelease3 = 6, kRelease2 = 7, kIdle1 = 8, kIdle3 = 9, kIdle2 = 10, kRelease1 = 11,
    kNothing = 12
};

// A click on button 2 runs NOTHING, IDLE2, PRESSED2, RELEASE2; Return goes from IDLE2 straight to
// RELEASE2. In each RELEASE state, enter prepares the match, update shows the loading picture and
// exit requests the level, so the picture is up before the change. NOTHING tries the buttons from
// 1 to 4: if the cursor is over button 3 while the keyboard's choice is button 1, IDLE1 wins.
constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED3",
     .enter = &C::ShowFrameZeroWhenOver<kLv3>,
     .transitions = {{{kIdle3, &C::IsNotOver<kLv3>}, {kRelease3, &C::IsOverAndLeftReleased<kLv3>}}}},
    {.name = "IDLE4",
     .enter = &C::ShowFrame<kLv4, 1>,
     .transitions = {{{kNothing, &C::IsLevelButtonLeft<4>}, {kPressed4, &C::IsOverAndLeftWentDown<kLv4>}, {kRelease4, &C::IsReturnTriggered}}}},
    {.name = "PRESSED4",
     .enter = &C::ShowFrameZeroWhenOver<kLv4>,
     .transitions = {{{kIdle4, &C::IsNotOver<kLv4>}, {kRelease4, &C::IsOverAndLeftReleased<kLv4>}}}},
    {.name = "PRESSED1",
     .enter = &C::ShowFrameZeroWhenOver<kLv1>,
     .transitions = {{{kRelease1, &C::IsOverAndLeftReleased<kLv1>}, {kIdle1, &C::IsNotOver<kLv1>}}}},
    {.name = "PRESSED2",
     .enter = &C::ShowFrameZeroWhenOver<kLv2>,
     .transitions = {{{kIdle2, &C::IsNotOver<kLv2>}, {kRelease2, &C::IsOverAndLeftReleased<kLv2>}}}},
    {.name = "RELEASE4",
     .enter = &C::StartLargeLevel,
     .update = &C::ShowLevelLoading<4>,
     .exit = &C::GoToPlayableLevel<4>,
     .transitions = {{{kIdle4, &C::AlwaysTrue}}}},
    {.name = "RELEASE3",
     .enter = &C::StartMediumLevel,
     .update = &C::ShowLevelLoading<3>,
     .exit = &C::GoToPlayableLevel<3>,
     .transitions = {{{kIdle3, &C::AlwaysTrue}}}},
    {.name = "RELEASE2",
     .enter = &C::StartMediumLevel,
     .update = &C::ShowLevelLoading<2>,
     .exit = &C::GoToPlayableLevel<2>,
     .transitions = {{{kIdle2, &C::AlwaysTrue}}}},
    {.name = "IDLE1",
     .enter = &C::ShowFrame<kLv1, 1>,
     .transitions = {{{kPressed1, &C::IsOverAndLeftWentDown<kLv1>}, {kNothing, &C::IsLevelButtonLeft<1>}, {kRelease1, &C::IsReturnTriggered}}}},
    {.name = "IDLE3",
     .enter = &C::ShowFrame<kLv3, 1>,
     .transitions = {{{kNothing, &C::IsLevelButtonLeft<3>}, {kPressed3, &C::IsOverAndLeftWentDown<kLv3>}, {kRelease3, &C::IsReturnTriggered}}}},
    {.name = "IDLE2",
     .enter = &C::ShowFrame<kLv2, 1>,
     .transitions = {{{kNothing, &C::IsLevelButtonLeft<2>}, {kPressed2, &C::IsOverAndLeftWentDown<kLv2>}, {kRelease2, &C::IsReturnTriggered}}}},
    {.name = "RELEASE1",
     .enter = &C::StartSmallLevel,
     .update = &C::ShowLevelLoading<1>,
     .exit = &C::GoToPlayableLevel<1>,
     .transitions = {{{kIdle1, &C::AlwaysTrue}}}},
    {.name = "NOTHING",
     .enter = &C::ShowNoLevelButton,
     .transitions = {{{kIdle1, &C::IsLevelButtonChosen<1>},
                      {kIdle2, &C::IsLevelButtonChosen<2>},
                      {kIdle3, &C::IsLevelButtonChosen<3>},
                      {kIdle4, &C::IsLevelButtonChosen<4>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildLvSelectSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"lvSelectSM", kNothing, kRows, "Varrowind_CursorClass_lvSelectSM_StateMachine"});
}

// A button is left only when neither the cursor nor the keyboard holds it. The keyboard's choice
// counts from zero, so for button 3 it is compared with 2. kRows takes the address of these
// templates further up, so their definitions have to stay in this file to be instantiated.
template <int N>
bool CursorClass::IsLevelButtonLeft(float)
{
    return !IsOverSprite(kButtons[N - 1]) && selectedLevelButton != N - 1;
}

template <int N>
bool CursorClass::IsLevelButtonChosen(float)
{
    // The main menu has to be closed first; otherwise a keyboard choice already stored would light
    // a level button behind it.
    return !mainMenuOpen && (IsOverSprite(kButtons[N - 1]) || selectedLevelButton == N - 1);
}

// The IDLE states set frame 1 and have no exit callback to undo it, so all four buttons are reset
// here, whichever was chosen last.
void CursorClass::ShowNoLevelButton(float)
{
    for (const char* button : kButtons)
        SetSpriteFrame(button, 0, true);
}

void CursorClass::StartSmallLevel(float)
{
    if (MyGame* game = MyGame::GetInstance()) {
        // The board is set after the reset, so the reset cannot undo the choice. Without a game
        // object only the sound is played.
        game->ResetGameState();
        game->SetSmallBoard();
    }
    PlaySound("sClick");
}

// Levels 2 and 3 share the medium board.
void CursorClass::StartMediumLevel(float)
{
    if (MyGame* game = MyGame::GetInstance()) {
        game->ResetGameState();
        game->SetMediumBoard();
    }
    PlaySound("sClick");
}

void CursorClass::StartLargeLevel(float)
{
    if (MyGame* game = MyGame::GetInstance()) {
        game->ResetGameState();
        game->SetLargeBoard();
    }
    PlaySound("sClick");
}

// Pictures are numbered from zero: level 1 shows picture 0, level 4 picture 3.
template <int N>
void CursorClass::ShowLevelLoading(float)
{
    ShowLoadingPicture(N - 1);
}

// As the exit callback this runs once, on the way from RELEASE to IDLE. For N = 4 it requests
// kLevels[3], "level4".
template <int N>
void CursorClass::GoToPlayableLevel(float)
{
    GoToLevelNamed(kLevels[N - 1]);
}
