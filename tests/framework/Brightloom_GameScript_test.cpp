// The "Game" script table on a running game: level requests by number and name, the master
// volume, the saves and replay lists, and the records that push nothing. This program has a
// folder of its own, so its "Saves" folder holds only what its tests put there.
#include "Brightloom_GameTestSupport.h"
#include "Brightloom_RefusedBlocks.h"

#include "audio/Sound_Engine.h"
#include "framework/Lua_ScriptEngine.h"
#include "TestSupport.h"

#include <lua.hpp>

#include <filesystem>
#include <fstream>

using namespace GameTest;

namespace {

namespace fs = std::filesystem;

class GameScriptTest : public GameFixture {
protected:
    void TearDown() override
    {
        GameFixture::TearDown();
        Core::ResetProcessState();
    }

    std::string Run(const char* code)
    {
        lua_State* state = GetMainScriptState();
        m_game->PushToScript(state);
        lua_setglobal(state, "game");
        return TestSupport::RunScriptChunk(state, code);
    }
};

} // namespace

TEST_F(GameScriptTest, GoToLevelTakesNumbersThatTruncateToALevelAndKnownNames)
{
    TestGame& game = MakeGame(3);
    Start();
    struct Case {
        const char* code;
        bool pending;
        unsigned int requested;
    };
    // Requests that name no level come first: a pending change would hide them.
    for (const Case& c : {Case{"game:GoToLevel(-1)", false, 0}, Case{"game:GoToLevel(0/0)", false, 0},
                          Case{"game:GoToLevel(1e300)", false, 0}, Case{"game:GoToLevel(-1e300)", false, 0},
                          Case{"game:GoToLevel(3)", false, 0}, Case{"game:GoToLevel('nowhere')", false, 0},
                          Case{"game:GoToLevel()", false, 0}, Case{"game:GoToLevel(2.7)", true, 2},
                          Case{"game:GoToLevel('one')", true, 1}, Case{"game:GoToNextLevel()", true, 1},
                          Case{"game:GoToLastLevel()", true, 2}}) {
        EXPECT_EQ(Run(c.code), "") << c.code;
        EXPECT_EQ(game.IsLevelChangePending(), c.pending) << c.code;
        if (c.pending) {
            EXPECT_EQ(game.GetRequestedLevelIndex(), c.requested) << c.code;
        }
    }
    Pass();
    EXPECT_EQ(Run("return game:GetCurrentLevelIndex(), game:GetLevelsCount()"), "2,3");
    EXPECT_EQ(Run("return game:GetCurrentLevel() ~= nil"), "true");
}

TEST_F(GameScriptTest, VolumeEnginesAndRecordsThatPushNothing)
{
    TestGame& game = MakeGame(3);
    Start();
    if (game.GetSoundEngine() && game.GetSoundEngine()->IsInitialized()) {
        EXPECT_EQ(Run("game:SetMasterVolume(25) return game:GetMasterVolume()"), "10");
        EXPECT_EQ(Run("game:SetMasterVolume(-3) return game:GetMasterVolume()"), "0");
    }
    EXPECT_EQ(Run("return select('#', game:GetSoundEngine())"), "0");
    EXPECT_EQ(Run("return select('#', game:GetSceneGraph())"), "0");
    EXPECT_EQ(Run("return game:GetPhysicsEngine() ~= nil, game:GetKeyboard() ~= nil, game:GetMouse() ~= nil"),
              "true,true,true");
    EXPECT_EQ(Run("return game:GetResolutionWidth(), game:GetResolutionHeight()"), "1280,768");
    EXPECT_EQ(Run("game:SetTitle('saved title') return game:GetTitle()"), "saved title");
    EXPECT_EQ(Run("return #game:GetCollisionAssets()"), "0");
}

