/*
 * Builds icon files in memory, byte by byte, and checks what the decoder makes of them, next to
 * one real icon read from disk. The Put helpers write numbers, MakeDib builds a bitmap image, and
 * MakeIco wraps images in a directory whose sizes and offsets match them. Tests for bad input
 * start from such a consistent file and spoil one field, so each refusal can be tied to its
 * reason. Decoded pixels are read as RGBA with the top row first, the reverse of the file's row
 * and colour order.
 */
#include "platform/PAL_Icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first and drops anything above 16 bits.
void PutU16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The low half goes first, so the four bytes come out little-endian: 40 is written as 28 00 00 00
// in hex.
void PutU32(Bytes& out, std::uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// A 32-bit bitmap entry: header, BGRA rows bottom first, then the mask rows.
Bytes MakeDib(std::int32_t width, std::int32_t height, std::uint16_t bitCount, std::uint8_t alpha, bool withMask)
{
    Bytes dib;
    // The header gives its own length: three 4-byte fields, two 2-byte fields and the six zeros
    // below make 12 + 4 + 24 = 40 bytes.
    PutU32(dib, 40);
    // A negative width passes through the cast as its two's complement bits, which lets a test
    // write a width of -4.
    PutU32(dib, static_cast<std::uint32_t>(width));
    // In an icon the header's height covers the colour rows and the mask rows together, so it is
    // doubled, even when no mask is appended.
    PutU32(dib, static_cast<std::uint32_t>(height * 2));
    PutU16(dib, 1);
    PutU16(dib, bitCount);
    for (int i = 0; i < 6; ++i)
        PutU32(dib, 0);
    // Four bytes are written per pixel whatever bitCount says, so an 8-bit image differs only in
    // its header. A negative width or zero height writes no pixels at all.
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            // Blue bottom row, red everywhere else.
            const bool bottom = row == 0;
            dib.push_back(bottom ? 255 : 0);
            dib.push_back(0);
            dib.push_back(bottom ? 0 : 255);
            dib.push_back(alpha);
        }
    }
    if (withMask) {
        // The mask has one bit per pixel, with rows padded to 32 bits: width 4 gives (4 + 31) / 32
        // = 1 word, or 4 bytes.
        const int stride = ((width + 31) / 32) * 4;
        for (int row = 0; row < height; ++row) {
            Bytes maskRow(static_cast<std::size_t>(stride), 0);
            if (row == 0)
                maskRow[0] = 0x80; // the bottom-left pixel is transparent
            dib.insert(dib.end(), maskRow.begin(), maskRow.end());
        }
    }
    return dib;
}

struct Entry {
    // Goes only into the directory and is not checked against the image, so the two may disagree.
    int side;
    Bytes image;
};

Bytes MakeIco(const std::vector<Entry>& entries)
{
    Bytes file;
    PutU16(file, 0);
    PutU16(file, 1);
    PutU16(file, static_cast<std::uint32_t>(entries.size()));
    // Images start after the 6-byte header and 16 bytes per entry, so with a single entry the
    // first one is at 22.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    for (const Entry& entry : entries) {
        // The side is kept in one byte, so 256 would be stored as 0.
        file.push_back(static_cast<std::uint8_t>(entry.side & 0xFF));
        file.push_back(static_cast<std::uint8_t>(entry.side & 0xFF));
        file.push_back(0);
        file.push_back(0);
        PutU16(file, 1);
        PutU16(file, 32);
        // The size sits 8 bytes into the entry and the offset 12 bytes in; the tests below patch
        // them at 6 + 8 and 6 + 12.
        PutU32(file, static_cast<std::uint32_t>(entry.image.size()));
        PutU32(file, offset);
        offset += static_cast<std::uint32_t>(entry.image.size());
    }
    // Must append in the same order as the loop above, which assigned the offsets by running
    // total.
    for (const Entry& entry : entries)
        file.insert(file.end(), entry.image.begin(), entry.image.end());
    return file;
}

// Makes no range check, so tests assert the image size first. The pointer is good only while the
// image's pixel buffer is left unchanged.
const std::uint8_t* PixelAt(const PAL::IconImage& image, int x, int y)
{
    return &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
}

