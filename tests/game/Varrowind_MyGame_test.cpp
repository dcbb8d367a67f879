// The state of a match and the rules of every frame: reset, presets, the first frame, game over,
// victory and the transition fade, the lookup by name and class, and the match in saved games.
#include "Varrowind_GameTestSupport.h"

#include "core/Core_File.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_FindLevelObject.h"
#include "gui/Gui_HUD.h"

#include "platform/PAL_Platform.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

using namespace VarrowindTest;

namespace {

using MyGameTest = GameFixture;

// The returned pointer owns the sprite. The sheet is cut into 2 columns and 1 row, which gives
// frames 0 and 1; the victory test needs frame 1 to tell a running animation from a restarted one.
Core::Ptr<Brightloom::Sprite> MakeSprite(const std::string& name)
{
    std::vector<Core::Ptr<Brightloom::SpriteAnimation>> animations;
    animations.emplace_back(VW_NEW(VarrowindTest) Brightloom::SpriteAnimation(
        Brightloom::Game::GetDirectory() + "\\Resources\\Animations\\Animation0.png", 2, 1, {1.0f, 1.0f}));
    Core::Ptr<Brightloom::Sprite> sprite = VW_NEW(VarrowindTest) Brightloom::Sprite(animations);
    sprite->SetName(name);
    return sprite;
}

// The raw pointer stays valid after the local owner goes only because the layer keeps the sprite.
// Sprites start hidden, and by default with opacity 0, so a sprite found shown or faded in was
// changed by PreUpdate.
Brightloom::Sprite* AddSprite(Brightloom::Layer* layer, const std::string& name, float opacity = 0.0f)
{
    Core::Ptr<Brightloom::Sprite> sprite = MakeSprite(name);
    sprite->SetOpacity(opacity);
    sprite->SetVisible(false);
    layer->AddGameObject(sprite.Get());
    return sprite.Get();
}

} // namespace

// The fields are first set to values that differ from the fresh ones, so each expectation proves
// that the reset wrote a field or left it alone.
TEST_F(MyGameTest, ResetGameStateStartsAFreshMatchAndKeepsTheRest)
{
    MyGame& g = *m_game;
    g.boardPaused = g.enemyTurn = g.shipSelected = g.enemyBusy = true;
    g.ship1Hp = g.ship2Hp = g.ship3Hp = -4;
    g.enemy1Hp = g.enemy2Hp = g.enemy3Hp = 9;
    g.specialPoints = 6;
    g.movesLeft = 0;
    g.clickCount = 7;
    g.board.fill(3);
    g.board[5] = -1;
    // Kept by the reset.
    g.selectedShip = 2;
    g.cellSize = 77;
    g.boardOriginColumn = 1;
    g.boardOriginRow = 2;
    g.boardColumns = 3;
    g.boardRows = 4;
    g.gemRespawning = g.shotInFlight = g.cursorOverTarget = g.cursorBeyondReach = true;

    g.ResetGameState();

    EXPECT_FALSE(g.boardPaused || g.enemyTurn || g.shipSelected || g.enemyBusy);
    EXPECT_EQ(g.ship1Hp, 1);
    EXPECT_EQ(g.ship2Hp, 1);
    EXPECT_EQ(g.ship3Hp, 1);
    // With enemy1Hp and enemy2Hp at 0 in a fresh match, victory hangs on enemy3Hp alone. The tests
    // below win by lowering that single field.
    EXPECT_EQ(g.enemy1Hp, 0);
    EXPECT_EQ(g.enemy2Hp, 0);
    EXPECT_EQ(g.enemy3Hp, 5);
    EXPECT_EQ(g.specialPoints, 0);
    EXPECT_EQ(g.movesLeft, 2);
    EXPECT_EQ(g.clickCount, 0);
    for (std::int32_t cell : g.board)
        ASSERT_EQ(cell, 0);
    EXPECT_EQ(g.selectedShip, 2);
    EXPECT_EQ(g.cellSize, 77);
    EXPECT_EQ(g.boardOriginColumn, 1);
    EXPECT_EQ(g.boardOriginRow, 2);
    EXPECT_EQ(g.boardColumns, 3);
    EXPECT_EQ(g.boardRows, 4);
    EXPECT_TRUE(g.gemRespawning && g.shotInFlight && g.cursorOverTarget && g.cursorBeyondReach);
}

