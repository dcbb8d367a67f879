// The game end to end, as a player meets it: the program's own game on a real X server, real clicks
// and keys through xdotool, pictures kept and compared, and the framework's save, load, record and
// replay requests issued between frames (the game has no menu for them). A fresh process of this
// same program plays the part of the player who comes back later.
//
// The fixed frame time and the seed clock (game/Varrowind_TestSeams.h) make every run repeat to the
// pixel; a replay records frame times and input but not the seed clock, so it repeats exactly only
// with the seam on. With the audio clock locked to the frames too (the harness's loopback device)
// and a fresh process's values, a run repeats in the game's whole state, frame by frame.
#include "Varrowind_CombatScenarios.h"
#include "Varrowind_E2ESupport.h"
#include "audio/Sound_TestSounds.h"

#include "core/Core_File.h"
#include "core/Core_Hash.h"
#include "core/Core_ProcessState.h"
#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_TestSeams.h"
#include "platform/PAL_Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

using namespace VarrowindTest;

namespace {

// Row 0 of level 1 reads 3 1 5 [ship 1] 3 3 2 and the gem above the ship is 3, so moving ship 1 up
// makes a run of three in row 0.
constexpr std::uint32_t kSeed = 1007;
constexpr float kShipX = 56.0f, kShipY = -168.0f;
// "endTurn" at screen (211, 570).
constexpr float kEndTurnX = -436.0f, kEndTurnY = -180.0f;
// Frames of the player's turn recorded after the enemy's turn has ended.
constexpr int kRecordedAfterTheTurn = 10;

std::string Directory(const std::string& scenario)
{
    return std::string(VW_HARNESS_FRAMES) + "/e2e_" + scenario;
}

// What a player sees of the match and what the game holds of it, one line per item, so that two
// processes can be compared line by line.
std::string MatchFacts(MyGame& game)
{
    std::ostringstream out;
    Brightloom::Level* level = game.GetCurrentLevel();
    out << "level " << (level ? level->GetName() : "-") << "\n";
    if (level) {
        out << "viewports " << level->GetViewportsCount() << " clear " << level->GetClearBackBuffer() << " layers";
        for (std::size_t i = 0; i < level->GetLayersCount(); ++i)
            out << " " << level->GetLayer(i)->GetGameObjectsCount();
        out << "\n";
    }
    for (const char* name : {"ship1", "ship2", "ship3", "selection", "spbar", "hpBar1", "enemy1", "cursor"}) {
        Brightloom::Sprite* s = FindLevelObject<Brightloom::Sprite>(name);
        out << name;
        if (s) {
            out << " at " << s->GetPositionX() << "," << s->GetPositionY() << " visible " << s->GetVisible()
                << " opacity " << s->GetOpacity() << " animation " << s->GetCurrentAnimationIndex() << " frame "
                << s->GetCurrentFrameIndex();
        } else {
            out << " missing";
        }
        out << "\n";
    }
    out << "moves " << game.movesLeft << " selected " << game.selectedShip << " shipSelected " << game.shipSelected
        << " points " << game.specialPoints << " hp " << game.ship1Hp << "," << game.ship2Hp << "," << game.ship3Hp
        << " enemy " << game.enemy1Hp << " enemyTurn " << game.enemyTurn << "\n";
    for (int r = game.boardRows - 1; r >= 0; --r) {
        out << "row " << r << ":";
        for (int c = 0; c < game.boardColumns; ++c)
            out << " " << game.board[static_cast<std::size_t>(c * MyGame::kBoardSize + r)];
        out << "\n";
    }
    out << "clicks " << game.clickCount << " overTarget " << game.cursorOverTarget << " beyondReach "
        << game.cursorBeyondReach << " respawning " << game.gemRespawning << " paused " << game.boardPaused
        << " shot " << game.shotInFlight << " enemyBusy " << game.enemyBusy << "\n";
    // Everything else the game holds of the match, as its saved form.
    Core::MemoryFile match;
    game.SaveMatch(match);
    const Core::ByteBuffer& bytes = match.GetBuffer();
    out << "match " << bytes.GetSize() << " bytes, hash "
        << Core::Fnv1a64(bytes.GetData(), static_cast<std::size_t>(bytes.GetSize())) << "\n";
    return out.str();
}

// The move made after the save in the first process and after the load in the second: ship 1, now
// one cell up, moves one more cell up.
void NextSwap(Harness& h)
{
    ClickAt(h, kShipX, kShipY + 112.0f);
    Shot(h, "next_swap");
    Park(h, 60);
    Shot(h, "next_settled");
}

// The jukebox's play time when a save is requested, as the 4 bytes a saved game holds it in: the
// request is carried out at the start of the next frame, before the level's update moves it.
void KeepJukeBoxPlayTime(MyGame& game, const std::string& directory)
{
    Brightloom::Level* level = game.GetCurrentLevel();
    Brightloom::JukeBox* jukeBox = level ? level->GetJukeBox() : nullptr;
    Core::MemoryFile file;
    file.WriteFloat(jukeBox ? jukeBox->GetPlayTime() : 0.0f);
    const Core::ByteBuffer& bytes = file.GetBuffer();
    WriteText(directory + "/jukebox_play_time",
              std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<std::size_t>(bytes.GetSize())));
}

