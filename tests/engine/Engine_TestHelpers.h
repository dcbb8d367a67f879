// Shared helpers of the scene-graph tests: the box merge buffer every node update needs, a
// builder of ".fbf" font images for fixtures, and pictures that the frame savings cut into strips.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "math/Math_Box.h"

namespace EngineTest {

// Node updates merge boxes through the process-wide buffer the main function creates.
class MergeBufferEnvironment : public ::testing::Test {
protected:
    void SetUp() override { Math::CreateBoxMergeBuffer(); }
};

// Alpha of two 128 x 128 pictures, at texel (x, y) counted from the bottom-left: an arc (the left
// part of a ring with soft edges), and a solid bar along the bottom under a thin slanted line
// (alpha 180) that runs up and across.
enum class StripShape { Arc, BarAndLine };
inline std::uint8_t StripShapeAlpha(StripShape shape, int x, int y)
{
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    if (shape == StripShape::Arc) {
        if (px > 74.0f)
            return 0;
        const float r = std::hypot(px - 64.0f, py - 64.0f);
        const float inside = std::min(r - 44.0f, 56.0f - r);
        return static_cast<std::uint8_t>(std::clamp(inside * 128.0f, 0.0f, 255.0f));
    }
    if (y < 48)
        return 255;
    // The line from (10, 57) to (118, 119).
    const float dx = 108.0f, dy = 62.0f;
    const float t = ((px - 10.0f) * dx + (py - 57.0f) * dy) / (dx * dx + dy * dy);
    if (t < 0.0f || t > 1.0f)
        return 0;
    const float distance = std::fabs((px - 10.0f) * dy - (py - 57.0f) * dx) / std::hypot(dx, dy);
    return distance < 1.5f ? 180 : 0;
}

struct FontGlyphSpec {
    std::int32_t boxWidth = 0;
    std::int32_t advance = 0;
    std::int32_t boxHeight = 0;
    float cellOffset = 0.0f;
    std::int32_t spacing = 0;
    std::int32_t verticalOffset = 0;
};

class FontImage {
public:
    std::uint32_t nameUnits = 4;
    std::int32_t header[8] = {16, 4, 0, 32, 0, 24, 30, 0};
    FontGlyphSpec glyphs[96];

    FontImage()
    {
        for (auto& glyph : glyphs)
            glyph = FontGlyphSpec{10, 12, 20, 1.0f, 0, 4};
        glyphs[0] = FontGlyphSpec{0, 8, 0, 0.0f, 0, 0}; // the space
    }

    FontGlyphSpec& Glyph(char c) { return glyphs[static_cast<unsigned char>(c) - 32]; }

    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> out;
        PutU32(out, nameUnits);
        for (std::uint32_t i = 0; i < nameUnits && i < 64; ++i) {
            out.push_back(static_cast<std::uint8_t>('a' + i % 26));
            out.push_back(0);
        }
        for (std::int32_t word : header)
            PutU32(out, static_cast<std::uint32_t>(word));
        for (int i = 0; i < 96; ++i) {
            const FontGlyphSpec& g = glyphs[i];
            out.push_back(static_cast<std::uint8_t>(32 + i));
            out.push_back(0);
            PutU32(out, static_cast<std::uint32_t>(g.boxWidth));
            PutU32(out, static_cast<std::uint32_t>(g.advance));
            PutU32(out, static_cast<std::uint32_t>(g.boxHeight));
            PutU32(out, 0);
            PutU32(out, 0);
            std::uint32_t bits;
            std::memcpy(&bits, &g.cellOffset, 4);
            PutU32(out, bits);
            PutU32(out, static_cast<std::uint32_t>(g.spacing));
            PutU32(out, static_cast<std::uint32_t>(g.verticalOffset));
        }
        return out;
    }

private:
    static void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

} // namespace EngineTest
