// Polygon offset of filled triangles.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

class TriangleOffsetState : public State {
public:
    TriangleOffsetState() = default;
    TriangleOffsetState(const TriangleOffsetState&) = default;
    TriangleOffsetState& operator=(const TriangleOffsetState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const TriangleOffsetState& other) const
    {
        return factor == other.factor && units == other.units && enabled == other.enabled;
    }

    float factor = 0.0f;
    float units = 0.0f;
    bool enabled = false;
};

} // namespace Renderer