// The presets run on the same game one after another, so each must overwrite all four fields left
// by the one before.
TEST_F(MyGameTest, BoardPresetsSetOriginAndSize)
{
    struct Case {
        const char* name;
        void (MyGame::*preset)();
        int column, row, columns, rows;
    };
    // Unequal pairs catch swapped fields: the origins of the small and medium boards, and the 13
    // by 11 size of the large one.
    const Case cases[] = {
        {"small", &MyGame::SetSmallBoard, -2, -3, 7, 7},
        {"medium", &MyGame::SetMediumBoard, -3, -4, 9, 9},
        {"large", &MyGame::SetLargeBoard, -5, -5, 13, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (m_game.Get()->*c.preset)();
        EXPECT_EQ(m_game->boardOriginColumn, c.column);
        EXPECT_EQ(m_game->boardOriginRow, c.row);
        EXPECT_EQ(m_game->boardColumns, c.columns);
        EXPECT_EQ(m_game->boardRows, c.rows);
    }
}

TEST_F(MyGameTest, ConstructionAndTheFirstFrameSetUpTheGame)
{
    EXPECT_EQ(MyGame::GetInstance(), m_game.Get());
    EXPECT_DOUBLE_EQ(m_game->GetDesiredFrameRate(), 60.0);
    EXPECT_TRUE(m_game->IsFrameRateLocked());
    EXPECT_EQ(m_game->GetTitle(), "Varrowind");
    EXPECT_EQ(m_game->GetIcon(), Brightloom::Game::GetDirectory() + "\\Resources\\GameIcon\\GameIcon.ico");
    ASSERT_TRUE(m_game->gameSM);
    EXPECT_EQ(std::string(m_game->gameSM->GetName().c_str()), "gameSM");
    // Values that the setup must replace: after Start they are 56, 1 and 0. The setup therefore
    // includes the work of ResetGameState and not only a board preset.
    m_game->cellSize = 3;
    m_game->ship1Hp = 0;
    m_game->board[17] = 4;

    Start();
    EXPECT_EQ(m_game->cellSize, 56);
    EXPECT_EQ(m_game->ship1Hp, 1);
    EXPECT_EQ(m_game->board[17], 0);
    EXPECT_EQ(m_game->boardOriginColumn, -2);
    EXPECT_EQ(m_game->boardColumns, 7);
    ASSERT_NE(m_game->GetHud(), nullptr);
    EXPECT_FALSE(m_game->GetHud()->IsCursorVisible());
    EXPECT_EQ(m_game->GetTitle(), "Varrowind");
    EXPECT_TRUE(m_game->IsFullScreen());
    // The reset hit points keep both end rules quiet on the splash screen.
    EXPECT_FALSE(m_game->boardPaused);
    float restitution = 0.3f, friction = 0.5f;
    EXPECT_TRUE(m_game->GetContactParameters(nullptr, nullptr, restitution, friction));
    EXPECT_FLOAT_EQ(restitution, 0.3f);
    EXPECT_FLOAT_EQ(friction, 0.5f);
}

// Each case makes its own end screen sprites, puts the match in one state and runs PreUpdate once.
// Each end rule adds the frame time to the opacity of the sprites it fades, so the opacity gained
// tells how many rules touched a sprite.
TEST_F(MyGameTest, PreUpdateOpensTheEndScreens)
{
    struct Case {
        const char* name;
        std::string levelName;
        bool shipsDown, enemiesDown;
        float playAgain;  // opacity after one frame of 0.25 s
        bool nextLevel, gameover, victory;
    };
    // When both rules hold, the two buttons they share gain 0.25 twice and end at 0.5. On level4 a
    // victory leaves nextLevelB alone.
    const Case cases[] = {
        {"game over", "level1", true, false, 0.25f, false, true, false},
        {"victory", "level1", false, true, 0.25f, true, false, true},
        {"victory on level4", "level4", false, true, 0.25f, false, false, true},
        {"both at once", "level2", true, true, 0.5f, true, true, true},
        {"neither", "level1", false, false, 0.0f, false, false, false},
    };
    Start();
    Brightloom::Layer* layer = LayerOf(1);
    ASSERT_NE(layer, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sprites of the case before stay in the layer. Renaming them keeps the lookup by name
        // from picking one whose opacity and position have already changed.
        for (const char* name : {"playAgainB", "mainMenuB", "gameover", "nextLevelB", "fadeout", "victory"}) {
            if (Brightloom::Sprite* old = FindLevelObject<Brightloom::Sprite>(name))
                old->SetName(std::string("old_") + name);
        }
        Brightloom::Sprite* playAgain = AddSprite(layer, "playAgainB");
        Brightloom::Sprite* mainMenu = AddSprite(layer, "mainMenuB");
        Brightloom::Sprite* gameover = AddSprite(layer, "gameover");
        Brightloom::Sprite* next = AddSprite(layer, "nextLevelB");
        Brightloom::Sprite* fadeout = AddSprite(layer, "fadeout");
        // The victory rule shows this sprite by visibility and playback and not by a fade, so it
        // starts opaque, hidden and paused.
        Brightloom::Sprite* victory = AddSprite(layer, "victory", 1.0f);
        victory->Pause();
        // The rules go by the level's name, so renaming the current level is enough to try level4
        // without loading it.
        m_game->GetCurrentLevel()->SetName(c.levelName);
        // This clears the boardPaused left by the case before. It must precede the lowering of the
        // hit points, which it would otherwise restore.
        m_game->ResetGameState();
        if (c.shipsDown)
            m_game->ship1Hp = m_game->ship2Hp = m_game->ship3Hp = 0;
        if (c.enemiesDown)
            m_game->enemy3Hp = -2;

        // PreUpdate is called directly and not through Pass, so the frame time is exactly 0.25 s
        // and nothing else in a frame can move the sprites.
        m_game->PreUpdate(0.25f);

        EXPECT_EQ(m_game->boardPaused, c.shipsDown || c.enemiesDown);
        EXPECT_FLOAT_EQ(playAgain->GetOpacity(), c.playAgain);
        EXPECT_FLOAT_EQ(mainMenu->GetOpacity(), c.playAgain);
        if (c.playAgain > 0.0f) {
            EXPECT_TRUE(playAgain->GetVisible());
            EXPECT_EQ(playAgain->GetPosition(), Math::Point2D(0.0f, -125.0f));
            EXPECT_EQ(mainMenu->GetPosition(), Math::Point2D(0.0f, -200.0f));
        }
        EXPECT_EQ(gameover->GetOpacity() > 0.0f, c.gameover);
        EXPECT_EQ(next->GetOpacity() > 0.0f, c.nextLevel);
        if (c.nextLevel) {
            EXPECT_EQ(next->GetPosition(), Math::Point2D(0.0f, -50.0f));
        }
        EXPECT_EQ(fadeout->GetOpacity() > 0.0f, c.victory);
        EXPECT_EQ(victory->GetVisible(), c.victory);
        EXPECT_EQ(victory->IsPlaying(), c.victory);
        if (c.victory) {
            EXPECT_FALSE(victory->GetLoop());
            EXPECT_EQ(victory->GetPosition(), Math::Point2D(0.0f, 50.0f));
        }
    }
}

TEST_F(MyGameTest, VictoryIsPlayedOnceAndPausedWhileEnemiesLive)
{
    Start();
    Brightloom::Sprite* victory = AddSprite(LayerOf(1), "victory", 1.0f);
    m_game->ResetGameState();
    m_game->PreUpdate(0.01f);
    EXPECT_TRUE(victory->IsPaused());

    m_game->enemy3Hp = 0;
    m_game->PreUpdate(0.01f);
    ASSERT_TRUE(victory->IsPlaying());
    // Let the animation advance; a second victory frame must not restart it from its first frame.
    victory->SetCurrentFrameIndex(1, false);
    m_game->PreUpdate(0.01f);
    EXPECT_EQ(victory->GetCurrentFrameIndex(), 1);
    EXPECT_FALSE(victory->GetLoop());
    // Opacity of the end screens grows without bound while they stand.
    Brightloom::Sprite* fadeout = AddSprite(LayerOf(1), "fadeout", 0.9f);
    // Four frames of 0.5 s add 2 to the starting 0.9, which gives 2.9. A clamp at 1 would fail
    // here.
    for (int i = 0; i < 4; ++i)
        m_game->PreUpdate(0.5f);
    EXPECT_FLOAT_EQ(fadeout->GetOpacity(), 2.9f);
}

// The frame time is subtracted while the opacity is at least 0, so the fade ends one step below
// zero. Quarters are exact in binary, so the path 0.5, 0.25, 0, -0.25 really meets the border case
// at 0.
TEST_F(MyGameTest, TheTransitionSpriteFadesUntilJustBelowZero)
{
    Start();
    Brightloom::Sprite* trans = FindLevelObject<Brightloom::Sprite>("trans");
    ASSERT_NE(trans, nullptr);
    trans->SetOpacity(0.5f);
    m_game->PreUpdate(0.25f);
    EXPECT_FLOAT_EQ(trans->GetOpacity(), 0.25f);
    m_game->PreUpdate(0.25f);
    EXPECT_FLOAT_EQ(trans->GetOpacity(), 0.0f);
    // 0 is not below 0: one more step, then it stays.
    m_game->PreUpdate(0.25f);
    EXPECT_FLOAT_EQ(trans->GetOpacity(), -0.25f);
    m_game->PreUpdate(0.25f);
    EXPECT_FLOAT_EQ(trans->GetOpacity(), -0.25f);
}

// A lookup depends on the current level, the name, the class and the layer order. The blocks below
// let each of these decide a result in turn.
TEST_F(MyGameTest, FindLevelObjectTakesTheFirstMatchingClassInLayerOrder)
{
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("CorvaneLogo"), nullptr) << "no level yet";
    Start();
    Brightloom::Layer* hud = LayerOf(0);
    Brightloom::Layer* layer1 = LayerOf(1);
    ASSERT_TRUE(hud && layer1);

    // The sprite in layer 1 is added first, so finding the one in the HUD shows that layer order
    // decides and not the order of adding.
    Brightloom::Sprite* inLayer1 = AddSprite(layer1, "twin");
    Brightloom::Sprite* inHud = AddSprite(hud, "twin");
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("twin"), inHud) << "the first layer wins";
    EXPECT_EQ(FindLevelObject<Brightloom::GameObject>("twin"), inHud);

    Core::Ptr<Brightloom::Text> text =
        VW_NEW(VarrowindTest) Brightloom::Text("hello", Brightloom::Game::GetDirectory() + "\\Resources\\Fonts\\Font0\\Font0");
    text->SetName("label");
    hud->AddGameObject(text.Get());
    // Added after the text of the same name in the same layer, so a lookup that stopped at the
    // first matching name would miss it.
    Brightloom::Sprite* spriteLabel = AddSprite(hud, "label");
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("label"), spriteLabel) << "the wrong class is skipped";
    EXPECT_EQ(FindLevelObject<Brightloom::Text>("label"), text.Get());
    EXPECT_EQ(FindLevelObject<Brightloom::Text>("twin"), nullptr);

    // Names are compared at the time of the lookup, so a rename counts at once and the twin in the
    // later layer is found instead.
    inHud->SetName("renamed");
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("twin"), inLayer1);
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("renamed"), inHud);
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("nobody"), nullptr);
    EXPECT_NE(FindLevelObject<Brightloom::Sprite>("CorvaneLogo"), nullptr);
}

