// Clicks as a player makes them, through the X server: a click counts where the pointer was when it
// was pressed, on its arrival too and right after a screen has appeared; one click makes at most
// one move on the board; behind an overlay screen nothing on the board answers a click and the
// turn waits. What is drawn is told by hiding one object for one frame: the pixels at its place
// change when, and only when, it is what shows there.
#include "Varrowind_Harness.h"

#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_TestSeams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace VarrowindTest;

namespace {

// The board of level1 for this seed-clock value: ship 1 at (56, -168) with gems on both sides of it
// and above it (the board harness's).
constexpr std::uint32_t kSeed = 1007;
// More than the enemy takes to start its turn once the player's moves are spent: long enough that
// a turn held back by the help page would otherwise have come.
constexpr int kFramesBehindThePage = 10;
// What a press on a music toggle is given: the press taken, then the menu's fade run out (the
// levels' music has none).
constexpr int kMusicToggleFrames = kChangeTakenFrames + kMusicFadeFrames;

Brightloom::Sprite* S(const char* name)
{
    return FindLevelObject<Brightloom::Sprite>(name);
}

// A click on the sprite, pressed `framesBefore` frames after the pointer got there.
void ClickSprite(Harness& h, const char* name, int framesBefore)
{
    Brightloom::Sprite* sprite = S(name);
    ASSERT_NE(sprite, nullptr) << name;
    ClickAtScreen(h, ScreenX(sprite->GetPositionX()), ScreenY(sprite->GetPositionY()), framesBefore);
}

// How much the pixels around level point (x, y) change when `name` is hidden for one frame: the
// largest change among a few points within 12 pixels of it.
int ShownBy(Harness& h, const char* name, float x, float y)
{
    Brightloom::Sprite* sprite = S(name);
    if (!sprite)
        return 0;
    constexpr float kAround[] = {-12.0f, 0.0f, 12.0f};
    std::vector<Rgb> shown;
    h.CaptureNext();
    h.Step();
    for (float dy : kAround)
        for (float dx : kAround)
            shown.push_back(LevelPixel(h, x + dx, y + dy));
    sprite->SetVisible(false);
    h.CaptureNext();
    h.Step();
    sprite->SetVisible(true);
    int largest = 0;
    std::size_t at = 0;
    for (float dy : kAround)
        for (float dx : kAround)
            largest = std::max(largest, ColourDistance(shown[at++], LevelPixel(h, x + dx, y + dy)));
    return largest;
}

bool MusicPlaying(Harness& h)
{
    Brightloom::Level* level = h.Game().GetCurrentLevel();
    Brightloom::JukeBox* jukeBox = level ? level->GetJukeBox() : nullptr;
    return jukeBox && jukeBox->IsPlaying();
}

struct SeedClock {
    SeedClock() { Varrowind::SetSeedClock(kSeed); }
    ~SeedClock() { Varrowind::SetSeedClock(std::nullopt); }
};

// Level1, ship 1 selected at (56, -168): a click on the gem two cells to its right, the pointer
// coming from the ship; then, after a real swap up, clicks on "MUSIC" and "end turn" made as the
// pointer arrives from the gem beside the ship. Each click makes at most one move, and none where
// the pointer was not. Then, once the enemy has taken its turn, ship 1 selected again, the enemy one
// cell beside it and points to spend: behind the help page a click on the enemy strikes nothing,
// and a turn ended as the page came up waits for it to close.
void OneClickMovesAShipOneCellAtMost(Harness& h)
{
    MyGame& game = h.Game();
    Brightloom::Sprite* ship = S("ship1");
    ASSERT_NE(ship, nullptr);
    ASSERT_EQ(ship->GetPosition(), Math::Point2D(56.0f, -168.0f));
    ASSERT_EQ(game.selectedShip, 1);
    // The pointer on the ship.
    h.MoveTo(ScreenX(56.0f), ScreenY(-168.0f));
    h.StepTo(h.Frame() + kChangeTakenFrames);
    ASSERT_EQ(game.selectedShip, 1);

    // Two cells away, the gem beside the ship on the way: no swap.
    ClickAtScreen(h, ScreenX(168.0f), ScreenY(-168.0f), 1);
    h.Step();
    EXPECT_EQ(ship->GetPosition(), Math::Point2D(56.0f, -168.0f)) << "two cells away swaps nothing";
    EXPECT_EQ(game.movesLeft, 2);

    // The gem above: one cell, one move. It makes a run of three in row 0, which is refilled.
    ClickAt(h, 56.0f, -112.0f);
    ASSERT_EQ(ship->GetPosition(), Math::Point2D(56.0f, -112.0f));
    ASSERT_EQ(game.movesLeft, 1);
    StepUntil(h, [&game] { return !game.gemRespawning; }, 200);
    ASSERT_FALSE(game.gemRespawning);

    // The pointer rests on the gem to the ship's left, then "MUSIC", and then "end turn", is
    // pressed as the pointer arrives on it: the gem stays where it is.
    for (const char* button : {"audioBtn", "endTurn"}) {
        SCOPED_TRACE(button);
        h.MoveTo(ScreenX(0.0f), ScreenY(-112.0f));
        h.StepTo(h.Frame() + kChangeTakenFrames);
        ClickSprite(h, button, 0);
        h.Step();
        EXPECT_EQ(ship->GetPosition(), Math::Point2D(56.0f, -112.0f)) << "the ship stayed";
    }
    EXPECT_FALSE(game.shipSelected) << "the turn was ended";
    h.MoveTo(1200, 100);
    EXPECT_GT(ShownBy(h, "ship1", 56.0f, -112.0f), 40) << "the ship is drawn where it stands";

    // Behind the help page: the enemy's turn over, ship 1 selected again.
    WaitUntil(h, [&game] { return !(game.enemyTurn || game.enemyBusy || game.shotInFlight || S("projectile")); }, 400);
    ASSERT_FALSE(game.enemyTurn);
    ASSERT_EQ(game.movesLeft, 2);
    h.StepTo(h.Frame() + kChangeTakenFrames);
    ClickAt(h, ship->GetPositionX(), ship->GetPositionY());
    ASSERT_EQ(game.selectedShip, 1);
    const std::int32_t hitPoints = game.enemy1Hp;
    h.GrantSpecialPoints(3);
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(h.PutInReach("enemy1", 1, x, y));
    Brightloom::Sprite* enemy = S("enemy1");
    ASSERT_NE(enemy, nullptr);
    h.StepTo(h.Frame() + kChangeTakenFrames);

    ClickSprite(h, "helpB", 2);
    ASSERT_TRUE(game.boardPaused);
    // A click where the enemy stands behind the page.
    ClickAt(h, x, y);
    h.Step();
    EXPECT_EQ(game.enemy1Hp, hitPoints) << "no strike";
    EXPECT_EQ(game.specialPoints, 3) << "no point spent";
    EXPECT_EQ(game.movesLeft, 2);
    EXPECT_TRUE(game.boardPaused) << "the page is still up";
    EXPECT_GT(ShownBy(h, "insObjective", 0.0f, -50.0f), 40) << "and drawn";

    // The turn ends as the page comes up (what "end turn" leaves): the enemy waits behind it.
    const Math::Point2D at = enemy->GetPosition();
    const float facing = enemy->GetRotationAngle();
    game.movesLeft = 0;
    h.StepTo(h.Frame() + kFramesBehindThePage);
    EXPECT_EQ(game.movesLeft, 0) << "the enemy's turn has not been taken";
    EXPECT_EQ(enemy->GetPosition(), at);
    EXPECT_EQ(enemy->GetRotationAngle(), facing);

    // Back: the board goes on, and the enemy takes its turn.
    ClickSprite(h, "backB", 2);
    h.StepTo(h.Frame() + kChangeTakenFrames);
    EXPECT_FALSE(game.boardPaused);
    EXPECT_EQ(game.movesLeft, 2) << "the enemy's turn came once the page had closed";
    EXPECT_NE(enemy->GetPosition(), at) << "on level1 the enemy walks a cell";
}

} // namespace

