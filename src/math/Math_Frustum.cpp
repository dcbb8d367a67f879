/*
 * Derives a camera's view volume from its projection matrix, moves it into another space and tests
 * boxes against it. SetProjection overwrites planes and corners in camera space, and Transform
 * then changes them in place, so the two run in that order for each new camera position.
 * ClassifyBox reads just the planes.
 */
#include "math/Math_Frustum.h"

#include <cmath>

#include "math/Math_ClassifyResult.h"

namespace Math {

namespace {

// Scales the four coefficients so that (a, b, c) has unit length, then sets the plane.
void SetNormalizedPlane(Plane& plane, float a, float b, float c, float d)
{
    const float length = std::sqrt(a * a + b * b + c * c);
    plane.SetCoefficients(a / length, b / length, c / length, d / length);
}

} // namespace

void Frustum::SetProjection(const Matrix4x4& projectionMatrix)
{
    projection = projectionMatrix;
    const float* p = projection.m;
    // Row i of the column-major matrix is (p[i], p[4 + i], p[8 + i], p[12 + i]).
    auto row = [p](int i, int k) { return p[4 * k + i]; };
    // A clip-space point is inside while -w <= x <= w, and likewise for y and z. So row 3 plus row
    // i gives the plane of the lower bound, and row 3 minus row i that of the upper one.
    auto combine = [&](Plane& plane, int i, float sign) {
        SetNormalizedPlane(plane, row(3, 0) + sign * row(i, 0), row(3, 1) + sign * row(i, 1),
                           row(3, 2) + sign * row(i, 2), row(3, 3) + sign * row(i, 3));
    };
    combine(planes[Top], 1, -1.0f);
    combine(planes[Bottom], 1, 1.0f);
    combine(planes[Near], 2, 1.0f);
    combine(planes[Far], 2, -1.0f);
    combine(planes[Right], 0, -1.0f);
    combine(planes[Left], 0, 1.0f);

    // Solves the depth terms for the near and far distances: p[10] = -2 and p[14] = -3 give n = 1
    // and f = 3. The camera looks along -z, hence the negated distances in the corners.
    const float n = p[14] / (p[10] - 1.0f);
    const float f = p[14] / (p[10] + 1.0f);
    const float wn = n * (p[8] + 1.0f) / p[0];
    const float hn = n * (p[9] + 1.0f) / p[5];
    // The far extents follow by similar triangles. Left and bottom are mirrored from right and
    // top, which takes the volume as symmetric about the view axis.
    const float wf = wn * f / n;
    const float hf = hn * f / n;
    corners[0] = Vector3D(wn, hn, -n);
    corners[1] = Vector3D(-wn, hn, -n);
    corners[2] = Vector3D(-wf, hf, -f);
    corners[3] = Vector3D(wf, hf, -f);
    corners[4] = Vector3D(wn, -hn, -n);
    corners[5] = Vector3D(-wn, -hn, -n);
    corners[6] = Vector3D(-wf, -hf, -f);
    corners[7] = Vector3D(wf, -hf, -f);
}

void Frustum::Transform(const Matrix4x4& matrix)
{
    // Planes need the inverse transpose where points take the matrix itself. Scaling x by 2 turns
    // the plane (1, 0, 0, -3) into (0.5, 0, 0, -3), which normalises to (1, 0, 0, -6): x = 3 has
    // moved to x = 6.
    Matrix4x4 inverseTranspose = matrix;
    inverseTranspose.Invert();
    inverseTranspose.Transpose();
    for (Plane& plane : planes) {
        const Vector4D moved = inverseTranspose * Vector4D(plane.a, plane.b, plane.c, plane.d);
        SetNormalizedPlane(plane, moved.x, moved.y, moved.z, moved.w);
    }
    for (Vector3D& corner : corners)
        corner = matrix * corner;
}

int Frustum::ClassifyBox(const Box& box) const
{
    int result = ClassifyInside;
    for (const Plane& plane : planes) {
        int behind = 0;
        for (const Vector3D& corner : box.corners) {
            if (corner.ClassifyToPlane(plane) == ClassifyBack)
                ++behind;
        }
        if (behind == 8)
            return ClassifyOutside;
        // The loop goes on because a later plane may still have the whole box behind it. A box
        // outside near an edge of the frustum, but not wholly behind one plane, is also reported
        // as crossing.
        if (behind > 0)
            result = ClassifyCrossing;
    }
    return result;
}

} // namespace Math
