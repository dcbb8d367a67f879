// Blending with the colour buffer.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

class AlphaBlendingState : public State {
public:
    AlphaBlendingState() = default;
    AlphaBlendingState(const AlphaBlendingState&) = default;
    AlphaBlendingState& operator=(const AlphaBlendingState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const AlphaBlendingState& other) const
    {
        return sourceFactor == other.sourceFactor && destinationFactor == other.destinationFactor && enabled == other.enabled;
    }

    int sourceFactor = 6; // blend factor code (6 source alpha)
    int destinationFactor = 7; // blend factor code (7 one minus source alpha)
    bool enabled = false;
};

} // namespace Renderer
