// The game's factory until the game's own classes are in place: the framework's game, with the
// game's screen settings, over a level factory of one level that only clears the window.
//
// Test seam: with the environment variable VW_EXIT_AFTER_FRAMES set to a positive number, the game
// exits by itself after that many passes of the main loop.
#include "app/Engine_Application.h"
#include "framework/Brightloom_Game.h"

#include <cstdio>
#include <cstdlib>

namespace {

class StarterLevelFactory : public Brightloom::LevelFactory {
public:
    unsigned int GetLevelsCount() override { return 1; }
    Brightloom::Level* CreateLevel(unsigned int index) override
    {
        if (index != 0)
            return nullptr;
        Brightloom::Level* level = VW_NEW(Varrowind_StarterGame) Brightloom::Level();
        level->SetName("Splash");
        level->SetClearColor(Math::Color(0.1f, 0.12f, 0.2f, 1.0f));
        level->SetClearBackBuffer(true);
        return level;
    }
    bool GetLevelIndex(const std::string& levelName, unsigned int& index) override
    {
        if (levelName != "Splash")
            return false;
        index = 0;
        return true;
    }
};

class StarterGame : public Brightloom::Game {
public:
    StarterGame(Core::Ptr<Brightloom::LevelFactory> factory, const Engine::ApplicationSettings& settings, int frames)
        : Game(std::move(factory), settings, 0), m_framesLeft(frames)
    {
        SetDesiredFrameRate(60.0);
        LockFrameRate(true);
        SetTitle("Varrowind");
    }

    void Update() override
    {
        Game::Update();
        ++m_framesRun;
        if (m_framesLeft > 0 && --m_framesLeft == 0) {
            std::printf("Varrowind: %d frames run, %.1f frames per second\n", m_framesRun, GetCurrentFrameRate());
            Exit();
        }
    }

private:
    int m_framesLeft;
    int m_framesRun = 0;
};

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

void CreateApplication(Core::Ptr<Engine::Application>& application, const char*)
{
    const char* frames = std::getenv("VW_EXIT_AFTER_FRAMES");
    Core::Ptr<Brightloom::LevelFactory> factory = VW_NEW(Varrowind_StarterGame) StarterLevelFactory();
    application = VW_NEW(Varrowind_StarterGame) StarterGame(factory, GameSettings(), frames ? std::atoi(frames) : 0);
}
