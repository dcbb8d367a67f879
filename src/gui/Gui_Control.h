// The base of every GUI element: a rectangle in GUI coordinates with a position relative to its
// parent's client area, a tree of children, appearance settings, state flags, thirteen event
// handler lists, a tab order over its children and its own save format.
//
// Ownership: a parent holds its children by reference; the HUD's all-controls list and its seven
// control pointers do not, so a control that leaves the HUD or dies is forgotten by the HUD. The
// last added child and the active child are cleared when that child leaves or dies, and the user
// data is held by reference, so no destroyed object is ever written to a save or pushed to a
// script. A control has one parent: adding it to another detaches it first, and adding an
// ancestor (a cycle) is refused.
//
// Every frame the HUD updates each form; a control's update handles the mouse and the keyboard,
// then updates its children and draws itself, so depth is the order of update for drawing and
// hit testing alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/Core_Object.h"
#include "core/Core_Script.h"
#include "core/Core_String.h"
#include "engine/Engine_ScreenObject.h"
#include "gui/Gui_Cursor.h"
#include "gui/Gui_Rectangle.h"
#include "math/Math_Color.h"
#include "math/Math_Vector2D.h"

namespace Engine {
class BitmapFont;
}

namespace GUI {

class Control;

// The events, in handler-list order.
enum ControlEvent : int {
    EventClick,
    EventDoubleClick,
    EventSpare,
    EventAfterClick,
    EventAfterDoubleClick,
    EventMouseEnter,
    EventMouseHover,
    EventMouseLeave,
    EventMouseMove,
    EventMouseUp,
    EventMouseDown,
    EventSpareArgs,
    EventResize,
    kControlEventCount
};

// Button 0 left, 1 middle, 2 right, 3 none; the position is the GUI mouse position of the update.
struct MouseEventArgs {
    std::int32_t button = 3;
    std::int32_t unused1 = 0;
    std::int32_t unused2 = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// A handler: a member function of a target object, called with the control that raised the event
// and, for the mouse events with arguments, the argument record (null otherwise).
class EventCallback {
public:
    virtual ~EventCallback() = default;
    virtual void Invoke(Control* control, const MouseEventArgs* args) = 0;
    // Same target and same member function.
    virtual bool IsSameAs(const EventCallback& other) const = 0;
};

template <typename Target, typename Argument = Control*>
class MemberFunction1Param final : public EventCallback {
public:
    using Function = void (Target::*)(Argument, const MouseEventArgs*);

