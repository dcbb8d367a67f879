/*
 * Turns the alpha bytes of an RGBA picture into two bit maps, visible and solid, and answers box
 * queries on them 64 texels at a time. Both maps share one layout: m_wordsPerRow words per row,
 * texel x at bit x % 64 of word x / 64. A query first clips its box to the picture, then masks
 * each word it touches down to the box's columns.
 */
#include "renderer/Renderer_TexelCoverage.h"

#include <algorithm>
#include <bit>

namespace Renderer {

namespace {

// The bits x0 .. x1 - 1 of word `word` of a row.
std::uint64_t WordMask(int word, int x0, int x1)
{
    // For x0 = 60 and x1 = 70, word 0 gets first 60 and last 64, so bits 60 to 63; word 1 gets
    // first 0 and last 6, so bits 0 to 5.
    const int first = std::max(x0 - word * 64, 0);
    const int last = std::min(x1 - word * 64, 64);
    if (last <= first)
        return 0;
    // Shifting a 64-bit value by 64 is undefined, so a full word is a case of its own. The shift
    // by first is fine, as first is below last and so at most 63.
    const std::uint64_t upper = last == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << last) - 1;
    return upper & ~((std::uint64_t{1} << first) - 1);
}

} // namespace

TexelCoverage::TexelCoverage(int width, int height, const std::uint8_t* rgba)
{
    // The size then stays 0 x 0, Clip leaves every area empty, and the queries return before they
    // index the maps.
    if (width <= 0 || height <= 0 || !rgba)
        return;
    m_width = width;
    m_height = height;
    // Rounded up: a width of 100 takes 2 words. The 28 spare bits stay 0 and are never asked for,
    // since Clip caps x1 at the width.
    m_wordsPerRow = (width + 63) / 64;
    const std::size_t words = static_cast<std::size_t>(m_wordsPerRow) * static_cast<std::size_t>(height);
    m_visible.assign(words, 0);
    m_solid.assign(words, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        std::uint64_t* visible = &m_visible[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_wordsPerRow)];
        std::uint64_t* solid = &m_solid[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_wordsPerRow)];
        for (int x = 0; x < width; ++x) {
            const std::uint8_t alpha = row[static_cast<std::size_t>(x) * 4 + 3];
            const std::uint64_t bit = std::uint64_t{1} << (x % 64);
            if (alpha != 0)
                visible[x / 64] |= bit;
            if (alpha == 255)
                solid[x / 64] |= bit;
        }
    }
}

TexelBox TexelCoverage::Clip(TexelBox area) const
{
    area.x0 = std::max(area.x0, 0);
    area.y0 = std::max(area.y0, 0);
    area.x1 = std::min(area.x1, m_width);
    area.y1 = std::min(area.y1, m_height);
    return area;
}

// Expects a clipped, non-empty range: y and the words of x0 and x1 - 1 are used as indices
// unchecked.
bool TexelCoverage::RowHasAll(const std::vector<std::uint64_t>& bits, int y, int x0, int x1) const
{
    const std::uint64_t* row = &bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_wordsPerRow)];
    for (int word = x0 / 64; word <= (x1 - 1) / 64; ++word) {
        const std::uint64_t mask = WordMask(word, x0, x1);
        if ((row[word] & mask) != mask)
            return false;
    }
    return true;
}

TexelBox TexelCoverage::FindVisibleBox(TexelBox area) const
{
    area = Clip(area);
    if (area.IsEmpty())
        return TexelBox();
    // Starts inside out, so the first visible bits set all four sides and a box without any stays
    // empty.
    TexelBox box{area.x1, area.y1, area.x0, area.y0};
    for (int y = area.y0; y < area.y1; ++y) {
        const std::uint64_t* row = &m_visible[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_wordsPerRow)];
        for (int word = area.x0 / 64; word <= (area.x1 - 1) / 64; ++word) {
            const std::uint64_t bits = row[word] & WordMask(word, area.x0, area.x1);
            if (!bits)
                continue;
            // Bits 2 and 5 of word 1 give x0 = 64 + 2 = 66 and x1 = 64 + 64 - 58 = 70, one past
            // the last visible texel, 69.
            box.x0 = std::min(box.x0, word * 64 + std::countr_zero(bits));
            box.x1 = std::max(box.x1, word * 64 + 64 - std::countl_zero(bits));
            box.y0 = std::min(box.y0, y);
            box.y1 = std::max(box.y1, y + 1);
        }
    }
    return box.IsEmpty() ? TexelBox() : box;
}

bool TexelCoverage::IsSolid(TexelBox area) const
{
    area = Clip(area);
    if (area.IsEmpty())
        return false;
    for (int y = area.y0; y < area.y1; ++y) {
        if (!RowHasAll(m_solid, y, area.x0, area.x1))
            return false;
    }
    return true;
}

} // namespace Renderer
