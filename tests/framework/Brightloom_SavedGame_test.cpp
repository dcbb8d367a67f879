// Saved games on a running game: a level with every kind of object saved, loaded and saved again,
// what the window shows after the load, the request rules, refused files leaving the running game
// as it was, the listings, and a game saved by one process and loaded by another.
#include "Brightloom_SavedGameTestSupport.h"

#include "TestNamedPipe.h"
#include "engine/Engine_SceneGraph.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

using namespace SaveTest;

namespace {

using SavedGameTest = SavedGameFixture;

// Counts the places where two pictures differ.
template <typename T>
std::size_t Differences(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differing += a[i] != b[i];
    return differing;
}

// What the window shows, read from the window system: one value per pixel. Empty when the window
// is not an X11 one. Other tests' windows may lie over this one on the same display: the window
// keeps its own contents (backing store), which is what is read.
std::vector<unsigned long> ShownPixels(PAL::WindowHandle window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return {};
    XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::vector<unsigned long> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels.push_back(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return pixels;
}

// Asks the window system to keep the window's contents while other windows cover it.
void KeepContents(PAL::WindowHandle window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return;
    XSetWindowAttributes attributes{};
    attributes.backing_store = Always;
    XChangeWindowAttributes(info.info.x11.display, info.info.x11.window, CWBackingStore, &attributes);
    XSync(info.info.x11.display, False);
}

} // namespace

TEST_F(SavedGameTest, RichLevelSavesLoadsAndSavesAgainToTheSameBytesAndPixels)
{
    SaveGame& game = MakeSaveGame();
    BuildLevels();
    Start();
    for (int i = 0; i < 5; ++i)
        Pass();
    ASSERT_EQ(game.GetCurrentLevel()->GetLayersCount(), 2u);
    Brightloom::GameObject* hero = Find("hero");
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(hero->GetPhysicsId(), 0u);
    ASSERT_NE(hero->GetCollisionId(), 0);
    const std::uint32_t counterAtSave = Brightloom::GetGameObjectIdCounter();

    Core::SeedRandom(42);
    game.Save(tag + "rich");
    Pass();
    const std::vector<std::uint8_t> saved = ReadBytes(SavePath(tag + "rich"));
    ASSERT_GT(saved.size(), 100u);
    const std::vector<std::uint8_t> before = Pixels();

    // Somewhere else entirely, with new objects.
    game.GoToLevel(2u);
    Pass();
    Pass();
    ASSERT_EQ(game.GetCurrentLevelIndex(), 2u);

    game.reseedAfterLoad = 42;
    game.Load(tag + "rich");
    Pass();
    ASSERT_FALSE(game.savedAfterLoad.empty()) << "the load was refused";
    EXPECT_EQ(game.GetFrameTime(), 16.0) << "the loaded game's next frame takes the saved frame time";
    // The loading frame ends with the load; the next one is the frame the game was saved in.
    Pass(5.0);
    EXPECT_EQ(game.savedAfterLoad, saved) << "save, load, save";
    EXPECT_EQ(game.frameTimeAfterLoad, 16.0) << "the saved frame time";
    EXPECT_EQ(game.GetCurrentLevelIndex(), 0u);
    EXPECT_EQ(game.GetCurrentLevel()->GetName(), "L0");
    EXPECT_EQ(game.GetHud()->GetFormCount(), 1);
    EXPECT_EQ(Differences(Pixels(), before), 0u) << "the loaded game draws what the saved one drew";

    // Bodies know their objects again, and the new ids follow the saved ones.
    hero = Find("hero");
    ASSERT_NE(hero, nullptr);
    Physics2D::RigidBody* body = game.GetPhysicsEngine()->GetRigidBody(hero->GetPhysicsId());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetData(), hero);
    EXPECT_EQ(game.GetPhysicsEngine()->GetContactListUpdateData(), &game);
    EXPECT_GE(Brightloom::GetGameObjectIdCounter(), counterAtSave);
    Core::Ptr<Brightloom::GameObject> fresh(VW_NEW(GameTest) Brightloom::GameObject());
    std::vector<Brightloom::GameObject*> all;
    game.GetCurrentLevel()->GetGameObjects(all);
    for (Brightloom::GameObject* object : all)
        EXPECT_GT(fresh->GetID(), object->GetID());
    ASSERT_NE(Brightloom::Camera::GetActiveListener(), nullptr);
    EXPECT_EQ(Brightloom::Camera::GetActiveListener()->GetName(), "camera");
    // And the game runs on.
    const Math::Point2D position = hero->GetPosition();
    Pass();
    Pass();
    EXPECT_NE(hero->GetPosition(), position);
}

