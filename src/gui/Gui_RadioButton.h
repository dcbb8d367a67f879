// A checkable control drawn as one skin image whose part shows the checked state together with
// the focused, normal, disabled, hover and pressed looks. Radio buttons sharing a parent form a
// group: checking one unchecks the others. When a control's children include radio buttons of
// which none is checked, its first update checks the first enabled one.
#pragma once

#include <memory>
#include <vector>

#include "gui/Gui_Control.h"
#include "gui/Gui_GuiImage.h"

namespace GUI {

class RadioButton;

// A handler of the checked-changed event: a member function of a target object.
class CheckedChangedCallback {
public:
    virtual ~CheckedChangedCallback() = default;
    virtual void Invoke(RadioButton* radioButton) = 0;
};

template <typename Target>
class CheckedChangedMember final : public CheckedChangedCallback {
public:
    using Function = void (Target::*)(RadioButton*);
    CheckedChangedMember(Target* target, Function function) : m_target(target), m_function(function) {}
    void Invoke(RadioButton* radioButton) override { (m_target->*m_function)(radioButton); }

private:
    Target* m_target;
    Function m_function;
};

class RadioButton : public Control {
public:
    RadioButton();
    ~RadioButton() override;

    const char* GetClassName() const override { return "GUI::RadioButton"; }
    std::size_t GetSize() const override { return sizeof(RadioButton); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    void Save(Core::File& file) override;
    // Refuses a save without an image.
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
    void OnResize() override;
    void OnSkinChanged() override;
    void Draw(float dt) override;
    void UpdatePosition() override;
    void OnEnabledChanged() override;
    void OnOpacityChanged() override;
    void SetFocus() override;
    void KillFocus() override;
    virtual void OnCheckedChanged();

    template <typename Target>
    void AddCheckedChangedHandler(Target* target, typename CheckedChangedMember<Target>::Function function)
    {
        if (target && function)
            m_checkedChanged.push_back(std::make_unique<CheckedChangedMember<Target>>(target, function));
    }

    void SetChecked(bool checked);
    bool GetChecked() const { return m_checked; }
    GuiImage* GetImage() const { return m_image.Get(); }

    // The point-table-only "SetPosition" and the two entries of its own.
    int ScriptSetPositionPoint(lua_State* state);
    int ScriptSetChecked(lua_State* state);
    int ScriptGetChecked(lua_State* state);

    static const char ScriptClassName[];
    static const Core::ScriptMethodRecord<RadioButton> ScriptMethodTable[];

private:
    bool Silent() const { return !IsEffectivelyEnabled(); }
    void ShowPart(int unchecked, int checked);

    std::vector<std::unique_ptr<CheckedChangedCallback>> m_checkedChanged;
    Core::Ptr<GuiImage> m_image;
    bool m_checked = false;
};

// The first update of a parent: when its children include radio buttons and none is checked, the
// first effectively enabled one is checked.
void CheckFirstRadioButton(Control& parent);

} // namespace GUI