void ExpectSamePicture(const std::string& first, const std::string& second, const std::string& name)
{
    const std::vector<std::uint8_t> a = ReadBytes(first + "/" + name + ".png");
    const std::vector<std::uint8_t> b = ReadBytes(second + "/" + name + ".png");
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_TRUE(a == b) << name << ": the pictures of the two processes differ";
}

// Two runs' hashes are equal frame by frame; otherwise `what` and the first frame where they differ.
void ExpectSameHashes(const std::vector<std::uint64_t>& first, const std::vector<std::uint64_t>& second,
                      const std::string& what)
{
    ASSERT_FALSE(first.empty()) << what;
    const auto differ = std::mismatch(first.begin(), first.end(), second.begin(), second.end());
    EXPECT_TRUE(differ.first == first.end() && differ.second == second.end())
        << what << " first differ at frame " << (differ.first - first.begin()) << " (of " << first.size() << " and "
        << second.size() << " frames)";
}

// The match as the game saves it (SaveMatch), hashed.
std::uint64_t MatchHash(MyGame& game)
{
    Core::HashFile file;
    game.SaveMatch(file);
    return file.GetHash();
}

std::string HashesText(const std::vector<std::uint64_t>& hashes)
{
    std::string text;
    for (std::uint64_t hash : hashes)
        text += std::to_string(hash) + "\n";
    return text;
}

std::vector<std::uint64_t> HashesFromText(const std::string& text)
{
    std::vector<std::uint64_t> hashes;
    std::istringstream in(text);
    for (std::uint64_t hash = 0; in >> hash;)
        hashes.push_back(hash);
    return hashes;
}

} // namespace

