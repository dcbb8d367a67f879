#include "gui/Gui_HUD.h"

#include <algorithm>
#include <cmath>

#include "core/Core_Containers.h"
#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "engine/Engine_ScreenObject.h"
#include "gui/Gui_Form.h"
#include "gui/Gui_Resources.h"
#include "input/Input_Mouse.h"
#include "math/Math_Serialization.h"

namespace GUI {

namespace {

HUD* g_hud = nullptr;
float g_depthCounter = 0.0f;
[[maybe_unused]] const bool g_depthCounterReset = Core::RegisterStateReset([] { g_depthCounter = 0.0f; });

// A window is never larger than this on either side; a saved pointer position beyond it (or not a
// number) was not written by a running game.
constexpr float kMaxPointerCoordinate = 65536.0f;

bool IsPointerPosition(const Math::Vector2D& position)
{
    return std::fabs(position.x) <= kMaxPointerCoordinate && std::fabs(position.y) <= kMaxPointerCoordinate;
}

template <typename List>
void EraseEntry(List& list, const Control* control)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [control](const auto& entry) {
                                  if constexpr (std::is_pointer_v<std::decay_t<decltype(entry)>>)
                                      return entry == control;
                                  else
                                      return entry.Get() == control;
                              }),
               list.end());
}

} // namespace

HUD::HUD()
{
    m_graphics = std::make_unique<GuiGraphics>();
    SetGuiGraphics(m_graphics.get());
    m_cursorManager = VW_NEW(Gui_HUD) CursorManager();
    g_hud = this;
    if (Input::Mouse* mouse = Input::GetMouse())
        mouse->ShowCursor(false);
    m_defaultCursor = VW_NEW(Gui_HUD) Cursor(GetCursorPath("Arrow.png"));
    m_defaultCursor->SetHotSpot(Math::Point2D(0.0f, 32.0f));
    m_loading = false;
}

HUD::~HUD()
{
    Clear();
    if (g_hud == this)
        g_hud = nullptr;
    if (GetGuiGraphics() == m_graphics.get())
        SetGuiGraphics(nullptr);
    if (GUI::GetCursorManager() == m_cursorManager.Get())
        SetCursorManager(nullptr);
}

void HUD::PushToScript(lua_State* state)
{
    Core::PushScriptObject(state, this, ScriptClassName);
}

HUD* HUD::GetInstance()
{
    return g_hud;
}

float& HUD::DepthCounter()
{
    return g_depthCounter;
}

Math::Vector2D HUD::GetMousePosition()
{
    Input::Mouse* mouse = Input::GetMouse();
    if (!mouse)
        return Math::Vector2D(0.0f, 0.0f);
    int x = 0;
    int y = 0;
    mouse->GetIntegerPosition(x, y);
    return Math::Vector2D(static_cast<float>(x), static_cast<float>(y));
}

bool HUD::IsForm(const Control* control) const
{
    return std::any_of(m_forms.begin(), m_forms.end(), [control](const auto& form) { return form.Get() == control; });
}

