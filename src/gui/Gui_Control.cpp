/*
 * Keeps a tree of GUI controls and the state each one needs for layout, focus, handlers and
 * saving. Positions and effective opacity, visibility and enabled state are worked out by walking
 * up the parent pointers, while rectangles and change hooks are pushed down through the children.
 * AddControl joins a child to the tree, the tab order and the HUD together; DestroyNow empties a
 * control but only queues it on its parent, and ApplyPendingRemovals takes it out of the lists
 * later. Parent, last added and active child are raw pointers, so each path that drops a child has
 * to clear them. Save and Load share one fixed field order, and ControlLoadRecord lists the
 * controls being read from a file.
 */
#include "gui/Gui_Control.h"

#include <algorithm>
#include <cmath>

#include "core/Core_Containers.h"
#include "core/Core_File.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_Text.h"
#include "gui/Gui_Form.h"
#include "gui/Gui_HUD.h"
#include "gui/Gui_Resources.h"
#include "math/Math_Serialization.h"

namespace GUI {

namespace {

// The registration runs during static initialisation, and its name is the same string that
// Control::GetClassName returns.
const Core::ClassRegistration g_controlRegistration("GUI::Control",
                                                    []() -> Core::Object* { return VW_NEW(Gui_Control) Control(); });

// Compares addresses only, so it removes every entry for the control, duplicates included. Each
// erased entry gives up its reference; a caller that still needs the control must hold one of its
// own.
template <typename List>
void Erase(List& list, const Control* control)
{
    list.erase(std::remove_if(list.begin(), list.end(), [control](const auto& entry) { return entry.Get() == control; }),
               list.end());
}

template <typename List>
bool ListContains(const List& list, const Control* control)
{
    return std::any_of(list.begin(), list.end(), [control](const auto& entry) { return entry.Get() == control; });
}

// When the two do not overlap, the result is a zero-sized rectangle at the origin, whatever
// Intersect left in out.
NRectangle ClippedOrZero(const NRectangle& rectangle, const NRectangle& clip)
{
    NRectangle out;
    if (Intersect(out, rectangle, clip))
        return out;
    return NRectangle(0.0f, 0.0f, 0.0f, 0.0f);
}

} // namespace

Control::Control() : Control(Math::Vector2D(0.0f, 0.0f), Math::Vector2D(64.0f, 64.0f)) {}

Control::Control(const Math::Vector2D& position, const Math::Vector2D& size)
    : m_position(position),
      m_stringRenderContext(VW_NEW(Gui_Control) Engine::StringRenderContext()),
      m_width(size.x),
      m_height(size.y)
{
    m_cursor = VW_NEW(Gui_Control) Cursor(GetCursorPath("Arrow.png"));
    m_cursor->SetHotSpot(Math::Point2D(0.0f, 32.0f));
    // Inside this constructor a virtual call reaches Control's own version, so the client
    // rectangle set here equals the whole rectangle. A derived class's UpdateClientRectangle takes
    // effect at the first UpdateRects after its own construction.
    UpdateRects();
    m_depth = 0.0f;
}

Control::~Control()
{
    // The HUD's entries are not counted references, so they have to go before the memory does. The
    // HUD itself may already be gone.
    if (HUD* hud = HUD::GetInstance()) {
        hud->UnregisterControl(this);
        hud->ForgetControl(this);
    }
    // Children that outlive this control (held elsewhere) must not keep a pointer to it.
    for (auto& child : m_children)
        if (child->m_parent == this)
            child->m_parent = nullptr;
    // A destroyed child waiting here still has m_parent set, because only ApplyPendingRemovals
    // clears it. The test spares a child that has since moved to another parent.
    for (auto& child : m_pendingRemovals)
        if (child->m_parent == this)
            child->m_parent = nullptr;
}

// --- Events ------------------------------------------------------------------------------------

void Control::AddEventCallback(ControlEvent event, std::unique_ptr<EventCallback> callback)
{
    auto& list = m_events[event];
    // A duplicate is dropped and its callback freed on return, so registering the same handler
    // twice still calls it once per event.
    for (const auto& existing : list)
        if (existing->IsSameAs(*callback))
            return;
    list.push_back(std::move(callback));
}

void Control::RaiseEvent(ControlEvent event, const MouseEventArgs* args)
{
    // Handlers may add handlers: walk by index over what the list held when the event began.
    auto& list = m_events[event];
    // With two handlers listed, a third added by the first is not called until the next event.
    // Growing the list moves the owning pointers but not the callbacks, so the one running stays
    // valid.
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count && i < list.size(); ++i)
        list[i]->Invoke(this, args);
}

