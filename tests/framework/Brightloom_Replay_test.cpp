// Input replays on a running game: what is recorded and written, what playback feeds, and how
// the running game comes back after the last frame, the stop key or a file that plays nothing.
#include "Brightloom_SavedGameTestSupport.h"

#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"

#include <sys/resource.h>

#include <cstring>

using namespace SaveTest;

namespace {

// The code for Escape as m_input takes it; the game's keyboard is asked with Input::KEY_ESCAPE
// instead.
constexpr int kVirtualEscape = 0x1B;

// What the game's rules saw in one frame body.
struct Seen {
    bool aDown;
    bool aTriggered;
    int mouseX;
    float dt;
    // Compares dt exactly, with no tolerance, so playback must return the very same float that was
    // recorded.
    bool operator==(const Seen&) const = default;
};

// Lets a failed comparison print readable frames. A key held but not newly pressed, with the
// cursor at 120, starts as "{10 x120 dt".
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{" << s.aDown << s.aTriggered << " x" << s.mouseX << " dt" << s.dt << "}";
}

class ReplayTest : public SavedGameFixture {
protected:
    SaveGame& StartGame()
    {
        SaveGame& game = MakeSaveGame();
        BuildLevels(false);
        // Runs in live frames and in playback alike, so both fill the same list and can be
        // compared entry by entry. It holds references to the fixture and the game, which must
        // outlive the updates.
        game.preUpdate = [this, &game](float dt) {
            seen.push_back({game.GetKeyboard()->IsPressed(Input::KEY_A), game.GetKeyboard()->IsTriggered(Input::KEY_A),
                            game.GetMouse()->GetPositionX(), dt});
        };
        Start();
        Pass();
        return game;
    }

    // Records frames with A held in some of them, the cursor moving and frame times of their own.
    std::vector<Seen> Record(const std::string& name, int frames)
    {
        Brightloom::Game& game = *m_game;
        game.ReplayRecordingStart(name);
        seen.clear();
        for (int i = 0; i < frames; ++i) {
            // Holds A in two frames out of every four. Nine frames give frames 1, 2, 5 and 6 down,
            // and new presses in 1 and 5.
            if (i % 4 == 1 || i % 4 == 2)
                m_input->Hold({'A'});
            else
                m_input->ReleaseAll();
            // Each frame gets its own cursor position and frame time, so a playback that is
            // shifted, drops a frame or repeats one cannot match.
            m_input->MoveCursor(100 + 10 * i, 200);
            Pass(10.0 + i);
        }
        // Copied before the closing Pass, whose frame is no longer recorded but still lands in
        // seen.
        const std::vector<Seen> recorded = seen;
        game.ReplayRecordingStop();
        m_input->ReleaseAll();
        Pass();
        return recorded;
    }

    // The running game the replay must give back: level 2.
    void GoElsewhere()
    {
        // The recordings are made on level 0, so the level index alone tells the loaded start
        // state from the running game.
        m_game->GoToLevel(2u);
        Pass();
        Pass();
        ASSERT_EQ(m_game->GetCurrentLevelIndex(), 2u);
    }

    // Passes until playback has ended and the running game is back; returns what playback fed.
    std::vector<Seen> PlayBack(const std::string& name)
    {
        m_game->ReplayStart(name);
        seen.clear();
        std::vector<Seen> fed;
        // The limit of 200 passes keeps a replay that never ends from hanging the test.
        for (int i = 0; i < 200 && m_game->IsReplaying(); ++i) {
            Pass();
            if (m_game->IsReplaying() || fed.size() < seen.size())
                fed = seen;
        }
        // Taken before the two passes below: they bring the running game back, and their live
        // frames go into seen too.
        fed = seen;
        Pass();
        Pass();
        return fed;
    }

    // Grows by an entry with each frame body the hook sees. Whoever compares it must clear it
    // first, as Record and PlayBack do.
    std::vector<Seen> seen;
};

} // namespace

