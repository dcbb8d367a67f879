// The part of a sprite frame that can show: the box of its visible texels and their one-texel ring,
// grown by a texel and cut to the frame, with the neighbouring frames' edges counted; and the strips
// a large, sparsely filled frame is cut into.
#include "engine/Engine_QuadCoverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/Engine_TestHelpers.h"

namespace {

// A 32 x 16 sheet of 4 x 2 frames of 8 x 8, rows bottom first. Bottom row: one faint texel in
// frame 0 at (3, 4); frame 1 clear; frames 2 and 3 solid, and so is the first texel row above
// them. Top row: clear but for that texel row.
Renderer::TexelCoverage Sheet()
{
    constexpr int width = 32, height = 16;
    std::vector<std::uint8_t> rgba(width * height * 4, 0);
    auto alpha = [&](int x, int y) -> std::uint8_t& { return rgba[static_cast<std::size_t>((y * width + x) * 4 + 3)]; };
    alpha(3, 4) = 7;
    for (int y = 0; y < 9; ++y)
        for (int x = 16; x < 32; ++x)
            alpha(x, y) = 255;
    return Renderer::TexelCoverage(width, height, rgba.data());
}

} // namespace

TEST(QuadCoverage, KeptPartOfEachFrame)
{
    const Renderer::TexelCoverage sheet = Sheet();
    struct Case {
        const char* what;
        int column, row;
        bool known, empty, solid;
        float x0, y0, x1, y1;
    } cases[] = {
        // The texel's box grown by one texel: texels 2..4 of 8 across, 3..5 up.
        {"one faint texel", 0, 0, true, false, false, 2.0f / 8, 3.0f / 8, 5.0f / 8, 6.0f / 8},
        // Clear itself, but its right edge reads the solid frame beside it.
        {"clear beside a solid frame", 1, 0, true, false, false, 7.0f / 8, 0.0f, 1.0f, 1.0f},
        // Solid, but its left edge reads the clear frame beside it.
        {"solid beside a clear frame", 2, 0, true, false, false, 0.0f, 0.0f, 1.0f, 1.0f},
        // Solid, with solid texels all round it and the picture's edges.
        {"solid at the edge", 3, 0, true, false, true, 0.0f, 0.0f, 1.0f, 1.0f},
        {"clear among clear frames", 0, 1, true, true, false, 0.0f, 0.0f, 1.0f, 1.0f},
        {"outside the picture", 4, 0, false, false, false, 0.0f, 0.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Engine::QuadCoverage coverage = Engine::ComputeQuadCoverage(sheet, c.column, c.row, 8, 8);
        EXPECT_EQ(coverage.known, c.known);
        if (!c.known)
            continue;
        EXPECT_EQ(coverage.empty, c.empty);
        EXPECT_EQ(coverage.solid, c.solid);
        EXPECT_FLOAT_EQ(coverage.texelsX, 8.0f);
        if (c.empty)
            continue;
        EXPECT_FLOAT_EQ(coverage.x0, c.x0);
        EXPECT_FLOAT_EQ(coverage.y0, c.y0);
        EXPECT_FLOAT_EQ(coverage.x1, c.x1);
        EXPECT_FLOAT_EQ(coverage.y1, c.y1);
    }
}

namespace {

Renderer::TexelCoverage ShapeCoverage(EngineTest::StripShape shape, int size)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size * size * 4), 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            rgba[static_cast<std::size_t>((y * size + x) * 4 + 3)] =
                EngineTest::StripShapeAlpha(shape, x * 128 / size, y * 128 / size);
    return Renderer::TexelCoverage(size, size, rgba.data());
}

} // namespace

// A large frame whose visible texels fill little of their box is cut into strips that follow each
// other without overlapping inside the kept part, and every visible texel that a strip's points or
// the pixels beside it (two texels beyond its ends) can read lies across that strip; a strip is
// solid only where all it reads is. A frame its visible texels fill, or a small one, has none.
TEST(QuadCoverage, StripsHoldEveryTexelTheyCanRead)
{
    struct Case {
        const char* what;
        EngineTest::StripShape shape;
        int size;
        bool strips;
        bool someSolid;
    } cases[] = {
        {"an arc", EngineTest::StripShape::Arc, 128, true, false},
        {"a solid bar under a thin line", EngineTest::StripShape::BarAndLine, 128, true, true},
        {"a small arc", EngineTest::StripShape::Arc, 32, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Renderer::TexelCoverage texels = ShapeCoverage(c.shape, c.size);
        const Engine::QuadCoverage coverage = Engine::ComputeQuadCoverage(texels, 0, 0, c.size, c.size);
        ASSERT_TRUE(coverage.known);
        EXPECT_EQ(coverage.stripCount > 0, c.strips);
        const float n = static_cast<float>(c.size);
        bool someSolid = false;
        float previousEnd = -1.0f;
        for (int i = 0; i < coverage.stripCount; ++i) {
            const Engine::QuadStrip& strip = coverage.strips[static_cast<std::size_t>(i)];
            EXPECT_GE(strip.x0, coverage.x0);
            EXPECT_GE(strip.y0, coverage.y0);
            EXPECT_LE(strip.x1, coverage.x1);
            EXPECT_LE(strip.y1, coverage.y1);
            const float start = coverage.stripsAreColumns ? strip.x0 : strip.y0;
            EXPECT_GE(start, previousEnd) << "strip " << i << " overlaps the one before";
            previousEnd = coverage.stripsAreColumns ? strip.x1 : strip.y1;
            const Renderer::TexelBox box{static_cast<int>(std::lround(strip.x0 * n)), static_cast<int>(std::lround(strip.y0 * n)),
                                   static_cast<int>(std::lround(strip.x1 * n)), static_cast<int>(std::lround(strip.y1 * n))};
            someSolid = someSolid || strip.solid;
            for (int y = 0; y < c.size; ++y) {
                for (int x = 0; x < c.size; ++x) {
                    const bool inRun = coverage.stripsAreColumns ? (x >= box.x0 - 2 && x < box.x1 + 2)
                                                                 : (y >= box.y0 - 2 && y < box.y1 + 2);
                    const bool across = coverage.stripsAreColumns ? (y >= box.y0 && y < box.y1)
                                                                  : (x >= box.x0 && x < box.x1);
                    if (inRun && !texels.FindVisibleBox({x, y, x + 1, y + 1}).IsEmpty()) {
                        EXPECT_TRUE(across) << "visible texel " << x << ", " << y << " outside strip " << i;
                    }
                    const bool near = x >= box.x0 - 2 && x < box.x1 + 2 && y >= box.y0 - 2 && y < box.y1 + 2;
                    if (strip.solid && near) {
                        EXPECT_TRUE(texels.IsSolid({x, y, x + 1, y + 1})) << "strip " << i << " reads " << x << ", " << y;
                    }
                }
            }
        }
        EXPECT_EQ(someSolid, c.someSolid);
    }
}
