/*
 * Builds small trees of controls and checks what a child works out from its parent: absolute
 * position, visible rectangle, opacity, tab order and ownership. All but the last test need no HUD
 * and read the result straight after the call that changes it. The last one runs on the HUD
 * fixture, because there removal is delayed: Destroy only schedules it, and frames have to pass
 * before the HUD's list and the parent's list let go of the control. Several tables reuse the same
 * controls from row to row, so the order of rows matters there.
 */
#include <gtest/gtest.h>

#include "gui/Gui_HudTestSupport.h"

#include <cmath>

using GUI::Control;
using GUI::NRectangle;
using GuiTest::HudTest;

namespace {

// A control with a client area inset by 8 on every side, as a form's borders make one.
class Framed : public Control {
public:
    // While Control's constructor runs, a virtual call reaches Control's own GetClientOffset, not
    // the override below. The rectangles are therefore updated again here, where the inset of 8
    // counts.
    Framed(float x, float y, float w, float h) : Control(Math::Vector2D(x, y), Math::Vector2D(w, h)) { UpdateRects(); }
    Math::Vector2D GetClientOffset() const override { return Math::Vector2D(8, 8); }
};

} // namespace

TEST(GuiControl, ChildPositionsFollowTheParentsClientOffset)
{
    Core::Ptr<Control> parent(VW_NEW(Test) Framed(100, 200, 300, 300));
    Core::Ptr<Control> child(VW_NEW(Test) Control(Math::Vector2D(10, 10), Math::Vector2D(20, 20)));
    ASSERT_TRUE(parent->AddControl(child.Get()));
    // Parent position plus client offset plus own position: 100 + 8 + 10 = 118 and 200 + 8 + 10 =
    // 218.
    EXPECT_EQ(child->GetAbsolutePosition(), Math::Vector2D(118, 218));
    EXPECT_EQ(child->GetRectangle(), NRectangle(118, 218, 20, 20));
    parent->SetPosition(Math::Vector2D(0, 0));
    // Moving the parent leaves the child's own position alone and changes what is derived from it:
    // 0 + 8 + 10 = 18.
    EXPECT_EQ(child->GetPosition(), Math::Vector2D(10, 10));
    EXPECT_EQ(child->GetAbsolutePosition(), Math::Vector2D(18, 18));
    EXPECT_EQ(child->GetRectangle(), NRectangle(18, 18, 20, 20));
}

TEST(GuiControl, ChildrenAreClippedByTheirClipMode)
{
    Core::Ptr<Control> parent(VW_NEW(Test) Control(Math::Vector2D(0, 0), Math::Vector2D(100, 100)));
    struct Case {
        const char* name;
        int mode;
        Math::Vector2D position;
        NRectangle visible;
    };
    // The parent covers 0..100 both ways and each child is 40 x 40. At (80, 80) only 20 x 20 lies
    // inside; at (80, -10) the child spans y -10..30, so 30 rows from y 0 remain. A child wholly
    // outside gets an all-zero rectangle, not an empty one at its own position.
    const Case cases[] = {
        {"partly outside, mode 2", 2, {80, 80}, {80, 80, 20, 20}},
        {"wholly outside, mode 2", 2, {200, 200}, {0, 0, 0, 0}},
        {"partly outside, mode 1", 1, {80, -10}, {80, 0, 20, 30}},
        {"mode 0 is never clipped", 0, {80, 80}, {80, 80, 40, 40}},
        {"inside", 2, {10, 10}, {10, 10, 40, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::Ptr<Control> child(VW_NEW(Test) Control(c.position, Math::Vector2D(40, c.position.y < 0 ? 40 : 40)));
        child->SetClipMode(c.mode);
        parent->AddControl(child.Get());
        EXPECT_EQ(child->GetVisibleRectangle(), c.visible);
        EXPECT_EQ(child->GetVisibleClientRectangle(), c.visible);
    }
}

TEST(GuiControl, OpacityIsClampedAndMultipliedDownTheTree)
{
    Core::Ptr<Control> parent(VW_NEW(Test) Control());
    Core::Ptr<Control> child(VW_NEW(Test) Control());
    parent->AddControl(child.Get());
    struct Case {
        float parentOpacity, childOpacity, own, effective;
    };
    // The two controls live through all rows, so a row with a NaN relies on the row before it. In
    // the last row the parent keeps 1.0 from the fifth row, which makes the effective value 1.0 *
    // 0.25.
    const Case cases[] = {
        {1.0f, 1.5f, 1.0f, 1.0f},
        {1.0f, -1.0f, 0.0f, 0.0f},
        {0.5f, 0.5f, 0.5f, 0.25f},
        {1.0f, 0.5f, 0.5f, 0.5f},
        // Not a number leaves the control's opacity as it was.
        {1.0f, std::nanf(""), 0.5f, 0.5f},
        {std::nanf(""), 0.25f, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        parent->SetOpacity(c.parentOpacity);
        child->SetOpacity(c.childOpacity);
        EXPECT_EQ(child->GetOwnOpacity(), c.own);
        EXPECT_EQ(child->GetOpacity(), c.effective);
    }
}

TEST(GuiControl, TabOrderIsSortedAndRenumbered)
{
    Core::Ptr<Control> parent(VW_NEW(Test) Control());
    Core::Ptr<Control> children[3];
    const int indices[3] = {5, 1, 3};
    for (int i = 0; i < 3; ++i) {
        children[i] = VW_NEW(Test) Control();
        parent->AddControl(children[i].Get());
    }
    // Each add renumbers; indices set afterwards are stored without a sort until the tab order
    // changes again.
    for (int i = 0; i < 3; ++i)
        children[i]->SetTabIndex(indices[i]);
    // A reference to the parent's live list, so the size and order checks below see later changes
    // without fetching it again.
    const auto& order = parent->GetTabOrder();
    EXPECT_EQ(order[0].Get(), children[0].Get());
    // Taking the child out of the tab order and putting it back triggers the sort. Indices 5, 1, 3
    // give the order children 1, 2, 0, which are then renumbered 0, 1, 2.
    children[0]->SetTabStop(false);
    children[0]->SetTabStop(true);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].Get(), children[1].Get());
    EXPECT_EQ(order[1].Get(), children[2].Get());
    EXPECT_EQ(order[2].Get(), children[0].Get());
    EXPECT_EQ(children[1]->GetTabIndex(), 0);
    EXPECT_EQ(children[2]->GetTabIndex(), 1);
    EXPECT_EQ(children[0]->GetTabIndex(), 2);

    // Dropping the middle tab stop closes the gap: the child that had index 2 moves up to 1.
    children[2]->SetTabStop(false);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].Get(), children[1].Get());
    EXPECT_EQ(children[1]->GetTabIndex(), 0);
    EXPECT_EQ(children[0]->GetTabIndex(), 1);
    children[2]->SetTabStop(true);
    EXPECT_EQ(order.size(), 3u);
}

