/*
 * Checks the 3x3 matrix used for 2D transforms: building, multiplying, inverting and storing it.
 * Points are treated as columns, so in a product the right factor acts first, and the translation
 * sits in m[2] and m[5]. A separate function reads the translation from m[6] and m[7] instead.
 */
#include "math/Math_Matrix3x3.h"

#include <gtest/gtest.h>

#include "core/Core_File.h"
#include "math/Math_TestHelpers.h"

using Math::Matrix3x3;
using Math::Vector2D;

TEST(Matrix3x3, RotationTranslationAndProducts)
{
    EXPECT_VEC2_NEAR(Matrix3x3::Rotation(90) * Vector2D(1, 0), 0.0f, 1.0f);
    // The rotation acts first: (1, 0) turns to (0, 1), and the translation then moves it to (2,
    // 4).
    const Matrix3x3 composed = Matrix3x3::Translation(2, 3) * Matrix3x3::Rotation(90);
    EXPECT_VEC2_NEAR(composed * Vector2D(1, 0), 2.0f, 4.0f);
    EXPECT_EQ(Matrix3x3::Translation(Vector2D(2, 3)), Matrix3x3::Translation(2, 3));

    const Matrix3x3 r = Matrix3x3::Rotation(30);
    EXPECT_EQ(r.m[1], -r.m[3]);
    EXPECT_EQ(r.m[8], 1.0f);
    EXPECT_EQ(r.m[2], 0.0f);

    // The factor scales all nine elements, the translation in m[2] included.
    const Matrix3x3 doubled = 2.0f * Matrix3x3::Translation(1, 1);
    EXPECT_EQ(doubled.m[0], 2.0f);
    EXPECT_EQ(doubled.m[2], 2.0f);
    EXPECT_EQ(doubled, Matrix3x3::Translation(1, 1) * 2.0f);

    Matrix3x3 reset = composed;
    reset.SetIdentity();
    EXPECT_EQ(reset, Matrix3x3());
}

TEST(Matrix3x3, RowTranslationTransformIgnoresTheColumnTranslation)
{
    const Matrix3x3 translation = Matrix3x3::Translation(2, 3);
    // The translation in m[2] is not used by this function, so the point stays where it is.
    EXPECT_EQ(Math::TransformPointWithRowTranslation(translation, Vector2D(5, 7)), Vector2D(5, 7));
    Matrix3x3 rowTranslated;
    rowTranslated.m[6] = 1.0f;
    rowTranslated.m[7] = -1.0f;
    EXPECT_EQ(Math::TransformPointWithRowTranslation(rowTranslated, Vector2D(5, 7)), Vector2D(6, 6));
}

TEST(Matrix3x3, InvertRefusesANearZeroDeterminant)
{
    // The determinant is 0.01 * 0.01 * 1 = 0.0001. The inverse exists, but Invert refuses it and
    // reports this only by leaving out as it was.
    Matrix3x3 nearSingular;
    nearSingular.m[0] = 0.01f;
    nearSingular.m[4] = 0.01f;
    Matrix3x3 out = Matrix3x3::Translation(9, 9);
    Math::Invert(nearSingular, out);
    EXPECT_EQ(out, Matrix3x3::Translation(9, 9));

    Math::Invert(Matrix3x3::Translation(2, 3), out);
    EXPECT_EQ(out, Matrix3x3::Translation(-2, -3));

    const Matrix3x3 rigid = Matrix3x3::Translation(4, -1) * Matrix3x3::Rotation(33);
    Matrix3x3 inverse;
    Math::Invert(rigid, inverse);
    const Vector2D back = inverse * (rigid * Vector2D(1.5f, -2.0f));
    EXPECT_VEC2_NEAR(back, 1.5f, -2.0f);

    // In place works as well.
    Matrix3x3 self = Matrix3x3::Translation(2, 3);
    Math::Invert(self, self);
    EXPECT_EQ(self, Matrix3x3::Translation(-2, -3));
}

TEST(Matrix3x3, StoredFormIsTheNineElementsInOrder)
{
    Core::MemoryFile file;
    Matrix3x3::Translation(2, 3).Write(file);
    ASSERT_EQ(file.GetBuffer().GetSize(), 36);
    EXPECT_EQ(file.GetBuffer().GetData()[3], 0x3F);      // m0 = 1.0f first
    EXPECT_EQ(file.GetBuffer().GetData()[8 + 3], 0x40);  // m2 = 2.0f: 00 00 00 40
    Matrix3x3 read = Matrix3x3::Rotation(10);
    // No seek is needed between writing and reading: the read starts at the first byte.
    read.Read(file);
    EXPECT_EQ(read, Matrix3x3::Translation(2, 3));

    // One byte short of 36, so the read must fail without changing a single element.
    Core::MemoryFile cut(file.GetBuffer().GetData(), 35);
    Matrix3x3 kept = Matrix3x3::Rotation(10);
    kept.Read(cut);
    EXPECT_TRUE(cut.HasFailed());
    EXPECT_EQ(kept, Matrix3x3::Rotation(10));
}
