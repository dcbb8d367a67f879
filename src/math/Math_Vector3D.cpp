/*
 * Out-of-line vector arithmetic: length, scaling to unit length, the side of a plane a point lies
 * on, and the cross product.
 */
#include "math/Math_Vector3D.h"

#include <cmath>

#include "math/Math_ClassifyResult.h"
#include "math/Math_Constants.h"
#include "math/Math_Plane.h"

namespace Math {

float Vector3D::GetLength() const
{
    return std::sqrt(x * x + y * y + z * z);
}

void Vector3D::Normalize()
{
    const float length = GetLength();
    if (length != 0.0f) {
        x /= length;
        y /= length;
        z /= length;
    }
}

int Vector3D::ClassifyToPlane(const Plane& plane) const
{
    const Vector3D offset = *this - plane.point;
    if (offset.GetLength() < kOnPlaneDistance)
        return ClassifyCrossing;
    // Only the sign is used, so the normal need not have unit length.
    const float side = offset.Dot(plane.normal);
    if (side > 0.0f)
        return ClassifyFront;
    if (side < 0.0f)
        return ClassifyBack;
    return ClassifyCrossing;
}

Vector3D CrossProduct(float ux, float uy, float uz, float vx, float vy, float vz)
{
    // The order of operands matters: (1,0,0) and (0,1,0) give (0,0,1), swapped they give (0,0,-1).
    return Vector3D(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
}

} // namespace Math
