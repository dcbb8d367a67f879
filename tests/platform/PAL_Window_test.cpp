// The window on a real X server. Run under xvfb-run with a 1280x768 screen; skipped without a
// display.
#include "core/Core_ProcessState.h"
#include "platform/Engine_RenderingWindow.h"
#include "platform/PAL_Window.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <SDL.h>
// Brings in Xlib, whose macros clash with names in the test framework: included after it.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The output of a shell command.
using TestSupport::CaptureCommand;

unsigned long GetXWindow(const PAL::Window& window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window.GetHandle(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

// What the window manager sends when the user asks a window to close.
void SendCloseRequest(unsigned long xWindow)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = xWindow;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, xWindow, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

// Window events the pump passed on, in order.
std::vector<SDL_Event> g_seen;
void RecordEvent(const SDL_Event& event)
{
    g_seen.push_back(event);
}

bool SawWindowEvent(Uint8 kind)
{
    for (const SDL_Event& event : g_seen) {
        if (event.type == SDL_WINDOWEVENT && event.window.event == kind)
            return true;
    }
    return false;
}

// Gives the screen the work area a window manager would publish on the root window for as long as
// it lives (nothing when its width is zero).
class WorkArea {
public:
    explicit WorkArea(const long (&area)[4])
    {
        if (area[2] == 0)
            return;
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        XChangeProperty(m_display, DefaultRootWindow(m_display), NameAtom(), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(area), 4);
        XSync(m_display, False);
    }
    ~WorkArea()
    {
        if (!m_display)
            return;
        XDeleteProperty(m_display, DefaultRootWindow(m_display), NameAtom());
        XSync(m_display, False);
        XCloseDisplay(m_display);
    }
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

private:
    ::Atom NameAtom() const { return XInternAtom(m_display, "_NET_WORKAREA", False); }
    Display* m_display = nullptr;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        Core::ResetProcessState();
        g_seen.clear();
        PAL::SetEventObserver(&RecordEvent);
    }
    void TearDown() override
    {
        PAL::SetEventObserver(nullptr);
        Core::ResetProcessState();
    }

    // Pumps until done() holds or 5 seconds pass; false when the pump returned false first.
    template <typename Done>
    bool PumpUntil(Done done, bool& quit)
    {
        quit = false;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            if (!PAL::PumpMessages()) {
                quit = true;
                return done();
            }
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(WindowTest, OpensHiddenAtItsSizeAndPlace)
{
    // A window smaller than the screen's work area both ways is centred on it; one that fills it
    // (1280 x 768 on the test's screen) opens at the top-left corner. The work area is the one the
    // screen reports while the window is open, as the window read it: a program that left full
    // screen just before may still have the screen in another mode. The last rows give the screen
    // a smaller work area, as a window manager's panel would.
    const struct {
        int width, height;
        long workArea[4]; // x, y, width, height; zero width: the screen's own
    } cases[] = {{1280, 768, {}}, {640, 480, {}}, {640, 480, {0, 0, 1024, 768}}, {800, 600, {100, 40, 1000, 700}}};
    for (const auto& c : cases) {
        const WorkArea workArea(c.workArea);
        PAL::Window window(c.width, c.height);
        SDL_Rect area {};
        ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &area), 0) << SDL_GetError();
        const bool centred = c.width < area.w && c.height < area.h;
        const int expectedX = centred ? area.x + (area.w - c.width) / 2 : 0;
        const int expectedY = centred ? area.y + (area.h - c.height) / 2 : 0;
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " on a work area of " << area.w << "x"
                                          << area.h << "+" << area.x << "+" << area.y);
        EXPECT_FALSE(window.IsVisible());
        EXPECT_EQ(SDL_GetWindowFlags(window.GetHandle()) & SDL_WINDOW_SHOWN, 0u);
        int width = 0;
        int height = 0;
        window.GetClientSize(width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        int x = -1;
        int y = -1;
        window.GetPosition(x, y);
        EXPECT_EQ(x, expectedX);
        EXPECT_EQ(y, expectedY);
        EXPECT_EQ(window.GetTitle(), "");
        EXPECT_EQ(window.GetIcon(), "");
        EXPECT_EQ(window.GetPixelFormat(), 0);
        EXPECT_EQ(PAL::Window::FromHandle(window.GetHandle()), &window);
    }
}

TEST_F(WindowTest, ShowsItsClassTitleAndIconToTheWindowSystem)
{
    PAL::Window window(1280, 768);
    window.SetTitle("Varrowind");
    EXPECT_EQ(window.GetTitle(), "Varrowind");
    EXPECT_TRUE(window.SetIcon(VW_GAME_ICON_PATH));
    EXPECT_EQ(window.GetIcon(), VW_GAME_ICON_PATH);
    window.SetVisible(true);
    EXPECT_TRUE(window.IsVisible());

    const unsigned long xWindow = GetXWindow(window);
    ASSERT_NE(xWindow, 0u);
    const std::string id = std::to_string(xWindow);
    EXPECT_NE(CaptureCommand("xprop -id " + id + " WM_CLASS").find("\"KEL3DRenderingWindow\""), std::string::npos);
    EXPECT_NE(CaptureCommand("xprop -id " + id + " _NET_WM_NAME WM_NAME").find("\"Varrowind\""), std::string::npos);
    // The icon property holds the entry chosen at the default size.
    const std::string icon = CaptureCommand("xprop -id " + id + " _NET_WM_ICON");
    EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);

    EXPECT_FALSE(window.SetIcon("\\nonexistent\\GameIcon.ico"));
    EXPECT_EQ(window.GetIcon(), "\\nonexistent\\GameIcon.ico");
}

