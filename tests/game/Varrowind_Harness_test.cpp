// The logo screens as a player sees them: the game as the program makes it, one frame of 1/60 s per
// pass, the centre pixel read back, real key presses and clicks through the X server. Played to
// their end, they give way to the loading picture and the menu, whose quit button ends the loop.
#include "Varrowind_Harness.h"
#include "Varrowind_SharedWalks.h"

#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"
#include "platform/PAL_Window.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VarrowindTest;

namespace {

constexpr int kBackground = 64;  // the viewport's clear colour, 64/255 grey

struct Probe {
    Rgb pixel;
    float opacity = 0.0f;  // the logo's, as drawn in that frame
};

// The centre pixel of frame n.
Probe CentreOf(Harness& h, int frame, const std::string& keep)
{
    h.StepTo(frame);
    h.CaptureNext();
    h.Keep(keep);
    h.Step();
    Brightloom::Sprite* logo = FindLevelObject<Brightloom::Sprite>("CorvaneLogo");
    return {h.Pixel(640, 384), logo ? logo->GetOpacity() : -1.0f};
}

// Each channel of `seen` is `opacity` of `opaque` over the background, give or take one frame's
// fade step and a little rounding.
void ExpectBlend(const Rgb& seen, const Rgb& opaque, double opacity)
{
    for (int c = 0; c < 3; ++c) {
        const double expected = opacity * opaque[c] + (1.0 - opacity) * kBackground;
        const double step = std::abs(opaque[c] - kBackground) / 60.0;
        EXPECT_NEAR(seen[c], expected, 1.5 * step + 3.0) << "channel " << c << " at opacity " << opacity;
    }
}

bool Differs(const Rgb& a, int grey)
{
    return ColourDistance(a, Rgb{grey, grey, grey}) > 60;
}

} // namespace

TEST(VarrowindHarness, LogosFadeInAndOutThenTheMenuComes)
{
    Harness h(FramesDirectory("logos"));
    ASSERT_NE(h.WindowId(), 0u) << "no window titled \"Varrowind\"";

    const Probe p45 = CentreOf(h, 45, "frame_0045_maker_075");
    const Probe p100 = CentreOf(h, 100, "frame_0100_maker_opaque");
    const Probe p110 = CentreOf(h, 110, "frame_0110_maker_opaque");
    const Probe p160 = CentreOf(h, 160, "frame_0160_maker_033");
    const Probe p220 = CentreOf(h, 220, "frame_0220_framework_073");
    const Probe p280 = CentreOf(h, 280, "frame_0280_framework_opaque");
    const Probe p290 = CentreOf(h, 290, "frame_0290_framework_opaque");
    const Rgb &at100 = p100.pixel, &at110 = p110.pixel, &at280 = p280.pixel, &at290 = p290.pixel;
    // Where the fades stand: 45/60; opaque; the fade-out a good third of the way from the end (each
    // threshold is met a frame late by the float sums); the second fade-in at about 0.72; opaque.
    const double step = 1.0 / 60.0;
    EXPECT_NEAR(p45.opacity, 0.75, step);
    EXPECT_GT(p100.opacity, 1.0f);
    EXPECT_NEAR(p160.opacity, 0.35, 2 * step);
    EXPECT_NEAR(p220.opacity, 0.73, step);
    EXPECT_GT(p280.opacity, 1.0f);

    // Opaque: the picture stands still while the opacity is still above 1.
    ASSERT_TRUE(Differs(at100, kBackground)) << at100;
    ASSERT_TRUE(Differs(at280, kBackground)) << at280;
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(at110[c], at100[c], 2);
        EXPECT_NEAR(at290[c], at280[c], 2);
    }
    EXPECT_TRUE(Differs(at100, at280.r) || std::abs(at100.b - at280.b) > 40) << "two different logos";
    // What is drawn is the logo at that opacity over the grey.
    ExpectBlend(p45.pixel, at100, p45.opacity);
    ExpectBlend(p160.pixel, at100, p160.opacity);
    ExpectBlend(p220.pixel, at280, p220.opacity);

    // The logos give way to the loading picture while the menu is built.
    ExpectTheLoadingPictureUntilTheMenu(h);
    if (HasFatalFailure())
        return;
    EXPECT_NEAR(h.Frame() - 1, 352, 8) << "the menu's first frame";

    // The menu settled, its quit button ends the loop.
    h.MoveTo(1270, 10);
    WaitForTheScreenToSettle(h);
    PressAtScreen(h, 1127, 725);
    h.Step();
    EXPECT_FALSE(PAL::PumpMessages()) << "the quit message was posted";
}

TEST(VarrowindHarness, OnlyTheSkipKeysAndButtonsLeaveTheLogos)
{
    Harness h(FramesDirectory("skips"));
    ASSERT_NE(h.WindowId(), 0u);
    h.Step();  // frame 0: the splash level is built
    // Going down in the very first update only enters the first state.
    h.KeyDown("Return");
    h.Step();
    h.KeyUp("Return");
    h.StepTo(6);
    EXPECT_EQ(h.Game().gameSM->GetCurrent(), 4) << "still CRVN";
    // Neither the middle button nor another key skips.
    h.MoveTo(640, 384);
    h.StepTo(8);
    h.MouseDown(2);
    h.Step();
    h.MouseUp(2);
    h.KeyDown("a");
    h.Step();
    h.KeyUp("a");
    h.StepTo(14);
    EXPECT_EQ(h.Game().gameSM->GetCurrent(), 4);
    EXPECT_FALSE(h.Game().IsLevelChangePending());

    // Into CFADE, then a left click.
    h.StepTo(110);
    ASSERT_EQ(h.Game().gameSM->GetCurrent(), 2) << "CFADE";
    h.MouseDown(1);
    h.Step();
    h.MouseUp(1);
    EXPECT_EQ(h.Game().gameSM->GetCurrent(), 3) << "Menu";
    Brightloom::Sprite* logo = FindLevelObject<Brightloom::Sprite>("CorvaneLogo");
    ASSERT_NE(logo, nullptr);
    EXPECT_FLOAT_EQ(logo->GetOpacity(), 0.0f);
    h.Step();
    h.Keep("menu_after_click");
    h.Step();
    EXPECT_EQ(LevelName(h), "Menu") << "within two frames";
}
