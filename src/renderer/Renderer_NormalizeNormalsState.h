// Renormalisation of normals after the model-view transform.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

class NormalizeNormalsState : public State {
public:
    NormalizeNormalsState() = default;
    NormalizeNormalsState(const NormalizeNormalsState&) = default;
    NormalizeNormalsState& operator=(const NormalizeNormalsState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const NormalizeNormalsState& other) const
    {
        return enabled == other.enabled;
    }

    bool enabled = false;
};

} // namespace Renderer
