// The part of a sprite frame that can show: the box of its visible texels and their one-texel ring,
// grown by a texel and cut to the frame, with the neighbouring frames' edges counted.
#include "engine/Engine_QuadCoverage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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
