/*
 * Connects each texture unit's state class to the renderer operations of that unit. The fields and
 * Reset are shared through TexturingState, while the template supplies what differs per unit: the
 * class name and the setter and getter that Apply and Capture pick at compile time. The template
 * bodies exist only here, so the instantiations at the end provide them to every other user.
 */
#include "renderer/Renderer_TexturingState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

void TexturingState::Reset()
{
    // Only the shared fields are assigned, so a unit state keeps its own class; the unit classes
    // add no fields that could be left over.
    static_cast<TexturingState&>(*this) = TexturingState();
}

namespace {

// Indexed by the unit number, so the order matters.
const char* const kUnitClassNames[8] = {
    "Renderer::TextureUnit0State", "Renderer::TextureUnit1State", "Renderer::TextureUnit2State",
    "Renderer::TextureUnit3State", "Renderer::TextureUnit4State", "Renderer::TextureUnit5State",
    "Renderer::TextureUnit6State", "Renderer::TextureUnit7State",
};

} // namespace

// The copy has the same unit class, which Technique relies on when it sorts its cloned states by
// dynamic type.
template <int Unit>
Core::Object* TextureUnitState<Unit>::Clone()
{
    return VW_NEW(Renderer_TexturingState) TextureUnitState(*this);
}

template <int Unit>
const char* TextureUnitState<Unit>::GetClassName() const
{
    return kUnitClassNames[Unit];
}

template <int Unit>
void TextureUnitState<Unit>::Apply(IRenderer& renderer)
{
    // A unit without a branch would compile to an empty body and set nothing, so a further unit
    // needs one here and in Capture, besides a name and an instantiation.
    if constexpr (Unit == 0)
        renderer.SetTextureUnit0(*this);
    else if constexpr (Unit == 1)
        renderer.SetTextureUnit1(*this);
    else if constexpr (Unit == 2)
        renderer.SetTextureUnit2(*this);
    else if constexpr (Unit == 3)
        renderer.SetTextureUnit3(*this);
    else if constexpr (Unit == 4)
        renderer.SetTextureUnit4(*this);
    else if constexpr (Unit == 5)
        renderer.SetTextureUnit5(*this);
    else if constexpr (Unit == 6)
        renderer.SetTextureUnit6(*this);
    else if constexpr (Unit == 7)
        renderer.SetTextureUnit7(*this);
}

template <int Unit>
void TextureUnitState<Unit>::Capture(IRenderer& renderer)
{
    if constexpr (Unit == 0)
        renderer.GetTextureUnit0(*this);
    else if constexpr (Unit == 1)
        renderer.GetTextureUnit1(*this);
    else if constexpr (Unit == 2)
        renderer.GetTextureUnit2(*this);
    else if constexpr (Unit == 3)
        renderer.GetTextureUnit3(*this);
    else if constexpr (Unit == 4)
        renderer.GetTextureUnit4(*this);
    else if constexpr (Unit == 5)
        renderer.GetTextureUnit5(*this);
    else if constexpr (Unit == 6)
        renderer.GetTextureUnit6(*this);
    else if constexpr (Unit == 7)
        renderer.GetTextureUnit7(*this);
}

// The header declares these extern, so a unit dropped here would fail to link where its members
// are used.
template class TextureUnitState<0>;
template class TextureUnitState<1>;
template class TextureUnitState<2>;
template class TextureUnitState<3>;
template class TextureUnitState<4>;
template class TextureUnitState<5>;
template class TextureUnitState<6>;
template class TextureUnitState<7>;

} // namespace Renderer
