// A save taken at any frame loads: the menu and every playable level are played to chosen moments
// (the first frame, forty frames in, the objective's fade, the help page open, the enemy's turn,
// the victory), saved there through the game's own request, and the saves are loaded one after
// another by a fresh game (process-wide values put back to their start), each over the one before
// it (so a value a load leaves alone shows as the earlier save's) with the game's class-wide
// counters spoilt first, and saved again. The bytes must be the same but for the music: a loaded
// jukebox starts its track again from the beginning, so its own fields are those of a track just
// started. No save names the install's folder. A load keeps the pictures the levels share.
//
// Sound runs in real time, so whether a short sound is still playing would depend on how long a
// frame or a load took: the output device is paused for the whole test, and every sound stays
// where the game's own logic put it.
#include "Varrowind_BoardSupport.h"

#include "audio/Sound_Engine.h"
#include "core/Core_Error.h"
#include "core/Core_File.h"
#include "core/Core_Hash.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Random.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Jukebox.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_WardClass.h"
#include "platform/PAL_Platform.h"
#include "renderer/Renderer_TextureCache.h"

#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

using namespace VarrowindTest;

namespace {

namespace fs = std::filesystem;

constexpr int VK_RETURN = 0x0D, VK_RIGHT = 0x27, VK_DOWN = 0x28;

enum class Moment { FirstFrame, FortyFrames, ObjectiveFading, HelpOpen, EnemyTurn, Victory, LevelPageOpen };

const char* NameOf(Moment moment)
{
    switch (moment) {
    case Moment::FirstFrame: return "FirstFrame";
    case Moment::FortyFrames: return "FortyFrames";
    case Moment::ObjectiveFading: return "ObjectiveFading";
    case Moment::HelpOpen: return "HelpOpen";
    case Moment::EnemyTurn: return "EnemyTurn";
    case Moment::Victory: return "Victory";
    case Moment::LevelPageOpen: return "LevelPageOpen";
    }
    return "";
}

struct LevelCase {
    const char* name;
    unsigned int index;
    // In the order a play-through meets them.
    std::vector<Moment> moments;
};

const std::vector<Moment> kBoardMoments = {Moment::FirstFrame, Moment::FortyFrames, Moment::ObjectiveFading,
                                           Moment::HelpOpen,   Moment::EnemyTurn,   Moment::Victory};

const LevelCase kLevels[] = {
    {"Menu", 1, {Moment::FirstFrame, Moment::FortyFrames, Moment::LevelPageOpen}},
    {"level1", 2, kBoardMoments},
    {"level2", 3, kBoardMoments},
    {"level3", 4, kBoardMoments},
    {"level4", 5, kBoardMoments},
};

void PrintTo(const LevelCase& level, std::ostream* out)
{
    *out << level.name;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <typename Sequence>
std::size_t CountOf(const std::vector<std::uint8_t>& bytes, const Sequence& part)
{
    std::size_t count = 0;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), part.begin(), part.end())) != bytes.end(); ++at)
        ++count;
    return count;
}

// Stops the mixing of the game's output device (when one opened): sources keep their state.
void FreezeAudio()
{
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
    if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_pause_device"))
        return;
    auto pause = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(device, "alcDevicePauseSOFT"));
    if (pause)
        pause(device);
}

// The jukebox's own fields, the last a jukebox's Save writes: current track, repeat counter, three
// flags, five floats and whether its voice plays.
constexpr std::size_t kJukeBoxFieldBytes = 4 + 4 + 3 + 5 * 4 + 1;

std::vector<std::uint8_t> JukeBoxFields(Brightloom::JukeBox& jukeBox)
{
    Core::MemoryFile file;
    file.WriteObject(&jukeBox);
    const Core::ByteBuffer& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData() + buffer.GetSize() - kJukeBoxFieldBytes,
                                     buffer.GetData() + buffer.GetSize());
}

