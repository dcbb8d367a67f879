/*
 * Fills a plane from its four coefficients or from a point and a normal, deriving the other form
 * each time.
 */
#include "math/Math_Plane.h"

#include <cmath>

#include "math/Math_Constants.h"

namespace Math {

void Plane::SetCoefficients(float aValue, float bValue, float cValue, float dValue)
{
    a = aValue;
    b = bValue;
    c = cValue;
    d = dValue;
    normal = Vector3D(a, b, c);
    // The other two coordinates are zero, so c = 2 and d = -6 give z = 3, which satisfies 2 * 3 -
    // 6 = 0.
    if (std::fabs(c) >= kNearZero)
        point = Vector3D(0.0f, 0.0f, -d / c);
    else if (std::fabs(b) >= kNearZero)
        point = Vector3D(0.0f, -d / b, 0.0f);
    else if (std::fabs(a) >= kNearZero)
        point = Vector3D(-d / a, 0.0f, 0.0f);
}

void Plane::SetPointNormal(const Vector3D& pointValue, const Vector3D& normalValue)
{
    point = pointValue;
    normal = normalValue;
    a = normal.x;
    b = normal.y;
    c = normal.z;
    d = -point.Dot(normal);
}

} // namespace Math
