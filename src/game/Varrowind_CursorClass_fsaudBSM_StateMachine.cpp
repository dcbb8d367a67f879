// "fsaudBSM": the two toggles of the options screen, "fsBtn" (full screen or windowed) and
// "audioBtn" (music off or on). The machine remembers neither setting: each use flips the current
// one. The display flips on a release over the button and then rests two seconds of machine time;
// the music flips as soon as the press has been seen, without waiting for the release.
#include "game/Varrowind_CursorClass_StateTable.h"
#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Level.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kFsBtn[] = "fsBtn";
constexpr char kAudioBtn[] = "audioBtn";

using C = CursorClass;

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kFsBtn>,
     .transitions = {{{1, &C::IsOverAndLeftReleased<kFsBtn>}, {5, &C::IsNotOver<kFsBtn>}}}},
    {.name = "RELEASE", .minimumTime = 2.0f, .enter = &C::ToggleDisplay, .transitions = {{{5, &C::AlwaysTrue}}}},
    {.name = "PRESSED2",
     .enter = &C::ShowFrameZeroWhenOver<kAudioBtn>,
     .transitions = {{{3, &C::IsNotOver<kAudioBtn>}, {4, &C::AlwaysTrue}}}},
    {.name = "IDLE2",
     .enter = &C::ShowFrame<kAudioBtn, 1>,
     .transitions = {{{2, &C::IsOverAndLeftWentDown<kAudioBtn>}, {6, &C::IsNotOver<kAudioBtn>}}}},
    {.name = "RELEASE2", .enter = &C::ToggleMusic, .transitions = {{{3, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kFsBtn, 1>,
     .transitions = {{{0, &C::IsOverAndLeftWentDown<kFsBtn>}, {6, &C::IsNotOver<kFsBtn>}}}},
    {.name = "NOTHING",
     .enter = &C::ShowNoToggle,
     .transitions = {{{5, &C::IsOver<kFsBtn>}, {3, &C::IsOver<kAudioBtn>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildFsaudBSM(CursorClass* owner)
{
    return BuildCursorMachine(owner, {"fsaudBSM", 6, kRows, "Varrowind_CursorClass_fsaudBSM_StateMachine"});
}

void CursorClass::ShowNoToggle(float)
{
    SetSpriteFrame(kAudioBtn, 0, true);
    SetSpriteFrame(kFsBtn, 0, true);
}

void CursorClass::ToggleDisplay(float)
{
    if (!IsOverSprite(kFsBtn))
        return;
    if (MyGame* game = MyGame::GetInstance())
        game->AutoToggleFullScreen();
}

// Only the current level's music: a level started afterwards plays its own.
void CursorClass::ToggleMusic(float)
{
    if (!IsOverSprite(kAudioBtn))
        return;
    MyGame* game = MyGame::GetInstance();
    Brightloom::Level* level = game ? game->GetCurrentLevel() : nullptr;
    Brightloom::JukeBox* jukeBox = level ? level->GetJukeBox() : nullptr;
    if (!jukeBox)
        return;
    if (jukeBox->IsPlaying())
        jukeBox->StopMusic();
    else
        jukeBox->PlayMusic(0);
}
