/*
 * Passes the scissor box and its switch to and from the renderer as one object. Reset gives a 640
 * by 480 box at 0, 0 with the test off.
 */
#include "renderer/Renderer_ScissorState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* ScissorState::Clone()
{
    return VW_NEW(Renderer_ScissorState) ScissorState(*this);
}

const char* ScissorState::GetClassName() const
{
    return "Renderer::ScissorState";
}

std::size_t ScissorState::GetSize() const
{
    return sizeof(ScissorState);
}

void ScissorState::Apply(IRenderer& renderer)
{
    renderer.SetScissor(*this);
}

void ScissorState::Capture(IRenderer& renderer)
{
    renderer.GetScissor(*this);
}

void ScissorState::Reset()
{
    *this = ScissorState();
}

} // namespace Renderer
