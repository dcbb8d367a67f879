// The scissor box, in window pixels; the box is set even while the test is off.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

class ScissorState : public State {
public:
    ScissorState() = default;
    ScissorState(const ScissorState&) = default;
    ScissorState& operator=(const ScissorState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const ScissorState& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height && enabled == other.enabled;
    }

    int x = 0;
    int y = 0;
    int width = 640;
    int height = 480;
    bool enabled = false;
};

} // namespace Renderer
