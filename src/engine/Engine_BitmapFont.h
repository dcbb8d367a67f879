// Bitmap fonts: 96 glyphs (character codes 32 to 127) drawn from one square atlas image of equal
// cells, 10 to a row, cell 0 (the space) at the top left. The metrics come from a ".fbf" file,
// the atlas from the ".png" of the same name; fonts are shared through the rendering
// application's cache, keyed by name.
//
// The ".fbf" format (little-endian, no padding): uint32 N, N UTF-16 units of a display name
// (discarded), eight int32 header words (2 baseline offset, 4 cell size, 6 glyph top offset,
// 7 line height; 1, 3, 5 and 8 unused), then 96 records of 34 bytes: uint16 code, int32 box width,
// advance, box height, two unused int32, float cell offset, int32 spacing, vertical offset.
//
// A font file is outside input: the name length and the cell size are checked against the bytes
// left and sane limits before anything is allocated, and a file that fails any check gives a font
// whose metrics are all zero (texts then lay out as zero-sized cells), never a crash.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Core_Object.h"
#include "core/Core_String.h"
#include "renderer/Renderer_ITexture.h"

namespace Core {
class File;
}

namespace Engine {

struct Glyph {
    std::uint16_t code = 0;
    std::int32_t boxWidth = 0;
    // The pen's horizontal advance; the space glyph's advance is the space width.
    std::int32_t advance = 0;
    std::int32_t boxHeight = 0;
    std::int32_t unused1 = 0;
    std::int32_t unused2 = 0;
    // How far the glyph's cell is drawn left of the pen.
    float cellOffset = 0.0f;
    // Added to the pen before a glyph that does not start a line, taken off again after it.
    std::int32_t spacing = 0;
    // Offset of the ink box from the top line, for measuring.
    std::int32_t verticalOffset = 0;
};

inline constexpr int kFontGlyphCount = 96;
inline constexpr int kFontCellsPerRow = 10;
// Limits of a sane font file: longer names or larger cells are refused.
inline constexpr std::int32_t kMaxFontNameUnits = 4096;
inline constexpr std::int32_t kMaxFontCellSize = 1024;

struct FontMetrics {
    // Header words 1 to 8 at indices 0 to 7.
    std::int32_t header[8] = {};
    std::array<Glyph, kFontGlyphCount> glyphs{};

    int GetCellSize() const { return header[3]; }
    int GetBaselineOffset() const { return header[1]; }
    int GetGlyphTopOffset() const { return header[5]; }
    int GetLineHeight() const { return header[6]; }
    // Codes outside 32..127 (bytes above 127 arrive negative) give glyph 0.
    static int GlyphIndex(int code) { return code >= 32 && code <= 127 ? code - 32 : 0; }
    const Glyph& GetGlyph(int code) const { return glyphs[static_cast<std::size_t>(GlyphIndex(code))]; }
};

using GlyphTexCoords = std::array<float, 8>;

// Reads a ".fbf" image from the file. Returns false and leaves metrics as they were when the
// file is refused (the file then tells why).
bool ReadFontMetrics(Core::File& file, FontMetrics& metrics);
// Opens the metrics name + ".fbf" and reads them. False when the file cannot be opened or is
// refused; error then says why and metrics are left as they were. It reports nothing: the font
// that goes on with empty metrics does.
bool ReadFontFile(const Core::String& name, FontMetrics& metrics, std::string& error);

// Texture coordinates of the 96 cells for a square atlas of the given width: (left, bottom),
// (right, bottom), (right, top), (left, top). All zero when the width is not positive or the
// cells do not fit in it.
void BuildGlyphTexCoords(const FontMetrics& metrics, float atlasWidth, std::array<GlyphTexCoords, kFontGlyphCount>& out);

// The size of the union of the rectangles the characters cover (y growing downwards).
void MeasureString(const FontMetrics& metrics, std::string_view text, float& width, float& height);

class BitmapFont : public Core::Object {
public:
    // An empty name means the default font under the executable's directory. A missing or bad
    // ".fbf" gives zero metrics; a missing atlas is the texture cache's business.
    explicit BitmapFont(const Core::String& name);
    ~BitmapFont() override;

    // The font of that exact name from the running rendering application's font cache, made and
    // cached on a miss; a new uncached font when no application runs.
    static Core::Ptr<BitmapFont> GetFont(const Core::String& name);
    // Releases every font of the application's cache (the application empties it itself before
    // its renderer goes).
    static void ClearFontCache();

    void GetGlyph(int code, Glyph& out) const { out = m_metrics.GetGlyph(code); }
    void GetGlyphTexCoords(int code, float out[8]) const;
    float GetLineHeight() const { return static_cast<float>(m_metrics.GetLineHeight()); }
    Core::Ptr<Renderer::ITexture> GetTexture() const { return m_texture; }
    const Core::String& GetName() const { return m_name; }
    void MeasureString(std::string_view text, float& width, float& height) const
    {
        Engine::MeasureString(m_metrics, text, width, height);
    }
    int GetCellSize() const { return m_metrics.GetCellSize(); }
    const FontMetrics& GetMetrics() const { return m_metrics; }
    const std::array<GlyphTexCoords, kFontGlyphCount>& GetTexCoords() const { return m_texCoords; }

    // The default font's path without extension: executable directory +
    // "\Resources\Fonts\DefaultFont\DefaultFont".
    static Core::String GetDefaultFontName();

private:
    FontMetrics m_metrics;
    std::array<GlyphTexCoords, kFontGlyphCount> m_texCoords{};
    Core::String m_name;
    Core::Ptr<Renderer::ITexture> m_texture;
};

} // namespace Engine
