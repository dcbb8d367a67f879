/*
 * Drives a HUD with fake mouse and keyboard input and checks which control is hovered, pressed or
 * focused and which events are raised, in order. A Frame call places the cursor, sets the held
 * keys, polls the devices and updates the HUD once. The logs gather events until Take or TakeQuiet
 * empties them, so a test runs its preparing frames, drops their events, runs the frame of
 * interest and compares. The hover control is known in the same frame, but its events follow one
 * frame later, which is why a press is usually preceded by two frames at the same spot.
 */
#include <gtest/gtest.h>

#include "gui/Gui_HudTestSupport.h"

using GUI::Control;
using GuiTest::EventLog;
using GuiTest::HudTest;
using Strings = std::vector<std::string>;

namespace {

constexpr int kLeft = Input::VK_LBUTTON;
constexpr int kRight = Input::VK_RBUTTON;

// One bare form at (0, 0) 400 x 400 with control A at (10, 10) and B at (200, 10), 100 x 100 each.
class HudInputTest : public HudTest {
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        form = MakeForm(0, 0, 400, 400);
        a = MakeControl(10, 10, 100, 100);
        b = MakeControl(200, 10, 100, 100);
        log.Listen(form.Get(), "form");
        log.Listen(a.Get(), "A");
        // B has its own recorder, so the list shared by A and the form can be compared whole
        // without B's entries mixed in.
        logB.Listen(b.Get(), "B");
        form->AddControl(a.Get());
        form->AddControl(b.Get());
        hud->AddForm(form.Get());
        // The first update, with the mouse at (600, 600), outside the form's 400 x 400. It gives A
        // the focus; the two Takes then drop whatever the setup raised.
        Frame(600, 600);
        log.Take();
        logB.Take();
    }
    Core::Ptr<GUI::Form> form;
    Core::Ptr<Control> a, b;
    EventLog log;
    EventLog logB;
};

} // namespace

TEST_F(HudInputTest, HoverAndPressedLagOneFrameAndEnterComesAfter)
{
    Frame(50, 50);
    EXPECT_EQ(hud->GetHoverControl(), a.Get());
    // A saw the hover of the previous frame (none): nothing yet. The form under A is never the
    // hover control, so it never sees the mouse enter.
    EXPECT_TRUE(log.Take().empty());
    Frame(50, 50);
    EXPECT_EQ(log.Take(), Strings({"A:enter", "A:hover"}));
    Frame(50, 50, {kLeft});
    EXPECT_EQ(hud->GetPressedControl(), a.Get());
    EXPECT_EQ(log.TakeQuiet(), Strings({"A:down(0)"}));
    Frame(50, 50);
    EXPECT_EQ(hud->GetPressedControl(), nullptr);
    EXPECT_EQ(log.TakeQuiet(), Strings({"A:click", "A:afterclick", "A:up(0)"}));
}

TEST_F(HudInputTest, ClicksCloseTogetherMakeADoubleClick)
{
    struct Case {
        float gap;
        Strings second;
    };
    // The gap runs from the first release to the second, half spent on the press frame and half on
    // the release frame: 0.3 is 0.15 + 0.15 and makes a double click. At 0.05 the second click
    // comes too soon and at 0.6 too late, so both stay plain clicks.
    const Case cases[] = {
        {0.3f, {"A:double", "A:afterdouble", "A:up(0)"}},
        {0.05f, {"A:click", "A:afterclick", "A:up(0)"}},
        {0.6f, {"A:click", "A:afterclick", "A:up(0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        // Two seconds pass here, more than the longest gap tried, so the clicks of one case cannot
        // pair with those of the next.
        Frame(600, 600, {}, 1.0f); // leave, and let any awaited second click expire
        Frame(600, 600, {}, 1.0f);
        Frame(50, 50);
        Frame(50, 50);
        Frame(50, 50, {kLeft});
        Frame(50, 50);
        log.Take();
        Frame(50, 50, {kLeft}, c.gap / 2);
        log.Take();
        Frame(50, 50, {}, c.gap / 2);
        EXPECT_EQ(log.TakeQuiet(), c.second);
    }
}

TEST_F(HudInputTest, PressMoveOffAndReleaseGivesNoClick)
{
    Frame(50, 50);
    Frame(50, 50);
    Frame(50, 50, {kLeft});
    log.Take();
    // (150, 300) is inside the form but on neither A nor B. A keeps the press, and the second held
    // frame is there because the leave lags like the other hover events.
    Frame(150, 300, {kLeft});
    EXPECT_EQ(hud->GetPressedControl(), a.Get());
    Frame(150, 300, {kLeft});
    Frame(150, 300);
    const Strings events = log.TakeQuiet();
    EXPECT_NE(std::find(events.begin(), events.end(), "A:leave"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "A:up(0)"), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), "A:click"), events.end());
}

