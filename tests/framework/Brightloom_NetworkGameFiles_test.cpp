// A game in a network session touches no saved file: saves, loads and replay starts asked for
// during the session are refused, a recording stopped during it writes nothing, and the requests
// work again once the session has ended. The session is hosted on 127.0.0.1 and announced to a port
// of the program's own.
#include "Brightloom_NetworkTestSupport.h"
#include "Brightloom_SavedGameTestSupport.h"

#include "framework/Brightloom_Network.h"

#include <cstdlib>

using namespace SaveTest;

namespace {

using NetworkGameFilesTest = SavedGameFixture;

} // namespace

TEST_F(NetworkGameFilesTest, SavesLoadsAndReplaysAreRefusedWhileASessionRuns)
{
    setenv(Brightloom::KelNet::kHostSetting, "127.0.0.1", 1);
    setenv(Brightloom::KelNet::kBroadcastSetting, "127.0.0.1", 1);
    Brightloom::Game::SetAnnouncementPort(NetTest::kAnnouncementPort);
    SaveGame& game = MakeSaveGame();
    BuildLevels(false);
    Start();
    Pass();

    // Outside a session: a save, and a recording whose start state is saved at once.
    game.Save(tag + "before");
    Pass();
    ASSERT_TRUE(fs::exists(SavePath(tag + "before")));
    game.ReplayRecordingStart(tag + "rec");
    Pass();
    ASSERT_TRUE(fs::exists(SavePath(tag + "rec_gameSaved")));
    ASSERT_TRUE(game.IsRecording());

    ASSERT_TRUE(game.NetworkStart(tag + "game"));
    ASSERT_TRUE(game.HostNetworkGame("files", "host", "", 2));
    ASSERT_TRUE(game.GetNetworkEngine()->IsNetworkGame());
    Pass();
    game.GoToLevel(1u);
    Pass();
    Pass();
    ASSERT_EQ(game.GetCurrentLevelIndex(), 1u);

    struct Request {
        const char* what;
        std::function<void()> ask;
    };
    const Request requests[] = {
        {"save", [&] { game.Save(tag + "during"); }},
        {"load", [&] { game.Load(tag + "before"); }},
        {"replay start", [&] { game.ReplayStart(tag + "rec"); }},
        {"recording stop", [&] { game.ReplayRecordingStop(); }},
    };
    for (const Request& request : requests) {
        SCOPED_TRACE(request.what);
        request.ask();
        EXPECT_EQ(game.GetPendingFileOperation(), Brightloom::Game::FileOperation::Idle);
        EXPECT_FALSE(game.IsReplaying());
        Pass();
        EXPECT_EQ(game.GetCurrentLevelIndex(), 1u) << "nothing was loaded";
    }
    EXPECT_FALSE(game.IsRecording()) << "the stop ends the recording";
    EXPECT_FALSE(fs::exists(SavePath(tag + "during")));
    EXPECT_FALSE(fs::exists(SavePath(tag + "rec_replayData")));
    EXPECT_FALSE(fs::exists(SavePath("gameSaved_OnReplayStart")));

    // Once the session has ended the same requests are carried out again.
    ASSERT_TRUE(game.GetNetworkEngine()->NetworkShutdown());
    ASSERT_FALSE(game.GetNetworkEngine()->IsNetworkGame());
    game.Save(tag + "after");
    EXPECT_EQ(game.GetPendingFileOperation(), Brightloom::Game::FileOperation::Save);
    Pass();
    EXPECT_TRUE(fs::exists(SavePath(tag + "after")));
    game.Load(tag + "before");
    EXPECT_EQ(game.GetPendingFileOperation(), Brightloom::Game::FileOperation::Load);
    Pass();
    EXPECT_EQ(game.GetCurrentLevelIndex(), 0u);
}
