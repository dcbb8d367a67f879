/*
 * Moves the lighting settings between this object and a renderer: Apply passes the whole object to
 * SetLighting, Capture has GetLighting fill it, and Reset assigns a default-constructed one over
 * it.
 */
#include "renderer/Renderer_LightingState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* LightingState::Clone()
{
    return VW_NEW(Renderer_LightingState) LightingState(*this);
}

const char* LightingState::GetClassName() const
{
    return "Renderer::LightingState";
}

std::size_t LightingState::GetSize() const
{
    return sizeof(LightingState);
}

void LightingState::Apply(IRenderer& renderer)
{
    renderer.SetLighting(*this);
}

void LightingState::Capture(IRenderer& renderer)
{
    renderer.GetLighting(*this);
}

void LightingState::Reset()
{
    *this = LightingState();
}

} // namespace Renderer
