/*
 * Resets both screen records and grows the string record one glyph at a time, keeping its three
 * lists in step.
 */
#include "engine/Engine_ScreenObject.h"

namespace Engine {

void TextRenderContext::Reset()
{
    *this = TextRenderContext();
}

void StringRenderContext::Reset()
{
    // Clearing a vector keeps its capacity, so refilling the record seldom allocates.
    indices.clear();
    effect.Reset();
    texture.Reset();
    depth = 0.0f;
    transformation = Math::Matrix4x4();
    textureTransformation = Math::Matrix4x4();
    positions.clear();
    texCoords.clear();
    color = Math::Color(0.0f, 0.0f, 0.0f, 1.0f);
    visible = true;
}

bool StringRenderContext::AppendGlyph(const Math::Vector3D (&corners)[4], const float (&uv)[8])
{
    const std::size_t glyph = GetGlyphCount();
    if (glyph >= kMaxGlyphs)
        return false;
    // The limit makes this cast exact: glyph 16383 starts at 65532 and its last index is 65535.
    const auto first = static_cast<std::uint16_t>(glyph * 4);
    positions.insert(positions.end(), corners, corners + 4);
    texCoords.insert(texCoords.end(), uv, uv + 8);
    const std::uint16_t order[6] = {0, 1, 2, 0, 2, 3};
    for (std::uint16_t k : order)
        indices.push_back(static_cast<std::uint16_t>(first + k));
    return true;
}

} // namespace Engine
