// Alpha test.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

// Alpha-test settings as plain values; the member initialisers double as what Reset restores.
class AlphaTestingState : public State {
public:
    AlphaTestingState() = default;
    AlphaTestingState(const AlphaTestingState&) = default;
    AlphaTestingState& operator=(const AlphaTestingState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const AlphaTestingState& other) const
    {
        return comparison == other.comparison && referenceValue == other.referenceValue && enabled == other.enabled;
    }

    // With the default code, merely setting enabled rejects nothing; the built-in effects use code
    // 6 with reference 0 instead.
    int comparison = 7; // comparison code (7 always)
    // Compared exactly by operator==, so a NaN would make a state unequal to itself.
    float referenceValue = 0.0f;
    bool enabled = false;
};

} // namespace Renderer
