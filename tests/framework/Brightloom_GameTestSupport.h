// A game on a real window for the framework's tests: a level factory and a game that write every
// hook into one log, a fixed clock the test moves by hand, and the input test source.
#pragma once

#include "TestPixel.h"
#include "core/Core_ProcessState.h"
#include "core/Core_System.h"
#include "framework/Brightloom_Game.h"
#include "input/Input_FakeSource.h"
#include "math/Math_Box.h"
#include "platform/PAL_Window.h"
#include "renderer/Renderer_IRenderer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace GameTest {

inline std::vector<std::string> g_log;
// The fixed clock's reading. A network session's thread reads the clock too, while the test moves it.
inline std::atomic<double> g_now{1000.0};

inline double FixedClock()
{
    return g_now.load(std::memory_order_relaxed);
}

// The video subsystem stays up for the whole test program once a game has started it: the GL
// driver that the window system loads would otherwise be unloaded and reloaded with every game,
// and what it keeps for its life would show as leaks from an unknown module.
inline bool VideoAvailable()
{
    static const bool available = std::getenv("DISPLAY") != nullptr && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    return available;
}

using TestSupport::Rgb;

// A pixel of the game's back buffer, in window coordinates from the bottom left.
inline Rgb BackBufferPixel(Brightloom::Game& game, int x, int y)
{
    std::vector<std::uint8_t> pixels;
    game.GetRenderer()->ReadPixels(pixels);
    return TestSupport::PixelOf(pixels, game.GetRenderer()->GetRenderingParameters().width, x, y);
}

// The pixels of the back buffer that are not black in the window rectangle [x0, x1) x [y0, y1),
// read back once.
inline int LitPixels(Brightloom::Game& game, int x0, int y0, int x1, int y1)
{
    std::vector<std::uint8_t> pixels;
    game.GetRenderer()->ReadPixels(pixels);
    const int width = game.GetRenderer()->GetRenderingParameters().width;
    int lit = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            lit += TestSupport::PixelOf(pixels, width, x, y) != Rgb{} ? 1 : 0;
    }
    return lit;
}

// Pure colours per level index: red, blue, green, then grey.
inline Math::Color LevelColor(unsigned int index)
{
    switch (index) {
    case 0:
        return Math::Color(1.0f, 0.0f, 0.0f, 1.0f);
    case 1:
        return Math::Color(0.0f, 0.0f, 1.0f, 1.0f);
    case 2:
        return Math::Color(0.0f, 1.0f, 0.0f, 1.0f);
    default:
        return Math::Color(0.5f, 0.5f, 0.5f, 1.0f);
    }
}

class RecordingLevel : public Brightloom::Level {
public:
    explicit RecordingLevel(unsigned int index) : m_index(index) {}
    ~RecordingLevel() override { g_log.push_back(Tag("destroyed")); }

    void OnStart() override
    {
        g_log.push_back(Tag("OnStart"));
        Level::OnStart();
        LogScriptName();
    }
    void OnEnd() override
    {
        g_log.push_back(Tag("OnEnd"));
        Level::OnEnd();
        LogScriptName();
    }
    void Update(float dt) override
    {
        g_log.push_back(Tag("Update"));
        Level::Update(dt);
        LogScriptName();
    }

    unsigned int GetIndex() const { return m_index; }
    // Which level object this is, counted over the run: a level made after another was freed may
    // be given the freed one's address, so tests tell levels apart by this.
    unsigned int GetSerial() const { return m_serial; }

private:
    std::string Tag(const char* what) const { return "level" + std::to_string(m_index) + "." + what; }
    // A level script reports through the level's name.
    void LogScriptName()
    {
        if (GetName().rfind("script:", 0) == 0)
            g_log.push_back(GetName());
    }

    unsigned int m_index;
    static inline unsigned int s_made = 0;
    unsigned int m_serial = ++s_made;
};

// The serial of a level the test factory made.
inline unsigned int SerialOf(Brightloom::Level* level)
{
    return static_cast<RecordingLevel*>(level)->GetSerial();
}

class TestFactory : public Brightloom::LevelFactory {
public:
    explicit TestFactory(unsigned int count) : m_count(count) {}
    ~TestFactory() override { g_log.push_back("factory.destroyed"); }

    unsigned int GetLevelsCount() override { return m_count; }
    Brightloom::Level* CreateLevel(unsigned int index) override
    {
        g_log.push_back("factory.CreateLevel " + std::to_string(index));
        idCounterAtCreate.push_back(Brightloom::GetGameObjectIdCounter());
        if (index == nullIndex)
            return nullptr;
        RecordingLevel* level = VW_NEW(GameTest) RecordingLevel(index);
        level->SetClearColor(LevelColor(index));
        level->SetClearBackBuffer(true);
        if (build)
            build(*level);
        return level;
    }
    void Reset() override { g_log.push_back("factory.Reset"); }
    bool GetLevelIndex(const std::string& name, unsigned int& index) override
    {
        static const char* const kNames[] = {"zero", "one", "two", "three"};
        for (unsigned int i = 0; i < 4; ++i) {
            if (name == kNames[i]) {
                index = i;
                return true;
            }
        }
        return false;
    }

    unsigned int m_count;
    unsigned int nullIndex = ~0u;
    std::vector<std::uint32_t> idCounterAtCreate;
    std::function<void(Brightloom::Level&)> build;
};

class TestGame : public Brightloom::Game {
public:
    TestGame(Core::Ptr<Brightloom::LevelFactory> factory, unsigned int startingLevel)
        : Game(std::move(factory), Engine::ApplicationSettings(), startingLevel)
    {
    }

    void OnLevelStart() override { g_log.push_back("game.OnLevelStart"); }
    void OnLevelEnd() override { g_log.push_back("game.OnLevelEnd"); }
    void PreUpdate(float dt) override
    {
        g_log.push_back("game.PreUpdate");
        if (preUpdate)
            preUpdate(dt);
    }
    void PostCollision(float dt) override
    {
        g_log.push_back("game.PostCollision");
        if (postCollision)
            postCollision(dt);
    }

    std::function<void(float)> preUpdate;
    std::function<void(float)> postCollision;
};

// The window, the fixed clock and the fake input for one test; the game is made by MakeGame.
class GameFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!VideoAvailable())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        g_log.clear();
        g_now = 1000.0;
        Core::SetClockSource(&FixedClock);
        Math::CreateBoxMergeBuffer();
        m_input = std::make_unique<InputTest::FakeInput>();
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

    TestGame& MakeGame(unsigned int count = 3, unsigned int startingLevel = 0)
    {
        m_factory = VW_NEW(GameTest) TestFactory(count);
        m_game = VW_NEW(GameTest) TestGame(Core::Ptr<Brightloom::LevelFactory>(m_factory), startingLevel);
        return *m_game;
    }

    // One pass of the main loop's update after `milliseconds` have passed.
    void Pass(double milliseconds = 16.0)
    {
        g_now += milliseconds;
        m_game->Update();
    }

    // A whole pass of the main loop, presenting included, after 16 ms.
    void Frame()
    {
        g_now += 16.0;
        m_game->BeginFrame();
        m_game->Update();
        m_game->EndFrame();
    }

    // The first pass and the pass whose frame time is still 0: afterwards every pass runs the body.
    void Start()
    {
        Pass(0.0);
        Pass(16.0);
    }

    std::unique_ptr<InputTest::FakeInput> m_input;
    TestFactory* m_factory = nullptr; // held by the game
    Core::Ptr<TestGame> m_game;
};

} // namespace GameTest
