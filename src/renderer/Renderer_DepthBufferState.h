// Depth test and depth writes.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

class DepthBufferState : public State {
public:
    DepthBufferState() = default;
    DepthBufferState(const DepthBufferState&) = default;
    DepthBufferState& operator=(const DepthBufferState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const DepthBufferState& other) const
    {
        return comparison == other.comparison && testEnabled == other.testEnabled && writeEnabled == other.writeEnabled;
    }

    int comparison = 1; // comparison code (1 less)
    bool testEnabled = true;
    bool writeEnabled = true;
};

} // namespace Renderer
