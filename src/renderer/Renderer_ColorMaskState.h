// Colour-buffer write mask.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

// Four independent channel flags; changing one here reaches the renderer only when Apply is
// called.
class ColorMaskState : public State {
public:
    ColorMaskState() = default;
    ColorMaskState(const ColorMaskState&) = default;
    ColorMaskState& operator=(const ColorMaskState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Equal values (the reference count is not a value).
    bool operator==(const ColorMaskState& other) const
    {
        return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
    }

    // Defaults write every channel, so a fresh or Reset mask hides nothing. A depth-only pass, for
    // example, would need all four set to false.
    bool red = true;
    bool green = true;
    bool blue = true;
    bool alpha = true;
};

} // namespace Renderer
