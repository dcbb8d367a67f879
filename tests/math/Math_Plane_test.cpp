/*
 * Checks the two ways to fill a plane a*x + b*y + c*z + d = 0: from its coefficients, or from a
 * point and a normal. Each must keep point, normal and d in step.
 */
#include "math/Math_Plane.h"

#include <gtest/gtest.h>

#include "math/Math_TestHelpers.h"

using Math::Plane;
using Math::Vector3D;

TEST(Plane, SetCoefficientsPicksThePointOnTheFirstUsableAxis)
{
    struct Case {
        float a, b, c, d;
        Vector3D point;
    };
    // The point lies on one axis at -d / coefficient, and z is taken first when c is large enough:
    // 1 / 0.5 = 2 in the last row.
    const Case cases[] = {
        {0, 0, 1, -5, {0, 0, 5}},
        {1, 0, 0.0001f, -2, {2, 0, 0}}, // c below the tolerance: x axis
        {0, 2, 0.0004f, -6, {0, 3, 0}},
        {0.5f, 0.5f, 0.5f, -1, {0, 0, 2}},
    };
    for (const Case& c : cases) {
        Plane plane;
        plane.SetCoefficients(c.a, c.b, c.c, c.d);
        EXPECT_VEC3_NEAR(plane.point, c.point.x, c.point.y, c.point.z);
        EXPECT_EQ(plane.normal, Vector3D(c.a, c.b, c.c));
        EXPECT_EQ(plane.d, c.d);
    }

    Plane untouched;
    untouched.point = Vector3D(7, 8, 9);
    untouched.SetCoefficients(0.0001f, 0.0001f, 0.0001f, 3);
    EXPECT_EQ(untouched.point, Vector3D(7, 8, 9));
}

TEST(Plane, SetPointNormalKeepsTheNormalAsGiven)
{
    Plane plane;
    EXPECT_EQ(plane.d, 0.0f);
    EXPECT_EQ(plane.normal, Vector3D());
    plane.SetPointNormal(Vector3D(1, 2, 3), Vector3D(0, 0, 4));
    EXPECT_EQ(plane.c, 4.0f);
    // d is minus the dot product with the unnormalised normal: -(3 * 4) = -12.
    EXPECT_EQ(plane.d, -12.0f);
    EXPECT_EQ(plane.normal, Vector3D(0, 0, 4));
}
