/*
 * Turns control events into one of ten parts of a skin image and keeps a radio group down to one
 * checked button. Mouse, focus and enable events choose a pair of parts, and m_checked decides
 * which of the two is shown. Draw hands the image its depth and clip rectangle, while the
 * position, size, colour and opacity overrides copy the control's values to it. Input events are
 * dropped while the button is not effectively enabled.
 */
#include "gui/Gui_RadioButton.h"

#include "core/Core_File.h"
#include "gui/Gui_HUD.h"
#include "gui/Gui_Resources.h"

namespace GUI {

namespace {

const Core::ClassRegistration g_radioButtonRegistration(
    "GUI::RadioButton", []() -> Core::Object* { return VW_NEW(Gui_RadioButton) RadioButton(); });

} // namespace

RadioButton::RadioButton() : Control(Math::Vector2D(0.0f, 0.0f), Math::Vector2D(64.0f, 64.0f))
{
    // During a load the constructor stops here with m_image null; Load supplies the image and the
    // checked flag. This is why the other methods test m_image first.
    HUD* hud = HUD::GetInstance();
    if (hud && hud->IsLoading())
        return;
    // Size and skin can be set before the image exists, because OnResize and OnSkinChanged leave a
    // null image alone.
    SetControlSize(Math::Vector2D(13.0f, 13.0f));
    m_checked = false;
    SetSkin("DefaultRadioButtonSkin");
    m_image = VW_NEW(Gui_RadioButton) GuiImage(GetSkinPath("DefaultRadioButtonSkin"), Math::Point2D(13.0f, 13.0f));
    m_image->SetPosition(Math::Point2D(0.0f, 0.0f));
    if (IsFocused())
        ShowPart(0, 5);
    else
        ShowPart(1, 6);
}

RadioButton::~RadioButton() = default;

// The pairs are 0/5 focused, 1/6 normal, 2/7 disabled, 3/8 hover and 4/9 pressed, so the checked
// part is the unchecked one plus 5.
void RadioButton::ShowPart(int unchecked, int checked)
{
    if (m_image)
        m_image->SetState(m_checked ? checked : unchecked);
}

void RadioButton::OnCheckedChanged()
{
    // A handler may drop the last outside reference to this button; this one keeps it alive until
    // the loop ends.
    Core::Ptr<Control> keep(this);
    // Handlers added during the loop wait for the next event, and the second test in the loop
    // stops it if the list shrinks.
    const std::size_t count = m_checkedChanged.size();
    for (std::size_t i = 0; i < count && i < m_checkedChanged.size(); ++i)
        m_checkedChanged[i]->Invoke(this);
}

// Only a change from unchecked to checked raises the event and clears the group. With A checked,
// B.SetChecked(true) sets B, runs B's handlers while A is still checked, then calls
// A.SetChecked(false). That call takes the else branch, so it raises no event and goes no deeper.
void RadioButton::SetChecked(bool checked)
{
    if (!m_checked && checked) {
        m_checked = true;
        OnCheckedChanged();
        if (Control* parent = GetParent()) {
            // A copy holding references, so changes to the parent's child list cannot upset the
            // loop.
            const std::vector<Core::Ptr<Control>> siblings = parent->GetChildren();
            for (const auto& sibling : siblings) {
                auto* radio = dynamic_cast<RadioButton*>(sibling.Get());
                if (radio && radio != this && radio->m_checked)
                    radio->SetChecked(false);
            }
        }
    } else {
        m_checked = checked;
    }
    if (IsFocused())
        ShowPart(0, 5);
    else if (!IsEffectivelyEnabled())
        ShowPart(2, 7);
    else
        ShowPart(1, 6);
}

void RadioButton::SetPosition(const Math::Vector2D& position)
{
    Control::SetPosition(position);
    if (m_image)
        m_image->SetPosition(GetAbsolutePosition());
}

void RadioButton::UpdatePosition()
{
    if (m_image)
        m_image->SetPosition(GetAbsolutePosition());
    Control::UpdatePosition();
}

void RadioButton::SetVisible(bool visible)
{
    Control::SetVisible(visible);
    if (m_image)
        m_image->SetVisible(visible);
}

void RadioButton::SetModulationColor(const Math::Color& color)
{
    Control::SetModulationColor(color);
    if (m_image)
        m_image->SetColor(color);
}

void RadioButton::OnClick()
{
    if (Silent())
        return;
    // A click can check but not uncheck, and the state is settled before the base class handles
    // the click.
    SetChecked(true);
    Control::OnClick();
}

void RadioButton::OnSpareEvent()
{
    if (!Silent())
        Control::OnSpareEvent();
}

void RadioButton::OnAfterClick()
{
    if (!Silent())
        Control::OnAfterClick();
}

void RadioButton::OnAfterDoubleClick()
{
    if (!Silent())
        Control::OnAfterDoubleClick();
}

void RadioButton::OnMouseEnter()
{
    if (Silent())
        return;
    ShowPart(3, 8);
    Control::OnMouseEnter();
}

void RadioButton::OnMouseHover()
{
    if (!Silent())
        Control::OnMouseHover();
}

void RadioButton::OnMouseLeave()
{
    if (Silent())
        return;
    if (IsFocused())
        ShowPart(0, 5);
    else
        ShowPart(1, 6);
    Control::OnMouseLeave();
}

void RadioButton::OnMouseMove(const MouseEventArgs& args)
{
    if (!Silent())
        Control::OnMouseMove(args);
}

void RadioButton::OnMouseUp(const MouseEventArgs& args)
{
    if (Silent())
        return;
    ShowPart(3, 8);
    Control::OnMouseUp(args);
}

void RadioButton::OnMouseDown(const MouseEventArgs& args)
{
    if (Silent())
        return;
    ShowPart(4, 9);
    Control::OnMouseDown(args);
}

void RadioButton::OnResize()
{
    if (m_image) {
        m_image->SetWidth(GetWidth());
        m_image->SetHeight(GetHeight());
    }
    Control::OnResize();
}

void RadioButton::OnSkinChanged()
{
    // The new image is built from the old one before the assignment releases it.
    if (m_image)
        m_image = VW_NEW(Gui_RadioButton) GuiImage(GetSkinPath(GetSkin()), *m_image);
}

void RadioButton::OnEnabledChanged()
{
    if (IsEffectivelyEnabled())
        ShowPart(1, 6);
    else
        ShowPart(2, 7);
}

void RadioButton::OnOpacityChanged()
{
    if (m_image)
        m_image->SetOpacity(GetOpacity());
}

void RadioButton::SetFocus()
{
    Control::SetFocus();
    if (!Silent())
        ShowPart(0, 5);
}

void RadioButton::KillFocus()
{
    Control::KillFocus();
    if (!Silent())
        ShowPart(1, 6);
}

void RadioButton::Draw(float)
{
    if (!IsEffectivelyVisible() || !m_image)
        return;
    m_image->SetDepth(GetDepth());
    m_image->Draw(GetClipRectangle());
}

void RadioButton::Save(Core::File& file)
{
    Control::Save(file);
    file.WriteObject(m_image.Get());
    file.WriteBool(m_checked);
}

// Reads in the order Save wrote: base, image, flag. The members are assigned only after both
// checks passed.
void RadioButton::Load(Core::File& file)
{
    Control::Load(file);
    GuiImage* image = file.ReadObject<GuiImage>();
    bool checked = false;
    file.ReadBool(checked);
    if (file.HasFailed())
        return;
    if (!image) {
        file.Fail("RadioButton: saved without its image");
        return;
    }
    m_image = image;
    m_checked = checked;
}

// The whole list must be scanned, since a checked button may follow the first enabled one. With A
// disabled and B and C enabled, none checked, B is chosen; SetChecked runs after the loop, so its
// handlers cannot disturb the iteration.
void CheckFirstRadioButton(Control& parent)
{
    RadioButton* first = nullptr;
    for (const auto& child : parent.GetChildren()) {
        auto* radio = dynamic_cast<RadioButton*>(child.Get());
        if (!radio)
            continue;
        if (radio->GetChecked())
            return;
        if (!first && radio->IsEffectivelyEnabled())
            first = radio;
    }
    if (first)
        first->SetChecked(true);
}

} // namespace GUI
