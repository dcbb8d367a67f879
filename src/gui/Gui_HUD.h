// The root of the GUI: the one HUD the game owns. It holds the top-level forms, the graphics
// object and the cursor manager (both published for the controls), the default cursor, and the
// seven pointers that say which control is active, last activated, focused, pressed, hovered,
// asked to the front and modal.
//
// Each frame, after the input devices were polled: Update (controls handle their input and queue
// their images and texts in the render queue's HUD list), then, last in the frame, Render (the
// queue draws that list by depth). Structural changes (removed forms, destroyed controls) wait
// for the next update. Hover and pressed are computed after the controls were updated, so a
// control works with those of the previous frame.
#pragma once

#include "core/Core_ScriptLife.h"
#include <memory>
#include <string_view>
#include <vector>

#include "gui/Gui_Control.h"
#include "gui/Gui_Cursor.h"
#include "gui/Gui_Graphics.h"

struct lua_State;

namespace Core {
class File;
}

namespace GUI {

class Form;

class HUD {
public:
    HUD();
    virtual ~HUD();
    HUD(const HUD&) = delete;
    HUD& operator=(const HUD&) = delete;

    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);

    // The HUD made last (null once it is gone).
    static HUD* GetInstance();
    // The depth counter: set to 0 once per update, each control's update adds 1 and takes it.
    static float& DepthCounter();

    void Update(float dt);
    void Render();
    void Clear();

    // Refuses a form that has a parent or is already in the list; an added form hears
    // OnAddedToHud and is activated.
    void AddForm(Form* form);
    void RemoveForm(Form* form);
    Form* GetForm(int index) const;
    Form* GetForm(std::string_view name) const;
    int GetFormCount() const { return static_cast<int>(m_forms.size()); }

    void RegisterControl(Control* control);
    // Makes room for one more control, so that the next RegisterControl allocates nothing.
    void ReserveControl();
    void UnregisterControl(Control* control);
    void ForgetControl(Control* control);
    void ScheduleDestroy(Control* control);
    void SetModalForm(Control* form);
    // Starts the modal form's blink (a press outside it).
    void FlashModalForm();

    void ShowCursor(bool visible) { m_cursorVisible = visible; }
    bool IsCursorVisible() const { return m_cursorVisible; }
    bool IsLoading() const { return m_loading; }
    bool IsSystemCursorShown() const { return m_systemCursorShown; }

    Control* GetActiveForm() const { return m_activeForm; }
    void SetActiveForm(Control* control) { m_activeForm = control; }
    Control* GetLastActivatedControl() const { return m_lastActivated; }
    void SetLastActivatedControl(Control* control) { m_lastActivated = control; }
    Control* GetFocusedControl() const { return m_focused; }
    void SetFocusedControl(Control* control) { m_focused = control; }
    Control* GetPressedControl() const { return m_pressed; }
    Control* GetHoverControl() const { return m_hover; }
    Control* GetModalForm() const { return m_modal; }
    Control* GetFrontRequest() const { return m_frontRequest; }
    void SetFrontRequest(Control* control) { m_frontRequest = control; }
    const std::vector<Control*>& GetAllControls() const { return m_allControls; }
    GuiGraphics& GetGraphics() { return *m_graphics; }
    CursorManager* GetCursorManager() const { return m_cursorManager.Get(); }
    Cursor* GetDefaultCursor() const { return m_defaultCursor.Get(); }

    // The saved-game record. Load checks the tree as a whole (top-level entries are forms without
    // parent, every child's parent its lister, no control reached twice, every listed control and
    // pointer in the tree) and refuses anything else; a refused load leaves the HUD cleared, never
    // half-built, and releases every control it read.
    void Save(Core::File& file);
    bool Load(Core::File& file);

    Control* FindHoverControl() const;
    Control* FindTopRoot() const;
    // The GUI mouse position (0, 0 without a mouse).
    static Math::Vector2D GetMousePosition();

    bool IsForm(const Control* control) const;

    // Script bindings (the "HUD" table).
    int ScriptShowCursor(lua_State* state);
    int ScriptIsCursorVisible(lua_State* state);
    int ScriptAddForm(lua_State* state);
    int ScriptGetForm(lua_State* state);
    int ScriptIsLoading(lua_State* state);
    static const char ScriptClassName[];
    static const Core::ScriptMethodRecord<HUD> ScriptMethodTable[];

private:

    std::vector<Core::Ptr<Form>> m_forms;
    std::vector<Core::Ptr<Form>> m_pendingRemovals;
    std::vector<Control*> m_allControls;
    // Held by reference while they wait, so that a parent destroyed earlier in the same pass
    // cannot free one under the list.
    std::vector<Core::Ptr<Control>> m_pendingDestroys;
    std::unique_ptr<GuiGraphics> m_graphics;
    Core::Ptr<CursorManager> m_cursorManager;
    Core::Ptr<Cursor> m_defaultCursor;
    Control* m_activeForm = nullptr;
    Control* m_lastActivated = nullptr;
    Control* m_focused = nullptr;
    Control* m_pressed = nullptr;
    Control* m_hover = nullptr;
    Control* m_frontRequest = nullptr;
    Control* m_modal = nullptr;
    bool m_cursorVisible = true;
    bool m_systemCursorShown = false;
    bool m_loading = false;
public:
    // The life of this HUD's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

} // namespace GUI