TEST(GuiControl, LookupsFindNothingOutsideTheChildren)
{
    Core::Ptr<Control> parent(VW_NEW(Test) Control());
    Core::Ptr<Control> a(VW_NEW(Test) Control());
    Core::Ptr<Control> b(VW_NEW(Test) Control());
    a->SetName("a");
    b->SetName("b");
    parent->AddControl(a.Get());
    a->AddControl(b.Get());
    EXPECT_EQ(parent->GetControl(0), a.Get());
    EXPECT_EQ(parent->GetControl(1), nullptr);
    EXPECT_EQ(parent->GetControl(-1), nullptr);
    EXPECT_EQ(parent->GetControl("a"), a.Get());
    // b is a grandchild. GetControl looks at direct children only, while FindControlByName goes
    // down the tree.
    EXPECT_EQ(parent->GetControl("b"), nullptr);
    EXPECT_EQ(parent->FindControlByName("b"), b.Get());
}

TEST(GuiControl, OneParentAndNoCycles)
{
    Core::Ptr<Control> first(VW_NEW(Test) Control());
    Core::Ptr<Control> second(VW_NEW(Test) Control());
    Core::Ptr<Control> child(VW_NEW(Test) Control());
    ASSERT_TRUE(first->AddControl(child.Get()));
    // Adding to a second parent moves the child, so the first must drop it from its children, its
    // tab order and its last added child.
    ASSERT_TRUE(second->AddControl(child.Get()));
    EXPECT_EQ(child->GetParent(), second.Get());
    EXPECT_EQ(first->GetControlsCount(), 0);
    EXPECT_TRUE(first->GetTabOrder().empty());
    EXPECT_EQ(first->GetLastAddedChild(), nullptr);
    EXPECT_EQ(second->GetControlsCount(), 1);

    // A control cannot become its own descendant.
    EXPECT_FALSE(child->AddControl(second.Get()));
    EXPECT_FALSE(child->AddControl(child.Get()));
    Core::Ptr<Control> grandchild(VW_NEW(Test) Control());
    child->AddControl(grandchild.Get());
    // The check must go beyond the direct parent: second is two levels above grandchild.
    EXPECT_FALSE(grandchild->AddControl(second.Get()));
    EXPECT_EQ(second->GetParent(), nullptr);

    // A child that outlives its parent no longer points to it.
    second.Reset();
    EXPECT_EQ(child->GetParent(), nullptr);
}

TEST_F(HudTest, ControlsAreRegisteredOnceAndForgottenWhenTheyGo)
{
    // The form's close button is its first child and in the HUD's list too.
    Core::Ptr<GUI::Form> form = MakeForm(0, 0, 200, 200);
    hud->AddForm(form.Get());
    Core::Ptr<Control> child = MakeControl(10, 10, 50, 50);
    form->AddControl(child.Get());
    form->AddControl(child.Get());
    // The form, its close button and the child; adding the child twice leaves one entry.
    EXPECT_EQ(hud->GetAllControls().size(), 3u);
    EXPECT_EQ(hud->GetActiveForm(), form.Get());
    hud->SetFocusedControl(child.Get());
    hud->SetLastActivatedControl(child.Get());

    child->Destroy();
    // Destroy has only scheduled the removal, so the parent still counts the close button and the
    // child.
    EXPECT_EQ(form->GetControlsCount(), 2);
    Frame(500, 500);
    // Applied at the end of the next update: out of the HUD at once, out of the parent at the
    // parent's next update.
    EXPECT_EQ(hud->GetAllControls().size(), 2u);
    EXPECT_EQ(hud->GetFocusedControl(), nullptr);
    EXPECT_EQ(hud->GetLastActivatedControl(), nullptr);
    Frame(500, 500);
    EXPECT_EQ(form->GetControlsCount(), 1);
    EXPECT_EQ(form->GetControl(0), form->GetCloseButton());
    EXPECT_EQ(form->GetLastAddedChild(), nullptr);
    Control* raw = child.Get();
    child.Reset();
    (void)raw;

    // A form and a child scheduled together: the child is not touched after its parent went.
    Core::Ptr<Control> inner = MakeControl(1, 1, 5, 5);
    form->AddControl(inner.Get());
    form->Destroy();
    inner->Destroy();
    // The test gives up its own references before the frames run, so these pointers no longer keep
    // either object alive while the scheduled removals are applied.
    form.Reset();
    inner.Reset();
    Frame(500, 500);
    Frame(500, 500);
    EXPECT_EQ(hud->GetFormCount(), 0);
    EXPECT_TRUE(hud->GetAllControls().empty());
}