Brightloom::JukeBox* LevelJukeBox(Brightloom::Game& game)
{
    return game.GetCurrentLevel() ? game.GetCurrentLevel()->GetJukeBox() : nullptr;
}

class SavesAtFramesTest : public BoardTest, public ::testing::WithParamInterface<LevelCase> {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        if (IsSkipped())
            return;
        m_tag = "t" + std::to_string(::getpid()) + "_";
        fs::create_directories(Saves());
    }

    void TearDown() override
    {
        BoardTest::TearDown();
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(Saves(), ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(m_tag, 0) == 0 || name.rfind("." + m_tag, 0) == 0)
                fs::remove(entry.path(), ignored);
        }
    }

    static fs::path Saves() { return fs::path(PAL::GetExecutableDirectory()) / "Saves"; }

    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Pass();
        m_framesInLevel += n;
    }

    // The logos skipped by Return as a player does, the match reset with the level's board, then the
    // level entered: on return its first frame has run.
    void Enter(const LevelCase& level)
    {
        Varrowind::SetSeedClock(1000);
        Start();
        FreezeAudio();
        Pass();
        m_input->Hold({VK_RETURN});
        Pass();
        m_input->ReleaseAll();
        ASSERT_EQ(m_game->gameSM->GetCurrent(), 3) << "the logos are over";
        Varrowind::SetFixedFrameTime(1.0 / 60.0);
        m_game->ResetGameState();
        if (level.index == 2)
            m_game->SetSmallBoard();
        else if (level.index == 5)
            m_game->SetLargeBoard();
        else
            m_game->SetMediumBoard();
        m_game->GoToLevel(level.index);
        m_framesInLevel = 0;
        Frames(1);
        ASSERT_EQ(m_game->GetCurrentLevel()->GetName(), level.name);
    }

    void Tap(int key)
    {
        m_input->Hold({key});
        Frames(1);
        m_input->ReleaseAll();
        Frames(1);
    }

    void ClickAt(const Math::Point2D& at)
    {
        PointAt(at.x, at.y);
        Frames(2);
        m_input->Hold({Input::VK_LBUTTON});
        Frames(1);
        m_input->ReleaseAll();
        Frames(1);
    }

    // Plays on until the moment has come.
    void Reach(Moment moment)
    {
        switch (moment) {
        case Moment::FirstFrame:
            break;
        case Moment::FortyFrames:
            Frames(std::max(0, 40 - m_framesInLevel));
            break;
        case Moment::ObjectiveFading: {
            auto fading = [] {
                Brightloom::Sprite* objective = Find("objective");
                return objective && objective->IsEndOfAnimation() && objective->GetOpacity() < 0.75f &&
                       objective->GetOpacity() > 0.25f;
            };
            for (int i = 0; i < 400 && !fading(); ++i)
                Frames(1);
            ASSERT_TRUE(fading()) << "the objective fades out after its animation";
            break;
        }
        case Moment::HelpOpen: {
            Brightloom::Sprite* help = Find("helpB");
            ASSERT_NE(help, nullptr);
            ClickAt(help->GetPosition());
            ASSERT_TRUE(m_game->boardPaused);
            ASSERT_TRUE(Find("insObjective")->GetVisible());
            break;
        }
        case Moment::EnemyTurn: {
            // Back from the help page, the player's moves used up: the opponents take their turn.
            Frames(10);
            ClickAt(Math::Point2D(-120.0f, -285.0f));
            ASSERT_FALSE(m_game->boardPaused);
            // Saved while the turn is handed over or the enemy's projectile flies, or right after
            // a turn that fired nothing (the opponent gives the player two moves again).
            m_game->movesLeft = 0;
            auto turn = [this] {
                return m_game->enemyTurn || m_game->shotInFlight || Find("projectile") || m_game->movesLeft != 0;
            };
            for (int i = 0; i < 10 && !turn(); ++i)
                Frames(1);
            ASSERT_TRUE(turn());
            break;
        }
        case Moment::Victory:
            m_game->enemy1Hp = m_game->enemy2Hp = m_game->enemy3Hp = 0;
            Frames(30);
            ASSERT_TRUE(m_game->boardPaused) << "the victory screen holds the board";
            break;
        case Moment::LevelPageOpen: {
            m_input->MoveCursor(InputTest::g_machine.areaX + 2, InputTest::g_machine.areaY + 2);
            Tap(VK_RIGHT);
            Tap(VK_RETURN);
            Frames(5);
            Tap(VK_DOWN);
            CursorClass* cursor = FindLevelObject<CursorClass>("cursor");
            ASSERT_NE(cursor, nullptr);
            ASSERT_TRUE(cursor->levelSelectOpen);
            break;
        }
        }
    }

    struct Saved {
        std::vector<std::uint8_t> bytes;
        // Empty without a jukebox.
        std::vector<std::uint8_t> jukeBoxFields;
    };

    // A save asked for now and carried out at the start of the next frame, on the state the
    // jukebox has now.
    Saved SaveNow(const std::string& name)
    {
        Saved saved;
        if (Brightloom::JukeBox* jukeBox = LevelJukeBox(*m_game))
            saved.jukeBoxFields = JukeBoxFields(*jukeBox);
        // A save that cannot be written is on the log, and only there.
        std::vector<std::string> logged;
        Core::SetErrorReporter([&logged](std::string_view line) { logged.emplace_back(line); });
        EXPECT_TRUE(m_game->Save(name));
        Frames(1);
        Core::SetErrorReporter(nullptr);
        for (const std::string& line : logged) {
            EXPECT_FALSE(line.starts_with("cannot write ")) << line;
            Core::WriteLogLine(line);
        }
        saved.bytes = ReadFile(Saves() / name);
        return saved;
    }

    // Ends the game that saved and starts another on the logos, as a new run of the program would:
    // every process-wide value put back, and the values a save must bring with it spoilt.
    void FreshGame()
    {
        m_game->Shutdown();
        m_game.Reset();
        m_input.reset();
        Brightloom::Camera::ClearActiveListener();
        Math::DestroyBoxMergeBuffer();
        Core::ResetProcessState();
        Math::CreateBoxMergeBuffer();
        m_input = std::make_unique<InputTest::FakeInput>();
        m_factory = VW_NEW(VarrowindTest) MyLevelFactory();
        Engine::ApplicationSettings settings;
        m_game = VW_NEW(VarrowindTest) MyGame(Core::Ptr<Brightloom::LevelFactory>(m_factory), settings, 0);
        Start();
        FreezeAudio();
    }

    // Values the game never gives them: a load must put back the saved ones.
    static void SpoilClassWideValues()
    {
        EnemyClass::hitsUntilAreaAttack = 77;
        WardClass::wardCountdown = 77;
        Core::SeedRandom(12345);
    }

    std::string m_tag;
    int m_framesInLevel = 0;
};

} // namespace