// These virtual methods are the point where handlers run: an override that does not call the base
// version silences them. Events without an argument record hand null to the handlers.
void Control::OnClick() { RaiseEvent(EventClick); }
void Control::OnDoubleClick() { RaiseEvent(EventDoubleClick); }
void Control::OnSpareEvent() { RaiseEvent(EventSpare); }
void Control::OnAfterClick() { RaiseEvent(EventAfterClick); }
void Control::OnAfterDoubleClick() { RaiseEvent(EventAfterDoubleClick); }
void Control::OnMouseEnter() { RaiseEvent(EventMouseEnter); }
void Control::OnMouseHover() { RaiseEvent(EventMouseHover); }
void Control::OnMouseLeave() { RaiseEvent(EventMouseLeave); }
// The record is passed by address and belongs to the caller, so a handler may use it only during
// the call.
void Control::OnMouseMove(const MouseEventArgs& args) { RaiseEvent(EventMouseMove, &args); }
void Control::OnMouseUp(const MouseEventArgs& args) { RaiseEvent(EventMouseUp, &args); }
void Control::OnSpareArgsEvent(const MouseEventArgs& args) { RaiseEvent(EventSpareArgs, &args); }
void Control::OnResize() { RaiseEvent(EventResize); }

// --- Geometry ----------------------------------------------------------------------------------

void Control::SetPosition(const Math::Vector2D& position)
{
    // The children's UpdatePosition runs before UpdateRects, so an override sees the new position
    // while the rectangles are still the old ones.
    m_position = position;
    for (auto& child : m_children)
        child->UpdatePosition();
    UpdateRects();
}

void Control::UpdatePosition()
{
    for (auto& child : m_children)
        child->UpdatePosition();
}

void Control::UpdateDepth()
{
    m_depth = HUD::DepthCounter();
}

void Control::SetWidth(float width)
{
    // Only the size field changes here. The rectangles keep the old width until the next
    // UpdateRects, which matters to a resize handler that reads them.
    m_width = width;
    OnResize();
}

void Control::SetHeight(float height)
{
    m_height = height;
    OnResize();
}

void Control::SetControlSize(const Math::Vector2D& size)
{
    m_width = size.x;
    m_height = size.y;
    OnResize();
}

Math::Vector2D Control::GetAbsolutePosition() const
{
    if (!m_parent)
        return m_position;
    // Recursion adds up every level. A root at (100, 50) with client offset (4, 20) puts a child
    // at (10, 10) at (114, 80).
    return m_parent->GetAbsolutePosition() + m_parent->GetClientOffset() + m_position;
}

void Control::UpdateRects()
{
    // The order matters: Clip copies the client rectangle, so that is computed first, and each
    // child clips against this control's visible rectangles, so the children come last.
    const Math::Vector2D absolute = GetAbsolutePosition();
    m_rectangle = NRectangle(absolute.x, absolute.y, m_width, m_height);
    UpdateClientRectangle();
    Clip();
    for (auto& child : m_children)
        child->UpdateRects();
}

