/*
 * Moves the whole group of stencil settings between this object and the renderer in one call each
 * way, with Apply sending and Capture receiving. Reset copies in the member defaults declared in
 * the header.
 */
#include "renderer/Renderer_StencilBufferState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* StencilBufferState::Clone()
{
    return VW_NEW(Renderer_StencilBufferState) StencilBufferState(*this);
}

const char* StencilBufferState::GetClassName() const
{
    return "Renderer::StencilBufferState";
}

std::size_t StencilBufferState::GetSize() const
{
    return sizeof(StencilBufferState);
}

void StencilBufferState::Apply(IRenderer& renderer)
{
    renderer.SetStencilBuffer(*this);
}

void StencilBufferState::Capture(IRenderer& renderer)
{
    renderer.GetStencilBuffer(*this);
}

void StencilBufferState::Reset()
{
    *this = StencilBufferState();
}

} // namespace Renderer
