// The menu as a player meets it: the game as the program makes it, one frame of 1/60 s per pass,
// real pointer moves, clicks and keys through the X server, a picture kept of every step and the
// mix written by OpenAL Soft's wave backend.
#include "Varrowind_Harness.h"
#include "Varrowind_SharedWalks.h"

#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "platform/PAL_Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace VarrowindTest;

namespace {

// A third of a second: well within one of the game's one-second transitions (a page's slide, the
// display button's lockout).
constexpr int kWithinATransition = 20;

Brightloom::Sprite* S(const char* name)
{
    return FindLevelObject<Brightloom::Sprite>(name);
}

CursorClass* Cursor()
{
    return FindLevelObject<CursorClass>("cursor");
}

// The next step, kept as "<step>_<what>.png", with its pixels read back.
void Shot(Harness& h, const std::string& what)
{
    char name[64];
    std::snprintf(name, sizeof(name), "%04d_%s", h.Frame(), what.c_str());
    h.CaptureNext();
    h.Keep(name);
    h.Step();
}

} // namespace

namespace VarrowindTest {

void StartLevelOneByTheButton(Harness& h)
{
    Shot(h, "menu");
    const Rgb normal = LevelPixel(h, 0, 205);

    // Hovering shows the highlighted frame.
    h.MoveTo(647, 185);
    h.Step();
    Shot(h, "hover_start");
    EXPECT_EQ(S("startB")->GetCurrentFrameIndex(), 1);
    const Rgb hovered = LevelPixel(h, 0, 205);
    EXPECT_GT(ColourDistance(normal, hovered), 30) << normal << " / " << hovered;

    h.MouseDown(1);
    h.Step();
    h.MouseUp(1);
    const int clicked = h.Frame();
    Shot(h, "click_start");
    // The release frame: the halves 13 apart already, the loading picture of level 1 over the
    // opaque black cover.
    EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), -223.0f);
    EXPECT_FLOAT_EQ(S("rframe")->GetPositionX(), 223.0f);
    EXPECT_EQ(h.Pixel(10, 10), (Rgb{0, 0, 0})) << "the cover is opaque";
    const Rgb bar = LevelPixel(h, -170, -140);
    EXPECT_GT(bar.b, 200) << "the level-1 part of the bar: " << bar;
    const Rgb rest = LevelPixel(h, -130, -140);
    EXPECT_LT(rest.b, 140) << "the rest of the bar stays grey: " << rest;
    for (int i = 0; i < 5; ++i) {
        const float before = S("lframe")->GetPositionX();
        h.Step();
        EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), before - 13.0f);
    }
    StepUntil(h, [&h] { return LevelName(h) == "level1"; }, clicked + 200 - h.Frame());
    ASSERT_EQ(LevelName(h), "level1");
    // 0.3 s of RELEASE (18 or 19 updates after the click's), then the frame that changes level.
    EXPECT_NEAR(h.Frame() - 1 - clicked, 20, 2);
    Shot(h, "level1");
    EXPECT_EQ(h.Game().boardColumns, 7);
}

} // namespace VarrowindTest

