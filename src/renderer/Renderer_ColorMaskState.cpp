/*
 * Moves the four channel write flags to and from a renderer as one object, so a mask captured
 * before a pass can be applied again after it.
 */
#include "renderer/Renderer_ColorMaskState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* ColorMaskState::Clone()
{
    return VW_NEW(Renderer_ColorMaskState) ColorMaskState(*this);
}

const char* ColorMaskState::GetClassName() const
{
    return "Renderer::ColorMaskState";
}

std::size_t ColorMaskState::GetSize() const
{
    return sizeof(ColorMaskState);
}

void ColorMaskState::Apply(IRenderer& renderer)
{
    renderer.SetColorMask(*this);
}

void ColorMaskState::Capture(IRenderer& renderer)
{
    renderer.GetColorMask(*this);
}

// All four channels become writable again.
void ColorMaskState::Reset()
{
    *this = ColorMaskState();
}

} // namespace Renderer
