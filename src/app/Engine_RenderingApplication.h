// The application of a program that draws: it owns the window, the OpenGL renderer, the mouse, the
// keyboard and the font cache, keeps the screen settings, and times every pass of the main loop.
//
// EndFrame presents the frame (unless the pass asked to keep the one shown); with the frame rate
// locked it then waits out the frame period with zero-length sleeps (Idle, which a subclass may
// replace), so the period is met to within a scheduler slice; the measured rate covers the whole
// pass, presenting and waiting included.
#pragma once

#include "app/Engine_Application.h"
#include "core/Core_System.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"
#include "platform/Engine_RenderingWindow.h"
#include "renderer/Renderer_AdapterInformation.h"
#include "renderer/Renderer_IRenderer.h"

#include <map>
#include <string>

namespace Engine {

struct ApplicationSettings {
    int width = 1280;
    int height = 768;
    int refreshRate = 85;      // Hz, used in full screen
    int multisampleCount = 0;  // samples per pixel asked of the pixel format; 0 none
    bool fullScreen = false;
    bool verticalSync = true;
};

// Bitmap fonts shared by file name (Engine::BitmapFont::GetFont fills it). The entries are counted.
using FontCache = std::map<std::string, Core::Ptr<Core::Object>>;

class RenderingApplication : public Application {
public:
    explicit RenderingApplication(const ApplicationSettings& settings);
    ~RenderingApplication() override;

    const char* GetClassName() const override { return "Engine::RenderingApplication"; }
    std::size_t GetSize() const override { return sizeof(RenderingApplication); }

    void BeginFrame() override;
    void EndFrame() override;
    // The next EndFrame presents nothing, so the window keeps showing the frame it presented last:
    // for a pass that drew nothing into the back buffer.
    void KeepPresentedFrame() { m_keepPresentedFrame = true; }
    // Gives up the rest of the time slice once.
    virtual void Idle();

    static RenderingApplication* GetInstance();
    // The font cache of the running application (null when there is none).
    static FontCache* GetFontCache();

    RenderingWindow& GetWindow() { return m_window; }
    Core::Ptr<Renderer::IRenderer> GetRenderer() const;
    Core::Ptr<Input::Keyboard> GetKeyboard() const;
    Core::Ptr<Input::Mouse> GetMouse() const;

    void SetDesiredFrameRate(double rate);
    double GetDesiredFrameRate() const { return m_desiredFrameRate; }
    double GetFramePeriod() const { return m_framePeriod; }
    double GetCurrentFrameRate() const { return m_currentFrameRate; }
    void LockFrameRate(bool locked) { m_frameRateLocked = locked; }
    bool IsFrameRateLocked() const { return m_frameRateLocked; }

    void SetVSync(bool enabled);
    bool IsVSync();
    // Switches only when the wanted state differs from the renderer's.
    void ToggleFullScreen(bool fullScreen);
    bool IsFullScreen();
    void AutoToggleFullScreen();

    const std::string& GetResourceDirectory() const { return m_resourceDirectory; }
    void SetResourceDirectory(const std::string& directory) { m_resourceDirectory = directory; }

    // The window's close handler: asks the main loop to end; never cancels.
    static void OnWindowClose(PAL::Window* window, bool& cancel);

protected:
    Core::Stopwatch& GetFrameStopwatch() { return m_frameStopwatch; }
    Core::Stopwatch& GetRunStopwatch() { return m_runStopwatch; }

private:
    Renderer::AdapterHolder m_adapter;
    Core::Stopwatch m_runStopwatch;
    Core::Stopwatch m_frameStopwatch;
    RenderingWindow m_window;
    FontCache m_fontCache;
    Core::Ptr<Input::Mouse> m_mouse;
    Core::Ptr<Input::Keyboard> m_keyboard;
    Core::Ptr<Renderer::IRenderer> m_renderer;
    std::string m_resourceDirectory;
    double m_framePeriod = 1.0;
    double m_desiredFrameRate = 1000.0;
    double m_currentFrameRate = 0.0;
    bool m_frameRateLocked = false;
    bool m_keepPresentedFrame = false;
};

} // namespace Engine