namespace {

// From the main menu: the level page opens and its back button closes it; open again, level 4
// chosen by keys and taken by Return.
void LevelSelectionOpensAndBackCloses(Harness& h)
{
    Shot(h, "menu");
    std::vector<Rgb> before;
    const std::pair<const char*, float> buttons[] = {{"lv1btn", 95}, {"lv2btn", 30}, {"lv3btn", -35}, {"lv4btn", -100}};
    for (const auto& button : buttons)
        before.push_back(LevelPixel(h, -40, button.second));
    PressAtScreen(h, 852, 390);
    Shot(h, "click_level");
    const int opened = h.Frame() - 1;
    EXPECT_FALSE(Cursor()->mainMenuOpen);
    for (const auto& [name, y] : buttons) {
        EXPECT_FLOAT_EQ(S(name)->GetPositionX(), 0.0f) << name;
        EXPECT_FLOAT_EQ(S(name)->GetPositionY(), y) << name;
    }
    h.MoveTo(1270, 10);
    StepUntil(h, [] { return S("lframe")->GetPositionX() <= -560.0f; }, opened + 100 - h.Frame());
    EXPECT_EQ(h.Frame() - opened, 35) << "35 updates of 10";
    h.StepTo(opened + 70);
    Shot(h, "levels_open");
    EXPECT_FLOAT_EQ(S("rframe")->GetPositionX(), 560.0f);
    // Every level button drawn where it was put, over what showed there before.
    for (std::size_t i = 0; i < 4; ++i) {
        const Rgb p = LevelPixel(h, -40, buttons[i].second);
        EXPECT_GT(ColourDistance(p, before[i]), 30) << buttons[i].first << ": " << p << " was " << before[i];
    }

    // Down twice chooses "lv2btn", drawn highlighted.
    PressKey(h, "Down");
    PressKey(h, "Down");
    h.StepTo(h.Frame() + kChangeTakenFrames);
    Shot(h, "lv2_chosen");
    EXPECT_EQ(Cursor()->selectedLevelButton, 1);
    EXPECT_EQ(S("lv2btn")->GetCurrentFrameIndex(), 1);

    PressAtScreen(h, 647, 590);
    Shot(h, "click_back");
    const int back = h.Frame() - 1;
    h.MoveTo(1270, 10);
    h.StepTo(back + 62);
    Shot(h, "menu_again");
    EXPECT_TRUE(Cursor()->mainMenuOpen);
    EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), -210.0f);
    EXPECT_FLOAT_EQ(S("rframe")->GetPositionX(), 210.0f);
    EXPECT_FLOAT_EQ(S("startB")->GetPositionX(), 0.0f);
    EXPECT_LT(S("lv1btn")->GetPositionX(), -700.0f);

    // Back on the level page, level 4 by keys: its loading picture in the frame of Return.
    PressKey(h, "Right");
    PressKey(h, "Return");
    WaitForTheScreenToSettle(h);
    for (int i = 0; i < 4; ++i)
        PressKey(h, "Down");
    h.StepTo(h.Frame() + kChangeTakenFrames);
    EXPECT_EQ(Cursor()->selectedLevelButton, 3);
    h.KeyDown("Return");
    Shot(h, "return_level4");
    h.KeyUp("Return");
    EXPECT_EQ(S("loading")->GetCurrentFrameIndex(), 3);
    const Rgb full = LevelPixel(h, 280, -140);
    EXPECT_GT(full.b, 200) << "the whole bar: " << full;
    EXPECT_EQ(h.Game().boardColumns, 13);
    h.Step();
    EXPECT_TRUE(h.Game().IsLevelChangePending());
    EXPECT_EQ(h.Game().GetRequestedLevelIndex(), 5u);
}

