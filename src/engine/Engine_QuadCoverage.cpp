#include "engine/Engine_QuadCoverage.h"

#include <algorithm>

namespace Engine {

namespace {

Renderer::TexelBox Grown(const Renderer::TexelBox& box, int by)
{
    return {box.x0 - by, box.y0 - by, box.x1 + by, box.y1 + by};
}

Renderer::TexelBox Within(const Renderer::TexelBox& box, const Renderer::TexelBox& limit)
{
    return {std::max(box.x0, limit.x0), std::max(box.y0, limit.y0), std::min(box.x1, limit.x1),
            std::min(box.y1, limit.y1)};
}

} // namespace

QuadCoverage ComputeQuadCoverage(const Renderer::TexelCoverage& texels, int column, int row, int frameWidth,
                                 int frameHeight)
{
    QuadCoverage coverage;
    if (frameWidth <= 0 || frameHeight <= 0 || column < 0 || row < 0)
        return coverage;
    const Renderer::TexelBox cell{column * frameWidth, row * frameHeight, (column + 1) * frameWidth,
                                  (row + 1) * frameHeight};
    if (cell.x1 > texels.GetWidth() || cell.y1 > texels.GetHeight())
        return coverage;
    coverage.known = true;
    coverage.texelsX = static_cast<float>(frameWidth);
    coverage.texelsY = static_cast<float>(frameHeight);
    const Renderer::TexelBox visible = texels.FindVisibleBox(Grown(cell, 1));
    if (visible.IsEmpty()) {
        coverage.empty = true;
        return coverage;
    }
    const Renderer::TexelBox kept = Within(Grown(visible, 1), cell);
    coverage.solid = texels.IsSolid(Grown(kept, 1));
    coverage.x0 = static_cast<float>(kept.x0 - cell.x0) / static_cast<float>(frameWidth);
    coverage.y0 = static_cast<float>(kept.y0 - cell.y0) / static_cast<float>(frameHeight);
    coverage.x1 = static_cast<float>(kept.x1 - cell.x0) / static_cast<float>(frameWidth);
    coverage.y1 = static_cast<float>(kept.y1 - cell.y0) / static_cast<float>(frameHeight);
    return coverage;
}

} // namespace Engine