    MemberFunction1Param(Target* target, Function function) : m_target(target), m_function(function) {}
    void Invoke(Control* control, const MouseEventArgs* args) override
    {
        if (m_function)
            (m_target->*m_function)(control, args);
    }
    bool IsSameAs(const EventCallback& other) const override
    {
        const auto* same = dynamic_cast<const MemberFunction1Param*>(&other);
        return same && same->m_target == m_target && same->m_function == m_function;
    }

private:
    Target* m_target;
    Function m_function;
};

class Control : public Core::Object {
public:
    // At (0, 0), 64 by 64 (the registry's factory).
    Control();
    Control(const Math::Vector2D& position, const Math::Vector2D& size);
    ~Control() override;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const char* GetClassName() const override { return "GUI::Control"; }
    std::size_t GetSize() const override { return sizeof(Control); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    // Pushes a userdata that holds a counted reference to the control, so a script that keeps a
    // control after "Destroy" or "Close" never reaches freed memory.
    void PushToScript(lua_State* state) override;
    Core::Object* Clone() override { return nullptr; }
    void Save(Core::File& file) override;
    // Reads the saved fields through the bounded reader, objects only of the classes expected.
    // The tree is checked as a whole by the HUD's load, which refuses cycles and second parents;
    // font and skin names that are not plain folder names are dropped.
    void Load(Core::File& file) override;

    // --- Virtual operations after those of Core::Object, in slot order -----------------------
    virtual void SetPosition(const Math::Vector2D& position);
    virtual void SetText(std::string_view text) { m_text = Core::String(text); }
    virtual const Core::String& GetText() const { return m_text; }
    virtual void SetVisible(bool visible);
    virtual void SetFont(std::string_view name);
    virtual void SetModulationColor(const Math::Color& color) { m_modulationColor = color; }
    virtual void SetOpacity(float opacity);
    virtual void SetEnabled(bool enabled);
    virtual void OnClick();
    virtual void OnDoubleClick();
    virtual void OnSpareEvent();
    virtual void OnAfterClick();
    virtual void OnAfterDoubleClick();
    virtual void OnMouseEnter();
    virtual void OnMouseHover();
    virtual void OnMouseLeave();
    virtual void OnMouseMove(const MouseEventArgs& args);
    virtual void OnMouseUp(const MouseEventArgs& args);
    virtual void OnMouseDown(const MouseEventArgs& args);
    virtual void OnSpareArgsEvent(const MouseEventArgs& args);
    virtual void OnResize();
    virtual void OnSkinChanged() {}
    virtual void OnFontChanged() {}
    virtual void OnRootPressed() {}
    virtual void PreUpdate(float) {}
    virtual void Draw(float) {}
    virtual bool IsHovered() const { return m_mouseOver; }
    virtual Math::Vector2D GetClientOffset() const { return Math::Vector2D(0.0f, 0.0f); }
    virtual void UpdatePosition();
    virtual void UpdateDepth();
    virtual void OnEnabledChanged() {}
    virtual void OnOpacityChanged() {}
    virtual void SetFocus();
    virtual void KillFocus();
    virtual void FocusNext();
    virtual bool AdvanceTabPosition();
    virtual bool SelectTabPosition(int position);
    virtual void ApplyTabFocus();
    virtual void FocusFirst();
    virtual void LateUpdate(float) {}
    virtual void UpdateClientRectangle() { m_clientRectangle = m_rectangle; }

    // --- Events --------------------------------------------------------------------------------
    // Appends a handler unless the list already holds one with the same target and member
    // function; a null target adds nothing.
    template <typename Target>
    void AddEventHandler(ControlEvent event, Target* target,
                         typename MemberFunction1Param<Target>::Function function)
    {
        if (!target || event < 0 || event >= kControlEventCount)
            return;
        auto callback = std::make_unique<MemberFunction1Param<Target>>(target, function);
        AddEventCallback(event, std::move(callback));
    }
    std::size_t GetHandlerCount(ControlEvent event) const { return m_events[event].size(); }

    // --- The per-frame update and input ----------------------------------------------------
    void Update(float dt);
    // Effectively visible and the GUI mouse position inside the hit rectangle.
    bool IsUnderMouse() const;
    void Activate();
    void MakeActiveChild();
    void RestoreActiveChild();
    // The modal rule: no modal form, or the modal form is this control or its direct parent.
    bool IsInputAllowed() const;

    // --- Geometry --------------------------------------------------------------------------
    void SetPositionX(float x) { SetPosition(Math::Vector2D(x, m_position.y)); }
    void SetPositionY(float y) { SetPosition(Math::Vector2D(m_position.x, y)); }
    const Math::Vector2D& GetPosition() const { return m_position; }
    void SetWidth(float width);
    void SetHeight(float height);
    void SetControlSize(const Math::Vector2D& size);
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    const NRectangle& GetRectangle() const { return m_rectangle; }
    const NRectangle& GetClientRectangle() const { return m_clientRectangle; }
    const NRectangle& GetVisibleRectangle() const { return m_visibleRectangle; }
    const NRectangle& GetVisibleClientRectangle() const { return m_visibleClientRectangle; }
    Math::Vector2D GetAbsolutePosition() const;
    // Recomputes the rectangles of this control and its descendants.
    void UpdateRects();
    void SetClipMode(int mode) { m_clipMode = mode; }
    int GetClipMode() const { return m_clipMode; }
    NRectangle GetClipRectangle() const;

    // --- Tree --------------------------------------------------------------------------------
    // Refuses null, this control and its ancestors; a child of another parent is detached first.
    bool AddControl(Control* child);
    Control* GetControl(int index) const;
    Control* GetControl(std::string_view name) const;
    int GetControlsCount() const { return static_cast<int>(m_children.size()); }
    Control* GetParent() const { return m_parent; }
    Control* FindControlByName(std::string_view name) const;
    void SetFrontChild(Control* child) { m_frontChildRequest = child; }
    // Scheduled: the HUD destroys the control at the end of its next update.
    void Destroy();
    void DestroyNow();
    bool IsAncestorOf(const Control* control) const;
    const std::vector<Core::Ptr<Control>>& GetChildren() const { return m_children; }
    Control* GetLastAddedChild() const { return m_lastAddedChild; }
    Control* GetActiveChild() const { return m_activeChild; }

    // --- Appearance and state -----------------------------------------------------------------
    void SetSkin(std::string_view name);
    const Core::String& GetSkin() const { return m_skinName; }
    const Core::String& GetFontName() const { return m_fontName; }
    Engine::BitmapFont* GetFont() const { return m_font.Get(); }
    const Math::Color& GetModulationColor() const { return m_modulationColor; }
    void SetTextModulationColor(const Math::Color& color) { m_textModulationColor = color; }
    const Math::Color& GetTextModulationColor() const { return m_textModulationColor; }
    float GetOwnOpacity() const { return m_opacity; }
    float GetOpacity() const;
    bool GetOwnVisible() const { return m_visible; }
    bool GetOwnEnabled() const { return m_enabled; }
    bool IsEffectivelyVisible() const;
    bool IsEffectivelyEnabled() const;
    void SetName(std::string_view name) { m_name = Core::String(name); }
    const Core::String& GetName() const { return m_name; }
    void SetUserData(Core::Object* data) { m_userData = data; }
    Core::Object* GetUserData() const { return m_userData.Get(); }
    void SetEnterClicks(bool value) { m_enterClicks = value; }
    void SetComboPart(bool value) { m_comboPart = value; }
    bool IsComboPart() const { return m_comboPart; }
    // Tab position and previous tab position back to -1 (a form losing the focus).
    void ResetTabPositions() { m_tabPosition = m_previousTabPosition = -1; }
    // For classes whose client area is not their whole rectangle (UpdateClientRectangle).
    void SetClientRectangle(const NRectangle& rectangle) { m_clientRectangle = rectangle; }
    Cursor* GetCursor() const { return m_cursor.Get(); }
    void SetCursor(Cursor* cursor) { m_cursor = cursor; }
    Engine::StringRenderContext* GetStringRenderContext() const { return m_stringRenderContext.Get(); }
    float GetDepth() const { return m_depth; }
    void SetDepth(float depth) { m_depth = depth; }
    // Depth 0 for the control and every descendant (the HUD, before it updates the forms).
    void ResetDepth();
    bool IsFocused() const { return m_focused; }
    bool IsMouseEntered() const { return m_mouseEntered; }
    bool IsPressedInside() const { return m_pressedInside; }
    const Math::Vector2D& GetMousePosition() const { return m_mousePosition; }

    // --- Tab order ----------------------------------------------------------------------------
    void SetTabStop(bool tabStop);
    bool GetTabStop() const { return m_tabStop; }
    void SetTabIndex(int index) { m_tabIndex = index; }
    int GetTabIndex() const { return m_tabIndex; }
    const std::vector<Core::Ptr<Control>>& GetTabOrder() const { return m_tabOrder; }
    int GetTabPosition() const { return m_tabPosition; }
    // Sorts by tab index (ties keep their order) and renumbers 0, 1, 2, ...
    void SortTabOrder();

    void RaiseEvent(ControlEvent event, const MouseEventArgs* args = nullptr);

    // Every control reachable from this one through any of its links (children, removals, tab
    // order, front request, parent, last added and active child, user data, a form's close
    // button), this one included.
    void CollectLinked(std::vector<Control*>& seen);
    // Drops every link of this control (breaking reference cycles of a refused load).
    void DropLinks();
    // Clears the last added child, active child and front request when they name no child, and
    // drops tab-order and removal entries that are not children.
    void DropStrayLinks();

    // --- Script bindings (the "Control" table and the common entries of the derived tables) ----
    int ScriptSetPosition(lua_State* state);
    int ScriptSetPositionX(lua_State* state);
    int ScriptSetPositionY(lua_State* state);
    int ScriptGetPosition(lua_State* state);
    int ScriptGetPositionX(lua_State* state);
    int ScriptGetPositionY(lua_State* state);
    int ScriptSetWidth(lua_State* state);
    int ScriptGetWidth(lua_State* state);
    int ScriptSetHeight(lua_State* state);
    int ScriptGetHeight(lua_State* state);
    int ScriptSetControlSize(lua_State* state);
    int ScriptGetControlSize(lua_State* state);
    int ScriptSetSkin(lua_State* state);
    int ScriptGetSkin(lua_State* state);
    int ScriptSetText(lua_State* state);
    int ScriptGetText(lua_State* state);
    int ScriptSetVisible(lua_State* state);
    int ScriptGetVisible(lua_State* state);
    int ScriptSetFont(lua_State* state);
    int ScriptGetFont(lua_State* state);
    int ScriptSetModulationColor(lua_State* state);
    int ScriptGetModulationColor(lua_State* state);
    int ScriptSetTextModulationColor(lua_State* state);
    int ScriptGetTextModulationColor(lua_State* state);
    int ScriptSetOpacity(lua_State* state);
    int ScriptGetOpacity(lua_State* state);
    int ScriptSetEnabled(lua_State* state);
    int ScriptGetEnabled(lua_State* state);
    int ScriptSetName(lua_State* state);
    int ScriptGetName(lua_State* state);
    int ScriptSetTabStop(lua_State* state);
    int ScriptGetTabStop(lua_State* state);
    int ScriptSetTabIndex(lua_State* state);
    int ScriptGetTabIndex(lua_State* state);
    int ScriptDestroy(lua_State* state);
    int ScriptGetRectangle(lua_State* state);
    int ScriptGetClientRectangle(lua_State* state);
    int ScriptGetFocused(lua_State* state);
    int ScriptSetUserData(lua_State* state);
    int ScriptGetUserData(lua_State* state);
    int ScriptAddControl(lua_State* state);
    int ScriptGetControl(lua_State* state);
    int ScriptGetParent(lua_State* state);
    int ScriptGetControlsCount(lua_State* state);
    int ScriptUpdatePosition(lua_State* state);

    static const char ScriptClassName[];
    static const Core::ScriptMethodRecord<Control> ScriptMethodTable[];

protected:
    void AddEventCallback(ControlEvent event, std::unique_ptr<EventCallback> callback);

private:
    friend class HUD;
    void Clip();
    void ApplyPendingRemovals();
    void RemoveChild(Control* child);
    void UnregisterSubtree();
    void UpdateCursor();
    void HoverCheck();
    void MoveCheck();
    void PressCheck();
    void ReleaseCheck();
    void ForEachDescendant(void (Control::*hook)());
    bool Contains(const Control* child) const;
    // True when the tab order names an entry at that position.
    bool IsTabPosition(int position) const { return position >= 0 && position < static_cast<int>(m_tabOrder.size()); }

    std::vector<std::unique_ptr<EventCallback>> m_events[kControlEventCount];
    Math::Vector2D m_position;
    NRectangle m_rectangle;
    NRectangle m_clientRectangle;
    NRectangle m_visibleRectangle;
    NRectangle m_visibleClientRectangle;
    std::vector<Core::Ptr<Control>> m_children;
    std::vector<Core::Ptr<Control>> m_pendingRemovals;
    Control* m_parent = nullptr;
    Control* m_lastAddedChild = nullptr;
    Control* m_activeChild = nullptr;
    Core::String m_name;
    Core::Ptr<Cursor> m_cursor;
    Math::Color m_modulationColor{1.0f, 1.0f, 1.0f, 1.0f};
    Math::Color m_textModulationColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_opacity = 1.0f;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_tabStop = true;
    bool m_focused = false;
    bool m_firstUpdate = true;
    std::int32_t m_tabIndex = 0;
    Core::String m_text;
    Core::String m_fontName;
    Core::Ptr<Engine::BitmapFont> m_font;
    Core::Ptr<Engine::StringRenderContext> m_stringRenderContext;
    Core::String m_skinName;
    float m_depth = 0.0f;
    std::int32_t m_clipMode = 2;
    std::int32_t m_tabPosition = -1;
    std::int32_t m_previousTabPosition = -1;
    Core::Ptr<Core::Object> m_userData;
    std::vector<Core::Ptr<Control>> m_tabOrder;
    float m_width = 64.0f;
    float m_height = 64.0f;
    Math::Vector2D m_previousMousePosition;
    bool m_mouseEntered = false;
    bool m_pressedInside = false;
    bool m_comboPart = false;
    bool m_awaitingSecondClick = false;
    float m_minimumDoubleClick = 0.1f;
    float m_maximumDoubleClick = 0.5f;
    float m_timeSinceClick = 0.0f;
    bool m_enterClicks = true;
    bool m_mouseOver = false;
    Math::Vector2D m_mousePosition;
    Core::Ptr<Control> m_frontChildRequest;
};

// Controls read from one file: while a record for that file lives, every control whose Load reads
// from it is listed, including those that a failed read never handed back to their reader. The
// HUD's Load uses it to break the links of each control of a refused tree. The file's own
// reference keeps every listed control alive while the file lives.
class ControlLoadRecord {
public:
    explicit ControlLoadRecord(const Core::File& file);
    ~ControlLoadRecord();
    ControlLoadRecord(const ControlLoadRecord&) = delete;
    ControlLoadRecord& operator=(const ControlLoadRecord&) = delete;

    const std::vector<Control*>& GetControls() const { return m_controls; }
    // Lists the control in the innermost record of this file, if any.
    static void Note(const Core::File& file, Control* control);

private:
    const Core::File* m_file;
    ControlLoadRecord* m_outer;
    std::vector<Control*> m_controls;
};

} // namespace GUI
