// Image loading: decoders, the extension rule, colour bleeding, the test pattern, raw files.
#include "Renderer_TestImages.h"

#include "renderer/Renderer_Surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace Renderer;
using RendererTest::Pixels;

namespace {

// 3 x 2, top row first: top red, green, blue; bottom white, black, grey; all opaque.
Pixels Sample()
{
    return {3, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255}};
}

std::vector<int> Pixel(const Surface& s, int row, int column)
{
    const std::uint8_t* p = s.GetPixels() + (static_cast<std::size_t>(row) * s.GetWidth() + column) * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(SurfaceLoading, DecodedImagesComeBottomRowFirst)
{
    struct Case {
        const char* name;
        int tolerance; // JPEG is lossy
    } cases[] = {{"sample.png", 0}, {"sample.BMP", 0}, {"sample.jpg", 40}, {"sample.Png", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s(RendererTest::WriteImage(c.name, Sample()));
        ASSERT_EQ(3, s.GetWidth());
        ASSERT_EQ(2, s.GetHeight());
        EXPECT_EQ(12, s.GetPitch());
        EXPECT_EQ(0u, s.GetLeadingWord());
        // Memory row 0 is the image's bottom row: white, black, grey.
        const std::vector<int> expected[2][3] = {{{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 255}},
                                                 {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}};
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 3; ++column)
                for (int channel = 0; channel < 4; ++channel)
                    EXPECT_NEAR(expected[row][column][channel], Pixel(s, row, column)[channel], c.tolerance)
                        << "row " << row << " column " << column << " channel " << channel;
    }
}

TEST(SurfaceLoading, OnlyPngBmpAndJpgNamesAreDecoded)
{
    for (const char* name : {"a.png", "a.PNG", "a.Png", "b.bmp", "c.JPG", "c.jpg"})
        EXPECT_TRUE(Surface::IsDecodableName(name)) << name;
    for (const char* name : {"a.jpeg", "a.tga", "png", "a.png.raw", ""})
        EXPECT_FALSE(Surface::IsDecodableName(name)) << name;

    // A JPEG named ".jpeg" is read as a raw surface file: its first bytes make a header that
    // claims an impossible size, so the test pattern stands in.
    const std::string path = RendererTest::WriteImage("sample.jpg", Sample());
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Surface jpeg(RendererTest::WriteBytes("sample.jpeg", bytes));
    EXPECT_EQ(256, jpeg.GetWidth());
    EXPECT_EQ(Pixel(jpeg, 3, 5), (std::vector<int>{6, 6, 6, 255}));
}

TEST(SurfaceLoading, TestPatternForMissingAndEmptyNames)
{
    for (const std::string& path : {std::string(), (RendererTest::TempDirectory() / "missing.png").string()}) {
        Surface s(path);
        ASSERT_EQ(256, s.GetWidth());
        ASSERT_EQ(256, s.GetHeight());
        EXPECT_EQ(1024, s.GetPitch());
        EXPECT_EQ((std::vector<int>{6, 6, 6, 255}), Pixel(s, 3, 5));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 255}), Pixel(s, 77, 77));
        EXPECT_EQ((std::vector<int>{255, 255, 255, 255}), Pixel(s, 0, 255));
    }
}

