/*
 * Passes the line settings to a renderer with Apply and takes them back with Capture, while Reset
 * assigns a fresh LineState, which puts the width back to 1.
 */
#include "renderer/Renderer_LineState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* LineState::Clone()
{
    return VW_NEW(Renderer_LineState) LineState(*this);
}

const char* LineState::GetClassName() const
{
    return "Renderer::LineState";
}

std::size_t LineState::GetSize() const
{
    return sizeof(LineState);
}

void LineState::Apply(IRenderer& renderer)
{
    renderer.SetLine(*this);
}

void LineState::Capture(IRenderer& renderer)
{
    renderer.GetLine(*this);
}

void LineState::Reset()
{
    *this = LineState();
}

} // namespace Renderer
