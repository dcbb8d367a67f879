// Polygon fill mode of both faces.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

class FillingState : public State {
public:
    FillingState() = default;
    FillingState(const FillingState&) = default;
    FillingState& operator=(const FillingState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const FillingState& other) const
    {
        return mode == other.mode;
    }

    int mode = 2; // 0 points, 1 lines, any other value filled
};

} // namespace Renderer
