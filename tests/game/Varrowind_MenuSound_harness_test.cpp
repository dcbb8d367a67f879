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

// Pointer to the window point, then a press; the release comes before the next step. Returns the
// frame count at the end of the press's frame.
int Click(Harness& h, int x, int y)
{
    h.MoveTo(x, y);
    h.Step();
    h.Step();
    h.Step();
    h.MouseDown(1);
    h.Step();
    const int pressed = h.Frame();
    h.MouseUp(1);
    return pressed;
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
        h.StepTo(h.Frame() + 70);
        Brightloom::JukeBox* jukeBox = h.Game().GetCurrentLevel()->GetJukeBox();
        ASSERT_NE(jukeBox, nullptr);

        // The music is first stopped for certain, then started afresh: what follows lies within
        // its first seconds. A fade takes 12 updates. Returns the frame count when the press's
        // fade had ended.
        auto toggle = [&] {
            Click(h, 737, 420);
            const int pressed = h.Frame() - 1;
            h.StepTo(pressed + 13);
            const int faded = h.Frame();
            h.StepTo(pressed + 45);
            return faded;
        };
        toggle();
        if (jukeBox->IsPlaying())
            toggle();
        ASSERT_FALSE(jukeBox->IsPlaying());
        first = toggle();
        EXPECT_TRUE(jukeBox->IsPlaying());

        // The music off: the press starts the 0.2 s fade, then silence.
        off = Click(h, 737, 420);
        const int offFrame = h.Frame() - 1;
        h.StepTo(offFrame + 13);
        faded = h.Frame();
        h.StepTo(offFrame + 45);
        EXPECT_FALSE(jukeBox->IsPlaying());
        // And on again.
        on = Click(h, 737, 420);
        const int onFrame = h.Frame() - 1;
        h.StepTo(onFrame + 13);
        onFaded = h.Frame();
        h.StepTo(onFrame + 45);
        onLater = h.Frame();
        EXPECT_TRUE(jukeBox->IsPlaying());
        h.MoveTo(1270, 10);
        h.StepTo(h.Frame() + 10);

        // The display: full screen from the first frame; the button leaves it and, once the second
        // of lockout is over, a second press returns.
        const WindowState full = ReadWindowState(h);
        EXPECT_TRUE(full.fullScreen);
        EXPECT_EQ(full.geometry, "1280x768+0+0");
        ASSERT_TRUE(h.Game().IsFullScreen());
        Click(h, 737, 345);
        Shot(h, "windowed");
        h.MoveTo(1270, 10);
        h.StepTo(h.Frame() + 5);
        const WindowState windowed = ReadWindowState(h);
        EXPECT_FALSE(windowed.fullScreen);
        EXPECT_EQ(windowed.geometry, "1280x768+0+0") << "the window where it was before full screen";
        EXPECT_FALSE(h.Game().IsFullScreen());
        h.StepTo(h.Frame() + 70);
        Click(h, 737, 345);
        Shot(h, "full_again");
        h.MoveTo(1270, 10);
        h.StepTo(h.Frame() + 5);
        const WindowState fullAgain = ReadWindowState(h);
        EXPECT_TRUE(fullAgain.fullScreen);
        EXPECT_EQ(fullAgain.geometry, "1280x768+0+0");
        EXPECT_TRUE(h.Game().IsFullScreen());

        // Back to the main menu, then start: its click, and level1's track instead of the menu's.
        h.StepTo(h.Frame() + 70);
        Click(h, 647, 590);
        h.MoveTo(1270, 10);
        h.StepTo(h.Frame() + 65);
        ASSERT_TRUE(FindLevelObject<CursorClass>("cursor")->mainMenuOpen);
        start = Click(h, 647, 185);
        while (LevelName(h) != "level1" && h.Frame() < 2000)
            h.Step();
        ASSERT_EQ(LevelName(h), "level1");
        level = h.Frame();
        h.StepTo(h.Frame() + 90);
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