TEST(IconReader, ReadsTheGameIcon)
{
    std::ifstream stream(VW_GAME_ICON_PATH, std::ios::binary);
    ASSERT_TRUE(stream) << VW_GAME_ICON_PATH;
    const Bytes bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());

    // The default size picks the PNG entry, a smaller one the bitmap entry; both hold the gem.
    for (int side : {32, 16}) {
        SCOPED_TRACE(side);
        PAL::IconImage image;
        std::string error;
        ASSERT_TRUE(PAL::DecodeIcon(bytes.data(), bytes.size(), side, image, error)) << error;
        ASSERT_EQ(image.width, side);
        ASSERT_EQ(image.height, side);
        EXPECT_EQ(PixelAt(image, 0, 0)[3], 0) << "the corner is transparent";
        EXPECT_EQ(PixelAt(image, side / 2, side / 4)[3], 255) << "the gem is opaque";
        // Index 2 is blue and index 0 is red in the decoded order.
        EXPECT_GT(PixelAt(image, side / 2, side / 4)[2], PixelAt(image, side / 2, side / 4)[0]) << "and blue";
    }

    PAL::IconImage image;
    std::string error;
    // No side is passed here, so the loader falls back on its default one.
    EXPECT_TRUE(PAL::LoadIconFile(Core::String(std::string_view(VW_GAME_ICON_PATH)), image, error)) << error;
    EXPECT_EQ(image.width, PAL::kDefaultIconSide);
}

TEST(IconReader, BitmapRowsAreFlippedAndTheMaskUsedWithoutAlpha)
{
    // Alpha is 0 in every pixel, so the mask must decide. The directory claims 4 by 4 but the
    // bitmap is 4 by 3, which shows that the decoded size comes from the bitmap.
    const Bytes file = MakeIco({{4, MakeDib(4, 3, 32, 0, true)}});
    PAL::IconImage image;
    std::string error;
    ASSERT_TRUE(PAL::DecodeIcon(file.data(), file.size(), 32, image, error)) << error;
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 3);
    // Row 0 of the result is the last colour row in the file, which MakeDib wrote in red.
    const std::uint8_t* top = PixelAt(image, 1, 0);
    EXPECT_EQ(top[0], 255) << "red on top";
    EXPECT_EQ(top[2], 0);
    EXPECT_EQ(top[3], 255) << "no alpha anywhere: opaque unless masked";
    const std::uint8_t* bottom = PixelAt(image, 1, 2);
    EXPECT_EQ(bottom[2], 255) << "the file's first row is the bottom one";
    // The mask is flipped along with the colours: its first row in the file applies to the bottom
    // row of the image.
    EXPECT_EQ(PixelAt(image, 0, 2)[3], 0) << "masked";
}

