// The left button as the board and the buttons see it: the machine's mouse polled through the test
// input source, one Advance per poll as the game's frame does.
#include "game/Varrowind_LeftButton.h"

#include "core/Core_ProcessState.h"
#include "input/Input_FakeSource.h"
#include "input/Internal_Mouse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Plays scripted polls of a fake mouse through the real mouse class into the left button class and
// checks what each frame would see. Each row sets the pointer and button, makes one mouse update
// and one Advance, then compares the three answers with the row's last three flags. The mouse, the
// button state and the pointer position live in the fixture and carry over from row to row and
// from one Run to the next, so the order of the rows matters.
struct Poll {
    const char* what;
    bool move;      // the pointer moved since the poll before
    bool down;      // the button is down at the poll
    bool clicked;   // a press the pump passed through since the poll before (a quick click)
    // What the frame of this poll sees.
    bool wentDown, released, held;
};

class LeftButtonTest : public ::testing::Test {
protected:
    LeftButtonTest()
    {
        Core::ResetProcessState();
        input.MoveCursor(600, 400);
        mouse = VW_NEW(LeftButtonTest) Input::MouseImp(Input::MouseImp::ModeLocal);
        mouse->SetWindowHandle(InputTest::FakeWindow());
        // Polls until the start latch clears, so that the first scripted press is not swallowed by
        // it; three tries at the most keep a latch that stays set from hanging the test.
        for (int i = 0; i < 3 && mouse->IsStartLatchSet(); ++i)
            mouse->Update();
    }

    void Run(const std::vector<Poll>& polls)
    {
        for (const Poll& p : polls) {
            SCOPED_TRACE(p.what);
            // The position keeps growing across calls, so each such row is a real change of place:
            // 600 to 640, then 680, and so on.
            if (p.move) {
                x += 40;
                input.MoveCursor(x, 400);
            }
            // The press comes before the state is set: for a quick click the button is up again by
            // the time of the poll, and only the press in between tells of it.
            if (p.clicked)
                input.Press(Input::VK_LBUTTON);
            if (p.down)
                input.Hold({Input::VK_LBUTTON});
            else
                input.ReleaseAll();
            mouse->Update();
            button.Advance(mouse.Get());
            EXPECT_EQ(button.WentDown(), p.wentDown);
            EXPECT_EQ(button.Released(), p.released);
            EXPECT_EQ(button.Held(), p.held);
        }
    }

    InputTest::FakeInput input;
    Core::Ptr<Input::MouseImp> mouse;
    Varrowind::LeftButton button;
    int x = 600;
};

TEST_F(LeftButtonTest, APressMadeAsThePointerMovesIsSeenAFrameLaterInItsOrder)
{
    // All cases run on one button, so each ends with a row in which nothing is seen, leaving it at
    // rest for the next. In the last case the press of row 1 shows in row 2 and the release of row
    // 2 in row 3, so the two never share a frame.
    const struct {
        const char* name;
        std::vector<Poll> polls;
    } cases[] = {
        {"the pointer still: at once",
         {{"press", false, true, false, true, false, true},
          {"held", false, true, false, false, false, true},
          {"release", false, false, false, false, true, false},
          {"up", false, false, false, false, false, false}}},
        {"pressed on arrival",
         {{"move and press", true, true, false, false, false, false},
          {"held", false, true, false, true, false, true},
          {"release", false, false, false, false, true, false},
          {"up", false, false, false, false, false, false}}},
        {"a quick click on arrival: down and up between two polls",
         {{"move and click", true, false, true, false, false, false},
          {"up", false, false, false, true, false, true},
          {"still up", false, false, false, false, true, false},
          {"up", false, false, false, false, false, false}}},
        {"released as the pointer leaves: where it was",
         {{"press", false, true, false, true, false, true},
          {"move and release", true, false, false, false, true, false},
          {"up", false, false, false, false, false, false}}},
        {"a release straight after a held-back press waits its turn",
         {{"move and press", true, true, false, false, false, false},
          {"release", false, false, false, true, false, true},
          {"up", false, false, false, false, true, false},
          {"up", false, false, false, false, false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c.polls);
    }
}

TEST_F(LeftButtonTest, APressMakesOneMoveAndIsForgottenWithTheScreen)
{
    Run({{"press", false, true, false, true, false, true}});
    EXPECT_TRUE(button.PressMayMove());
    button.TakeForMove();
    EXPECT_FALSE(button.PressMayMove()) << "taken by the first move";
    EXPECT_TRUE(button.WentDown()) << "the buttons still see the press";
    Run({{"held", false, true, false, false, false, true},
         {"release", false, false, false, false, true, false},
         {"up", false, false, false, false, false, false},
         {"press again", false, true, false, true, false, true}});
    EXPECT_TRUE(button.PressMayMove()) << "a new press, a new move";

    // Held back when the screen changes: nothing of it reaches the new one.
    Run({{"release", false, false, false, false, true, false}, {"move and press", true, true, false, false, false, false}});
    // Called between the polls, while the press is still held back. Without it the next Advance
    // would report that press, as the second row of the last case above does.
    button.Forget();
    input.ReleaseAll();
    mouse->Update();
    button.Advance(mouse.Get());
    EXPECT_FALSE(button.WentDown());
    EXPECT_FALSE(button.Held());
}

} // namespace
