// Shared helpers of the scene-graph tests: the box merge buffer every node update needs, and a
// builder of ".fbf" font images for fixtures.
#pragma once

#include <gtest/gtest.h>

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