TEST_F(ReplayTest, AllRecordedFramesAreWrittenFedAndThenTheRunningGameReturns)
{
    SaveGame& game = StartGame();
    const std::string name = tag + "walk";
    const int kFrames = 9;
    const std::vector<Seen> recorded = Record(name, kFrames);
    ASSERT_EQ(recorded.size(), static_cast<std::size_t>(kFrames));
    // Makes sure the recording holds both presses and releases, since comparing frames without any
    // key change would prove little.
    ASSERT_EQ(std::count_if(recorded.begin(), recorded.end(), [](const Seen& s) { return s.aDown; }), 4);
    ASSERT_EQ(std::count_if(recorded.begin(), recorded.end(), [](const Seen& s) { return s.aTriggered; }), 2);
    EXPECT_EQ(game.GetReplayFrames().size(), static_cast<std::size_t>(kFrames));
    const std::vector<std::uint8_t> file = ReadBytes(SavePath(name + "_replayData"));
    ASSERT_GE(file.size(), 4u);
    // The file begins with the frame count as a 32-bit integer; copying the bytes avoids reading
    // through a misaligned pointer.
    std::int32_t count = 0;
    std::memcpy(&count, file.data(), 4);
    EXPECT_EQ(count, kFrames) << "every recorded frame is written";
    EXPECT_TRUE(fs::exists(SavePath(name + "_gameSaved")));

    GoElsewhere();
    const std::vector<Seen> fed = PlayBack(name);
    // Vector equality covers the length as well, so one extra or missing frame fails here.
    EXPECT_EQ(fed, recorded) << "the recorded keys, cursor and frame times, frame by frame";
    EXPECT_FALSE(game.IsReplaying());
    EXPECT_EQ(game.GetCurrentLevelIndex(), 2u) << "the running game is back";
    EXPECT_TRUE(fs::exists(SavePath("gameSaved_OnReplayStart")));
    std::error_code ignored;
    fs::remove(SavePath("gameSaved_OnReplayStart"), ignored);
}

// A disk that fills up, as a file-size limit shows it (the program ignores SIGXFSZ, as a full disk
// sends none): the recording's start state and its frames cannot be written, so the files of the
// earlier recording stay as they were and each failure is reported, naming its file; a replay whose
// running game cannot be saved does not start, since nothing could give that game back.
TEST_F(ReplayTest, WritesThatFailLeaveTheEarlierFilesAndAreReported)
{
    SaveGame& game = StartGame();
    const std::string name = tag + "full";
    std::error_code ignored;
    // A file left by an earlier test would make the last check fail, although this replay wrote
    // nothing.
    fs::remove(SavePath("gameSaved_OnReplayStart"), ignored);
    Record(name, 5);
    const std::vector<std::uint8_t> frames = ReadBytes(SavePath(name + "_replayData"));
    const std::vector<std::uint8_t> start = ReadBytes(SavePath(name + "_gameSaved"));
    // Both files must be longer than the 16 byte limit set below, or rewriting them might not fail
    // at all.
    ASSERT_GT(frames.size(), 16u);
    ASSERT_GT(start.size(), 16u);
    GoElsewhere();

    // Lowers the limit for the whole process from here to the end of the test, and the destructor
    // restores it even when an assertion returns early. Only the soft limit changes, because a
    // process without privileges could not raise a lowered hard limit again.
    struct FileSizeLimit {
        FileSizeLimit()
        {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            const rlimit limit{16, saved.rlim_max};
            EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved); }
        rlimit saved{};
    } limit;
    // Each failed write is on the log once, with the file it would have replaced.
    const auto expectReported = [](const LogLines& log, const std::vector<std::string>& names) {
        const std::vector<std::string> reports = log.StartingWith("cannot write ");
        ASSERT_EQ(reports.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_TRUE(reports[i].starts_with("cannot write " + SavesFolder().string() + "/" + names[i] + ": "))
                << reports[i];
            // The system's text for EFBIG, which a write beyond the file-size limit returns when
            // SIGXFSZ is ignored.
            EXPECT_NE(reports[i].find("File too large"), std::string::npos) << reports[i];
        }
    };
    {
        // This log has a scope of its own, so its two reports are not mixed with those of the
        // replay below.
        const LogLines log;
        // Nine frames instead of five, so a file that was replaced after all would differ from the
        // bytes kept above.
        Record(name, 9);
        expectReported(log, {name + "_gameSaved", name + "_replayData"});
    }
    EXPECT_EQ(ReadBytes(SavePath(name + "_replayData")), frames);
    EXPECT_EQ(ReadBytes(SavePath(name + "_gameSaved")), start);

    const LogLines log;
    // Starting still succeeds, because the running game is saved only during the next Pass. That
    // is where the failure appears and ends the replay.
    EXPECT_TRUE(game.ReplayStart(name));
    Pass();
    EXPECT_FALSE(game.IsReplaying());
    expectReported(log, {"gameSaved_OnReplayStart"});
    EXPECT_EQ(game.GetCurrentLevelIndex(), 2u) << "the running game goes on";
    EXPECT_FALSE(fs::exists(SavePath("gameSaved_OnReplayStart")));
}

