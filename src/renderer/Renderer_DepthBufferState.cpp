/*
 * Moves the depth comparison, test flag and write flag to and from a renderer as one unit, so
 * applying it replaces all three settings together.
 */
#include "renderer/Renderer_DepthBufferState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* DepthBufferState::Clone()
{
    return VW_NEW(Renderer_DepthBufferState) DepthBufferState(*this);
}

const char* DepthBufferState::GetClassName() const
{
    return "Renderer::DepthBufferState";
}

std::size_t DepthBufferState::GetSize() const
{
    return sizeof(DepthBufferState);
}

void DepthBufferState::Apply(IRenderer& renderer)
{
    renderer.SetDepthBuffer(*this);
}

void DepthBufferState::Capture(IRenderer& renderer)
{
    renderer.GetDepthBuffer(*this);
}

// Depth writes come back on, along with the test.
void DepthBufferState::Reset()
{
    *this = DepthBufferState();
}

} // namespace Renderer
