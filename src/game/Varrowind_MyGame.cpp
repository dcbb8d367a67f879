#include "game/Varrowind_MyGame.h"

#include "core/Core_File.h"
#include "core/Core_Random.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_MyLevelFactory.h"
#include "game/Varrowind_TestSeams.h"
#include "game/Varrowind_WardClass.h"
#include "gui/Gui_HUD.h"
#include "physics/Physics_Engine.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kTitle = "Varrowind";

Engine::ApplicationSettings GameSettings()
{
    Engine::ApplicationSettings settings;
    settings.width = 1280;
    settings.height = 768;
    settings.refreshRate = 85;
    settings.multisampleCount = 0;
    settings.fullScreen = false;
    settings.verticalSync = true;
    return settings;
}

} // namespace

MyGame::MyGame(Core::Ptr<Brightloom::LevelFactory> levelFactory, const Engine::ApplicationSettings& settings,
               unsigned int startingLevel)
    : Game(std::move(levelFactory), settings, startingLevel)
{
    SetDesiredFrameRate(60.0);
    LockFrameRate(true);
    SetMasterVolume(1.0f);
    if (Physics2D::PhysicsEngine* physics = GetPhysicsEngine()) {
        physics->SetScale(15.0f);
        physics->SetAccuracy(150);
    }
    SetTitle(kTitle);
    SetIcon(GetDirectory() + "\\Resources\\GameIcon\\GameIcon.ico");
    gameSM = BuildGameSM(this);
    m_passesLeft = Varrowind::GetExitAfterFrames();
}

MyGame::~MyGame()
{
    // The machine calls back into this game; it goes before the framework's part does.
    gameSM.Reset();
}

MyGame* MyGame::GetInstance()
{
    return dynamic_cast<MyGame*>(Brightloom::Game::GetInstance());
}

// --- the match ----------------------------------------------------------------------------------

void MyGame::ResetGameState()
{
    boardPaused = false;
    enemyTurn = false;
    shipSelected = false;
    enemyBusy = false;
    // Nonzero hit points keep game over and victory quiet on screens without ships or enemies;
    // a playable level's set-up writes the real values.
    ship1Hp = 1;
    ship2Hp = 1;
    ship3Hp = 1;
    enemy1Hp = 0;
    enemy2Hp = 0;
    enemy3Hp = 5;
    specialPoints = 0;
    movesLeft = 2;
    clickCount = 0;
    board.fill(0);
}

void MyGame::SetBoard(std::int32_t originColumn, std::int32_t originRow, std::int32_t columns, std::int32_t rows)
{
    boardOriginColumn = originColumn;
    boardOriginRow = originRow;
    boardColumns = columns;
    boardRows = rows;
}

void MyGame::SetSmallBoard()
{
    SetBoard(-2, -3, 7, 7);
}

void MyGame::SetMediumBoard()
{
    SetBoard(-3, -4, 9, 9);
}

void MyGame::SetLargeBoard()
{
    SetBoard(-5, -5, 13, 11);
}

// --- the frame ----------------------------------------------------------------------------------

void MyGame::Update()
{
    const double fixed = Varrowind::GetFixedFrameTime();
    // The first pass builds the first level with a frame time of 0 (no frame body), as without
    // the seam; every later pass runs the body with exactly the fixed time.
    if (fixed <= 0.0 || !GetCurrentLevel())
        Game::Update();
    else
        RunFrame(static_cast<float>(fixed));
    // The frame time the game holds, which a save writes, is the fixed one too: otherwise it kept
    // how long the first pass took, and two runs of the same input saved different games.
    if (fixed > 0.0)
        SetFrameTime(fixed * 1000.0);
    ++m_passesRun;
    if (m_passesLeft > 0 && --m_passesLeft == 0) {
        std::printf("Varrowind: %d frames run, %.1f frames per second\n", m_passesRun, GetCurrentFrameRate());
        Exit();
    }
}

void MyGame::OnLevelStart()
{
    ResetGameState();
    cellSize = 56;
    SetSmallBoard();
    if (GUI::HUD* hud = GetHud())
        hud->ShowCursor(false);
    SetTitle(kTitle);
    if (!IsFullScreen())
        ToggleFullScreen(true);
}

void MyGame::RevealAt(const char* name, float dt, float x, float y)
{
    Brightloom::Sprite* sprite = FindLevelObject<Brightloom::Sprite>(name);
    if (!sprite)
        return;
    sprite->SetVisible(true);
    // No upper bound: the end screens keep getting "more opaque" while they stand; drawing
    // clamps, and the buttons that leave the screen reset what they need.
    sprite->SetOpacity(sprite->GetOpacity() + dt);
    sprite->SetPosition(Math::Point2D(x, y));
}

