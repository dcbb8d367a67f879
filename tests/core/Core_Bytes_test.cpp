// The byte helpers, the load allowance and the 2-byte reader of Core::File.
#include "core/Core_Bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
