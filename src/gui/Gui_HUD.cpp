#include "gui/Gui_HUD.h"

#include <algorithm>

#include "core/Core_Script.h"
#include "engine/Internal_RenderQueue.h"
#include "gui/Gui_Resources.h"
#include "input/Input_Mouse.h"

namespace GUI {

namespace {

HUD* g_hud = nullptr;
float g_depthCounter = 0.0f;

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
    SetCursorManager(m_cursorManager.Get());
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
    Core::PushScriptObject(state, this, "HUD");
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
            Core::Ptr<Control> front = *it;
            m_forms.erase(it);
            m_forms.push_back(front);
        }
        m_frontRequest = nullptr;
    }
    // The pass keeps every form alive, whatever its update removes or destroys.
    const std::vector<Core::Ptr<Control>> forms = m_forms;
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
    if (Engine::RenderQueue* queue = Engine::RenderQueue::GetCurrent())
        queue->FlushHud();
}

void HUD::Clear()
{
    m_allControls.clear();
    m_pendingRemovals.clear();
    std::vector<Core::Ptr<Control>> forms;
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
    if (Engine::RenderQueue* queue = Engine::RenderQueue::GetCurrent())
        queue->ClearScreenObjects();
    m_loading = false;
}

void HUD::AddForm(Control* form)
{
    if (!form || form->GetParent() || IsForm(form))
        return;
    m_forms.push_back(Core::Ptr<Control>(form));
    RegisterControl(form);
    form->Activate();
}

void HUD::RemoveForm(Control* form)
{
    if (!form)
        return;
    m_pendingRemovals.push_back(Core::Ptr<Control>(form));
    UnregisterControl(form);
    ForgetControl(form);
}

Control* HUD::GetForm(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_forms.size()))
        return nullptr;
    return m_forms[static_cast<std::size_t>(index)].Get();
}

Control* HUD::GetForm(std::string_view name) const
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
        // Ties keep the earlier entry, as a stable ascending sort taking the last would not:
        // the later entry of equal depth wins.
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

} // namespace GUI
