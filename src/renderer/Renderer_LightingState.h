// The lighting switch and the light model.
#pragma once

#include "renderer/Renderer_State.h"
#include "math/Math_Color.h"

namespace Renderer {

class LightingState : public State {
public:
    LightingState() = default;
    LightingState(const LightingState&) = default;
    LightingState& operator=(const LightingState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const LightingState& other) const
    {
        return ambient == other.ambient && localViewer == other.localViewer && enabled == other.enabled;
    }

    Math::Color ambient{0.2f, 0.2f, 0.2f, 1.0f}; // global ambient colour
    bool localViewer = true;
    bool enabled = false;
};

} // namespace Renderer
