#include "engine/Engine_QuadCoverage.h"

#include <algorithm>
#include <cstdint>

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

// A box with x and y swapped: strips of columns are cut as strips of rows of the swapped boxes.
Renderer::TexelBox Swapped(const Renderer::TexelBox& box, bool swap)
{
    return swap ? Renderer::TexelBox{box.y0, box.x0, box.y1, box.x1} : box;
}

std::int64_t AreaOf(const Renderer::TexelBox& box)
{
    return box.IsEmpty() ? 0 : std::int64_t{box.x1 - box.x0} * (box.y1 - box.y0);
}

// Strips no thinner than this many texels, and none for a kept part of fewer texels than this
// square's: a strip is a draw of its own.
constexpr int kMinStripTexels = 16;
constexpr std::int64_t kMinStrippedArea = 64 * 64;

struct Strips {
    int count = 0;
    std::array<Renderer::TexelBox, QuadCoverage::kMaxStrips> boxes{};
    std::array<bool, QuadCoverage::kMaxStrips> solid{};
    std::int64_t area = 0;
};

// The kept part cut into bands of rows (of columns with `columns`), each narrowed to the texels
// that its points, and pixels up to two texels beyond its ends, can read; bands reading no visible
// texel are left out, and neighbours alike are joined.
Strips CutIntoStrips(const Renderer::TexelCoverage& texels, const Renderer::TexelBox& cell,
                     const Renderer::TexelBox& kept, bool columns)
{
    const Renderer::TexelBox frame = Swapped(cell, columns);
    const Renderer::TexelBox part = Swapped(kept, columns);
    const int length = part.y1 - part.y0;
    const int band = std::max(kMinStripTexels, (length + QuadCoverage::kMaxStrips - 1) / QuadCoverage::kMaxStrips);
    Strips strips;
    for (int start = part.y0; start < part.y1; start += band) {
        const int end = std::min(start + band, part.y1);
        const Renderer::TexelBox reach = Within({frame.x0 - 1, start - 2, frame.x1 + 1, end + 2}, Grown(frame, 1));
        const Renderer::TexelBox visible = Swapped(texels.FindVisibleBox(Swapped(reach, columns)), columns);
        if (visible.IsEmpty())
            continue;
        const Renderer::TexelBox strip{std::max(visible.x0 - 1, part.x0), start, std::min(visible.x1 + 1, part.x1), end};
        const bool solid = texels.IsSolid(Swapped(Grown(strip, 2), columns));
        strips.area += AreaOf(strip);
        const int last = strips.count - 1;
        if (last >= 0 && strips.boxes[last].y1 == start && strips.boxes[last].x0 == strip.x0 &&
            strips.boxes[last].x1 == strip.x1 && strips.solid[last] == solid) {
            strips.boxes[last].y1 = end;
            continue;
        }
        strips.boxes[strips.count] = strip;
        strips.solid[strips.count] = solid;
        ++strips.count;
    }
    for (int i = 0; i < strips.count; ++i)
        strips.boxes[i] = Swapped(strips.boxes[i], columns);
    return strips;
}

// The strips of rows or of columns, whichever keeps less, when they leave out a quarter of `kept`.
void AddStrips(const Renderer::TexelCoverage& texels, const Renderer::TexelBox& cell, const Renderer::TexelBox& kept,
               QuadCoverage& coverage)
{
    const std::int64_t keptArea = AreaOf(kept);
    if (keptArea < kMinStrippedArea)
        return;
    const Strips rows = CutIntoStrips(texels, cell, kept, false);
    const Strips columns = CutIntoStrips(texels, cell, kept, true);
    const bool useColumns = columns.area < rows.area;
    const Strips& best = useColumns ? columns : rows;
    if (best.count == 0 || best.area * 4 > keptArea * 3)
        return;
    coverage.stripCount = best.count;
    coverage.stripsAreColumns = useColumns;
    const float width = coverage.texelsX;
    const float height = coverage.texelsY;
    for (int i = 0; i < best.count; ++i) {
        const Renderer::TexelBox& box = best.boxes[static_cast<std::size_t>(i)];
        QuadStrip& strip = coverage.strips[static_cast<std::size_t>(i)];
        strip.x0 = static_cast<float>(box.x0 - cell.x0) / width;
        strip.y0 = static_cast<float>(box.y0 - cell.y0) / height;
        strip.x1 = static_cast<float>(box.x1 - cell.x0) / width;
        strip.y1 = static_cast<float>(box.y1 - cell.y0) / height;
        strip.solid = best.solid[static_cast<std::size_t>(i)];
    }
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
    AddStrips(texels, cell, kept, coverage);
    return coverage;
}

} // namespace Engine
