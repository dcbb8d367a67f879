/*
 * Moves alpha-test settings to and from a renderer, passing the whole object each way, so one
 * Capture followed later by Apply puts the earlier test back.
 */
#include "renderer/Renderer_AlphaTestingState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* AlphaTestingState::Clone()
{
    return VW_NEW(Renderer_AlphaTestingState) AlphaTestingState(*this);
}

const char* AlphaTestingState::GetClassName() const
{
    return "Renderer::AlphaTestingState";
}

std::size_t AlphaTestingState::GetSize() const
{
    return sizeof(AlphaTestingState);
}

void AlphaTestingState::Apply(IRenderer& renderer)
{
    renderer.SetAlphaTesting(*this);
}

void AlphaTestingState::Capture(IRenderer& renderer)
{
    renderer.GetAlphaTesting(*this);
}

// Back to comparison 7, reference 0 and disabled.
void AlphaTestingState::Reset()
{
    *this = AlphaTestingState();
}

} // namespace Renderer
