// The current vertex colour, for passes that draw untinted geometry.
#pragma once

#include "math/Math_Color.h"
#include "renderer/Renderer_State.h"

namespace Renderer {

// A single colour value treated as a render state, so that a pass can set it and a technique can
// restore it.
class CurrentColorState : public State {
public:
    CurrentColorState() = default;
    CurrentColorState(const CurrentColorState&) = default;
    CurrentColorState& operator=(const CurrentColorState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    bool operator==(const CurrentColorState& other) const { return color == other.color; }

    // Opaque white leaves a modulated texture unchanged; built-in effects rely on this default by
    // never setting the colour themselves.
    Math::Color color{1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Renderer
