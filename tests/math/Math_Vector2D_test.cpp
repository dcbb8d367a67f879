/*
 * Pins down the 2D vector: arithmetic, the two ways of normalizing, classification against a
 * circle, projection onto a line and the stored byte form. Results that floats hold exactly are
 * compared with ==, and rounded ones through the slack macro. Several tests fix what happens to a
 * value when the operation can't be done: a zero vector, a zero direction or a file that ends too
 * early must leave it as it was.
 */
#include "math/Math_Vector2D.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/Core_File.h"
#include "math/Math_Serialization.h"
#include "math/Math_Circle2D.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_Line2D.h"
#include "math/Math_TestHelpers.h"

using Math::Vector2D;

TEST(Vector2D, ArithmeticIsComponentWise)
{
    // Small whole numbers and halves are exact in binary, so every check here can demand equality.
    const Vector2D a(1.0f, 2.0f);
    const Vector2D b(3.0f, -5.0f);
    EXPECT_EQ(a + b, Vector2D(4.0f, -3.0f));
    EXPECT_EQ(a - b, Vector2D(-2.0f, 7.0f));
    EXPECT_EQ(Math::Difference(a, b), Vector2D(-2.0f, 7.0f));
    EXPECT_EQ(-a, Vector2D(-1.0f, -2.0f));
    EXPECT_EQ(a * 2.0f, Vector2D(2.0f, 4.0f));
    EXPECT_EQ(2.0f * a, Vector2D(2.0f, 4.0f));
    EXPECT_EQ(b / 2.0f, Vector2D(1.5f, -2.5f));
    // 1 * 3 + 2 * -5 = -7, from the free function and the member alike.
    EXPECT_EQ(Math::DotProduct(a, b), -7.0f);
    EXPECT_EQ(a.Dot(b), -7.0f);

    Vector2D c = a;
    c += b;
    EXPECT_EQ(c, Vector2D(4.0f, -3.0f));
    c -= b;
    EXPECT_EQ(c, a);
    EXPECT_TRUE(c != b);
    EXPECT_FALSE(c != a);
    c.SetZero();
    EXPECT_EQ(c, Vector2D());
}

TEST(Vector2D, NormalizeKeepsVectorsShorterThanTheTolerance)
{
    struct Case {
        Vector2D input;
        Vector2D expected;
    };
    // The first row has length 0.005, above the tolerance, so it is divided: 0.003 / 0.005 = 0.6
    // and 0.004 / 0.005 = 0.8.
    const Case cases[] = {
        {{0.003f, 0.004f}, {0.6f, 0.8f}},
        {{0.0001f, 0.0f}, {0.0001f, 0.0f}},  // shorter than 0.0005: unchanged
        {{0.0005f, 0.0f}, {1.0f, 0.0f}},     // exactly the tolerance divides
        {{0.0f, 0.0f}, {0.0f, 0.0f}},
        {{-3.0f, 4.0f}, {-0.6f, 0.8f}},
    };
    for (const Case& c : cases) {
        // Normalize changes the vector in place, so it works on a copy of the const row.
        Vector2D v = c.input;
        v.Normalize();
        EXPECT_VEC2_NEAR(v, c.expected.x, c.expected.y);
    }
}

TEST(Vector2D, NormalizedOnlyRefusesAnExactZero)
{
    EXPECT_EQ(Math::Normalized(Vector2D(0.0f, 0.0f)), Vector2D(0.0f, 0.0f));
    // Unlike Normalize, a tiny vector is still scaled up.
    EXPECT_VEC2_NEAR(Math::Normalized(Vector2D(0.0001f, 0.0f)), 1.0f, 0.0f);
    EXPECT_VEC2_NEAR(Math::Normalized(Vector2D(3.0f, 4.0f)), 0.6f, 0.8f);
}

TEST(Vector2D, IsInRangeIncludesBothBounds)
{
    // The arguments are value, centre and tolerance: 1.0 and 0.5 accept 0.5 to 1.5. These numbers
    // are exact floats, so the first two checks test the bounds themselves and not rounding.
    EXPECT_TRUE(Math::IsInRange(1.5f, 1.0f, 0.5f));
    EXPECT_TRUE(Math::IsInRange(0.5f, 1.0f, 0.5f));
    EXPECT_FALSE(Math::IsInRange(1.51f, 1.0f, 0.5f));
    EXPECT_FALSE(Math::IsInRange(0.49f, 1.0f, 0.5f));
}

