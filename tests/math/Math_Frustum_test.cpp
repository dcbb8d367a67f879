/*
 * Checks that a frustum takes its corners and inward-facing planes from a projection, classifies
 * boxes against them and can be moved into world space. The order of calls matters: SetProjection
 * fills the camera-space shape, Transform then moves it, and ClassifyBox tests against whichever
 * planes are current. The camera looks along negative z.
 */
#include "math/Math_Frustum.h"

#include <gtest/gtest.h>

#include "math/Math_ClassifyResult.h"
#include "math/Math_TestHelpers.h"

using Math::Box;
using Math::Frustum;
using Math::Matrix4x4;
using Math::Vector3D;

namespace {

Box BoxSpanning(Vector3D minimum, Vector3D maximum)
{
    Box source;
    source.corners[0] = minimum;
    source.corners[1] = maximum;
    // The spare corners repeat the minimum because default corners are zero and would pull the
    // origin into the bounds: a box from x = 50 to 60 would become 0 to 60.
    for (int i = 2; i < 8; ++i)
        source.corners[i] = minimum;
    return Math::EncloseBoxes({&source, 1}, 0.0f);
}

} // namespace

TEST(Frustum, DefaultIsIdentityWithZeroPlanesAndCorners)
{
    const Frustum frustum;
    EXPECT_EQ(frustum.projection, Matrix4x4());
    EXPECT_EQ(frustum.planes[3].normal, Vector3D());
    EXPECT_EQ(frustum.corners[7], Vector3D());
}

TEST(Frustum, SetProjectionGivesCameraSpaceCornersAndInwardPlanes)
{
    Frustum frustum;
    frustum.SetProjection(Matrix4x4::Perspective(90, 1, 1, 100));
    // With a 90 degree view the half-width equals the depth: 1 at the near plane and 100 at the
    // far one. Corners run near right, near left, far left, far right, first along the top and
    // then along the bottom.
    const Vector3D expected[8] = {{1, 1, -1},      {-1, 1, -1},     {-100, 100, -100}, {100, 100, -100},
                                  {1, -1, -1},     {-1, -1, -1},    {-100, -100, -100}, {100, -100, -100}};
    for (int i = 0; i < 8; ++i)
        EXPECT_VEC3_NEAR(frustum.corners[i], expected[i].x, expected[i].y, expected[i].z);

    EXPECT_VEC3_NEAR(frustum.planes[Frustum::Near].normal, 0, 0, -1);
    EXPECT_VEC3_NEAR(frustum.planes[Frustum::Far].normal, 0, 0, 1);
    EXPECT_VEC3_NEAR(frustum.planes[Frustum::Near].point, 0, 0, -1);
    EXPECT_VEC3_NEAR(frustum.planes[Frustum::Far].point, 0, 0, -100);
    // s is 1 / sqrt(2), the unit normal of a plane sloping at 45 degrees.
    const float s = 0.70710677f;
    EXPECT_VEC3_NEAR(frustum.planes[Frustum::Top].normal, 0, -s, -s);
    EXPECT_VEC3_NEAR(frustum.planes[Frustum::Bottom].normal, 0, s, -s);
    EXPECT_VEC3_NEAR(frustum.planes[Frustum::Right].normal, -s, 0, -s);
    EXPECT_VEC3_NEAR(frustum.planes[Frustum::Left].normal, s, 0, -s);
}

TEST(Frustum, ClassifyBox)
{
    Frustum frustum;
    frustum.SetProjection(Matrix4x4::Perspective(90, 1, 1, 100));
    struct Case {
        const char* name;
        Vector3D minimum, maximum;
        int expected;
    };
    // For the left plane, the edge at z = -20 is x = -20, so a box from -30 to 0 lies on both
    // sides. The last box starts at x = 50, well past the right edge of 20.
    const Case cases[] = {
        {"behind the far plane", {-1, -1, -300}, {1, 1, -200}, Math::ClassifyOutside},
        {"behind the camera", {-1, -1, 5}, {1, 1, 10}, Math::ClassifyOutside},
        {"well inside", {-1, -1, -20}, {1, 1, -10}, Math::ClassifyInside},
        {"across the near plane", {-0.5f, -0.5f, -3}, {0.5f, 0.5f, 2}, Math::ClassifyCrossing},
        {"across the left plane", {-30, -1, -20}, {0, 1, -10}, Math::ClassifyCrossing},
        {"beside the frustum", {50, -1, -20}, {60, 1, -10}, Math::ClassifyOutside},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frustum.ClassifyBox(BoxSpanning(c.minimum, c.maximum)), c.expected) << c.name;
}

TEST(Frustum, TransformMovesPlanesAndCornersIntoWorldSpace)
{
    Frustum frustum;
    frustum.SetProjection(Matrix4x4::Perspective(90, 1, 1, 100));
    // A camera at z = 50 turned 90 degrees about z.
    frustum.Transform(Matrix4x4::Translation(0, 0, 50) * Matrix4x4::RotationZ(90));
    // (1, 1, -1) turns to (-1, 1, -1) and shifts to z = 49. Shift and turn share the z axis, so
    // their order makes no difference here.
    EXPECT_VEC3_NEAR(frustum.corners[0], -1, 1, 49);
    EXPECT_VEC3_NEAR(frustum.corners[3], -100, 100, -50);
    EXPECT_VEC3_NEAR(frustum.planes[Frustum::Near].point, 0, 0, 49);
    EXPECT_VEC3_NEAR(frustum.planes[Frustum::Near].normal, 0, 0, -1);

    // These z values lie behind the camera before the transform, so this passes only if the planes
    // moved too. The view now runs from z = 49 down to -50.
    EXPECT_EQ(frustum.ClassifyBox(BoxSpanning({-1, -1, 30}, {1, 1, 40})), Math::ClassifyInside);
    EXPECT_EQ(frustum.ClassifyBox(BoxSpanning({-1, -1, -20}, {1, 1, -10})), Math::ClassifyInside);
    EXPECT_EQ(frustum.ClassifyBox(BoxSpanning({-1, -1, 60}, {1, 1, 70})), Math::ClassifyOutside);
}
