// A framework game on one empty level, the stage of the framework benchmarks that need a running
// game (a window, the engines, a level) but measure something of their own. Run under xvfb-run.
#pragma once

#include <string>

#include "Bench_Support.h"
#include "core/Core_System.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Level.h"
#include "math/Math_Box.h"

namespace Bench {

// One level with nothing in it; asked to, it clears the back buffer every frame.
class EmptyLevelFactory : public Brightloom::LevelFactory {
public:
    explicit EmptyLevelFactory(bool clearBackBuffer) : m_clearBackBuffer(clearBackBuffer) {}

    unsigned int GetLevelsCount() override { return 1; }
    Brightloom::Level* CreateLevel(unsigned int) override
    {
        Brightloom::Level* level = VW_NEW(Bench) Brightloom::Level();
        if (m_clearBackBuffer) {
            level->SetClearColor(Math::Color(0.1f, 0.12f, 0.2f, 1.0f));
            level->SetClearBackBuffer(true);
        }
        return level;
    }
    bool GetLevelIndex(const std::string&, unsigned int&) override { return false; }

private:
    bool m_clearBackBuffer;
};

// The game, made with a silent audio device and without vertical sync, after passes passes (the
// first builds the level); destroying it shuts the game down.
class EmptyLevelGame {
public:
    explicit EmptyLevelGame(int passes, bool clearBackBuffer = false)
    {
        Math::CreateBoxMergeBuffer();
        Engine::ApplicationSettings settings;
        settings.verticalSync = false;
        m_game = VW_NEW(Bench) Brightloom::Game(VW_NEW(Bench) EmptyLevelFactory(clearBackBuffer), settings, 0);
        for (int pass = 0; pass < passes; ++pass)
            m_game->Update();
    }
    ~EmptyLevelGame()
    {
        m_game->Shutdown();
        m_game.Reset();
        Math::DestroyBoxMergeBuffer();
    }
    EmptyLevelGame(const EmptyLevelGame&) = delete;
    EmptyLevelGame& operator=(const EmptyLevelGame&) = delete;

    Brightloom::Game* Get() const { return m_game.Get(); }

private:
    // Before everything else: the audio device is chosen when the game opens it.
    struct SilentAudio {
        SilentAudio() { UseSilentAudio(); }
    } m_silentAudio;
    Core::System m_core;
    Core::Ptr<Brightloom::Game> m_game;
};

} // namespace Bench
