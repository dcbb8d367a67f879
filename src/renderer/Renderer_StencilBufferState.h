// Stencil test and stencil operations.
#pragma once

#include "renderer/Renderer_State.h"

#include <cstdint>

namespace Renderer {

// With its defaults this state changes nothing even when enabled: the comparison always passes and
// all three operations keep the stored value.
class StencilBufferState : public State {
public:
    StencilBufferState() = default;
    StencilBufferState(const StencilBufferState&) = default;
    StencilBufferState& operator=(const StencilBufferState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const StencilBufferState& other) const
    {
        // Every field counts even while the test is off, so two disabled states with different
        // masks are unequal.
        return comparison == other.comparison && stencilFailOperation == other.stencilFailOperation && depthFailOperation == other.depthFailOperation && depthPassOperation == other.depthPassOperation && referenceValue == other.referenceValue && comparisonMask == other.comparisonMask && writeMask == other.writeMask && enabled == other.enabled;
    }

    int comparison = 7; // comparison code (7 always)
    int stencilFailOperation = 0; // stencil operation codes (0 keep)
    // Used when the stencil test passes but the depth test fails.
    int depthFailOperation = 0;
    int depthPassOperation = 0;
    int referenceValue = 0;
    // ANDed with both the reference and the stored value before they are compared; all ones
    // compares every bit.
    std::uint32_t comparisonMask = 0xFFFFFFFFu;
    std::uint32_t writeMask = 0xFFFFFFFFu;
    bool enabled = false;
};

} // namespace Renderer
