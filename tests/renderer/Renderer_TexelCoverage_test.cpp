// Which texels of a picture can be seen and which are solid, and the boxes drawers ask for.
#include "renderer/Renderer_TexelCoverage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Renderer::TexelBox;
using Renderer::TexelCoverage;

namespace {

// A width x height picture (rows bottom first) with the given alphas at the given texels, 0
// elsewhere.
struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> rgba;

    Picture(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w * h * 4), 0) {}
    void Set(int x, int y, std::uint8_t alpha) { rgba[static_cast<std::size_t>((y * width + x) * 4 + 3)] = alpha; }
    void Fill(TexelBox box, std::uint8_t alpha)
    {
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x)
                Set(x, y, alpha);
    }
};

} // namespace

// Across the 64-texel words of a row, at the picture's edges, for partly seen and solid areas.
TEST(TexelCoverage, VisibleBoxesAndSolidAreas)
{
    Picture picture(150, 20);
    picture.Fill({60, 3, 70, 9}, 255);  // solid, across the first word boundary
    picture.Set(129, 15, 1);            // one faint texel in the third word
    picture.Fill({0, 0, 2, 2}, 255);    // solid corner
    const TexelCoverage coverage(picture.width, picture.height, picture.rgba.data());

    struct Case {
        const char* what;
        TexelBox area;
        TexelBox visible;
        bool solid;
    } cases[] = {
        {"whole picture", {0, 0, 150, 20}, {0, 0, 130, 16}, false},
        {"the solid block", {60, 3, 70, 9}, {60, 3, 70, 9}, true},
        {"around the solid block", {50, 0, 80, 12}, {60, 3, 70, 9}, false},
        {"the faint texel", {100, 10, 150, 20}, {129, 15, 130, 16}, false},
        {"nothing to see", {80, 0, 120, 20}, {}, false},
        {"reaching past the edges", {-5, -5, 1, 1}, {0, 0, 1, 1}, true},
        {"solid corner, clipped", {-3, -3, 2, 2}, {0, 0, 2, 2}, true},
        {"outside the picture", {200, 30, 210, 40}, {}, false},
        {"empty area", {10, 10, 10, 12}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(coverage.FindVisibleBox(c.area), c.visible);
        EXPECT_EQ(coverage.IsSolid(c.area), c.solid);
    }
}

TEST(TexelCoverage, NoPictureCoversNothing)
{
    const TexelCoverage none;
    EXPECT_EQ(none.GetWidth(), 0);
    EXPECT_TRUE(none.FindVisibleBox({0, 0, 4, 4}).IsEmpty());
    EXPECT_FALSE(none.IsSolid({0, 0, 4, 4}));
}
