// The window of the GUI: a control drawn as a skinned frame (caption bar, bottom, left and right
// borders) around a client area filled with a picture, with a caption text, a close button in
// the top-right corner of the caption bar, dragging by the caption bar, an active and an inactive
// colour, a modal mode that takes the input and a blink that asks for the user's attention.
//
// Children are placed relative to the client area, whose origin lies (left border, bottom border)
// from the form's own.
#pragma once

#include "gui/Gui_Button.h"
#include "gui/Gui_Control.h"
#include "gui/Gui_GuiImage.h"

namespace GUI {

class Form : public Control {
public:
    Form();
    ~Form() override;

    const char* GetClassName() const override { return "GUI::Form"; }
    std::size_t GetSize() const override { return sizeof(Form); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    void Save(Core::File& file) override;
    // Refuses a save without its four images; takes the close button back wherever it was (a
    // script may have moved it to another control, destroyed it or left none). The picture name is
    // re-rooted at this install.
    void Load(Core::File& file) override;

    void SetPosition(const Math::Vector2D& position) override;
    void SetVisible(bool visible) override;
    void SetOpacity(float opacity) override { Control::SetOpacity(opacity); }
    void OnMouseMove(const MouseEventArgs& args) override { Control::OnMouseMove(args); }
    void OnMouseUp(const MouseEventArgs& args) override;
    void OnMouseDown(const MouseEventArgs& args) override;
    void OnResize() override;
    void OnSkinChanged() override;
    void PreUpdate(float dt) override;
    void Draw(float dt) override;
    Math::Vector2D GetClientOffset() const override { return Math::Vector2D(m_leftBorderWidth, m_bottomBorderHeight); }
    void UpdatePosition() override;
    void OnOpacityChanged() override;
    void KillFocus() override;
    void UpdateClientRectangle() override;
    // Called by the HUD's AddForm.
    virtual void OnAddedToHud() {}
    // Called before the form closes.
    virtual void OnClose() {}

    void Close();
    void SetModal(bool modal);
    bool GetModal() const { return m_modal; }
    void Flash();
    bool IsBlinking() const { return m_blinking; }
    bool GetBlinkPhase() const { return m_blinkPhase; }
    bool IsDragging() const { return m_dragging; }
    void SetShowOnlyControls(bool value);
    bool GetShowOnlyControls() const { return m_showOnlyControls; }
    void SetCloseButtonVisible(bool value);
    bool GetCloseButtonVisible() const { return m_closeButtonVisible; }
    void SetPicture(std::string_view name);
    const Core::String& GetPicture() const { return m_pictureName; }
    void SetInactiveModulationColor(const Math::Color& color) { m_inactiveModulationColor = color; }
    const Math::Color& GetInactiveModulationColor() const { return m_inactiveModulationColor; }
    void SetCaptionHeight(float value);
    void SetBottomBorderHeight(float value);
    void SetLeftBorderWidth(float value);
    void SetRightBorderWidth(float value);
    float GetCaptionHeight() const { return m_captionHeight; }
    float GetBottomBorderHeight() const { return m_bottomBorderHeight; }
    float GetLeftBorderWidth() const { return m_leftBorderWidth; }
    float GetRightBorderWidth() const { return m_rightBorderWidth; }
    Button* GetCloseButton() const { return m_closeButton.Get(); }
    // Lets go of a close button that is no longer below this form (a script moved it elsewhere or
    // destroyed it): such a button may hold the form in turn, so the HUD's Clear breaks the loop.
    void ReleaseCloseButtonOutside();
    GuiImage* GetCaptionImage() const { return m_captionImage.Get(); }
    GuiImage* GetBottomImage() const { return m_bottomImage.Get(); }
    GuiImage* GetLeftImage() const { return m_leftImage.Get(); }
    GuiImage* GetRightImage() const { return m_rightImage.Get(); }
    ImageRenderContext* GetPictureRenderContext() const { return m_pictureRenderContext.Get(); }
    // The colour the last draw gave the frame.
    const Math::Color& GetFrameColor() const { return m_frameColor; }
    // The caption bar (clipped to the parent's visible client area) holds the GUI mouse position.
    bool IsMouseOnCaption() const;

    int ScriptClose(lua_State* state);
    int ScriptSetModal(lua_State* state);
    int ScriptGetModal(lua_State* state);
    int ScriptSetShowOnlyControls(lua_State* state);
    int ScriptGetShowOnlyControls(lua_State* state);
    int ScriptSetPicture(lua_State* state);
    int ScriptGetPicture(lua_State* state);
    int ScriptSetInactiveModulationColor(lua_State* state);
    int ScriptGetInactiveModulationColor(lua_State* state);
    int ScriptSetCloseButtonVisible(lua_State* state);
    int ScriptGetCloseButtonVisible(lua_State* state);
    int ScriptSetCaptionHeight(lua_State* state);
    int ScriptGetCaptionHeight(lua_State* state);
    int ScriptSetBottomBorderHeight(lua_State* state);
    int ScriptGetBottomBorderHeight(lua_State* state);
    int ScriptSetLeftBorderWidth(lua_State* state);
    int ScriptGetLeftBorderWidth(lua_State* state);
    int ScriptSetRightBorderWidth(lua_State* state);
    int ScriptGetRightBorderWidth(lua_State* state);

    static const char ScriptClassName[];
    static const Core::ScriptMethodRecord<Form> ScriptMethodTable[];

private:
    void OnCloseButtonClick(Control* control, const MouseEventArgs* args);
    void PlaceImages();
    void ResizeImages();
    void LayoutCloseButton();
    void ApplyCloseButtonRule();
    void Relayout();

    Core::Ptr<GuiImage> m_captionImage;
    Core::Ptr<GuiImage> m_bottomImage;
    Core::Ptr<GuiImage> m_leftImage;
    Core::Ptr<GuiImage> m_rightImage;
    Core::Ptr<Button> m_closeButton;
    Core::String m_pictureName;
    Core::Ptr<ImageRenderContext> m_pictureRenderContext;
    Core::Ptr<Renderer::ITexture> m_pictureTexture;
    bool m_closeButtonVisible = true;
    bool m_showOnlyControls = false;
    bool m_blinking = false;
    bool m_blinkPhase = true;
    bool m_modal = false;
    float m_blinkTimer = 0.0f;
    float m_blinkTotal = 0.0f;
    float m_captionHeight = 32.0f;
    float m_bottomBorderHeight = 8.0f;
    float m_leftBorderWidth = 8.0f;
    float m_rightBorderWidth = 8.0f;
    Math::Color m_inactiveModulationColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool m_dragging = false;
    Math::Vector2D m_dragOffset;
    Math::Color m_frameColor;
};

} // namespace GUI
