// Lights for callers that supply their own; the engine itself creates none. The renderer turns a
// light into a LightParameters record and programs one OpenGL light from it.
#pragma once

#include "core/Core_Object.h"
#include "math/Math_Color.h"
#include "math/Math_Vector3D.h"

namespace Renderer {

class Light : public Core::Object {
public:
    const char* GetClassName() const override { return "Renderer::Light"; }
    std::size_t GetSize() const override { return sizeof(Light); }

    Math::Color ambient;
    Math::Color diffuse;
    Math::Color specular;
    bool enabled = false;
};

class DirectionalLight : public Light {
public:
    const char* GetClassName() const override { return "Renderer::DirectionalLight"; }
    std::size_t GetSize() const override { return sizeof(DirectionalLight); }

    Math::Vector3D direction;
};

class PointLight : public Light {
public:
    const char* GetClassName() const override { return "Renderer::PointLight"; }
    std::size_t GetSize() const override { return sizeof(PointLight); }

    Math::Vector3D position;
    float constantAttenuation = 1.0f;
    float linearAttenuation = 0.0f;
    float quadraticAttenuation = 0.0f;
};

class SpotLight : public Light {
public:
    const char* GetClassName() const override { return "Renderer::SpotLight"; }
    std::size_t GetSize() const override { return sizeof(SpotLight); }

    Math::Vector3D position;
    Math::Vector3D direction;
    float exponent = 0.0f;
    float cutOff = 180.0f; // degrees
    float constantAttenuation = 1.0f;
    float linearAttenuation = 0.0f;
    float quadraticAttenuation = 0.0f;
};

// The record one OpenGL light is programmed from.
struct LightParameters {
    enum Kind : int { kPoint = 0, kSpot = 1, kDirectional = 2 };

    int kind = kDirectional;
    Math::Color ambient{0.0f, 0.0f, 0.0f, 1.0f};
    Math::Color diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Math::Color specular{1.0f, 1.0f, 1.0f, 1.0f};
    Math::Vector3D position{0.0f, 0.0f, 0.0f};
    Math::Vector3D direction{0.0f, 0.0f, -1.0f};
    float exponent = 0.0f;
    float cutOff = 180.0f;
    float constantAttenuation = 1.0f;
    float linearAttenuation = 0.0f;
    float quadraticAttenuation = 0.0f;
    bool enabled = false;
};

// The record of a light (null: the defaults, disabled). False for a light of none of the three
// kinds, which is stored but programs nothing.
bool MakeLightParameters(const Light* light, LightParameters& parameters);

} // namespace Renderer
