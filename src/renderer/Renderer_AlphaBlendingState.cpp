/*
 * Moves blending settings to and from a renderer: Apply hands it the whole object, and Capture
 * lets it fill this same object, so a captured copy can be applied later.
 */
#include "renderer/Renderer_AlphaBlendingState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* AlphaBlendingState::Clone()
{
    return VW_NEW(Renderer_AlphaBlendingState) AlphaBlendingState(*this);
}

const char* AlphaBlendingState::GetClassName() const
{
    return "Renderer::AlphaBlendingState";
}

std::size_t AlphaBlendingState::GetSize() const
{
    return sizeof(AlphaBlendingState);
}

void AlphaBlendingState::Apply(IRenderer& renderer)
{
    renderer.SetAlphaBlending(*this);
}

void AlphaBlendingState::Capture(IRenderer& renderer)
{
    renderer.GetAlphaBlending(*this);
}

// Factors return to 6 and 7, disabled.
void AlphaBlendingState::Reset()
{
    *this = AlphaBlendingState();
}

} // namespace Renderer
