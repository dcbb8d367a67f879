/*
 * Builds, multiplies, compares and inverts 3x3 float matrices that transform 2D points. A new
 * matrix starts as the identity, so the translation and rotation builders overwrite only the
 * elements that differ from it. Products compose from right to left, and the point product then
 * applies the combined matrix to a position. The member Write and Read hand the matrix on to the
 * free functions of the same names.
 */
#include "math/Math_Matrix3x3.h"

#include "math/Math_Serialization.h"

#include <cmath>

#include "core/Core_File.h"
#include "math/Math_Constants.h"

namespace Math {

Matrix3x3::Matrix3x3()
{
    SetIdentity();
}

void Matrix3x3::SetIdentity()
{
    for (int i = 0; i < 9; ++i)
        m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

// The right factor acts first: Translation(3, 0) * Rotation(90) turns (1, 0) to about (0, 1) and
// then moves it to about (3, 1).
Matrix3x3 Matrix3x3::operator*(const Matrix3x3& other) const
{
    Matrix3x3 result;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += m[3 * r + k] * other.m[3 * k + c];
            result.m[3 * r + c] = sum;
        }
    }
    return result;
}

bool Matrix3x3::operator==(const Matrix3x3& other) const
{
    for (int i = 0; i < 9; ++i) {
        if (m[i] != other.m[i])
            return false;
    }
    return true;
}

Matrix3x3 Matrix3x3::Translation(float x, float y)
{
    Matrix3x3 result;
    result.m[2] = x;
    result.m[5] = y;
    return result;
}

Matrix3x3 Matrix3x3::Translation(const Vector2D& offset)
{
    return Translation(offset.x, offset.y);
}

Matrix3x3 Matrix3x3::Rotation(float degrees)
{
    // The angle is rounded to float before the sine and cosine.
    const float angle = degrees * kDegreesToRadians;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix3x3 result;
    result.m[0] = c;
    result.m[1] = -s;
    result.m[3] = s;
    result.m[4] = c;
    return result;
}

void Matrix3x3::Write(Core::File& file) const
{
    Math::Write(file, *this);
}

bool Matrix3x3::Read(Core::File& file)
{
    return Math::Read(file, *this);
}

Matrix3x3 operator*(const Matrix3x3& matrix, float s)
{
    Matrix3x3 result;
    for (int i = 0; i < 9; ++i)
        result.m[i] = matrix.m[i] * s;
    return result;
}

Matrix3x3 operator*(float s, const Matrix3x3& matrix)
{
    return matrix * s;
}

// The third row is not read and nothing is divided by it, so a matrix multiplied by s also yields
// a point multiplied by s.
Vector2D operator*(const Matrix3x3& matrix, const Vector2D& p)
{
    const float* m = matrix.m;
    return Vector2D(m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]);
}

Vector2D TransformPointWithRowTranslation(const Matrix3x3& matrix, const Vector2D& p)
{
    const float* m = matrix.m;
    return Vector2D(m[0] * p.x + m[1] * p.y + m[6], m[3] * p.x + m[4] * p.y + m[7]);
}

void Invert(const Matrix3x3& matrix, Matrix3x3& out)
{
    const float* m = matrix.m;
    const float determinant =
        m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    // No failure is reported here: a caller that must notice a singular matrix has to test for it
    // or fill out beforehand.
    if (determinant > -kNearZero && determinant < kNearZero)
        return;
    const float scale = 1.0f / determinant;
    // Read from a copy: inverting a matrix into itself then works too.
    const Matrix3x3 source = matrix;
    const float* s = source.m;
    // Each element is a cofactor taken from the transposed position, times scale. For
    // Translation(3, 4) the determinant is 1, m[2] becomes 0 * 4 - 3 * 1 = -3 and m[5] becomes 3 *
    // 0 - 1 * 4 = -4.
    out.m[0] = (s[4] * s[8] - s[5] * s[7]) * scale;
    out.m[1] = (s[2] * s[7] - s[1] * s[8]) * scale;
    out.m[2] = (s[1] * s[5] - s[2] * s[4]) * scale;
    out.m[3] = (s[5] * s[6] - s[3] * s[8]) * scale;
    out.m[4] = (s[0] * s[8] - s[2] * s[6]) * scale;
    out.m[5] = (s[2] * s[3] - s[0] * s[5]) * scale;
    out.m[6] = (s[3] * s[7] - s[4] * s[6]) * scale;
    out.m[7] = (s[1] * s[6] - s[0] * s[7]) * scale;
    out.m[8] = (s[0] * s[4] - s[1] * s[3]) * scale;
}

} // namespace Math