void HUD::Update(float dt)
{
    Input::Mouse* mouse = Input::GetMouse();
    if (mouse) {
        const bool wanted = !mouse->IsInWindow();
        if (wanted != m_systemCursorShown) {
            m_systemCursorShown = wanted;
            mouse->ShowCursor(wanted);
        }
    }
    for (auto& removed : m_pendingRemovals)
        EraseEntry(m_forms, removed.Get());
    m_pendingRemovals.clear();
    g_depthCounter = 0.0f;
    if (m_frontRequest) {
        auto it = std::find_if(m_forms.begin(), m_forms.end(), [this](const auto& form) { return form.Get() == m_frontRequest; });
        if (it != m_forms.end()) {
            Core::Ptr<Form> front = *it;
            m_forms.erase(it);
            m_forms.push_back(front);
        }
        m_frontRequest = nullptr;
    }
    // The pass keeps every form alive, whatever its update removes or destroys.
    const std::vector<Core::Ptr<Form>> forms = m_forms;
    for (const auto& form : forms)
        form->ResetDepth();
    for (const auto& form : forms) {
        form->Update(dt);
        form->LateUpdate(dt);
    }
    for (const auto& form : forms)
        form->UpdateRects();
    if (m_cursorManager)
        m_cursorManager->Draw(dt);
    m_hover = FindHoverControl();
    if (!m_hover && m_cursorManager)
        m_cursorManager->SetCursor(m_cursorVisible ? m_defaultCursor.Get() : nullptr);
    const bool anyHeld = mouse && (mouse->IsPressed(0) || mouse->IsPressed(1) || mouse->IsPressed(2));
    if (!anyHeld)
        m_pressed = nullptr;
    else if (!m_pressed)
        m_pressed = m_hover;
    if (!m_pendingDestroys.empty()) {
        std::vector<Core::Ptr<Control>> destroys;
        destroys.swap(m_pendingDestroys);
        for (const auto& control : destroys)
            control->DestroyNow();
    }
}

void HUD::Render()
{
    Engine::FlushHudObjects();
}

void HUD::Clear()
{
    // User data is held by reference: break any loop through it before the forms go. A control may
    // be held only through another's user data, so every linked control is held here until the
    // lists no longer name it: breaking one link then frees nothing that is still listed or still
    // to be visited.
    std::vector<Control*> linked;
    for (const auto& form : m_forms)
        form->CollectLinked(linked);
    const std::vector<Core::Ptr<Control>> held(linked.begin(), linked.end());
    for (Control* control : linked) {
        control->SetUserData(nullptr);
        if (auto* form = dynamic_cast<Form*>(control))
            form->ReleaseCloseButtonOutside();
    }
    m_allControls.clear();
    m_pendingRemovals.clear();
    std::vector<Core::Ptr<Form>> forms;
    forms.swap(m_forms);
    m_pendingDestroys.clear();
    m_activeForm = m_lastActivated = m_focused = m_pressed = m_hover = m_frontRequest = m_modal = nullptr;
    forms.clear();
    // Releasing the forms may have forgotten controls again; the pointers stay null.
    m_activeForm = m_lastActivated = m_focused = m_pressed = m_hover = m_frontRequest = m_modal = nullptr;
    m_allControls.clear();
    m_systemCursorShown = false;
    if (Input::Mouse* mouse = Input::GetMouse())
        mouse->ShowCursor(false);
    Engine::ClearHudObjects();
    m_loading = false;
}

void HUD::AddForm(Form* form)
{
    if (!form || form->GetParent() || IsForm(form))
        return;
    // Both lists take their room first: memory that is refused leaves the HUD as it was.
    Core::ReserveOneMoreInEach(m_forms, m_allControls);
    m_forms.push_back(Core::Ptr<Form>(form));
    RegisterControl(form);
    form->OnAddedToHud();
    form->Activate();
}

void HUD::FlashModalForm()
{
    if (auto* form = dynamic_cast<Form*>(m_modal))
        form->Flash();
}

void HUD::RemoveForm(Form* form)
{
    if (!form)
        return;
    m_pendingRemovals.push_back(Core::Ptr<Form>(form));
    UnregisterControl(form);
    ForgetControl(form);
}

Form* HUD::GetForm(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_forms.size()))
        return nullptr;
    return m_forms[static_cast<std::size_t>(index)].Get();
}

Form* HUD::GetForm(std::string_view name) const
{
    for (const auto& form : m_forms)
        if (std::string_view(form->GetName()) == name)
            return form.Get();
    return nullptr;
}

void HUD::RegisterControl(Control* control)
{
    if (control && std::find(m_allControls.begin(), m_allControls.end(), control) == m_allControls.end())
        m_allControls.push_back(control);
}

void HUD::ReserveControl()
{
    Core::ReserveOneMoreInEach(m_allControls);
}

void HUD::UnregisterControl(Control* control)
{
    EraseEntry(m_allControls, control);
    ForgetControl(control);
}