TEST_F(HudInputTest, DraggingFromAOntoBKeepsAPressedUntilRelease)
{
    Frame(50, 50);
    Frame(50, 50);
    Frame(50, 50, {kLeft});
    log.Take();
    // Onto B with the button held: A stays pressed and sees the move with button 0 while the
    // mouse is still over it; B stays quiet.
    Frame(250, 50, {kLeft});
    Frame(250, 50, {kLeft});
    EXPECT_EQ(hud->GetHoverControl(), b.Get());
    EXPECT_EQ(hud->GetPressedControl(), a.Get());
    EXPECT_TRUE(a->IsPressedInside());
    // B is already the hover control, yet it gets no events while A holds the press.
    EXPECT_TRUE(logB.Take().empty());
    Frame(250, 50);
    const Strings events = log.TakeQuiet();
    EXPECT_NE(std::find(events.begin(), events.end(), "A:up(0)"), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), "A:click"), events.end());
    EXPECT_TRUE(logB.Take().empty());
    // The release frame still belongs to A, so B's enter arrives one frame later.
    Frame(250, 50);
    EXPECT_EQ(logB.TakeQuiet(), Strings({"B:enter"}));
}

TEST_F(HudInputTest, RightButtonCodes)
{
    Frame(50, 50);
    Frame(50, 50);
    log.Take();
    // The right button is reported as 2 and, like the left, makes a click when released over the
    // pressed control.
    Frame(50, 50, {kRight});
    EXPECT_EQ(log.TakeQuiet(), Strings({"A:down(2)"}));
    Frame(50, 50);
    EXPECT_EQ(log.TakeQuiet(), Strings({"A:click", "A:afterclick", "A:up(2)"}));
}

TEST_F(HudInputTest, HoverEveryStillFrameMoveWithButtonThree)
{
    Frame(50, 50);
    Frame(50, 50);
    log.Take();
    Frame(50, 50);
    Frame(50, 50);
    EXPECT_EQ(log.Take(), Strings({"A:hover", "A:hover"}));
    // The cursor is 10 pixels from its last place, so A gets a move instead of a hover; 3 is the
    // code when no button is held.
    Frame(60, 50);
    EXPECT_EQ(log.Take(), Strings({"A:move(3)"}));
}

TEST_F(HudInputTest, AHandlerAddedTwiceRunsOnce)
{
    GuiTest::EventProbe<0> probe;
    Strings entries;
    probe.log = &entries;
    a->AddEventHandler(GUI::EventClick, &probe, &GuiTest::EventProbe<0>::Handle);
    a->AddEventHandler(GUI::EventClick, &probe, &GuiTest::EventProbe<0>::Handle);
    // A null object is ignored, so the count stays at 2. The type is spelled out because nullptr
    // gives the template nothing to deduce it from.
    a->AddEventHandler<GuiTest::EventProbe<0>>(GUI::EventClick, nullptr, &GuiTest::EventProbe<0>::Handle);
    EXPECT_EQ(a->GetHandlerCount(GUI::EventClick), 2u); // the log's and this one
    a->OnClick();
    EXPECT_EQ(entries, Strings({"A:click"}));
}

TEST_F(HudInputTest, HoverNeverOnDisabledOrHiddenAndTheLaterUpdatedWins)
{
    Core::Ptr<Control> over = MakeControl(20, 20, 50, 50);
    // (30, 30) lies in both A (10 to 110) and this control (20 to 70). Added after A, it is
    // updated after A and takes the hover.
    form->AddControl(over.Get());
    Frame(30, 30);
    Frame(30, 30);
    EXPECT_EQ(hud->GetHoverControl(), over.Get());
    over->SetEnabled(false);
    // One frame is enough here, since the hover control itself does not lag, only its events.
    Frame(30, 30);
    EXPECT_EQ(hud->GetHoverControl(), a.Get());
    over->SetEnabled(true);
    over->SetVisible(false);
    Frame(30, 30);
    EXPECT_EQ(hud->GetHoverControl(), a.Get());
    a->SetEnabled(false);
    Frame(30, 30);
    EXPECT_EQ(hud->GetHoverControl(), form.Get());
}

