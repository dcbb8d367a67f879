/*
 * Checks how two boxes are merged into one axis-aligned box, down to its centre, corner order and
 * face planes. Most tests merge the same two unit cubes, one at x = 0 and one at x = 2, whose
 * bounds are 3 x 1 x 1. Tests that call MergeBoxes run inside a fixture that creates the merge
 * buffer before and destroys it after each of them.
 */
#include "math/Math_Box.h"

#include <gtest/gtest.h>

#include "math/Math_TestHelpers.h"

using Math::Box;
using Math::Vector3D;

namespace {

// The bits of i choose the far side per axis: bit 0 for x, bit 1 for y, bit 2 for z. Corner 6 is
// therefore (x, 1, 1).
Box UnitCubeAt(float x)
{
    Box box;
    for (int i = 0; i < 8; ++i)
        box.corners[i] = Vector3D(x + static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>((i >> 2) & 1));
    return box;
}

class BoxMergeBuffer : public ::testing::Test {
protected:
    void SetUp() override { Math::CreateBoxMergeBuffer(); }
    void TearDown() override { Math::DestroyBoxMergeBuffer(); }
};

} // namespace

TEST(Box, DefaultIsAllZero)
{
    const Box box;
    EXPECT_EQ(box.centre, Vector3D());
    EXPECT_EQ(box.corners[5], Vector3D());
    EXPECT_EQ(box.faces[2].d, 0.0f);
}

TEST_F(BoxMergeBuffer, MergeBoxesWithNegativeMarginCountsAsZero)
{
    const Box merged = Math::MergeBoxes(UnitCubeAt(0), UnitCubeAt(2), -1.0f);
    EXPECT_EQ(merged.centre, Vector3D(1.5f, 0.5f, 0.5f));
    // Merged corners have an order of their own, not that of the inputs: the four at maximum y
    // come first, then the same four at minimum y.
    const Vector3D expected[8] = {{3, 1, 1}, {0, 1, 1}, {0, 1, 0}, {3, 1, 0},
                                  {3, 0, 1}, {0, 0, 1}, {0, 0, 0}, {3, 0, 0}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(merged.corners[i], expected[i]) << "corner " << i;
}

TEST_F(BoxMergeBuffer, MarginGrowsTheCornersButNotTheCentre)
{
    const Box merged = Math::MergeBoxes(UnitCubeAt(0), UnitCubeAt(2), 0.5f);
    EXPECT_EQ(merged.centre, Vector3D(1.5f, 0.5f, 0.5f));
    EXPECT_EQ(merged.corners[0], Vector3D(3.5f, 1.5f, 1.5f));
    EXPECT_EQ(merged.corners[6], Vector3D(-0.5f, -0.5f, -0.5f));
}

TEST_F(BoxMergeBuffer, FacesPointOutwardWithTheFaceAreaAsLength)
{
    // 3 x 1 x 1 box: top and bottom faces have area 3, right and left area 1.
    const Box merged = Math::MergeBoxes(UnitCubeAt(0), UnitCubeAt(2), 0.0f);
    struct Face {
        Vector3D normal;
        float d;
    };
    // A point p lies on a face when normal · p + d = 0: for the top, 3 * 1 - 3 = 0.
    const Face expected[6] = {
        {{0, 3, 0}, -3},  // top, through y = 1
        {{0, -3, 0}, 0},  // bottom
        {{0, 0, 3}, -3},  // front, z = 1
        {{0, 0, -3}, 0},  // back
        {{1, 0, 0}, -3},  // right, x = 3
        {{-1, 0, 0}, 0},  // left
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(merged.faces[i].normal, expected[i].normal) << "face " << i;
        EXPECT_EQ(merged.faces[i].d, expected[i].d) << "face " << i;
    }
}

TEST(Box, EncloseBoxesOfAnEmptyListIsAZeroBox)
{
    // The margin of 1 is not applied when there is nothing to enclose; corner 0 would otherwise be
    // (1, 1, 1).
    const Box box = Math::EncloseBoxes({}, 1.0f);
    EXPECT_EQ(box.corners[0], Vector3D());
}
