// The files that once broke the program, replayed through the loaders that read them: each loads
// cleanly or is refused with a message naming it, and a refusal leaves the running game as it was.
#include "Varrowind_GameTestSupport.h"

#include "audio/Sound_Engine.h"
#include "core/Core_Error.h"
#include "core/Core_File.h"
#include "framework/Brightloom_Jukebox.h"
#include "gui/Gui_HUD.h"
#include "platform/PAL_Platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

using namespace VarrowindTest;

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Reproducer(const char* name)
{
    std::ifstream in(fs::path(VW_REPRODUCERS_DIR) / name, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a refused file must not change.
struct RunningState {
    unsigned int levelIndex;
    std::string levelName;
    std::size_t objects;
    int forms;

    bool operator==(const RunningState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RunningState& s)
{
    return out << "{level " << s.levelIndex << " " << s.levelName << ", " << s.objects << " objects, " << s.forms
               << " forms}";
}

RunningState StateOf(MyGame& game)
{
    std::vector<Brightloom::GameObject*> objects;
    game.GetCurrentLevel()->GetGameObjects(objects);
    return {game.GetCurrentLevelIndex(), game.GetCurrentLevel()->GetName(), objects.size(), game.GetHud()->GetFormCount()};
}

std::string RefusalsIn(const std::string& log)
{
    std::string refusals;
    for (std::size_t at = log.find("refused "); at != std::string::npos; at = log.find("refused ", at + 1))
        refusals += log.substr(at, log.find('\n', at) - at) + "\n";
    return refusals;
}

fs::path SavesDirectory()
{
    return fs::path(PAL::GetExecutableDirectory()) / "Saves";
}

class ReproducersTest : public GameFixture {
protected:
    // Loads the bytes as a saved game through the load request; the log's refusals.
    std::string LoadSavedGame(const std::vector<std::uint8_t>& bytes)
    {
        const fs::path saves = SavesDirectory();
        fs::create_directories(saves);
        const std::string name = "reproducer_" + std::to_string(::getpid());
        {
            std::ofstream out(saves / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        testing::internal::CaptureStderr();
        m_game->Load(name);
        Pass();
        Pass();
        const std::string refusals = RefusalsIn(testing::internal::GetCapturedStderr());
        fs::remove(saves / name);
        return refusals;
    }

    // The bytes of a save of the running game, made through the save request.
    std::vector<std::uint8_t> SaveGame()
    {
        const std::string name = "reproducer_written_back_" + std::to_string(::getpid());
        EXPECT_TRUE(m_game->Save(name));
        Pass();
        EXPECT_TRUE(fs::is_regular_file(SavesDirectory() / name)) << "the save was not written";
        std::ifstream in(SavesDirectory() / name, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        fs::remove(SavesDirectory() / name);
        return bytes;
    }
};

// A game of ReproducersTest made and ended by hand, outside a test body of its own (a death test's
// child, or a second game after one).
class HandMadeGame : public ReproducersTest {
public:
    void TestBody() override {}

protected:
    // Sets the game up, runs check on it unless the set-up skipped, and ends the game.
    template <typename Check>
    void OnOwnGame(Check check)
    {
        SetUp();
        if (!IsSkipped())
            check();
        TearDown();
    }
};

// The track the level's jukebox is on, by name, and whether it got a buffer; an empty name when
// there is none.
struct CurrentTrack {
    std::string path;
    bool buffered = false;
};

CurrentTrack CurrentTrackOf(MyGame& game)
{
    Brightloom::Level* level = game.GetCurrentLevel();
    Brightloom::JukeBox* jukeBox = level ? level->GetJukeBox() : nullptr;
    Brightloom::Playlist* playlist = jukeBox ? jukeBox->GetCurrentPlaylist() : nullptr;
    if (!playlist || jukeBox->GetCurrentTrack() < 0)
        return {};
    const Brightloom::PlaylistTrack& track = playlist->GetTracks()[static_cast<std::size_t>(jukeBox->GetCurrentTrack())];
    return {track.path, track.buffer != nullptr};
}

// For a death test's child: OpenAL reads its driver once per process, so the child chooses it
// before the game opens the device.
class GameWithoutAnAudioDevice final : public HandMadeGame {
public:
    // The game's own save loads in a game that found no device, and the save that game writes
    // keeps the jukebox's track.
    void LoadAndWriteBack(const std::vector<std::uint8_t>& bytes)
    {
        OnOwnGame([&] { Check(bytes); });
    }

private:
    void Check(const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_FALSE(m_game->GetSoundEngine()->IsInitialized()) << "OpenAL found an audio device";
        Start();
        Pass();
        const unsigned int logos = m_game->GetCurrentLevelIndex();
        EXPECT_EQ(LoadSavedGame(bytes), "") << "the game's own save is refused without an audio device";
        const unsigned int level = m_game->GetCurrentLevelIndex();
        ASSERT_NE(level, logos) << "the save's level is not running";
        const CurrentTrack loaded = CurrentTrackOf(*m_game);
        ASSERT_FALSE(loaded.path.empty()) << "the jukebox is on no track";
        EXPECT_FALSE(loaded.buffered);

        const std::vector<std::uint8_t> writtenBack = SaveGame();
        ASSERT_FALSE(writtenBack.empty());
        EXPECT_EQ(LoadSavedGame(writtenBack), "") << "the save written back is refused";
        EXPECT_EQ(m_game->GetCurrentLevelIndex(), level);
        EXPECT_EQ(CurrentTrackOf(*m_game).path, loaded.path);
    }
};

// A level (the menu, whose music plays at 0.8) started in a game that found no device, then saved:
// its jukebox asked for its music all the same, and the save must say so.
class LevelSavedWithoutAnAudioDevice final : public HandMadeGame {
public:
    void StartLevelAndSave(const std::string& name)
    {
        OnOwnGame([&] { Check(name); });
    }

private:
    void Check(const std::string& name)
    {
        ASSERT_FALSE(m_game->GetSoundEngine()->IsInitialized()) << "OpenAL found an audio device";
        Start();
        Pass();
        m_game->GoToLevel("Menu");
        Pass();
        Pass();
        ASSERT_NE(m_game->GetCurrentLevel()->GetJukeBox(), nullptr);
        EXPECT_FALSE(m_game->GetCurrentLevel()->GetJukeBox()->IsPlaying());
        ASSERT_TRUE(m_game->Save(name));
        Pass();
        EXPECT_TRUE(fs::is_regular_file(SavesDirectory() / name)) << "the save was not written";
    }
};

// The same save loaded in a game with a device (OpenAL's null device).
class LevelLoadedWithAnAudioDevice final : public HandMadeGame {
public:
    void LoadAndListen(const std::string& name)
    {
        OnOwnGame([&] { Check(name); });
    }

private:
    void Check(const std::string& name)
    {
        ASSERT_TRUE(m_game->GetSoundEngine()->IsInitialized()) << "OpenAL found no device";
        Start();
        Pass();
        ASSERT_TRUE(m_game->Load(name));
        Pass();
        Pass();
        Brightloom::Level* level = m_game->GetCurrentLevel();
        ASSERT_NE(level, nullptr);
        ASSERT_NE(level->GetJukeBox(), nullptr) << "the save's level is not running";
        EXPECT_TRUE(CurrentTrackOf(*m_game).buffered);
        EXPECT_TRUE(level->GetJukeBox()->IsPlaying()) << "the level's music is silent";
        // At the volume the level asked for.
        const auto& skeleton = LevelData::kLevelSkeletons.at(m_game->GetCurrentLevelIndex()).jukeBox;
        ASSERT_TRUE(skeleton.has_value());
        EXPECT_FLOAT_EQ(level->GetJukeBox()->GetMusicVolume(), skeleton->volume);
    }
};

// The failures of the running test on the program's log, one line each: in a death test's child
// nothing else shows them, and the parent shows what the child wrote.
void LogFailures()
{
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            Core::WriteLogLine(std::string(part.file_name() ? part.file_name() : "") + ":" +
                               std::to_string(part.line_number()) + ": " + part.summary());
    }
}

} // namespace

TEST_F(ReproducersTest, EachLoadsOrIsRefusedWithAMessageAndLosesNothing)
{
    ASSERT_TRUE(fs::is_directory(VW_REPRODUCERS_DIR))
        << VW_REPRODUCERS_DIR << " is missing";
    // The logo screens, their objects taken in: a running game whose own save the refused loads
    // below come back to.
    Start();
    Pass();
    const RunningState running = StateOf(*m_game);

    // A save whose HUD record holds a pointer position no window has: refused, naming the field.
    {
        SCOPED_TRACE("game_save_hud_float_to_int_overflow.bin");
        const std::vector<std::uint8_t> bytes = Reproducer("game_save_hud_float_to_int_overflow.bin");
        ASSERT_FALSE(bytes.empty());
        const std::string refusals = LoadSavedGame(bytes);
        EXPECT_NE(refusals.find("reproducer_"), std::string::npos) << refusals;
        EXPECT_NE(refusals.find("mouse position"), std::string::npos) << refusals;
        EXPECT_EQ(StateOf(*m_game), running);
    }

    // A HUD record whose control is held only through another's user data: read by the HUD's
    // loader, then cleared with nothing freed while it is still listed.
    {
        SCOPED_TRACE("hud_load_then_clear_use_after_free.bin");
        const std::vector<std::uint8_t> bytes = Reproducer("hud_load_then_clear_use_after_free.bin");
        ASSERT_FALSE(bytes.empty());
        GUI::HUD* hud = m_game->GetHud();
        Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
        if (!hud->Load(file))
            EXPECT_FALSE(file.GetError().empty());
        else
            EXPECT_GT(hud->GetFormCount(), 0);
        hud->Update(1.0f / 60.0f);
        hud->Clear();
        EXPECT_EQ(hud->GetFormCount(), 0);
        Pass();
    }

    // The game's own save, 40 frames into level 1: it loads.
    {
        SCOPED_TRACE("own_save_level1_40_frames.bin");
        const std::vector<std::uint8_t> bytes = Reproducer("own_save_level1_40_frames.bin");
        ASSERT_FALSE(bytes.empty());
        const std::string refusals = LoadSavedGame(bytes);
        EXPECT_EQ(refusals, "") << "the game's own save is refused";
        ASSERT_NE(m_game->GetCurrentLevel(), nullptr);
    }
}

// The same save in a game that finds no audio device at all: no buffer is made for the jukebox's
// track, which the jukebox keeps by name. In a process of its own, started with an OpenAL driver
// that does not exist.
TEST(ReproducersWithoutAnAudioDevice, OwnSaveLoadsAndIsWrittenBackWithItsTrack)
{
    if (!VideoAvailable())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const std::vector<std::uint8_t> bytes = Reproducer("own_save_level1_40_frames.bin");
    ASSERT_FALSE(bytes.empty()) << VW_REPRODUCERS_DIR << " holds no own_save_level1_40_frames.bin";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "vw_no_such_backend", 1);
            GameWithoutAnAudioDevice game;
            game.LoadAndWriteBack(bytes);
            LogFailures();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

// A level started in a game that finds no audio device plays its music once its save is loaded in a
// game that has one. The save is made in a process of its own, started with an OpenAL driver that
// does not exist; this process, with OpenAL's null device, loads it.
TEST(ReproducersWithoutAnAudioDevice, ALevelSavedWithoutADevicePlaysItsMusicWhereItLoadsWithOne)
{
    if (!VideoAvailable())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    // The child runs this test again from its start: it takes the name this process chose.
    constexpr const char* kNameVariable = "VW_NO_DEVICE_LEVEL_SAVE";
    const char* given = std::getenv(kNameVariable);
    const std::string name = given ? given : "reproducer_no_device_level_" + std::to_string(::getpid());
    setenv(kNameVariable, name.c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "vw_no_such_backend", 1);
            LevelSavedWithoutAnAudioDevice game;
            game.StartLevelAndSave(name);
            LogFailures();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    {
        LevelLoadedWithAnAudioDevice game;
        game.LoadAndListen(name);
    }
    unsetenv(kNameVariable);
    std::error_code ignored;
    fs::remove(SavesDirectory() / name, ignored);
}
