// Point size.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

class PointState : public State {
public:
    PointState() = default;
    PointState(const PointState&) = default;
    PointState& operator=(const PointState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const PointState& other) const
    {
        return size == other.size;
    }

    float size = 1.0f;
};

} // namespace Renderer