void Control::Clip()
{
    // The parent's visible rectangles are already cut by its own ancestors, so clipping adds up
    // down the tree. With mode 2, a child from 80 with width 64, in a parent whose visible client
    // area spans 0 to 100, keeps a visible width of 20. Mode 0 and a root are not cut at all.
    m_visibleRectangle = m_rectangle;
    m_visibleClientRectangle = m_clientRectangle;
    if (m_clipMode == 0 || !m_parent)
        return;
    NRectangle clip(0.0f, 0.0f, 0.0f, 0.0f);
    if (m_clipMode == 2)
        clip = m_parent->m_visibleClientRectangle;
    else if (m_clipMode == 1)
        clip = m_parent->m_visibleRectangle;
    m_visibleRectangle = ClippedOrZero(m_rectangle, clip);
    m_visibleClientRectangle = ClippedOrZero(m_clientRectangle, clip);
}

NRectangle Control::GetClipRectangle() const
{
    // A root is bounded by the screen. For a child, every mode other than 2 gives the parent's
    // visible rectangle, mode 0 included.
    if (!m_parent)
        return NRectangle(0.0f, 0.0f, static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
    return m_clipMode == 2 ? m_parent->m_visibleClientRectangle : m_parent->m_visibleRectangle;
}

// --- Appearance ----------------------------------------------------------------------------------

void Control::SetFont(std::string_view name)
{
    if (name == std::string_view(m_fontName))
        return;
    // The name and the font are had before either changes: memory that is refused leaves both.
    Core::String fontName(name);
    // A name that fails the test is still stored, but with a null font, so code that uses GetFont
    // must expect null.
    Core::Ptr<Engine::BitmapFont> font =
        IsPlainResourceName(name) ? Engine::BitmapFont::GetFont(GetFontPath(name)) : nullptr;
    m_fontName = std::move(fontName);
    m_font = std::move(font);
    OnFontChanged();
}

void Control::SetSkin(std::string_view name)
{
    if (name == std::string_view(m_skinName))
        return;
    // OnSkinChanged changes whole or not at all; when it fails, the name goes back with it.
    Core::String skinName(name);
    // The new name goes in first so that OnSkinChanged can read it through GetSkin. The local then
    // holds the old name, and a failure is undone by a second swap without building a string.
    m_skinName.swap(skinName);
    try {
        OnSkinChanged();
    } catch (...) {
        m_skinName.swap(skinName);
        throw;
    }
}

void Control::ForEachDescendant(void (Control::*hook)())
{
    (this->*hook)();
    // The size is read again on each pass and the child is held by a counted reference, so a hook
    // that changes the list cannot invalidate an iterator or free the child in mid-call.
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        Core::Ptr<Control> child = m_children[i];
        child->ForEachDescendant(hook);
    }
}

void Control::SetOpacity(float opacity)
{
    // Not a number has no place between 0 and 1: the control keeps the opacity it has.
    if (std::isnan(opacity))
        return;
    m_opacity = std::clamp(opacity, 0.0f, 1.0f);
    // Descendants are told as well because their effective opacity includes this one. Calling
    // through the member pointer still dispatches virtually, so overrides run.
    ForEachDescendant(&Control::OnOpacityChanged);
}

float Control::GetOpacity() const
{
    if (!m_parent)
        return m_opacity;
    // Opacity multiplies down the tree: 0.5 inside a parent at 0.5 gives 0.25.
    const float parent = m_parent->GetOpacity();
    return parent < 1.0f ? parent * m_opacity : m_opacity;
}

bool Control::IsEffectivelyVisible() const
{
    // One hidden ancestor is enough to hide the control, while its own flag stays as it was and
    // counts again once that ancestor is shown.
    return m_visible && (!m_parent || m_parent->IsEffectivelyVisible());
}

bool Control::IsEffectivelyEnabled() const
{
    return m_enabled && (!m_parent || m_parent->IsEffectivelyEnabled());
}

void Control::SetVisible(bool visible)
{
    m_visible = visible;
    if (m_parent && m_focused && m_enabled && m_parent->IsEffectivelyEnabled()) {
        if (m_parent->AdvanceTabPosition())
            m_parent->ApplyTabFocus();
    }
}

