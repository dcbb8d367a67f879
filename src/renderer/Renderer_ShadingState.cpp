/*
 * Carries the shading mode to the renderer through Apply and back through Capture. Reset returns
 * it to mode 1, which GlShadeModel maps to smooth.
 */
#include "renderer/Renderer_ShadingState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* ShadingState::Clone()
{
    return VW_NEW(Renderer_ShadingState) ShadingState(*this);
}

const char* ShadingState::GetClassName() const
{
    return "Renderer::ShadingState";
}

std::size_t ShadingState::GetSize() const
{
    return sizeof(ShadingState);
}

void ShadingState::Apply(IRenderer& renderer)
{
    renderer.SetShading(*this);
}

void ShadingState::Capture(IRenderer& renderer)
{
    renderer.GetShading(*this);
}

void ShadingState::Reset()
{
    *this = ShadingState();
}

} // namespace Renderer
