/*
 * Connects the point size to the renderer: Apply sends this object out, Capture has the renderer
 * fill it in, and Reset brings the size back to 1.
 */
#include "renderer/Renderer_PointState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* PointState::Clone()
{
    return VW_NEW(Renderer_PointState) PointState(*this);
}

const char* PointState::GetClassName() const
{
    return "Renderer::PointState";
}

std::size_t PointState::GetSize() const
{
    return sizeof(PointState);
}

void PointState::Apply(IRenderer& renderer)
{
    renderer.SetPoint(*this);
}

void PointState::Capture(IRenderer& renderer)
{
    renderer.GetPoint(*this);
}

void PointState::Reset()
{
    *this = PointState();
}

} // namespace Renderer
