/*
 * Checks the 4x4 matrix used for 3D transforms: how its constructors lay out the elements, how it
 * multiplies points and vectors, and how it is inverted and stored. The elements are column-major,
 * so a translation sits in m[12] to m[14], and the right factor of a product acts first. Expected
 * matrices are written as flat lists in that memory order, which makes them look transposed next
 * to the usual notation.
 */
#include "math/Math_Matrix4x4.h"

#include <gtest/gtest.h>

#include "core/Core_File.h"
#include "math/Math_Serialization.h"
#include "math/Math_TestHelpers.h"

using Math::Matrix4x4;
using Math::Vector3D;

namespace {

// Taking the array by reference fixes its size at 16, so a longer list does not compile. The slack
// is absolute, so matrices with large elements need a wider one.
void ExpectMatrixNear(const Matrix4x4& actual, const float (&expected)[16], float slack = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected[i], slack) << "element " << i;
}

Matrix4x4 FromElements(const float (&elements)[16])
{
    Matrix4x4 matrix;
    for (int i = 0; i < 16; ++i)
        matrix.m[i] = elements[i];
    return matrix;
}

} // namespace

TEST(Matrix4x4, ConstructorsLayTheMatricesOutColumnMajor)
{
    ExpectMatrixNear(Matrix4x4(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    ExpectMatrixNear(Matrix4x4::Identity(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    ExpectMatrixNear(Matrix4x4::Translation(1, 2, 3), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    ExpectMatrixNear(Matrix4x4::Scaling(2, 3, 4), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1});
    ExpectMatrixNear(Matrix4x4::RotationZ(90), {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // The scales are 2 / 200 and 2 / 100, and the offsets of -1 put x = 0 and y = 0 at -1 and x =
    // 200 and y = 100 at 1.
    ExpectMatrixNear(Matrix4x4::Orthographic2D(0, 200, 0, 100),
                     {0.01f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1});

    Matrix4x4 inPlace = Matrix4x4::Translation(5, 5, 5);
    // The old translation of 5 must vanish: the call replaces the whole matrix and does not rotate
    // the existing one.
    inPlace.SetRotationZ(90);
    EXPECT_EQ(inPlace, Matrix4x4::RotationZ(90));
    inPlace.SetIdentity();
    EXPECT_EQ(inPlace, Matrix4x4());
}

TEST(Matrix4x4, PerspectiveMatchesTheUsualProjection)
{
    // Half of 90 degrees has a tangent of 1, so m[5] = 1 and m[0] = 1 / 2 for the aspect. Depth
    // uses near 1 and far 100: m[10] = 101 / -99 and m[14] = 200 / -99.
    const Matrix4x4 p = Matrix4x4::Perspective(90, 2, 1, 100);
    ExpectMatrixNear(p, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -101.0f / 99.0f, -1, 0, 0, -200.0f / 99.0f, 0});
}

TEST(Matrix4x4, TransformsPointsAndVectors)
{
    EXPECT_VEC3_NEAR(Matrix4x4::RotationZ(90) * Vector3D(1, 0, 0), 0.0f, 1.0f, 0.0f);
    const Matrix4x4 product = Matrix4x4::Translation(1, 2, 3) * Matrix4x4::Scaling(2, 2, 2);
    // Scaling acts first: (1, 1, 1) becomes (2, 2, 2), then moves by (1, 2, 3) to (3, 4, 5).
    EXPECT_EQ(product * Vector3D(1, 1, 1), Vector3D(3, 4, 5));
    // The other order scales the translation too.
    EXPECT_EQ((Matrix4x4::Scaling(2, 2, 2) * Matrix4x4::Translation(1, 2, 3)) * Vector3D(1, 1, 1), Vector3D(4, 6, 8));

    // With w = 0 the translation is multiplied away, so a direction is not moved. With w = 1,
    // below, z goes from 1 to 4.
    const Math::Vector4D direction = Matrix4x4::Translation(1, 2, 3) * Math::Vector4D(1, 1, 1, 0);
    EXPECT_EQ(direction.x, 1.0f);
    EXPECT_EQ(direction.w, 0.0f);
    const Math::Vector4D point = Matrix4x4::Translation(1, 2, 3) * Math::Vector4D(1, 1, 1, 1);
    EXPECT_EQ(point.z, 4.0f);
    EXPECT_EQ(point.w, 1.0f);
}

TEST(Matrix4x4, ScalarProductTransposeAndDeterminant)
{
    const Matrix4x4 scaled = Matrix4x4::Translation(1, 2, 3) * 2.0f;
    EXPECT_EQ(scaled.m[12], 2.0f);
    // The scalar reaches m[15] as well, so the result no longer has 1 in its last element.
    EXPECT_EQ(scaled.m[15], 2.0f);

    Matrix4x4 t = Matrix4x4::Translation(1, 2, 3);
    t.Transpose();
    ExpectMatrixNear(t, {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1});

    EXPECT_FLOAT_EQ(Matrix4x4::Scaling(2, 3, 4).Determinant(), 24.0f);
    EXPECT_FLOAT_EQ(Matrix4x4::RotationZ(30).Determinant(), 1.0f);
    EXPECT_FLOAT_EQ(Matrix4x4::Scaling(1, 0, 1).Determinant(), 0.0f);
}

TEST(Matrix4x4, InvertAndInverseDifferOnlyInTheirGuard)
{
    // det = 0.0001: Invert takes it, Inverse refuses it.
    const Matrix4x4 small = Matrix4x4::Scaling(0.01f, 0.01f, 1.0f);
    Matrix4x4 inverted = small;
    inverted.Invert();
    // The slack is wider because the elements reach 100, where float rounding is coarser.
    ExpectMatrixNear(inverted, {100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-3f);
    // Inverse has no separate failure result: it returns the matrix it was given, so a caller
    // cannot tell refusal from success by the call alone.
    EXPECT_EQ(Math::Inverse(small), small);

    // Exactly singular: both leave it.
    const Matrix4x4 singular = Matrix4x4::Scaling(1, 0, 1);
    Matrix4x4 unchanged = singular;
    unchanged.Invert();
    EXPECT_EQ(unchanged, singular);
    EXPECT_EQ(Math::Inverse(singular), singular);

    // A general transform times its inverse is the identity.
    const Matrix4x4 general = FromElements({2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 4, 0, 5, -2, 7, 1});
    ExpectMatrixNear(general * Math::Inverse(general), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    Matrix4x4 viaInvert = general;
    viaInvert.Invert();
    EXPECT_EQ(viaInvert, Math::Inverse(general));
}

TEST(Matrix4x4, StoredFormIsTheSixteenElementsInOrder)
{
    Core::MemoryFile file;
    Math::Write(file, Matrix4x4::Translation(1, 2, 3));
    ASSERT_EQ(file.GetBuffer().GetSize(), 64);
    const std::uint8_t* bytes = file.GetBuffer().GetData();
    EXPECT_EQ(bytes[3], 0x3F); // element 0 = 1.0f first: 00 00 80 3F
    EXPECT_EQ(bytes[2], 0x80);
    // Element 12 starts at byte 12 * 4 = 48, and its top byte is the fourth one.
    EXPECT_EQ(bytes[48 + 3], 0x3F); // element 12 = 1.0f

    Matrix4x4 read = Matrix4x4::Scaling(5, 5, 5);
    EXPECT_TRUE(Math::Read(file, read));
    EXPECT_EQ(read, Matrix4x4::Translation(1, 2, 3));

    // One byte less than the 64 needed: the read reports failure and must keep all sixteen old
    // elements.
    Core::MemoryFile cut(bytes, 63);
    Matrix4x4 kept = Matrix4x4::Scaling(5, 5, 5);
    EXPECT_FALSE(Math::Read(cut, kept));
    EXPECT_TRUE(cut.HasFailed());
    EXPECT_EQ(kept, Matrix4x4::Scaling(5, 5, 5));
}
