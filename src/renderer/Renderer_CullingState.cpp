/*
 * Moves the culled face and the enable flag to and from a renderer together, as one object.
 */
#include "renderer/Renderer_CullingState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* CullingState::Clone()
{
    return VW_NEW(Renderer_CullingState) CullingState(*this);
}

const char* CullingState::GetClassName() const
{
    return "Renderer::CullingState";
}

std::size_t CullingState::GetSize() const
{
    return sizeof(CullingState);
}

void CullingState::Apply(IRenderer& renderer)
{
    renderer.SetCulling(*this);
}

void CullingState::Capture(IRenderer& renderer)
{
    renderer.GetCulling(*this);
}

// The default is culling enabled with face 0, so Reset turns culling on.
void CullingState::Reset()
{
    *this = CullingState();
}

} // namespace Renderer