void Control::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    // Focus moves on when the control is disabled, or when it is enabled under a parent that is
    // itself not effectively enabled. ApplyTabFocus runs only if AdvanceTabPosition returns true,
    // and a root has no parent to ask.
    if (m_parent && m_focused && (!enabled || !m_parent->IsEffectivelyEnabled())) {
        if (m_parent->AdvanceTabPosition())
            m_parent->ApplyTabFocus();
    }
    ForEachDescendant(&Control::OnEnabledChanged);
}

void Control::ResetDepth()
{
    m_depth = 0.0f;
    for (auto& child : m_children)
        child->ResetDepth();
}

// --- Tree ----------------------------------------------------------------------------------------

bool Control::IsAncestorOf(const Control* control) const
{
    // The walk starts at the control itself, so a control counts as its own ancestor. AddControl
    // relies on that to refuse adding a control to itself. Null gives false.
    for (const Control* at = control; at; at = at->m_parent)
        if (at == this)
            return true;
    return false;
}

void Control::RemoveChild(Control* child)
{
    // The child's own m_parent is left alone: AddControl overwrites it and ApplyPendingRemovals
    // clears it. Both callers hold a reference, since erasing the entries below may release the
    // last one the tree had.
    if (m_lastAddedChild == child)
        m_lastAddedChild = nullptr;
    if (m_activeChild == child)
        m_activeChild = nullptr;
    if (m_frontChildRequest.Get() == child)
        m_frontChildRequest.Reset();
    Erase(m_children, child);
    if (ListContains(m_tabOrder, child)) {
        Erase(m_tabOrder, child);
        // Closes the gap in the numbering: after index 1 leaves 0, 1, 2, the remaining 0 and 2
        // become 0 and 1.
        SortTabOrder();
    }
}

bool Control::AddControl(Control* child)
{
    if (!child || child->IsAncestorOf(this))
        return false;
    // Leaving the old parent may release the last other reference, so this one carries the child
    // across the move.
    Core::Ptr<Control> keep(child);
    HUD* hud = HUD::GetInstance();
    if (!child->m_parent && hud && hud->IsForm(child))
        return false;
    // Every list the child joins takes its room before the child leaves where it was: memory that
    // is refused leaves it there, and the tree as it was.
    Core::ReserveOneMoreInEach(m_children, m_tabOrder);
    if (hud)
        hud->ReserveControl();
    // The old parent may be this control. The child is then taken out and appended again, which
    // moves it to the end of the list.
    if (Control* old = child->m_parent) {
        old->RemoveChild(child);
        // A child destroyed earlier but not yet swept is rescued here. If the entry stayed, the
        // old parent's next sweep would unregister the child from the HUD while it is in use under
        // its new parent.
        Erase(old->m_pendingRemovals, child);
        if (hud)
            hud->UnregisterControl(child);
    }
    // The parent has to be set before UpdateRects, because the absolute position and the clipping
    // are both read through it.
    child->m_parent = this;
    m_children.push_back(keep);
    if (child->m_tabStop) {
        m_tabOrder.push_back(keep);
        SortTabOrder();
    }
    child->UpdatePosition();
    child->UpdateRects();
    m_lastAddedChild = child;
    if (hud)
        hud->RegisterControl(child);
    return true;
}

Control* Control::GetControl(int index) const
{
    if (index < 0 || index >= GetControlsCount())
        return nullptr;
    return m_children[static_cast<std::size_t>(index)].Get();
}

Control* Control::GetControl(std::string_view name) const
{
    // Looks at direct children only, and the first match in child order wins, as names need not be
    // unique.
    for (const auto& child : m_children)
        if (std::string_view(child->m_name) == name)
            return child.Get();
    return nullptr;
}

