/*
 * Moves the dithering switch to and from a renderer; Capture overwrites the flag held here, so a
 * state meant to be applied should not double as the saved one.
 */
#include "renderer/Renderer_DitheringState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* DitheringState::Clone()
{
    return VW_NEW(Renderer_DitheringState) DitheringState(*this);
}

const char* DitheringState::GetClassName() const
{
    return "Renderer::DitheringState";
}

std::size_t DitheringState::GetSize() const
{
    return sizeof(DitheringState);
}

void DitheringState::Apply(IRenderer& renderer)
{
    renderer.SetDithering(*this);
}

void DitheringState::Capture(IRenderer& renderer)
{
    renderer.GetDithering(*this);
}

void DitheringState::Reset()
{
    *this = DitheringState();
}

} // namespace Renderer
