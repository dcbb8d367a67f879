/*
 * Combines rotations held as quaternions, builds them from an axis and an angle, and expands them
 * into matrix elements. Products accumulate rounding error, so a long chain needs Normalize from
 * time to time before ToMatrix.
 */
#include "math/Math_Quaternion.h"

#include <cmath>

#include "math/Math_Constants.h"

namespace Math {

Quaternion& Quaternion::operator*=(const Quaternion& q)
{
    // The old components are saved because each of the next four lines needs all of them while
    // overwriting one.
    const float w1 = w, x1 = x, y1 = y, z1 = z;
    w = w1 * q.w - x1 * q.x - y1 * q.y - z1 * q.z;
    x = w1 * q.x + x1 * q.w + y1 * q.z - z1 * q.y;
    y = w1 * q.y + y1 * q.w + z1 * q.x - x1 * q.z;
    z = w1 * q.z + z1 * q.w + x1 * q.y - y1 * q.x;
    return *this;
}

void Quaternion::Normalize()
{
    const float length = std::sqrt(w * w + x * x + y * y + z * z);
    if (length == 0.0f)
        return;
    const float scale = 1.0f / length;
    w *= scale;
    x *= scale;
    y *= scale;
    z *= scale;
}

void Quaternion::ToMatrix(float out[16]) const
{
    // The formulas hold for unit length only; no length is divided out here.
    out[0] = 1.0f - 2.0f * (y * y + z * z);
    out[1] = 2.0f * (x * y - z * w);
    out[2] = 2.0f * (x * z + y * w);
    out[3] = 0.0f;
    out[4] = 2.0f * (x * y + z * w);
    out[5] = 1.0f - 2.0f * (x * x + z * z);
    out[6] = 2.0f * (y * z - x * w);
    out[7] = 0.0f;
    out[8] = 2.0f * (x * z - y * w);
    out[9] = 2.0f * (y * z + x * w);
    out[10] = 1.0f - 2.0f * (x * x + y * y);
    out[11] = 0.0f;
    out[12] = 0.0f;
    out[13] = 0.0f;
    out[14] = 0.0f;
    out[15] = 1.0f;
}

void Quaternion::FromAxisAngle(Vector3D& axis, float degrees)
{
    *this = Quaternion(1.0f, 0.0f, 0.0f, 0.0f);
    axis.Normalize();
    const float half = degrees * kHalfDegreesToRadians;
    const float s = std::sin(half);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(half);
    // Removes the small length error left by the rounded sine, cosine and axis.
    Normalize();
}

} // namespace Math