TEST_F(WindowTest, StyleChangesKeepTheClientSize)
{
    PAL::Window window(800, 600);
    window.SetVisible(true);
    for (bool border : {false, true, false}) {
        window.SetBorder(border);
        int width = 0;
        int height = 0;
        window.GetClientSize(width, height);
        EXPECT_EQ(width, 800);
        EXPECT_EQ(height, 600);
        EXPECT_EQ((SDL_GetWindowFlags(window.GetHandle()) & SDL_WINDOW_BORDERLESS) != 0, !border);
    }
    window.SetResizable(false);
    window.SetMaximizeBox(false);
    EXPECT_EQ(SDL_GetWindowFlags(window.GetHandle()) & SDL_WINDOW_RESIZABLE, 0u);
    window.SetPosition(10, 20);
    window.SetClientSize(640, 480);
    int x = 0;
    int y = 0;
    window.GetPosition(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    int width = 0;
    int height = 0;
    window.GetClientSize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

bool g_cancelClose = false;
int g_closeCalls = 0;
void OnClose(PAL::Window*, bool& cancel)
{
    ++g_closeCalls;
    cancel = g_cancelClose;
}

TEST_F(WindowTest, CloseRequestEndsTheLoopUnlessTheHandlerCancels)
{
    PAL::Window window(1280, 768);
    window.SetVisible(true);
    window.SetCloseCallback(&OnClose);
    g_closeCalls = 0;

    g_cancelClose = true;
    SendCloseRequest(GetXWindow(window));
    bool quit = false;
    ASSERT_TRUE(PumpUntil([] { return SawWindowEvent(SDL_WINDOWEVENT_CLOSE); }, quit));
    EXPECT_FALSE(quit) << "the handler cancelled";
    EXPECT_EQ(g_closeCalls, 1);
    EXPECT_TRUE(PAL::PumpMessages());

    g_cancelClose = false;
    g_seen.clear();
    SendCloseRequest(GetXWindow(window));
    ASSERT_TRUE(PumpUntil([&] { return quit; }, quit));
    EXPECT_EQ(g_closeCalls, 2);
    EXPECT_TRUE(PAL::PumpMessages()) << "the quit message is taken once";
}

TEST_F(WindowTest, PumpStopsAtTheQuitMessageAndKeepsWhatFollows)
{
    PAL::Window window(320, 200);
    // Let the creation events pass.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(PAL::PumpMessages());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const Uint32 marker = SDL_RegisterEvents(1);
    SDL_Event event {};
    event.type = marker;
    event.user.code = 1;
    SDL_PushEvent(&event);
    PAL::PostQuit();
    event.user.code = 2;
    SDL_PushEvent(&event);

    g_seen.clear();
    EXPECT_FALSE(PAL::PumpMessages());
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].user.code, 1);
    EXPECT_TRUE(PAL::PumpMessages());
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].user.code, 2);
}

TEST_F(WindowTest, AltF4DoesNotClose)
{
    if (std::system("command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs xdotool";
    PAL::Window window(1280, 768);
    window.SetVisible(true);
    const std::string id = std::to_string(GetXWindow(window));
    ASSERT_EQ(std::system(("xdotool mousemove 640 384 windowfocus --sync " + id).c_str()), 0);
    ASSERT_EQ(std::system("xdotool key alt+F4 key F10 key alt"), 0);
    bool quit = false;
    ASSERT_TRUE(PumpUntil(
        [] {
            int releases = 0;
            for (const SDL_Event& event : g_seen)
                releases += event.type == SDL_KEYUP && event.key.keysym.scancode == SDL_SCANCODE_LALT;
            return releases == 2;
        },
        quit));
    EXPECT_FALSE(quit);
    EXPECT_FALSE(SawWindowEvent(SDL_WINDOWEVENT_CLOSE));
}

TEST_F(WindowTest, DestroyDetachesItsOpenGLContext)
{
    // A second window keeps SDL's video running, so the context can still be deleted afterwards.
    PAL::Window keeper(16, 16);
    PAL::Window window(320, 200);
    SDL_GLContext context = SDL_GL_CreateContext(window.GetHandle());
    ASSERT_NE(context, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_GL_GetCurrentWindow(), window.GetHandle());
    window.SetPixelFormat(7);
    EXPECT_EQ(window.GetPixelFormat(), 7);
    window.Destory();
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_EQ(window.GetPixelFormat(), 0);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    window.Destory();
    SDL_GL_DeleteContext(context);
}

TEST_F(WindowTest, RenderingWindowKeepsItsObjectsAlive)
{
    Core::Ptr<Core::Object> object(Core::Object::Create());
    {
        Engine::RenderingWindow window(320, 200);
        window.KeepAlive(object.Get());
        window.KeepAlive(nullptr);
        EXPECT_EQ(object->GetReferenceCount(), 2);
    }
    EXPECT_EQ(object->GetReferenceCount(), 1);
}

} // namespace