// The frame that carries out a load draws nothing: it presents nothing either, so the window keeps
// the picture it shows until the loaded game's first frame, the one it was saved in, presents that
// frame's picture again. A save asked for right after the load holds the very bytes loaded.
TEST_F(SavedGameTest, TheLoadingFrameKeepsTheShownPictureAndTheNextShowsTheSavedOne)
{
    SaveGame& game = MakeSaveGame();
    KeepContents(game.GetWindow().GetHandle());
    BuildLevels();
    Start();
    for (int i = 0; i < 3; ++i)
        Frame();
    Core::SeedRandom(42);
    game.Save(tag + "shown");
    Frame();
    const std::vector<unsigned long> savedFrame = ShownPixels(game.GetWindow().GetHandle());
    if (savedFrame.empty())
        GTEST_SKIP() << "needs an X11 window";
    const std::vector<std::uint8_t> saved = ReadBytes(SavePath(tag + "shown"));
    ASSERT_FALSE(saved.empty());

    game.GoToLevel(2u);
    Frame();
    Frame();
    const std::vector<unsigned long> otherLevel = ShownPixels(game.GetWindow().GetHandle());
    ASSERT_GT(Differences(otherLevel, savedFrame), 1000u) << "the two levels look alike";

    game.reseedAfterLoad = 42;
    game.Load(tag + "shown");
    // What a back buffer holds after the buffers were swapped is undefined; here a colour that no
    // frame draws.
    game.GetSceneGraph()->ClearScreen(Math::Color(1.0f, 0.0f, 1.0f, 1.0f));
    Frame();
    ASSERT_FALSE(game.savedAfterLoad.empty()) << "the load was refused";
    EXPECT_EQ(Differences(ShownPixels(game.GetWindow().GetHandle()), otherLevel), 0u)
        << "the loading frame keeps the picture shown";

    game.Save(tag + "again");
    Frame();
    EXPECT_EQ(Differences(ShownPixels(game.GetWindow().GetHandle()), savedFrame), 0u)
        << "the frame the game was saved in, drawn again";
    EXPECT_TRUE(ReadBytes(SavePath(tag + "again")) == saved) << "save, load, save";
}

// Each load brings its own physics engine and the game lets go of the one it replaces: a reference
// held elsewhere keeps that one alive, and loading twice in a row frees nothing twice (the leak
// check at exit sees the ones nobody holds go).
TEST_F(SavedGameTest, EveryLoadReplacesThePhysicsEngine)
{
    SaveGame& game = MakeSaveGame();
    BuildLevels(false);
    Start();
    Pass();
    game.Save(tag + "engine");
    Pass();

    for (int load = 0; load < 2; ++load) {
        Core::Ptr<Physics2D::PhysicsEngine> replaced = game.GetPhysicsEngine();
        ASSERT_TRUE(replaced);
        game.savedAfterLoad.clear();
        game.Load(tag + "engine");
        Pass();
        ASSERT_FALSE(game.savedAfterLoad.empty()) << "load " << load << " was refused";
        Physics2D::PhysicsEngine* engine = game.GetPhysicsEngine();
        ASSERT_NE(engine, nullptr);
        EXPECT_NE(engine, replaced.Get()) << "load " << load;
        EXPECT_EQ(replaced->GetReferenceCount(), 1) << "the game let go of the engine it replaced";
        EXPECT_EQ(engine->GetReferenceCount(), 1) << "the loaded engine is held by the game alone";
        EXPECT_EQ(engine->GetContactListUpdateData(), &game);
        Pass();
    }
}