TEST_F(HudInputTest, TabCyclesTheFocusAndEnterClicksTheFocused)
{
    // The first update focused the first tab stop.
    EXPECT_TRUE(a->IsFocused());
    EXPECT_TRUE(form->IsFocused()); // activated by AddForm
    Frame(600, 600, {GuiTest::VK_TAB_KEY});
    EXPECT_TRUE(b->IsFocused());
    EXPECT_FALSE(a->IsFocused());
    // A frame without Tab releases the key, so the next Tab counts as a new press. From B, the
    // last stop, the focus wraps round to A.
    Frame(600, 600);
    Frame(600, 600, {GuiTest::VK_TAB_KEY});
    EXPECT_TRUE(a->IsFocused());
    EXPECT_EQ(hud->GetFocusedControl(), a.Get());
    log.Take();
    Frame(600, 600);
    Frame(600, 600, {GuiTest::VK_RETURN_KEY});
    EXPECT_EQ(log.TakeQuiet(), Strings({"form:click", "A:click"}));
    // Enter clicked the form before the focused control; with this off, only the form's click goes
    // away.
    form->SetEnterClicks(false);
    Frame(600, 600);
    Frame(600, 600, {GuiTest::VK_RETURN_KEY});
    EXPECT_EQ(log.TakeQuiet(), Strings({"A:click"}));
    // No usable tab stop: Tab does nothing.
    a->SetEnabled(false);
    b->SetEnabled(false);
    Frame(600, 600);
    // Read after the controls are disabled and a frame has run, so only the Tab press lies between
    // the two readings.
    const int before = a->GetParent()->GetTabPosition();
    Frame(600, 600, {GuiTest::VK_TAB_KEY});
    EXPECT_EQ(form->GetTabPosition(), before);
}

TEST_F(HudInputTest, TheModalFormAndItsDirectChildrenOnly)
{
    Core::Ptr<GUI::Form> other = MakeForm(500, 0, 200, 200);
    EventLog otherLog;
    otherLog.Listen(other.Get(), "other");
    hud->AddForm(other.Get());
    Core::Ptr<Control> nested = MakeControl(5, 5, 20, 20);
    EventLog nestedLog;
    nestedLog.Listen(nested.Get(), "nested");
    a->AddControl(nested.Get());
    hud->SetModalForm(form.Get());
    Frame(600, 600);
    log.Take();
    otherLog.Take();

    // The mouse is over the other form (500 to 700 across), which must stay silent because it is
    // not the modal one.
    Frame(550, 50);
    Frame(550, 50, {kLeft});
    Frame(550, 50);
    EXPECT_TRUE(otherLog.TakeQuiet().empty());
    Frame(50, 50);
    Frame(50, 50, {kLeft});
    Frame(50, 50);
    const Strings events = log.TakeQuiet();
    EXPECT_NE(std::find(events.begin(), events.end(), "A:click"), events.end());
    // The nested control is a child of A, not of the modal form: it can become the hover control
    // but gets no events.
    Frame(20, 20);
    Frame(20, 20);
    Frame(20, 20, {kLeft});
    Frame(20, 20);
    EXPECT_EQ(hud->GetHoverControl(), nested.Get());
    EXPECT_TRUE(nestedLog.TakeQuiet().empty());
}

TEST_F(HudTest, TheSystemCursorIsShownOutsideTheWindowOnlyAndOnlyChangesAreSent)
{
    Frame(100, 100);
    EXPECT_FALSE(InputTest::g_machine.cursorShowing);
    EXPECT_FALSE(hud->IsSystemCursorShown());
    // Outside the client area.
    input.MoveCursor(5, 5);
    input.Hold({});
    // Polled by hand because Frame would add the client area's origin to the position, while this
    // cursor is placed in the machine's own coordinates.
    mouse->Update();
    hud->Update(0.0f);
    EXPECT_TRUE(InputTest::g_machine.cursorShowing);
    // No change, no call: a marker left in the machine stays.
    InputTest::g_machine.cursorShowing = false;
    hud->Update(0.0f);
    EXPECT_FALSE(InputTest::g_machine.cursorShowing);
    // Puts the machine back to what the HUD last sent, so the false below can only come from a new
    // call.
    InputTest::g_machine.cursorShowing = true;
    Frame(100, 100);
    EXPECT_FALSE(InputTest::g_machine.cursorShowing);
}

TEST_F(HudTest, DefaultCursorUnlessHiddenAndClearEmptiesEverything)
{
    Frame(100, 100);
    EXPECT_EQ(hud->GetCursorManager()->GetCursor(), hud->GetDefaultCursor());
    hud->ShowCursor(false);
    Frame(100, 100);
    EXPECT_EQ(hud->GetCursorManager()->GetCursor(), nullptr);
    EXPECT_EQ(GUI::GetCursorManager(), hud->GetCursorManager());

    Core::Ptr<GUI::Form> form = MakeForm(0, 0, 200, 200);
    hud->AddForm(form.Get());
    EXPECT_EQ(hud->GetForm(0), form.Get());
    EXPECT_EQ(hud->GetForm(1), nullptr);
    EXPECT_EQ(hud->GetForm(-1), nullptr);
    // Named after it was added: the lookup goes by the form's current name.
    form->SetName("main");
    EXPECT_EQ(hud->GetForm("main"), form.Get());
    hud->Clear();
    EXPECT_EQ(hud->GetFormCount(), 0);
    EXPECT_TRUE(hud->GetAllControls().empty());
    EXPECT_EQ(hud->GetActiveForm(), nullptr);
}
