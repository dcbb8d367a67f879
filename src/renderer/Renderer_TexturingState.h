// The state of one texture unit. Renderer::TexturingState holds the fields; the eight unit classes
// TextureUnit0State .. TextureUnit7State are distinct classes (a pass holds at most one state of
// each class), each handed to the renderer's operation of its own unit.
#pragma once

#include "renderer/Renderer_State.h"

namespace Renderer {

class TexturingState : public State {
public:
    TexturingState() = default;
    TexturingState(const TexturingState&) = default;
    TexturingState& operator=(const TexturingState&) = default;

    const char* GetClassName() const override { return "Renderer::TexturingState"; }
    void Reset() override;
    bool operator==(const TexturingState& other) const
    {
        return environmentMode == other.environmentMode && filter == other.filter && wrapS == other.wrapS &&
               wrapT == other.wrapT && enabled == other.enabled &&
               textureCoordinateGeneration == other.textureCoordinateGeneration &&
               oneDimensional == other.oneDimensional;
    }

    int environmentMode = 1; // 0 replace, 1 decal, 2 modulate, any other value blend
    int filter = 0;          // 0 nearest, 1 linear, any other value nearest without mipmaps
    int wrapS = 0;           // 0 repeat, 1 clamp, 2 clamp to edge, 3 clamp to border, else clamp
    int wrapT = 0;
    bool enabled = false;
    bool textureCoordinateGeneration = false;
    bool oneDimensional = false;
};

template <int Unit>
class TextureUnitState final : public TexturingState {
public:
    static constexpr int kUnit = Unit;

    TextureUnitState() = default;
    TextureUnitState(const TextureUnitState&) = default;
    TextureUnitState& operator=(const TextureUnitState&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override { return sizeof(TextureUnitState); }
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
};

using TextureUnit0State = TextureUnitState<0>;
using TextureUnit1State = TextureUnitState<1>;
using TextureUnit2State = TextureUnitState<2>;
using TextureUnit3State = TextureUnitState<3>;
using TextureUnit4State = TextureUnitState<4>;
using TextureUnit5State = TextureUnitState<5>;
using TextureUnit6State = TextureUnitState<6>;
using TextureUnit7State = TextureUnitState<7>;

extern template class TextureUnitState<0>;
extern template class TextureUnitState<1>;
extern template class TextureUnitState<2>;
extern template class TextureUnitState<3>;
extern template class TextureUnitState<4>;
extern template class TextureUnitState<5>;
extern template class TextureUnitState<6>;
extern template class TextureUnitState<7>;

} // namespace Renderer