TEST_P(SavesAtFramesTest, EachSaveLoadsOverTheOneBeforeAndSavesTheSameBytes)
{
    const LevelCase& level = GetParam();
    const std::string install = PAL::GetExecutableDirectory();
    Enter(level);
    if (HasFatalFailure())
        return;
    if (m_game->GetSoundEngine() && m_game->GetSoundEngine()->IsInitialized()) {
        Brightloom::JukeBox* jukeBox = LevelJukeBox(*m_game);
        ASSERT_TRUE(jukeBox && jukeBox->IsPlaying()) << "the level's music plays";
    }
    std::vector<std::pair<std::string, Saved>> saves;
    for (Moment moment : level.moments) {
        SCOPED_TRACE(NameOf(moment));
        Reach(moment);
        if (HasFatalFailure())
            return;
        const std::string name = m_tag + level.name + "_" + NameOf(moment);
        saves.emplace_back(name, SaveNow(name));
        ASSERT_GT(saves.back().second.bytes.size(), 1000u);
    }

    FreshGame();
    for (const auto& [name, saved] : saves) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CountOf(saved.bytes, install), 0u) << "a save names resources from their folder on";
        SpoilClassWideValues();
        // The pictures live before the load, by name and content (not held: the game alone decides
        // which stay).
        std::map<std::string, std::uint64_t> before;
        for (const Core::Ptr<Renderer::ITexture>& texture : Renderer::HoldLiveTextures())
            before[texture->GetName()] = texture->GetContentSerial();
        ASSERT_TRUE(m_game->Load(name));
        Pass();
        ASSERT_EQ(m_game->GetCurrentLevel()->GetName(), level.name) << "the save loads";
        // Those the loaded game shows too were kept, not loaded again.
        int kept = 0;
        for (const Core::Ptr<Renderer::ITexture>& texture : Renderer::HoldLiveTextures()) {
            const auto it = before.find(texture->GetName());
            if (it == before.end())
                continue;
            EXPECT_EQ(texture->GetContentSerial(), it->second) << texture->GetName() << " was loaded again";
            ++kept;
        }
        EXPECT_GT(kept, 0) << "the pictures the levels share";

        // What the save held, with the jukebox's fields as a load leaves them: its track started
        // again from the beginning.
        std::vector<std::uint8_t> expected = saved.bytes;
        if (Brightloom::JukeBox* jukeBox = LevelJukeBox(*m_game)) {
            ASSERT_EQ(saved.jukeBoxFields.size(), kJukeBoxFieldBytes);
            ASSERT_EQ(CountOf(saved.bytes, saved.jukeBoxFields), 1u);
            EXPECT_EQ(jukeBox->GetPlayTime(), 0.0f);
            const std::vector<std::uint8_t> restarted = JukeBoxFields(*jukeBox);
            const auto at = std::search(expected.begin(), expected.end(), saved.jukeBoxFields.begin(),
                                        saved.jukeBoxFields.end());
            std::copy(restarted.begin(), restarted.end(), at);
        }
        const std::vector<std::uint8_t> again = SaveNow(name + "_again").bytes;
        const auto differ = std::mismatch(again.begin(), again.end(), expected.begin(), expected.end());
        EXPECT_TRUE(again == expected) << again.size() << " and " << expected.size()
                                       << " bytes, first difference at " << (differ.first - again.begin());
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SavesAtFramesTest, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// The state hash is the hash of the bytes a save of the same moment writes, so it leaves out
// nothing a save holds. One value changed anywhere in the game, in the match or deep in a layer,
// changes it; put back, or left alone, the state keeps its hash.
TEST_F(SavesAtFramesTest, TheStateHashIsTheSavesHashAndCatchesOneChangedValue)
{
    Enter(kLevels[1]);
    if (HasFatalFailure())
        return;
    Frames(40);
    const std::uint64_t hash = m_game->GetStateHash();
    EXPECT_EQ(m_game->GetStateHash(), hash) << "an unchanged state keeps its hash";

    Brightloom::Sprite* ship = Find("ship1");
    ASSERT_NE(ship, nullptr);
    const float x = ship->GetPositionX();
    const int moves = m_game->movesLeft;
    const struct {
        const char* what;
        std::function<void()> change, putBack;
    } changes[] = {
        {"the moves left", [&] { m_game->movesLeft = moves + 1; }, [&] { m_game->movesLeft = moves; }},
        {"ship 1 a thousandth of a point to the right", [&] { ship->SetPositionXY(x + 0.001f, ship->GetPositionY()); },
         [&] { ship->SetPositionXY(x, ship->GetPositionY()); }},
    };
    for (const auto& change : changes) {
        change.change();
        EXPECT_NE(m_game->GetStateHash(), hash) << change.what;
        change.putBack();
        EXPECT_EQ(m_game->GetStateHash(), hash) << change.what << " put back";
    }

    // The save is carried out at the start of the next frame, before anything of it has run.
    const std::vector<std::uint8_t> saved = SaveNow(m_tag + "state_hash").bytes;
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(Core::Fnv1a64(saved.data(), saved.size()), hash);
}