// Scenario 4: level 1 saved as "e2e" after a cleared run with ship 1 selected; a fresh process loads
// it and finds the match as it was, on screen and in the game's fields; the same next move shows the
// same pictures; saved again at once, the bytes are those that were loaded but for the jukebox's
// play time.
TEST(VarrowindE2E, SaveThenLoadInAFreshProcess)
{
    std::remove(SavePath("e2e").c_str());
    std::remove(SavePath("e2e_again").c_str());
    {
        Varrowind::SetSeedClock(kSeed);
        Harness h(Directory("save_first"));
        ASSERT_NE(h.WindowId(), 0u);
        EnterLevel(h, "level1");
        MyGame& game = h.Game();
        ASSERT_EQ(LevelName(h), "level1");
        ClickAt(h, kShipX, kShipY);
        ClickAt(h, kShipX, kShipY + 56.0f);
        WaitForTheRefill(h);
        ASSERT_EQ(game.specialPoints, 1) << "the run was cleared";
        for (int c = 3; c <= 5; ++c)
            ASSERT_GE(game.board[static_cast<std::size_t>(c * 30)], 1) << "column " << c << " refilled";
        if (!game.shipSelected)
            ClickAt(h, kShipX, kShipY + 56.0f);
        ASSERT_EQ(game.selectedShip, 1);
        ASSERT_TRUE(game.shipSelected);
        Park(h, 3);
        WriteText(Directory("save_first") + "/facts.txt", MatchFacts(game));
        game.Save("e2e");
        KeepJukeBoxPlayTime(game, Directory("save_first"));
        Shot(h, "resumed");
        ASSERT_FALSE(ReadBytes(SavePath("e2e")).empty()) << "saved";
        NextSwap(h);
        Varrowind::SetSeedClock(std::nullopt);
    }
    EXPECT_EQ(RunSecondProcess("SaveThenLoadInAFreshProcessSecond"), 0) << "the second process";
    for (const char* name : {"resumed", "next_swap", "next_settled"})
        ExpectSamePicture(Directory("save_first"), Directory("save_second"), name);
    // Saved again at once, the whole file holds the same bytes but for the jukebox's play time: the
    // load starts the level's track again from its beginning, so the second process saves the time
    // played since its load where the first saved the time since the level began. Those 4 bytes are
    // the ones where each file holds its own process's play time; nothing else may differ.
    const std::vector<std::uint8_t> saved = ReadBytes(SavePath("e2e"));
    const std::vector<std::uint8_t> again = ReadBytes(SavePath("e2e_again"));
    ASSERT_FALSE(saved.empty());
    ASSERT_EQ(again.size(), saved.size()) << "the game saved again differs in length";
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] != again[i])
            differ.push_back(i);
    }
    if (differ.empty())
        return;
    const std::string firstTime = ReadText(Directory("save_first") + "/jukebox_play_time");
    const std::string secondTime = ReadText(Directory("save_second") + "/jukebox_play_time");
    ASSERT_EQ(firstTime.size(), 4u);
    ASSERT_EQ(secondTime.size(), 4u);
    const auto holds = [](const std::vector<std::uint8_t>& file, std::size_t at, const std::string& bytes) {
        return std::equal(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    };
    std::size_t playTimeAt = saved.size();
    for (std::size_t at = differ.front() >= 3 ? differ.front() - 3 : 0; at <= differ.front() && at + 4 <= saved.size();
         ++at) {
        if (holds(saved, at, firstTime) && holds(again, at, secondTime)) {
            playTimeAt = at;
            break;
        }
    }
    ASSERT_NE(playTimeAt, saved.size()) << "the game saved again differs at byte " << differ.front()
                                        << ", which is not the jukebox's play time";
    EXPECT_LT(differ.back(), playTimeAt + 4) << "the game saved again differs at byte " << differ.back()
                                             << ", beyond the jukebox's play time at " << playTimeAt;
}

TEST(VarrowindE2E, SaveThenLoadInAFreshProcessSecond)
{
    if (!IsSecondProcess())
        GTEST_SKIP() << "the second process of SaveThenLoadInAFreshProcess";
    Varrowind::SetSeedClock(kSeed);
    Harness h(Directory("save_second"));
    ASSERT_NE(h.WindowId(), 0u);
    h.Step();
    Park(h, 3);
    MyGame& game = h.Game();
    game.Load("e2e");
    h.Step();  // the load ends this pass
    ASSERT_EQ(LevelName(h), "level1");
    EXPECT_EQ(MatchFacts(game), ReadText(Directory("save_first") + "/facts.txt"));
    game.Save("e2e_again");
    KeepJukeBoxPlayTime(game, Directory("save_second"));
    Shot(h, "resumed");
    NextSwap(h);
    Varrowind::SetSeedClock(std::nullopt);
}