TEST_F(ReplayTest, StartAndStopInOneFrameWritesACountOfZeroAndNoStartState)
{
    SaveGame& game = StartGame();
    const std::string name = tag + "empty";
    game.ReplayRecordingStart(name);
    // No Pass lies between start and stop, so no frame is recorded. The missing start state
    // checked below shows that ReplayRecordingStart does not write it at once.
    game.ReplayRecordingStop();
    Pass();
    EXPECT_EQ(ReadBytes(SavePath(name + "_replayData")), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_FALSE(fs::exists(SavePath(name + "_gameSaved")));

    // Playing it: no start state, so nothing is loaded and nothing is fed.
    GoElsewhere();
    game.ReplayStart(name);
    Pass();
    EXPECT_FALSE(game.IsReplaying());
    EXPECT_EQ(game.GetCurrentLevelIndex(), 2u);
}

TEST_F(ReplayTest, CountsOfZeroOrLessPlayNothingAndCountsBeyondTheFileAreRefused)
{
    SaveGame& game = StartGame();
    const std::string name = tag + "counts";
    // Gives a valid start state and three real frames, so the count is the only thing wrong in
    // each case.
    Record(name, 3);
    const std::vector<std::uint8_t> original = ReadBytes(SavePath(name + "_replayData"));
    GoElsewhere();
    struct Case {
        std::int32_t count;
        bool playsStartState;
    };
    // Each round must leave the game on level 2, because the next one starts from there. Counts of
    // zero or less still load the start state; a million frames exceeds the file, so it is
    // refused.
    for (const Case& c : {Case{0, true}, Case{-1, true}, Case{-100000, true}, Case{1000000, false}}) {
        SCOPED_TRACE(c.count);
        std::vector<std::uint8_t> bytes = original;
        // Overwrites just the leading count and leaves the frames behind it as recorded.
        std::memcpy(bytes.data(), &c.count, 4);
        WriteBytes(SavePath(name + "_replayData"), bytes);
        game.ReplayStart(name);
        seen.clear();
        Pass();
        if (c.playsStartState) {
            EXPECT_EQ(game.GetCurrentLevelIndex(), 0u) << "the start state was loaded";
        }
        // The first frame to feed ends it, in the start's own frame: nothing is fed, and the
        // running game comes back.
        EXPECT_FALSE(game.IsReplaying());
        for (int i = 0; i < 4; ++i)
            Pass();
        EXPECT_FALSE(game.IsReplaying());
        EXPECT_EQ(game.GetCurrentLevelIndex(), 2u);
        // The index has not moved, so no frame was taken even where the start state was loaded.
        EXPECT_EQ(game.GetReplayFrameIndex(), 0u);
    }
    std::error_code ignored;
    fs::remove(SavePath("gameSaved_OnReplayStart"), ignored);
}

TEST_F(ReplayTest, StopKeyDuringPlaybackRestoresTheRunningGameWithEveryKeyUp)
{
    SaveGame& game = StartGame();
    const std::string name = tag + "stopped";
    game.ReplayRecordingStart(name);
    // A stays down through all ten recorded frames, so it is held at whatever frame playback is
    // stopped.
    m_input->Hold({'A'});
    for (int i = 0; i < 10; ++i)
        Pass();
    game.ReplayRecordingStop();
    m_input->ReleaseAll();
    Pass();
    GoElsewhere();

    game.ReplayStart(name);
    // Three passes leave playback well inside the ten recorded frames, so it cannot have ended by
    // itself before the stop key.
    Pass();
    Pass();
    Pass();
    ASSERT_TRUE(game.IsReplaying());
    ASSERT_TRUE(game.GetKeyboard()->IsPressed(Input::KEY_A)) << "the recorded key is fed";
    // This goes in as live input while A comes from the recording, so the stop key has to be read
    // past the fed frames.
    m_input->Hold({kVirtualEscape});
    Pass();
    EXPECT_FALSE(game.IsReplaying());
    Pass();
    Pass();
    EXPECT_EQ(game.GetCurrentLevelIndex(), 2u);
    // A was down in the last fed frames and m_input still holds Escape, yet the game must report
    // both as up. Otherwise the running game would start with keys the player did not press in it.
    EXPECT_FALSE(game.GetKeyboard()->IsPressed(Input::KEY_A));
    EXPECT_FALSE(game.GetKeyboard()->IsPressed(Input::KEY_ESCAPE));
    EXPECT_FALSE(game.GetKeyboard()->AnyKey());
    std::error_code ignored;
    fs::remove(SavePath("gameSaved_OnReplayStart"), ignored);
}

TEST_F(ReplayTest, ReplayNamesAreListedInTheLetterCaseOfTheirFiles)
{
    SaveGame& game = StartGame();
    const std::string name = tag + "MiXeD_Case";
    Record(name, 2);
    const std::vector<std::string> replays = game.GetReplayFiles();
    EXPECT_NE(std::find(replays.begin(), replays.end(), name), replays.end());
    // The start state lies in the same folder as the saved games but belongs to the replay, so it
    // must not be offered as one.
    const std::vector<std::string> saves = game.GetSavedGames();
    EXPECT_EQ(std::find(saves.begin(), saves.end(), name + "_gameSaved"), saves.end());
}

TEST(ReplayFrames, WrittenFramesReadBackAndHostileListsAreRefused)
{
    // One frame with keyboard changes, one with mouse changes and one with only a frame time, so
    // both present and absent change sets go through the file.
    std::vector<Brightloom::ReplayFrame> frames(3);
    frames[0].keyboardChanged = true;
    // Codes and states are parallel lists: 65 takes the first state and 66 the second.
    frames[0].keyboardChanges = Brightloom::ReplayChangeSet{{65, 66}, {Input::KeyState{true, true, false, true, false},
                                                                      Input::KeyState{false, false, false, false, true}}};
    frames[1].mouseChanged = true;
    frames[1].mouseChanges = Brightloom::ReplayChangeSet{{0}, {Input::KeyState{true, false, true, false, false}}};
    frames[1].mouseFrame.x = 12;
    // A negative coordinate shows that the sign survives writing and reading.
    frames[1].mouseFrame.y = -3;
    frames[2].dt = 0.25f;
    Core::MemoryFile file;
    Brightloom::WriteReplayFrames(file, frames);
    Core::MemoryFile reader(file.GetBuffer().GetData(), file.GetBuffer().GetSize());
    std::vector<Brightloom::ReplayFrame> read;
    ASSERT_TRUE(Brightloom::ReadReplayFrames(reader, read)) << reader.GetError();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].keyboardChanges->codes, frames[0].keyboardChanges->codes);
    EXPECT_EQ(read[0].keyboardChanges->states, frames[0].keyboardChanges->states);
    EXPECT_EQ(read[1].mouseChanges->codes, frames[1].mouseChanges->codes);
    EXPECT_EQ(read[1].mouseFrame.x, 12);
    EXPECT_EQ(read[1].mouseFrame.y, -3);
    EXPECT_EQ(read[2].dt, 0.25f);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // Each entry pairs a malformed file with its reason, which is printed when a check on it
    // fails.
    const std::vector<Case> hostile = {
        {"count beyond the file", {0xFF, 0xFF, 0x00, 0x00, 1, 2, 3}},
        {"cut frame", {1, 0, 0, 0, 0, 0}},
        {"lists of different lengths", {1, 0, 0, 0, 1, 1, 0, 0, 0, 65, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"mouse button 3", {1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 3, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"frame time not a number", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x7F}},
    };
    for (const Case& c : hostile) {
        Core::MemoryFile bad(c.bytes.data(), static_cast<int>(c.bytes.size()));
        // Starts with one frame, so a reader that cleared or filled the list before it found the
        // error would be noticed.
        std::vector<Brightloom::ReplayFrame> kept(1);
        EXPECT_FALSE(Brightloom::ReadReplayFrames(bad, kept)) << c.what;
        // The refusal must show on the file object as well as in the return value.
        EXPECT_TRUE(bad.HasFailed()) << c.what;
        EXPECT_EQ(kept.size(), 1u) << c.what << ": the frames were touched";
    }
}
