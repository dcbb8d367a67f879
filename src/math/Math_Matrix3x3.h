// 2D affine transform of the physics and collision engines.
//
// Row-major: element (row r, column c) is m[3r + c]; the translation lies in m[2] and m[5];
// points are column vectors multiplied from the right.
#pragma once

#include "math/Math_Vector2D.h"

namespace Core {
class File;
}

namespace Math {

class Matrix3x3 {
public:
    float m[9];

    // The identity.
    Matrix3x3();

    void SetIdentity();
    // this x other.
    Matrix3x3 operator*(const Matrix3x3& other) const;
    bool operator==(const Matrix3x3& other) const;

    static Matrix3x3 Translation(float x, float y);
    static Matrix3x3 Translation(const Vector2D& offset);
    static Matrix3x3 Rotation(float degrees);

    // The nine elements in index order (36 bytes). A failed read leaves the matrix as it was.
    // The member spelling of Math::Write and Math::Read (math/Math_Serialization.h), the same
    // bytes and the same all-or-nothing read; loaders call the free ones.
    void Write(Core::File& file) const;
    bool Read(Core::File& file);
};

Matrix3x3 operator*(const Matrix3x3& matrix, float s);
Matrix3x3 operator*(float s, const Matrix3x3& matrix);
// The point transformed with the translation in m[2], m[5].
Vector2D operator*(const Matrix3x3& matrix, const Vector2D& p);
// The 2x2 block plus m[6], m[7] as translation. The physics joints turn directions with it:
// their matrices keep m[6] and m[7] at 0.
Vector2D TransformPointWithRowTranslation(const Matrix3x3& matrix, const Vector2D& p);
// Writes the inverse into out, or leaves out unchanged when the determinant's magnitude is
// below kNearZero.
void Invert(const Matrix3x3& matrix, Matrix3x3& out);

} // namespace Math
