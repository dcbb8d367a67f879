// A push button: one skin image whose part follows a five-state machine (normal, pressed, hover,
// disabled, focused), its text centred on it and, for a button that is part of a composite
// control, a drop-down arrow. Its events run only while it is effectively enabled, except the
// double click, the spare event with arguments and the resize event.
#pragma once

#include <cstdint>

#include "gui/Gui_Control.h"
#include "gui/Gui_GuiImage.h"
#include "renderer/Renderer_ITexture.h"

namespace GUI {

class Button : public Control {
public:
    enum State : std::int32_t { StateNormal, StatePressed, StateHover, StateDisabled, StateFocused, kStateCount };

    Button();
    ~Button() override;

    const char* GetClassName() const override { return "GUI::Button"; }
    std::size_t GetSize() const override { return sizeof(Button); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    void Save(Core::File& file) override;
    // Refuses a state outside 0 to 4 and a save without an image.
    void Load(Core::File& file) override;

    void SetPosition(const Math::Vector2D& position) override;
    void SetVisible(bool visible) override;
    void SetModulationColor(const Math::Color& color) override;
    void OnClick() override;
    void OnSpareEvent() override;
    void OnAfterClick() override;
    void OnAfterDoubleClick() override;
    void OnMouseEnter() override;
    void OnMouseHover() override;
    void OnMouseLeave() override;
    void OnMouseMove(const MouseEventArgs& args) override;
    void OnMouseUp(const MouseEventArgs& args) override;
    void OnMouseDown(const MouseEventArgs& args) override;
    void OnSpareArgsEvent(const MouseEventArgs& args) override;
    void OnResize() override;
    void OnSkinChanged() override;
    void Draw(float dt) override;
    void UpdatePosition() override;
    void OnEnabledChanged() override;
    void OnOpacityChanged() override;
    void SetFocus() override;
    void KillFocus() override;

    void SetNormalImageIndex(int index) { m_imageIndex[StateNormal] = index; }
    void SetPressedImageIndex(int index) { m_imageIndex[StatePressed] = index; }
    void SetHoverImageIndex(int index) { m_imageIndex[StateHover] = index; }
    void SetDisabledImageIndex(int index) { m_imageIndex[StateDisabled] = index; }
    void SetFocusedImageIndex(int index) { m_imageIndex[StateFocused] = index; }
    int GetImageIndex(int state) const { return state >= 0 && state < kStateCount ? m_imageIndex[state] : -1; }
    void ApplyStateImage();
    int GetState() const { return m_state; }
    GuiImage* GetImage() const { return m_image.Get(); }
    ImageRenderContext* GetArrowRenderContext() const { return m_arrowRenderContext.Get(); }
    // Where the last draw put the text (GUI coordinates).
    const Math::Vector2D& GetTextOrigin() const { return m_textOrigin; }
    const NRectangle& GetArrowRectangle() const { return m_arrowRectangle; }

    static const char ScriptClassName[];
    static const Core::ScriptMethodRecord<Button> ScriptMethodTable[];

private:
    bool Silent() const { return !IsEffectivelyEnabled(); }
    void LoadArrows();

    std::int32_t m_imageIndex[kStateCount] = {0, 1, 2, 4, 3};
    std::int32_t m_state = StateNormal;
    Core::Ptr<GuiImage> m_image;
    Core::Ptr<ImageRenderContext> m_arrowRenderContext;
    Core::Ptr<Renderer::ITexture> m_arrowTexture;
    Core::Ptr<Renderer::ITexture> m_disabledArrowTexture;
    Math::Vector2D m_textOrigin;
    NRectangle m_arrowRectangle;
};

} // namespace GUI
