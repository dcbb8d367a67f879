// The control's reaction to input: the per-frame update, mouse enter, leave, hover, move, press,
// release, click and double click, Tab and Enter, the modal rule, focus and the tab order.
#include <algorithm>

#include "gui/Gui_Control.h"
#include "gui/Gui_HUD.h"
#include "gui/Gui_RadioButton.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"

namespace GUI {

namespace {

bool ButtonWentDown(Input::Mouse* mouse, int button)
{
    return mouse && mouse->IsDown(button);
}

bool ButtonReleased(Input::Mouse* mouse, int button)
{
    return mouse && mouse->IsUp(button);
}

bool KeyWentDown(Input::KeyCode code)
{
    Input::Keyboard* keyboard = Input::GetKeyboard();
    return keyboard && keyboard->IsTriggered(code);
}

bool IsUsable(const Control& control)
{
    return control.IsEffectivelyEnabled() && control.IsEffectivelyVisible();
}

} // namespace

// Without a modal form every control may take input. While one is set, only that form and controls
// whose direct parent it is pass, because the test looks one level up and no further.
bool Control::IsInputAllowed() const
{
    HUD* hud = HUD::GetInstance();
    const Control* modal = hud ? hud->GetModalForm() : nullptr;
    return !modal || modal == this || modal == m_parent;
}

bool Control::IsUnderMouse() const
{
    if (!IsEffectivelyVisible())
        return false;
    const Math::Vector2D absolute = GetAbsolutePosition();
    NRectangle hit(absolute.x, absolute.y, m_width, m_height);
    // Mode 1 clips the hit area to the parent's whole visible rectangle, mode 2 to its visible
    // client part, other values not at all. A control at x 90, 20 wide, in a parent visible up to
    // x 100 reacts only from 90 to 100.
    if (m_parent && (m_clipMode == 1 || m_clipMode == 2)) {
        NRectangle clipped;
        if (!Intersect(clipped, hit, m_clipMode == 2 ? m_parent->m_visibleClientRectangle : m_parent->m_visibleRectangle))
            return false;
        hit = clipped;
    }
    const Math::Vector2D mouse = HUD::GetMousePosition();
    return hit.Contains(mouse.x, mouse.y);
}

void Control::Update(float dt)
{
    // Handlers run below may drop the last outside reference to this control; this one keeps it
    // alive until the update returns.
    Core::Ptr<Control> keep(this);
    HUD* hud = HUD::GetInstance();
    Input::Mouse* mouse = Input::GetMouse();

    // The requested child moves to the end of the list, so it updates after its siblings. The
    // request is cleared first, and one for a control that has left the list is dropped.
    if (m_frontChildRequest) {
        Core::Ptr<Control> front = m_frontChildRequest;
        m_frontChildRequest.Reset();
        if (Contains(front.Get())) {
            m_children.erase(std::find(m_children.begin(), m_children.end(), front));
            m_children.push_back(front);
        }
    }
    HUD::DepthCounter() += 1.0f;
    UpdateDepth();
    ApplyPendingRemovals();
    if (m_firstUpdate) {
        FocusFirst();
        CheckFirstRadioButton(*this);
        m_firstUpdate = false;
    }
    m_mouseOver = hud && hud->GetHoverControl() == this;
    m_mousePosition = HUD::GetMousePosition();

    // Only the active root reacts to Tab, so one key press moves the focus one step, not once per
    // nested control.
    if (!m_parent && hud && hud->GetActiveForm() == this && KeyWentDown(Input::KEY_TAB))
        FocusNext();
    if (IsInputAllowed() && m_focused && m_enterClicks && KeyWentDown(Input::KEY_ENTER))
        OnClick();

    const bool hovered = hud && hud->GetHoverControl() == this;
    const bool pressed = hud && hud->GetPressedControl() == this;
    // While another control holds the press, this one gets no enter, leave, hover, move or press,
    // so dragging from one button across a second leaves the second silent.
    const bool free = pressed || !hud || !hud->GetPressedControl();
    if (hovered && free) {
        UpdateCursor();
        // Enter comes before the press check below, so a press and release over the control find
        // m_mouseEntered set, which ReleaseCheck needs for a click.
        if (IsInputAllowed() && m_mouseOver && !m_mouseEntered) {
            m_mouseEntered = true;
            OnMouseEnter();
        }
    }
    if (free && IsInputAllowed() && !m_mouseOver && m_mouseEntered) {
        m_mouseEntered = false;
        OnMouseLeave();
    }
    if (hovered && free) {
        HoverCheck();
        MoveCheck();
        PressCheck();
    }
    // Time runs only while a second click is awaited; past the maximum the wait ends, and the next
    // click counts as a first one again.
    if (m_timeSinceClick > m_maximumDoubleClick) {
        m_awaitingSecondClick = false;
        m_timeSinceClick = 0.0f;
    } else if (m_awaitingSecondClick) {
        m_timeSinceClick += dt;
    }
    if (pressed)
        ReleaseCheck();
    m_previousMousePosition = m_mousePosition;
    // PreUpdate runs before the children, so a form dragged there has moved before its children
    // update.
    PreUpdate(dt);
    // A child that an update removes or destroys stays alive until this pass has passed it.
    const std::vector<Core::Ptr<Control>> children = m_children;
    for (const auto& child : children)
        if (child->m_parent == this)
            child->Update(dt);
    Draw(dt);
    (void)mouse;
}

bool Control::Contains(const Control* child) const
{
    return std::any_of(m_children.begin(), m_children.end(), [child](const auto& entry) { return entry.Get() == child; });
}

void Control::UpdateCursor()
{
    HUD* hud = HUD::GetInstance();
    if (hud && IsInputAllowed() && IsEffectivelyEnabled() && m_mouseOver && hud->GetCursorManager())
        hud->GetCursorManager()->SetCursor(m_cursor.Get());
}

void Control::HoverCheck()
{
    // Hover needs the mouse at rest since the last update; any change of position goes to
    // MoveCheck instead, so one update raises at most one of the two.
    if (IsInputAllowed() && m_mouseOver && m_mousePosition == m_previousMousePosition)
        OnMouseHover();
}

void Control::MoveCheck()
{
    if (!IsInputAllowed() || !m_mouseOver || m_mousePosition == m_previousMousePosition)
        return;
    Input::Mouse* mouse = Input::GetMouse();
    MouseEventArgs args;
    if (mouse && mouse->IsPressed(0))
        args.button = 0;
    else if (ButtonWentDown(mouse, 2))
        args.button = 2;
    else if (ButtonWentDown(mouse, 1))
        args.button = 1;
    else
        args.button = 3;
    args.x = m_mousePosition.x;
    args.y = m_mousePosition.y;
    OnMouseMove(args);
}

void Control::PressCheck()
{
    Input::Mouse* mouse = Input::GetMouse();
    if (!m_mouseOver || !(ButtonWentDown(mouse, 0) || ButtonWentDown(mouse, 1) || ButtonWentDown(mouse, 2)))
        return;
    HUD* hud = HUD::GetInstance();
    Control* modal = hud ? hud->GetModalForm() : nullptr;
    // A press on a blocked control flashes the modal form and leaves before m_pressedInside is
    // set, so its release makes no click.
    if (modal && modal != this && modal != m_parent) {
        hud->FlashModalForm();
        return;
    }
    m_pressedInside = true;
    MouseEventArgs args;
    args.button = ButtonWentDown(mouse, 0) ? 0 : ButtonWentDown(mouse, 1) ? 1 : 2;
    args.x = m_mousePosition.x;
    args.y = m_mousePosition.y;
    OnMouseDown(args);
}

void Control::ReleaseCheck()
{
    HUD* hud = HUD::GetInstance();
    Control* modal = hud ? hud->GetModalForm() : nullptr;
    if (modal && modal != this && modal != m_parent)
        return;
    Input::Mouse* mouse = Input::GetMouse();
    if (!m_pressedInside || !(ButtonReleased(mouse, 0) || ButtonReleased(mouse, 1) || ButtonReleased(mouse, 2)))
        return;
    m_pressedInside = false;
    // A release after the mouse has left still raises OnMouseUp but no click. With limits of 0.05
    // and 0.5, a second release after 0.3 is a double click; after 0.02 it is a plain click, and
    // the wait starts again from zero.
    if (m_mouseEntered) {
        if (m_awaitingSecondClick && m_timeSinceClick >= m_minimumDoubleClick && m_timeSinceClick <= m_maximumDoubleClick) {
            m_awaitingSecondClick = false;
            OnDoubleClick();
            OnAfterDoubleClick();
        } else {
            m_awaitingSecondClick = true;
            OnClick();
            OnAfterClick();
        }
        m_timeSinceClick = 0.0f;
    }
    MouseEventArgs args;
    args.button = ButtonReleased(mouse, 0) ? 0 : ButtonReleased(mouse, 1) ? 1 : 2;
    args.x = m_mousePosition.x;
    args.y = m_mousePosition.y;
    OnMouseUp(args);
}

void Control::OnMouseDown(const MouseEventArgs& args)
{
    HUD* hud = HUD::GetInstance();
    // With m_comboPart set, the press counts for the parent: the parent is activated, and the tab
    // position is the parent's own in the grandparent's order.
    if (m_comboPart) {
        Control* parent = m_parent;
        if (parent && parent->m_parent && parent->m_parent->SelectTabPosition(parent->m_tabIndex))
            parent->m_parent->ApplyTabFocus();
    } else if (!m_parent) {
        if (hud && hud->GetFocusedControl())
            hud->GetFocusedControl()->OnRootPressed();
    } else if (m_parent->SelectTabPosition(m_tabIndex)) {
        m_parent->ApplyTabFocus();
    }
    Control* wanted = m_comboPart ? m_parent : this;
    if (wanted) {
        wanted->Activate();
        if (!wanted->m_parent)
            wanted->RestoreActiveChild();
        else
            wanted->MakeActiveChild();
    }
    RaiseEvent(EventMouseDown, &args);
}

void Control::Activate()
{
    HUD* hud = HUD::GetInstance();
    if (!hud)
        return;
    Control* root = this;
    while (root->m_parent)
        root = root->m_parent;
    if (hud->GetActiveForm() == root)
        return;
    if (hud->FindTopRoot())
        hud->SetFrontRequest(root);
    if (Control* active = hud->GetActiveForm())
        active->KillFocus();
    hud->SetActiveForm(root);
    root->SetFocus();
}

void Control::MakeActiveChild()
{
    if (!IsUsable(*this))
        return;
    if (HUD* hud = HUD::GetInstance())
        hud->SetLastActivatedControl(this);
    if (m_parent)
        m_parent->m_activeChild = this;
}

void Control::RestoreActiveChild()
{
    if (!m_activeChild)
        return;
    // Contains compares addresses without following them, so a pointer to a child that has gone is
    // dropped before it is used.
    if (!Contains(m_activeChild)) {
        m_activeChild = nullptr;
        return;
    }
    if (IsUsable(*m_activeChild)) {
        if (HUD* hud = HUD::GetInstance())
            hud->SetLastActivatedControl(m_activeChild);
    }
}

// --- Focus ---------------------------------------------------------------------------------------

void Control::SetFocus()
{
    if (!IsEffectivelyEnabled())
        return;
    m_focused = true;
    if (HUD* hud = HUD::GetInstance())
        hud->SetFocusedControl(this);
}

void Control::KillFocus()
{
    if (!IsEffectivelyEnabled())
        return;
    m_focused = false;
    HUD* hud = HUD::GetInstance();
    // Cleared only when this control holds the HUD's focus, so a late call can't take it from
    // another control.
    if (hud && hud->GetFocusedControl() == this)
        hud->SetFocusedControl(nullptr);
}

bool Control::AdvanceTabPosition()
{
    // Without this test the loop below would never end when no entry is usable.
    if (std::none_of(m_tabOrder.begin(), m_tabOrder.end(), [](const auto& entry) { return IsUsable(*entry); }))
        return false;
    m_previousTabPosition = m_tabPosition;
    const int count = static_cast<int>(m_tabOrder.size());
    int position = m_tabPosition;
    // Steps past unusable entries and wraps: with three usable entries, 2 goes to 0, and so does
    // -1. If the current entry is the only usable one, the walk returns to it and the result is
    // false.
    do {
        position = position + 1 >= count || position < -1 ? 0 : position + 1;
    } while (!IsUsable(*m_tabOrder[static_cast<std::size_t>(position)]));
    m_tabPosition = position;
    return m_tabPosition != m_previousTabPosition;
}

bool Control::SelectTabPosition(int position)
{
    if (position == m_tabPosition || m_tabOrder.empty() || !IsTabPosition(position) ||
        !IsUsable(*m_tabOrder[static_cast<std::size_t>(position)]))
        return false;
    m_previousTabPosition = m_tabPosition;
    m_tabPosition = position;
    return true;
}

void Control::ApplyTabFocus()
{
    if (!IsTabPosition(m_tabPosition) || !IsUsable(*m_tabOrder[static_cast<std::size_t>(m_tabPosition)]))
        return;
    // The old entry loses the focus before the new one gains it. FocusFirst makes both positions
    // equal, so nothing is killed then.
    if (m_previousTabPosition != m_tabPosition && IsTabPosition(m_previousTabPosition))
        m_tabOrder[static_cast<std::size_t>(m_previousTabPosition)]->KillFocus();
    m_tabOrder[static_cast<std::size_t>(m_tabPosition)]->SetFocus();
}

void Control::FocusFirst()
{
    for (std::size_t i = 0; i < m_tabOrder.size(); ++i) {
        if (IsUsable(*m_tabOrder[i])) {
            m_tabPosition = static_cast<std::int32_t>(i);
            m_previousTabPosition = m_tabPosition;
            m_tabOrder[i]->SetFocus();
            return;
        }
    }
}

void Control::FocusNext()
{
    if (AdvanceTabPosition())
        ApplyTabFocus();
}

} // namespace GUI
