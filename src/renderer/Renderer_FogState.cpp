/*
 * Moves fog settings to and from a renderer, handing over the whole object so that all its fields
 * travel together.
 */
#include "renderer/Renderer_FogState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* FogState::Clone()
{
    return VW_NEW(Renderer_FogState) FogState(*this);
}

const char* FogState::GetClassName() const
{
    return "Renderer::FogState";
}

std::size_t FogState::GetSize() const
{
    return sizeof(FogState);
}

void FogState::Apply(IRenderer& renderer)
{
    renderer.SetFog(*this);
}

void FogState::Capture(IRenderer& renderer)
{
    renderer.GetFog(*this);
}

// Overwrites every setting with its default.
void FogState::Reset()
{
    *this = FogState();
}

} // namespace Renderer