// Scenario 5: a replay recorded over a move that makes a run, an end of turn and the enemy's turn;
// a fresh process plays it back: the match is the recorded one after every frame, and the last
// frame is the recorded one, pixel for pixel.
//
// The match, not the whole state: the recording game's state says that it records, and the
// played-back game starts from a load, which starts the music and every sound that played
// again from its beginning, so their whole states differ in those fields on every frame.
TEST(VarrowindE2E, ReplayPlayedBackInAFreshProcess)
{
    std::remove(SavePath("e2e_replay_replayData").c_str());
    {
        Varrowind::SetSeedClock(kSeed);
        Harness h(Directory("replay_recorded"));
        ASSERT_NE(h.WindowId(), 0u);
        EnterLevel(h, "level1");
        MyGame& game = h.Game();
        Park(h, 2);
        h.RecordHashes(MatchHash);
        game.ReplayRecordingStart("e2e_replay");
        const int first = h.Frame();
        ClickAt(h, kShipX, kShipY);
        ClickAt(h, kShipX, kShipY + 56.0f);
        WaitForTheRefill(h);
        EXPECT_EQ(game.specialPoints, 1);
        EXPECT_EQ(game.movesLeft, 1);
        ClickAt(h, kEndTurnX, kEndTurnY);
        Park(h, 2);
        WaitUntil(h, [&game] { return !game.enemyTurn && !FindLevelObject<Brightloom::Sprite>("projectile"); }, 400);
        EXPECT_FALSE(game.enemyTurn) << "the enemy's turn has ended";
        EXPECT_EQ(game.movesLeft, 2);
        h.StepTo(h.Frame() + kRecordedAfterTheTurn);
        // The last recorded frame.
        Shot(h, "last");
        const int frames = h.Frame() - first;
        game.ReplayRecordingStop();
        h.Step();
        WriteText(Directory("replay_recorded") + "/frames.txt", std::to_string(frames));
        // The recorded frames' and not the stop's.
        std::vector<std::uint64_t> hashes = h.Hashes();
        hashes.resize(std::min(hashes.size(), static_cast<std::size_t>(frames)));
        WriteText(Directory("replay_recorded") + "/match_hashes.txt", HashesText(hashes));
        Varrowind::SetSeedClock(std::nullopt);
    }
    ASSERT_FALSE(ReadBytes(SavePath("e2e_replay_replayData")).empty());
    EXPECT_EQ(RunSecondProcess("ReplayPlayedBackInAFreshProcessSecond"), 0) << "the second process";
    ExpectSamePicture(Directory("replay_recorded"), Directory("replay_played"), "last");
    ExpectSameHashes(HashesFromText(ReadText(Directory("replay_recorded") + "/match_hashes.txt")),
                     HashesFromText(ReadText(Directory("replay_played") + "/match_hashes.txt")),
                     "the recorded and the played-back match");
}

TEST(VarrowindE2E, ReplayPlayedBackInAFreshProcessSecond)
{
    if (!IsSecondProcess())
        GTEST_SKIP() << "the second process of ReplayPlayedBackInAFreshProcess";
    Varrowind::SetSeedClock(kSeed);
    Harness h(Directory("replay_played"));
    ASSERT_NE(h.WindowId(), 0u);
    h.Step();
    Park(h, 3);
    MyGame& game = h.Game();
    h.RecordHashes(MatchHash);
    game.ReplayStart("e2e_replay");
    // Reads the frames, saves this game, loads the start state and plays the first frame on it.
    h.Step();
    ASSERT_TRUE(game.IsReplaying());
    ASSERT_EQ(LevelName(h), "level1");
    const std::size_t frames = game.GetReplayFrames().size();
    EXPECT_EQ(std::to_string(frames), ReadText(Directory("replay_recorded") + "/frames.txt"));
    ASSERT_GE(frames, 2u);
    EXPECT_EQ(game.GetReplayFrameIndex(), 1u);
    StepUntil(h, [&game, frames] { return !game.IsReplaying() || game.GetReplayFrameIndex() + 1 >= frames; },
              static_cast<int>(frames));
    EXPECT_TRUE(game.IsReplaying());
    Shot(h, "last");
    EXPECT_FALSE(game.IsReplaying()) << "the last frame ends the replay";
    EXPECT_EQ(game.movesLeft, 2);
    EXPECT_EQ(game.specialPoints, 1);
    WriteText(Directory("replay_played") + "/match_hashes.txt", HashesText(h.Hashes()));
    Varrowind::SetSeedClock(std::nullopt);
}

// --- scenario 1: level 1 from the logos to the menu and out --------------------------------------

