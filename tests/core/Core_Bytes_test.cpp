// The byte helpers, the load allowance and the 2-byte reader of Core::File.
#include "core/Core_Bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Core_File.h"

TEST(CoreBytes, PutsNumbersTogetherAndTakesThemApart)
{
    const std::uint8_t bytes[8] = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A};
    EXPECT_EQ(Core::LoadLittleEndian16(bytes), 0x5678u);
    EXPECT_EQ(Core::LoadLittleEndian32(bytes), 0x12345678u);
    EXPECT_EQ(Core::LoadLittleEndian(bytes, 8), 0x9ABCDEF012345678ull);
    EXPECT_EQ(Core::LoadBigEndian32(bytes), 0x78563412u);

    std::uint8_t stored[8] = {};
    Core::StoreLittleEndian(0x9ABCDEF012345678ull, stored, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(stored[i], bytes[i]) << "byte " << i;
    // Only count bytes are written.
    std::uint8_t partial[4] = {1, 2, 3, 4};
    Core::StoreLittleEndian(0xAABBu, partial, 2);
    EXPECT_EQ(partial[0], 0xBB);
    EXPECT_EQ(partial[1], 0xAA);
    EXPECT_EQ(partial[2], 3);
}

// Signed 32-bit values go out and come back as the saves and the wire carry them: two's
// complement, least significant byte first, appended after what the buffer holds.
TEST(CoreBytes, SignedValuesAreAppendedStoredAndLoadedInTwosComplement)
{
    struct Case {
        std::int32_t value;
        std::uint8_t bytes[4];
    };
    const Case cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00}},
        {1, {0x01, 0x00, 0x00, 0x00}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {INT32_MIN, {0x00, 0x00, 0x00, 0x80}},
        {INT32_MAX, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<std::uint8_t> buffer = {0xAA};
        Core::AppendLittleEndian32(buffer, c.value);
        ASSERT_EQ(buffer.size(), 5u);
        EXPECT_EQ(buffer[0], 0xAA) << "what the buffer held stays";
        std::uint8_t stored[5] = {0, 0, 0, 0, 0x55};
        Core::StoreLittleEndian32(c.value, stored);
        EXPECT_EQ(stored[4], 0x55) << "only four bytes are written";
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(buffer[1 + i], c.bytes[i]) << "appended byte " << i;
            EXPECT_EQ(stored[i], c.bytes[i]) << "stored byte " << i;
        }
        EXPECT_EQ(Core::LoadLittleEndianInt32(c.bytes), c.value);
    }
}

TEST(CoreBytes, ReadUInt16TakesTwoBytesOrLeavesTheValue)
{
    const std::uint8_t bytes[3] = {0x34, 0x12, 0x01};
    Core::MemoryFile file(bytes, 3);
    std::uint16_t value = 7;
    EXPECT_TRUE(file.ReadUInt16(value));
    EXPECT_EQ(value, 0x1234u);
    EXPECT_FALSE(file.ReadUInt16(value));
    EXPECT_EQ(value, 0x1234u);
    EXPECT_TRUE(file.HasFailed());
}

TEST(CoreBytes, TheLoadAllowanceIsTheFilesAndRefusesWhatIsBeyondIt)
{
    Core::MemoryFile file;
    EXPECT_EQ(file.GetAllowanceLeft(), Core::File::kDefaultAllowance);
    EXPECT_TRUE(file.TakeAllowance(1024, 1024, "blocks"));
    EXPECT_EQ(file.GetAllowanceLeft(), Core::File::kDefaultAllowance - 1024 * 1024);
    // A count that would overflow the product is refused as well as one plainly too large.
    EXPECT_FALSE(file.TakeAllowance(std::int64_t{1} << 62, 16, "records"));
    EXPECT_TRUE(file.HasFailed());
    EXPECT_NE(file.GetError().find("records"), std::string::npos) << file.GetError();
    // Once the file has failed nothing more is taken.
    EXPECT_FALSE(file.TakeAllowance(1, 1, "more"));

    Core::MemoryFile negative;
    EXPECT_FALSE(negative.TakeAllowance(-1, 4, "capacity"));
    EXPECT_TRUE(negative.HasFailed());
}
