#include "renderer/Renderer_Technique.h"

#include "renderer/Renderer_IRenderer.h"

#include <algorithm>
#include <typeindex>
#include <typeinfo>

namespace Renderer {

Technique::~Technique()
{
    Core::ClearReferenceList(m_savedStates);
    Core::ClearReferenceList(m_passes);
}

Core::Object* Technique::Clone()
{
    auto* copy = VW_NEW(Renderer_Technique) Technique();
    for (Pass* pass : m_passes) {
        auto* clone = static_cast<Pass*>(pass->Clone());
        clone->AddReference();
        copy->m_passes.push_back(clone);
    }
    for (State* state : m_savedStates) {
        auto* clone = static_cast<State*>(state->Clone());
        clone->AddReference();
        copy->m_savedStates.push_back(clone);
    }
    return copy;
}

void Technique::AddPass(Pass* pass)
{
    pass->AddReference();
    m_passes.push_back(pass);
}

Core::Ptr<Pass> Technique::GetPass(int index) const
{
    return m_passes[index];
}

void Technique::CollectStates()
{
    auto key = [](const State* state) { return std::type_index(typeid(*state)); };
    for (Pass* pass : m_passes) {
        for (int i = 0; i < pass->GetStateCount(); ++i) {
            auto* clone = static_cast<State*>(pass->GetState(i)->Clone());
            clone->Reset();
            clone->AddReference();
            m_savedStates.push_back(clone);
            std::stable_sort(m_savedStates.begin(), m_savedStates.end(),
                             [&](const State* a, const State* b) { return key(a) < key(b); });
            // Keep the first of each class.
            std::vector<State*> kept;
            for (State* state : m_savedStates) {
                if (!kept.empty() && key(kept.back()) == key(state))
                    Core::ReleaseReference(state);
                else
                    kept.push_back(state);
            }
            m_savedStates.swap(kept);
        }
    }
}

void Technique::CaptureStates()
{
    Core::Ptr<IRenderer> renderer = GetRenderer();
    if (!renderer)
        return;
    for (State* state : m_savedStates)
        state->Capture(*renderer);
}

void Technique::RestoreStates()
{
    Core::Ptr<IRenderer> renderer = GetRenderer();
    if (!renderer)
        return;
    for (State* state : m_savedStates)
        state->Apply(*renderer);
}

} // namespace Renderer
