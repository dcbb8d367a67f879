// The menu as a player hears it and as the X server sees its window: the buttons' click sound and
// the music toggle in the game's mix, the display toggle in the window's real state, and the start
// button handing over from the menu's track to level1's.
//
// The mix runs on the frames' clock (Harness::LockAudioToFrames): frame n ends n / 60 s into the
// recording, however long the frames took.
#include "Varrowind_Harness.h"
#include "Varrowind_WaveSupport.h"

#include "TestSupport.h"
#include "audio/Sound_TestSounds.h"
#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "renderer/Renderer_IRenderer.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace VarrowindTest;

namespace {

constexpr double kMenuBass = 66.0;      // under the whole menu track
constexpr double kLevelOneBass = 110.0; // under the whole of level1's
constexpr double kClick = 1568.0;       // the menu's "sClick"

// After a press on the music toggle, the menu's track is listened to until this many frames after
// the press's own.
constexpr int kTrackHeardFrames = 44;
// How much of level1's track is listened to: a second and a half.
constexpr int kLevelTrackFrames = 90;
// The window's new mode has reached the X server within a few passes of the toggle.
constexpr int kWindowModeFramesAtMost = 5;

// PressAtScreen; returns the frame count at the end of the press's frame.
int Click(Harness& h, int x, int y)
{
    PressAtScreen(h, x, y);
    return h.Frame();
}

void Shot(Harness& h, const std::string& what)
{
    char name[64];
    std::snprintf(name, sizeof(name), "%04d_%s", h.Frame(), what.c_str());
    h.Keep(name);
    h.Step();
}

// The window as the X server has it ("<width>x<height>+<x>+<y>") and whether SDL holds it in a
// full-screen mode. With no window manager on the test's X server the window covers the screen
// either way; the mode is what the toggle changes.
struct WindowState {
    std::string geometry;
    bool fullScreen = false;
};

WindowState ReadWindowState(Harness& h)
{
    WindowState state;
    const std::string info = TestSupport::CaptureCommand("xwininfo -id " + std::to_string(h.WindowId()) + " 2>&1");
    const std::size_t at = info.find("-geometry ");
    if (at != std::string::npos)
        state.geometry = info.substr(at + 10, info.find('\n', at) - at - 10);
    SDL_Window* window = h.Game().GetRenderer()->GetRenderingParameters().window;
    state.fullScreen = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    return state;
}

// A press on the display toggle, its frame kept as "<name>.png"; then, with the pointer away, on
// until the window is in the mode the game asked for, as SDL and the X server have it. Returns
// that state.
WindowState ToggleTheDisplay(Harness& h, const std::string& name)
{
    Click(h, 737, 345);
    Shot(h, name);
    h.MoveTo(1270, 10);
    StepUntil(
        h,
        [&h] {
            const WindowState state = ReadWindowState(h);
            return state.fullScreen == h.Game().IsFullScreen() && state.geometry == "1280x768+0+0";
        },
        kWindowModeFramesAtMost);
    return ReadWindowState(h);
}

} // namespace

