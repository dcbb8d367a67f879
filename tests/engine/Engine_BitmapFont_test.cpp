/*
 * Checks bitmap fonts from file bytes to mesh vertices. A synthetic font image is serialised and
 * read into metrics, which then feed the texture coordinates, string measurement and text layout.
 * Damaged images must be refused and leave zero metrics. The layout tests share a fixture that
 * prepares metrics, coordinates and an empty mesh before each test.
 */
#include <gtest/gtest.h>

#include "core/Core_File.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_Mesh.h"
#include "engine/Engine_TestHelpers.h"
#include "engine/Engine_Text.h"

namespace {

using Engine::FontMetrics;
using EngineTest::FontImage;

// Wraps the bytes in a memory file, so no disk is touched. The error text is copied whether or not
// the read succeeded, which lets callers check that a refusal also gives a message.
bool Read(const std::vector<std::uint8_t>& bytes, FontMetrics& metrics, std::string* error = nullptr)
{
    Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
    const bool ok = Engine::ReadFontMetrics(file, metrics);
    if (error)
        *error = file.GetError();
    return ok;
}

FontMetrics Metrics(const FontImage& image)
{
    FontMetrics metrics;
    // EXPECT is needed here because a fatal ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(Read(image.Bytes(), metrics));
    return metrics;
}

// A fixture font: space 8 wide; A and B with their own spacing and widths.
FontImage FixtureImage()
{
    FontImage image;
    image.Glyph('A') = EngineTest::FontGlyphSpec{12, 14, 20, 1.5f, 2, 4};
    image.Glyph('B') = EngineTest::FontGlyphSpec{13, 15, 20, 2.25f, 3, 4};
    return image;
}

TEST(BitmapFontFile, ReadsHeaderAndGlyphRecords)
{
    FontImage image = FixtureImage();
    const std::vector<std::uint8_t> bytes = image.Bytes();
    // Everything but the font name takes 3300 bytes; the name adds two bytes per unit.
    EXPECT_EQ(bytes.size(), 3300u + 2 * image.nameUnits);
    FontMetrics metrics;
    ASSERT_TRUE(Read(bytes, metrics));
    EXPECT_EQ(metrics.GetCellSize(), 32);
    EXPECT_EQ(metrics.GetLineHeight(), 30);
    const Engine::Glyph& a = metrics.GetGlyph('A');
    EXPECT_EQ(a.code, 'A');
    EXPECT_EQ(a.boxWidth, 12);
    EXPECT_EQ(a.advance, 14);
    EXPECT_EQ(a.cellOffset, 1.5f);
    EXPECT_EQ(a.spacing, 2);
    EXPECT_EQ(a.verticalOffset, 4);
    // Codes outside 32..127 take glyph 0.
    EXPECT_EQ(&metrics.GetGlyph(10), &metrics.GetGlyph(' '));
    // -56 is what the byte 0xC8 becomes as a signed char (200 - 256), so text passed as plain char
    // can produce such codes.
    EXPECT_EQ(&metrics.GetGlyph(-56), &metrics.GetGlyph(' '));
    EXPECT_EQ(metrics.GetGlyph(127).code, 127);
}

TEST(BitmapFontFile, BadFilesAreRefusedAndLeaveZeroMetrics)
{
    const std::vector<std::uint8_t> good = FixtureImage().Bytes();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The last length lacks a single byte, so even a file that is complete up to its final byte
    // must be refused.
    for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{6}, std::size_t{20}, std::size_t{40},
                               std::size_t{500}, good.size() - 1}) {
        cases.push_back({"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(length))});
    }
    // Overwrites the first four bytes, the name length in little-endian order, and leaves the rest
    // alone, so the claimed length no longer fits the data. Doubling 0xFFFFFFF0 to get bytes wraps
    // in 32 bits, and doubling 0x7FFFFFFF exceeds a signed int.
    auto withNameLength = [&](std::uint32_t units) {
        FontImage image = FixtureImage();
        std::vector<std::uint8_t> bytes = image.Bytes();
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(units >> (8 * i));
        return bytes;
    };
    cases.push_back({"name length near 2^32", withNameLength(0xFFFFFFF0u)});
    cases.push_back({"name length 2^31 - 1", withNameLength(0x7FFFFFFFu)});
    cases.push_back({"name length past the file", withNameLength(2000)});
    // Zero, negative values and one past the maximum: header[3] is the cell size that GetCellSize
    // reports.
    for (std::int32_t cell : {0, -32, Engine::kMaxFontCellSize + 1, INT32_MIN}) {
        FontImage image = FixtureImage();
        image.header[3] = cell;
        cases.push_back({"bad cell size", image.Bytes()});
    }
    for (const Case& c : cases) {
        FontMetrics metrics;
        std::string error;
        EXPECT_FALSE(Read(c.bytes, metrics, &error)) << c.name << " " << c.bytes.size();
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(metrics.GetCellSize(), 0) << c.name;
        EXPECT_EQ(metrics.GetGlyph('A').advance, 0) << c.name;
    }
}

TEST(BitmapFontFile, CellTextureCoordinatesOfASquareAtlas)
{
    FontMetrics metrics = Metrics(FixtureImage());
    std::array<Engine::GlyphTexCoords, Engine::kFontGlyphCount> coords;
    Engine::BuildGlyphTexCoords(metrics, 512.0f, coords);
    // The atlas has ten cells to a row, so cell 11 is row 1, column 1. Its left edge is 32 / 512 =
    // 0.0625. V runs upwards: the top is 1 - 32 / 512 = 0.9375 and the bottom 1 - 64 / 512 =
    // 0.875.
    const Engine::GlyphTexCoords& cell11 = coords[11];
    // (left, bottom), (right, bottom), (right, top), (left, top)
    EXPECT_FLOAT_EQ(cell11[0], 0.0625f);
    EXPECT_FLOAT_EQ(cell11[2], 0.125f);
    EXPECT_FLOAT_EQ(cell11[1], 0.875f);
    EXPECT_FLOAT_EQ(cell11[5], 0.9375f);
    EXPECT_FLOAT_EQ(coords[0][5], 1.0f); // the space is the top-left cell

    // Ten cells of 32 need a width of 320, so 319 is just too narrow; like zero and negative
    // widths it gives zero coordinates.
    for (float width : {0.0f, -512.0f, 319.0f}) {
        Engine::BuildGlyphTexCoords(metrics, width, coords);
        EXPECT_EQ(coords[11][2], 0.0f) << width;
    }
}

TEST(BitmapFontMeasure, StringsOfTheFixtureFont)
{
    FontImage image = FixtureImage();
    // The box width 5 differs from the advance 8, so the cases below show which of the two was
    // used: a real space measures 8 wide, a control character 5.
    image.glyphs[0] = EngineTest::FontGlyphSpec{5, 8, 7, 0.0f, 0, 3}; // the space's box
    const FontMetrics metrics = Metrics(image);
    struct Case {
        const char* text;
        float width;
        float height;
    };
    // The tab's 32 is four space advances of 8. In the line cases b alone reaches 10; without a
    // carriage return it starts at 12, which gives 22. The height 54 is the line height 30 plus 24
    // for b.
    const Case cases[] = {
        {"", 0.0f, 0.0f},
        {" ", 8.0f, 1.0f},
        {"\t", 32.0f, 1.0f},
        // B starts at advance A - spacing A + spacing B and reaches further right than A.
        {"AB", 14.0f - 2.0f + 3.0f + 13.0f, 20.0f},
        // b starts where a ended, one line lower: the line feed's rectangle spans the line.
        {"a\nb", 22.0f, 54.0f},
        {"a\r\nb", 10.0f, 54.0f},
        {"\r", 0.0f, 0.0f},
        // Control characters and bytes above 127 measure as the space glyph's box.
        {"\x01", 5.0f, 7.0f},
        {"\xC8", 5.0f, 7.0f},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that both results are written even for empty text.
        float width = -1.0f, height = -1.0f;
        Engine::MeasureString(metrics, c.text, width, height);
        EXPECT_FLOAT_EQ(width, c.width) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ(height, c.height) << '"' << c.text << '"';
    }
}

TEST(BitmapFontMeasure, ZeroMetricsMeasureNothing)
{
    FontMetrics zero;
    float width = -1.0f, height = -1.0f;
    Engine::MeasureString(zero, "Hello\n\tworld", width, height);
    EXPECT_EQ(width, 1.0f); // the line feed's 1-pixel rectangle
    EXPECT_EQ(height, 1.0f); // the tab's 1-pixel rectangle
}

// ---------------------------------------------------------------------------------------------
// Text layout

class TextLayoutTest : public ::testing::Test {
protected:
    // The order matters: the texture coordinates are computed from the metrics, so those must be
    // read first.
    void SetUp() override
    {
        metrics = Metrics(FixtureImage());
        Engine::BuildGlyphTexCoords(metrics, 512.0f, coords);
        mesh = VW_NEW(Test) Engine::Mesh();
    }

    // Each call replaces the mesh's contents, so a test may lay out several texts in turn and
    // index vertices from 0 again.
    Engine::TextBounds Layout(std::string_view text) { return Engine::LayoutText(metrics, coords, text, *mesh); }
    const Math::Vector3D& Vertex(std::size_t i) const { return mesh->GetPositions()[i]; }

    FontMetrics metrics;
    std::array<Engine::GlyphTexCoords, Engine::kFontGlyphCount> coords{};
    Core::Ptr<Engine::Mesh> mesh;
};

TEST_F(TextLayoutTest, OneLetterIsOneCellLeftOfThePenByItsUnroundedOffset)
{
    Layout("A");
    // One character is two triangles of three vertices each, without indices; the draw range's
    // last vertex is inclusive, hence 5.
    ASSERT_EQ(mesh->GetPositions().size(), 6u);
    ASSERT_EQ(mesh->GetDrawRangeCount(), 1u);
    EXPECT_EQ(mesh->GetDrawRange(0)->last, 5);
    EXPECT_TRUE(mesh->GetDrawRange(0)->transparent);
    EXPECT_TRUE(mesh->GetIndices().empty());
    EXPECT_EQ(Vertex(0), Math::Vector3D(-1.5f, 0.0f, 0.0f));
    EXPECT_EQ(Vertex(2), Math::Vector3D(30.5f, 32.0f, 0.0f));
    // Coordinates t0, t1, t2, t2, t3, t0 of cell 'A' - 32.
    const Engine::GlyphTexCoords& t = coords['A' - 32];
    // Each corner is a (u, v) pair: vertex 2 uses corner t2, whose u is at index 4, and vertex 4
    // uses t3, whose v is at index 7.
    EXPECT_EQ(mesh->GetTexCoords()[2].u, t[4]);
    EXPECT_EQ(mesh->GetTexCoords()[4].v, t[7]);
}

TEST_F(TextLayoutTest, SecondGlyphIsPlacedByAdvanceAndSpacingWithItsOffsetRoundedUp)
{
    Layout("AB");
    // pen = advance A - spacing A + spacing B = 15; offset ceil(2.25) = 3.
    EXPECT_EQ(Vertex(6), Math::Vector3D(12.0f, 0.0f, 0.0f));
    Layout("A B");
    ASSERT_EQ(mesh->GetPositions().size(), 18u);
    // A space still takes six vertices, all zero, so character i always starts at vertex 6 * i and
    // B is found at 12.
    for (std::size_t i = 6; i < 12; ++i) {
        EXPECT_EQ(Vertex(i), Math::Vector3D());
        EXPECT_EQ(mesh->GetTexCoords()[i].u, 0.0f);
        EXPECT_EQ(mesh->GetTexCoords()[i].v, 0.0f);
    }
    // A carriage return neither moves the pen nor returns it.
    Layout("A\rB");
    EXPECT_EQ(Vertex(12), Math::Vector3D(12.0f, 0.0f, 0.0f));
}

TEST_F(TextLayoutTest, LineFeedStartsTheNextLineOneLineHeightLower)
{
    Layout("A\nA");
    // The line feed takes vertices 6 to 11 as well. The second A is back at pen 0 with its
    // unrounded offset, as the first glyph of a line.
    EXPECT_EQ(Vertex(12), Math::Vector3D(-1.5f, -30.0f, 0.0f));
}

TEST_F(TextLayoutTest, SpacesOnlyKeepTheInitialBounds)
{
    // The blank quads are emitted (3 * 6 = 18 vertices) but do not count towards the bounds, so
    // the caller gets the starting extremes and not a zero-sized box.
    const Engine::TextBounds bounds = Layout("   ");
    EXPECT_EQ(bounds.minX, FLT_MAX);
    EXPECT_EQ(bounds.maxY, FLT_MIN);
    EXPECT_EQ(mesh->GetPositions().size(), 18u);
}

} // namespace
