/*
 * Keeps a list of render states and sends them to the current renderer in list order; a state of a
 * class already present takes over that class's slot.
 */
#include "renderer/Renderer_Pass.h"

#include "renderer/Renderer_IRenderer.h"

#include <typeinfo>

namespace Renderer {

Pass::~Pass() = default;

Core::Object* Pass::Clone()
{
    // The list is filled from each state's own Clone, so the copy shares no state object with this
    // pass.
    auto* copy = VW_NEW(Renderer_Pass) Pass();
    for (const Core::Ptr<State>& state : m_states)
        copy->m_states.emplace_back(static_cast<State*>(state->Clone()));
    return copy;
}

int Pass::AddState(State* state)
{
    for (std::size_t i = 0; i < m_states.size(); ++i) {
        // Exact dynamic types are compared, so a derived state never replaces one of its base
        // class. The state must not be null.
        if (typeid(*m_states[i]) == typeid(*state)) {
            m_states[i] = state;
            return static_cast<int>(i);
        }
    }
    m_states.emplace_back(state);
    return static_cast<int>(m_states.size()) - 1;
}

Core::Ptr<State> Pass::GetState(int index) const
{
    return m_states[index];
}

void Pass::Apply()
{
    Core::Ptr<IRenderer> renderer = GetRenderer();
    if (!renderer)
        return;
    for (const Core::Ptr<State>& state : m_states)
        state->Apply(*renderer);
}

} // namespace Renderer
