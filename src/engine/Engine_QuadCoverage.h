// The part of a sprite frame that can show, for the render queue's savings: a frame is a cell of
// its sheet's first level, and its quad need only cover the texels that can colour a pixel, which
// are found once from the texture's texel coverage (Renderer_TexelCoverage.h).
//
// A sampled point reads the texels within one texel of it (linear filtering; nearest reads fewer),
// and at a cell's edge those include the neighbouring cell's. So the part kept is the box of the
// visible texels of the cell and its one-texel ring, grown by one texel and cut to the cell: every
// point outside it reads texels of alpha 0 only and draws nothing. The box is in whole texels, so
// the same mapping from quad to texels samples the same points. It holds for the first level only:
// the queue uses it where no texel is drawn smaller than a pixel.
//
// A large frame whose visible texels fill little of their box (a thin arc, a ring) is also cut
// into strips: bands of whole texel rows (or columns), each kept only across the texels its points,
// or the pixels beside it, can read. The queue draws such a frame once per strip, each inside its
// own scissor box, the boxes side by side and never overlapping, so every pixel is drawn once at
// most, from the same quad.
#pragma once

#include <array>

#include "renderer/Renderer_TexelCoverage.h"

namespace Engine {

// One strip of a frame, as fractions of the frame from its bottom-left corner.
struct QuadStrip {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 1.0f;
    float y1 = 1.0f;
    // Every texel the strip and the pixels beside it read has alpha 255.
    bool solid = false;
};

struct QuadCoverage {
    // False where the frame's texels are not known (no texel coverage, or a cell outside the
    // texture): the quad is then drawn whole.
    bool known = false;
    // No texel of the frame can show.
    bool empty = false;
    // Every texel the kept part reads has alpha 255.
    bool solid = false;
    // The frame's size in texels.
    float texelsX = 0.0f;
    float texelsY = 0.0f;
    // The kept part, as fractions of the frame from its bottom-left corner.
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 1.0f;
    float y1 = 1.0f;
    // The strips, when they leave out at least a quarter of the kept part; none otherwise. Strips
    // of rows follow each other up the frame, strips of columns across it.
    static constexpr int kMaxStrips = 12;
    int stripCount = 0;
    bool stripsAreColumns = false;
    std::array<QuadStrip, kMaxStrips> strips{};
};

// The cell [column * frameWidth, (column + 1) * frameWidth) x [row * frameHeight, ...) of the
// first level, rows counted from the bottom as the texture stores them.
QuadCoverage ComputeQuadCoverage(const Renderer::TexelCoverage& texels, int column, int row, int frameWidth,
                                 int frameHeight);

} // namespace Engine
