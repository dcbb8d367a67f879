/*
 * Gives one setting, the enabled flag, its place among the render states: Apply passes the object
 * to the renderer, Capture lets the renderer write into it, and Reset assigns a
 * default-constructed state, which turns the flag off.
 */
#include "renderer/Renderer_NormalizeNormalsState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

Core::Object* NormalizeNormalsState::Clone()
{
    return VW_NEW(Renderer_NormalizeNormalsState) NormalizeNormalsState(*this);
}

const char* NormalizeNormalsState::GetClassName() const
{
    return "Renderer::NormalizeNormalsState";
}

std::size_t NormalizeNormalsState::GetSize() const
{
    return sizeof(NormalizeNormalsState);
}

void NormalizeNormalsState::Apply(IRenderer& renderer)
{
    renderer.SetNormalizeNormals(*this);
}

void NormalizeNormalsState::Capture(IRenderer& renderer)
{
    renderer.GetNormalizeNormals(*this);
}

void NormalizeNormalsState::Reset()
{
    *this = NormalizeNormalsState();
}

} // namespace Renderer
