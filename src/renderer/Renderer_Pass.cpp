#include "renderer/Renderer_Pass.h"

#include "renderer/Renderer_IRenderer.h"

#include <typeinfo>

namespace Renderer {

Pass::~Pass()
{
    Core::ClearReferenceList(m_states);
}

Core::Object* Pass::Clone()
{
    auto* copy = VW_NEW(Renderer_Pass) Pass();
    for (State* state : m_states) {
        auto* clone = static_cast<State*>(state->Clone());
        clone->AddReference();
        copy->m_states.push_back(clone);
    }
    return copy;
}

int Pass::AddState(State* state)
{
    for (std::size_t i = 0; i < m_states.size(); ++i) {
        if (typeid(*m_states[i]) == typeid(*state)) {
            Core::AssignReference(m_states[i], state);
            return static_cast<int>(i);
        }
    }
    state->AddReference();
    m_states.push_back(state);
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
    for (State* state : m_states)
        state->Apply(*renderer);
}

} // namespace Renderer