namespace {

enum : std::int32_t { kBLOM = 1, kMenuState = 3 };

// The projectile pictured a few frames into its flight.
constexpr int kFramesIntoTheFlight = 3;
// The board pictured a third of a second after the enemy's turn.
constexpr int kPauseAfterTheEnemysTurn = 20;
// A player's pause between two moves.
constexpr int kPauseBetweenMoves = 40;
// The framework's logo pictured two thirds of a second into its fade-in.
constexpr int kIntoTheFrameworkLogo = 40;

// With the pointer over "yesB" of a question: on until the answer shows, as it does only under the
// pointer.
void WaitForTheAnswerUnderThePointer(Harness& h)
{
    const auto shown = [] {
        const Brightloom::Sprite* yes = FindLevelObject<Brightloom::Sprite>("yesB");
        return yes && yes->GetVisible();
    };
    EXPECT_TRUE(StepUntil(h, shown, kChangeTakenFrames)) << "\"yesB\" shown under the pointer";
}

// One visit: whether it looks at the screen (keeps its pictures and checks them).
struct Visit {
    bool looks = true;
};

// A visit that does not look makes the same pass without reading the picture back.
void Keep(Harness& h, const Visit& visit, const std::string& name)
{
    if (visit.looks)
        Shot(h, name);
    else
        h.Step();
}

// The board is drawn from the seeded set-up: every gem's centre shows its colour, cells of one
// colour alike and of two colours unalike; the ships and the enemy stand on their cells.
void ExpectBoardDrawn(Harness& h)
{
    MyGame& game = h.Game();
    Brightloom::Sprite* enemy = FindLevelObject<Brightloom::Sprite>("enemy1");
    std::map<int, std::vector<Rgb>> byColour;
    int gems = 0;
    for (int c = 0; c < game.boardColumns; ++c) {
        for (int r = 0; r < game.boardRows; ++r) {
            const int cell = game.board[static_cast<std::size_t>(c * MyGame::kBoardSize + r)];
            const float x = -112.0f + 56.0f * static_cast<float>(c), y = -168.0f + 56.0f * static_cast<float>(r);
            if (cell < 1 || (enemy && enemy->GetPositionX() == x && enemy->GetPositionY() == y))
                continue;
            ++gems;
            byColour[cell].push_back(LevelPixel(h, x, y));
        }
    }
    EXPECT_GE(gems, 40) << "a full board less the ships and the enemy";
    ExpectEachColourItsOwn(byColour);
}

// A neighbour cell of ship 1 that holds a gem (not the enemy, not another ship): where a move goes.
bool GemBesideShipOne(MyGame& game, float& x, float& y)
{
    Brightloom::Sprite* ship = FindLevelObject<Brightloom::Sprite>("ship1");
    if (!ship)
        return false;
    const int c = static_cast<int>(std::lround((ship->GetPositionX() + 112.0f) / 56.0f));
    const int r = static_cast<int>(std::lround((ship->GetPositionY() + 168.0f) / 56.0f));
    const int steps[][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    for (const auto& s : steps) {
        const int nc = c + s[0], nr = r + s[1];
        if (nc < 0 || nr < 0 || nc >= game.boardColumns || nr >= game.boardRows)
            continue;
        if (game.board[static_cast<std::size_t>(nc * MyGame::kBoardSize + nr)] < 1)
            continue;
        x = -112.0f + 56.0f * static_cast<float>(nc);
        y = -168.0f + 56.0f * static_cast<float>(nr);
        return true;
    }
    return false;
}

// The level's overlay screens, then back to the menu through its own buttons: the help screen
// opened and closed, the restart question answered no, the menu question answered yes.
void PlayLevelOneToTheMenu(Harness& h, const Visit& visit)
{
    MyGame& game = h.Game();
    WaitUntil(h, [&game] { return !game.enemyTurn && !FindLevelObject<Brightloom::Sprite>("projectile"); }, 400);
    Park(h, 40);

    ClickAt(h, -565.0f, -180.0f);  // "helpB"
    Park(h, 25);
    Keep(h, visit, "help");
    EXPECT_TRUE(game.boardPaused) << "the help screen pauses the board";
    ClickAt(h, -120.0f, -285.0f);  // "backB"
    Park(h, 15);
    EXPECT_FALSE(game.boardPaused);

    ClickAt(h, -500.0f, -125.0f);  // "restartB"
    h.MoveTo(ScreenX(-172.0f), ScreenY(-46.0f));  // over "yesB", which shows only then
    WaitForTheAnswerUnderThePointer(h);
    Keep(h, visit, "question_restart");
    ClickAt(h, 146.0f, -46.0f);  // "noB"
    Park(h, 15);
    EXPECT_EQ(LevelName(h), "level1") << "no restart";
    EXPECT_FALSE(game.boardPaused);

    ClickAt(h, -500.0f, -200.0f);  // "menuB"
    h.MoveTo(ScreenX(-172.0f), ScreenY(-46.0f));
    WaitForTheAnswerUnderThePointer(h);
    Keep(h, visit, "question_menu");
    EXPECT_TRUE(game.boardPaused);
    ClickAt(h, -172.0f, -46.0f);  // "yesB"
    Park(h, 1);
    StepUntil(h, [&h] { return LevelName(h) == "Menu"; }, 200);
    EXPECT_EQ(LevelName(h), "Menu");
    Park(h, 40);
    Keep(h, visit, "menu_again");
}

// What a play of level 1 left: the game's state hash after every pass, and the mix it rendered.
struct Played {
    std::vector<std::uint64_t> hashes;
    Recording mix;
};

// The same input at the same frames each time; only a visit that looks checks the pictures. The
// audio clock follows the frames, so that the state (which holds whether each sound still plays)
// is a function of the input alone.
Played PlayLevelOne(const std::string& directory, const Visit& visit)
{
    Played played;
    // Each play starts as in a fresh process on a fresh server, whatever an earlier one left in
    // process-wide values or where it left the pointer: the window takes the pointer's position as
    // it opens, and the game holds that position until its first frame reads the mouse.
    Core::ResetProcessState();
    Harness::Xdo("mousemove 640 384");
    Varrowind::SetSeedClock(kSeed);
    Harness h(directory);
    EXPECT_NE(h.WindowId(), 0u);
    EXPECT_TRUE(h.LockAudioToFrames());
    h.RecordHashes();
    MyGame& game = h.Game();
    h.MoveTo(640, 384);
    h.Step();
    for (int i = 0; i < 40; ++i)
        h.Step();
    Keep(h, visit, "logo_maker");

    // A click skips the logos.
    h.MouseDown(1);
    h.Step();
    h.MouseUp(1);
    h.Step();
    WaitUntil(h, [&h] { return LevelName(h) == "Menu"; }, 30);
    EXPECT_EQ(LevelName(h), "Menu");
    Park(h, 50);
    Keep(h, visit, "main_menu");

    // "startB".
    PressAtScreen(h, 647, 185);
    h.Step();
    StepUntil(h, [&h] { return LevelName(h) == "level1"; }, 200);
    EXPECT_EQ(LevelName(h), "level1");
    ParkThroughTheObjective(h);
    Keep(h, visit, "level1");
    EXPECT_EQ(game.boardColumns, 7);
    if (visit.looks)
        ExpectBoardDrawn(h);

    // A move that makes a run: the run clears, is refilled, one point on "spbar".
    ClickAt(h, kShipX, kShipY);
    EXPECT_EQ(game.selectedShip, 1);
    ClickAt(h, kShipX, kShipY + 56.0f);
    Keep(h, visit, "swapped");
    EXPECT_EQ(game.movesLeft, 1);
    EXPECT_EQ(game.specialPoints, 1);
    WaitForTheRefill(h);
    for (int c = 3; c <= 5; ++c)
        EXPECT_GE(game.board[static_cast<std::size_t>(c * 30)], 1) << "column " << c << " refilled";
    Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("spbar");
    EXPECT_TRUE(bar && bar->GetCurrentAnimationIndex() == 1) << "one point on the bar";
    Keep(h, visit, "refilled");

    // "endTurn": the enemy walks and, when a ship is in its line, fires.
    Brightloom::Sprite* enemy = FindLevelObject<Brightloom::Sprite>("enemy1");
    EXPECT_NE(enemy, nullptr);
    const Math::Point2D from = enemy ? enemy->GetPosition() : Math::Point2D(0.0f, 0.0f);
    ClickAt(h, kEndTurnX, kEndTurnY);
    h.MoveTo(1270, 10);
    bool walked = false, fired = false;
    for (int i = 0; i < 60 || (i < 400 && (game.enemyTurn || FindLevelObject<Brightloom::Sprite>("projectile")));
         ++i) {
        enemy = FindLevelObject<Brightloom::Sprite>("enemy1");
        if (!walked && enemy && enemy->GetPosition() != from) {
            walked = true;
            Keep(h, visit, "enemy_walk");
        } else if (!fired && FindLevelObject<Brightloom::Sprite>("projectile")) {
            fired = true;
            h.StepTo(h.Frame() + kFramesIntoTheFlight);
            Keep(h, visit, "enemy_projectile");
        } else {
            h.Step();
        }
    }
    EXPECT_FALSE(game.enemyTurn);
    EXPECT_TRUE(walked) << "the enemy walked";
    h.StepTo(h.Frame() + kPauseAfterTheEnemysTurn);
    Keep(h, visit, "after_enemy");
    EXPECT_EQ(game.movesLeft, 2) << "two fresh moves";

    // The two moves, each onto a gem beside ship 1.
    if (!game.shipSelected || game.selectedShip != 1) {
        Brightloom::Sprite* ship = FindLevelObject<Brightloom::Sprite>("ship1");
        if (ship)
            ClickAt(h, ship->GetPositionX(), ship->GetPositionY());
    }
    for (int move = 0; move < 2; ++move) {
        float x = 0.0f, y = 0.0f;
        EXPECT_TRUE(GemBesideShipOne(game, x, y));
        ClickAt(h, x, y);
        Brightloom::Sprite* ship = FindLevelObject<Brightloom::Sprite>("ship1");
        EXPECT_TRUE(ship && ship->GetPosition() == Math::Point2D(x, y)) << "move " << move;
        if (move == 0) {
            EXPECT_EQ(game.movesLeft, 1);
            h.StepTo(h.Frame() + kPauseBetweenMoves);
        }
    }
    // The second move ends the turn: the enemy takes its own.
    Keep(h, visit, "two_moves");
    PlayLevelOneToTheMenu(h, visit);

    h.KeyDown("Escape");
    h.Step();
    h.KeyUp("Escape");
    EXPECT_FALSE(PAL::PumpMessages()) << "Escape ends the loop";
    Varrowind::SetSeedClock(std::nullopt);
    played.hashes = h.Hashes();
    played.mix.rate = SoundTest::Loopback::kRate;
    for (std::int16_t sample : h.AudioRecording())
        played.mix.samples.push_back(sample);
    return played;
}

} // namespace

// Scenario 1, played twice: the first visit looks at every screen and listens to the run's sound;
// the second, with the same input at the same frames, holds the same state as the first after
// every frame.
TEST(VarrowindE2E, LevelOneFromTheLogosToTheMenu)
{
    const Played first = PlayLevelOne(Directory("level1_first"), Visit{true});
    // "sTech" at the run: its tone of 1865 Hz played at pitch 1.2.
    EXPECT_GT(StrongestTone(first.mix, 1865.0 * 1.2), 5.0 * StrongestTone(first.mix, 2600.0) + 20.0);
    const Played second = PlayLevelOne(Directory("level1_second"), Visit{false});
    ExpectSameHashes(first.hashes, second.hashes, "the two runs' states");
}

// --- scenario 2: the menu's pages, level 2 chosen and lost, back to the menu and quit ------------

namespace {

// A menu button at screen (x, y) pressed, and the frame of its release.
void ClickScreen(Harness& h, int x, int y)
{
    PressAtScreen(h, x, y);
    h.Step();
}

} // namespace

TEST(VarrowindE2E, LevelTwoChosenInTheMenuAndLost)
{
    Varrowind::SetSeedClock(kSeed);
    Harness h(Directory("level2_lost"));
    ASSERT_NE(h.WindowId(), 0u);
    // The sounds are listened for frame by frame and in the mix: their clock is the frames'.
    ASSERT_TRUE(h.LockAudioToFrames());
    const auto mix = [&h] {
        Recording r;
        r.rate = SoundTest::Loopback::kRate;
        r.samples.assign(h.AudioRecording().begin(), h.AudioRecording().end());
        return r;
    };
    MyGame& game = h.Game();
    // The framework's logo follows the maker's; Return skips it.
    h.MoveTo(1270, 10);
    StepUntil(h, [&game] { return game.gameSM->GetCurrent() == kBLOM; }, 600 - h.Frame());
    ASSERT_EQ(game.gameSM->GetCurrent(), kBLOM);
    h.StepTo(h.Frame() + kIntoTheFrameworkLogo);
    Shot(h, "logo_framework");
    PressKey(h, "Return");
    WaitUntil(h, [&h] { return LevelName(h) == "Menu"; }, 30);
    ASSERT_EQ(LevelName(h), "Menu");
    ParkUntilSettled(h);

    // The pages: options (the music toggled off and on), how to play, credits; each closed by its
    // back button.
    ClickScreen(h, 442, 390);
    ParkUntilSettled(h);
    Shot(h, "options");
    Brightloom::Sprite* background = FindLevelObject<Brightloom::Sprite>("background");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->GetCurrentFrameIndex(), 2) << "the options page";
    ClickScreen(h, 737, 420);
    Park(h, 30);
    ClickScreen(h, 737, 420);
    Park(h, 30);
    ClickScreen(h, 647, 590);  // "mmBackB" below the page
    ParkUntilSettled(h);
    ClickScreen(h, 647, 595);
    ParkUntilSettled(h);
    Shot(h, "how_to_play");
    ClickScreen(h, 494, 627);  // "mmBackB" beside the page
    ParkUntilSettled(h);
    PressKey(h, "c");
    PressKey(h, "Return");
    ParkUntilSettled(h);
    Shot(h, "credits");
    EXPECT_EQ(background->GetCurrentFrameIndex(), 1) << "the credits page";
    ClickScreen(h, 647, 590);
    ParkUntilSettled(h);

