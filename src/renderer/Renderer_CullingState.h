// Face culling.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

class CullingState : public State {
public:
    CullingState() = default;
    CullingState(const CullingState&) = default;
    CullingState& operator=(const CullingState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const CullingState& other) const
    {
        return face == other.face && enabled == other.enabled;
    }

    int face = 0; // 0 back faces, any other value front faces
    bool enabled = true;
};

} // namespace Renderer
