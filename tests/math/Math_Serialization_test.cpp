// The one stored form of each math value: the bytes it writes, and reads that are all or nothing.
#include "math/Math_Serialization.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Core_File.h"

namespace {

// Builds the expected bytes apart from the code under test. Shifting the bits puts the lowest byte
// first whatever the byte order of the machine: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
std::vector<std::uint8_t> FloatBytes(const std::vector<float>& values)
{
    std::vector<std::uint8_t> bytes;
    for (float value : values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return bytes;
}

// Copies the file's contents into a vector so that gtest can compare and print them.
std::vector<std::uint8_t> Written(const Core::MemoryFile& file)
{
    const Core::ByteBuffer& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Writes value, checks the bytes are the floats in order, reads them back, and then checks that a
// read one byte short fails and leaves the target as it was.
template <typename T>
void CheckStoredForm(const T& value, const std::vector<float>& fields, const T& untouched, bool (*equal)(const T&, const T&))
{
    Core::MemoryFile file;
    Math::Write(file, value);
    const std::vector<std::uint8_t> bytes = Written(file);
    EXPECT_EQ(bytes, FloatBytes(fields));

    // Reading from a new file built from the bytes shows that they are enough on their own, with
    // no state carried over from the writer.
    Core::MemoryFile whole(bytes.data(), static_cast<int>(bytes.size()));
    // The target starts with other values, so a read that returns true without storing anything is
    // caught by the comparison.
    T read = untouched;
    EXPECT_TRUE(Math::Read(whole, read));
    EXPECT_TRUE(equal(read, value));

    // Missing just the last byte is the hardest case: all fields but the last could be read in
    // full, and still none of them may be stored.
    Core::MemoryFile shortFile(bytes.data(), static_cast<int>(bytes.size()) - 1);
    T kept = untouched;
    EXPECT_FALSE(Math::Read(shortFile, kept));
    EXPECT_TRUE(shortFile.HasFailed());
    EXPECT_TRUE(equal(kept, untouched));
}

} // namespace

TEST(MathSerialization, EachValueHasOneStoredFormReadAllOrNothing)
{
    // The type is named explicitly because a lambda converts to the function pointer parameter
    // only once T is known; it cannot be deduced from the lambda.
    CheckStoredForm<Math::Vector2D>(Math::Vector2D(1.5f, -2.0f), {1.5f, -2.0f}, Math::Vector2D(9, 9),
                                    [](const Math::Vector2D& a, const Math::Vector2D& b) { return a == b; });
    // The fields follow as a.x, a.y, b.x, b.y, and the circle below stores its centre before its
    // radius.
    CheckStoredForm<Math::LineSegment2D>(
        Math::LineSegment2D(Math::Vector2D(1, 2), Math::Vector2D(3, 4)), {1, 2, 3, 4},
        Math::LineSegment2D(Math::Vector2D(9, 9), Math::Vector2D(8, 8)),
        [](const Math::LineSegment2D& a, const Math::LineSegment2D& b) { return a.a == b.a && a.b == b.b; });
    CheckStoredForm<Math::Circle2D>(
        Math::Circle2D(Math::Vector2D(5, 6), 7), {5, 6, 7}, Math::Circle2D(Math::Vector2D(9, 9), 1),
        [](const Math::Circle2D& a, const Math::Circle2D& b) { return a.centre == b.centre && a.radius == b.radius; });

    // Each element gets a different value that a float holds exactly, so swapped or transposed
    // elements change the bytes and the comparison can be exact.
    Math::Matrix3x3 m3;
    std::vector<float> m3Fields;
    for (int i = 0; i < 9; ++i) {
        m3.m[i] = static_cast<float>(i) + 0.25f;
        m3Fields.push_back(m3.m[i]);
    }
    Math::Matrix3x3 m3Untouched;
    for (float& element : m3Untouched.m)
        element = -1.0f;
    // Comparing the raw bytes of the arrays demands exactly the same floats, with no tolerance.
    CheckStoredForm<Math::Matrix3x3>(m3, m3Fields, m3Untouched, [](const Math::Matrix3x3& a, const Math::Matrix3x3& b) {
        return std::memcmp(a.m, b.m, sizeof a.m) == 0;
    });

    // The same scheme for sixteen elements, with values from -3 to 27 in steps of 2.
    Math::Matrix4x4 m4;
    std::vector<float> m4Fields;
    for (int i = 0; i < 16; ++i) {
        m4.m[i] = static_cast<float>(i) * 2.0f - 3.0f;
        m4Fields.push_back(m4.m[i]);
    }
    Math::Matrix4x4 m4Untouched;
    for (float& element : m4Untouched.m)
        element = -1.0f;
    CheckStoredForm<Math::Matrix4x4>(m4, m4Fields, m4Untouched, [](const Math::Matrix4x4& a, const Math::Matrix4x4& b) {
        return std::memcmp(a.m, b.m, sizeof a.m) == 0;
    });
}

// The older names write the same bytes and read the same way.
TEST(MathSerialization, TheMemberFormsAreTheSame)
{
    // Two values go into one file with nothing between them: 2 floats and then 3 give 20 bytes,
    // with no header, count or padding.
    Core::MemoryFile file;
    Math::Vector2D(1, 2).Write(file);
    Math::Circle2D(Math::Vector2D(3, 4), 5).Write(file);
    EXPECT_EQ(Written(file), FloatBytes({1, 2, 3, 4, 5}));

    // Four bytes are enough for x but not for y. The vector must keep both old values and not end
    // up as (1, 8).
    const std::vector<std::uint8_t> bytes = FloatBytes({1});
    Core::MemoryFile shortFile(bytes.data(), static_cast<int>(bytes.size()));
    Math::Vector2D kept(7, 8);
    kept.Read(shortFile);
    EXPECT_EQ(kept, Math::Vector2D(7, 8));
}
