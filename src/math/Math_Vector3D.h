// 3D vector of the scene graph, cameras, planes and boxes.
#pragma once

namespace Math {

class Plane;

class Vector3D {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vector3D() = default;
    Vector3D(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}

    Vector3D operator-(const Vector3D& other) const { return Vector3D(x - other.x, y - other.y, z - other.z); }
    Vector3D& operator+=(const Vector3D& other)
    {
        x += other.x;
        y += other.y;
        z += other.z;
        return *this;
    }
    Vector3D operator*(float s) const { return Vector3D(x * s, y * s, z * s); }
    bool operator==(const Vector3D& other) const { return x == other.x && y == other.y && z == other.z; }

    float GetLength() const;
    // Divides by the length; a zero vector is left unchanged.
    void Normalize();
    float Dot(const Vector3D& other) const { return x * other.x + y * other.y + z * other.z; }

    // ClassifyCrossing when the point lies closer than kOnPlaneDistance to the plane's stored
    // point (even off the plane); else ClassifyFront or ClassifyBack by the side of the normal,
    // ClassifyCrossing when exactly on it.
    int ClassifyToPlane(const Plane& plane) const;
};

// u x v.
Vector3D CrossProduct(float ux, float uy, float uz, float vx, float vy, float vz);
inline Vector3D CrossProduct(const Vector3D& u, const Vector3D& v) { return CrossProduct(u.x, u.y, u.z, v.x, v.y, v.z); }

} // namespace Math
