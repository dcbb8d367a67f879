// Real input through a real X server: the window is opened and xdotool types and clicks into it.
// Run under xvfb-run with a 1280x768 screen; skipped when there is no display or no xdotool.
#include "input/Internal_Keyboard.h"
#include "input/Internal_Mouse.h"

#include "platform/PAL_Window.h"

#include <gtest/gtest.h>

#include <SDL.h>
// Brings in Xlib, whose macros clash with names in the test framework: included after it.
#include <SDL_syswm.h>
#undef None
#undef Bool
#undef Status
#undef AnyKey

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool HaveXdotool()
{
    return std::system("command -v xdotool > /dev/null 2>&1") == 0;
}

void Xdotool(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class XInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !HaveXdotool())
            GTEST_SKIP() << "needs an X display and xdotool (run under xvfb-run)";
        window = std::make_unique<PAL::Window>(1280, 768);
        window->SetVisible(true);
        keyboard = Input::CreateKeyboard();
        mouse = Input::CreateMouse();
        mouse->SetWindowHandle(window->GetHandle());

        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_EQ(SDL_GetWindowWMInfo(window->GetHandle(), &info), SDL_TRUE);
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        windowId = std::to_string(static_cast<unsigned long>(info.info.x11.window));

        // Keys go to the focused window; with no window manager, focus is given by hand.
        Xdotool("mousemove 640 384");
        Xdotool("windowfocus --sync " + windowId);
        ASSERT_TRUE(PollUntil([&] { return SDL_GetKeyboardFocus() == window->GetHandle(); }))
            << "the window never got the keyboard focus";
        // Let the start latches go.
        ASSERT_TRUE(PollUntil([&] {
            return !static_cast<Input::KeyboardImp*>(keyboard.Get())->IsStartLatchSet() &&
                   !static_cast<Input::MouseImp*>(mouse.Get())->IsStartLatchSet();
        }));
    }

    void TearDown() override
    {
        mouse.Reset();
        keyboard.Reset();
        window.reset();
    }

    // One frame's worth: pump the messages, poll both devices.
    void Poll()
    {
        PAL::PumpMessages();
        keyboard->Update();
        mouse->Update();
    }

    // Polls, a few milliseconds apart, until done() holds after a poll (at most 5 seconds).
    template <typename Done>
    bool PollUntil(Done done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            Poll();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::unique_ptr<PAL::Window> window;
    Core::Ptr<Input::Keyboard> keyboard;
    Core::Ptr<Input::Mouse> mouse;
    std::string windowId;
};

// Counts the polls in which a key or button reported triggered, while waiting for a condition.
struct PressCount {
    int triggered = 0;
    int pressed = 0;
};

TEST_F(XInputTest, HeldKeyIsTriggeredOnceAndPressedWhileHeld)
{
    PressCount count;
    Xdotool("keydown a");
    ASSERT_TRUE(PollUntil([&] {
        count.triggered += keyboard->IsTriggered(Input::KEY_A);
        return keyboard->IsPressed(Input::KEY_A);
    }));
    for (int poll = 0; poll < 5; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Poll();
        EXPECT_TRUE(keyboard->IsPressed(Input::KEY_A)) << "poll " << poll;
        count.triggered += keyboard->IsTriggered(Input::KEY_A);
    }
    Xdotool("keyup a");
    ASSERT_TRUE(PollUntil([&] {
        count.triggered += keyboard->IsTriggered(Input::KEY_A);
        return keyboard->IsUp(Input::KEY_A);
    }));
    EXPECT_FALSE(keyboard->IsPressed(Input::KEY_A));
    EXPECT_EQ(count.triggered, 1);
    Poll();
    EXPECT_FALSE(keyboard->IsUp(Input::KEY_A)) << "released shows in one poll";
}

TEST_F(XInputTest, QuickKeyPressIsNotLostBetweenPolls)
{
    // Press and release both reach the window before the next poll.
    Xdotool("key b");
    PressCount count;
    ASSERT_TRUE(PollUntil([&] {
        count.triggered += keyboard->IsTriggered(Input::KEY_A + 1);
        count.pressed += keyboard->IsPressed(Input::KEY_A + 1);
        return keyboard->IsUp(Input::KEY_A + 1);
    }));
    EXPECT_EQ(count.triggered, 1);
    EXPECT_EQ(count.pressed, 1);
    char typed = 0;
    Xdotool("keydown Shift_L keydown c");
    ASSERT_TRUE(PollUntil([&] {
        typed = keyboard->GetKeyAsChar(Input::KEY_A + 2);
        return keyboard->IsPressed(Input::KEY_A + 2) && keyboard->IsPressed(Input::KEY_LSHIFT);
    }));
    EXPECT_EQ(typed, 'C');
    EXPECT_TRUE(keyboard->IsPressed(Input::KEY_SHIFT)) << "the generic Shift follows the left one";
    Xdotool("keyup c keyup Shift_L");
    ASSERT_TRUE(PollUntil([&] { return !keyboard->AnyKey(); }));
}

TEST_F(XInputTest, ClickIsTriggeredOnceAndHeldButtonIsPressed)
{
    PressCount count;
    Xdotool("click 1");
    ASSERT_TRUE(PollUntil([&] {
        count.triggered += mouse->IsTriggered(0);
        count.pressed += mouse->IsPressed(0);
        return mouse->IsUp(0);
    }));
    EXPECT_EQ(count.triggered, 1);
    EXPECT_EQ(count.pressed, 1);

    count = PressCount();
    Xdotool("mousedown 3");
    ASSERT_TRUE(PollUntil([&] {
        count.triggered += mouse->IsTriggered(2);
        return mouse->IsPressed(2);
    }));
    for (int poll = 0; poll < 5; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Poll();
        EXPECT_TRUE(mouse->IsPressed(2)) << "poll " << poll;
        count.triggered += mouse->IsTriggered(2);
    }
    Xdotool("mouseup 3");
    ASSERT_TRUE(PollUntil([&] {
        count.triggered += mouse->IsTriggered(2);
        return mouse->IsUp(2);
    }));
    EXPECT_EQ(count.triggered, 1);
    EXPECT_FALSE(mouse->IsPressed(0));
}

TEST_F(XInputTest, CursorPositionIsInClientPixelsFromTheBottom)
{
    int x = -1;
    int y = -1;
    Xdotool("mousemove 100 200");
    ASSERT_TRUE(PollUntil([&] {
        mouse->GetIntegerPosition(x, y);
        return x == 100;
    }));
    EXPECT_EQ(y, 767 - 200);
    EXPECT_TRUE(mouse->IsInWindow());

    // SetPosition moves the real pointer.
    mouse->SetPosition(0, 0);
    mouse->GetIntegerPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ASSERT_TRUE(PollUntil([&] {
        int pointerX = -1;
        int pointerY = -1;
        SDL_GetGlobalMouseState(&pointerX, &pointerY);
        return pointerX == 0 && pointerY == 767;
    }));
}

} // namespace
