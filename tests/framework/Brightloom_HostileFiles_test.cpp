// Hostile saved games and replays of 100 MiB: counts that claim far more than a load should
// allocate are refused before anything is allocated for them, and the memory the load takes stays
// under twice the file's size. Each load runs in a forked child that measures how far its peak
// resident size rose while it loaded. Also: a renamed object leaves its layer's name
// index with the object, so the saves made afterwards load.
#include "Brightloom_SavedGameTestSupport.h"

#include "framework/Brightloom_Replay.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

using namespace SaveTest;

namespace {

constexpr std::uintmax_t kHostileFileBytes = 100ull * 1024 * 1024;

// The resident size of this process in KiB.
long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct ChildLoad {
    bool refused = false;
    std::string error;
    // How far the child's peak resident size rose above its size when the load began.
    long growthKiB = 0;
};

// Runs load in a forked child. load returns the reader's error, empty when the file was taken.
ChildLoad LoadInChild(const std::function<std::string()>& load)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The peak resident size starts again from the size the child has now.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = ResidentKiB();
        const std::string error = load();
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        const std::string message = std::to_string(usage.ru_maxrss - before) + " " +
                                    (error.empty() ? std::string("taken") : "refused: " + error);
        [[maybe_unused]] const ssize_t written = ::write(channel[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string message;
    char chunk[256];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        message.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildLoad result;
    const std::size_t space = message.find(' ');
    if (space == std::string::npos)
        return result;
    result.growthKiB = std::stol(message.substr(0, space));
    message.erase(0, space + 1);
    result.refused = message.rfind("refused: ", 0) == 0;
    result.error = result.refused ? message.substr(9) : message;
    return result;
}

// Writes bytes, then zeros up to the hostile size (a sparse file: quick, and the zeros are records
// every loader takes as empty ones).
void WriteHostileFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    WriteBytes(path, bytes);
    fs::resize_file(path, kHostileFileBytes);
}

std::vector<std::uint8_t> Int32s(std::initializer_list<std::int32_t> values)
{
    std::vector<std::uint8_t> bytes;
    for (std::int32_t value : values) {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return bytes;
}

// Refused (for the reason named, when one is), within twice the file's size.
void ExpectBounded(const ChildLoad& load, const char* name, const char* reason)
{
    EXPECT_TRUE(load.refused) << name << ": " << load.error;
    if (reason) {
        EXPECT_NE(load.error.find(reason), std::string::npos) << name << ": " << load.error;
    }
    EXPECT_LT(load.growthKiB, static_cast<long>(2 * kHostileFileBytes / 1024))
        << name << ": the load's peak resident memory rose by " << load.growthKiB << " KiB";
}

class HostileFilesTest : public SavedGameFixture {
protected:
    // A game whose own save is small: one layer with one collision cell, a camera, a viewport and
    // one plain object.
    SaveGame& StartSmallGame()
    {
        SaveGame& game = MakeSaveGame();
        BuildLevels(false);
        m_factory->build = [previous = m_factory->build](Brightloom::Level& level) {
            previous(level);
            level.GetLayer(0u)->SetCollisionProperties(Math::Vector2D(), 10, 10, 50);
            auto* object = VW_NEW(GameTest) Brightloom::GameObject();
            object->SetName("thing");
            level.GetLayer(0u)->AddGameObject(object);
        };
        Start();
        Pass();
        return game;
    }

    std::vector<std::uint8_t> OwnSave(SaveGame& game, const std::string& name)
    {
        game.Save(tag + name);
        Pass();
        return ReadBytes(SavePath(tag + name));
    }
};

} // namespace

TEST_F(HostileFilesTest, SavesOfHostileCountsAreRefusedWithinTwiceTheirSize)
{
    SaveGame& game = StartSmallGame();
    std::vector<std::uint8_t> levelCount = OwnSave(game, "good");
    ASSERT_GT(levelCount.size(), 100u);
    const std::string levelClass = "Brightloom::Level";
    const auto at = std::search(levelCount.begin(), levelCount.end(), levelClass.begin(), levelClass.end());
    ASSERT_NE(at, levelCount.end());
    // The level's layer count follows its class name and its id.
    const std::size_t layerCountAt = static_cast<std::size_t>(at - levelCount.begin()) + levelClass.size() + 4;
    const std::int32_t huge = Core::File::kMaxCount;
    std::memcpy(levelCount.data() + layerCountAt, &huge, 4);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* what;
    };
    const Case cases[] = {
        {"16,777,216 collision assets", Int32s({huge}), "collision asset count"},
        {"the most collision assets, each an empty record", Int32s({Brightloom::Game::kMaxCollisionAssets}),
         "no level"},
        {"an actor of 16,777,216 animations", Int32s({1, huge}), "collision actor animation count"},
        {"an animation of a million frames", Int32s({1, 1, 1000000}), "collision animation frame count"},
        // The level's own layer comes first; what follows is no layer.
        {"a level of 16,777,216 layers", levelCount, nullptr},
    };
    for (const Case& c : cases) {
        const fs::path path = SavePath(tag + "hostile");
        WriteHostileFile(path, c.bytes);
        const ChildLoad load = LoadInChild([&] {
            // As a load does, the collision engine is emptied before the file is read into it.
            game.GetCollisionEngine()->Reset();
            Core::DiskFile file(path.string().c_str(), Core::DiskFile::ModeRead);
            Core::File& read = file;
            game.Load(read);
            return file.HasFailed() ? file.GetError() : std::string();
        });
        ExpectBounded(load, c.name, c.what);
    }

