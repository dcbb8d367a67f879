// Each playable level as a player reaches it: chosen on the menu's level page by real clicks, its
// first frame black under the cover, then, once the cover and the objective have gone, its board,
// ships, opponents and left panel drawn where its tables put them, with its own track in the mix
// (made on the frames' clock); on level 3 the enemy's turn; then its overlay screens walked, the
// level restarted and left for the menu through them; back on the menu, the level chosen again on
// the level page by keys.
//
// "Drawn" is told by hiding one object for one frame: the pixels around its position change when,
// and only when, it is what shows there.
#include "Varrowind_E2ESupport.h"
#include "Varrowind_Harness.h"
#include "Varrowind_SharedWalks.h"
#include "Varrowind_WaveSupport.h"
#include "audio/Sound_TestSounds.h"

#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_TestSeams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

using namespace VarrowindTest;

namespace {

struct Point {
    float x, y;
};

struct Placed {
    const char* name;
    Point at;
};

// The level page by keys: `presses` of `key` from a freshly opened page (the first Down takes
// "lv1btn", the first Up "lv4btn"), then Return.
struct KeyWalk {
    const char* key;
    int presses;
};

struct LevelCase {
    int n;                      // 1 to 4
    int buttonY;                // the level button's screen row on the level page
    int columns, rows;          // the board preset
    std::vector<Point> ships;   // ship1, ship2, ship3
    bool wards;                 // the opponents are three wards instead of "enemy1"
    double bass;                // the low tone under the whole of the level's track
    std::vector<Placed> panel;  // the left panel, as tabled
    std::vector<Point> smoke;   // the four corner emitters
    std::vector<KeyWalk> keys;  // the key walks that choose this level
};

// The bass tones of the four tracks: the menu's and levels 1, 2 (and 4), 3.
constexpr double kBasses[] = {66.0, 110.0, 82.0, 98.0};

const LevelCase kLevels[] = {
    {1, 295, 7, 7, {{56, -168}}, false, 110.0,
     {{"hpBar1", {-500, 300}}, {"spbar", {-500, 245}}, {"display", {-500, 40}}, {"helpB", {-565, -180}},
      {"endTurn", {-436, -180}}, {"restartB", {-500, -125}}, {"menuB", {-500, -200}}, {"fsBtn", {-500, -280}},
      {"audioBtn", {-500, -345}}},
     {{-145, -197}, {-145, 197}, {252, -196}, {255, 197}},
     {{"Down", 1}}},
    {2, 360, 9, 9, {{56, -224}}, true, 82.0,
     {{"hpBar1", {-500, 300}}, {"spbar", {-500, 245}}, {"display", {-500, 40}}, {"helpB", {-565, -180}},
      {"endTurn", {-436, -180}}, {"restartB", {-500, -125}}, {"menuB", {-500, -200}}, {"fsBtn", {-500, -280}},
      {"audioBtn", {-500, -345}}},
     {{-205, -257}, {-201, 251}, {313, -258}, {314, 248}},
     {{"Down", 2}}},
    {3, 425, 9, 9, {{-56, -224}, {168, -224}}, false, 98.0,
     {{"hpBar1", {-500, 299}}, {"hpBar2", {-446, 208}}, {"spbar", {-500, 244}}, {"display", {-500, 39}},
      {"helpB", {-565, -181}}, {"endTurn", {-436, -181}}, {"restartB", {-500, -126}}, {"menuB", {-500, -201}},
      {"fsBtn", {-500, -280}}, {"audioBtn", {-500, -345}}},
     {{-205, -257}, {-201, 251}, {313, -258}, {314, 248}},
     {{"Up", 2}, {"Down", 3}}},
    {4, 490, 13, 11, {{-168, -280}, {56, -280}, {280, -280}}, false, 82.0,
     {{"hpBar1", {-500, 297}}, {"hpBar2", {-446, 206}}, {"hpBar3", {-554, 206}}, {"spbar", {-500, 242}},
      {"display", {-500, 37}}, {"helpB", {-565, -183}}, {"endTurn", {-436, -183}}, {"restartB", {-500, -128}},
      {"menuB", {-500, -203}}, {"fsBtn", {-500, -280}}, {"audioBtn", {-500, -345}}},
     {{-313, -309}, {-314, 304}, {424, -307}, {426, 307}},
     {{"Up", 1}}},
};

// Where the pointer rests while the level is looked at: over nothing of any level.
constexpr int kRestX = 1200, kRestY = 100;

Brightloom::Sprite* S(const std::string& name)
{
    return FindLevelObject<Brightloom::Sprite>(name);
}

// The next step, kept as "<step>_<what>.png", with its pixels read back.
void NumberedShot(Harness& h, const std::string& what)
{
    char name[64];
    std::snprintf(name, sizeof(name), "%04d_%s", h.Frame(), what.c_str());
    h.CaptureNext();
    h.Keep(name);
    h.Step();
}

void Captured(Harness& h)
{
    h.CaptureNext();
    h.Step();
}

// The pixels of the square of half-side `r` around level point (x, y), every second one.
std::vector<Rgb> Patch(Harness& h, Point at, int r)
{
    std::vector<Rgb> out;
    for (int dy = -r; dy <= r; dy += 2)
        for (int dx = -r; dx <= r; dx += 2)
            out.push_back(LevelPixel(h, at.x + static_cast<float>(dx), at.y + static_cast<float>(dy)));
    return out;
}

// The share of the patch around `at` that changes when `object` is hidden for one frame.
double ShareShownBy(Harness& h, Brightloom::GameObject* object, Point at, int r)
{
    if (!object)
        return 0.0;
    Captured(h);
    const std::vector<Rgb> shown = Patch(h, at, r);
    object->SetVisible(false);
    Captured(h);
    const std::vector<Rgb> hidden = Patch(h, at, r);
    object->SetVisible(true);
    h.Step();
    std::size_t changed = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        changed += ColourDistance(shown[i], hidden[i]) > 40 ? 1 : 0;
    return static_cast<double>(changed) / static_cast<double>(shown.size());
}

// Pointer over the window point, then a press; the release comes before the next step. The
// pointer comes in from the right edge at the point's height, so that the cursor's swept
// collision touches no other button of the column on its way.
void Click(Harness& h, int x, int y)
{
    h.MoveTo(1275, y);
    h.Step();
    PressAtScreen(h, x, y);
}

// The level page, open and settled, the pointer in the top-right corner.
void OpenLevelPage(Harness& h)
{
    Click(h, 852, 390);
    h.Step();
    h.MoveTo(1275, 390);
    h.Step();
    h.MoveTo(1275, 5);
    WaitForTheScreenToSettle(h);
    CursorClass* cursor = FindLevelObject<CursorClass>("cursor");
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(cursor->levelSelectOpen);
}

// Checks what the frame in which a level button was taken shows and asks for.
void ExpectLevelChosen(Harness& h, const LevelCase& k)
{
    EXPECT_EQ(S("loading")->GetCurrentFrameIndex(), k.n - 1);
    EXPECT_FLOAT_EQ(S("loading")->GetOpacity(), 1.0f);
    EXPECT_EQ(h.Game().boardColumns, k.columns);
    EXPECT_EQ(h.Game().boardRows, k.rows);
    // The loading picture's bar: blue up to the chosen level's part.
    const Rgb bar = LevelPixel(h, -210.0f + 140.0f * static_cast<float>(k.n - 1), -140);
    EXPECT_GT(bar.b, 200) << "the bar's part of level " << k.n << ": " << bar;
    if (k.n < 4) {
        const Rgb rest = LevelPixel(h, -210.0f + 140.0f * static_cast<float>(k.n), -140);
        EXPECT_LT(rest.b, 140) << "the bar past level " << k.n << " stays grey: " << rest;
    }
}

// From the settled main menu, the level page opened and the level chosen by keys: the choice is
// checked in the frame of Return and by the level it asks for, which is then built and current.
void ChooseByKeys(Harness& h, const LevelCase& k, const KeyWalk& w)
{
    SCOPED_TRACE(testing::Message() << w.presses << " x " << w.key);
    OpenLevelPage(h);
    for (int i = 0; i < w.presses; ++i) {
        h.KeyDown(w.key);
        h.Step();
        h.KeyUp(w.key);
        h.Step();
    }
    h.StepTo(h.Frame() + kChangeTakenFrames);
    CursorClass* cursor = FindLevelObject<CursorClass>("cursor");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->selectedLevelButton, k.n - 1);
    Brightloom::Sprite* button = S("lv" + std::to_string(k.n) + "btn");
    EXPECT_EQ(button->GetCurrentFrameIndex(), 1) << "drawn chosen";
    h.KeyDown("Return");
    NumberedShot(h, "return_lv" + std::to_string(k.n));
    h.KeyUp("Return");
    ExpectLevelChosen(h, k);
    h.Step();
    EXPECT_TRUE(h.Game().IsLevelChangePending());
    EXPECT_EQ(h.Game().GetRequestedLevelIndex(), static_cast<unsigned int>(k.n + 1));
    // The change is taken at the start of the next frame: the level is built and current.
    const std::string level = "level" + std::to_string(k.n);
    StepUntil(h, [&h, &level] { return LevelName(h) == level; }, 5);
    EXPECT_EQ(LevelName(h), level);
}

