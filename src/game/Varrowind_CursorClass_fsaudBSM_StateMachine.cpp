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

enum : std::int32_t { kPressed = 0, kRelease = 1, kPressed2 = 2, kIdle2 = 3, kRelease2 = 4, kIdle = 5, kNothing = 6 };

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kFsBtn>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kFsBtn>}, {kIdle, &C::IsNotOver<kFsBtn>}}}},
    {.name = "RELEASE", .minimumTime = 2.0f, .enter = &C::ToggleDisplay, .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "PRESSED2",
     .enter = &C::ShowFrameZeroWhenOver<kAudioBtn>,
     .transitions = {{{kIdle2, &C::IsNotOver<kAudioBtn>}, {kRelease2, &C::AlwaysTrue}}}},
    {.name = "IDLE2",
     .enter = &C::ShowFrame<kAudioBtn, 1>,
     .transitions = {{{kPressed2, &C::IsOverAndLeftWentDown<kAudioBtn>}, {kNothing, &C::IsNotOver<kAudioBtn>}}}},
    {.name = "RELEASE2", .enter = &C::ToggleMusic, .transitions = {{{kIdle2, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kFsBtn, 1>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kFsBtn>}, {kNothing, &C::IsNotOver<kFsBtn>}}}},
    {.name = "NOTHING",
     .enter = &C::ShowNoToggle,
     .transitions = {{{kIdle, &C::IsOver<kFsBtn>}, {kIdle2, &C::IsOver<kAudioBtn>}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildFsaudBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"fsaudBSM", kNothing, kRows, "Varrowind_CursorClass_fsaudBSM_StateMachine"});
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