// The menu's buttons, its music toggle and a level button, each pressed as the pointer arrives; then
// a click on a ship at once after the level has appeared, with the pointer resting there while it
// was built; then the level's help, back and music buttons, again pressed on arrival; then, with
// the ship still selected, one click moves it one cell at most and none acts behind the help page
// (OneClickMovesAShipOneCellAtMost).
TEST(VarrowindClicks, AClickCountsOnArrivalMovesOneCellAtMostAndNoneActsBehindTheHelpPage)
{
    SeedClock seed;
    Harness h(FramesDirectory("clicks_on_arrival"));
    ASSERT_NE(h.WindowId(), 0u);
    // The music's fade is counted in frames: its clock is the frames'.
    ASSERT_TRUE(h.LockAudioToFrames());
    ReachMenu(h);
    if (HasFatalFailure())
        return;
    CursorClass* cursor = FindLevelObject<CursorClass>("cursor");
    ASSERT_NE(cursor, nullptr);

    // Options: a standard button, acting on the release.
    ClickSprite(h, "optionB", 0);
    h.Step();
    EXPECT_FALSE(cursor->mainMenuOpen) << "options opened";
    h.MoveTo(1270, 10);
    WaitForTheScreenToSettle(h);
    // Its music toggle answers only from its hover state, and acts on the press.
    const bool menuMusic = MusicPlaying(h);
    ClickSprite(h, "audioBtn", 0);
    h.StepTo(h.Frame() + kMusicToggleFrames);
    EXPECT_NE(MusicPlaying(h), menuMusic) << "the music toggled";
    h.MoveTo(1270, 10);
    h.StepTo(h.Frame() + kChangeTakenFrames);
    ClickSprite(h, "mmBackB", 0);
    h.Step();
    h.MoveTo(1270, 10);
    WaitForTheScreenToSettle(h);
    EXPECT_TRUE(cursor->mainMenuOpen) << "back on the main menu";

    // The level page; its buttons too answer only from their hover states.
    ClickSprite(h, "levelB", 0);
    h.Step();
    EXPECT_TRUE(cursor->levelSelectOpen);
    h.MoveTo(1270, 10);
    WaitForTheScreenToSettle(h);
    ClickSprite(h, "lv1btn", 0);
    // The pointer goes where ship 1 will stand and rests there while level1 is built.
    h.MoveTo(ScreenX(56.0f), ScreenY(-168.0f));
    StepUntil(h, [&h] { return LevelName(h) == "level1"; }, 600 - h.Frame());
    ASSERT_EQ(LevelName(h), "level1");

    // The first click after the level has appeared, in the first poll after its first frame.
    MyGame& game = h.Game();
    h.MouseDown(1);
    h.Step();
    h.MouseUp(1);
    h.Step();
    EXPECT_EQ(game.selectedShip, 1) << "the first click selected ship 1";
    EXPECT_TRUE(S("selection") && S("selection")->GetVisible());

    // On while the objective plays and fades.
    h.MoveTo(1200, 100);
    WaitOutTheObjective(h);

    // Help, on arrival: the page is drawn.
    ClickSprite(h, "helpB", 0);
    h.Step();
    EXPECT_TRUE(game.boardPaused) << "the help page opened";
    EXPECT_GT(ShownBy(h, "insObjective", 0.0f, -50.0f), 40) << "and is drawn";
    // Back, on arrival.
    ClickSprite(h, "backB", 0);
    h.Step();
    EXPECT_FALSE(game.boardPaused) << "the help page closed";
    EXPECT_FALSE(S("insObjective")->GetVisible());

    // The level's music toggle, pressed on arrival and again one frame after it.
    for (int framesBefore : {0, 1}) {
        SCOPED_TRACE(framesBefore);
        h.MoveTo(1200, 100);
        h.StepTo(h.Frame() + kChangeTakenFrames);
        const bool before = MusicPlaying(h);
        ClickSprite(h, "audioBtn", framesBefore);
        h.StepTo(h.Frame() + kMusicToggleFrames);
        EXPECT_NE(MusicPlaying(h), before) << "the music toggled";
    }

    OneClickMovesAShipOneCellAtMost(h);
}