void MyGame::PreUpdate(float dt)
{
    leftButton.Advance(GetMouse().Get());
    if (gameSM)
        gameSM->Update(dt);

    if (Brightloom::Sprite* trans = FindLevelObject<Brightloom::Sprite>("trans")) {
        if (trans->GetOpacity() >= 0.0f)
            trans->SetOpacity(trans->GetOpacity() - dt);
    }

    // Game over and victory are tested independently: when the last ship and the last enemy fall
    // in the same frame both screens open, as they always have.
    if (ship1Hp <= 0 && ship2Hp <= 0 && ship3Hp <= 0) {
        boardPaused = true;
        RevealAt("playAgainB", dt, 0.0f, -125.0f);
        RevealAt("mainMenuB", dt, 0.0f, -200.0f);
        RevealAt("gameover", dt, 0.0f, 0.0f);
    }

    if (enemy1Hp > 0 || enemy2Hp > 0 || enemy3Hp > 0) {
        if (Brightloom::Sprite* victory = FindLevelObject<Brightloom::Sprite>("victory"))
            victory->Pause();
        return;
    }

    boardPaused = true;
    Brightloom::Level* level = GetCurrentLevel();
    if (!level || level->GetName() != "level4")
        RevealAt("nextLevelB", dt, 0.0f, -50.0f);
    RevealAt("playAgainB", dt, 0.0f, -125.0f);
    RevealAt("mainMenuB", dt, 0.0f, -200.0f);
    RevealAt("fadeout", dt, 0.0f, 50.0f);
    if (Brightloom::Sprite* victory = FindLevelObject<Brightloom::Sprite>("victory")) {
        if (victory->IsPaused())
            victory->Play(true);
        victory->SetPosition(Math::Point2D(0.0f, 50.0f));
        victory->SetVisible(true);
        victory->SetLoop(false);
    }
}

bool MyGame::GetContactParameters(Brightloom::GameObject*, Brightloom::GameObject*, float&, float&)
{
    return true;
}

// --- saving -------------------------------------------------------------------------------------

void MyGame::Save(Core::File& file)
{
    Game::Save(file);
    if (gameSM)
        gameSM->Save(file);
    SaveMatch(file);
    // The random sequence: a loaded game (and a replay from its start state) draws the same
    // particles as the saved one would have. Files saved without it still load.
    file.WriteInt32(static_cast<std::int32_t>(Core::GetRandomState()));
}

void MyGame::Load(Core::File& file)
{
    Game::Load(file);
    if (gameSM)
        gameSM->Load(file);
    std::int32_t randomState = 0;
    if (LoadMatch(file) && file.GetBytesLeft() >= 4 && file.ReadInt32(randomState))
        Core::SeedRandom(static_cast<std::uint32_t>(randomState));
}

void MyGame::SaveMatch(Core::File& file) const
{
    file.WriteBool(enemyTurn);
    file.WriteBool(shipSelected);
    file.WriteInt32(ship1Hp);
    file.WriteInt32(ship2Hp);
    file.WriteInt32(ship3Hp);
    file.WriteInt32(movesLeft);
    file.WriteInt32(selectedShip);
    for (std::int32_t cell : board)
        file.WriteInt32(cell);
    file.WriteInt32(cellSize);
    file.WriteInt32(boardOriginColumn);
    file.WriteInt32(boardOriginRow);
    file.WriteInt32(boardColumns);
    file.WriteInt32(boardRows);
    file.WriteInt32(specialPoints);
    file.WriteInt32(clickCount);
    file.WriteBool(cursorOverTarget);
    file.WriteBool(cursorBeyondReach);
    file.WriteInt32(enemy1Hp);
    file.WriteInt32(enemy2Hp);
    file.WriteInt32(enemy3Hp);
    file.WriteBool(gemRespawning);
    file.WriteBool(boardPaused);
    file.WriteBool(shotInFlight);
    file.WriteBool(enemyBusy);
    // Opponents' class-wide counters.
    file.WriteInt32(EnemyClass::hitsUntilAreaAttack);
    file.WriteInt32(WardClass::wardCountdown);
}