void HUD::ForgetControl(Control* control)
{
    for (Control** pointer : {&m_activeForm, &m_lastActivated, &m_focused, &m_pressed, &m_hover, &m_frontRequest, &m_modal})
        if (*pointer == control)
            *pointer = nullptr;
}

void HUD::ScheduleDestroy(Control* control)
{
    if (control)
        m_pendingDestroys.push_back(Core::Ptr<Control>(control));
}

void HUD::SetModalForm(Control* form)
{
    m_frontRequest = form;
    m_activeForm = form;
    m_modal = form;
}

Control* HUD::FindHoverControl() const
{
    Control* best = nullptr;
    for (Control* control : m_allControls) {
        if (!control->IsEffectivelyEnabled() || !control->IsUnderMouse())
            continue;
        // As a stable ascending sort by depth whose last entry is taken: of equal depths, the
        // later entry of the list wins.
        if (!best || control->GetDepth() >= best->GetDepth())
            best = control;
    }
    return best;
}

Control* HUD::FindTopRoot() const
{
    Control* best = nullptr;
    for (Control* control : m_allControls) {
        if (control->GetParent() || !control->IsEffectivelyEnabled() || !control->IsEffectivelyVisible())
            continue;
        if (!best || control->GetDepth() >= best->GetDepth())
            best = control;
    }
    return best;
}

// --- Save and load -------------------------------------------------------------------------------

namespace {

template <typename T>
void WriteList(Core::File& file, const std::vector<Core::Ptr<T>>& list)
{
    file.WriteInt32(static_cast<std::int32_t>(list.size()));
    for (const auto& control : list)
        file.WriteObject(control.Get());
}

// Each entry must be a T (a form where the list holds forms).
template <typename T>
void ReadList(Core::File& file, std::vector<Core::Ptr<T>>& list)
{
    std::int32_t count = 0;
    if (!file.ReadCount(count, 1, Core::File::kMaxCount, "HUD list count"))
        return;
    for (std::int32_t i = 0; i < count && !file.HasFailed(); ++i) {
        T* entry = file.ReadObject<T>();
        if (entry)
            list.push_back(Core::Ptr<T>(entry));
    }
}

} // namespace

void HUD::Save(Core::File& file)
{
    WriteList(file, m_forms);
    WriteList(file, m_pendingRemovals);
    file.WriteInt32(static_cast<std::int32_t>(m_allControls.size()));
    for (Control* control : m_allControls)
        file.WriteObject(control);
    WriteList(file, m_pendingDestroys);
    file.WriteObject(m_defaultCursor.Get());
    for (Control* pointer : {m_activeForm, m_lastActivated, m_focused, m_pressed, m_hover, m_frontRequest, m_modal})
        file.WriteObject(pointer);
    file.WriteBool(m_cursorVisible);
    file.WriteBool(m_systemCursorShown);
    file.WriteFloat(g_depthCounter);
    m_graphics->Save(file);
    m_cursorManager->Save(file);
    const Math::Vector2D mouse = GetMousePosition();
    Math::Write(file, mouse);
}

