// Level 1 as a player sees it: the board drawn from the seeded set-up, ship 1 selected and moved
// onto a run by real clicks, the run refilled, the point on the bar, the banner and its sound.
#include "Varrowind_Harness.h"
#include "Varrowind_HarnessSupport.h"

#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_TestSeams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

using namespace VarrowindTest;

namespace {

// The seed-clock value of the board: row 0 reads 3 1 5 [ship] 3 3 2 and the gem above the ship is
// 3, so moving ship 1 up makes a run of three in row 0.
constexpr std::uint32_t kSeed = 1007;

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
    SkipLogos(h);
    MyGame& game = h.Game();
    EXPECT_EQ(game.gameSM->GetCurrent(), 3) << "past the logos, so clicks stay on the board";
    StartLevel(h, "level1");
    Brightloom::Level* level = game.GetCurrentLevel();
    EXPECT_TRUE(level && level->GetName() == "level1");
    const auto board = game.board;
    auto cell = [&](int c, int r) { return board[static_cast<std::size_t>(c * 30 + r)]; };
    EXPECT_EQ(cell(2, 0), 5);
    EXPECT_EQ(cell(3, 0), 0);
    EXPECT_EQ(cell(4, 0), 3);
    EXPECT_EQ(cell(5, 0), 3);
    EXPECT_EQ(cell(3, 1), 3);

    // On while the objective plays and fades; then the board stands alone.
    WaitOutTheObjective(h);
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("objective"), nullptr);
    h.CaptureNext();
    h.Keep("board");
    h.Step();
    // Every gem's centre shows its colour: cells of one colour look alike, of two colours unalike.
    Brightloom::Sprite* enemy = FindLevelObject<Brightloom::Sprite>("enemy1");
    std::map<int, std::vector<Rgb>> byColour;
    for (int c = 0; c < 7; ++c) {
        for (int r = 0; r < 7; ++r) {
            const float x = -112.0f + 56.0f * static_cast<float>(c), y = -168.0f + 56.0f * static_cast<float>(r);
            if (cell(c, r) < 1 || (enemy && enemy->GetPositionX() == x && enemy->GetPositionY() == y))
                continue;
            byColour[cell(c, r)].push_back(LevelPixel(h, x, y));
        }
    }
    ExpectEachColourItsOwn(byColour);
    const Rgb gemLook = byColour[3].front();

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
    EXPECT_LT(ColourDistance(LevelPixel(h, 56.0f, -168.0f), gemLook), 40) << "the gem now in the ship's old cell";

    // The run of three clears, a second later it is refilled; one point, the banner at the centre.
    EXPECT_EQ(game.specialPoints, 1);
    WaitForTheRefill(h);
    for (int c = 3; c <= 5; ++c)
        EXPECT_GE(game.board[static_cast<std::size_t>(c * 30)], 1) << "column " << c << " refilled";
    Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("spbar");
    EXPECT_TRUE(bar && bar->GetCurrentAnimationIndex() == 1);
    Brightloom::Sprite* tech = FindLevelObject<Brightloom::Sprite>("tech");
    EXPECT_TRUE(tech && tech->GetPosition() == Math::Point2D(0.0f, 0.0f));
    h.CaptureNext();
    h.Keep("refilled");
    h.Step();
    // On until the banner's sound, which the mix is read for, has played out: half a second at the
    // most.
    const auto played = [] {
        const Brightloom::Sound* sound = FindLevelObject<Brightloom::Sound>("sTech");
        return !sound || !sound->IsPlaying();
    };
    StepUntil(h, played, kFramesPerSecond / 2);

    seen.boardShot = ReadFile(directory + "/board.png");
    seen.swappedShot = ReadFile(directory + "/swapped.png");
    seen.refilledShot = ReadFile(directory + "/refilled.png");
    Varrowind::SetSeedClock(std::nullopt);
    return seen;
}

} // namespace

TEST(VarrowindBoardHarness, ShipOneMovesOntoARunByClicksAndTheBoardRefills)
{
    const char* waveOut = std::getenv("VW_WAVE_OUT");
    if (waveOut)
        std::remove(waveOut);
    const Seen first = PlayOnce(FramesDirectory("board_first"));
    if (waveOut) {
        // "sTech": its tone of 1865 Hz played at pitch 1.2.
        const Recording r = ReadWave(waveOut);
        EXPECT_GT(StrongestTone(r, 1865.0 * 1.2), 5.0 * StrongestTone(r, 2600.0) + 20.0);
    }
    const Seen second = PlayOnce(FramesDirectory("board_second"));
    EXPECT_FALSE(first.boardShot.empty());
    EXPECT_EQ(first.boardShot, second.boardShot) << "the same board";
    EXPECT_EQ(first.swappedShot, second.swappedShot);
    EXPECT_EQ(first.refilledShot, second.refilledShot);
}
