/*
 * Checks rotations held as quaternions, with w first in the constructor: building them from an
 * axis and an angle, multiplying, normalizing and writing them out as a matrix. The results are
 * compared component by component, so a quaternion with all signs flipped fails although it is the
 * same rotation.
 */
#include "math/Math_Quaternion.h"

#include <gtest/gtest.h>

#include "math/Math_Matrix4x4.h"
#include "math/Math_TestHelpers.h"

using Math::Quaternion;
using Math::Vector3D;

namespace {
void ExpectQuaternionNear(const Quaternion& q, float w, float x, float y, float z)
{
    EXPECT_NEAR(q.w, w, 1e-6f);
    EXPECT_NEAR(q.x, x, 1e-6f);
    EXPECT_NEAR(q.y, y, 1e-6f);
    EXPECT_NEAR(q.z, z, 1e-6f);
}

// The axis is a named variable because FromAxisAngle changes the vector it is given.
Quaternion AboutZ(float degrees)
{
    Vector3D axis(0, 0, 1);
    Quaternion q;
    q.FromAxisAngle(axis, degrees);
    return q;
}
} // namespace

TEST(Quaternion, FromAxisAngleNormalizesTheAxisInPlace)
{
    Vector3D axis(0, 0, 2);
    Quaternion q(5, 5, 5, 5);
    q.FromAxisAngle(axis, 180);
    // Half of 180 degrees is 90, so w = cos 90 = 0 and z = sin 90 = 1 once the axis has unit
    // length.
    ExpectQuaternionNear(q, 0, 0, 0, 1);
    EXPECT_EQ(axis, Vector3D(0, 0, 1));

    Vector3D reset(0, 0, -1);
    q.FromAxisAngle(reset, 0);
    ExpectQuaternionNear(q, 1, 0, 0, 0);
}

TEST(Quaternion, ProductComposesRotations)
{
    Quaternion q = AboutZ(90);
    q *= AboutZ(90);
    const Quaternion half = AboutZ(180);
    ExpectQuaternionNear(q, half.w, half.x, half.y, half.z);

    // Non-commuting axes: i * j = k.
    Quaternion i(0, 1, 0, 0);
    i *= Quaternion(0, 0, 1, 0);
    ExpectQuaternionNear(i, 0, 0, 0, 1);
    Quaternion j(0, 0, 1, 0);
    j *= Quaternion(0, 1, 0, 0);
    ExpectQuaternionNear(j, 0, 0, 0, -1);
}

TEST(Quaternion, NormalizeLeavesZero)
{
    Quaternion q(0, 3, 0, 4);
    q.Normalize();
    // The length is 5, so 3 and 4 become 0.6 and 0.8.
    ExpectQuaternionNear(q, 0, 0.6f, 0, 0.8f);
    Quaternion zero(0, 0, 0, 0);
    zero.Normalize();
    ExpectQuaternionNear(zero, 0, 0, 0, 0);
}

TEST(Quaternion, ToMatrixWritesTheElementsAsLaidOut)
{
    // 90 degrees about z: element 1 = 2(xy - zw) = -1, element 4 = 2(xy + zw) = 1.
    Math::Matrix4x4 matrix;
    // A stray value in the translation shows that ToMatrix overwrites this element too: 0 is
    // expected there.
    matrix.m[12] = 7.0f;
    AboutZ(90).ToMatrix(matrix.m);
    // Matrix4x4::RotationZ(90) has 1 in element 1 and -1 in element 4, so this array is its
    // transpose.
    const float expected[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(matrix.m[i], expected[i], 1e-6f) << "element " << i;
}
