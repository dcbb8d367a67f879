/*
 * Drives a local mouse by changing a fake machine's cursor and buttons, polling with Update and
 * comparing the getters with expected values. Changes to the fake input show up at the next poll,
 * so the tests alternate the two. After Reset a start latch keeps held buttons from counting,
 * which is why tests that need live input call StartPolling first. The same state also travels as
 * change lists and as a 28-byte network block, and a remote mouse takes its state from such a
 * block instead of from polls.
 */
#include "input/Internal_Mouse.h"

#include "core/Core_ProcessState.h"
#include "input/Input_FakeSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace {

using Input::KeyState;
using Input::MouseImp;
using InputTest::FakeInput;
using InputTest::FakeWindow;
using InputTest::g_machine;

// Members are built in declaration order before the constructor body runs, so the fake input is in
// place when the mouse is made. They are destroyed in reverse, so the mouse goes while the fake
// still exists.
class MouseTest : public ::testing::Test {
protected:
    MouseTest()
    {
        Core::ResetProcessState();
        // Screen (700, 400) is client (600, 350), which the mouse reports as x 600 and y 767 - 350
        // = 417. The ApplyChanges test relies on that 600.
        input.MoveCursor(700, 400);
        mouse = VW_NEW(MouseTest) MouseImp(MouseImp::ModeLocal);
        mouse->SetWindowHandle(FakeWindow());
    }

    // Polls until the start latch lets go (at most a few polls: the cursor is still).
    void StartPolling()
    {
        // The bound turns a latch that stays set into a test failure instead of an endless loop.
        for (int i = 0; i < 3 && mouse->IsStartLatchSet(); ++i)
            mouse->Update();
        // A failed ASSERT returns from this helper only; the body of the calling test still runs
        // on.
        ASSERT_FALSE(mouse->IsStartLatchSet());
    }

    FakeInput input;
    Core::Ptr<MouseImp> mouse;
};

