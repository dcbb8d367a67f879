// The game program as a player starts it, under a real X server with OpenAL Soft's wave backend:
// its window and icon, full screen from the first frame, the menu's music after Return skips the
// logos, and the window manager's close request (WM_DELETE_WINDOW) ends it with status 0.
#include "TestSupport.h"

#include <gtest/gtest.h>
// After gtest: the X11 headers define None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>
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

// The mix the wave backend wrote: 16-bit samples, both channels averaged.
struct Recording {
    int rate = 0;
    std::vector<double> samples;
};

Recording ReadWave(const std::string& path)
{
    Recording out;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    std::size_t at = 12;
    int channels = 0, bits = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id(reinterpret_cast<const char*>(&bytes[at]), 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            channels = bytes[at + 10] | bytes[at + 11] << 8;
            out.rate = static_cast<int>(u32(at + 12));
            bits = bytes[at + 22] | bytes[at + 23] << 8;
        } else if (id == "data") {
            if (channels < 1 || bits != 16)
                return out;
            const std::size_t frame = static_cast<std::size_t>(channels) * 2;
            for (std::size_t p = at + 8; p + frame <= bytes.size(); p += frame) {
                double sum = 0.0;
                for (int c = 0; c < channels; ++c)
                    sum += static_cast<std::int16_t>(bytes[p + 2 * c] | bytes[p + 2 * c + 1] << 8);
                out.samples.push_back(sum / channels);
            }
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// The strongest of the given frequencies over [from, to) seconds, by Goertzel; -1 when silent.
double Amplitude(const Recording& r, double from, double to, double frequency)
{
    const std::size_t begin = static_cast<std::size_t>(std::max(0.0, from) * r.rate);
    const std::size_t end = std::min(r.samples.size(), static_cast<std::size_t>(to * r.rate));
    if (end <= begin)
        return 0.0;
    const double w = 2.0 * M_PI * frequency / r.rate;
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double s0 = r.samples[i] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(end - begin);
}

} // namespace

TEST(VarrowindWindow, StartsFullScreenPlaysTheMenuAfterReturnAndClosesWithStatusZero)
{
    if (!std::getenv("DISPLAY") || !HaveXdotool())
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
    const auto spawned = std::chrono::steady_clock::now();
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
    const double pressedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - spawned).count();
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
    const Recording r = ReadWave(waveOut);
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
    // The wave file starts when the device opens, shortly after the program starts.
    EXPECT_GT(soundAt, 0.5 * pressedAt) << "silent until the key, pressed " << pressedAt << " s in";
    const double notes[] = {262, 330, 392, 524, 294, 350, 440, 588};
    double strongest = 0.0;
    for (double note : notes)
        strongest = std::max(strongest, Amplitude(r, soundAt + 0.05, soundAt + 0.45, note));
    const double offNote = Amplitude(r, soundAt + 0.05, soundAt + 0.45, 1234.0);
    EXPECT_GT(strongest, 200.0);
    EXPECT_GT(strongest, 4.0 * offNote);
}
