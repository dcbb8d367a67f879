/*
 * Draws a push button from one skin image and turns mouse, focus and enabled events into a state
 * number. The event methods only store the state; the picture follows at the next Draw, where
 * ApplyStateImage looks up the image part for it. Changes of position, size, visibility, colour
 * and opacity are copied to the image when there is one. Save and Load carry the part indices, the
 * state and the image, while the arrow resources are rebuilt by LoadArrows.
 */
#include "gui/Gui_Button.h"

#include <algorithm>

#include "core/Core_File.h"
#include "engine/Engine_BitmapFont.h"
#include "gui/Gui_HUD.h"
#include "gui/Gui_Resources.h"
#include "input/Input_Mouse.h"
#include "renderer/Renderer_TextureCache.h"

namespace GUI {

namespace {

// Registers the factory during static initialization, under the same string that GetClassName
// returns; the two must stay equal.
const Core::ClassRegistration g_buttonRegistration("GUI::Button",
                                                   []() -> Core::Object* { return VW_NEW(Gui_Button) Button(); });

// Replaces the text modulation colour while the button is disabled; the skin image has its own
// disabled part instead.
const Math::Color kDisabledTextColor(172.0f / 255.0f, 168.0f / 255.0f, 153.0f / 255.0f, 1.0f);

} // namespace

Button::Button() : Control(Math::Vector2D(0.0f, 0.0f), Math::Vector2D(64.0f, 64.0f))
{
    HUD* hud = HUD::GetInstance();
    // During a HUD load the button stays without image and arrows, because Load supplies the image
    // and calls LoadArrows itself. This is why other methods test m_image before using it.
    if (hud && hud->IsLoading())
        return;
    SetFont("DefaultFont");
    SetSkin("DefaultButtonSkin");
    m_image = VW_NEW(Gui_Button) GuiImage(GetSkinPath("DefaultButtonSkin"), Math::Point2D(75.0f, 25.0f));
    m_image->SetPosition(Math::Point2D(0.0f, 0.0f));
    m_state = IsFocused() ? StateFocused : StateNormal;
    LoadArrows();
}

Button::~Button() = default;

// Shared by the constructor and Load, since neither the textures nor the render context is written
// by Save.
void Button::LoadArrows()
{
    // Nothing in the toolkit marks a button as part of a composite control, yet every button
    // carries both arrows so that such a control can use any button.
    const Core::String enabled = GetOverlayPath("ComboDown.png");
    const Core::String disabled = GetOverlayPath("ComboDownDisabled.png");
    m_arrowTexture = Renderer::GetTexture(std::string(enabled.data(), enabled.size()), true);
    m_disabledArrowTexture = Renderer::GetTexture(std::string(disabled.data(), disabled.size()), true);
    m_arrowRenderContext = VW_NEW(Gui_Button) ImageRenderContext();
}

// The index table need not follow the state order: by default state 3 (disabled) shows part 4 and
// state 4 (focused) shows part 3.
void Button::ApplyStateImage()
{
    if (m_image && m_state >= 0 && m_state < kStateCount)
        m_image->SetState(m_imageIndex[m_state]);
}

void Button::SetPosition(const Math::Vector2D& position)
{
    // The base goes first so that the absolute position read below already reflects the new one.
    Control::SetPosition(position);
    if (m_image)
        m_image->SetPosition(GetAbsolutePosition());
}

void Button::UpdatePosition()
{
    if (m_image)
        m_image->SetPosition(GetAbsolutePosition());
    Control::UpdatePosition();
}

void Button::SetVisible(bool visible)
{
    Control::SetVisible(visible);
    if (m_image)
        m_image->SetVisible(visible);
}

void Button::SetModulationColor(const Math::Color& color)
{
    Control::SetModulationColor(color);
    if (m_image)
        m_image->SetColor(color);
}

void Button::OnClick()
{
    // A disabled button drops the event here, so the base handler does not run; the other guarded
    // events work the same way.
    if (!Silent())
        Control::OnClick();
}

void Button::OnSpareEvent()
{
    if (!Silent())
        Control::OnSpareEvent();
}

void Button::OnAfterClick()
{
    if (!Silent())
        Control::OnAfterClick();
}

void Button::OnAfterDoubleClick()
{
    if (!Silent())
        Control::OnAfterDoubleClick();
}

void Button::OnMouseEnter()
{
    if (Silent())
        return;
    // Set before the base call, so code run by the base handler already reads the hover state.
    m_state = StateHover;
    Control::OnMouseEnter();
}

void Button::OnMouseHover()
{
    if (!Silent())
        Control::OnMouseHover();
}

void Button::OnMouseLeave()
{
    if (Silent())
        return;
    // A button that keeps the focus goes back to the focused picture when the pointer leaves, not
    // to the normal one.
    m_state = IsFocused() ? StateFocused : StateNormal;
    Control::OnMouseLeave();
}

void Button::OnMouseMove(const MouseEventArgs& args)
{
    if (!Silent())
        Control::OnMouseMove(args);
}

void Button::OnMouseUp(const MouseEventArgs& args)
{
    if (Silent())
        return;
    m_state = StateHover;
    Control::OnMouseUp(args);
}

void Button::OnMouseDown(const MouseEventArgs& args)
{
    if (Silent())
        return;
    m_state = StatePressed;
    Control::OnMouseDown(args);
}

void Button::OnSpareArgsEvent(const MouseEventArgs& args)
{
    Control::OnSpareArgsEvent(args);
}

void Button::OnResize()
{
    if (m_image) {
        m_image->SetWidth(GetWidth());
        m_image->SetHeight(GetHeight());
    }
    Control::OnResize();
}

void Button::OnSkinChanged()
{
    // The new image is built from the old one, which m_image holds until the assignment. When the
    // constructor calls SetSkin there is no image yet, so nothing is replaced.
    if (m_image)
        m_image = VW_NEW(Gui_Button) GuiImage(GetSkinPath(GetSkin()), *m_image);
}

void Button::OnEnabledChanged()
{
    // Uses the same test as Silent, so the disabled picture and the dropped events go together.
    m_state = IsEffectivelyEnabled() ? StateNormal : StateDisabled;
}

void Button::OnOpacityChanged()
{
    if (m_image)
        m_image->SetOpacity(GetOpacity());
}

void Button::SetFocus()
{
    Control::SetFocus();
    // A disabled button still goes through the base focus change but keeps its disabled state.
    if (Silent())
        return;
    HUD* hud = HUD::GetInstance();
    Input::Mouse* mouse = Input::GetMouse();
    // A press on the button focuses it: it keeps showing pressed while the button is held.
    if (hud && hud->GetHoverControl() == this && mouse && mouse->IsPressed(0))
        return;
    m_state = StateFocused;
}

void Button::KillFocus()
{
    Control::KillFocus();
    if (!Silent())
        m_state = StateNormal;
}

void Button::Draw(float)
{
    if (!IsEffectivelyVisible() || !m_image)
        return;
    // Must come before the image is drawn, as state changes reach the image only here.
    ApplyStateImage();
    m_image->SetDepth(GetDepth());
    NRectangle clip;
    // A button without a parent is clipped to the screen; otherwise clip mode 2 selects the
    // parent's client rectangle and other modes its whole visible rectangle.
    if (!GetParent())
        clip = NRectangle(0.0f, 0.0f, static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
    else
        clip = GetClipMode() == 2 ? GetParent()->GetVisibleClientRectangle() : GetParent()->GetVisibleRectangle();
    m_image->Draw(clip);

    GuiGraphics* graphics = GetGuiGraphics();
    if (!graphics)
        return;
    const NRectangle imageRectangle(m_image->GetPosition().x, m_image->GetPosition().y, m_image->GetWidth(),
                                    m_image->GetHeight());
    if (!GetText().empty()) {
        graphics->Reset();
        graphics->SetOpacity(GetOpacity());
        NRectangle textClip;
        // Text is limited to the part of the image inside the clip; if there is none, an empty
        // rectangle hides it.
        if (!Intersect(textClip, imageRectangle, clip))
            textClip = NRectangle(0.0f, 0.0f, 0.0f, 0.0f);
        graphics->SetClipRectangle(textClip);
        graphics->SetColor(IsEffectivelyEnabled() ? GetTextModulationColor() : kDisabledTextColor);
        graphics->SetDepth(GetDepth() + 0.1f);
        graphics->SetFont(GetFont());
        float textWidth = 0.0f;
        float textHeight = 0.0f;
        if (Engine::BitmapFont* font = GetFont())
            font->MeasureString(std::string_view(GetText()), textWidth, textHeight);
        const float lineHeight = GetFont() ? GetFont()->GetLineHeight() : 0.0f;
        float x = imageRectangle.left;
        float y = imageRectangle.bottom;
        // Centres text only when it fits, otherwise it starts at the left edge. With an image 100
        // wide and text 60 wide, x is left + 20, then 2 more from the fixed shift below.
        if (imageRectangle.width > textWidth)
            x += (imageRectangle.width - textWidth) / 2.0f;
        if (imageRectangle.height > lineHeight)
            y += (imageRectangle.height - lineHeight) / 2.0f;
        x += 2.0f;
        m_textOrigin = Math::Vector2D(x, y);
        if (Engine::StringRenderContext* record = GetStringRenderContext()) {
            graphics->PrepareString(*record, x, y, std::string_view(GetText()), GetFont());
            graphics->QueueString(*record);
        }
    }
    if (IsComboPart() && m_arrowRenderContext) {
        Renderer::ITexture* texture = IsEffectivelyEnabled() ? m_arrowTexture.Get() : m_disabledArrowTexture.Get();
        graphics->Reset();
        graphics->SetOpacity(GetOpacity());
        graphics->SetClipRectangle(clip);
        graphics->SetDepth(GetDepth() + 0.01f);
        graphics->SetColor(GetModulationColor());
        const float textureWidth = m_arrowTexture ? static_cast<float>(m_arrowTexture->GetWidth()) : 0.0f;
        // The arrow is a centred square no larger than the button or the enabled texture's width,
        // which also sizes the disabled arrow. A 100 x 24 button with a 16 wide texture gives side
        // 16 at offset (42, 4).
        const float side = std::min({GetWidth(), GetHeight(), textureWidth});
        const Math::Vector2D absolute = GetAbsolutePosition();
        m_arrowRectangle = NRectangle(absolute.x + (GetWidth() - side) / 2.0f, absolute.y + (GetHeight() - side) / 2.0f,
                                      side, side);
        graphics->PrepareImage(*m_arrowRenderContext, TRectangle(m_arrowRectangle), texture);
        graphics->QueueImage(*m_arrowRenderContext);
    }
}

void Button::Save(Core::File& file)
{
    // Load reads in this exact order: base data, five part indices, state, image. Change both
    // together.
    Control::Save(file);
    for (std::int32_t index : m_imageIndex)
        file.WriteInt32(index);
    file.WriteInt32(m_state);
    file.WriteObject(m_image.Get());
}

void Button::Load(Core::File& file)
{
    Control::Load(file);
    for (std::int32_t& index : m_imageIndex)
        file.ReadInt32(index);
    std::int32_t state = 0;
    file.ReadInt32(state);
    GuiImage* image = file.ReadObject<GuiImage>();
    // State and image are held in locals until every check passes, so a refused load leaves those
    // two members as they were; the part indices have already been overwritten.
    if (file.HasFailed())
        return;
    if (state < 0 || state >= kStateCount) {
        file.Fail("Button: saved state outside 0 to 4");
        return;
    }
    if (!image) {
        file.Fail("Button: saved without its image");
        return;
    }
    m_state = state;
    m_image = image;
    LoadArrows();
}

} // namespace GUI
