// The game program as a player starts it, under a real X server with OpenAL Soft's wave backend:
// its window and icon, full screen from the first frame, the menu's music after Return skips the
// logos, and the window manager's close request (WM_DELETE_WINDOW) ends it with status 0.
#include "TestPixel.h"
#include "TestSupport.h"
#include "Varrowind_HarnessSupport.h"

#include <gtest/gtest.h>
// After gtest: the X11 headers define None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using VarrowindTest::FindGameWindow;
using VarrowindTest::Recording;
using VarrowindTest::ToneAmplitudeBetween;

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

using TestSupport::Rgb;

// Black where the window cannot be read.
Rgb WindowPixel(Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return Rgb{};
    const Rgb rgb = TestSupport::UnpackRgb(XGetPixel(image, 0, 0));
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

} // namespace

TEST(VarrowindWindow, StartsFullScreenPlaysTheMenuAfterReturnAndClosesWithStatusZero)
{
    if (!std::getenv("DISPLAY") || !VarrowindTest::XdotoolAvailable())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    const char* waveOut = std::getenv("VW_WAVE_OUT");
    if (!waveOut)
        GTEST_SKIP() << "run by the wave-backend entry";
    std::remove(waveOut);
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

    // The 32 x 32 icon of the game's icon file (set just after the window is made).
    std::string icon;
    const auto iconDeadline = std::chrono::steady_clock::now() + 30s;
    while (icon.find("Icon (32 x 32)") == std::string::npos && std::chrono::steady_clock::now() < iconDeadline) {
        if (!icon.empty())
            std::this_thread::sleep_for(100ms);
        if (const Window latest = FindGameWindow(pid))
            window = latest;
        icon = TestSupport::CaptureCommand("xprop -id " + std::to_string(window) + " _NET_WM_ICON 2>/dev/null | head -c 200");
    }
    EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon;

    // The first frame: the window, black until then, shows the logo level (grey, with the logo
    // fading in over it).
    bool drawn = false;
    const auto drawDeadline = std::chrono::steady_clock::now() + 120s;
    while (!drawn && std::chrono::steady_clock::now() < drawDeadline) {
        const Rgb centre = WindowPixel(display, window, 640, 384);
        drawn = centre.r + centre.g + centre.b > 30;
        if (!drawn)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(drawn) << "the logo level never showed";
    // From then on the window covers the whole screen.
    const std::string geometry =
        TestSupport::CaptureCommand("xdotool getwindowgeometry " + std::to_string(window) + " 2>/dev/null");
    EXPECT_NE(geometry.find("Position: 0,0"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 1280x768"), std::string::npos) << geometry;

    // Return, a second into the logos: they give way to the menu and its music. The key is held for
    // a few frames, so that a slow frame cannot take in both its press and its release.
    std::this_thread::sleep_for(1s);
    // How much of the mix the device had written when the key went down: nothing the key starts
    // can lie before it, however slowly the program started. (The file can only lag behind the
    // mix, never lead it; a device not open yet has written nothing.)
    std::error_code sizeError;
    std::uintmax_t writtenAtKey = std::filesystem::file_size(waveOut, sizeError);
    if (sizeError)
        writtenAtKey = 0;
    TestSupport::CaptureCommand("xdotool windowfocus --sync " + std::to_string(window) + " 2>&1");
    TestSupport::CaptureCommand("xdotool keydown Return 2>&1");
    std::this_thread::sleep_for(500ms);
    TestSupport::CaptureCommand("xdotool keyup Return 2>&1");
    std::this_thread::sleep_for(4s);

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

    // The close is taken at the next frame, which may first finish building the menu.
    const int status = WaitForExit(pid, 300s);
    if (status != -1)
        guard.pid = 0;
    EXPECT_EQ(status, 0);
    XCloseDisplay(display);

    // The mix: silence while the logos show, then the menu's track, whose notes are whole tones of
    // 262 Hz and up.
    const Recording r = VarrowindTest::ReadWave(waveOut);
    ASSERT_GT(r.rate, 0);
    const double length = static_cast<double>(r.samples.size()) / r.rate;
    std::size_t firstSound = r.samples.size();
    for (std::size_t i = 0; i < r.samples.size(); ++i) {
        if (std::abs(r.samples[i]) > 100.0) {
            firstSound = i;
            break;
        }
    }
    ASSERT_LT(firstSound, r.samples.size()) << "the menu's music never played (" << length << " s written)";
    const double soundAt = static_cast<double>(firstSound) / r.rate;
    const double keyAt = static_cast<double>(writtenAtKey > 44 ? writtenAtKey - 44 : 0) / (r.rate * 4.0);
    EXPECT_GE(soundAt, keyAt) << "silent until the key, pressed " << keyAt << " s into the mix";
    const double notes[] = {262, 330, 392, 524, 294, 350, 440, 588};
    double strongest = 0.0;
    for (double note : notes)
        strongest = std::max(strongest, ToneAmplitudeBetween(r, soundAt + 0.05, soundAt + 0.45, note));
    const double offNote = ToneAmplitudeBetween(r, soundAt + 0.05, soundAt + 0.45, 1234.0);
    EXPECT_GT(strongest, 200.0);
    EXPECT_GT(strongest, 4.0 * offNote);
}