TEST(Vector2D, ClassifyToCircleByDistance)
{
    const Math::Circle2D circle(Vector2D(0.0f, 0.0f), 5.0f);
    // The distances from the centre are 5, about 4.24 and about 5.66 against a radius of 5.
    // Crossing means on the circle's edge.
    EXPECT_EQ(Vector2D(3.0f, 4.0f).ClassifyToCircle(circle), Math::ClassifyCrossing);
    EXPECT_EQ(Vector2D(3.0f, 3.0f).ClassifyToCircle(circle), Math::ClassifyInside);
    EXPECT_EQ(Vector2D(4.0f, 4.0f).ClassifyToCircle(circle), Math::ClassifyOutside);
}

TEST(Vector2D, ProjectOntoLineGivesFootAndDistance)
{
    Vector2D foot;
    // A non-unit direction gives the same foot.
    const float distance = Vector2D(3.0f, 4.0f).ProjectOntoLine(Vector2D(1.0f, 0.0f), Vector2D(5.0f, 0.0f), foot);
    EXPECT_EQ(foot, Vector2D(3.0f, 0.0f));
    EXPECT_FLOAT_EQ(distance, 4.0f);

    Vector2D diagonalFoot;
    // The foot lies at (2 * 1 + 0 * 1) / (1 + 1) = 1 times the direction, so at (1, 1), which is
    // the square root of 2 away from (2, 0).
    const float diagonal = Vector2D(2.0f, 0.0f).ProjectOntoLine(Vector2D(0.0f, 0.0f), Vector2D(1.0f, 1.0f), diagonalFoot);
    EXPECT_VEC2_NEAR(diagonalFoot, 1.0f, 1.0f);
    EXPECT_NEAR(diagonal, 1.4142135f, kFloatSlack);
}

TEST(Vector2D, ProjectOntoLine2DLeavesTheFootForAZeroDirection)
{
    Vector2D foot;
    const Math::Line2D line(Vector2D(0.0f, 1.0f), Vector2D(2.0f, 0.0f));
    // The line runs level at y = 1, so the foot keeps x = 5 and the distance is 4 - 1 = 3.
    EXPECT_FLOAT_EQ(Vector2D(5.0f, 4.0f).ProjectOntoLine2D(line, foot), 3.0f);
    EXPECT_EQ(foot, Vector2D(5.0f, 1.0f));

    // Starts with a recognizable value, because the call reads it: from (7, 3) to the untouched
    // (7, 7) is 4.
    Vector2D kept(7.0f, 7.0f);
    const Math::Line2D degenerate(Vector2D(0.0f, 0.0f), Vector2D(0.0f, 0.0f));
    // The distance is measured to the foot as it was.
    EXPECT_FLOAT_EQ(Vector2D(7.0f, 3.0f).ProjectOntoLine2D(degenerate, kept), 4.0f);
    EXPECT_EQ(kept, Vector2D(7.0f, 7.0f));
}

TEST(Vector2D, StoredFormIsXThenY)
{
    Core::MemoryFile file;
    Math::Write(file, Vector2D(1.0f, -2.0f));
    Vector2D(0.5f, 0.0f).Write(file);
    const Core::ByteBuffer& buffer = file.GetBuffer();
    const std::vector<std::uint8_t> bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
    // Each component is a little-endian 32-bit float: 1.0 is 0x3F800000, so its bytes are 0, 0,
    // 0x80, 0x3F.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0, 0, 0, 0}));

    Vector2D first;
    Vector2D second;
    // Reading starts at the first byte although the writes ended at the sixteenth.
    EXPECT_TRUE(Math::Read(file, first));
    second.Read(file);
    EXPECT_EQ(first, Vector2D(1.0f, -2.0f));
    EXPECT_EQ(second, Vector2D(0.5f, 0.0f));

    // Only x is left: the read fails and the vector keeps both components.
    Core::MemoryFile cut(bytes.data(), 6);
    // Six bytes hold x and half of y. An x of 9 afterwards shows that nothing is assigned until
    // both components have been read.
    Vector2D kept(9.0f, 9.0f);
    kept.Read(cut);
    EXPECT_TRUE(cut.HasFailed());
    EXPECT_EQ(kept, Vector2D(9.0f, 9.0f));
}
