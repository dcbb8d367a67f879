// Shading model.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

class ShadingState : public State {
public:
    ShadingState() = default;
    ShadingState(const ShadingState&) = default;
    ShadingState& operator=(const ShadingState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const ShadingState& other) const
    {
        return mode == other.mode;
    }

    int mode = 1; // 1 smooth, any other value flat
};

} // namespace Renderer