// --- saving -------------------------------------------------------------------------------------

namespace {

// The bytes are copied out because the buffer belongs to the local file and goes with it. The
// tests use them as a snapshot that compares all saved fields at once.
std::vector<std::uint8_t> SaveMatchBytes(const MyGame& game)
{
    Core::MemoryFile file;
    game.SaveMatch(file);
    const Core::ByteBuffer& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

} // namespace

TEST_F(MyGameTest, TheMatchRoundTripsAndRefusesBadValues)
{
    MyGame& g = *m_game;
    g.ResetGameState();
    g.enemyTurn = true;
    g.ship2Hp = 3;
    g.selectedShip = 3;
    // 5 and -1 are the highest and lowest cell values that a load accepts, as 6 and -2 are refused
    // below. They stand in the first and last cells to cover both ends of the board.
    g.board[0] = 5;
    g.board[899] = -1;
    g.cellSize = 56;
    g.SetLargeBoard();
    g.specialPoints = 7;
    g.enemy1Hp = 4;
    g.shotInFlight = true;
    const std::vector<std::uint8_t> saved = SaveMatchBytes(g);
    // Eight one-byte flags and 917 four-byte numbers make 3676 bytes. A change to the saved fields
    // or their widths that alters the total shows up here.
    EXPECT_EQ(saved.size(), 8u + 4u * (5 + 900 + 7 + 3 + 2)) << "fields one by one, then the opponents' counters";

    // The live match is changed so that the saved values can only come from the file.
    // ResetGameState keeps selectedShip, hence its own line.
    g.ResetGameState();
    g.SetSmallBoard();
    g.selectedShip = 0;
    {
        Core::MemoryFile file(saved.data(), static_cast<int>(saved.size()));
        ASSERT_TRUE(g.LoadMatch(file));
    }
    EXPECT_EQ(SaveMatchBytes(g), saved);
    EXPECT_EQ(g.board[899], -1);
    EXPECT_EQ(g.boardColumns, 13);

    struct Bad {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    };
    // Two one-byte flags and five four-byte numbers stand before the board, so its first cell is
    // at byte 22. Numbers are stored low byte first: FE FF FF FF reads as -2.
    const std::size_t boardAt = 2 + 4 * 5;
    // The ship edit hits byte 18, the last of the five numbers before the board. The column edit
    // hits byte 3634, the fourth number after the 900 cells, and turns 13 into 31.
    const Bad bad[] = {
        {"truncated", [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 1); }},
        {"empty", [](std::vector<std::uint8_t>& b) { b.clear(); }},
        {"gem colour 6", [&](std::vector<std::uint8_t>& b) { b[boardAt] = 6; }},
        {"cell -2", [&](std::vector<std::uint8_t>& b) { b[boardAt] = 0xFE, b[boardAt + 1] = b[boardAt + 2] = b[boardAt + 3] = 0xFF; }},
        {"ship 4", [](std::vector<std::uint8_t>& b) { b[2 + 4 * 4] = 4; }},
        {"31 columns", [&](std::vector<std::uint8_t>& b) { b[boardAt + 4 * 900 + 12] = 31; }},
    };
    // The match now differs from the saved one. The truncated file lacks only its last byte, so a
    // load that wrote each field as it was read would leave traces here.
    g.ResetGameState();
    const std::vector<std::uint8_t> before = SaveMatchBytes(g);
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = saved;
        c.spoil(bytes);
        Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_FALSE(g.LoadMatch(file));
        EXPECT_TRUE(file.HasFailed());
        EXPECT_EQ(SaveMatchBytes(g), before) << "the match is left as it was";
    }
}

