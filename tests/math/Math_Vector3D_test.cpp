/*
 * Covers the 3D vector's arithmetic, normalizing and side-of-plane test, then the four-float
 * types, a 4D vector and a colour, with their defaults, shared setters and the colour's stored
 * form. The cases stress where these types differ from what a reader might assume: normalizing has
 * no tolerance, a point close to the plane's stored point counts as crossing, and a cleared 4D
 * vector is not a default one.
 */
#include "math/Math_Vector3D.h"

#include <gtest/gtest.h>

#include "math/Math_ClassifyResult.h"
#include "math/Math_Color.h"
#include "math/Math_Serialization.h"
#include "math/Math_Plane.h"
#include "core/Core_File.h"
#include "math/Math_TestHelpers.h"
#include "math/Math_Vector4D.h"

using Math::Vector3D;

TEST(Vector3D, OperationsAndCrossProduct)
{
    Vector3D v(1.0f, 2.0f, 3.0f);
    v += Vector3D(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(v, Vector3D(2.0f, 3.0f, 4.0f));
    EXPECT_EQ(v - Vector3D(2.0f, 2.0f, 2.0f), Vector3D(0.0f, 1.0f, 2.0f));
    EXPECT_EQ(v * 0.5f, Vector3D(1.0f, 1.5f, 2.0f));
    // The six arguments are the two vectors' components in turn. x cross y gives +z, and swapping
    // the operands in the next check flips the sign.
    EXPECT_EQ(Math::CrossProduct(1, 0, 0, 0, 1, 0), Vector3D(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(Math::CrossProduct(0, 1, 0, 1, 0, 0), Vector3D(0.0f, 0.0f, -1.0f));
    // (2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4) = (-3, 6, -3).
    EXPECT_EQ(Math::CrossProduct(1, 2, 3, 4, 5, 6), Vector3D(-3.0f, 6.0f, -3.0f));
}

TEST(Vector3D, NormalizeLeavesAZeroVector)
{
    Vector3D v(0.0f, 0.0f, 2.0f);
    v.Normalize();
    EXPECT_EQ(v, Vector3D(0.0f, 0.0f, 1.0f));
    Vector3D zero;
    zero.Normalize();
    EXPECT_EQ(zero, Vector3D());
    // No tolerance, unlike the 2D vector.
    Vector3D tiny(0.0001f, 0.0f, 0.0f);
    tiny.Normalize();
    EXPECT_EQ(tiny, Vector3D(1.0f, 0.0f, 0.0f));
}

TEST(Vector3D, ClassifyToPlane)
{
    Math::Plane plane;
    plane.SetPointNormal(Vector3D(0.0f, 0.0f, 5.0f), Vector3D(0.0f, 0.0f, 1.0f));
    struct Case {
        Vector3D point;
        int expected;
    };
    // Closeness to the stored point (0, 0, 5) outranks the side. Both points at z = 5.04 are 0.04
    // in front of the plane, yet only the one 10 units away along x is reported as front.
    const Case cases[] = {
        {{0.0f, 0.0f, 10.0f}, Math::ClassifyFront},
        {{0.0f, 0.0f, 1.0f}, Math::ClassifyBack},
        {{3.0f, 3.0f, 5.0f}, Math::ClassifyCrossing},  // on the plane
        {{0.0f, 0.0f, 5.04f}, Math::ClassifyCrossing}, // off the plane but near its stored point
        {{0.0f, 0.03f, 4.97f}, Math::ClassifyCrossing},
        {{10.0f, 0.0f, 5.04f}, Math::ClassifyFront},   // as far off, but away from the stored point
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.point.ClassifyToPlane(plane), c.expected) << c.point;
}

TEST(FourFloatValues, DefaultsAndSetters)
{
    const Math::Vector4D v;
    // A default vector has w = 1, but ClearFloat4 sets w to 0 too, so the two are not
    // interchangeable.
    EXPECT_EQ(v.w, 1.0f);
    EXPECT_EQ(v.x, 0.0f);
    Math::Vector4D cleared(1, 2, 3, 4);
    Math::ClearFloat4(cleared);
    EXPECT_EQ(cleared.w, 0.0f);

    Math::Color color;
    EXPECT_EQ(color, Math::Color(0, 0, 0, 0));
    Math::SetFloat4(color, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(color, Math::Color(0.1f, 0.2f, 0.3f, 0.4f));
    Math::ClearFloat4(color);
    EXPECT_EQ(color, Math::Color());
}

TEST(FourFloatValues, ColourStoredFormIsRGBA)
{
    Core::MemoryFile file;
    Math::Write(file, Math::Color(1, 0, 0.5f, 0.25f));
    EXPECT_EQ(file.GetBuffer().GetSize(), 16);
    Math::Color read;
    EXPECT_TRUE(Math::Read(file, read));
    EXPECT_EQ(read, Math::Color(1, 0, 0.5f, 0.25f));

    // Twelve bytes hold red, green and blue but no alpha. The read must fail as a whole and not
    // leave a half-replaced colour.
    Core::MemoryFile cut(file.GetBuffer().GetData(), 12);
    Math::Color kept(0.1f, 0.1f, 0.1f, 0.1f);
    EXPECT_FALSE(Math::Read(cut, kept));
    EXPECT_TRUE(cut.HasFailed());
    EXPECT_EQ(kept, Math::Color(0.1f, 0.1f, 0.1f, 0.1f));
}
