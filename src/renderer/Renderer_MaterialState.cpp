/*
 * Builds materials from plain numbers and exchanges them with a renderer. Apply and Capture each
 * pass the whole object in one call, so the four colours and the shininess travel together.
 */
#include "renderer/Renderer_MaterialState.h"

#include "renderer/Renderer_IRenderer.h"

namespace Renderer {

// The first sixteen numbers are four colours of four, alpha last in each, and the seventeenth is
// the shininess. Values are stored as given, without clamping.
Material::Material(float ambientR, float ambientG, float ambientB, float ambientA, float diffuseR, float diffuseG,
                   float diffuseB, float diffuseA, float specularR, float specularG, float specularB, float specularA,
                   float emissionR, float emissionG, float emissionB, float emissionA, float shininessValue)
    : ambient(ambientR, ambientG, ambientB, ambientA),
      diffuse(diffuseR, diffuseG, diffuseB, diffuseA),
      specular(specularR, specularG, specularB, specularA),
      emission(emissionR, emissionG, emissionB, emissionA),
      shininess(shininessValue)
{
}

Core::Object* Material::Clone()
{
    return VW_NEW(Renderer_MaterialState) Material(*this);
}

const char* Material::GetClassName() const
{
    return "Renderer::Material";
}

std::size_t Material::GetSize() const
{
    return sizeof(Material);
}

void Material::Apply(IRenderer& renderer)
{
    renderer.SetMaterial(*this);
}

void Material::Capture(IRenderer& renderer)
{
    renderer.GetMaterial(*this);
}

void Material::Reset()
{
    *this = Material();
}

} // namespace Renderer
