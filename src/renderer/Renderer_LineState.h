// Line width.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

class LineState : public State {
public:
    LineState() = default;
    LineState(const LineState&) = default;
    LineState& operator=(const LineState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const LineState& other) const
    {
        return width == other.width;
    }

    float width = 1.0f;
};

} // namespace Renderer