    // Through the load request, in this process: refused at once, with the reason on the log, and
    // the running game goes on as it was.
    const std::string runningLevel = game.GetCurrentLevel()->GetName();
    WriteHostileFile(SavePath(tag + "hostile"), Int32s({huge}));
    testing::internal::CaptureStderr();
    game.Load(tag + "hostile");
    Pass();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("refused "), std::string::npos) << log;
    EXPECT_NE(log.find(tag + "hostile"), std::string::npos) << log;
    EXPECT_NE(log.find("collision asset count 16777216 exceeds the limit"), std::string::npos) << log;
    ASSERT_NE(game.GetCurrentLevel(), nullptr);
    EXPECT_EQ(game.GetCurrentLevel()->GetName(), runningLevel);
    EXPECT_NE(Find("thing"), nullptr);
}

TEST_F(HostileFilesTest, ReplaysOfHostileCountsAreRefusedWithinTwiceTheirSize)
{
    SaveGame& game = StartSmallGame();
    struct Case {
        const char* name;
        std::int32_t count;
    };
    const Case cases[] = {
        {"as many 14-byte frames as the file could hold", static_cast<std::int32_t>(kHostileFileBytes / 14)},
        {"one frame more than a recording keeps", Brightloom::kMaxReplayFrames + 1},
        {"the largest count", 0x7FFFFFFF},
    };
    const fs::path path = SavePath(tag + "hostile_replayData");
    for (const Case& c : cases) {
        WriteHostileFile(path, Int32s({c.count}));
        const ChildLoad load = LoadInChild([&] {
            Core::DiskFile file(path.string().c_str(), Core::DiskFile::ModeRead);
            std::vector<Brightloom::ReplayFrame> frames;
            Brightloom::ReadReplayFrames(file, frames);
            return file.HasFailed() ? file.GetError() : std::string();
        });
        ExpectBounded(load, c.name, "replay frame count");
    }

    // Played through the game: the replay ends before it begins, and the game runs on.
    const std::vector<std::uint8_t> start = OwnSave(game, "hostile_gameSaved");
    ASSERT_FALSE(start.empty());
    WriteHostileFile(path, Int32s({static_cast<std::int32_t>(kHostileFileBytes / 14)}));
    testing::internal::CaptureStderr();
    game.ReplayStart(tag + "hostile");
    Pass();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("replay frame count"), std::string::npos) << log;
    EXPECT_FALSE(game.IsReplaying());
    EXPECT_TRUE(game.GetReplayFrames().empty());
    Pass();
    EXPECT_NE(Find("thing"), nullptr);
}

// An object renamed while it waits to leave its layer is under neither name once it has left, and
// the saves made afterwards load: for the camera too, whose stale entry used to make the load
// refuse the file.
TEST_F(HostileFilesTest, AnObjectRenamedWhileQueuedForRemovalLeavesTheNameIndex)
{
    SaveGame& game = StartSmallGame();
    for (const char* name : {"thing", "camera"}) {
        SCOPED_TRACE(name);
        Brightloom::GameObject* object = Find(name);
        ASSERT_NE(object, nullptr);
        Brightloom::Layer* layer = object->GetLayer();
        ASSERT_NE(layer, nullptr);
        const std::string renamed = std::string(name) + "_renamed";
        layer->RemoveGameObject(object);
        object->SetName(renamed);
        std::vector<Brightloom::GameObject*> found;
        layer->GetGameObjectsByName(renamed, found);
        EXPECT_TRUE(found.empty()) << "queued for removal, it is under no name";
        Pass();
        for (const std::string& any : {std::string(name), renamed}) {
            layer->GetGameObjectsByName(any, found);
            EXPECT_TRUE(found.empty()) << any;
        }
        game.savedAfterLoad.clear();
        game.Save(tag + "renamed");
        Pass();
        game.Load(tag + "renamed");
        Pass();
        EXPECT_FALSE(game.savedAfterLoad.empty()) << "the save made after the rename loads";
        EXPECT_EQ(Find(renamed), nullptr);
    }
    // An object renamed while it is in the layer, or waits to join it, is found under its new name
    // only.
    for (bool joined : {true, false}) {
        auto* object = VW_NEW(GameTest) Brightloom::GameObject();
        object->SetName("label");
        game.GetCurrentLevel()->GetLayer(0u)->AddGameObject(object);
        if (joined)
            Pass();
        object->SetName("caption");
        EXPECT_EQ(Find("label"), nullptr) << joined;
        EXPECT_EQ(Find("caption"), object) << joined;
        object->SetName("done");
    }
}
