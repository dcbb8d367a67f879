/*
 * Keeps a technique's passes together with a set of states used to save and restore renderer
 * settings around them. CollectStates derives that set from the passes present at the time, one
 * entry per dynamic class. CaptureStates then fills the entries from the current renderer, and
 * RestoreStates applies them again. A pass added later is not covered until CollectStates runs
 * again.
 */
#include "renderer/Renderer_Technique.h"

#include "renderer/Renderer_IRenderer.h"

#include <algorithm>
#include <typeindex>
#include <typeinfo>

namespace Renderer {

Technique::~Technique()
{
    // The saved states go before the passes they were cloned from.
    m_savedStates.clear();
    m_passes.clear();
}

Core::Object* Technique::Clone()
{
    auto* copy = VW_NEW(Renderer_Technique) Technique();
    for (const Core::Ptr<Pass>& pass : m_passes)
        copy->m_passes.emplace_back(static_cast<Pass*>(pass->Clone()));
    for (const Core::Ptr<State>& state : m_savedStates)
        copy->m_savedStates.emplace_back(static_cast<State*>(state->Clone()));
    return copy;
}

void Technique::AddPass(Pass* pass)
{
    m_passes.emplace_back(pass);
}

// The index is not checked: it must lie in 0 .. GetPassCount() - 1.
Core::Ptr<Pass> Technique::GetPass(int index) const
{
    return m_passes[index];
}

void Technique::CollectStates()
{
    auto key = [](const Core::Ptr<State>& state) { return std::type_index(typeid(*state)); };
    for (const Core::Ptr<Pass>& pass : m_passes) {
        for (int i = 0; i < pass->GetStateCount(); ++i) {
            Core::Ptr<State> clone(static_cast<State*>(pass->GetState(i)->Clone()));
            clone->Reset();
            m_savedStates.push_back(std::move(clone));
            // The sort is stable and the clone was appended last, so an entry already saved stays
            // ahead of a new one of its class. With A and B saved, another A gives A, A, B, then
            // A, B.
            std::stable_sort(m_savedStates.begin(), m_savedStates.end(),
                             [&](const Core::Ptr<State>& a, const Core::Ptr<State>& b) { return key(a) < key(b); });
            // Keep the first of each class.
            std::vector<Core::Ptr<State>> kept;
            // Equal classes are adjacent after the sort, so comparing with the last kept entry
            // finds every duplicate.
            for (Core::Ptr<State>& state : m_savedStates) {
                if (kept.empty() || key(kept.back()) != key(state))
                    kept.push_back(std::move(state));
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
    for (const Core::Ptr<State>& state : m_savedStates)
        state->Capture(*renderer);
}

void Technique::RestoreStates()
{
    Core::Ptr<IRenderer> renderer = GetRenderer();
    if (!renderer)
        return;
    for (const Core::Ptr<State>& state : m_savedStates)
        state->Apply(*renderer);
}

} // namespace Renderer