// From the main menu: the options page, its music toggle and its display toggle; then back to the
// main menu by "mmBackB" below the page.
void OptionsToggleTheMusicAndTheDisplay(Harness& h)
{
    {
        PressAtScreen(h, 442, 390);
        h.MoveTo(1270, 10);
        WaitForTheScreenToSettle(h);
        Shot(h, "options");
        EXPECT_EQ(S("background")->GetCurrentFrameIndex(), 2);
        EXPECT_FLOAT_EQ(S("audioBtn")->GetPositionX(), 90.0f);

        Brightloom::JukeBox* jukeBox = h.Game().GetCurrentLevel()->GetJukeBox();
        ASSERT_NE(jukeBox, nullptr);
        // Each press flips the music: a stopped track starts again from track 0, a playing one
        // stops (no current track). The track (8 s) plays on the wall clock while the frames here
        // run slower, so it may reach its end between a reading and a press, and the jukebox then
        // starts it again at its next update. So the music is first stopped for certain (the
        // jukebox no longer meaning to play: a press that met a track's end started it instead),
        // then started afresh, and stopped again a few frames later: within its first seconds
        // however slow the frames.
        for (int press = 0; press < 3 && jukeBox->GetPlayingFlag(); ++press) {
            PressAtScreen(h, 737, 420);
            h.StepTo(h.Frame() + kChangeTakenFrames);
        }
        ASSERT_FALSE(jukeBox->GetPlayingFlag());
        ASSERT_FALSE(jukeBox->IsPlaying());
        h.MoveTo(737, 420);
        h.StepTo(h.Frame() + kChangeTakenFrames);
        h.MouseDown(1);
        h.Step();
        h.MouseUp(1);
        Shot(h, "music_toggled");
        EXPECT_EQ(jukeBox->GetCurrentTrack(), 0);
        EXPECT_TRUE(jukeBox->IsPlaying());
        h.StepTo(h.Frame() + kChangeTakenFrames);
        h.MouseDown(1);
        h.Step();
        h.MouseUp(1);
        Shot(h, "music_toggled_back");
        EXPECT_EQ(jukeBox->GetCurrentTrack(), -1);
        EXPECT_FALSE(jukeBox->IsPlaying());
        h.StepTo(h.Frame() + kMusicFadeFrames);

        // The display: full screen from the first frame; the button leaves it, and only after the
        // lockout (a second on the menu) does a second click return.
        const bool full = h.Game().IsFullScreen();
        PressAtScreen(h, 737, 345);
        Shot(h, "display_toggled");
        EXPECT_EQ(Cursor()->fsaudBSM->GetCurrent(), 1) << "RELEASE";
        EXPECT_NE(h.Game().IsFullScreen(), full);
        h.MoveTo(1270, 10);
        h.StepTo(h.Frame() + kWithinATransition);
        PressAtScreen(h, 737, 345);
        h.Step();
        EXPECT_NE(h.Game().IsFullScreen(), full) << "within the lockout";
        h.MoveTo(1270, 10);
        WaitForTheScreenToSettle(h);
        PressAtScreen(h, 737, 345);
        Shot(h, "display_back");
        EXPECT_EQ(h.Game().IsFullScreen(), full);
        // Back to the main menu once the display button's lockout is over: the window has changed
        // its mode, and the buttons answer again.
        h.MoveTo(1270, 10);
        WaitForTheScreenToSettle(h);
        PressAtScreen(h, 647, 590);
        h.MoveTo(1270, 10);
        WaitForTheScreenToSettle(h);
        EXPECT_TRUE(Cursor()->mainMenuOpen);
    }
}

// From the main menu: how to play and the credits, each closed by its back button.
void HowToPlayCreditsAndBack(Harness& h)
{
    PressAtScreen(h, 647, 595);
    const int opened = h.Frame();
    h.Step();  // update 1
    h.MoveTo(1270, 10);
    h.StepTo(opened + 44);
    EXPECT_FLOAT_EQ(S("howToPlay")->GetPositionX(), 1100.0f) << "not yet in update 44";
    Shot(h, "how_to_play_45");
    EXPECT_FLOAT_EQ(S("howToPlay")->GetPositionX(), 0.0f);
    EXPECT_FLOAT_EQ(S("mmBackB")->GetPositionX(), -153.0f);
    const Rgb page = LevelPixel(h, 0, 200);
    EXPECT_GT(ColourDistance(page, Rgb{64, 64, 64}), 40) << "the page: " << page;
    h.StepTo(opened + 70);

    PressAtScreen(h, 494, 627);
    Shot(h, "back_from_page");
    h.MoveTo(1270, 10);
    WaitForTheScreenToSettle(h);
    EXPECT_TRUE(Cursor()->mainMenuOpen);
    EXPECT_FLOAT_EQ(S("howToPlay")->GetPositionX(), 1100.0f);
    EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), -210.0f);

    PressKey(h, "c");
    PressKey(h, "Return");
    WaitForTheScreenToSettle(h);
    Shot(h, "credits");
    EXPECT_EQ(S("background")->GetCurrentFrameIndex(), 1);
    EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), -660.0f);
    EXPECT_FLOAT_EQ(S("rframe")->GetPositionX(), 660.0f);

    // "mmBackB" (647, 590) closes the credits: the halves are back at exactly ±210 within a second.
    PressAtScreen(h, 647, 590);
    Shot(h, "back_from_credits");
    h.MoveTo(1270, 10);
    WaitForTheScreenToSettle(h);
    EXPECT_TRUE(Cursor()->mainMenuOpen);
    EXPECT_EQ(S("background")->GetCurrentFrameIndex(), 0);
    EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), -210.0f);
    EXPECT_FLOAT_EQ(S("rframe")->GetPositionX(), 210.0f);
}

} // namespace

