/*
 * Moves the polygon fill mode to and from a renderer; the mode code passes through unchecked here.
 */
#include "renderer/Renderer_FillingState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* FillingState::Clone()
{
    return VW_NEW(Renderer_FillingState) FillingState(*this);
}

const char* FillingState::GetClassName() const
{
    return "Renderer::FillingState";
}

std::size_t FillingState::GetSize() const
{
    return sizeof(FillingState);
}

void FillingState::Apply(IRenderer& renderer)
{
    renderer.SetFilling(*this);
}

void FillingState::Capture(IRenderer& renderer)
{
    renderer.GetFilling(*this);
}

// Returns to mode 2, filled, which undoes a switch to points or lines.
void FillingState::Reset()
{
    *this = FillingState();
}

} // namespace Renderer
