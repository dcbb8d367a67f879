// Fixed-function fog.
#pragma once

#include "renderer/Renderer_State.h"
#include "math/Math_Color.h"

namespace Renderer {

class FogState : public State {
public:
    FogState() = default;
    FogState(const FogState&) = default;
    FogState& operator=(const FogState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const FogState& other) const
    {
        return mode == other.mode && color == other.color && start == other.start && end == other.end && density == other.density && enabled == other.enabled;
    }

    int mode = 0; // 0 linear, 1 exponential, any other value squared exponential
    Math::Color color{1.0f, 1.0f, 1.0f, 1.0f};
    float start = 0.0f;
    float end = 100.0f;
    float density = 0.0f;
    bool enabled = false;
};

} // namespace Renderer