// The menu's pages walked in one visit, each from the main menu and back to it: their words read
// (ReadTheMenuScreensWords), how to play and the credits, the options, then the level page, whose
// Return on level 4 ends the walk.
TEST(VarrowindMenuHarness, PagesOptionsAndLevelSelectionOpenAndClose)
{
    Harness h(FramesDirectory("menu_pages"));
    ASSERT_NE(h.WindowId(), 0u);
    ReachMenu(h);
    if (HasFatalFailure())
        return;
    {
        SCOPED_TRACE("the pages' words");
        ReadTheMenuScreensWords(h);
    }
    if (HasFatalFailure())
        return;
    {
        SCOPED_TRACE("how to play and credits");
        HowToPlayCreditsAndBack(h);
    }
    if (HasFatalFailure())
        return;
    {
        SCOPED_TRACE("options");
        OptionsToggleTheMusicAndTheDisplay(h);
    }
    if (HasFatalFailure())
        return;
    SCOPED_TRACE("level selection");
    LevelSelectionOpensAndBackCloses(h);
}

// After Return skips the logos, the splash level shows its loading picture over its cover for the
// one frame that asks for the menu (ExpectTheLoadingPictureUntilTheMenu); the menu's own loading
// picture stays hidden (opacity 0) while its cover fades out. Then, on a sub-screen, Escape ends
// the loop.
TEST(VarrowindMenuHarness, TheMenuComesWithoutTheLoadingPicture)
{
    Harness h(FramesDirectory("menu_loading"));
    ASSERT_NE(h.WindowId(), 0u);
    h.MoveTo(5, 5);
    h.StepTo(3);
    h.KeyDown("Return");
    h.Step();
    h.KeyUp("Return");
    ExpectTheLoadingPictureUntilTheMenu(h);
    if (HasFatalFailure())
        return;
    // From the menu's first frame (captured by the step that built it) on.
    for (int i = 0; i < 40 && h.Frame() < 60; ++i) {
        if (i > 0)
            Shot(h, "menu");
        ASSERT_EQ(LevelName(h), "Menu");
        Brightloom::Sprite* loading = S("loading");
        ASSERT_NE(loading, nullptr);
        EXPECT_FLOAT_EQ(loading->GetOpacity(), 0.0f) << "frame " << h.Frame() - 1;
        // The level-1 part of the loading picture's bar: black under the cover, never the bar's blue.
        const Rgb bar = LevelPixel(h, -225, -140);
        EXPECT_LT(bar.b, 120) << "frame " << h.Frame() - 1 << ": " << bar;
    }

    // The menu settled, the level page opened: Escape posts the quit message from there.
    h.MoveTo(1270, 10);
    WaitForTheScreenToSettle(h);
    PressAtScreen(h, 852, 390);
    h.StepTo(h.Frame() + kWithinATransition);
    EXPECT_FALSE(Cursor()->mainMenuOpen);
    h.KeyDown("Escape");
    h.Step();
    h.KeyUp("Escape");
    EXPECT_FALSE(PAL::PumpMessages()) << "the quit message was posted";
}
