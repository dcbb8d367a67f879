// A pass: the render states in force while one batch of geometry is sent, at most one state of
// each class, in the order in which each class was first added.
#pragma once

#include "renderer/Renderer_State.h"

#include <vector>

namespace Renderer {

class Pass : public Core::Object {
public:
    Pass() = default;
    ~Pass() override;

    const char* GetClassName() const override { return "Renderer::Pass"; }
    std::size_t GetSize() const override { return sizeof(Pass); }
    // A deep copy: every state cloned.
    Core::Object* Clone() override;

    // Replaces the state of the same class (keeping its place) or appends; returns its index.
    int AddState(State* state);
    Core::Ptr<State> GetState(int index) const;
    int GetStateCount() const { return static_cast<int>(m_states.size()); }
    // Applies every state, in order, to the current renderer.
    void Apply();

private:
    std::vector<Core::Ptr<State>> m_states;
};

} // namespace Renderer