namespace {

// The fields of a match as a plain value, so a load can be staged and checked before it is kept.
struct Match {
    bool enemyTurn, shipSelected;
    std::int32_t ship1Hp, ship2Hp, ship3Hp, movesLeft, selectedShip;
    std::array<std::int32_t, MyGame::kBoardSize * MyGame::kBoardSize> board;
    std::int32_t cellSize, boardOriginColumn, boardOriginRow, boardColumns, boardRows, specialPoints, clickCount;
    bool cursorOverTarget, cursorBeyondReach;
    std::int32_t enemy1Hp, enemy2Hp, enemy3Hp;
    bool gemRespawning, boardPaused, shotInFlight, enemyBusy;
    // Opponents' class-wide counters.
    std::int32_t hitsUntilAreaAttack, wardCountdown;
};

// Values that game code uses as indexes or divisors must be in range; hit points, moves and counts
// are only compared, so any value is safe for them.
const char* CheckMatch(const Match& m)
{
    for (std::int32_t cell : m.board) {
        if (cell < -1 || cell > 5)
            return "match: board cell out of range";
    }
    if (m.selectedShip < 0 || m.selectedShip > 3)
        return "match: selected ship out of range";
    if (m.cellSize < 0)
        return "match: negative cell size";
    if (m.boardColumns < 0 || m.boardColumns > MyGame::kBoardSize || m.boardRows < 0 || m.boardRows > MyGame::kBoardSize)
        return "match: board size out of range";
    return nullptr;
}

} // namespace

bool MyGame::LoadMatch(Core::File& file)
{
    if (file.HasFailed())
        return false;
    Match m{};
    file.ReadBool(m.enemyTurn);
    file.ReadBool(m.shipSelected);
    file.ReadInt32(m.ship1Hp);
    file.ReadInt32(m.ship2Hp);
    file.ReadInt32(m.ship3Hp);
    file.ReadInt32(m.movesLeft);
    file.ReadInt32(m.selectedShip);
    for (std::int32_t& cell : m.board)
        file.ReadInt32(cell);
    file.ReadInt32(m.cellSize);
    file.ReadInt32(m.boardOriginColumn);
    file.ReadInt32(m.boardOriginRow);
    file.ReadInt32(m.boardColumns);
    file.ReadInt32(m.boardRows);
    file.ReadInt32(m.specialPoints);
    file.ReadInt32(m.clickCount);
    file.ReadBool(m.cursorOverTarget);
    file.ReadBool(m.cursorBeyondReach);
    file.ReadInt32(m.enemy1Hp);
    file.ReadInt32(m.enemy2Hp);
    file.ReadInt32(m.enemy3Hp);
    file.ReadBool(m.gemRespawning);
    file.ReadBool(m.boardPaused);
    file.ReadBool(m.shotInFlight);
    file.ReadBool(m.enemyBusy);
    // Opponents' class-wide counters.
    file.ReadInt32(m.hitsUntilAreaAttack);
    file.ReadInt32(m.wardCountdown);
    if (file.HasFailed())
        return false;
    if (const char* fault = CheckMatch(m)) {
        file.Fail(fault);
        return false;
    }
    enemyTurn = m.enemyTurn;
    shipSelected = m.shipSelected;
    ship1Hp = m.ship1Hp;
    ship2Hp = m.ship2Hp;
    ship3Hp = m.ship3Hp;
    movesLeft = m.movesLeft;
    selectedShip = m.selectedShip;
    board = m.board;
    cellSize = m.cellSize;
    boardOriginColumn = m.boardOriginColumn;
    boardOriginRow = m.boardOriginRow;
    boardColumns = m.boardColumns;
    boardRows = m.boardRows;
    specialPoints = m.specialPoints;
    clickCount = m.clickCount;
    cursorOverTarget = m.cursorOverTarget;
    cursorBeyondReach = m.cursorBeyondReach;
    enemy1Hp = m.enemy1Hp;
    enemy2Hp = m.enemy2Hp;
    enemy3Hp = m.enemy3Hp;
    gemRespawning = m.gemRespawning;
    boardPaused = m.boardPaused;
    shotInFlight = m.shotInFlight;
    enemyBusy = m.enemyBusy;
    // Opponents' class-wide counters.
    EnemyClass::hitsUntilAreaAttack = m.hitsUntilAreaAttack;
    WardClass::wardCountdown = m.wardCountdown;
    return true;
}

// --- the application factory --------------------------------------------------------------------

void CreateApplication(Core::Ptr<Engine::Application>& application, const char*)
{
    Core::Ptr<Brightloom::LevelFactory> factory = VW_NEW(Varrowind_MyGame) MyLevelFactory();
    application = VW_NEW(Varrowind_MyGame) MyGame(factory, GameSettings(), 0);
}
