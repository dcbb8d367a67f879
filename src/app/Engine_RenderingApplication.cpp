/*
 * Creates the window, input devices and renderer in that order, because the mouse and the renderer
 * take the window's handle, and releases the devices in reverse. BeginFrame starts the frame
 * stopwatch and EndFrame reads and resets it, so the two must enclose each pass as a pair. Two
 * file-level pointers give static access to the application constructed last and to its font
 * cache.
 */
#include "app/Engine_RenderingApplication.h"

#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"
#include "platform/PAL_ThreadManager.h"
#include "renderer/Renderer_IRenderer.h"

#include <utility>

namespace Engine {

namespace {

RenderingApplication* g_instance = nullptr;
FontCache* g_fontCache = nullptr;

} // namespace

RenderingApplication::RenderingApplication(const ApplicationSettings& settings)
    : m_window(settings.width, settings.height)
{
    m_runStopwatch.Reset();
    m_frameStopwatch.Reset();
    g_fontCache = &m_fontCache;
    g_instance = this;
    // Started before the window and renderer exist, so the run time includes creating them.
    m_runStopwatch.Start();

    if (settings.fullScreen) {
        m_window.SetBorder(false);
        m_window.SetPosition(0, 0);
        m_window.SetClientSize(settings.width, settings.height);
        m_window.SetTopMost(true);
    }
    m_window.SetResizable(false);
    m_window.SetMaximizeBox(false);
    m_window.SetVisible(true);
    m_window.SetCloseCallback(&RenderingApplication::OnWindowClose);

    Core::Ptr<Input::Mouse> mouse = Input::CreateMouse();
    mouse->SetWindowHandle(m_window.GetHandle());
    m_mouse = mouse;
    Core::Ptr<Input::Keyboard> keyboard = Input::CreateKeyboard();
    m_keyboard = keyboard;

    Renderer::RenderingParameters parameters(settings.width, settings.height);
    parameters.refreshRate = settings.refreshRate;
    parameters.multisampleCount = settings.multisampleCount;
    parameters.fullScreen = settings.fullScreen;
    parameters.verticalSync = settings.verticalSync;
    parameters.window = m_window.GetHandle();
    Core::Ptr<Renderer::IRenderer> renderer = Renderer::CreateRenderer(parameters);
    m_renderer = renderer;
}

RenderingApplication::~RenderingApplication()
{
    // Fonts hold textures, which must go before the renderer does.
    m_fontCache.clear();
    m_resourceDirectory.clear();
    m_renderer.Reset();
    m_keyboard.Reset();
    m_mouse.Reset();
    // The comparisons leave the pointers alone when a later application has already replaced them.
    if (g_fontCache == &m_fontCache)
        g_fontCache = nullptr;
    if (g_instance == this)
        g_instance = nullptr;
}

void RenderingApplication::BeginFrame()
{
    m_frameStopwatch.Start();
}

void RenderingApplication::EndFrame()
{
    // The exchange clears the flag as it reads it, so a request to keep the frame lasts for one
    // EndFrame.
    if (m_renderer && !std::exchange(m_keepPresentedFrame, false))
        m_renderer->Present();
    // Waiting after Present counts the time spent presenting towards the period: at 16.7 ms, a
    // pass that took 10 ms waits about 6.7 ms more.
    if (m_frameRateLocked) {
        while (m_frameStopwatch.GetElapsed() < m_framePeriod)
            Idle();
    }
    const double elapsed = m_frameStopwatch.GetElapsed();
    // An elapsed time of zero keeps the previous rate instead of dividing by it; 20 ms gives 50
    // frames per second.
    if (elapsed > 0.0)
        m_currentFrameRate = 1000.0 / elapsed;
    m_frameStopwatch.Reset();
}

void RenderingApplication::Idle()
{
    PAL::ThreadManager::Sleep(0, nullptr);
}

RenderingApplication* RenderingApplication::GetInstance()
{
    return g_instance;
}

FontCache* RenderingApplication::GetFontCache()
{
    return g_fontCache;
}

Core::Ptr<Renderer::IRenderer> RenderingApplication::GetRenderer() const
{
    return m_renderer;
}

Core::Ptr<Input::Keyboard> RenderingApplication::GetKeyboard() const
{
    return m_keyboard;
}

Core::Ptr<Input::Mouse> RenderingApplication::GetMouse() const
{
    return m_mouse;
}

void RenderingApplication::SetDesiredFrameRate(double rate)
{
    m_desiredFrameRate = rate;
    // The period is in milliseconds, so 60 gives about 16.67. The rate must be above zero: 0 makes
    // the period infinite, and a locked EndFrame would never stop waiting.
    m_framePeriod = 1000.0 / rate;
}

void RenderingApplication::SetVSync(bool enabled)
{
    m_renderer->EnableVSync(enabled);
}

bool RenderingApplication::IsVSync()
{
    return m_renderer->IsVSyncEnabled();
}

void RenderingApplication::ToggleFullScreen(bool fullScreen)
{
    if (fullScreen != m_renderer->GetRenderingParameters().fullScreen)
        m_renderer->ToggleFullScreen();
}

bool RenderingApplication::IsFullScreen()
{
    return m_renderer->GetRenderingParameters().fullScreen;
}

void RenderingApplication::AutoToggleFullScreen()
{
    // Flips the current state whatever it is, while ToggleFullScreen takes the wanted one.
    m_renderer->ToggleFullScreen();
}

void RenderingApplication::OnWindowClose(PAL::Window*, bool&)
{
    Application::Exit();
}

} // namespace Engine
