// Plane a x + b y + c z + d = 0 with a stored point and normal, for the frustum and boxes.
#pragma once

#include "math/Math_Vector3D.h"

namespace Math {

class Plane {
public:
    Vector3D point;
    Vector3D normal;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;

    Plane() = default;

    // normal = (a, b, c); the stored point is taken on the first axis whose coefficient has a
    // magnitude of at least kNearZero (z, then y, then x); with none the point stays as it was.
    void SetCoefficients(float aValue, float bValue, float cValue, float dValue);
    // The normal is kept as given (not normalised); d = -(point . normal).
    void SetPointNormal(const Vector3D& pointValue, const Vector3D& normalValue);
};

} // namespace Math
