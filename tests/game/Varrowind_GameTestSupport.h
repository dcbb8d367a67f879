// The game as the program makes it (MyGame over MyLevelFactory), in-process on a real window, with
// a clock the test moves by hand and the input test source.
#pragma once

#include "core/Core_ProcessState.h"
#include "core/Core_System.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "game/Varrowind_MyGame.h"
#include "game/Varrowind_MyLevelFactory.h"
#include "game/Varrowind_TestSeams.h"
#include "input/Input_FakeSource.h"
#include "math/Math_Box.h"
#include "platform/PAL_Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace VarrowindTest {

inline double g_now = 1000.0;

inline double FixedClock()
{
    return g_now;
}

// The video subsystem stays up for the whole test program once a game has started it, so the GL
// driver is loaded once (what it keeps for its life would otherwise show as leaks).
inline bool VideoAvailable()
{
    static const bool available = std::getenv("DISPLAY") != nullptr && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    return available;
}

class GameFixture : public ::testing::Test {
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
        m_factory = VW_NEW(VarrowindTest) MyLevelFactory();
        Engine::ApplicationSettings settings;
        m_game = VW_NEW(VarrowindTest) MyGame(Core::Ptr<Brightloom::LevelFactory>(m_factory), settings, 0);
    }

    void TearDown() override
    {
        if (m_game) {
            m_game->Shutdown();
            m_game.Reset();
        }
        m_input.reset();
        Core::SetClockSource(nullptr);
        Core::ResetProcessState();
        Math::DestroyBoxMergeBuffer();
    }

    // One pass of the main loop's update after `milliseconds`.
    void Pass(double milliseconds = 1000.0 / 60.0)
    {
        g_now += milliseconds;
        m_game->Update();
    }

    // The pass that builds the splash level and the one whose frame time is still 0: afterwards
    // every pass runs a frame.
    void Start()
    {
        Pass(0.0);
        Pass(1000.0 / 60.0);
    }

    // Changes to the level and runs one frame on it, so its objects have joined their layers.
    void GoTo(unsigned int index)
    {
        m_game->GoToLevel(index);
        Pass();
        Pass();
    }

    Brightloom::Layer* LayerOf(std::size_t index) const
    {
        Brightloom::Level* level = m_game->GetCurrentLevel();
        return level ? level->GetLayer(index) : nullptr;
    }

    std::unique_ptr<InputTest::FakeInput> m_input;
    MyLevelFactory* m_factory = nullptr; // held by the game
    Core::Ptr<MyGame> m_game;
};

} // namespace VarrowindTest
