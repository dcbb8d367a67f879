// Which texels of a texture's first level can be seen (alpha above 0) and which are solid (alpha
// 255): one bit each, kept from the pixels a texture uploads, so that drawers can leave out the
// parts of a picture that draw nothing and draw solid parts without blending. Rows run bottom
// first, as OpenGL stores them; boxes are half-open texel ranges [x0, x1) x [y0, y1).
#pragma once

#include <cstdint>
#include <vector>

namespace Renderer {

struct TexelBox {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool IsEmpty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const TexelBox&) const = default;
};

class TexelCoverage {
public:
    TexelCoverage() = default;
    // width x height RGBA pixels, rows bottom first.
    TexelCoverage(int width, int height, const std::uint8_t* rgba);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    // The smallest box holding every visible texel of `area` (clipped to the texture); an empty
    // box when none is visible.
    TexelBox FindVisibleBox(TexelBox area) const;
    // True when every texel of `area` (clipped to the texture) is solid; false for an empty area.
    bool IsSolid(TexelBox area) const;

private:
    TexelBox Clip(TexelBox area) const;
    bool RowHasAll(const std::vector<std::uint64_t>& bits, int y, int x0, int x1) const;

    int m_width = 0;
    int m_height = 0;
    int m_wordsPerRow = 0;
    std::vector<std::uint64_t> m_visible;
    std::vector<std::uint64_t> m_solid;
};

} // namespace Renderer
