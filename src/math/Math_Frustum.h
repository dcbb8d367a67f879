// View frustum of a camera: its projection, six inward-facing planes and eight corners.
#pragma once

#include "math/Math_Box.h"
#include "math/Math_Matrix4x4.h"
#include "math/Math_Plane.h"
#include "math/Math_Vector3D.h"

namespace Math {

class Frustum {
public:
    enum PlaneIndex { Top = 0, Bottom = 1, Near = 2, Far = 3, Right = 4, Left = 5 };

    Matrix4x4 projection;
    // Normals point into the frustum.
    Plane planes[6];
    // 0 near top-right, 1 near top-left, 2 far top-left, 3 far top-right, 4 near bottom-right,
    // 5 near bottom-left, 6 far bottom-left, 7 far bottom-right.
    Vector3D corners[8];

    // Identity projection, zero planes and corners.
    Frustum() = default;

    // Planes and camera-space corners of a perspective projection.
    void SetProjection(const Matrix4x4& projectionMatrix);
    // Moves the current planes and corners by matrix (normally the camera's world transform).
    // Acts on the current state: set the projection again before each transform.
    void Transform(const Matrix4x4& matrix);
    // ClassifyOutside when every corner lies behind one plane, ClassifyInside when no corner
    // lies behind any plane, else ClassifyCrossing.
    int ClassifyBox(const Box& box) const;
};

} // namespace Math
