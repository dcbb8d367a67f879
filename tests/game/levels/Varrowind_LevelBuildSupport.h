// The game in-process, with a level factory that lets a test look at each level right after the
// factory has built it and before the game starts it: the objects then wait in their layers' queues
// with every setting their builders gave, and no frame, board set-up or player has touched them.
#pragma once

#include "game/Varrowind_GameTestSupport.h"

#include "framework/Brightloom_GameObject.h"
#include "game/levels/Varrowind_LevelTables.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace VarrowindTest {

class InspectingFactory : public MyLevelFactory {
public:
    // Called with the index and the level each time the game asks for a level.
    std::function<void(unsigned int, Brightloom::Level*)> onBuilt;

    Brightloom::Level* CreateLevel(unsigned int index) override
    {
        Brightloom::Level* level = MyLevelFactory::CreateLevel(index);
        if (onBuilt)
            onBuilt(index, level);
        return level;
    }
};

class LevelBuildFixture : public GameFixture {
protected:
    void SetUp() override
    {
        if (!VideoAvailable())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        g_now = 1000.0;
        Core::SetClockSource(&FixedClock);
        Math::CreateBoxMergeBuffer();
        Varrowind::SetFixedFrameTime(0.0);
        m_input = std::make_unique<InputTest::FakeInput>();
        m_inspecting = VW_NEW(VarrowindTest) InspectingFactory();
        m_factory = m_inspecting;
        Engine::ApplicationSettings settings;
        m_game = VW_NEW(VarrowindTest) MyGame(Core::Ptr<Brightloom::LevelFactory>(m_factory), settings, 0);
    }

    // Asks the game for the level by name and runs the frame that builds and starts it.
    void ChangeTo(const std::string& name)
    {
        m_game->GoToLevel(name);
        ASSERT_TRUE(m_game->IsLevelChangePending()) << name;
        Pass();
    }

    InspectingFactory* m_inspecting = nullptr; // held by the game
};

// The driver tables of a level, layer by layer.
inline const LevelData::LevelSkeleton& Skeleton(unsigned int index)
{
    return LevelData::kLevelSkeletons[index];
}

// The path a row's relative resource path names on this system.
inline std::filesystem::path SystemPath(std::string_view relative)
{
    std::string path = Brightloom::Game::GetDirectory() + std::string(relative);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// Whether the folder holds an entry of exactly this name (the file system may not be the judge of
// case, the game's other platforms are not).
inline bool ExistsUnderExactName(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_directory(path.parent_path(), error))
        return false;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
        if (entry.path().filename() == path.filename())
            return entry.is_regular_file();
    }
    return false;
}

// Every resource file the level's rows name, as written in the rows ("\Resources\...").
inline std::vector<std::string> FilesNamedBy(const LevelData::LevelSkeleton& level)
{
    std::vector<std::string> files;
    for (const LevelData::Driver& driver : level.drivers) {
        files.emplace_back(driver.staticCollisionFile);
        for (const LevelData::Entry& entry : driver.rows) {
            if (const auto* sprite = std::get_if<LevelData::SpriteRow>(&entry.row)) {
                for (const LevelData::Animation& animation : sprite->animations)
                    files.push_back("\\Resources\\Animations\\" + std::string(animation.image));
            } else if (const auto* text = std::get_if<LevelData::TextRow>(&entry.row)) {
                files.push_back(std::string(text->font) + ".fbf");
                files.push_back(std::string(text->font) + ".png");
            } else if (const auto* sound = std::get_if<LevelData::SoundRow>(&entry.row)) {
                files.emplace_back(sound->file);
            } else if (const auto* particles = std::get_if<LevelData::ParticleRow>(&entry.row)) {
                files.emplace_back(particles->texture);
            }
        }
    }
    if (level.jukeBox)
        files.emplace_back(level.jukeBox->track);
    return files;
}

// Words of a space-separated list.
inline std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start)
            words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The number of objects the level's drivers build (its object slots).
inline std::size_t SlotCount(unsigned int index)
{
    std::size_t count = 0;
    for (const LevelData::Driver& driver : Skeleton(index).drivers)
        count += driver.rows.size();
    return count;
}

} // namespace VarrowindTest