bool HUD::Load(Core::File& file)
{
    Clear();
    m_loading = true;
    // Lists every control the file makes, so that a refusal reaches those that a failed read
    // never handed back (a half-read form and its children may hold each other).
    const ControlLoadRecord record(file);
    std::vector<Core::Ptr<Form>> forms, removals;
    std::vector<Core::Ptr<Control>> all, destroys;
    Core::Ptr<Cursor> defaultCursor;
    Control* pointers[7] = {};
    bool cursorVisible = true;
    bool systemCursorShown = false;
    float depth = 0.0f;
    Math::Vector2D mouse;

    ReadList(file, forms);
    ReadList(file, removals);
    ReadList(file, all);
    ReadList(file, destroys);
    {
        Cursor* cursor = file.ReadObject<Cursor>();
        if (!file.HasFailed())
            defaultCursor = cursor;
    }
    for (Control*& pointer : pointers)
        Core::ReadObjectPointer(file, pointer);
    file.ReadBool(cursorVisible);
    file.ReadBool(systemCursorShown);
    file.ReadFloat(depth);
    m_graphics->Load(file);
    m_cursorManager->Load(file);
    Math::Read(file, mouse);

    // Every control the file made, however it was reached.
    std::vector<Control*> linked;
    for (Control* control : record.GetControls())
        control->CollectLinked(linked);
    for (auto* list : {&forms, &removals})
        for (auto& form : *list)
            form->CollectLinked(linked);
    for (auto* list : {&all, &destroys})
        for (auto& control : *list)
            control->CollectLinked(linked);
    for (Control* pointer : pointers)
        if (pointer)
            pointer->CollectLinked(linked);

    // The tree below the forms: each control reached once, through the parent it names.
    std::vector<Control*> tree;
    bool valid = !file.HasFailed();
    for (const auto& form : forms) {
        if (!valid)
            break;
        if (form->GetParent() || std::find(tree.begin(), tree.end(), form.Get()) != tree.end()) {
            valid = false;
            break;
        }
        std::vector<Control*> stack{form.Get()};
        tree.push_back(form.Get());
        while (valid && !stack.empty()) {
            Control* at = stack.back();
            stack.pop_back();
            for (const auto& child : at->GetChildren()) {
                if (child->GetParent() != at || std::find(tree.begin(), tree.end(), child.Get()) != tree.end()) {
                    valid = false;
                    break;
                }
                tree.push_back(child.Get());
                stack.push_back(child.Get());
            }
        }
    }
    auto inTree = [&tree](const Control* control) {
        return !control || std::find(tree.begin(), tree.end(), control) != tree.end();
    };
    for (const auto& form : removals)
        valid = valid && inTree(form.Get());
    for (auto* list : {&all, &destroys})
        for (const auto& control : *list)
            valid = valid && inTree(control.Get());
    for (Control* pointer : pointers)
        valid = valid && inTree(pointer);
    // The pointer goes where the save says: a position no window has is no position at all (the
    // mouse keeps it inside the window's client area).
    if (valid && !IsPointerPosition(mouse)) {
        file.Fail("HUD: the saved mouse position is not a position in a window");
        valid = false;
    }
    for (std::size_t i = 0; valid && i < all.size(); ++i)
        for (std::size_t j = i + 1; valid && j < all.size(); ++j)
            valid = all[i] != all[j];

    if (!valid) {
        if (!file.HasFailed())
            file.Fail("HUD: the saved control tree is not a tree of forms");
        // Held while their links go, as in Clear: dropping one control's links frees nothing
        // still to be visited.
        const std::vector<Core::Ptr<Control>> held(linked.begin(), linked.end());
        for (Control* control : linked)
            control->DropLinks();
        Clear();
        return false;
    }
    for (Control* control : tree)
        control->DropStrayLinks();
    // Controls the file made outside the tree (user data, say) keep no plain pointer to objects
    // that only the file held.
    for (Control* control : linked)
        if (!inTree(control))
            control->DropLinks();
    m_forms = std::move(forms);
    m_pendingRemovals = std::move(removals);
    for (const auto& control : all)
        m_allControls.push_back(control.Get());
    m_pendingDestroys = std::move(destroys);
    m_defaultCursor = defaultCursor;
    m_activeForm = pointers[0];
    m_lastActivated = pointers[1];
    m_focused = pointers[2];
    m_pressed = pointers[3];
    m_hover = pointers[4];
    m_frontRequest = pointers[5];
    m_modal = pointers[6];
    m_cursorVisible = cursorVisible;
    m_systemCursorShown = systemCursorShown;
    g_depthCounter = depth;
    if (Input::Mouse* device = Input::GetMouse()) {
        // The system cursor is as the flag says (Clear hid it), until an update sees the pointer.
        device->ShowCursor(systemCursorShown);
        device->SetPosition(static_cast<int>(mouse.x), static_cast<int>(mouse.y));
    }
    m_loading = false;
    return true;
}

} // namespace GUI