Control* Control::FindControlByName(std::string_view name) const
{
    // Direct children are tried before going deeper, so a match at this level beats one nested
    // inside an earlier child. Below that the search is depth first.
    if (Control* child = GetControl(name))
        return child;
    for (const auto& child : m_children)
        if (Control* found = child->FindControlByName(name))
            return found;
    return nullptr;
}

void Control::Destroy()
{
    // Without a HUD there is nobody to schedule the destruction, and the call does nothing.
    if (HUD* hud = HUD::GetInstance())
        hud->ScheduleDestroy(this);
}

void Control::UnregisterSubtree()
{
    // Goes depth first, so descendants leave the HUD before the control that leads to them.
    for (auto& child : m_children)
        child->UnregisterSubtree();
    if (HUD* hud = HUD::GetInstance())
        hud->UnregisterControl(this);
}

void Control::DestroyNow()
{
    // The lists and HUD calls below may drop the last other reference, and this one keeps the
    // object alive until the method returns.
    Core::Ptr<Control> keep(this);
    // This has to come before m_children is cleared, since the list is the only way down to the
    // descendants.
    for (auto& child : m_children)
        child->UnregisterSubtree();
    HUD* hud = HUD::GetInstance();
    if (hud)
        hud->UnregisterControl(this);
    // Only the direct children are cut loose. Anything deeper keeps its parent, so a child held
    // elsewhere survives with its own subtree whole.
    for (auto& child : m_children)
        if (child->m_parent == this)
            child->m_parent = nullptr;
    m_children.clear();
    m_tabOrder.clear();
    m_lastAddedChild = nullptr;
    m_activeChild = nullptr;
    // User data is held by reference; a control kept there must not keep this one alive.
    m_userData.Reset();
    if (m_parent) {
        // The parent's child list is not touched yet, so a loop running over it stays valid. The
        // check keeps a second DestroyNow before the sweep from queuing the control twice.
        if (!ListContains(m_parent->m_pendingRemovals, this))
            m_parent->m_pendingRemovals.push_back(keep);
        if (hud)
            hud->ForgetControl(this);
    } else if (hud) {
        // A form without a parent is removed from the HUD through RemoveForm; any other root only
        // has to be unregistered.
        if (auto* form = dynamic_cast<Form*>(this))
            hud->RemoveForm(form);
        else
            hud->UnregisterControl(this);
    }
    if (hud)
        hud->ForgetControl(this);
}

void Control::ApplyPendingRemovals()
{
    if (m_pendingRemovals.empty())
        return;
    std::vector<Core::Ptr<Control>> removals;
    // Working on a swapped-out list means that removals queued during the loop go into the emptied
    // member and wait for the next call. The local list also holds each control while RemoveChild
    // erases its entries.
    removals.swap(m_pendingRemovals);
    for (auto& removed : removals) {
        if (removed.Get() == this)
            continue;
        RemoveChild(removed.Get());
        // A control that has been given another parent since it was queued keeps that parent.
        if (removed->m_parent == this)
            removed->m_parent = nullptr;
        if (HUD* hud = HUD::GetInstance())
            hud->UnregisterControl(removed.Get());
    }
}

// --- Tab order -----------------------------------------------------------------------------------

void Control::SortTabOrder()
{
    // Indices are written back into the children, so an index set later is compared with the
    // current numbering. With A at 0 and B at 1, a new C at 0 sorts after A but before B, giving A
    // 0, C 1, B 2.
    std::stable_sort(m_tabOrder.begin(), m_tabOrder.end(),
                     [](const Core::Ptr<Control>& a, const Core::Ptr<Control>& b) { return a->m_tabIndex < b->m_tabIndex; });
    for (std::size_t i = 0; i < m_tabOrder.size(); ++i)
        m_tabOrder[i]->m_tabIndex = static_cast<std::int32_t>(i);
}

