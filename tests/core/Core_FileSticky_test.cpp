// Record loaders read field after field and check the file once at the end; that is only sound
// when a failure is sticky. Every reader is tried on a file that has failed while plenty of bytes
// are still left, on both kinds of file.
#include "core/Core_File.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/Core_FileTestObjects.h"
#include "core/Core_String.h"

namespace {

struct ReaderCase {
    const char* name;
    // True when the reader reported success or changed what it read into.
    std::function<bool(Core::File&)> succeedsOrChanges;
};

std::vector<ReaderCase> Readers()
{
    return {
        {"ReadInt32", [](Core::File& f) { std::int32_t v = 7; return f.ReadInt32(v) || v != 7; }},
        {"ReadUInt32", [](Core::File& f) { std::uint32_t v = 7; return f.ReadUInt32(v) || v != 7; }},
        {"ReadUInt16", [](Core::File& f) { std::uint16_t v = 7; return f.ReadUInt16(v) || v != 7; }},
        {"ReadFloat", [](Core::File& f) { float v = 7; return f.ReadFloat(v) || v != 7; }},
        {"ReadDouble", [](Core::File& f) { double v = 7; return f.ReadDouble(v) || v != 7; }},
        {"ReadBool", [](Core::File& f) { bool v = false; return f.ReadBool(v) || v; }},
        {"ReadByte", [](Core::File& f) { std::uint8_t v = 7; return f.ReadByte(v) || v != 7; }},
        {"Read of no bytes", [](Core::File& f) { std::uint8_t v = 7; return f.Read(&v, 0) || v != 7; }},
        {"ReadCount", [](Core::File& f) { std::int32_t v = 7; return f.ReadCount(v, 1) || v != 7; }},
        {"ReadString", [](Core::File& f) { Core::String v = "kept"; Core::ReadString(f, v); return v != "kept"; }},
        {"ReadObject", [](Core::File& f) { return f.ReadObject<FileTest::Leaf>() != nullptr; }},
        {"TakeAllowance", [](Core::File& f) { return f.TakeAllowance(1, 1, "test"); }},
        {"Seek", [](Core::File& f) { return f.Seek(0); }},
    };
}

// Bytes every reader could take in full: a small count, a string length, a leaf object.
std::vector<std::uint8_t> PlentyOfBytes()
{
    Core::MemoryFile out;
    for (int i = 0; i < 4; ++i)
        out.WriteInt32(1);
    Core::Ptr<FileTest::Leaf> leaf(static_cast<FileTest::Leaf*>(FileTest::Leaf::Create()));
    out.WriteObject(leaf.Get());
    for (int i = 0; i < 16; ++i)
        out.WriteInt32(1);
    const Core::ByteBuffer& buffer = out.GetBuffer();
    return {buffer.GetData(), buffer.GetData() + buffer.GetSize()};
}

void ExpectEveryReaderFails(Core::File& file, const char* kind)
{
    for (const ReaderCase& reader : Readers()) {
        const std::string reason = file.GetError();
        EXPECT_FALSE(reader.succeedsOrChanges(file)) << kind << ": " << reader.name;
        EXPECT_TRUE(file.HasFailed()) << kind << ": " << reader.name;
        EXPECT_EQ(file.GetError(), reason) << kind << ": the first reason is kept after " << reader.name;
    }
}

TEST(FileFailure, IsStickyForEveryReaderOfEitherKindOfFile)
{
    const std::vector<std::uint8_t> bytes = PlentyOfBytes();

    Core::MemoryFile memory(bytes.data(), static_cast<int>(bytes.size()));
    memory.Fail("refused field");
    ExpectEveryReaderFails(memory, "memory file");
    EXPECT_EQ(memory.GetBytesLeft(), static_cast<std::int64_t>(bytes.size()));

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("vw_file_sticky_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())))
                                 .string();
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    {
        Core::DiskFile disk(path.c_str(), Core::DiskFile::ModeRead);
        ASSERT_FALSE(disk.HasFailed());
        // Failed by a read, not by hand: a count larger than the bytes left.
        std::int32_t count = 0;
        ASSERT_TRUE(disk.ReadInt32(count));
        EXPECT_FALSE(disk.ReadCount(count, 1 << 20));
        ExpectEveryReaderFails(disk, "disk file");
    }
    std::filesystem::remove(path);
}

} // namespace
