/*
 * Builds and runs a window made of four frame images, a close button, a client picture and a
 * caption text. The images are not child controls, so the form itself sizes, places, colours and
 * draws them, while the close button is a child that the form lays out and shows or hides. A press
 * on the caption starts a drag, PreUpdate moves the form with the mouse, and the release ends it.
 * Draw picks the frame colour from the HUD's active form and the blink state. While the HUD loads,
 * the constructor leaves these parts empty and Load supplies them.
 */
#include "gui/Gui_Form.h"

#include <algorithm>

#include "core/Core_File.h"
#include "core/Core_Path.h"
#include "engine/Engine_BitmapFont.h"
#include "gui/Gui_HUD.h"
#include "gui/Gui_Resources.h"
#include "input/Input_Mouse.h"
#include "math/Math_Serialization.h"
#include "renderer/Renderer_TextureCache.h"

namespace GUI {

namespace {

const Core::ClassRegistration g_formRegistration("GUI::Form", []() -> Core::Object* { return VW_NEW(Gui_Form) Form(); });

const Math::Color kActiveColor(2.0f / 255.0f, 106.0f / 255.0f, 254.0f / 255.0f, 1.0f);
const Math::Color kInactiveColor(129.0f / 255.0f, 169.0f / 255.0f, 232.0f / 255.0f, 1.0f);
constexpr float kBlinkStep = 0.1f;
constexpr float kBlinkLength = 0.8f;

// The first four are states of the frame images and the last three are image indices of the close
// button, all within the form's skin.
enum SkinPart { PartCaption = 0, PartLeft = 1, PartRight = 2, PartBottom = 3, PartClose = 4, PartClosePressed = 5, PartCloseHover = 6 };

} // namespace

Form::Form() : Control(Math::Vector2D(0.0f, 0.0f), Math::Vector2D(64.0f, 64.0f))
{
    // A form made during a load gets no images or button here, which is why the layout, opacity
    // and skin methods test for them.
    HUD* hud = HUD::GetInstance();
    if (hud && hud->IsLoading())
        return;
    m_captionHeight = 32.0f;
    m_bottomBorderHeight = m_leftBorderWidth = m_rightBorderWidth = 8.0f;
    m_modal = false;
    SetControlSize(Math::Vector2D(256.0f, 256.0f));
    SetSkin("DefaultFormSkin");
    const Core::String skin = GetSkinPath("DefaultFormSkin");
    const float h = GetHeight();
    m_captionImage = VW_NEW(Gui_Form) GuiImage(skin, Math::Point2D(256.0f, 32.0f));
    m_bottomImage = VW_NEW(Gui_Form) GuiImage(skin, Math::Point2D(256.0f, 8.0f));
    // 40 is the caption's 32 plus the bottom border's 8, so a height of 256 leaves sides of 216.
    m_leftImage = VW_NEW(Gui_Form) GuiImage(skin, Math::Point2D(8.0f, h - 40.0f));
    m_rightImage = VW_NEW(Gui_Form) GuiImage(skin, Math::Point2D(8.0f, h - 40.0f));
    m_captionImage->SetState(PartCaption);
    m_bottomImage->SetState(PartBottom);
    m_leftImage->SetState(PartLeft);
    m_rightImage->SetState(PartRight);

    m_dragging = false;
    m_closeButton = VW_NEW(Gui_Form) Button();
    m_closeButton->SetSkin("DefaultFormSkin");
    m_closeButton->SetNormalImageIndex(PartClose);
    m_closeButton->SetDisabledImageIndex(PartClose);
    m_closeButton->SetFocusedImageIndex(PartClose);
    m_closeButton->SetPressedImageIndex(PartClosePressed);
    m_closeButton->SetHoverImageIndex(PartCloseHover);
    m_closeButton->ApplyStateImage();
    m_closeButton->SetTabStop(false);
    // Mode 1 clips mouse hits to the form's whole visible rectangle. The button lies in the
    // caption, outside the client rectangle that mode 2 would clip to, and couldn't be hit there.
    m_closeButton->SetClipMode(1);
    m_closeButton->SetName("CloseCloseClose");
    m_closeButton->SetEnterClicks(false);
    m_closeButton->AddEventHandler(EventClick, this, &Form::OnCloseButtonClick);
    AddControl(m_closeButton.Get());
    LayoutCloseButton();

    SetPicture(GetSkinFilePath("Gray.png"));

    SetPosition(Math::Vector2D(0.0f, 0.0f));
    SetFont("DefaultFont");
    m_blinkTimer = m_blinkTotal = 0.0f;
    m_closeButtonVisible = true;
    m_showOnlyControls = false;
    m_blinking = false;
    m_blinkPhase = true;
    SetModulationColor(kActiveColor);
    m_inactiveModulationColor = kInactiveColor;
}

Form::~Form() = default;


void Form::OnCloseButtonClick(Control*, const MouseEventArgs*)
{
    Close();
}

void Form::Close()
{
    // Destroy may let go of the last reference to the form, so one is held until it returns.
    // OnClose comes first, while the form has not been destroyed yet.
    Core::Ptr<Control> keep(this);
    OnClose();
    Destroy();
}

// --- Geometry ------------------------------------------------------------------------------------

void Form::UpdateClientRectangle()
{
    const NRectangle& r = GetRectangle();
    // What the frame leaves: a 256 by 256 form with side and bottom borders of 8 and a caption of
    // 32 gets a client area 240 wide and 216 high, starting 8 in from the left and bottom.
    SetClientRectangle(NRectangle(r.left + m_leftBorderWidth, r.bottom + m_bottomBorderHeight,
                                  r.width - m_rightBorderWidth - m_leftBorderWidth,
                                  r.height - m_captionHeight - m_bottomBorderHeight));
}

void Form::PlaceImages()
{
    if (!m_captionImage || !m_bottomImage || !m_leftImage || !m_rightImage)
        return;
    const Math::Vector2D p = GetAbsolutePosition();
    const float w = GetWidth();
    const float h = GetHeight();
    // Positions are bottom-left corners with y upwards. A form at (100, 50), 256 by 256, with the
    // default borders puts the caption at y 50 + 256 - 32 = 274 and the right side at x 348.
    m_captionImage->SetPosition(Math::Point2D(p.x, p.y + h - m_captionHeight));
    m_bottomImage->SetPosition(Math::Point2D(p.x, p.y));
    m_leftImage->SetPosition(Math::Point2D(p.x, p.y + m_bottomBorderHeight));
    m_rightImage->SetPosition(Math::Point2D(p.x + w - m_rightBorderWidth, p.y + m_bottomBorderHeight));
}

void Form::ResizeImages()
{
    if (!m_captionImage || !m_bottomImage || !m_leftImage || !m_rightImage)
        return;
    const float w = GetWidth();
    const float side = GetHeight() - m_captionHeight - m_bottomBorderHeight;
    m_captionImage->SetWidth(w);
    m_captionImage->SetHeight(m_captionHeight);
    m_bottomImage->SetWidth(w);
    m_bottomImage->SetHeight(m_bottomBorderHeight);
    m_leftImage->SetWidth(m_leftBorderWidth);
    m_leftImage->SetHeight(side);
    m_rightImage->SetWidth(m_rightBorderWidth);
    m_rightImage->SetHeight(side);
}

void Form::LayoutCloseButton()
{
    if (!m_closeButton)
        return;
    // Two units less than the caption, held between 2 and 20: a caption of 32 gives 20, one of 12
    // gives 10. For a 256 by 256 form with borders of 8, a side of 20 gives a position of 226 on
    // both axes.
    const float side = std::clamp(m_captionHeight - 2.0f, 2.0f, 20.0f);
    m_closeButton->SetControlSize(Math::Vector2D(side, side));
    m_closeButton->SetPosition(Math::Vector2D(GetWidth() - m_leftBorderWidth - side - 2.0f,
                                              GetHeight() - m_bottomBorderHeight - side - 2.0f));
}

void Form::SetPosition(const Math::Vector2D& position)
{
    Control::SetPosition(position);
    PlaceImages();
}

void Form::UpdatePosition()
{
    PlaceImages();
    Control::UpdatePosition();
}

void Form::OnResize()
{
    ResizeImages();
    LayoutCloseButton();
    SetPosition(GetPosition());
    Control::OnResize();
}

// For a change of border sizes, which alters the images' sizes and the button's place though the
// form keeps its own size.
void Form::Relayout()
{
    SetPosition(GetPosition());
    ResizeImages();
    LayoutCloseButton();
    UpdatePosition();
}

void Form::SetCaptionHeight(float value)
{
    m_captionHeight = value;
    Relayout();
}

void Form::SetBottomBorderHeight(float value)
{
    m_bottomBorderHeight = value;
    Relayout();
}

void Form::SetLeftBorderWidth(float value)
{
    m_leftBorderWidth = value;
    Relayout();
}

void Form::SetRightBorderWidth(float value)
{
    m_rightBorderWidth = value;
    Relayout();
}

// --- Appearance ----------------------------------------------------------------------------------

void Form::ApplyCloseButtonRule()
{
    if (!m_closeButton)
        return;
    // Each of the three setters below works this out afresh, so showing a hidden form doesn't
    // bring back a button that was switched off.
    m_closeButton->SetVisible(IsEffectivelyVisible() && !m_showOnlyControls && m_closeButtonVisible);
}

void Form::SetVisible(bool visible)
{
    Control::SetVisible(visible);
    ApplyCloseButtonRule();
}

void Form::SetShowOnlyControls(bool value)
{
    m_showOnlyControls = value;
    ApplyCloseButtonRule();
}

void Form::SetCloseButtonVisible(bool value)
{
    m_closeButtonVisible = value;
    ApplyCloseButtonRule();
}

void Form::OnSkinChanged()
{
    // The new images are made, and the close button takes the skin (whole or not at all), before
    // the form's images change: memory that is refused leaves the form as it was.
    Core::Ptr<GuiImage> images[4];
    if (m_captionImage && m_bottomImage && m_leftImage && m_rightImage) {
        const Core::String skin = GetSkinPath(GetSkin());
        images[0] = VW_NEW(Gui_Form) GuiImage(skin, *m_captionImage);
        images[1] = VW_NEW(Gui_Form) GuiImage(skin, *m_bottomImage);
        images[2] = VW_NEW(Gui_Form) GuiImage(skin, *m_leftImage);
        images[3] = VW_NEW(Gui_Form) GuiImage(skin, *m_rightImage);
    }
    if (m_closeButton)
        m_closeButton->SetSkin(GetSkin());
    if (images[0]) {
        m_captionImage = std::move(images[0]);
        m_bottomImage = std::move(images[1]);
        m_leftImage = std::move(images[2]);
        m_rightImage = std::move(images[3]);
    }
    SetPosition(GetPosition());
}

void Form::OnOpacityChanged()
{
    const float opacity = GetOpacity();
    for (GuiImage* image : {m_captionImage.Get(), m_bottomImage.Get(), m_leftImage.Get(), m_rightImage.Get()})
        if (image)
            image->SetOpacity(opacity);
    if (m_closeButton)
        m_closeButton->SetOpacity(opacity);
}

void Form::SetPicture(std::string_view name)
{
    // The name, the picture and its context are had before any changes: memory that is refused
    // leaves the form as it was.
    Core::String pictureName(name);
    // An empty name gives a null texture but still a render context, so Draw goes on preparing and
    // queuing the picture record without a texture.
    Core::Ptr<Renderer::ITexture> texture = name.empty() ? nullptr : Renderer::GetTexture(std::string(name), true);
    Core::Ptr<ImageRenderContext> context(VW_NEW(Gui_Form) ImageRenderContext());
    m_pictureName = std::move(pictureName);
    m_pictureTexture = std::move(texture);
    m_pictureRenderContext = std::move(context);
}

// --- Focus, modality and blink ---------------------------------------------------------------------

void Form::KillFocus()
{
    // Activate calls this on the form that stops being active. It passes the call on to the direct
    // children, so that an enabled one holding the HUD's focus gives it up. A disabled form does
    // nothing.
    if (!IsEffectivelyEnabled())
        return;
    ResetTabPositions();
    // By index, each child held while its own runs, and without a copy of the list: nothing is
    // allocated, since a focus change is the last step of changes that are whole or not at all (a
    // form's addition to the HUD).
    for (std::size_t i = 0; i < GetChildren().size(); ++i) {
        const Core::Ptr<Control> child = GetChildren()[i];
        child->KillFocus();
    }
}

void Form::SetModal(bool modal)
{
    if (modal == m_modal)
        return;
    m_modal = modal;
    HUD* hud = HUD::GetInstance();
    if (!hud)
        return;
    if (modal) {
        if (auto* previous = dynamic_cast<Form*>(hud->GetModalForm()); previous && previous != this)
            previous->m_modal = false;
        hud->SetModalForm(this);
    } else if (hud->GetModalForm() == this) {
        hud->SetModalForm(nullptr);
    }
}

void Form::Flash()
{
    HUD* hud = HUD::GetInstance();
    // A second call during a blink changes nothing. The timers aren't set here, because Draw
    // leaves them at zero when a blink ends.
    if (hud && hud->GetActiveForm() == this && !m_blinking)
        m_blinking = true;
}

// --- Dragging ------------------------------------------------------------------------------------

bool Form::IsMouseOnCaption() const
{
    const Math::Vector2D p = GetAbsolutePosition();
    NRectangle bar(p.x, p.y + GetHeight() - m_captionHeight, GetWidth(), m_captionHeight);
    // The parent's visible client area cuts the bar, so a hidden part of the caption can't start a
    // drag.
    if (Control* parent = GetParent()) {
        NRectangle clipped;
        if (!Intersect(clipped, bar, parent->GetVisibleClientRectangle()))
            return false;
        bar = clipped;
    }
    const Math::Vector2D mouse = HUD::GetMousePosition();
    return bar.Contains(mouse.x, mouse.y);
}

void Form::OnMouseDown(const MouseEventArgs& args)
{
    if (IsMouseOnCaption() && !m_showOnlyControls) {
        m_dragging = true;
        // The offset stays fixed for the whole drag: with the form at (100, 50) and the mouse at
        // (130, 290) it is (30, 240), so a mouse at (150, 300) moves the form to (120, 60).
        m_dragOffset = HUD::GetMousePosition() - GetPosition();
    } else {
        m_dragging = false;
        m_dragOffset = Math::Vector2D(0.0f, 0.0f);
    }
    Control::OnMouseDown(args);
}

void Form::OnMouseUp(const MouseEventArgs& args)
{
    if (m_dragging) {
        m_dragging = false;
        m_dragOffset = Math::Vector2D(0.0f, 0.0f);
    }
    Control::OnMouseUp(args);
}

void Form::PreUpdate(float)
{
    if (!m_dragging)
        return;
    // The caption is not tested again, so a fast mouse that runs ahead of the form keeps the drag
    // until OnMouseUp.
    Input::Mouse* mouse = Input::GetMouse();
    if (mouse && mouse->IsMoved())
        SetPosition(HUD::GetMousePosition() - m_dragOffset);
}

// --- Drawing -------------------------------------------------------------------------------------

void Form::Draw(float dt)
{
    // Only the form's own drawing is left out; child controls draw through their own Update.
    if (m_showOnlyControls || !IsEffectivelyVisible())
        return;
    if (!m_captionImage || !m_bottomImage || !m_leftImage || !m_rightImage)
        return;
    HUD* hud = HUD::GetInstance();
    const bool active = hud && hud->GetActiveForm() == this;
    Math::Color color = active ? GetModulationColor() : m_inactiveModulationColor;
    // Blink time advances only while the form is active, so losing that place pauses the blink.
    // With frames of 0.06 the colour flips on every second frame (0.12 > 0.1), and the blink ends
    // on the fourteenth (0.84 > 0.8). The phase starts true, so the inactive colour shows first.
    if (active && m_blinking) {
        m_blinkTimer += dt;
        if (m_blinkTimer > kBlinkStep) {
            m_blinkTimer = 0.0f;
            m_blinkPhase = !m_blinkPhase;
        }
        color = m_blinkPhase ? m_inactiveModulationColor : GetModulationColor();
        m_blinkTotal += dt;
        if (m_blinkTotal > kBlinkLength) {
            m_blinkTotal = m_blinkTimer = 0.0f;
            color = GetModulationColor();
            m_blinking = false;
            m_blinkPhase = true;
        }
    }
    m_frameColor = color;
    const NRectangle clip = GetParent() ? GetParent()->GetClientRectangle()
                                        : NRectangle(0.0f, 0.0f, static_cast<float>(GetScreenWidth()),
                                                     static_cast<float>(GetScreenHeight()));
    for (GuiImage* image : {m_captionImage.Get(), m_bottomImage.Get(), m_leftImage.Get(), m_rightImage.Get()}) {
        image->SetDepth(GetDepth());
        image->SetColor(color);
        image->Draw(clip);
    }
    GuiGraphics* graphics = GetGuiGraphics();
    if (!graphics)
        return;
    if (m_pictureRenderContext) {
        graphics->Reset();
        // The picture borrows the caption image's opacity, which OnOpacityChanged sets from the
        // form's.
        graphics->SetOpacity(m_captionImage->GetOpacity());
        graphics->SetDepth(GetDepth());
        graphics->PrepareImage(*m_pictureRenderContext, TRectangle(GetVisibleClientRectangle()), m_pictureTexture.Get());
        graphics->QueueImage(*m_pictureRenderContext);
    }
    if (!GetText().empty()) {
        const NRectangle caption(m_captionImage->GetPosition().x, m_captionImage->GetPosition().y,
                                 m_captionImage->GetWidth(), m_captionImage->GetHeight());
        graphics->Reset();
        graphics->SetClipRectangle(caption);
        graphics->SetFont(GetFont());
        graphics->SetDepth(GetDepth() + 0.1f);
        graphics->SetColor(GetTextModulationColor());
        const float lineHeight = GetFont() ? GetFont()->GetLineHeight() : 0.0f;
        float y = caption.bottom;
        // Centres the line in the caption: a height of 32 and a line of 20 lift the text by 6. A
        // taller line starts at the caption's bottom edge.
        if (lineHeight < m_captionHeight)
            y += (m_captionHeight - lineHeight) / 2.0f;
        if (Engine::StringRenderContext* record = GetStringRenderContext()) {
            graphics->PrepareString(*record, caption.left, y, std::string_view(GetText()), GetFont());
            graphics->QueueString(*record);
        }
    }
}

// --- Save and load -------------------------------------------------------------------------------

void Form::Save(Core::File& file)
{
    // Load reads these values back in this same order, so a field added or moved here must change
    // there too.
    Control::Save(file);
    file.WriteObject(m_captionImage.Get());
    file.WriteObject(m_bottomImage.Get());
    file.WriteObject(m_leftImage.Get());
    file.WriteObject(m_rightImage.Get());
    file.WriteObject(m_closeButton.Get());
    Core::WriteString(file, Core::ToSavedResourceName(m_pictureName));
    file.WriteBool(m_closeButtonVisible);
    file.WriteBool(m_showOnlyControls);
    file.WriteBool(m_blinking);
    file.WriteBool(m_blinkPhase);
    file.WriteBool(m_modal);
    file.WriteFloat(m_blinkTimer);
    file.WriteFloat(m_blinkTotal);
    file.WriteFloat(m_captionHeight);
    file.WriteFloat(m_bottomBorderHeight);
    file.WriteFloat(m_leftBorderWidth);
    file.WriteFloat(m_rightBorderWidth);
    Math::Write(file, m_inactiveModulationColor);
    file.WriteBool(m_dragging);
    Math::Write(file, m_dragOffset);
}

void Form::Load(Core::File& file)
{
    Control::Load(file);
    // Held in locals until all four are known to be there, so a save without them leaves the
    // form's own images in place.
    GuiImage* images[4] = {};
    for (GuiImage*& image : images)
        image = file.ReadObject<GuiImage>();
    Button* closeButton = file.ReadObject<Button>();
    Core::String pictureName;
    Core::ReadString(file, pictureName);
    file.ReadBool(m_closeButtonVisible);
    file.ReadBool(m_showOnlyControls);
    file.ReadBool(m_blinking);
    file.ReadBool(m_blinkPhase);
    file.ReadBool(m_modal);
    file.ReadFloat(m_blinkTimer);
    file.ReadFloat(m_blinkTotal);
    file.ReadFloat(m_captionHeight);
    file.ReadFloat(m_bottomBorderHeight);
    file.ReadFloat(m_leftBorderWidth);
    file.ReadFloat(m_rightBorderWidth);
    Math::Read(file, m_inactiveModulationColor);
    file.ReadBool(m_dragging);
    if (!Math::Read(file, m_dragOffset))
        return;
    for (GuiImage* image : images) {
        if (!image) {
            file.Fail("Form: saved without its frame images");
            return;
        }
    }
    m_captionImage = images[0];
    m_bottomImage = images[1];
    m_leftImage = images[2];
    m_rightImage = images[3];
    // May be null, unlike the images. The constructor's click handler isn't there for a form made
    // during a load, so one is added below.
    m_closeButton = closeButton;
    Core::String rerooted;
    if (pictureName.empty() || !RerootResourcePath(pictureName, rerooted))
        rerooted.clear();
    SetPicture(rerooted);
    // Whatever close button the form held is taken back as it was saved: its own child, a button
    // a script moved to another control, one a script destroyed, or none.
    if (m_closeButton)
        m_closeButton->AddEventHandler(EventClick, this, &Form::OnCloseButtonClick);
}

void Form::ReleaseCloseButtonOutside()
{
    // A button inside a nested control still counts as the form's. Once it lies outside, the
    // reference is dropped, so that layout, skin, opacity and visibility changes no longer reach
    // it.
    if (m_closeButton && !IsAncestorOf(m_closeButton.Get()))
        m_closeButton.Reset();
}

} // namespace GUI