// Through the game's own requests, as a player's save and load run: the file operations come first
// in a frame, a load ends its frame, and the next frame is the one the game was saved in, with the
// saved frame time. So a save asked for right after a load writes the very bytes that were loaded.
TEST_F(MyGameTest, SavedMidSequenceTheLogosResumeWhereTheyWere)
{
    namespace fs = std::filesystem;
    // Save and Load take bare names, and the files are read back from this directory. Creating it
    // does nothing when it already exists.
    const fs::path saves = fs::path(PAL::GetExecutableDirectory()) / "Saves";
    fs::create_directories(saves);
    const auto readSave = [&](const char* name) {
        std::ifstream in(saves / name, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    Start();
    Brightloom::Sprite* logo = FindLevelObject<Brightloom::Sprite>("CorvaneLogo");
    ASSERT_NE(logo, nullptr);
    // Into CFADE: the logo reaches 1.5 and starts to fade out.
    logo->SetOpacity(1.45f);
    // State 2 is kCFADE, whose name is declared further down. The limit of ten passes keeps a
    // stuck machine from looping forever, and the assertion then reports it.
    for (int i = 0; i < 10 && m_game->gameSM->GetCurrent() != 2; ++i)
        Pass();
    ASSERT_EQ(m_game->gameSM->GetCurrent(), 2);
    Pass();
    // Two marks to recognise after loading. enemy3Hp stays above 0, because at 0 the victory rule
    // would pause the board.
    m_game->board[12] = 3;
    m_game->enemy3Hp = 2;

    // Read before the frame that writes the file. The save runs ahead of that frame's update, so
    // this is the timer value that gets saved.
    const float timer = m_game->gameSM->GetTimer();
    m_game->Save("midcfade");
    Pass();
    const std::vector<char> saved = readSave("midcfade");
    ASSERT_FALSE(saved.empty());

    // Long enough to leave CFADE, so the state found after the load must come from the file. The
    // two marks are overwritten for the same reason.
    for (int i = 0; i < 120; ++i)
        Pass();
    m_game->board[12] = 0;
    m_game->enemy3Hp = 4;
    ASSERT_NE(m_game->gameSM->GetCurrent(), 2);

    m_game->Load("midcfade");
    Pass();
    EXPECT_EQ(m_game->gameSM->GetCurrent(), 2);
    EXPECT_EQ(m_game->gameSM->GetTimer(), timer) << "the loading frame ends with the load";
    EXPECT_EQ(m_game->board[12], 3);
    EXPECT_EQ(m_game->enemy3Hp, 2);

    // Saved again at once: the same bytes, the frame time and the HUD as they were loaded.
    m_game->Save("loaded");
    Pass();
    const std::vector<char> again = readSave("loaded");
    // With both ends given, std::mismatch stops at the shorter range, so files of different
    // lengths are compared without reading past an end.
    const auto differ = std::mismatch(again.begin(), again.end(), saved.begin(), saved.end());
    EXPECT_TRUE(again == saved) << "saved mid-CFADE, loaded, saved: " << again.size() << " and " << saved.size()
                                << " bytes, first difference at " << (differ.first - again.begin());
    // And the game goes on from there: the frame after the save is the saved game's next one.
    EXPECT_EQ(m_game->gameSM->GetCurrent(), 2);
    EXPECT_GT(m_game->gameSM->GetTimer(), timer);
    Pass();
    m_game->board[12] = 0;
    m_game->Load("loaded");
    Pass();
    EXPECT_EQ(m_game->board[12], 3);
    EXPECT_EQ(m_game->gameSM->GetCurrent(), 2);
}

// --- the logo sequence --------------------------------------------------------------------------

namespace {

// State numbers of gameSM. They do not follow the running order, which is 4, 2, 1, 0, 3.
enum : std::int32_t { kBFADE = 0, kBLOM = 1, kCFADE = 2, kMenu = 3, kCRVN = 4 };

constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_TAB = 0x09, VK_RETURN = 0x0D,
              VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_A = 0x41;

} // namespace

TEST_F(MyGameTest, TheLogoSequenceRunsItsStatesInOrder)
{
    const double frame = 1000.0 / 60.0;
    Start();
    Brightloom::Sprite* logo = FindLevelObject<Brightloom::Sprite>("CorvaneLogo");
    ASSERT_NE(logo, nullptr);
    std::vector<std::int32_t> visited;
    int menuAt = -1;
    for (int i = 1; i < 400 && menuAt < 0; ++i) {
        Pass(frame);
        const std::int32_t state = m_game->gameSM->GetCurrent();
        // Only changes are stored, so a state entered twice would stand in the list twice.
        if (visited.empty() || visited.back() != state)
            visited.push_back(state);
        if (state == kMenu)
            menuAt = i;
        // At 60 frames a second, frame 45 is 0.75 s in, and the logo gains 1 a second. The
        // tolerance is a little more than one frame's 1/60.
        if (i == 45) {
            EXPECT_NEAR(logo->GetOpacity(), 0.75f, 0.02f);
        }
    }
    EXPECT_EQ(visited, (std::vector<std::int32_t>{kCRVN, kCFADE, kBLOM, kBFADE, kMenu}));
    EXPECT_NEAR(menuAt, 350, 6);
    EXPECT_TRUE(m_game->IsLevelChangePending());
    EXPECT_FLOAT_EQ(logo->GetOpacity(), 0.0f);
    EXPECT_EQ(logo->GetCurrentFrameIndex(), 0);
    // The same frame's fade already took its step off the cover.
    EXPECT_FLOAT_EQ(FindLevelObject<Brightloom::Sprite>("trans")->GetOpacity(), 1.2f - 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(FindLevelObject<Brightloom::Sprite>("loading")->GetOpacity(), 1.0f);
    Pass(frame);
    EXPECT_EQ(m_game->GetCurrentLevel()->GetName(), "Menu");
    // Once in "Menu" the machine stays: coming back to the splash level replays nothing.
    m_game->GoToLevel(0u);
    // CRVN alone would bring the logo to 1.5 in 90 frames, so a restarted sequence would show by
    // now. The unchanged level also proves that the menu state does not keep asking for its level.
    for (int i = 0; i < 120; ++i)
        Pass(frame);
    EXPECT_EQ(m_game->GetCurrentLevel()->GetName(), "Splash");
    EXPECT_EQ(m_game->gameSM->GetCurrent(), kMenu);
}

namespace {

struct SkipInput {
    const char* name;
    int virtualKey;
    bool skips;
};

const SkipInput kReturn{"Return", VK_RETURN, true}, kEscape{"Escape", VK_ESCAPE, true}, kSpace{"Space", VK_SPACE, true},
    kLeft{"left button", VK_LBUTTON, true}, kRight{"right button", VK_RBUTTON, true},
    kMiddle{"middle button", VK_MBUTTON, false}, kA{"A", VK_A, false}, kTab{"Tab", VK_TAB, false};

// Each state with a few inputs; every input meets at least one state. Inputs that do not skip go
// first, so a state needs at most a rebuild of the splash level per skipping input.
struct LogoState {
    const char* name;
    std::int32_t state;
    std::vector<SkipInput> inputs;
};

class LogoSkipTest : public GameFixture, public ::testing::WithParamInterface<LogoState> {};

} // namespace

// For each input the machine is restarted, walked to the state under test by setting the logo's
// opacity, and given one frame with the key down.
TEST_P(LogoSkipTest, SkipKeysLeaveTheStateForTheMenu)
{
    const LogoState& s = GetParam();
    const double frame = 1000.0 / 60.0;
    Start();
    for (const SkipInput& in : s.inputs) {
        SCOPED_TRACE(std::string(s.name) + " / " + in.name);
        // A fresh sequence on a splash level.
        if (m_game->GetCurrentLevel()->GetName() != "Splash") {
            m_game->GoToLevel(0u);
            Pass(frame);
            Pass(frame);
        }
        // Without the reset the machine would stay in kMenu, or wherever the last input that does
        // not skip left it.
        m_game->gameSM->Reset(0.0f);
        ASSERT_EQ(m_game->GetCurrentLevel()->GetName(), "Splash");
        Brightloom::Sprite* logo = FindLevelObject<Brightloom::Sprite>("CorvaneLogo");
        ASSERT_NE(logo, nullptr);
        // The logo may still hold an opacity from the last walk, and at 1.5 CRVN would end too
        // early.
        logo->SetOpacity(0.0f);
        // The very first update only enters "CRVN": a key already going down then is ignored.
        m_input->Hold({in.virtualKey});
        Pass(frame);
        ASSERT_EQ(m_game->gameSM->GetCurrent(), kCRVN);
        // Letting go and running a frame makes the later Hold a new press.
        m_input->ReleaseAll();
        Pass(frame);
        // Walk to the state under test.
        for (std::int32_t step : {kCRVN, kCFADE, kBLOM, kBFADE}) {
            // The walk to BLOM, for example, takes two steps: 1.5 ends CRVN, 0.05 ends CFADE, and
            // the third round stops here.
            if (m_game->gameSM->GetCurrent() == s.state)
                break;
            // CRVN and BLOM raise the logo until it reaches 1.5, while CFADE and BFADE lower it
            // towards 0. Setting the opacity close to that end finishes a state in one frame.
            logo->SetOpacity(step == kCRVN || step == kBLOM ? 1.5f : 0.05f);
            Pass(frame);
        }
        ASSERT_EQ(m_game->gameSM->GetCurrent(), s.state);
        // A frame without input must keep the state, so that a change after the next Hold can only
        // be due to the key.
        Pass(frame);
        ASSERT_EQ(m_game->gameSM->GetCurrent(), s.state);

        m_input->Hold({in.virtualKey});
        Pass(frame);
        m_input->ReleaseAll();
        if (!in.skips) {
            EXPECT_EQ(m_game->gameSM->GetCurrent(), s.state);
            EXPECT_FALSE(m_game->IsLevelChangePending());
            continue;
        }
        EXPECT_EQ(m_game->gameSM->GetCurrent(), kMenu);
        EXPECT_FLOAT_EQ(logo->GetOpacity(), 0.0f) << "CFADE's exit and the menu's entry both clear it";
        Pass(frame);
        EXPECT_EQ(m_game->GetCurrentLevel()->GetName(), "Menu") << "the menu within two frames";
    }
}

// The last argument names each run after its state, so test names end in /CRVN and so on.
// GoogleTest needs these names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(States, LogoSkipTest,
                         ::testing::Values(LogoState{"CRVN", kCRVN, {kMiddle, kReturn, kRight}},
                                           LogoState{"CFADE", kCFADE, {kA, kEscape}},
                                           LogoState{"BLOM", kBLOM, {kTab, kSpace}},
                                           LogoState{"BFADE", kBFADE, {kMiddle, kLeft}}),
                         [](const ::testing::TestParamInfo<LogoState>& info) { return std::string(info.param.name); });
