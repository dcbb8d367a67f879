// The files that once broke the program, replayed through the loaders that read them: each loads
// cleanly or is refused with a message naming it, and a refusal leaves the running game as it was.
#include "Varrowind_GameTestSupport.h"

#include "core/Core_File.h"
#include "gui/Gui_HUD.h"
#include "platform/PAL_Platform.h"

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

class ReproducersTest : public GameFixture {
protected:
    // Loads the bytes as a saved game through the load request; the log's refusals.
    std::string LoadSavedGame(const std::vector<std::uint8_t>& bytes)
    {
        const fs::path saves = fs::path(PAL::GetExecutableDirectory()) / "Saves";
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
};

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