TEST(VarrowindMenuSound, ClickMusicToggleDisplayToggleAndLevelOnesTrack)
{
    int options = 0, first = 0, off = 0, faded = 0, on = 0, onFaded = 0, onLater = 0, start = 0, level = 0, end = 0;
    VarrowindTest::Recording r;
    {
        Harness h(FramesDirectory("menusound_all"));
        ASSERT_NE(h.WindowId(), 0u);
        ASSERT_TRUE(h.LockAudioToFrames());
        ReachMenu(h);
        if (HasFatalFailure())
            return;

        // Options, with its click.
        options = Click(h, 442, 390);
        h.MoveTo(1270, 10);
        WaitForTheScreenToSettle(h);
        Brightloom::JukeBox* jukeBox = h.Game().GetCurrentLevel()->GetJukeBox();
        ASSERT_NE(jukeBox, nullptr);

        // A press on the music toggle, which acts in the frame of the press; its fade takes the
        // updates after it, then the track is listened to. The frame counts at the end of the
        // press's frame, when its fade had ended and when the track had been heard.
        struct Toggle {
            int pressed, faded, heard;
        };
        auto toggle = [&] {
            Toggle t{};
            t.pressed = Click(h, 737, 420);
            h.StepTo(t.pressed + kMusicFadeFrames);
            t.faded = h.Frame();
            h.StepTo(t.pressed + kTrackHeardFrames);
            t.heard = h.Frame();
            return t;
        };
        // The music is first stopped for certain, then started afresh: what follows lies within
        // its first seconds.
        toggle();
        if (jukeBox->IsPlaying())
            toggle();
        ASSERT_FALSE(jukeBox->IsPlaying());
        first = toggle().faded;
        EXPECT_TRUE(jukeBox->IsPlaying());

        // The music off: the press starts the 0.2 s fade, then silence.
        const Toggle stopped = toggle();
        off = stopped.pressed;
        faded = stopped.faded;
        EXPECT_FALSE(jukeBox->IsPlaying());
        // And on again.
        const Toggle started = toggle();
        on = started.pressed;
        onFaded = started.faded;
        onLater = started.heard;
        EXPECT_TRUE(jukeBox->IsPlaying());
        h.MoveTo(1270, 10);
        h.StepTo(h.Frame() + kChangeTakenFrames);

        // The display: full screen from the first frame; the button leaves it and, once the second
        // of lockout is over, a second press returns.
        const WindowState full = ReadWindowState(h);
        EXPECT_TRUE(full.fullScreen);
        EXPECT_EQ(full.geometry, "1280x768+0+0");
        ASSERT_TRUE(h.Game().IsFullScreen());
        const WindowState windowed = ToggleTheDisplay(h, "windowed");
        EXPECT_FALSE(windowed.fullScreen);
        EXPECT_EQ(windowed.geometry, "1280x768+0+0") << "the window where it was before full screen";
        EXPECT_FALSE(h.Game().IsFullScreen());
        WaitForTheScreenToSettle(h);
        const WindowState fullAgain = ToggleTheDisplay(h, "full_again");
        EXPECT_TRUE(fullAgain.fullScreen);
        EXPECT_EQ(fullAgain.geometry, "1280x768+0+0");
        EXPECT_TRUE(h.Game().IsFullScreen());

        // Back to the main menu, then start: its click, and level1's track instead of the menu's.
        WaitForTheScreenToSettle(h);
        Click(h, 647, 590);
        h.MoveTo(1270, 10);
        WaitForTheScreenToSettle(h);
        ASSERT_TRUE(FindLevelObject<CursorClass>("cursor")->mainMenuOpen);
        start = Click(h, 647, 185);
        StepUntil(h, [&h] { return LevelName(h) == "level1"; }, 2000 - h.Frame());
        ASSERT_EQ(LevelName(h), "level1");
        level = h.Frame();
        h.StepTo(h.Frame() + kLevelTrackFrames);
        end = h.Frame();
        r.rate = SoundTest::Loopback::kRate;
        r.samples.assign(h.AudioRecording().begin(), h.AudioRecording().end());
    }

    ASSERT_GT(r.rate, 0);
    // Frame n ends n / 60 s into the recording; the click of "optionB" lies there.
    auto at = [](int frame) { return frame / 60.0; };
    const double clicked = VarrowindTest::Onset(r, kClick, 2000.0);
    ASSERT_GE(clicked, 0.0) << "no click in " << r.Seconds() << " s";
    EXPECT_NEAR(clicked, at(options), 0.1) << "the options click where its frame ended";
    auto loud = [&](double frequency, double from, double to) {
        return VarrowindTest::Amplitude(r, from, to, frequency);
    };
    const double playing = loud(kMenuBass, at(first) + 0.05, at(off) - 0.05);
    EXPECT_GT(playing, 300.0) << "the menu's track, started by the toggle";
    EXPECT_LT(loud(kMenuBass, at(faded) + 0.1, at(on) - 0.05), playing / 20.0) << "silent after the fade";
    EXPECT_GT(loud(kMenuBass, at(onFaded) + 0.05, at(onLater) - 0.05), playing / 2.0) << "the menu's track again";

    // The start button's click, the only other one, then level1's track instead of the menu's.
    const double startClick = VarrowindTest::Onset(r, kClick, 2000.0, 0.02, clicked + 0.5);
    ASSERT_GT(startClick, at(on)) << "the start button's click";
    EXPECT_NEAR(startClick, at(start), 0.1) << "the start click where its frame ended";
    auto after = at;
    const double levelTrack = loud(kLevelOneBass, after(level) + 0.3, after(end) - 0.05);
    EXPECT_GT(levelTrack, 300.0) << "level1's track";
    EXPECT_LT(loud(kMenuBass, after(level) + 0.3, after(end) - 0.05), levelTrack / 10.0) << "without the menu's";
}
