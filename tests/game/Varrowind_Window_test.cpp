// The game program as a player starts it, under a real X server: its window shows the cleared
// level, and the window manager's close request (WM_DELETE_WINDOW) ends it with status 0.
#include "TestSupport.h"

#include <gtest/gtest.h>
// After gtest: the X11 headers define None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

bool HaveXdotool()
{
    return std::system("command -v xdotool > /dev/null 2>&1") == 0;
}

// The process's window whose title is exactly "Varrowind", found the way a script finds it; 0
// when none. Other programs of the test run may show windows of the same title.
Window FindGameWindow(pid_t pid)
{
    const std::string found = TestSupport::CaptureCommand("xdotool search --pid " + std::to_string(pid) +
                                                          " --name '^Varrowind$' 2>/dev/null");
    return found.empty() ? 0 : static_cast<Window>(std::strtoul(found.c_str(), nullptr, 10));
}

// Waits for the process to end; -1 when it has not ended within the time.
int WaitForExit(pid_t pid, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb WindowPixel(Display* display, Window window, int x, int y)
{
    Rgb rgb;
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return rgb;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    rgb.r = static_cast<int>((pixel >> 16) & 0xFF);
    rgb.g = static_cast<int>((pixel >> 8) & 0xFF);
    rgb.b = static_cast<int>(pixel & 0xFF);
    XDestroyImage(image);
    return rgb;
}

// A window not yet viewable refuses to be read; the reader tries again instead of ending.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Whatever way the test leaves, the game does not outlive it.
struct ChildGuard {
    pid_t pid = 0;
    ~ChildGuard()
    {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

bool Near(int value, int expected)
{
    return std::abs(value - expected) <= 2;
}

} // namespace

TEST(VarrowindWindow, ShowsItsClearedWindowAndClosesWithStatusZero)
{
    if (!std::getenv("DISPLAY") || !HaveXdotool())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(&IgnoreXError);

    pid_t pid = 0;
    char program[] = VW_VARROWIND_PATH;
    char* arguments[] = {program, nullptr};
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, arguments, environ), 0);
    ChildGuard guard{pid};

    Window window = 0;
    for (int tries = 0; tries < 600 && window == 0; ++tries) {
        std::this_thread::sleep_for(50ms);
        window = FindGameWindow(pid);
    }
    if (window == 0) {
        XCloseDisplay(display);
        FAIL() << "no window titled \"Varrowind\" appeared";
    }

    // The level clears the whole window with (0.1, 0.12, 0.2) every frame.
    Rgb centre, corner;
    for (int tries = 0; tries < 400; ++tries) {
        // Start-up may replace the first window by one with the chosen pixel format.
        if (const Window latest = FindGameWindow(pid))
            window = latest;
        centre = WindowPixel(display, window, 640, 384);
        corner = WindowPixel(display, window, 2, 765);
        if (Near(centre.r, 26) && Near(centre.g, 31) && Near(centre.b, 51) && Near(corner.b, 51))
            break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(Near(centre.r, 26) && Near(centre.g, 31) && Near(centre.b, 51))
        << centre.r << ", " << centre.g << ", " << centre.b;
    EXPECT_TRUE(Near(corner.r, 26) && Near(corner.g, 31) && Near(corner.b, 51))
        << corner.r << ", " << corner.g << ", " << corner.b;

    // What a window manager sends when the close button is clicked.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);

    const int status = WaitForExit(pid, 60s);
    if (status != -1)
        guard.pid = 0;
    EXPECT_EQ(status, 0);
    XCloseDisplay(display);
}
