// The menu as a player meets it: the game as the program makes it, one frame of 1/60 s per pass,
// real pointer moves, clicks and keys through the X server, a picture kept of every step and the
// mix written by OpenAL Soft's wave backend.
#include "Varrowind_Harness.h"

#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "platform/PAL_Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

using VarrowindTest::Harness;

namespace {

using Clock = std::chrono::steady_clock;
using Rgb = std::array<int, 3>;

std::string FramesDirectory(const char* test)
{
    return std::string(VW_HARNESS_FRAMES) + "/menu_" + test;
}

Brightloom::Sprite* S(const char* name)
{
    return FindLevelObject<Brightloom::Sprite>(name);
}

CursorClass* Cursor()
{
    return FindLevelObject<CursorClass>("cursor");
}

std::string LevelName(Harness& h)
{
    Brightloom::Level* level = h.Game().GetCurrentLevel();
    return level ? level->GetName() : "";
}

int Distance(const Rgb& a, const Rgb& b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

std::string Show(const Rgb& p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// Window pixel of level point (x, y).
std::pair<int, int> Drawn(float x, float y)
{
    return {640 + static_cast<int>(x), 383 - static_cast<int>(y)};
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

Rgb PixelAt(Harness& h, float x, float y)
{
    const auto [px, py] = Drawn(x, y);
    return h.Pixel(px, py);
}

// Return skips the logos; the menu is current and its machines have settled.
void ToMenu(Harness& h)
{
    h.StepTo(3);
    h.KeyDown("Return");
    h.Step();
    h.KeyUp("Return");
    while (LevelName(h) != "Menu" && h.Frame() < 30)
        h.Step();
    ASSERT_EQ(LevelName(h), "Menu");
    h.MoveTo(1270, 10);
    h.StepTo(h.Frame() + 4);
}

// Pointer to the window point, a frame for the collision pass, then press and release.
void Click(Harness& h, int x, int y)
{
    h.MoveTo(x, y);
    h.Step();
    h.Step();
    h.MouseDown(1);
    h.Step();
    h.MouseUp(1);
}

// Down for one frame, up for the next, so that a second press is a new one.
void Press(Harness& h, const std::string& key)
{
    h.KeyDown(key);
    h.Step();
    h.KeyUp(key);
    h.Step();
}

// The mix the wave backend wrote: 16-bit samples, both channels averaged.
struct Recording {
    int rate = 0;
    std::vector<double> samples;
    double Length() const { return rate ? static_cast<double>(samples.size()) / rate : 0.0; }
};

Recording ReadWave(const std::string& path)
{
    Recording out;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    std::size_t at = 12;
    int channels = 0, bits = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id(reinterpret_cast<const char*>(&bytes[at]), 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            channels = bytes[at + 10] | bytes[at + 11] << 8;
            out.rate = static_cast<int>(u32(at + 12));
            bits = bytes[at + 22] | bytes[at + 23] << 8;
        } else if (id == "data") {
            if (channels < 1 || bits != 16)
                return out;
            const std::size_t frame = static_cast<std::size_t>(channels) * 2;
            for (std::size_t p = at + 8; p + frame <= bytes.size(); p += frame) {
                double sum = 0.0;
                for (int c = 0; c < channels; ++c)
                    sum += static_cast<std::int16_t>(bytes[p + 2 * c] | bytes[p + 2 * c + 1] << 8);
                out.samples.push_back(sum / channels);
            }
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// The amplitude of one frequency over [from, to) seconds, by Goertzel.
double Amplitude(const Recording& r, double from, double to, double frequency)
{
    const std::size_t begin = static_cast<std::size_t>(std::max(0.0, from) * r.rate);
    const std::size_t end = std::min(r.samples.size(), static_cast<std::size_t>(std::max(0.0, to) * r.rate));
    if (end <= begin)
        return 0.0;
    const double w = 2.0 * M_PI * frequency / r.rate;
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double s0 = r.samples[i] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(end - begin);
}

// The first time the menu's bass (66 Hz, under every note of its track) sounds: the moment the menu
// was built, in the recording's time.
double MenuMusicStart(const Recording& r)
{
    for (double t = 0.0; t + 0.1 < r.Length(); t += 0.02) {
        if (Amplitude(r, t, t + 0.1, 66.0) > 300.0)
            return t;
    }
    return -1.0;
}

const char* WaveOut()
{
    return std::getenv("VW_WAVE_OUT");
}

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

constexpr double kSClick = 1568.0;      // "Btn_Clicked_3.wav"
constexpr double kMenuBass = 66.0;      // the menu's track
constexpr double kLevel1Bass = 110.0;   // level1's track

} // namespace

TEST(VarrowindMenuHarness, StartButtonHoverClickSlideAndLevel1)
{
    if (!Harness::Available())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    if (WaveOut())
        std::remove(WaveOut());
    Clock::time_point menuAt, clickAt, levelAt;
    {
        Harness h(FramesDirectory("start"));
        ASSERT_NE(h.WindowId(), 0u);
        ToMenu(h);
        menuAt = Clock::now();
        Shot(h, "menu");
        const Rgb normal = PixelAt(h, 0, 205);

        // Hovering shows the highlighted frame.
        h.MoveTo(647, 185);
        h.Step();
        Shot(h, "hover_start");
        EXPECT_EQ(S("startB")->GetCurrentFrameIndex(), 1);
        const Rgb hovered = PixelAt(h, 0, 205);
        EXPECT_GT(Distance(normal, hovered), 30) << Show(normal) << " / " << Show(hovered);

        h.MouseDown(1);
        h.Step();
        h.MouseUp(1);
        clickAt = Clock::now();
        Shot(h, "click_start");
        // The release frame: the halves 13 apart already, the loading picture of level 1 over the
        // opaque black cover.
        EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), -223.0f);
        EXPECT_FLOAT_EQ(S("rframe")->GetPositionX(), 223.0f);
        EXPECT_EQ(h.Pixel(10, 10), (Rgb{0, 0, 0})) << "the cover is opaque";
        const Rgb bar = PixelAt(h, -170, -140);
        EXPECT_GT(bar[2], 200) << "the level-1 part of the bar: " << Show(bar);
        const Rgb rest = PixelAt(h, -130, -140);
        EXPECT_LT(rest[2], 140) << "the rest of the bar stays grey: " << Show(rest);
        for (int i = 0; i < 5; ++i) {
            const float before = S("lframe")->GetPositionX();
            h.Step();
            EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), before - 13.0f);
        }
        while (LevelName(h) != "level1" && h.Frame() < 200)
            h.Step();
        levelAt = Clock::now();
        EXPECT_EQ(LevelName(h), "level1");
        EXPECT_NEAR(Seconds(clickAt, levelAt), 0.33, 0.25);
        Shot(h, "level1");
        EXPECT_EQ(h.Game().boardColumns, 7);
        // Let its music play a while.
        h.StepTo(h.Frame() + 60);
    }
    if (!WaveOut())
        return;
    const Recording r = ReadWave(WaveOut());
    ASSERT_GT(r.rate, 0);
    const double menu = MenuMusicStart(r);
    ASSERT_GE(menu, 0.0) << "the menu's music never played";
    const double click = menu + Seconds(menuAt, clickAt);
    double strongest = 0.0;
    for (double t = click - 0.3; t < click + 0.5; t += 0.01)
        strongest = std::max(strongest, Amplitude(r, t, t + 0.04, kSClick));
    EXPECT_GT(strongest, 500.0) << "sClick near " << click << " s";
    EXPECT_LT(Amplitude(r, menu + 0.1, click - 0.4, kSClick), 100.0) << "no click before";
    const double level = menu + Seconds(menuAt, levelAt);
    EXPECT_GT(Amplitude(r, level + 0.2, level + 0.8, kLevel1Bass), 300.0) << "level1's track";
}

TEST(VarrowindMenuHarness, LevelSelectionOpensAndBackCloses)
{
    if (!Harness::Available())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    Harness h(FramesDirectory("levels"));
    ASSERT_NE(h.WindowId(), 0u);
    ToMenu(h);
    Shot(h, "menu");
    std::vector<Rgb> before;
    const std::pair<const char*, float> buttons[] = {{"lv1btn", 95}, {"lv2btn", 30}, {"lv3btn", -35}, {"lv4btn", -100}};
    for (const auto& button : buttons)
        before.push_back(PixelAt(h, -40, button.second));
    Click(h, 852, 390);
    Shot(h, "click_level");
    const int opened = h.Frame() - 1;
    EXPECT_FALSE(Cursor()->mainMenuOpen);
    for (const auto& [name, y] : buttons) {
        EXPECT_FLOAT_EQ(S(name)->GetPositionX(), 0.0f) << name;
        EXPECT_FLOAT_EQ(S(name)->GetPositionY(), y) << name;
    }
    h.MoveTo(1270, 10);
    while (S("lframe")->GetPositionX() > -560.0f && h.Frame() < opened + 100)
        h.Step();
    EXPECT_EQ(h.Frame() - opened, 35) << "35 updates of 10";
    h.StepTo(opened + 70);
    Shot(h, "levels_open");
    EXPECT_FLOAT_EQ(S("rframe")->GetPositionX(), 560.0f);
    // Every level button drawn where it was put, over what showed there before.
    for (std::size_t i = 0; i < 4; ++i) {
        const Rgb p = PixelAt(h, -40, buttons[i].second);
        EXPECT_GT(Distance(p, before[i]), 30) << buttons[i].first << ": " << Show(p) << " was " << Show(before[i]);
    }

    // Down twice chooses "lv2btn", drawn highlighted.
    Press(h, "Down");
    Press(h, "Down");
    h.StepTo(h.Frame() + 2);
    Shot(h, "lv2_chosen");
    EXPECT_EQ(Cursor()->selectedLevelButton, 1);
    EXPECT_EQ(S("lv2btn")->GetCurrentFrameIndex(), 1);

    Click(h, 647, 590);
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
    Press(h, "Right");
    Press(h, "Return");
    h.StepTo(h.Frame() + 70);
    for (int i = 0; i < 4; ++i)
        Press(h, "Down");
    h.StepTo(h.Frame() + 4);
    EXPECT_EQ(Cursor()->selectedLevelButton, 3);
    h.KeyDown("Return");
    Shot(h, "return_level4");
    h.KeyUp("Return");
    EXPECT_EQ(S("loading")->GetCurrentFrameIndex(), 3);
    const Rgb full = PixelAt(h, 280, -140);
    EXPECT_GT(full[2], 200) << "the whole bar: " << Show(full);
    EXPECT_EQ(h.Game().boardColumns, 13);
    h.Step();
    EXPECT_TRUE(h.Game().IsLevelChangePending());
    EXPECT_EQ(h.Game().GetRequestedLevelIndex(), 5u);
}

TEST(VarrowindMenuHarness, OptionsToggleTheMusicAndTheDisplay)
{
    if (!Harness::Available())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    if (WaveOut())
        std::remove(WaveOut());
    Clock::time_point menuAt, offAt, onAt;
    {
        Harness h(FramesDirectory("options"));
        ASSERT_NE(h.WindowId(), 0u);
        ToMenu(h);
        menuAt = Clock::now();
        Click(h, 442, 390);
        h.MoveTo(1270, 10);
        h.StepTo(h.Frame() + 70);
        Shot(h, "options");
        EXPECT_EQ(S("background")->GetCurrentFrameIndex(), 2);
        EXPECT_FLOAT_EQ(S("audioBtn")->GetPositionX(), 90.0f);

        Brightloom::JukeBox* jukeBox = h.Game().GetCurrentLevel()->GetJukeBox();
        ASSERT_NE(jukeBox, nullptr);
        const bool playing = jukeBox->IsPlaying();
        Click(h, 737, 420);
        offAt = Clock::now();
        Shot(h, "music_off");
        EXPECT_NE(jukeBox->IsPlaying(), playing);
        h.StepTo(h.Frame() + 60);
        h.MouseDown(1);
        h.Step();
        h.MouseUp(1);
        onAt = Clock::now();
        Shot(h, "music_on");
        EXPECT_EQ(jukeBox->IsPlaying(), playing);
        h.StepTo(h.Frame() + 40);

        // The display: full screen from the first frame; the button leaves it, and only after the
        // lockout (a second on the menu) does a second click return.
        const bool full = h.Game().IsFullScreen();
        Click(h, 737, 345);
        Shot(h, "display_toggled");
        EXPECT_NE(h.Game().IsFullScreen(), full);
        h.MoveTo(1270, 10);
        h.StepTo(h.Frame() + 20);
        Click(h, 737, 345);
        h.Step();
        EXPECT_NE(h.Game().IsFullScreen(), full) << "within the lockout";
        h.MoveTo(1270, 10);
        h.StepTo(h.Frame() + 70);
        Click(h, 737, 345);
        Shot(h, "display_back");
        EXPECT_EQ(h.Game().IsFullScreen(), full);
    }
    if (!WaveOut())
        return;
    const Recording r = ReadWave(WaveOut());
    ASSERT_GT(r.rate, 0);
    const double menu = MenuMusicStart(r);
    ASSERT_GE(menu, 0.0);
    const double off = menu + Seconds(menuAt, offAt);
    const double on = menu + Seconds(menuAt, onAt);
    EXPECT_GT(Amplitude(r, off - 0.8, off - 0.3, kMenuBass), 300.0) << "playing before";
    EXPECT_LT(Amplitude(r, off + 0.4, on - 0.3, kMenuBass), 30.0) << "silent after the 0.2 s fade";
    EXPECT_GT(Amplitude(r, on + 0.4, on + 0.6, kMenuBass), 300.0) << "back again";
}

TEST(VarrowindMenuHarness, HowToPlayCreditsAndBack)
{
    if (!Harness::Available())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    Harness h(FramesDirectory("pages"));
    ASSERT_NE(h.WindowId(), 0u);
    ToMenu(h);
    Click(h, 647, 595);
    const int opened = h.Frame();
    h.Step();  // update 1
    h.MoveTo(1270, 10);
    h.StepTo(opened + 44);
    EXPECT_FLOAT_EQ(S("howToPlay")->GetPositionX(), 1100.0f) << "not yet in update 44";
    Shot(h, "how_to_play_45");
    EXPECT_FLOAT_EQ(S("howToPlay")->GetPositionX(), 0.0f);
    EXPECT_FLOAT_EQ(S("mmBackB")->GetPositionX(), -153.0f);
    const Rgb page = PixelAt(h, 0, 200);
    EXPECT_GT(Distance(page, Rgb{64, 64, 64}), 40) << "the page: " << Show(page);
    h.StepTo(opened + 70);

    Click(h, 494, 627);
    Shot(h, "back_from_page");
    h.MoveTo(1270, 10);
    h.StepTo(h.Frame() + 62);
    EXPECT_TRUE(Cursor()->mainMenuOpen);
    EXPECT_FLOAT_EQ(S("howToPlay")->GetPositionX(), 1100.0f);
    EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), -210.0f);

    Press(h, "c");
    Press(h, "Return");
    h.StepTo(h.Frame() + 70);
    Shot(h, "credits");
    EXPECT_EQ(S("background")->GetCurrentFrameIndex(), 1);
    EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), -660.0f);
    EXPECT_FLOAT_EQ(S("rframe")->GetPositionX(), 660.0f);
}

TEST(VarrowindMenuHarness, QuitButtonEndsTheLoop)
{
    if (!Harness::Available())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    Harness h(FramesDirectory("quit"));
    ASSERT_NE(h.WindowId(), 0u);
    ToMenu(h);
    Click(h, 1127, 725);
    h.Step();
    EXPECT_FALSE(PAL::PumpMessages()) << "the quit message was posted";
}

TEST(VarrowindMenuHarness, EscapeEndsTheLoopFromASubScreen)
{
    if (!Harness::Available())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    Harness h(FramesDirectory("escape"));
    ASSERT_NE(h.WindowId(), 0u);
    ToMenu(h);
    Click(h, 852, 390);
    h.StepTo(h.Frame() + 20);
    EXPECT_FALSE(Cursor()->mainMenuOpen);
    h.KeyDown("Escape");
    h.Step();
    h.KeyUp("Escape");
    EXPECT_FALSE(PAL::PumpMessages()) << "the quit message was posted";
}
