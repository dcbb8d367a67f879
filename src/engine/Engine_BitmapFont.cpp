/*
 * Loads a font's metrics and atlas, works out where each glyph lies in the atlas, and measures
 * text. The BitmapFont constructor asks for the texture, lets ReadFontFile open the metrics file
 * and pass it to ReadFontMetrics, then combines the cell size with the atlas width in
 * BuildGlyphTexCoords. GetFont puts the application's cache in front of that constructor. Metrics
 * and texture coordinates are looked up through the same index function, so a code outside the
 * glyph range gets glyph 0 from both.
 */
#include "engine/Engine_BitmapFont.h"

#include <algorithm>
#include <map>
#include <vector>

#include "app/Engine_RenderingApplication.h"
#include "core/Core_Error.h"
#include "core/Core_File.h"
#include "platform/PAL_Platform.h"
#include "renderer/Renderer_TextureCache.h"

namespace Engine {

namespace {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Compares edges and turns them back into a size at the end. {0, 0, 10, 10} with {8, -2, 6, 4} has
// edges 0, -2, 14 and 10, which gives {0, -2, 14, 12}.
Rect UniteRects(const Rect& a, const Rect& b)
{
    const float left = std::min(a.x, b.x);
    const float top = std::min(a.y, b.y);
    const float right = std::max(a.x + a.width, b.x + b.width);
    const float bottom = std::max(a.y + a.height, b.y + b.height);
    return Rect{left, top, right - left, bottom - top};
}

// The order of the reads is the record layout on disk, so it must not change with the order of the
// struct's fields. The chain stops at the first failed read, which can leave the glyph partly
// filled; the caller therefore reads into a local copy.
bool ReadGlyph(Core::File& file, Glyph& glyph)
{
    return file.ReadUInt16(glyph.code) && file.ReadInt32(glyph.boxWidth) && file.ReadInt32(glyph.advance) &&
           file.ReadInt32(glyph.boxHeight) && file.ReadInt32(glyph.unused1) && file.ReadInt32(glyph.unused2) &&
           file.ReadFloat(glyph.cellOffset) && file.ReadInt32(glyph.spacing) && file.ReadInt32(glyph.verticalOffset);
}

} // namespace

bool ReadFontMetrics(Core::File& file, FontMetrics& metrics)
{
    std::int32_t nameUnits = 0;
    // The length is an unsigned 32-bit count: anything from 2^31 up reads as negative and is
    // refused with the rest that does not fit the file or the cap.
    if (!file.ReadCount(nameUnits, 2, kMaxFontNameUnits, "font name length"))
        return false;
    // The name itself is not used, but its bytes must be read so that the header words start at
    // the right place. The cap checked above keeps this buffer at 8194 bytes or less.
    std::vector<std::uint8_t> displayName(static_cast<std::size_t>(nameUnits) * 2 + 2, 0);
    if (nameUnits > 0 && !file.Read(displayName.data(), nameUnits * 2))
        return false;

    // Everything goes into a local first: a file that ends at glyph 60 must leave the caller's
    // metrics untouched.
    FontMetrics read;
    for (std::int32_t& word : read.header) {
        if (!file.ReadInt32(word))
            return false;
    }
    if (read.GetCellSize() < 1 || read.GetCellSize() > kMaxFontCellSize) {
        file.Fail("font cell size out of range");
        return false;
    }
    for (Glyph& glyph : read.glyphs) {
        if (!ReadGlyph(file, glyph))
            return false;
    }
    metrics = read;
    return true;
}

void BuildGlyphTexCoords(const FontMetrics& metrics, float atlasWidth, std::array<GlyphTexCoords, kFontGlyphCount>& out)
{
    // Cleared before the checks, so an early return leaves zero coordinates and not those of an
    // earlier call.
    out = {};
    // The width test below is written as a negation so that NaN is refused too. With cells of 32,
    // an atlas 256 wide is refused because ten cells need 320.
    const int cell = metrics.GetCellSize();
    // The atlas is square: 10 columns and 10 rows of cells must fit in its width.
    if (!(atlasWidth > 0.0f) || cell <= 0 || static_cast<float>(cell) * kFontCellsPerRow > atlasWidth)
        return;
    const float s = static_cast<float>(cell);
    const float w = atlasWidth;
    for (int i = 0; i < kFontGlyphCount; ++i) {
        const float column = static_cast<float>(i % kFontCellsPerRow);
        const float row = static_cast<float>(i / kFontCellsPerRow);
        // The vertical coordinate runs upwards, so row 0 has its top at 1. For 'A' (index 33,
        // column 3, row 3) with cells of 50 in an atlas of 500, left is 0.3, right 0.4, top 0.7
        // and bottom 0.6.
        const float left = column * s / w;
        const float right = (column * s + s) / w;
        const float top = (w - s * row) / w;
        const float bottom = (w - s * row - s) / w;
        out[static_cast<std::size_t>(i)] = {left, bottom, right, bottom, right, top, left, top};
    }
}

// Walks a pen over the text, gives each character except '\r' a rectangle and returns the size of
// their union. The position of the union is dropped, so text whose first glyph starts away from
// the origin is not measured from the origin.
void MeasureString(const FontMetrics& metrics, std::string_view text, float& width, float& height)
{
    width = 0.0f;
    height = 0.0f;
    if (text.empty())
        return;

    // All sums in float: header and glyph values come from a file and may be extreme.
    const float baseline = static_cast<float>(metrics.header[1]);
    const float glyphTop = static_cast<float>(metrics.header[5]);
    const float lineHeight = static_cast<float>(metrics.GetLineHeight());
    const float spaceWidth = static_cast<float>(metrics.glyphs[0].advance);
    const float tabWidth = 4.0f * spaceWidth;
    float penX = 0.0f;
    float penY = static_cast<float>(metrics.GetCellSize());

    bool haveUnion = false;
    Rect united;
    for (char byte : text) {
        // Bytes above 127 turn negative here and so take glyph 0. They still go through the last
        // branch below, which uses that glyph's box and not the space rectangle.
        const int code = static_cast<signed char>(byte);
        Rect rect;
        if (byte == '\r') {
            penX = 0.0f;
            continue;
        }
        if (byte == '\n') {
            // The rectangle gives a newline a height of its own, even at the end of the text. Only
            // '\r' takes the pen back to the left; '\n' lowers it and leaves penX alone.
            rect = Rect{penX, penY, 1.0f, lineHeight};
            penY += lineHeight;
        } else {
            const Glyph& glyph = metrics.GetGlyph(code);
            // With advance 10 and spacing 2 for every glyph, the first sits at 0 and leaves the
            // pen at 8; the second adds 2, sits at 10 and leaves it at 18. Glyphs thus end up one
            // advance apart.
            if (penX != 0.0f)
                penX += static_cast<float>(glyph.spacing);
            if (byte == ' ') {
                rect = Rect{penX, penY - baseline, spaceWidth, 1.0f};
                penX += spaceWidth;
            } else if (byte == '\t') {
                rect = Rect{penX, penY - baseline, tabWidth, 1.0f};
                penX += tabWidth;
            } else {
                rect = Rect{penX, penY - (glyphTop + baseline) + static_cast<float>(glyph.verticalOffset),
                            static_cast<float>(glyph.boxWidth), static_cast<float>(glyph.boxHeight)};
                penX += static_cast<float>(glyph.advance) - static_cast<float>(glyph.spacing);
            }
        }
        // The first rectangle is taken as it is. Uniting it with the default one would pull the
        // point (0, 0) into the result.
        united = haveUnion ? UniteRects(united, rect) : rect;
        haveUnion = true;
    }
    if (haveUnion) {
        width = united.width;
        height = united.height;
    }
}

Core::String BitmapFont::GetDefaultFontName()
{
    return Core::ConcatenateStrings(PAL::GetExecutableDirectory(), "\\Resources\\Fonts\\DefaultFont\\DefaultFont");
}

bool ReadFontFile(const Core::String& name, FontMetrics& metrics, std::string& error)
{
    constexpr const char* kCannotOpen = "the font's metrics cannot be opened";
    const Core::String metricsName = Core::ConcatenateStrings(name, ".fbf");
    Core::String systemPath;
    if (!PAL::ToSystemPath(metricsName, systemPath)) {
        error = kCannotOpen;
        return false;
    }
    Core::DiskFile file(systemPath.c_str(), Core::DiskFile::ModeRead);
    if (file.HasFailed()) {
        error = file.GetError();
        return false;
    }
    if (!ReadFontMetrics(file, metrics)) {
        error = file.GetError();
        return false;
    }
    return true;
}

BitmapFont::BitmapFont(const Core::String& name) : m_name(name.empty() ? GetDefaultFontName() : name)
{
    m_texture = Renderer::GetTexture(std::string(m_name.data(), m_name.size()) + ".png", true);

    std::string error;
    // The font keeps empty metrics and draws nothing.
    if (!ReadFontFile(m_name, m_metrics, error)) {
        const Core::String metricsName = Core::ConcatenateStrings(m_name, ".fbf");
        Core::ReportResourceFallback(std::string_view(metricsName.data(), metricsName.size()), error);
    }
    // Without a texture the width is 0, and after a failed metrics read the cell size is 0.
    // BuildGlyphTexCoords leaves all coordinates zero in both cases.
    const float atlasWidth = m_texture ? static_cast<float>(m_texture->GetWidth()) : 0.0f;
    BuildGlyphTexCoords(m_metrics, atlasWidth, m_texCoords);
}

BitmapFont::~BitmapFont() = default;

Core::Ptr<BitmapFont> BitmapFont::GetFont(const Core::String& name)
{
    // The one cache is the running application's: it is emptied before the application's renderer
    // goes, so no font outlives the textures it draws with. Without an application nothing is
    // cached.
    FontCache* cache = RenderingApplication::GetFontCache();
    if (!cache)
        return Core::Ptr<BitmapFont>(VW_NEW(Engine_BitmapFont) BitmapFont(name));
    // The key is the name as requested, before the constructor replaces an empty one. The default
    // font requested by its full path is therefore a separate entry.
    const std::string key(name.data(), name.size());
    auto it = cache->find(key);
    // An entry that holds null counts as a miss and is overwritten below. The cast has no type
    // check, so the cache must hold nothing but BitmapFont objects.
    if (it != cache->end() && it->second)
        return Core::Ptr<BitmapFont>(static_cast<BitmapFont*>(it->second.Get()));
    Core::Ptr<BitmapFont> font(VW_NEW(Engine_BitmapFont) BitmapFont(name));
    (*cache)[key] = Core::Ptr<Core::Object>(font.Get());
    return font;
}

void BitmapFont::ClearFontCache()
{
    if (FontCache* cache = RenderingApplication::GetFontCache())
        cache->clear();
}

void BitmapFont::GetGlyphTexCoords(int code, float out[8]) const
{
    const GlyphTexCoords& coords = m_texCoords[static_cast<std::size_t>(FontMetrics::GlyphIndex(code))];
    std::copy(coords.begin(), coords.end(), out);
}

} // namespace Engine