TEST(IconReader, RefusesBadFilesWithAReason)
{
    // Each of these files is 6 + 16 + 40 + 64 = 126 bytes before it is spoiled.
    Bytes countTooLarge = MakeIco({{4, MakeDib(4, 4, 32, 255, false)}});
    // Byte 4 is the low byte of the entry count; 200 entries would need 3206 bytes of header and
    // directory.
    countTooLarge[4] = 200;
    Bytes entryOutside = MakeIco({{4, MakeDib(4, 4, 32, 255, false)}});
    // Changes the offset from 22 to 240, beyond the 126 bytes there are.
    entryOutside[6 + 12] = 0xF0; // offset far past the end
    Bytes sizeOutside = MakeIco({{4, MakeDib(4, 4, 32, 255, false)}});
    sizeOutside[6 + 8 + 3] = 0x7F; // image size of about 2 GB
    Bytes wrongType = MakeIco({{4, MakeDib(4, 4, 32, 255, false)}});
    wrongType[2] = 2; // a cursor file
    Bytes cutPixels = MakeIco({{4, MakeDib(4, 4, 32, 255, false)}});
    // Leaves 54 of the 64 pixel bytes, so the image shrinks from 104 to 94 bytes.
    cutPixels.resize(cutPixels.size() - 10);
    // Patch the entry size down too, so only the bitmap's own sizes are wrong.
    cutPixels[6 + 8] = static_cast<std::uint8_t>(cutPixels[6 + 8] - 10);
    // A PNG header claiming 5000 x 5000 pixels.
    Bytes hugePng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                     0, 0, 0x13, 0x88, 0, 0, 0x13, 0x88, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    Bytes directoryCut = MakeIco({{4, {1}}});
    // Ends the file 6 bytes into its only 16-byte directory entry.
    directoryCut.resize(12);
    // The signature is right but no valid chunk follows it.
    const Bytes badPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
    // A 32 x 32 PNG whose data chunk claims about 2 GB: refused before the decoder sizes a buffer.
    const Bytes longChunkPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0, 32, 0, 0, 0, 32, 8, 6, 0, 0, 0, 0, 0, 0, 0,
                                0x7A, 0x73, 0x01, 0x1A, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0, 0};

    // The data ends ten bytes into a chunk whose header claims 1 GB: the decoder reads a header
    // from eight bytes, so the claim is held against what is left.
    const Bytes cutHeaderPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0, 32, 0, 0, 0, 32, 8, 6, 0, 0, 0, 0, 0, 0, 0,
                                0x40, 0, 0, 0, 'I', 'D', 'A', 'T', 0x78, 0x9C};

    // Each row holds a label for the trace, the file, and a fragment the error must contain.
    // Matching the reason matters, since a file refused by some other check would otherwise pass
    // unnoticed.
    const struct {
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"empty", {}, "empty"},
        {"header cut short", {0, 0, 1}, "cut short"},
        {"not an icon", wrongType, "not an icon"},
        {"no entries", MakeIco({}), "entry count"},
        {"more entries than bytes", countTooLarge, "entry count"},
        {"directory cut short", directoryCut, "entry count"},
        {"entry offset outside", entryOutside, "outside the file"},
        {"entry size outside", sizeOutside, "outside the file"},
        {"8-bit bitmap", MakeIco({{4, MakeDib(4, 4, 8, 255, false)}}), "32-bit"},
        {"bitmap wider than 256", MakeIco({{0, MakeDib(300, 1, 32, 255, false)}}), "pixels a side"},
        {"bitmap of negative width", MakeIco({{4, MakeDib(-4, 4, 32, 255, false)}}), "pixels a side"},
        {"bitmap of zero height", MakeIco({{4, MakeDib(4, 0, 32, 255, false)}}), "pixels a side"},
        {"bitmap pixels cut short", cutPixels, "run past"},
        {"bitmap header cut short", MakeIco({{4, Bytes(10, 0)}}), "cut short"},
        {"bitmap header size wrong", MakeIco({{4, Bytes(20, 0)}}), "header size"},
        {"huge PNG", MakeIco({{0, hugePng}}), "PNG"},
        {"undecodable PNG", MakeIco({{16, badPng}}), "PNG"},
        {"PNG chunk longer than the entry", MakeIco({{32, longChunkPng}}), "longer than the entry"},
        {"PNG ending inside a chunk header", MakeIco({{32, cutHeaderPng}}), "longer than the entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PAL::IconImage image;
        // A marker value that must survive, so a decoder that fills in the image before it has
        // finished checking is caught.
        image.width = 7;
        std::string error;
        // For the empty file data() may be null, so the length has to be looked at before any byte
        // is read.
        EXPECT_FALSE(PAL::DecodeIcon(c.file.data(), c.file.size(), 32, image, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(image.width, 7) << "a refused file leaves the image alone";
    }
}

TEST(IconReader, RefusesMissingFilesAndEscapingPaths)
{
    PAL::IconImage image;
    std::string error;
    EXPECT_FALSE(PAL::LoadIconFile(Core::String(std::string_view("\\nonexistent\\GameIcon.ico")), image, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // The reason differs from that of the missing file above, so a path with ".." is turned down
    // as a path and not merely reported as one that would not open.
    EXPECT_FALSE(PAL::LoadIconFile(Core::String(std::string_view("\\tmp\\..\\etc\\passwd")), image, error));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

} // namespace
