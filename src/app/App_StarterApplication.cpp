/*
 * Builds the game's application object from fixed screen settings, then clears the back buffer in
 * each pass while counting frames towards an optional exit.
 */
#include "app/App_StarterApplication.h"

#include "renderer/Renderer_IRenderer.h"

#include <cstdio>
#include <cstdlib>

namespace Engine {

namespace {

ApplicationSettings GameSettings()
{
    ApplicationSettings settings;
    settings.width = 1280;
    settings.height = 768;
    settings.refreshRate = 85;
    settings.multisampleCount = 0;
    settings.fullScreen = false;
    settings.verticalSync = true;
    return settings;
}

} // namespace

StarterApplication::StarterApplication(int frames) : RenderingApplication(GameSettings()), m_framesLeft(frames)
{
    GetWindow().SetTitle("Varrowind");
    SetDesiredFrameRate(60.0);
    LockFrameRate(true);
}

void StarterApplication::Update()
{
    ++m_framesRun;
    GetRenderer()->ClearColorBuffer(Math::Color(0.1f, 0.12f, 0.2f, 1.0f));
    // A start value of 0 or less skips the countdown; 3 counts down 2, 1, 0 and exits in the third
    // pass.
    if (m_framesLeft > 0 && --m_framesLeft == 0) {
        // The rate is the previous pass's, since EndFrame has yet to measure this one.
        std::printf("Varrowind: %d frames run, %.1f frames per second\n", m_framesRun, GetCurrentFrameRate());
        Exit();
    }
}

} // namespace Engine

void CreateApplication(Core::Ptr<Engine::Application>& application, const char*)
{
    const char* frames = std::getenv("VW_EXIT_AFTER_FRAMES");
    application = VW_NEW(App_StarterApplication) Engine::StarterApplication(frames ? std::atoi(frames) : 0);
}