TEST_F(GameScriptTest, SavesAndReplayListsAndNameChecks)
{
    const fs::path saves = fs::path(Brightloom::Game::GetDirectory()) / "Saves";
    std::error_code ignored;
    fs::remove_all(saves, ignored);
    TestGame& game = MakeGame(3);
    Start();
    EXPECT_EQ(Run("return select('#', game:GetSavedGames())"), "0") << "no folder";
    fs::create_directories(saves);
    std::ofstream(saves / ".gitkeep") << "";
    EXPECT_EQ(Run("return select('#', game:GetSavedGames()), select('#', game:GetReplayFiles())"), "0,0")
        << "an empty folder (its dotfile aside)";

    EXPECT_EQ(Run("return game:Save('second')"), "true");
    EXPECT_EQ(game.GetPendingFileOperation(), Brightloom::Game::FileOperation::Save);
    Pass();
    EXPECT_EQ(Run("game:Save('first')"), "");
    Pass();
    EXPECT_EQ(Run("return game:ReplayRecordingStart('Walk')"), "true");
    Pass();
    EXPECT_EQ(Run("return game:ReplayRecordingStop()"), "true");
    EXPECT_EQ(Run("return game:ReplayRecordingStop()"), "false") << "nothing is recording";
    Pass();
    EXPECT_EQ(Run("local s = game:GetSavedGames() return #s, s[1], s[2]"), "2,first,second");
    EXPECT_EQ(Run("local r = game:GetReplayFiles() return #r, r[1]"), "1,Walk");

    // Names that would leave the folder, or hide a zero byte, are refused, and the script is told.
    EXPECT_EQ(Run("return game:Save('a\\0b'), game:Load('../x'), game:ReplayStart(''), game:ReplayRecordingStart('/')"),
              "false,false,false,false");
    EXPECT_EQ(game.GetPendingFileOperation(), Brightloom::Game::FileOperation::Idle);
    fs::remove_all(saves, ignored);
}

// The replay requests a script makes, each refused at every block in turn from the state it is
// made in: a refused request leaves the recording, the replay and the file operation asked for as
// they were, and the same request made again does its work. (Before, a refused stop had stopped
// the recording without asking for its file, so the stop made again answered false; a refused
// start could leave a recording under the name of the one before, or a replay without its files.)
TEST_F(GameScriptTest, ARefusedReplayRequestLeavesTheRecordingAndTheReplayAsTheyWere)
{
    using Operation = Brightloom::Game::FileOperation;
    struct Case {
        const char* call;
        bool recording;
        bool replaying;
        // What the request answers when it does its work.
        const char* answer;
    };
    TestGame& game = MakeGame(3);
    Start();
    for (const Case& c : {Case{"return game:ReplayRecordingStart('Walk')", false, false, "true"},
                          Case{"return game:ReplayRecordingStop()", true, false, "true"},
                          Case{"return game:ReplayStart('Walk')", false, false, "true"},
                          Case{"return game:ReplayStop()", false, true, ""}}) {
        SCOPED_TRACE(c.call);
        struct State {
            bool recording;
            bool replaying;
            Operation pending;
            bool operator==(const State&) const = default;
        };
        auto state = [&game] { return State{game.IsRecording(), game.IsReplaying(), game.GetPendingFileOperation()}; };
        State before{};
        std::string result;
        const long runs = WalkRefusedBlocks(
            [&] {
                if (game.IsReplaying() && !c.replaying)
                    game.ReplayStop();
                if (game.IsRecording() != c.recording)
                    c.recording ? game.ReplayRecordingStart("Walk") : game.ReplayRecordingStop();
                if (!game.IsReplaying() && c.replaying)
                    game.ReplayStart("Walk");
                before = state();
                result = Run(c.call);
            },
            [&](long k, bool refused) {
                SCOPED_TRACE("block " + std::to_string(k));
                if (result == c.answer)
                    return;
                ASSERT_TRUE(refused) << result;
                ASSERT_NE(result.find("not enough memory"), std::string::npos) << result;
                ASSERT_TRUE(state() == before);
                ASSERT_EQ(Run(c.call), c.answer);
            });
        EXPECT_GT(runs, 1);
    }
}
