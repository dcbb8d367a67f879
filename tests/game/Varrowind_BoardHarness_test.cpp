// Level 1 as a player sees it: the board drawn from the seeded set-up, ship 1 selected and moved
// onto a run by real clicks, the run refilled, the point on the bar, the banner and its sound.
#include "Varrowind_Harness.h"

#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_TestSeams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

using VarrowindTest::Harness;

namespace {

// The seed-clock value of the board: row 0 reads 4 4 3 [ship] 3 3 2 and the gem above the ship is
// 3, so moving ship 1 up makes a run of four in row 0.
constexpr std::uint32_t kSeed = 1011;

std::string FramesDirectory(const char* test)
{
    return std::string(VW_HARNESS_FRAMES) + "/" + test;
}

int ScreenX(float x)
{
    return static_cast<int>(x) + 647;
}

int ScreenY(float y)
{
    return 390 - static_cast<int>(y);
}

std::array<int, 3> PixelAt(Harness& h, float x, float y)
{
    return h.Pixel(640 + static_cast<int>(x), 383 - static_cast<int>(y));
}

int Distance(const std::array<int, 3>& a, const std::array<int, 3>& b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

void ClickAt(Harness& h, float x, float y)
{
    h.MoveTo(ScreenX(x), ScreenY(y));
    h.Step();
    h.Step();
    h.MouseDown(1);
    h.Step();
    h.MouseUp(1);
    h.Step();
}

struct Recording {
    int rate = 0;
    std::vector<double> samples;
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

// The strongest amplitude of one frequency over windows of 0.1 s, by Goertzel.
double Strongest(const Recording& r, double frequency)
{
    if (r.rate <= 0)
        return 0.0;
    const std::size_t window = static_cast<std::size_t>(r.rate / 10);
    const double w = 2.0 * M_PI * frequency / r.rate;
    double best = 0.0;
    for (std::size_t begin = 0; begin + window <= r.samples.size(); begin += window / 2) {
        double s1 = 0.0, s2 = 0.0;
        for (std::size_t i = begin; i < begin + window; ++i) {
            const double s0 = r.samples[i] + 2.0 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
        best = std::max(best, 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(window));
    }
    return best;
}

struct Seen {
    std::vector<std::uint8_t> boardShot;  // the kept pictures, for the second run to compare
    std::vector<std::uint8_t> swappedShot;
    std::vector<std::uint8_t> refilledShot;
};

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One visit: the board, the selection, the swap, the refill. Keeps three pictures.
Seen PlayOnce(const std::string& directory)
{
    Seen seen;
    Varrowind::SetSeedClock(kSeed);
    Harness h(directory);
    EXPECT_NE(h.WindowId(), 0u);
    h.MoveTo(5, 5);
    h.Step();  // the splash level
    h.Step();  // the logos' first update
    h.KeyDown("Return");
    h.Step();  // skip to the menu
    h.KeyUp("Return");
    h.Step();
    MyGame& game = h.Game();
    // What the start button does.
    game.ResetGameState();
    game.SetSmallBoard();
    game.GoToLevel(std::string("level1"));
    h.Step();
    Brightloom::Level* level = game.GetCurrentLevel();
    EXPECT_TRUE(level && level->GetName() == "level1");
    const auto board = game.board;
    auto cell = [&](int c, int r) { return board[static_cast<std::size_t>(c * 30 + r)]; };
    EXPECT_EQ(cell(2, 0), 3);
    EXPECT_EQ(cell(3, 0), 0);
    EXPECT_EQ(cell(4, 0), 3);
    EXPECT_EQ(cell(5, 0), 3);
    EXPECT_EQ(cell(3, 1), 3);

    // The objective has played and faded by now; the board stands alone.
    h.StepTo(h.Frame() + 170);
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("objective"), nullptr);
    h.CaptureNext();
    h.Keep("board");
    h.Step();
    // Every gem's centre shows its colour: cells of one colour look alike, of two colours unalike.
    Brightloom::Sprite* enemy = FindLevelObject<Brightloom::Sprite>("enemy1");
    std::map<int, std::vector<std::array<int, 3>>> byColour;
    for (int c = 0; c < 7; ++c) {
        for (int r = 0; r < 7; ++r) {
            const float x = -112.0f + 56.0f * static_cast<float>(c), y = -168.0f + 56.0f * static_cast<float>(r);
            if (cell(c, r) < 1 || (enemy && enemy->GetPositionX() == x && enemy->GetPositionY() == y))
                continue;
            byColour[cell(c, r)].push_back(PixelAt(h, x, y));
        }
    }
    for (auto& [colour, pixels] : byColour) {
        for (const auto& p : pixels)
            EXPECT_LT(Distance(p, pixels.front()), 40) << "colour " << colour;
        for (auto& [other, others] : byColour) {
            if (other != colour) {
                EXPECT_GT(Distance(pixels.front(), others.front()), 60) << colour << " against " << other;
            }
        }
    }
    const std::array<int, 3> gemLook = byColour[3].front();

    // Ship 1 selected: the marker shows.
    Brightloom::Sprite* selection = FindLevelObject<Brightloom::Sprite>("selection");
    EXPECT_TRUE(selection && !selection->GetVisible());
    ClickAt(h, 56.0f, -168.0f);
    EXPECT_EQ(game.selectedShip, 1);
    EXPECT_TRUE(game.shipSelected);
    EXPECT_TRUE(selection && selection->GetVisible());

    // The gem above it: they change places on screen.
    ClickAt(h, 56.0f, -112.0f);
    Brightloom::Sprite* ship = FindLevelObject<Brightloom::Sprite>("ship1");
    EXPECT_TRUE(ship && ship->GetPositionY() == -112.0f);
    EXPECT_EQ(game.movesLeft, 1);
    h.CaptureNext();
    h.Keep("swapped");
    h.Step();
    EXPECT_LT(Distance(PixelAt(h, 56.0f, -168.0f), gemLook), 40) << "the gem now in the ship's old cell";

    // The run of four clears, a second later it is refilled; one point, the banner at the centre.
    EXPECT_EQ(game.specialPoints, 1);
    h.StepTo(h.Frame() + 75);
    for (int c = 2; c <= 5; ++c)
        EXPECT_GE(game.board[static_cast<std::size_t>(c * 30)], 1) << "column " << c << " refilled";
    Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("spbar");
    EXPECT_TRUE(bar && bar->GetCurrentAnimationIndex() == 1);
    Brightloom::Sprite* tech = FindLevelObject<Brightloom::Sprite>("tech");
    EXPECT_TRUE(tech && tech->GetPosition() == Math::Point2D(0.0f, 0.0f));
    h.CaptureNext();
    h.Keep("refilled");
    h.Step();
    h.StepTo(h.Frame() + 30);

    seen.boardShot = ReadFile(directory + "/board.png");
    seen.swappedShot = ReadFile(directory + "/swapped.png");
    seen.refilledShot = ReadFile(directory + "/refilled.png");
    Varrowind::SetSeedClock(std::nullopt);
    return seen;
}

} // namespace

TEST(VarrowindBoardHarness, ShipOneMovesOntoARunByClicksAndTheBoardRefills)
{
    if (!Harness::Available())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    const char* waveOut = std::getenv("VW_WAVE_OUT");
    if (waveOut)
        std::remove(waveOut);
    const Seen first = PlayOnce(FramesDirectory("board_first"));
    if (waveOut) {
        // "sTech": its tone of 1865 Hz played at pitch 1.2.
        const Recording r = ReadWave(waveOut);
        EXPECT_GT(Strongest(r, 1865.0 * 1.2), 5.0 * Strongest(r, 2600.0) + 20.0);
    }
    const Seen second = PlayOnce(FramesDirectory("board_second"));
    EXPECT_FALSE(first.boardShot.empty());
    EXPECT_EQ(first.boardShot, second.boardShot) << "the same board";
    EXPECT_EQ(first.swappedShot, second.swappedShot);
    EXPECT_EQ(first.refilledShot, second.refilledShot);
}