TEST_F(MouseTest, PositionIsInClientPixelsFromTheBottomLeftAndClamped)
{
    StartPolling();
    // The fake client area is 1280 x 768 at screen (100, 50).
    const struct {
        const char* name;
        int screenX, screenY;
        // x is screenX - 100 and y is 767 - (screenY - 50), each then clamped to the client area.
        // For (500, 900) that gives x 400 and y 767 - 850 = -83, clamped to 0.
        int x, y;
        bool inWindow;
    } cases[] = {
        {"top-left pixel", 100, 50, 0, 767, true},
        {"bottom-right pixel", 1379, 817, 1279, 0, true},
        {"left of the window", 40, 300, 0, 517, false},
        {"below the window", 500, 900, 400, 0, false},
        {"above and right of it", 2000, 10, 1279, 767, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        input.MoveCursor(c.screenX, c.screenY);
        mouse->Update();
        // -1 lies outside the clamped range, so a getter that leaves its arguments alone is
        // noticed.
        int x = -1;
        int y = -1;
        mouse->GetIntegerPosition(x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(mouse->GetPositionX(), c.x);
        EXPECT_EQ(mouse->GetPositionY(), c.y);
        EXPECT_EQ(mouse->GetPosition(), Math::Point2D(static_cast<float>(c.x), static_cast<float>(c.y)));
        EXPECT_EQ(mouse->IsInWindow(), c.inWindow);
        EXPECT_TRUE(mouse->IsMoved());
    }
    // A second poll with the cursor at rest clears the moved flag, which describes one poll and
    // does not stick.
    mouse->Update();
    EXPECT_FALSE(mouse->IsMoved());

    // Dropping the window takes effect without another poll: x reads 0, not the 1279 of the last
    // case.
    mouse->SetWindowHandle(nullptr);
    EXPECT_EQ(mouse->GetPositionX(), 0);
    EXPECT_FALSE(mouse->IsInWindow());
}

TEST_F(MouseTest, SetPositionMovesTheCursorAtOnce)
{
    StartPolling();
    // Client (0, 0) is the bottom-left pixel, so the flip is undone on the way out: screen y is 50
    // + 767 = 817. The getter agrees with no Update in between.
    mouse->SetPosition(0, 0);
    EXPECT_EQ(g_machine.cursorX, 100);
    EXPECT_EQ(g_machine.cursorY, 50 + 767);
    int x = -1;
    int y = -1;
    mouse->GetIntegerPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    // Without a window nothing moves.
    mouse->SetWindowHandle(nullptr);
    // Comparing the count of moves also catches a call that puts the cursor back where it already
    // was.
    const int moves = g_machine.cursorMoves;
    mouse->SetPosition(10, 10);
    EXPECT_EQ(g_machine.cursorMoves, moves);
}

TEST_F(MouseTest, ClickOverThreePolls)
{
    StartPolling();
    const bool held[] = {true, true, false};
    // One row per poll. The press sets triggered and wentDown for its first poll only, down lasts
    // while the button is held, and released is set in the single poll that finds it up again.
    const struct {
        bool down, triggered, wentDown, released;
    } expected[] = {{1, 1, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}};
    for (int poll = 0; poll < 3; ++poll) {
        SCOPED_TRACE(poll);
        if (held[poll])
            input.Hold({Input::VK_LBUTTON});
        else
            input.ReleaseAll();
        mouse->Update();
        EXPECT_EQ(mouse->IsPressed(0), expected[poll].down);
        EXPECT_EQ(mouse->IsTriggered(0), expected[poll].triggered);
        EXPECT_EQ(mouse->IsDown(0), expected[poll].wentDown);
        EXPECT_EQ(mouse->IsUp(0), expected[poll].released);
        EXPECT_FALSE(mouse->IsPressed(2));
    }
    // Button numbers outside 0 to 2 are refused, whatever is held.
    input.Hold({Input::VK_LBUTTON, Input::VK_MBUTTON, Input::VK_RBUTTON});
    mouse->Update();
    // With the three real buttons held, a number that was wrapped or masked into range would read
    // as pressed.
    for (int button : {-1, 3, 4, 255, 1 << 20}) {
        EXPECT_FALSE(mouse->IsPressed(button));
        EXPECT_FALSE(mouse->IsTriggered(button));
        EXPECT_FALSE(mouse->IsDown(button));
        EXPECT_FALSE(mouse->IsUp(button));
    }
    // Shows that the poll did see the held buttons, so the refusals above come from the numbers
    // and not from missing input.
    EXPECT_TRUE(mouse->IsPressed(1));
}

// A list runs from the lowest button that is held or was just released up to button 2, idle
// buttons in between included. The rows depend on their order, because a release is only seen
// against the poll before.
TEST_F(MouseTest, ChangeListsStartAtTheFirstActiveButton)
{
    StartPolling();
    const struct {
        const char* name;
        std::initializer_list<int> held;
        Input::CodeList buttons;
    } cases[] = {
        {"left only lists all three", {Input::VK_LBUTTON}, {0, 1, 2}},
        {"left released now lists all three", {}, {0, 1, 2}},
        {"right only lists the right", {Input::VK_RBUTTON}, {2}},
        {"middle lists middle and right", {Input::VK_MBUTTON}, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Hold replaces the whole held set. In the last row right is therefore released as middle
        // goes down, and the list starts at middle, giving {1, 2}.
        input.Hold(c.held);
        mouse->Update();
        Input::MouseChangeFrame frame;
        Input::CodeList buttons;
        Input::KeyStateList states;
        EXPECT_TRUE(mouse->GetChanges(frame, buttons, states));
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(states.size(), buttons.size());
    }
    // Nothing pressed, released or moved: no changes, lists untouched.
    input.ReleaseAll();
    mouse->Update();
    // The first poll still reports the middle button's release; only the second has nothing to
    // tell.
    mouse->Update();
    Input::MouseChangeFrame frame;
    // 9 is no button number, so it survives only if GetChanges leaves the list alone.
    Input::CodeList buttons {9};
    Input::KeyStateList states;
    EXPECT_FALSE(mouse->GetChanges(frame, buttons, states));
    EXPECT_EQ(buttons, Input::CodeList {9});
    // Moving alone is a change without lists.
    input.MoveCursor(710, 400);
    mouse->Update();
    EXPECT_TRUE(mouse->GetChanges(frame, buttons, states));
    EXPECT_EQ(buttons, Input::CodeList {9});
    EXPECT_EQ(frame.previousX, 710);
    // The frame carries screen coordinates: 710, not the client value 610.
    EXPECT_EQ(frame.x, 710);
    EXPECT_TRUE(frame.moved);
}

TEST_F(MouseTest, StartLatchWaitsForTheButtonsWithoutLimit)
{
    StartPolling();
    input.Hold({Input::VK_LBUTTON});
    mouse->Reset();
    // Far more polls than a latch with a time or poll limit would be likely to outlast; only
    // letting go of the button ends it.
    for (int poll = 0; poll < 300; ++poll)
        mouse->Update();
    EXPECT_TRUE(mouse->IsStartLatchSet());
    EXPECT_FALSE(mouse->IsPressed(0));
    input.ReleaseAll();
    mouse->Update();
    EXPECT_FALSE(mouse->IsStartLatchSet());

    // A moved cursor holds the latch for one poll only.
    mouse->Reset();
    input.MoveCursor(10, 10);
    // The latch is set again after the move, so its first poll finds a cursor position that
    // differs from the last latch and is ignored. The second poll finds it still and lets go.
    mouse->Reset();
    mouse->Update();
    EXPECT_TRUE(mouse->IsStartLatchSet());
    mouse->Update();
    EXPECT_FALSE(mouse->IsStartLatchSet());
}

TEST_F(MouseTest, StartLatchTakesAPressMadeAfterItsFirstPollAsANewClick)
{
    StartPolling();
    // A press of `button` that the pump has passed through, with `held` down at the poll after it.
    auto pressThenPoll = [&](int button, std::initializer_list<int> held) {
        // Press records the event and Hold sets what the poll finds down. Both are needed to tell
        // a fresh click from a button that was down all along.
        input.Press(button);
        input.Hold(held);
        mouse->Update();
    };
    // The cursor moved since the last latch, so the first poll is ignored whatever the buttons do.
    input.MoveCursor(300, 300);
    mouse->Reset();
    // A click made while the next screen was being built, before the latch's first poll: forgotten.
    pressThenPoll(Input::VK_LBUTTON, {});
    EXPECT_TRUE(mouse->IsStartLatchSet());
    mouse->Update();
    EXPECT_FALSE(mouse->IsStartLatchSet());
    EXPECT_FALSE(mouse->IsTriggered(0)) << "the click before the first poll";

    // A click on the new screen right after the first poll, still held at the second: it is no
    // button held over from the last screen, so it counts in that poll.
    input.MoveCursor(320, 300);
    mouse->Reset();
    // Uses up the ignored first poll, so that the press below falls after it.
    mouse->Update();
    ASSERT_TRUE(mouse->IsStartLatchSet());
    pressThenPoll(Input::VK_LBUTTON, {Input::VK_LBUTTON});
    EXPECT_FALSE(mouse->IsStartLatchSet());
    EXPECT_TRUE(mouse->IsTriggered(0));
    input.ReleaseAll();
    mouse->Update();
    EXPECT_TRUE(mouse->IsUp(0));

    // A button held across the reset keeps the latch until it is let go, a new press of another
    // button beside it included; released and pressed again, it is a new click.
    input.MoveCursor(340, 300);
    input.Hold({Input::VK_LBUTTON});
    mouse->Reset();
    for (int poll = 0; poll < 10; ++poll)
        mouse->Update();
    // The right button's press is new, but left has been down since before the reset and still
    // blocks, so neither counts yet.
    pressThenPoll(Input::VK_RBUTTON, {Input::VK_LBUTTON, Input::VK_RBUTTON});
    EXPECT_TRUE(mouse->IsStartLatchSet());
    EXPECT_FALSE(mouse->IsPressed(0));
    // Left is down at this poll as at the last one; only the recorded press shows that it was let
    // go in between.
    pressThenPoll(Input::VK_LBUTTON, {Input::VK_LBUTTON});
    EXPECT_FALSE(mouse->IsStartLatchSet());
    EXPECT_TRUE(mouse->IsTriggered(0));
    input.ReleaseAll();
}

TEST_F(MouseTest, ApplyChangesRefusesBadButtonsAndUnevenLists)
{
    StartPolling();
    KeyState down;
    down.down = down.triggered = down.held = down.wentDown = true;
    // 300 and 200 are screen coordinates, which become client x 200 and y 767 - 150 = 617.
    const Input::MouseChangeFrame frame {0, 0, true, 300, 200};

    EXPECT_FALSE(mouse->ApplyChanges(frame, {3}, {down}));
    // Button 0 is valid here, yet 255 spoils the whole call: the lists are checked before anything
    // is applied, so IsPressed(0) stays false below.
    EXPECT_FALSE(mouse->ApplyChanges(frame, {0, 255}, {down, down}));
    EXPECT_FALSE(mouse->ApplyChanges(frame, {0, 1}, {down}));
    int x = -1;
    int y = -1;
    mouse->GetIntegerPosition(x, y);
    EXPECT_EQ(x, 600) << "a refused frame leaves the position as it was";
    EXPECT_FALSE(mouse->IsPressed(0));

    ASSERT_TRUE(mouse->ApplyChanges(frame, {2}, {down}));
    EXPECT_TRUE(mouse->IsTriggered(2));
    EXPECT_FALSE(mouse->IsPressed(0));
    EXPECT_TRUE(mouse->IsMoved());
    mouse->GetIntegerPosition(x, y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 767 - 150);
    // Buttons missing from the lists count as up, so empty lists release button 2. The moved flag
    // follows from comparing positions, since the same frame gives true once and then false.
    ASSERT_TRUE(mouse->ApplyChanges(frame, {}, {}));
    EXPECT_FALSE(mouse->IsMoved()) << "the same position again";
    EXPECT_FALSE(mouse->IsPressed(2));
}

TEST_F(MouseTest, NetworkStateIsTwentyEightBytes)
{
    StartPolling();
    input.MoveCursor(100 + 5, 50 + 767 - 9); // client (5, 9)
    input.Hold({Input::VK_RBUTTON});
    mouse->Update();
    const void* data = nullptr;
    int size = 0;
    mouse->WriteNetworkState(data, size);
    ASSERT_EQ(size, 28);
    // Each button takes five bytes, so the right button starts at 2 * 5 = 10. The coordinates are
    // four-byte integers at 16 and 20, low byte first. Bytes not set here must be zero as well,
    // since memcmp covers the full block.
    std::uint8_t expected[28] = {};
    expected[10] = expected[11] = expected[12] = expected[13] = 1; // right: down, triggered, held, went down
    expected[16] = 5;
    expected[20] = 9;
    expected[24] = 1; // in the window
    expected[25] = 1; // moved
    expected[26] = 1; // cursor showing
    EXPECT_EQ(std::memcmp(data, expected, 28), 0);

    Core::Ptr<Input::Mouse> remote = Input::CreateRemoteMouse();
    remote->ReadNetworkState(data, 27);
    remote->ReadNetworkState(data, 29);
    remote->ReadNetworkState(nullptr, 28);
    EXPECT_FALSE(remote->IsPressed(2)) << "only exactly 28 bytes are taken";
    remote->ReadNetworkState(data, 28);
    EXPECT_TRUE(remote->IsTriggered(2));
    EXPECT_EQ(remote->GetPositionX(), 5);
    EXPECT_EQ(remote->GetPositionY(), 9);
    EXPECT_TRUE(remote->IsInWindow());
    EXPECT_TRUE(remote->IsMoved());
    EXPECT_TRUE(remote->IsCursorVisible());

    // Starts as a non-null pointer, with size still 28, so the null and 0 below must have been
    // written by the call.
    const void* remoteData = &data;
    remote->WriteNetworkState(remoteData, size);
    EXPECT_EQ(remoteData, nullptr);
    EXPECT_EQ(size, 0);
    mouse->ReadNetworkState(expected, 28);
    EXPECT_TRUE(mouse->IsPressed(2)) << "a local mouse ignores received states";
}

// Local calls on a remote mouse do nothing: no window is kept, the machine's cursor is neither
// hidden nor moved, and a poll does not read the buttons.
TEST(RemoteMouse, IgnoresLocalOperations)
{
    FakeInput input;
    Core::Ptr<Input::Mouse> remote = Input::CreateRemoteMouse();
    remote->SetWindowHandle(FakeWindow());
    EXPECT_EQ(remote->GetWindowHandle(), nullptr);
    remote->ShowCursor(false);
    EXPECT_TRUE(g_machine.cursorShowing);
    EXPECT_FALSE(remote->IsCursorVisible()) << "the received flag, none received yet";
    remote->SetPosition(1, 1);
    EXPECT_EQ(g_machine.cursorMoves, 0);
    remote->Reset();
    input.Hold({Input::VK_LBUTTON});
    remote->Update();
    EXPECT_FALSE(remote->IsPressed(0));
}

TEST(LocalMouse, ShowsAndHidesTheCursor)
{
    FakeInput input;
    Core::Ptr<Input::Mouse> mouse = Input::CreateMouse();
    EXPECT_EQ(Input::GetMouse(), mouse.Get());
    mouse->ShowCursor(false);
    EXPECT_FALSE(mouse->IsCursorVisible());
    mouse->ShowCursor(true);
    EXPECT_TRUE(mouse->IsCursorVisible());
    // The dot calls the smart pointer's Reset, which lets go of the mouse, not the mouse's own
    // Reset that sets the latch. GetMouse then gives null, so the global does not keep the mouse
    // alive.
    mouse.Reset();
    EXPECT_EQ(Input::GetMouse(), nullptr) << "no dangling global mouse";
}

} // namespace