    // The level choice, level 2.
    ClickScreen(h, 852, 390);
    ParkUntilSettled(h);
    Shot(h, "level_choice");
    // Down twice chooses "lv2btn", Return presses it.
    PressKey(h, "Down");
    PressKey(h, "Down");
    Shot(h, "level_chosen");
    PressKey(h, "Return");
    StepUntil(h, [&h] { return LevelName(h) == "level2"; }, 200);
    ASSERT_EQ(LevelName(h), "level2");
    // Where level 2's part of the mix begins: the mix read back so far.
    const std::size_t levelStart = h.AudioRecording().size();
    ParkThroughTheObjective(h);
    SlowSounds();
    Shot(h, "level2");
    EXPECT_EQ(game.boardColumns, 9);
    for (const char* ward : {"ward1", "ward2", "ward3"})
        EXPECT_NE(FindLevelObject<Brightloom::Sprite>(ward), nullptr) << ward;

    // Lost: ten turns ended while the wards count down, each heard; the ships explode with the
    // last, and game over fades in.
    const bool dieHeard = EndTurnsUntilTheWardsStrike(h);
    EXPECT_TRUE(dieHeard) << "the ships' explosion heard";
    ExpectGameOverFadesIn(h, "game_over");
    {
        // The mix of level 2 up to here: the countdown and the explosion.
        Recording r = mix();
        r.samples.erase(r.samples.begin(), r.samples.begin() + static_cast<std::ptrdiff_t>(std::min(levelStart, r.samples.size())));
        ExpectTheWardsHeard(r);
    }
    // Its words stay above "playAgainB" at (0, -125) and "mainMenuB" at (0, -200), once the picture
    // has played to its last frame (90 frames after the strike).
    Park(h, 29);
    ASSERT_EQ(FindLevelObject<Brightloom::Sprite>("gameover")->GetCurrentFrameIndex(), 5);
    Shot(h, "game_over_words");
    const PixelTest words = [](const Rgb& p) { return p.r > 200 && p.g > 150 && p.b > 140; };
    // The strip above "playAgainB" (whose face reaches up to -92), beside and over it.
    EXPECT_LT(CountPixels(h, {-330.0f, -90.0f, 330.0f, -60.0f}, words), 10);
    EXPECT_GT(CountPixels(h, {-330.0f, -10.0f, 330.0f, 70.0f}, words), 300) << "\"Every ship has fallen\"";

    // Play again (647, 515): level2 again on the bounds it was played with, loading frame 0.
    StopSounds();
    ClickAt(h, 0.0f, -125.0f);
    EXPECT_TRUE(Playing("sClick"));
    ExpectLeaving(h, 0, "level2");
    EXPECT_EQ(game.boardColumns, 9);
    h.Step();
    Shot(h, "again");
    WaitOutTheObjective(h);
    SlowSounds();

    // Lost again; "mainMenuB" (647, 590): "sBack", loading frame 1, the Menu; then "quitB".
    LoseLevelTwo(h);
    StopSounds();
    ClickAt(h, 0.0f, -200.0f);
    EXPECT_TRUE(Playing("sBack"));
    ExpectLeaving(h, 1, "Menu");
    ParkUntilSettled(h);
    ClickScreen(h, 1127, 725);  // "quitB"; its release posts the quit message
    EXPECT_FALSE(PAL::PumpMessages()) << "the quit message was posted";
    double loudest = 0.0;
    for (const double sample : mix().samples)
        loudest = std::max(loudest, std::abs(sample));
    EXPECT_GT(loudest, 500.0) << "the buttons' sounds in the mix";
    Varrowind::SetSeedClock(std::nullopt);
}