TEST_F(SavedGameTest, RequestRules)
{
    SaveGame& game = MakeSaveGame();
    BuildLevels(false);
    Start();
    Pass();

    // Names that are no plain file name are refused when asked for, each request with its reason on
    // the log. A name beginning with '.' is hidden in the saves folder, whose hidden names are the
    // temporaries of saves being written: it could be written but never listed.
    const struct {
        std::string name;
        const char* reason;
    } refused[] = {
        {std::string(), "the name is empty"},
        {"a/b", "a name may not hold a folder separator"},
        {"a\\b", "a name may not hold a folder separator"},
        {"..", "a name may not hold \"..\""},
        {"x..y", "a name may not hold \"..\""},
        {std::string("a\0b", 3), "a name may not hold a zero byte"},
        {".x", "a name beginning with '.' is hidden in the saves folder, where such names are the temporaries "
               "of saves being written"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const LogLines log;
        EXPECT_FALSE(game.Save(c.name));
        EXPECT_FALSE(game.Load(c.name));
        EXPECT_FALSE(game.ReplayStart(c.name));
        EXPECT_FALSE(game.ReplayRecordingStart(c.name));
        EXPECT_EQ(game.GetPendingFileOperation(), Brightloom::Game::FileOperation::Idle);
        EXPECT_FALSE(game.IsRecording());
        EXPECT_FALSE(game.IsReplaying());
        std::string shown = c.name;
        std::replace(shown.begin(), shown.end(), '\0', '?');
        const std::string lead = "refused the name \"" + shown + "\": ";
        EXPECT_EQ(log.StartingWith("refused "), std::vector<std::string>(4, lead + c.reason));
    }

    // Save then Load in one frame: only the load happens.
    game.Save(tag + "b");
    Pass();
    ASSERT_TRUE(fs::exists(SavePath(tag + "b")));
    game.GoToLevel(1u);
    Pass();
    Pass();
    game.Save(tag + "a");
    game.Load(tag + "b");
    Pass();
    EXPECT_FALSE(fs::exists(SavePath(tag + "a")));
    EXPECT_EQ(game.GetCurrentLevelIndex(), 0u);
    // The pass after a load runs the frame the game was saved in.
    Pass();

    // A missing file leaves the running level untouched.
    // Held, the running level keeps its address to itself: a level made in its place cannot take it.
    const Core::Ptr<Brightloom::Level> running(game.GetCurrentLevel());
    const std::size_t logSize = GameTest::g_log.size();
    game.Load(tag + "missing");
    Pass();
    EXPECT_EQ(game.GetCurrentLevel(), running.Get());
    EXPECT_EQ(std::count(GameTest::g_log.begin() + static_cast<std::ptrdiff_t>(logSize), GameTest::g_log.end(),
                         "level0.OnEnd"),
              0);
}

// A named pipe where a save or a replay's frames belong is refused at once, without waiting for a
// writer: the frame goes on, the running game stays, and the log names the file as the system does
// and says why.
TEST_F(SavedGameTest, ANamedPipeInTheSavesFolderIsRefusedAtOnce)
{
    SaveGame& game = MakeSaveGame();
    BuildLevels(false);
    Start();
    Pass();
    game.GoToLevel(1u);
    Pass();
    Pass();
    const struct {
        const char* what;
        std::string file;
        std::function<bool()> ask;
    } cases[] = {
        {"a load", tag + "pipe", [&] { return game.Load(tag + "pipe"); }},
        {"a replay", tag + "piped_replayData", [&] { return game.ReplayStart(tag + "piped"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::NamedPipe pipe(SavePath(c.file).string());
        ASSERT_TRUE(pipe.IsMade());
        const Core::Ptr<Brightloom::Level> running(game.GetCurrentLevel());
        const LogLines log;
        ASSERT_TRUE(c.ask());
        Pass();
        EXPECT_EQ(log.StartingWith("refused "),
                  std::vector<std::string>{"refused " + SavePath(c.file).string() + ": cannot open \"" +
                                           SavePath(c.file).string() + "\": not a regular file (a named pipe)"});
        EXPECT_EQ(game.GetCurrentLevel(), running.Get());
        EXPECT_EQ(game.GetCurrentLevelIndex(), 1u);
        EXPECT_FALSE(game.IsReplaying());
    }
}

TEST_F(SavedGameTest, ListingsSkipDotfilesFoldersAndSpecialFilesAndAreSorted)
{
    const fs::path folder = fs::temp_directory_path() / ("vw_saves_list_" + std::to_string(::getpid()));
    fs::create_directories(folder / "folder");
    for (const char* name : {".gitkeep", "b", "A", "c_gameSaved", "d_GAMESAVED", "MiXeD_replayData",
                             "twice_replayData_replayData", "e_replaydata", "gameSaved_OnReplayStart"})
        WriteBytes(folder / name, {1});
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

    const std::string windowsFolder = folder.string();
    EXPECT_EQ(Brightloom::Game::ListSavedGames(windowsFolder),
              (std::vector<std::string>{"A", "b", "gameSaved_OnReplayStart"}));
    EXPECT_EQ(Brightloom::Game::ListReplays(windowsFolder),
              (std::vector<std::string>{"MiXeD", "e", "twice_replayData"}));
    fs::remove_all(folder);
    EXPECT_TRUE(Brightloom::Game::ListSavedGames(windowsFolder).empty()) << "a missing folder lists nothing";
}

// ---------------------------------------------------------------------------------------------
// Refused files

namespace {

// The running game that every refused file must leave as it was.
struct RunningState {
    unsigned int levelIndex;
    std::string levelName;
    std::size_t objects;
    std::uint32_t idCounter;
    std::size_t bodies;
    int forms;

    bool operator==(const RunningState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RunningState& s)
{
    return out << "{level " << s.levelIndex << " " << s.levelName << ", " << s.objects << " objects, counter "
               << s.idCounter << ", " << s.bodies << " bodies, " << s.forms << " forms}";
}

RunningState StateOf(Brightloom::Game& game)
{
    std::vector<Brightloom::GameObject*> objects;
    game.GetCurrentLevel()->GetGameObjects(objects);
    return {game.GetCurrentLevelIndex(), game.GetCurrentLevel()->GetName(), objects.size(),
            Brightloom::GetGameObjectIdCounter(), game.GetPhysicsEngine()->GetBodySlotCount(),
            game.GetHud()->GetFormCount()};
}

// The offset just after the last length-prefixed occurrence of text.
std::size_t AfterLast(const std::vector<std::uint8_t>& bytes, const std::string& text)
{
    std::vector<std::uint8_t> needle(4 + text.size());
    const std::uint32_t length = static_cast<std::uint32_t>(text.size());
    std::memcpy(needle.data(), &length, 4);
    std::memcpy(needle.data() + 4, text.data(), text.size());
    auto it = std::find_end(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    return it == bytes.end() ? 0 : static_cast<std::size_t>(it - bytes.begin()) + needle.size();
}

} // namespace

// Refused saves: a small save cut at every byte, three named faults and flipped bytes. The cuts
// are shared out over several tests (each load rebuilds the HUD's graphics, which is slow under
// the sanitizers); every one runs the same game.
class RefusedSaveTest : public SavedGameFixture, public ::testing::WithParamInterface<int> {
protected:
    static constexpr int kParts = 6;

    void StartRunningGame()
    {
        SaveGame& game = MakeSaveGame();
        BuildLevels(false);
        m_factory->build = [previous = m_factory->build](Brightloom::Level& level) {
            previous(level);
            // One collision cell keeps the file small.
            level.GetLayer(0u)->SetCollisionProperties(Math::Vector2D(), 10, 10, 50);
            // The running game draws nothing: many loads run below.
            if (static_cast<GameTest::RecordingLevel&>(level).GetIndex() == 1) {
                level.SetClearBackBuffer(false);
                level.RemoveViewport(level.GetViewport(0u));
            }
            auto* object = VW_NEW(GameTest) Brightloom::GameObject();
            object->SetName("thing");
            level.GetLayer(0u)->AddGameObject(object);
        };
        Start();
        Pass();
        game.Save(tag + "small");
        Pass();
        good = ReadBytes(SavePath(tag + "small"));
        ASSERT_GT(good.size(), 50u);
        BackToTheRunningGame();
        running = StateOf(game);
    }

    // Another level, with a body and a form of its own.
    void BackToTheRunningGame()
    {
        m_game->GoToLevel(1u);
        Pass();
        Pass();
        m_game->GetPhysicsEngine()->AddRigidBody(VW_NEW(GameTest) Physics2D::RigidBody());
        form = GuiTest::MakeBareForm(0, 0, 10, 10);
        m_game->GetHud()->AddForm(form.Get());
    }

    void LoadBytes(const std::vector<std::uint8_t>& bytes)
    {
        const std::string name = tag + "bad";
        WriteBytes(SavePath(name), bytes);
        m_game->Load(name);
        // The load's pass, then the pass after it, which has a frame time of 0.
        Pass();
        Pass();
    }

    void ExpectRefused(const std::vector<std::uint8_t>& bytes, const std::string& what)
    {
        LoadBytes(bytes);
        EXPECT_EQ(StateOf(*m_game), running) << what;
    }

    std::vector<std::uint8_t> good;
    RunningState running{};
    Core::Ptr<GUI::Form> form;
};

TEST_P(RefusedSaveTest, CutSavesLeaveTheRunningGameAsItWas)
{
    StartRunningGame();
    for (std::size_t cut = static_cast<std::size_t>(GetParam()); cut < good.size(); cut += kParts)
        ExpectRefused(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)),
                      "cut at " + std::to_string(cut));
}

INSTANTIATE_TEST_SUITE_P(Parts, RefusedSaveTest, ::testing::Range(0, 6));

using RefusedSaveFaultsTest = RefusedSaveTest;

TEST_F(RefusedSaveFaultsTest, NamedFaultsAndFlippedBytes)
{
    StartRunningGame();
    {
        std::vector<std::uint8_t> bytes = good;
        const std::size_t at = AfterLast(bytes, "Brightloom::Level");
        ASSERT_NE(at, 0u);
        std::memcpy(bytes.data() + at - 5, "Layer", 5);
        ExpectRefused(bytes, "a layer where the level belongs");
    }
    {
        std::vector<std::uint8_t> bytes = good;
        const std::size_t at = AfterLast(bytes, "Brightloom::Level") + 4;
        const std::int32_t huge = 0x7fffffff;
        std::memcpy(bytes.data() + at, &huge, 4);
        ExpectRefused(bytes, "a layer count beyond the file");
    }
    {
        std::vector<std::uint8_t> bytes = good;
        const std::size_t at = AfterLast(bytes, "Brightloom::Camera");
        const std::int32_t levelId = 1;
        std::memcpy(bytes.data() + at, &levelId, 4);
        ExpectRefused(bytes, "the level as the listener");
    }
    // Bytes flipped one at a time: refused or taken, never a crash, and always a running level.
    for (std::size_t i = 0; i < good.size(); i += 7) {
        std::vector<std::uint8_t> bytes = good;
        bytes[i] ^= 0xA5;
        LoadBytes(bytes);
        ASSERT_NE(m_game->GetCurrentLevel(), nullptr) << i;
        if (m_game->GetCurrentLevelIndex() != 1)
            BackToTheRunningGame();
    }
}

TEST_F(SavedGameTest, LayerWhoseIdMapDisagreesWithItsObjectIsRefused)
{
    MakeSaveGame();
    BuildLevels(false);
    Start();
    Pass();
    Core::Ptr<Brightloom::GameObject> object(VW_NEW(GameTest) Brightloom::GameObject());
    Core::MemoryFile file;
    file.WriteByte(1);
    Core::WriteString(file, "Brightloom::Layer");
    // An id of its own, clear of the ids the writer gives.
    file.WriteInt32(100);
    Core::WriteString(file, "forged");
    for (float value : {0.0f, 1.0f, 1.0f, 0.0f})
        file.WriteFloat(value);
    file.WriteInt32(0);
    file.WriteBool(false);
    file.WriteByte(0);
    file.WriteInt32(0);
    file.WriteInt32(1);
    file.WriteInt32(static_cast<std::int32_t>(object->GetID()) + 5);
    file.WriteObject(object.Get());
    for (int i = 0; i < 2; ++i)
        file.WriteInt32(0);
    Core::MemoryFile reader(file.GetBuffer().GetData(), file.GetBuffer().GetSize());
    EXPECT_EQ(reader.ReadObject<Brightloom::Layer>(), nullptr);
    EXPECT_TRUE(reader.HasFailed());
    EXPECT_NE(reader.GetError().find("disagrees"), std::string::npos) << reader.GetError();
}

TEST_F(SavedGameTest, IdCounterIsAboveEveryLoadedIdWhateverTheFileSays)
{
    SaveGame& game = MakeSaveGame();
    BuildLevels(false);
    Start();
    Pass();
    std::vector<Brightloom::GameObject*> objects;
    game.GetCurrentLevel()->GetGameObjects(objects);
    ASSERT_FALSE(objects.empty());
    std::uint32_t highest = 0;
    for (Brightloom::GameObject* object : objects)
        highest = std::max(highest, object->GetID());
    // A save whose counter was set back below the ids in use.
    Brightloom::SetGameObjectIdCounter(0);
    game.Save(tag + "counter");
    Pass();
    game.Load(tag + "counter");
    Pass();
    ASSERT_FALSE(game.savedAfterLoad.empty());
    EXPECT_GT(Brightloom::GetGameObjectIdCounter(), highest);
}

// ---------------------------------------------------------------------------------------------
// One process saves, a fresh one loads: both write the window's pixels for the parent to compare.

TEST_F(SavedGameTest, FreshProcessChild)
{
    const char* mode = std::getenv("VW_SAVED_GAME_CHILD");
    if (!mode)
        GTEST_SKIP() << "run by FreshProcessLoadsWhatAnotherSaved";
    const std::string name = std::getenv("VW_SAVED_GAME_NAME");
    const fs::path pixelsPath = std::getenv("VW_SAVED_GAME_PIXELS");
    SaveGame& game = StartNamedGame(name);
    Core::SeedRandom(9);
    if (std::string(mode) == "save") {
        game.Save(name);
    } else {
        game.GoToLevel(1u);
        Pass();
        Pass();
        game.reseedAfterLoad = 9;
        game.Load(name);
    }
    Pass();
    if (std::string(mode) == "load") {
        ASSERT_FALSE(game.savedAfterLoad.empty());
        // The loading frame ends with the load; the next one is the frame the game was saved in.
        Pass();
    }
    WriteBytes(pixelsPath, Pixels());
    // The parent removes the shared files.
    tag = "none";
}

TEST_F(SavedGameTest, FreshProcessLoadsWhatAnotherSaved)
{
    const std::string name = tag + "fresh";
    const fs::path saved = fs::temp_directory_path() / (name + "_saved.rgb");
    const fs::path loaded = fs::temp_directory_path() / (name + "_loaded.rgb");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto run = [&](const char* mode, const fs::path& pixels) {
        const std::string command = "VW_SAVED_GAME_CHILD=" + std::string(mode) + " VW_SAVED_GAME_NAME=" + name +
                                    " VW_SAVED_GAME_PIXELS=" + pixels.string() + " '" + self +
                                    "' --gtest_filter=SavedGameTest.FreshProcessChild > /dev/null 2>&1";
        return std::system(command.c_str());
    };
    ASSERT_EQ(run("save", saved), 0);
    ASSERT_TRUE(fs::exists(SavePath(name)));
    ASSERT_EQ(run("load", loaded), 0);
    const std::vector<std::uint8_t> a = ReadBytes(saved);
    const std::vector<std::uint8_t> b = ReadBytes(loaded);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(Differences(a, b), 0u);
    std::error_code ignored;
    fs::remove(saved, ignored);
    fs::remove(loaded, ignored);
}

TEST_F(SavedGameTest, LevelSaveCarriesItsJukeBox)
{
    SaveGame& game = MakeSaveGame();
    BuildLevels(false);
    Start();
    Pass();
    Core::Ptr<Brightloom::JukeBox> jukeBox(VW_NEW(GameTest) Brightloom::JukeBox());
    jukeBox->CreatePlaylist("calm");
    game.GetCurrentLevel()->CreateJukeBox(jukeBox.Get());
    game.Save(tag + "music");
    Pass();
    game.GoToLevel(1u);
    Pass();
    Pass();
    ASSERT_EQ(game.GetCurrentLevel()->GetJukeBox(), nullptr);
    game.Load(tag + "music");
    Pass();
    ASSERT_FALSE(game.savedAfterLoad.empty());
    Brightloom::JukeBox* loaded = game.GetCurrentLevel()->GetJukeBox();
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, jukeBox.Get());
    bool calm = false;
    for (std::size_t i = 0; i < loaded->GetPlaylistsCount(); ++i)
        calm = calm || loaded->GetPlaylist(i)->GetName() == "calm";
    EXPECT_TRUE(calm);
}