void PlayLevel(const LevelCase& k)
{
    const std::string levelName = "level" + std::to_string(k.n);
    // The mix on the frames' clock (Harness::LockAudioToFrames): how much of it is the level's does
    // not depend on how long the frames took.
    Recording level, whole;
    {
        Harness h(FramesDirectory("levels_" + levelName));
        ASSERT_TRUE(h.LockAudioToFrames());
        const auto mix = [&h](std::size_t samples) {
            Recording r;
            r.rate = SoundTest::Loopback::kRate;
            const std::vector<std::int16_t>& made = h.AudioRecording();
            r.samples.assign(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(std::min(samples, made.size())));
            return r;
        };
        // A fixed seed clock, so that the restart at the end lays the board the level was first
        // laid with.
        Varrowind::SetSeedClock(4242);
        ASSERT_NE(h.WindowId(), 0u);
        ReachMenu(h);
        OpenLevelPage(h);

        // The level's button, by mouse: in the frame of the release its loading picture over the
        // cover, its board preset set.
        Click(h, 647, k.buttonY);
        NumberedShot(h, "click_lv" + std::to_string(k.n));
        ExpectLevelChosen(h, k);
        h.MoveTo(kRestX, kRestY);

        // The level's first frame, drawn by the step that makes it current: black under its cover
        // everywhere (the cover has had one update's fade, so the brightest picture under it
        // shows at a few per cent).
        bool black = true;
        ASSERT_EQ(LevelName(h), "Menu");
        while (LevelName(h) != levelName && h.Frame() < 400)
            NumberedShot(h, "to_" + levelName);
        ASSERT_EQ(LevelName(h), levelName);
        for (int y = 8; y < 768; y += 95) {
            for (int x = 8; x < 1280; x += 127) {
                const Rgb p = h.Pixel(x, y);
                if (std::max({p.r, p.g, p.b}) > 12) {
                    ADD_FAILURE() << "not black at " << x << "," << y << ": " << p;
                    black = false;
                }
            }
        }
        EXPECT_TRUE(black);

        // The cover fades, the objective plays and fades; then the level stands alone.
        if (k.n == 1)
            ReadLevelOnesObjectiveOverTheCover(h);
        WaitUntil(h, [] { return S("objective") == nullptr && S("trans")->GetOpacity() <= 0.0f; }, 400);
        EXPECT_EQ(S("objective"), nullptr);
        NumberedShot(h, "board");

        MyGame& game = h.Game();
        EXPECT_EQ(game.boardColumns, k.columns);
        EXPECT_EQ(game.boardRows, k.rows);
        const float c = static_cast<float>(game.cellSize);
        auto cellX = [&](int col) { return static_cast<float>(game.boardOriginColumn + col) * c; };
        auto cellY = [&](int row) { return static_cast<float>(game.boardOriginRow + row) * c; };
        // The opponents' cells: the upper half in reading order from the bottom-left cell, from
        // the middle of the middle row on when the rows are odd.
        auto inUpperHalf = [&](Point at) {
            const int col = static_cast<int>(std::lround(at.x / c)) - game.boardOriginColumn;
            const int row = static_cast<int>(std::lround(at.y / c)) - game.boardOriginRow;
            const int cells = game.boardColumns * game.boardRows;
            return row * game.boardColumns + col >= cells / 2 + game.boardColumns / 2 && row < game.boardRows &&
                   col >= 0 && col < game.boardColumns;
        };

        // The ships at their cells.
        std::vector<Point> taken;
        for (std::size_t i = 0; i < 3; ++i) {
            Brightloom::Sprite* ship = S("ship" + std::to_string(i + 1));
            if (i >= k.ships.size()) {
                EXPECT_EQ(ship, nullptr) << "ship" << i + 1;
                continue;
            }
            ASSERT_NE(ship, nullptr) << "ship" << i + 1;
            EXPECT_FLOAT_EQ(ship->GetPositionX(), k.ships[i].x) << "ship" << i + 1;
            EXPECT_FLOAT_EQ(ship->GetPositionY(), k.ships[i].y) << "ship" << i + 1;
            taken.push_back(k.ships[i]);
        }

        // The opponents in the upper half: one enemy, or three wards each with its countdown "10"
        // beside it.
        std::vector<std::pair<Brightloom::GameObject*, Point>> opponents;
        if (k.wards) {
            EXPECT_EQ(S("enemy1"), nullptr);
            for (int w = 1; w <= 3; ++w) {
                const std::string number = std::to_string(w);
                Brightloom::Sprite* ward = S("ward" + number);
                ASSERT_NE(ward, nullptr) << "ward" << w;
                const Point at{ward->GetPositionX(), ward->GetPositionY()};
                EXPECT_TRUE(inUpperHalf(at)) << "ward" << w << " at " << at.x << "," << at.y;
                taken.push_back(at);
                opponents.emplace_back(ward, at);
                Brightloom::Text* countdown = FindLevelObject<Brightloom::Text>("ward" + number + "CD");
                ASSERT_NE(countdown, nullptr);
                EXPECT_EQ(countdown->GetText(), "10");
                EXPECT_TRUE(countdown->GetVisible());
                EXPECT_FLOAT_EQ(countdown->GetPositionX(), at.x - 8.0f);
                EXPECT_FLOAT_EQ(countdown->GetPositionY(), at.y - 13.0f);
                // The text runs right and up from its position.
                EXPECT_GT(ShareShownBy(h, countdown, {at.x + 10.0f, at.y + 11.0f}, 10), 0.1) << "ward" << w << "CD";
            }
        } else {
            Brightloom::Sprite* enemy = S("enemy1");
            ASSERT_NE(enemy, nullptr);
            const Point at{enemy->GetPositionX(), enemy->GetPositionY()};
            EXPECT_TRUE(inUpperHalf(at)) << "enemy1 at " << at.x << "," << at.y;
            taken.push_back(at);
            opponents.emplace_back(enemy, at);
        }

        // A gem on every other cell, each showing its colour: cells of one colour look alike, of
        // two colours unalike.
        std::map<int, std::vector<Rgb>> byColour;
        for (int col = 0; col < game.boardColumns; ++col) {
            for (int row = 0; row < game.boardRows; ++row) {
                const Point at{cellX(col), cellY(row)};
                bool occupied = false;
                for (const Point& t : taken)
                    occupied = occupied || (t.x == at.x && t.y == at.y);
                const int gem = game.board[static_cast<std::size_t>(col * 30 + row)];
                if (occupied)
                    continue;
                EXPECT_GE(gem, 1) << "cell " << col << "," << row;
                if (gem >= 1)
                    byColour[gem].push_back(LevelPixel(h, at.x, at.y));
            }
        }
        EXPECT_GE(byColour.size(), 4u);
        ExpectEachColourItsOwn(byColour);

        // Drawn where they stand: ships, opponents, panel, smoke, grid, background, cursor.
        for (std::size_t i = 0; i < k.ships.size(); ++i)
            EXPECT_GT(ShareShownBy(h, S("ship" + std::to_string(i + 1)), k.ships[i], 20), 0.2) << "ship" << i + 1;
        for (auto& [opponent, at] : opponents)
            EXPECT_GT(ShareShownBy(h, opponent, at, 20), 0.3) << opponent->GetName();
        for (const Placed& p : k.panel) {
            Brightloom::Sprite* sprite = S(p.name);
            ASSERT_NE(sprite, nullptr) << p.name;
            EXPECT_TRUE(sprite->GetVisible()) << p.name;
            EXPECT_FLOAT_EQ(sprite->GetPositionX(), p.at.x) << p.name;
            EXPECT_FLOAT_EQ(sprite->GetPositionY(), p.at.y) << p.name;
            EXPECT_GT(ShareShownBy(h, sprite, p.at, 10), 0.3) << p.name;
        }
        const char* smokes[] = {"smokePSBL", "smokePSTL", "smokePSBR", "smokePSTR"};
        for (std::size_t i = 0; i < 4; ++i) {
            auto* smoke = FindLevelObject<Brightloom::ParticleSystem>(smokes[i]);
            ASSERT_NE(smoke, nullptr) << smokes[i];
            EXPECT_FLOAT_EQ(smoke->GetPositionX(), k.smoke[i].x) << smokes[i];
            EXPECT_FLOAT_EQ(smoke->GetPositionY(), k.smoke[i].y) << smokes[i];
            EXPECT_GT(ShareShownBy(h, smoke, k.smoke[i], 40), 0.05) << smokes[i];
        }
        ASSERT_TRUE(S("grids") && S("background"));
        EXPECT_EQ(S("grids")->GetPosition(), Math::Point2D(55.0f, 0.0f));
        EXPECT_EQ(S("background")->GetPosition(), Math::Point2D(0.0f, 0.0f));
        EXPECT_GT(ShareShownBy(h, S("grids"), {cellX(0) - 0.5f * c, cellY(0) - 0.5f * c}, 24), 0.05) << "grid";
        EXPECT_GT(ShareShownBy(h, S("background"), {-380.0f, 0.0f}, 20), 0.5) << "background";
        Brightloom::Sprite* cursor = S("cursor");
        ASSERT_NE(cursor, nullptr);
        const Point pointer{static_cast<float>(kRestX - 640), static_cast<float>(383 - kRestY)};
        EXPECT_FLOAT_EQ(cursor->GetPositionX(), pointer.x);
        EXPECT_FLOAT_EQ(cursor->GetPositionY(), pointer.y);
        EXPECT_GT(ShareShownBy(h, cursor, pointer, 8), 0.1) << "cursor";

        // The instructions carry their back button, on screen too.
        Brightloom::Sprite* instructions = S("insObjective");
        Brightloom::Sprite* back = S("backB");
        ASSERT_TRUE(instructions && back);
        const Point offset{back->GetPositionX() - instructions->GetPositionX(),
                           back->GetPositionY() - instructions->GetPositionY()};
        const Math::Point2D placed = instructions->GetPosition();
        instructions->SetPositionXY(0.0f, 0.0f);
        NumberedShot(h, "instructions_moved");
        EXPECT_FLOAT_EQ(back->GetPositionX(), offset.x);
        EXPECT_FLOAT_EQ(back->GetPositionY(), offset.y);
        EXPECT_GT(ShareShownBy(h, back, offset, 10), 0.3) << "backB over the instructions";
        instructions->SetPosition(placed);

        if (k.n == 4)
            ReadLevelFoursTitleAndEnemyBadge(h);

        // The mix so far: the menu's track, then the level's.
        level = mix(h.AudioRecording().size());

        if (k.n == 1)
            ReadLevelOnesButtonsQuestionsAndHelp(h);

        // On level 3, the enemy's turn (the board as laid is kept for the restart's check).
        const auto board = game.board;
        if (k.n == 3)
            TheEnemysTurnStepsDownAndFires(h);

        // The overlay screens, then the level restarted and left for the menu through them.
        SlowSounds();
        WalkTheOverlays(h);
        RestartThenLeaveForTheMenu(h, levelName, board);
        Varrowind::SetSeedClock(std::nullopt);
        whole = mix(h.AudioRecording().size());

        // Back on the menu, the level chosen again by keys (after each but the last walk the menu
        // is built afresh).
        h.MoveTo(1270, 10);
        WaitForTheScreenToSettle(h);
        for (std::size_t i = 0; i < k.keys.size(); ++i) {
            ChooseByKeys(h, k, k.keys[i]);
            if (i + 1 == k.keys.size())
                break;
            h.Game().GoToLevel(1u);
            h.Step();
            WaitUntil(h, [&h] { return LevelName(h) == "Menu"; }, 400);
            ASSERT_EQ(LevelName(h), "Menu");
            WaitForTheScreenToSettle(h);
        }
    }
    double loudest = 0.0;
    for (const double sample : whole.samples)
        loudest = std::max(loudest, std::abs(sample));
    EXPECT_GT(loudest, 500.0) << "the buttons' sounds are in the mix";
    // The level's track: its bass, and no other level's.
    ASSERT_GT(level.Seconds(), 1.0);
    const double own = Strongest(level, k.bass, 0.5);
    EXPECT_GT(own, 300.0) << levelName << "'s track (" << level.Seconds() << " s made)";
    for (double other : kBasses) {
        if (other != k.bass && other != kBasses[0]) {
            EXPECT_LT(Strongest(level, other, 0.5), own / 4.0) << other << " Hz";
        }
    }
}

} // namespace

TEST(VarrowindLevelScreens, LevelOne)
{
    PlayLevel(kLevels[0]);
}

TEST(VarrowindLevelScreens, LevelTwo)
{
    PlayLevel(kLevels[1]);
}

TEST(VarrowindLevelScreens, LevelThree)
{
    PlayLevel(kLevels[2]);
}

TEST(VarrowindLevelScreens, LevelFour)
{
    PlayLevel(kLevels[3]);
}
