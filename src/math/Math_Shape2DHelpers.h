// Arithmetic shared by the 2D shapes' classifications; not part of the Math interface.
#pragma once

#include <cmath>

#include "math/Math_Circle2D.h"
#include "math/Math_Constants.h"
#include "math/Math_Vector2D.h"

namespace Math::Detail {

// u x v = u.x v.y - u.y v.x.
inline float Cross(const Vector2D& u, const Vector2D& v)
{
    return u.x * v.y - u.y * v.x;
}

inline bool InUnitRange(float t)
{
    return 0.0f <= t && t <= 1.0f;
}

inline bool IsNearZero(float value)
{
    return -kNearZero <= value && value <= kNearZero;
}

// Parameter of offset along direction: on x when the direction's x has a magnitude of at least
// kNearZero, else on y.
inline float ParameterAlong(const Vector2D& offset, const Vector2D& direction)
{
    if (std::fabs(direction.x) >= kNearZero)
        return offset.x / direction.x;
    return offset.y / direction.y;
}

// |start + t direction - centre| = radius as A t^2 + B t + C = 0.
struct CircleQuadratic {
    float a;
    float b;
    float c;
    float discriminant;

    CircleQuadratic(const Vector2D& start, const Vector2D& direction, const Circle2D& circle)
    {
        const Vector2D offset = start - circle.centre;
        a = direction.Dot(direction);
        b = 2.0f * direction.Dot(offset);
        c = offset.Dot(offset) - circle.radius * circle.radius;
        discriminant = b * b - 4.0f * a * c;
    }

    float DoubleRoot() const { return -b / (2.0f * a); }
    float NearRoot() const { return (-b - std::sqrt(discriminant)) / (2.0f * a); }
    float FarRoot() const { return (std::sqrt(discriminant) - b) / (2.0f * a); }
};

} // namespace Math::Detail
