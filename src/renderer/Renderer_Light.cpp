/*
 * Flattens a light object of whichever class into the single plain record the renderer reads. The
 * shared colours and the switch are copied first, then a chain of casts finds the kind and copies
 * the fields that kind has.
 */
#include "renderer/Renderer_Light.h"

namespace Renderer {

bool MakeLightParameters(const Light* light, LightParameters& parameters)
{
    // Clearing first lets a caller reuse one record: fields a kind lacks go back to their
    // defaults, so a directional light after a spot has cutOff 180 again.
    parameters = LightParameters();
    if (!light)
        return true;
    parameters.ambient = light->ambient;
    parameters.diffuse = light->diffuse;
    parameters.specular = light->specular;
    parameters.enabled = light->enabled;
    if (auto* directional = dynamic_cast<const DirectionalLight*>(light)) {
        parameters.kind = LightParameters::kDirectional;
        parameters.direction = directional->direction;
        return true;
    }
    if (auto* point = dynamic_cast<const PointLight*>(light)) {
        parameters.kind = LightParameters::kPoint;
        parameters.position = point->position;
        parameters.constantAttenuation = point->constantAttenuation;
        parameters.linearAttenuation = point->linearAttenuation;
        parameters.quadraticAttenuation = point->quadraticAttenuation;
        return true;
    }
    if (auto* spot = dynamic_cast<const SpotLight*>(light)) {
        parameters.kind = LightParameters::kSpot;
        parameters.position = spot->position;
        parameters.direction = spot->direction;
        parameters.exponent = spot->exponent;
        parameters.cutOff = spot->cutOff;
        parameters.constantAttenuation = spot->constantAttenuation;
        parameters.linearAttenuation = spot->linearAttenuation;
        parameters.quadraticAttenuation = spot->quadraticAttenuation;
        return true;
    }
    // The colours and switch are already copied here while kind still reads kDirectional, so only
    // the result tells this case apart.
    return false;
}

} // namespace Renderer