TEST(SurfaceLoading, TransparentPixelsBleedTheirNeighboursColour)
{
    // 3 x 3: the centre is transparent (its own colour blue); three opaque neighbours with red 255,
    // 0 and 0; the others transparent. A transparent corner without opaque neighbours keeps its own.
    std::vector<std::uint8_t> pixels(3 * 3 * 4, 0);
    auto set = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        std::uint8_t* p = &pixels[(y * 3 + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    };
    set(1, 1, 0, 0, 200, 0);
    set(0, 0, 255, 10, 0, 255);
    set(1, 0, 0, 20, 0, 255);
    set(2, 0, 0, 30, 0, 255);
    set(2, 2, 9, 9, 9, 0);
    Surface::BleedTransparentPixels(3, 3, pixels);
    EXPECT_EQ(85, pixels[(1 * 3 + 1) * 4 + 0]); // 255 / 3
    EXPECT_EQ(20, pixels[(1 * 3 + 1) * 4 + 1]);
    EXPECT_EQ(0, pixels[(1 * 3 + 1) * 4 + 2]);
    EXPECT_EQ(0, pixels[(1 * 3 + 1) * 4 + 3]);   // alpha stays 0
    EXPECT_EQ(9, pixels[(2 * 3 + 2) * 4 + 0]);   // no counting neighbour: own colour
    // A transparent pixel next to the bled centre reads the centre as decoded (transparent).
    EXPECT_EQ(127, pixels[(1 * 3 + 0) * 4 + 0]); // neighbours (0,0) and (1,0): (255 + 0) / 2

    // Through a decoded file as well.
    Pixels image{2, 1, {200, 100, 50, 255, 0, 0, 0, 0}};
    Surface decoded(RendererTest::WriteImage("bleed.png", image));
    EXPECT_EQ((std::vector<int>{200, 100, 50, 0}), Pixel(decoded, 0, 1));
}

TEST(SurfaceLoading, RawFilesShortLongAndHostile)
{
    const std::vector<std::uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    // Short: a 2 x 2 header with 8 pixel bytes leaves the upper row 0.
    Surface shortFile(RendererTest::WriteBytes("short.raw", RendererTest::RawSurfaceBytes(7, 2, 2, 99, eight)));
    ASSERT_EQ(2, shortFile.GetWidth());
    ASSERT_EQ(2, shortFile.GetHeight());
    EXPECT_EQ(7u, shortFile.GetLeadingWord());
    EXPECT_EQ(99, shortFile.GetPitch());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Pixel(shortFile, 0, 0));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), Pixel(shortFile, 1, 1));

    // Long: bytes after the pixels are ignored.
    std::vector<std::uint8_t> many(40, 9);
    Surface longFile(RendererTest::WriteBytes("long.raw", RendererTest::RawSurfaceBytes(0, 1, 1, 4, many)));
    EXPECT_EQ(1, longFile.GetWidth());
    EXPECT_EQ((std::vector<int>{9, 9, 9, 9}), Pixel(longFile, 0, 0));

    // Hostile: sizes beyond the caps, zero sizes and short headers give the test pattern without
    // allocating what the header claims.
    const std::vector<std::vector<std::uint8_t>> hostile = {
        RendererTest::RawSurfaceBytes(0, 0xFFFFFFFF, 0xFFFFFFFF, 0, eight),
        RendererTest::RawSurfaceBytes(0, 65536, 65536, 0, eight),
        RendererTest::RawSurfaceBytes(0, 8192, 8192, 0, eight), // 256 MiB
        RendererTest::RawSurfaceBytes(0, 0, 5, 0, eight),
        {1, 2, 3},
    };
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        Surface s(RendererTest::WriteBytes("hostile" + std::to_string(i) + ".raw", hostile[i]));
        EXPECT_EQ(256, s.GetWidth()) << i;
        EXPECT_EQ(256, s.GetHeight()) << i;
    }

    // A truncated PNG is refused by the decoder; read as raw its header claims gigabytes, so the
    // test pattern stands in.
    const std::string png = RendererTest::WriteImage("whole.png", Sample());
    std::ifstream in(png, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(bytes.size() / 2);
    Surface truncated(RendererTest::WriteBytes("truncated.png", bytes));
    EXPECT_EQ(256, truncated.GetWidth());
}

TEST(SurfaceLoading, OversizedImagesAreRefusedBeforeDecoding)
{
    // A PNG header that claims 100000 x 1 pixels.
    Surface::Image image;
    Pixels wide{9000, 1, std::vector<std::uint8_t>(9000 * 4, 255)};
    const std::string path = RendererTest::WriteImage("wide.png", wide);
    EXPECT_FALSE(Surface::DecodeFile(path, image));
    Surface s(path);
    EXPECT_EQ(256, s.GetWidth());
}

namespace {
std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutBigEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}
} // namespace

TEST(SurfaceLoading, JpegHuffmanTablesWithTooManyCodesAreRefused)
{
    std::vector<std::uint8_t> bytes = ReadAll(RendererTest::WriteImage("codes.jpg", Sample()));
    // The first table definition: marker FF C4, length, class and slot, then 16 code counts.
    std::size_t table = 0;
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC4) {
            table = i;
            break;
        }
    }
    ASSERT_NE(table, 0u);
    ASSERT_LT(table + 21, bytes.size());
    // 16 x 17 = 272 codes, more than a table can hold.
    for (std::size_t i = 0; i < 16; ++i)
        bytes[table + 5 + i] = 17;
    Surface::Image image;
    EXPECT_FALSE(Surface::DecodeMemory(bytes.data(), bytes.size(), image));
    Surface s("codes.jpg", bytes.data(), bytes.size());
    EXPECT_EQ(256, s.GetWidth());

    // Grey and colour files still decode.
    Pixels grey{4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 200)};
    for (std::size_t i = 3; i < grey.rgba.size(); i += 4)
        grey.rgba[i] = 255;
    Surface g(RendererTest::WriteImage("grey.jpg", grey));
    ASSERT_EQ(4, g.GetWidth());
    EXPECT_NEAR(Pixel(g, 1, 1)[0], 200, 4);
    EXPECT_EQ(Pixel(g, 1, 1)[3], 255);
}

TEST(SurfaceLoading, PngChunksClaimingMoreThanTheFileAreRefused)
{
    const std::vector<std::uint8_t> good = ReadAll(RendererTest::WriteImage("chunks.png", Sample()));
    Surface::Image image;
    ASSERT_TRUE(Surface::DecodeMemory(good.data(), good.size(), image));
    // The header chunk starts at 8; the next chunk's length follows its 25 bytes.
    for (std::uint32_t length : {0xFFFFFFF0u, 0x7FFFFFF0u, 0x40000000u, static_cast<std::uint32_t>(good.size())}) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> bytes = good;
        PutBigEndian(bytes, 33, length);
        EXPECT_FALSE(Surface::DecodeMemory(bytes.data(), bytes.size(), image));
    }
    // The file ends ten bytes into a chunk whose header claims 1 GB.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + 33);
    cut.resize(43, 0);
    PutBigEndian(cut, 33, 0x40000000u);
    std::memcpy(cut.data() + 37, "IDAT", 4);
    EXPECT_FALSE(Surface::DecodeMemory(cut.data(), cut.size(), image));
}
