/*
 * Builds 4x4 transforms and projections, multiplies them with each other and with vectors, and
 * inverts them. The builders start from a fresh matrix and fill in single elements, with the
 * projections clearing the identity first. The determinant and both inversions share one cofactor
 * routine that works on plain float arrays; the two inversions differ in how small a determinant
 * they accept. Projections put their perspective factor into w, so their results need the
 * four-component vector product and a later division by w.
 */
#include "math/Math_Matrix4x4.h"

#include "math/Math_Serialization.h"

#include <cmath>

#include "core/Core_File.h"
#include "math/Math_Constants.h"

namespace Math {

namespace {

// Cofactor expansion; out receives the adjugate (transposed cofactors) and the return value is
// the determinant, expanded along the first column so Determinant() gives the same float.
float Adjugate(const float* m, float* out)
{
    // out must not overlap m, because every element is computed from the original m after earlier
    // elements of out have been written. The same formulas serve row-major and column-major
    // storage, since the inverse of a transposed matrix is the transposed inverse.
    out[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    out[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    out[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    out[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    out[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    out[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    out[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    out[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    out[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    out[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    out[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    out[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    out[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    out[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    out[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    out[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The elements m[0..3] are the first column, and out[0], out[4], out[8] and out[12] are their
    // cofactors, so the determinant costs only four more products.
    return m[0] * out[0] + m[1] * out[4] + m[2] * out[8] + m[3] * out[12];
}

// The determinant is not tested here; both callers rule out zero first. out may be the matrix the
// adjugate came from, because the adjugate lies in an array of its own.
void DivideInto(const float* adjugate, float determinant, float* out)
{
    for (int i = 0; i < 16; ++i)
        out[i] = adjugate[i] / determinant;
}

} // namespace

Matrix4x4::Matrix4x4()
{
    SetIdentity();
}

void Matrix4x4::SetIdentity()
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

Matrix4x4 Matrix4x4::Identity()
{
    return Matrix4x4();
}

Matrix4x4 Matrix4x4::Translation(float x, float y, float z)
{
    Matrix4x4 result;
    result.m[12] = x;
    result.m[13] = y;
    result.m[14] = z;
    return result;
}

Matrix4x4 Matrix4x4::Scaling(float x, float y, float z)
{
    Matrix4x4 result;
    result.m[0] = x;
    result.m[5] = y;
    result.m[10] = z;
    return result;
}

Matrix4x4 Matrix4x4::RotationZ(float degrees)
{
    Matrix4x4 result;
    result.SetRotationZ(degrees);
    return result;
}

// Replaces the whole matrix, so an earlier translation or scale is lost. At 90 degrees m[0] is
// about 0 and m[1] is 1, which turns the x axis onto the y axis.
void Matrix4x4::SetRotationZ(float degrees)
{
    const float angle = degrees * kDegreesToRadians;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (float& element : m)
        element = 0.0f;
    m[0] = c;
    m[1] = s;
    m[4] = -s;
    m[5] = c;
    m[10] = 1.0f;
    m[15] = 1.0f;
}

Matrix4x4 Matrix4x4::Perspective(float fovYDegrees, float aspect, float nearPlane, float farPlane)
{
    // The half-angle is taken in double precision, as the projection helpers of GL do.
    const float t = static_cast<float>(1.0 / std::tan(fovYDegrees * 0.5 * 0.017453292519943295));
    Matrix4x4 result;
    for (float& element : result.m)
        element = 0.0f;
    // A vertical field of 90 degrees gives t = 1, so a point as far above the axis as it is in
    // front of the camera lands on the top edge. The aspect must not be zero, and the two planes
    // must differ.
    result.m[0] = t / aspect;
    result.m[5] = t;
    // With planes at 1 and 3, m[10] is 4 / -2 = -2 and m[14] is 6 / -2 = -3. A point at z = -1
    // gets depth 2 - 3 = -1 with w = 1, and one at z = -3 gets 6 - 3 = 3 with w = 3, which divides
    // to 1.
    result.m[10] = (nearPlane + farPlane) / (nearPlane - farPlane);
    result.m[14] = 2.0f * nearPlane * farPlane / (nearPlane - farPlane);
    // This copies -z into w. m[15] has to stay 0, or the division by w would no longer be by the
    // distance alone.
    result.m[11] = -1.0f;
    return result;
}

Matrix4x4 Matrix4x4::Orthographic2D(float left, float right, float bottom, float top)
{
    Matrix4x4 result;
    for (float& element : result.m)
        element = 0.0f;
    result.m[0] = 2.0f / (right - left);
    result.m[5] = 2.0f / (top - bottom);
    result.m[10] = -1.0f;
    // The swapped denominator supplies the minus sign. For left 0 and right 800, m[0] is 0.0025
    // and m[12] is -1, so x = 0 maps to -1 and x = 800 to 1. Equal opposite edges would divide by
    // zero.
    result.m[12] = (right + left) / (left - right);
    result.m[13] = (top + bottom) / (bottom - top);
    result.m[15] = 1.0f;
    return result;
}

// Column c of the result is this matrix applied to column c of other, so other acts first on a
// point.
Matrix4x4 Matrix4x4::operator*(const Matrix4x4& other) const
{
    Matrix4x4 result;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += m[4 * k + r] * other.m[4 * c + k];
            result.m[4 * c + r] = sum;
        }
    }
    return result;
}

bool Matrix4x4::operator==(const Matrix4x4& other) const
{
    for (int i = 0; i < 16; ++i) {
        if (m[i] != other.m[i])
            return false;
    }
    return true;
}

void Matrix4x4::Transpose()
{
    for (int r = 0; r < 4; ++r) {
        // Starting right of the diagonal visits each pair once; a full loop would swap every pair
        // back again.
        for (int c = r + 1; c < 4; ++c) {
            const float swap = m[4 * c + r];
            m[4 * c + r] = m[4 * r + c];
            m[4 * r + c] = swap;
        }
    }
}

float Matrix4x4::Determinant() const
{
    float adjugate[16];
    return Adjugate(m, adjugate);
}

void Matrix4x4::Invert()
{
    float adjugate[16];
    const float determinant = Adjugate(m, adjugate);
    // A very small determinant still passes and gives very large elements. So does NaN, which
    // compares unequal to zero and spreads through the matrix.
    if (determinant == 0.0f)
        return;
    DivideInto(adjugate, determinant, m);
}

Matrix4x4 operator*(const Matrix4x4& matrix, float s)
{
    Matrix4x4 result;
    for (int i = 0; i < 16; ++i)
        result.m[i] = matrix.m[i] * s;
    return result;
}

Matrix4x4 Inverse(const Matrix4x4& matrix)
{
    float adjugate[16];
    const float determinant = Adjugate(matrix.m, adjugate);
    Matrix4x4 result = matrix;
    // A NaN determinant fails this comparison, so the copy is returned unchanged, unlike in
    // Invert. Since a uniform scale s enters the determinant as s cubed, strongly shrunk matrices
    // reach the threshold early.
    if (std::fabs(determinant) >= kNearZero)
        DivideInto(adjugate, determinant, result.m);
    return result;
}

// The fourth row is ignored and no division by w takes place, so this suits affine matrices; a
// perspective matrix needs the Vector4D product.
Vector3D operator*(const Matrix4x4& matrix, const Vector3D& v)
{
    const float* m = matrix.m;
    return Vector3D(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                    m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]);
}

Vector4D operator*(const Matrix4x4& matrix, const Vector4D& v)
{
    const float* m = matrix.m;
    return Vector4D(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
                    m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                    m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
                    m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w);
}

} // namespace Math
