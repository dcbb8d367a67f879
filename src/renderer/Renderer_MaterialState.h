// The material of lit geometry (both faces).
#pragma once

#include "math/Math_Color.h"
#include "renderer/Renderer_State.h"

namespace Renderer {

class Material : public State {
public:
    // The Reset values: ambient 0.2 grey, everything else black, shininess 0.
    Material() = default;
    // All arguments are floats, so the compiler cannot notice two swapped groups: the order is
    // ambient, diffuse, specular, emission, then shininess.
    Material(float ambientR, float ambientG, float ambientB, float ambientA, float diffuseR, float diffuseG,
             float diffuseB, float diffuseA, float specularR, float specularG, float specularB, float specularA,
             float emissionR, float emissionG, float emissionB, float emissionA, float shininessValue);
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;

    Core::Object* Clone() override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;
    void Apply(IRenderer& renderer) override;
    void Capture(IRenderer& renderer) override;
    void Reset() override;
    // Compares the five fields declared here and nothing of the base class. A new field must be
    // added here too, or materials differing only in it count as equal.
    bool operator==(const Material& other) const
    {
        return ambient == other.ambient && diffuse == other.diffuse && specular == other.specular &&
               emission == other.emission && shininess == other.shininess;
    }

    Math::Color ambient{0.2f, 0.2f, 0.2f, 1.0f};
    // OpenGL takes a lit vertex's alpha from the diffuse colour, so alpha 1 keeps the default
    // material opaque though its colour is black.
    Math::Color diffuse{0.0f, 0.0f, 0.0f, 1.0f};
    Math::Color specular{0.0f, 0.0f, 0.0f, 1.0f};
    Math::Color emission{0.0f, 0.0f, 0.0f, 1.0f};
    // OpenGL accepts 0 to 128; nothing in this class enforces that.
    float shininess = 0.0f;
};

} // namespace Renderer
