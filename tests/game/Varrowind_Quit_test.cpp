// The game program as a player leaves it: Return skips the logos, then a click on the menu's quit
// button, or Escape, ends the real process with status 0.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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

std::string FindGameWindow(pid_t pid)
{
    std::string found = TestSupport::CaptureCommand("xdotool search --pid " + std::to_string(pid) +
                                                    " --name '^Varrowind$' 2>/dev/null | tail -n 1");
    while (!found.empty() && (found.back() == '\n' || found.back() == ' '))
        found.pop_back();
    return found;
}

void Xdo(const std::string& arguments)
{
    TestSupport::CaptureCommand("xdotool " + arguments + " 2>&1");
}

// The process's exit status once it has ended, 128 + signal when a signal ended it, -1 while it runs.
int ExitStatus(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

// Starts the game, skips the logos with Return and then repeats `leave` every two seconds until the
// process ends (the menu takes a while to build under the sanitizers, and until it stands neither a
// click nor a key finds anything to answer it). The process's exit status, or -1 if it never ended.
template <typename Leave>
int StatusAfterLeavingTheMenu(Leave leave)
{
    pid_t pid = 0;
    char program[] = VW_VARROWIND_PATH;
    char* arguments[] = {program, nullptr};
    if (posix_spawn(&pid, program, nullptr, nullptr, arguments, environ) != 0) {
        ADD_FAILURE() << "the game could not be started";
        return -1;
    }
    ChildGuard guard{pid};

    std::string window;
    for (int tries = 0; tries < 1200 && window.empty() && ExitStatus(pid) == -1; ++tries) {
        std::this_thread::sleep_for(50ms);
        window = FindGameWindow(pid);
    }
    if (window.empty()) {
        ADD_FAILURE() << "no window titled \"Varrowind\" appeared";
        return -1;
    }

    // Return, held a while so that a slow frame cannot take in both its press and its release.
    std::this_thread::sleep_for(1s);
    Xdo("windowfocus --sync " + window);
    Xdo("keydown Return");
    std::this_thread::sleep_for(500ms);
    Xdo("keyup Return");

    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (status == -1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2s);
        if ((status = ExitStatus(pid)) != -1)
            break;
        leave();
        status = ExitStatus(pid);
    }
    for (int i = 0; i < 100 && status == -1; ++i) {
        std::this_thread::sleep_for(100ms);
        status = ExitStatus(pid);
    }
    if (status != -1)
        guard.pid = 0;
    return status;
}

bool CanDrive()
{
    return std::getenv("DISPLAY") && HaveXdotool();
}

} // namespace

TEST(VarrowindQuit, TheQuitButtonEndsTheProgramWithStatusZero)
{
    if (!CanDrive())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    // The pointer comes onto "quitB" from beside it, so the button sees it arrive, then clicks.
    EXPECT_EQ(StatusAfterLeavingTheMenu([] {
                  Xdo("mousemove 1120 720");
                  std::this_thread::sleep_for(200ms);
                  Xdo("mousemove 1127 725");
                  std::this_thread::sleep_for(300ms);
                  Xdo("mousedown 1");
                  std::this_thread::sleep_for(150ms);
                  Xdo("mouseup 1");
              }),
              0);
}

// Escape on the menu quits as the quit button does. An Escape that arrives while the logos still
// show only skips them, as Return does; the next one finds the menu.
TEST(VarrowindQuit, EscapeOnTheMenuEndsTheProgramWithStatusZero)
{
    if (!CanDrive())
        GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
    EXPECT_EQ(StatusAfterLeavingTheMenu([] {
                  Xdo("keydown Escape");
                  std::this_thread::sleep_for(300ms);
                  Xdo("keyup Escape");
              }),
              0);
}
