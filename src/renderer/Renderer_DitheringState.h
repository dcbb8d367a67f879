// Colour dithering.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

// A single switch wrapped as a state, so that it can be captured, applied, compared and cloned
// like the larger ones.
class DitheringState : public State {
public:
    DitheringState() = default;
    DitheringState(const DitheringState&) = default;
    DitheringState& operator=(const DitheringState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const DitheringState& other) const
    {
        return enabled == other.enabled;
    }

    // On by default, so Reset enables dithering; a state that turns it off must set this
    // afterwards.
    bool enabled = true;
};

} // namespace Renderer
