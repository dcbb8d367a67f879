// The rendering application on a real window: defaults, the frame-rate lock, full-screen toggles
// and the close handler.
#include "app/Engine_RenderingApplication.h"
#include "core/Core_ProcessState.h"
#include "core/Core_System.h"
#include "platform/PAL_Window.h"
#include "renderer/Renderer_IRenderer.h"

#include <SDL.h>
#include "TestSupport.h"

#include <gtest/gtest.h>
// After gtest: the X11 headers it pulls in define None and Bool.
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Asked without starting SDL's video: the application must be the first to start it, as the game
// is, so that what it sets up before the start (the window class name) is seen.
bool VideoAvailable()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return std::getenv("DISPLAY") != nullptr || (driver && std::strcmp(driver, "offscreen") == 0);
}

using TestSupport::CaptureCommand;

class RenderingApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!VideoAvailable())
            GTEST_SKIP() << "no video driver with OpenGL";
        m_application = VW_NEW(Engine_RenderingApplication_test) Engine::RenderingApplication(Engine::ApplicationSettings());
    }
    void TearDown() override
    {
        m_application.Reset();
        Core::ResetProcessState();
    }

    Core::Ptr<Engine::RenderingApplication> m_application;
};

} // namespace

TEST_F(RenderingApplicationTest, ConstructionGivesTheDesignedDefaults)
{
    Engine::RenderingApplication& app = *m_application;
    EXPECT_EQ(&app, Engine::RenderingApplication::GetInstance());
    EXPECT_DOUBLE_EQ(1000.0, app.GetDesiredFrameRate());
    EXPECT_DOUBLE_EQ(1.0, app.GetFramePeriod());
    EXPECT_DOUBLE_EQ(0.0, app.GetCurrentFrameRate());
    EXPECT_FALSE(app.IsFrameRateLocked());
    EXPECT_TRUE(app.GetResourceDirectory().empty());
    ASSERT_TRUE(app.GetRenderer());
    EXPECT_TRUE(app.GetKeyboard());
    EXPECT_TRUE(app.GetMouse());
    EXPECT_TRUE(app.IsVSync());
    EXPECT_FALSE(app.IsFullScreen());
    EXPECT_TRUE(app.GetWindow().IsVisible());
    EXPECT_EQ(1280, app.GetRenderer()->GetRenderingParameters().width);
    EXPECT_EQ(85, app.GetRenderer()->GetRenderingParameters().refreshRate);
    EXPECT_NE(nullptr, Engine::RenderingApplication::GetFontCache());

    app.SetDesiredFrameRate(60.0);
    EXPECT_DOUBLE_EQ(1000.0 / 60.0, app.GetFramePeriod());
    app.SetVSync(false);
    EXPECT_FALSE(app.IsVSync());
}

// No frame ends before its period; the measured rate is printed, not asserted.
TEST_F(RenderingApplicationTest, WindowShowsItsClassNameToTheWindowSystem)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(m_application->GetWindow().GetHandle(), &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        GTEST_SKIP() << "not on X11";
    const std::string id = std::to_string(static_cast<unsigned long>(info.info.x11.window));
    EXPECT_NE(CaptureCommand("xprop -id " + id + " WM_CLASS").find("\"KEL3DRenderingWindow\""), std::string::npos);
}

TEST_F(RenderingApplicationTest, LockedFramesNeverEndEarly)
{
    Engine::RenderingApplication& app = *m_application;
    app.SetDesiredFrameRate(60.0);
    app.LockFrameRate(true);
    const int frames = 30;
    const double start = Core::GetTime();
    for (int i = 0; i < frames; ++i) {
        const double begin = Core::GetTime();
        app.BeginFrame();
        app.GetRenderer()->ClearColorBuffer(Math::Color(0.0f, 0.0f, 0.0f, 1.0f));
        app.EndFrame();
        EXPECT_GE(Core::GetTime() - begin, app.GetFramePeriod()) << "frame " << i;
        EXPECT_LE(app.GetCurrentFrameRate(), 60.0 + 1e-9);
    }
    std::printf("locked at 60: %.2f frames per second over %d frames (last frame %.2f)\n",
                1000.0 * frames / (Core::GetTime() - start), frames, app.GetCurrentFrameRate());
}

TEST_F(RenderingApplicationTest, FullScreenTogglesOnlyWhenTheStateDiffers)
{
    Engine::RenderingApplication& app = *m_application;
    app.ToggleFullScreen(false); // already windowed: nothing
    EXPECT_FALSE(app.IsFullScreen());
    app.AutoToggleFullScreen();
    const bool entered = app.IsFullScreen();
    app.ToggleFullScreen(entered); // already in force: nothing
    EXPECT_EQ(entered, app.IsFullScreen());
    app.ToggleFullScreen(false);
    EXPECT_FALSE(app.IsFullScreen());
}

// The close handler asks the loop to end and never cancels; the window-system side of closing is
// the window's (checked end to end with varrowind under Xvfb).
TEST_F(RenderingApplicationTest, TheCloseHandlerEndsTheLoop)
{
    ASSERT_TRUE(PAL::PumpMessages());
    bool cancel = false;
    Engine::RenderingApplication::OnWindowClose(&m_application->GetWindow(), cancel);
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(PAL::PumpMessages());
}
