/*
 * Copies, resets and names the polygon offset state, and passes the object itself to the
 * renderer's setter in Apply and getter in Capture, so a captured state can later be applied
 * unchanged to restore the setting.
 */
#include "renderer/Renderer_TriangleOffsetState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* TriangleOffsetState::Clone()
{
    return VW_NEW(Renderer_TriangleOffsetState) TriangleOffsetState(*this);
}

const char* TriangleOffsetState::GetClassName() const
{
    return "Renderer::TriangleOffsetState";
}

std::size_t TriangleOffsetState::GetSize() const
{
    return sizeof(TriangleOffsetState);
}

void TriangleOffsetState::Apply(IRenderer& renderer)
{
    renderer.SetTriangleOffset(*this);
}

void TriangleOffsetState::Capture(IRenderer& renderer)
{
    renderer.GetTriangleOffset(*this);
}

void TriangleOffsetState::Reset()
{
    *this = TriangleOffsetState();
}

} // namespace Renderer
