// A form the HUD tests use where a plain panel would do.
#pragma once

#include "gui/Gui_Form.h"

namespace GuiTest {

// A form with no frame, caption or close button in sight, whose client area is its whole
// rectangle: its children sit where they would on a bare panel. The hidden close button is still
// its first child.
inline Core::Ptr<GUI::Form> MakeBareForm(float x, float y, float w, float h)
{
    Core::Ptr<GUI::Form> form(VW_NEW(Test) GUI::Form());
    form->SetShowOnlyControls(true);
    form->SetCaptionHeight(0.0f);
    form->SetBottomBorderHeight(0.0f);
    form->SetLeftBorderWidth(0.0f);
    form->SetRightBorderWidth(0.0f);
    form->SetControlSize(Math::Vector2D(w, h));
    form->SetPosition(Math::Vector2D(x, y));
    return form;
}

} // namespace GuiTest
