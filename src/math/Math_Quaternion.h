// Rotation quaternion (w, x, y, z) of the framework camera's free-flight control.
#pragma once

#include "math/Math_Vector3D.h"

namespace Math {

class Quaternion {
public:
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Quaternion() = default;
    Quaternion(float wValue, float xValue, float yValue, float zValue) : w(wValue), x(xValue), y(yValue), z(zValue) {}

    // this = this x q (Hamilton product).
    Quaternion& operator*=(const Quaternion& q);
    // Scales to unit length; a zero quaternion is left unchanged.
    void Normalize();
    // The rotation as a column-major 4x4 matrix written into out.
    void ToMatrix(float out[16]) const;
    // The rotation by degrees about axis; the axis is normalised in place.
    void FromAxisAngle(Vector3D& axis, float degrees);
};

} // namespace Math
