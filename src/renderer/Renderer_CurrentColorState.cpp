/*
 * Moves one colour to and from a renderer. Unlike the other states here, it passes the colour
 * value itself, not the state object, in both Apply and Capture.
 */
#include "renderer/Renderer_CurrentColorState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* CurrentColorState::Clone()
{
    return VW_NEW(Renderer_CurrentColorState) CurrentColorState(*this);
}

const char* CurrentColorState::GetClassName() const
{
    return "Renderer::CurrentColorState";
}

std::size_t CurrentColorState::GetSize() const
{
    return sizeof(CurrentColorState);
}

void CurrentColorState::Apply(IRenderer& renderer)
{
    renderer.SetCurrentColor(color);
}

void CurrentColorState::Capture(IRenderer& renderer)
{
    color = renderer.GetCurrentColor();
}

// Returns to opaque white.
void CurrentColorState::Reset()
{
    *this = CurrentColorState();
}

} // namespace Renderer
