// Four-float value: homogeneous vectors and per-vertex colours of meshes.
#pragma once

namespace Math {

class Vector4D {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    Vector4D() = default;
    Vector4D(float xValue, float yValue, float zValue, float wValue) : x(xValue), y(yValue), z(zValue), w(wValue) {}
};

inline void ClearFloat4(Vector4D& v)
{
    v = Vector4D(0.0f, 0.0f, 0.0f, 0.0f);
}

inline void SetFloat4(Vector4D& v, float x, float y, float z, float w)
{
    v = Vector4D(x, y, z, w);
}

} // namespace Math
