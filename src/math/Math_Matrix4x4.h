// 4x4 matrix of the renderer, the scene graph and the cameras.
//
// Column-major: element (row r, column c) is m[4c + r]; the translation lies in m[12..14];
// points are column vectors multiplied from the right.
#pragma once

#include "math/Math_Vector3D.h"
#include "math/Math_Vector4D.h"

namespace Core {
class File;
}

namespace Math {

class Matrix4x4 {
public:
    float m[16];

    // The identity.
    Matrix4x4();

    void SetIdentity();
    static Matrix4x4 Identity();
    static Matrix4x4 Translation(float x, float y, float z);
    static Matrix4x4 Scaling(float x, float y, float z);
    static Matrix4x4 RotationZ(float degrees);
    void SetRotationZ(float degrees);
    // Right-handed camera looking down -z; depth maps to -1..1.
    static Matrix4x4 Perspective(float fovYDegrees, float aspect, float nearPlane, float farPlane);
    static Matrix4x4 Orthographic2D(float left, float right, float bottom, float top);

    // this x other.
    Matrix4x4 operator*(const Matrix4x4& other) const;
    bool operator==(const Matrix4x4& other) const;

    void Transpose();
    float Determinant() const;
    // Adjugate over determinant in place; only an exactly zero determinant leaves the matrix
    // unchanged (compare Inverse).
    void Invert();
};

Matrix4x4 operator*(const Matrix4x4& matrix, float s);
// The inverse when the determinant's magnitude is at least kNearZero, else an unchanged copy.
Matrix4x4 Inverse(const Matrix4x4& matrix);
// Transforms a point (w = 1).
Vector3D operator*(const Matrix4x4& matrix, const Vector3D& v);
Vector4D operator*(const Matrix4x4& matrix, const Vector4D& v);

} // namespace Math
