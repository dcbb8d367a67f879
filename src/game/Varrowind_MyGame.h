// The game application and the state of a match.
//
// MyGame is the one subclass of the framework's game: it owns the level factory, runs the logo
// sequence ("gameSM") and, every frame, the rules that hold on every level (the fade of the
// transition sprite, game over, victory). It also holds the whole shared state of a match: every
// game object reaches it through MyGame::GetInstance and reads and writes the fields directly.
//
// Design notes:
// - The saved form is the framework game's, then the logo machine's, then the match fields
//   (SaveMatch). Without the match fields a loaded game or a replay would lose its board.
// - With the fixed-frame-time seam on, Update runs the frame body with exactly that frame time
//   instead of the measured one (game/Varrowind_TestSeams.h).
#pragma once

#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_StateMachine.h"
#include "game/Varrowind_LeftButton.h"

#include <array>
#include <cstdint>

class MyGame : public Brightloom::Game {
public:
    static constexpr int kBoardSize = 30;

    MyGame(Core::Ptr<Brightloom::LevelFactory> levelFactory, const Engine::ApplicationSettings& settings,
           unsigned int startingLevel);
    ~MyGame() override;

    // The framework's game seen as MyGame; null before it exists (and when it is another game).
    static MyGame* GetInstance();

    std::size_t GetSize() const override { return sizeof(MyGame); }
    // The framework's save and load requests by name stay visible beside the overrides.
    using Game::Save;
    using Game::Load;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    void OnLevelStart() override;
    void PreUpdate(float dt) override;
    // Every contact is made, with the coefficients the caller preset.
    bool GetContactParameters(Brightloom::GameObject* a, Brightloom::GameObject* b, float& restitution,
                              float& friction) override;
    void Update() override;

    // A fresh match; see the fields below for what it leaves alone.
    void ResetGameState();
    // Board presets (origin column, origin row, columns, rows).
    void SetSmallBoard();
    void SetMediumBoard();
    void SetLargeBoard();

    // The match fields, one by one in declaration order, little-endian. LoadMatch reads into a copy
    // and keeps it only when the whole read succeeded and every value is in its range; otherwise
    // the file is failed and the match is left as it was.
    void SaveMatch(Core::File& file) const;
    bool LoadMatch(Core::File& file);

    // The logo sequence (Varrowind_MyGame_gameSM_StateMachine.cpp).
    static Core::Ptr<Brightloom::StateMachine<MyGame>> BuildGameSM(MyGame* owner);
    bool IsSkipRequested(float dt);
    bool IsLogoFullyShown(float dt);
    bool IsLogoFadedOut(float dt);
    void ShowMakerLogo(float dt);
    void ShowFrameworkLogo(float dt);
    void FadeLogoIn(float dt);
    void FadeLogoOut(float dt);
    void HideLogo(float dt);
    void EnterMenu(float dt);

    // The match. Cells of `board` are stored column by column: column c, row r is c * 30 + r;
    // -1 cleared, 0 empty, 1 to 5 a gem colour.
    bool enemyTurn = false;
    bool shipSelected = false;
    std::int32_t ship1Hp = 0;
    std::int32_t ship2Hp = 0;
    std::int32_t ship3Hp = 0;
    std::int32_t movesLeft = 0;
    std::int32_t selectedShip = 0;
    std::array<std::int32_t, kBoardSize * kBoardSize> board{};
    std::int32_t cellSize = 0;
    std::int32_t boardOriginColumn = 0;
    std::int32_t boardOriginRow = 0;
    std::int32_t boardColumns = 0;
    std::int32_t boardRows = 0;
    std::int32_t specialPoints = 0;
    std::int32_t clickCount = 0;
    bool cursorOverTarget = false;
    bool cursorBeyondReach = false;
    std::int32_t enemy1Hp = 0;
    std::int32_t enemy2Hp = 0;
    std::int32_t enemy3Hp = 0;
    bool gemRespawning = false;
    bool boardPaused = false;
    bool shotInFlight = false;
    bool enemyBusy = false;
    Core::Ptr<Brightloom::StateMachine<MyGame>> gameSM;

    // The left mouse button as the board and the buttons see it, brought up to date at the start
    // of every frame (Varrowind_LeftButton.h); not part of the match, and not saved.
    Varrowind::LeftButton leftButton;

private:
    void SetBoard(std::int32_t originColumn, std::int32_t originRow, std::int32_t columns, std::int32_t rows);
    // Makes the named sprite visible, raises its opacity by dt and places it.
    void RevealAt(const char* name, float dt, float x, float y);

    int m_passesLeft = 0;  // the exit-after-frames seam; 0: off
    int m_passesRun = 0;
};