void Control::SetTabStop(bool tabStop)
{
    if (tabStop == m_tabStop)
        return;
    m_tabStop = tabStop;
    // Without a parent only the flag is stored, and AddControl reads it when the control joins
    // one.
    if (!m_parent)
        return;
    if (tabStop) {
        if (!ListContains(m_parent->m_tabOrder, this))
            m_parent->m_tabOrder.push_back(Core::Ptr<Control>(this));
    } else {
        Erase(m_parent->m_tabOrder, this);
    }
    m_parent->SortTabOrder();
}

} // namespace GUI

// --- Save and load -------------------------------------------------------------------------------

namespace GUI {

namespace {

// The field order must match ReadRect, as nothing in the data names the fields.
void WriteRect(Core::File& file, const NRectangle& r)
{
    file.WriteFloat(r.left);
    file.WriteFloat(r.bottom);
    file.WriteFloat(r.width);
    file.WriteFloat(r.height);
}

void ReadRect(Core::File& file, NRectangle& r)
{
    file.ReadFloat(r.left);
    file.ReadFloat(r.bottom);
    file.ReadFloat(r.width);
    file.ReadFloat(r.height);
}

void WriteControls(Core::File& file, const std::vector<Core::Ptr<Control>>& list)
{
    file.WriteInt32(static_cast<std::int32_t>(list.size()));
    for (const auto& control : list)
        file.WriteObject(control.Get());
}

// A count, then that many control references; null entries are dropped.
void ReadControls(Core::File& file, std::vector<Core::Ptr<Control>>& list)
{
    std::int32_t count = 0;
    if (!file.ReadCount(count, 1, Core::File::kMaxCount, "control count"))
        return;
    // The list is emptied only once the count has been accepted, so a refused count leaves the old
    // entries in place. Dropped nulls can make the list shorter than the count.
    list.clear();
    for (std::int32_t i = 0; i < count && !file.HasFailed(); ++i) {
        Control* control = file.ReadObject<Control>();
        if (control)
            list.push_back(Core::Ptr<Control>(control));
    }
}

// Accepts every class, because user data may be any object and not just a control.
bool IsAnyObject(Core::Object*)
{
    return true;
}

} // namespace

// The order of these calls is the file format, and Load has to mirror it line by line: a field
// added to one side alone shifts everything after it. Event handlers, the font object and the
// string render context are not written; Load fetches the font again by its name.
void Control::Save(Core::File& file)
{
    Math::Write(file, m_position);
    WriteRect(file, m_rectangle);
    WriteRect(file, m_clientRectangle);
    WriteRect(file, m_visibleRectangle);
    WriteRect(file, m_visibleClientRectangle);
    WriteControls(file, m_children);
    WriteControls(file, m_pendingRemovals);
    file.WriteObject(m_parent);
    file.WriteObject(m_lastAddedChild);
    file.WriteObject(m_activeChild);
    Core::WriteString(file, m_name);
    file.WriteObject(m_cursor.Get());
    Math::Write(file, m_modulationColor);
    Math::Write(file, m_textModulationColor);
    file.WriteFloat(m_opacity);
    file.WriteBool(m_visible);
    file.WriteBool(m_enabled);
    file.WriteBool(m_tabStop);
    file.WriteBool(m_focused);
    file.WriteBool(m_firstUpdate);
    file.WriteInt32(m_tabIndex);
    Core::WriteString(file, m_text);
    Core::WriteString(file, m_fontName);
    Core::WriteString(file, m_skinName);
    file.WriteFloat(m_depth);
    file.WriteInt32(m_clipMode);
    file.WriteInt32(m_tabPosition);
    file.WriteInt32(m_previousTabPosition);
    file.WriteObject(m_userData.Get());
    WriteControls(file, m_tabOrder);
    file.WriteFloat(m_width);
    file.WriteFloat(m_height);
    Math::Write(file, m_previousMousePosition);
    file.WriteBool(m_mouseEntered);
    file.WriteBool(m_pressedInside);
    file.WriteBool(m_comboPart);
    file.WriteBool(m_awaitingSecondClick);
    file.WriteFloat(m_minimumDoubleClick);
    file.WriteFloat(m_maximumDoubleClick);
    file.WriteFloat(m_timeSinceClick);
    file.WriteBool(m_enterClicks);
    file.WriteBool(m_mouseOver);
    Math::Write(file, m_mousePosition);
    file.WriteObject(m_frontChildRequest.Get());
}

void Control::Load(Core::File& file)
{
    // Noted before the first read, so a control whose load fails partway is still listed and its
    // links can be broken.
    ControlLoadRecord::Note(file, this);
    // Fields are read into the control itself: a refused control is fit only to be deleted.
    if (!Math::Read(file, m_position))
        return;
    ReadRect(file, m_rectangle);
    ReadRect(file, m_clientRectangle);
    ReadRect(file, m_visibleRectangle);
    ReadRect(file, m_visibleClientRectangle);
    ReadControls(file, m_children);
    ReadControls(file, m_pendingRemovals);
    Core::ReadObjectPointer(file, m_parent);
    Core::ReadObjectPointer(file, m_lastAddedChild);
    Core::ReadObjectPointer(file, m_activeChild);
    Core::ReadString(file, m_name);
    // A failed read keeps the cursor from the constructor, while a null that was read without
    // failure replaces it. User data and the front child request below follow the same pattern.
    Cursor* cursor = file.ReadObject<Cursor>();
    if (!file.HasFailed())
        m_cursor = cursor;
    Math::Read(file, m_modulationColor);
    Math::Read(file, m_textModulationColor);
    file.ReadFloat(m_opacity);
    // Written as a negated range so that a value that is not a number, for which both comparisons
    // are false, is refused too. SetOpacity would clamp 1.5 to 1, but here it fails the file.
    if (!file.HasFailed() && !(m_opacity >= 0.0f && m_opacity <= 1.0f)) {
        file.Fail("control opacity is not within 0 to 1");
        return;
    }
    file.ReadBool(m_visible);
    file.ReadBool(m_enabled);
    file.ReadBool(m_tabStop);
    file.ReadBool(m_focused);
    file.ReadBool(m_firstUpdate);
    file.ReadInt32(m_tabIndex);
    Engine::ReadSavedText(file, m_text, "control text length");
    Core::ReadString(file, m_fontName);
    Core::ReadString(file, m_skinName);
    file.ReadFloat(m_depth);
    file.ReadInt32(m_clipMode);
    file.ReadInt32(m_tabPosition);
    file.ReadInt32(m_previousTabPosition);
    Core::Object* userData = file.ReadObject(&IsAnyObject);
    if (!file.HasFailed())
        m_userData = userData;
    ReadControls(file, m_tabOrder);
    file.ReadFloat(m_width);
    file.ReadFloat(m_height);
    if (!Math::Read(file, m_previousMousePosition))
        return;
    file.ReadBool(m_mouseEntered);
    file.ReadBool(m_pressedInside);
    file.ReadBool(m_comboPart);
    file.ReadBool(m_awaitingSecondClick);
    file.ReadFloat(m_minimumDoubleClick);
    file.ReadFloat(m_maximumDoubleClick);
    file.ReadFloat(m_timeSinceClick);
    file.ReadBool(m_enterClicks);
    file.ReadBool(m_mouseOver);
    if (!Math::Read(file, m_mousePosition))
        return;
    Control* front = file.ReadObject<Control>();
    if (!file.HasFailed())
        m_frontChildRequest = front;
    // The names come from the file and are used to find resources, so one that is not plain is
    // dropped before the font path is built. OnSkinChanged and OnFontChanged are not called here.
    if (!m_skinName.empty() && !IsPlainResourceName(m_skinName))
        m_skinName.clear();
    if (!m_fontName.empty() && !IsPlainResourceName(m_fontName))
        m_fontName.clear();
    m_font = m_fontName.empty() ? nullptr : Engine::BitmapFont::GetFont(GetFontPath(m_fontName));
}

void Control::CollectLinked(std::vector<Control*>& seen)
{
    // An explicit stack replaces recursion, so a very long chain of links cannot exhaust the call
    // stack. The check against seen ends the walk on cycles; controls the caller already put in
    // seen are not expanded again. Null links are pushed freely and skipped when popped.
    std::vector<Control*> stack{this};
    while (!stack.empty()) {
        Control* at = stack.back();
        stack.pop_back();
        if (!at || std::find(seen.begin(), seen.end(), at) != seen.end())
            continue;
        seen.push_back(at);
        for (auto* list : {&at->m_children, &at->m_pendingRemovals, &at->m_tabOrder})
            for (auto& entry : *list)
                stack.push_back(entry.Get());
        stack.push_back(at->m_frontChildRequest.Get());
        stack.push_back(at->m_parent);
        stack.push_back(at->m_lastAddedChild);
        stack.push_back(at->m_activeChild);
        // User data that is not a control gives null here and is skipped like any other empty
        // link.
        stack.push_back(dynamic_cast<Control*>(at->m_userData.Get()));
        if (const auto* form = dynamic_cast<const Form*>(at))
            stack.push_back(form->GetCloseButton());
    }
}

void Control::DropLinks()
{
    // The children's m_parent still points here, and with the list empty the destructor can no
    // longer clear it, so every control of a linked set needs its own DropLinks. Someone else must
    // hold the controls meanwhile, since clearing a cycle may release the last reference, even to
    // this one.
    m_children.clear();
    m_pendingRemovals.clear();
    m_tabOrder.clear();
    m_frontChildRequest.Reset();
    m_userData.Reset();
    m_parent = nullptr;
    m_lastAddedChild = nullptr;
    m_activeChild = nullptr;
}

void Control::DropStrayLinks()
{
    // These two are raw pointers, and RemoveChild clears them only for a child that leaves this
    // control. One naming a control from elsewhere could outlast its target.
    if (m_lastAddedChild && !Contains(m_lastAddedChild))
        m_lastAddedChild = nullptr;
    if (m_activeChild && !Contains(m_activeChild))
        m_activeChild = nullptr;
    if (m_frontChildRequest && !Contains(m_frontChildRequest.Get()))
        m_frontChildRequest.Reset();
    auto stray = [this](const Core::Ptr<Control>& entry) { return !Contains(entry.Get()); };
    m_tabOrder.erase(std::remove_if(m_tabOrder.begin(), m_tabOrder.end(), stray), m_tabOrder.end());
    // A control queued by DestroyNow stays in m_children until the sweep, so genuine removals pass
    // this test.
    m_pendingRemovals.erase(std::remove_if(m_pendingRemovals.begin(), m_pendingRemovals.end(), stray),
                            m_pendingRemovals.end());
}

namespace {

// Head of a stack of live records linked through m_outer. It is a plain global without a lock, so
// records must be used from one thread.
ControlLoadRecord* g_loadRecord = nullptr;

} // namespace

ControlLoadRecord::ControlLoadRecord(const Core::File& file) : m_file(&file), m_outer(g_loadRecord)
{
    g_loadRecord = this;
}

ControlLoadRecord::~ControlLoadRecord()
{
    // Records must end in the reverse order of their creation, as scoped locals do. Ending the
    // outer of two first would restore the head to what preceded it and hide the inner one while
    // it still lives.
    g_loadRecord = m_outer;
}

void ControlLoadRecord::Note(const Core::File& file, Control* control)
{
    // Searches from the innermost record outwards and matches files by address, so a load nested
    // inside another file's load lands in its own record. With no match, nothing is noted.
    for (ControlLoadRecord* record = g_loadRecord; record; record = record->m_outer) {
        if (record->m_file == &file) {
            record->m_controls.push_back(control);
            return;
        }
    }
}

} // namespace GUI
