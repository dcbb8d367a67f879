/*
 * Turns textured rectangles and strings into render records clipped to one rectangle and hands
 * them to the HUD list. The settings on GuiGraphics are shared by its callers and are copied into
 * a record when it is prepared, so they have to be set before that, and a later change does not
 * reach a record already filled. Queueing is a separate step that can be repeated for an unchanged
 * record. The global pointer through which callers find the object does not own it.
 */
#include "gui/Gui_Graphics.h"

#include <cmath>

#include "core/Core_Bytes.h"
#include "core/Core_File.h"
#include "core/Core_String.h"
#include "engine/Engine_BitmapFont.h"
#include "gui/Gui_Resources.h"
#include "math/Math_Serialization.h"
#include "renderer/Renderer_IRenderer.h"

namespace GUI {

namespace {

GuiGraphics* g_graphics = nullptr;

// Texture-coordinate pair feeding corners 0..3 for each (flip horizontally, flip vertically).
constexpr int kFlipOrder[2][2][4] = {
    {{0, 1, 2, 3}, {3, 2, 1, 0}},
    {{1, 0, 3, 2}, {2, 3, 0, 1}},
};

} // namespace

void ImageRenderContext::Reset()
{
    filter = 0;
    TextRenderContext::Reset();
}

// Effects are shared between records, so the record's filter is written into the effect at draw
// time, not when the record is prepared. With no effect, or one of another class, the cast gives
// null and nothing is changed.
void ImageRenderContext::PrepareToDraw()
{
    if (auto* imageEffect = dynamic_cast<ImageEffect*>(effect.Get())) {
        imageEffect->filter = filter;
        imageEffect->ApplyParameters();
    }
}

int GetScreenWidth()
{
    Core::Ptr<Renderer::IRenderer> renderer = Renderer::GetRenderer();
    return renderer ? renderer->GetRenderingParameters().width : 0;
}

int GetScreenHeight()
{
    Core::Ptr<Renderer::IRenderer> renderer = Renderer::GetRenderer();
    return renderer ? renderer->GetRenderingParameters().height : 0;
}

GuiGraphics* GetGuiGraphics()
{
    return g_graphics;
}

void SetGuiGraphics(GuiGraphics* graphics)
{
    g_graphics = graphics;
}

GuiGraphics::GuiGraphics()
    : m_nearestEffect(VW_NEW(Gui_Graphics) ImageEffect()), m_linearEffect(VW_NEW(Gui_Graphics) ImageEffect())
{
    m_linearEffect->filter = 1;
    m_linearEffect->ApplyParameters();
    Reset();
}

// Withdraws the pointer only if it is this object, so destroying an old graphics object leaves a
// newer published one in place.
GuiGraphics::~GuiGraphics()
{
    if (g_graphics == this)
        g_graphics = nullptr;
}

void GuiGraphics::Reset()
{
    // The screen size is asked for at each reset, so the clip follows a changed rendering size;
    // without a renderer it is built from 0 by 0.
    m_clip = NRectangle(0.0f, 0.0f, static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
    m_color = Math::Color(1.0f, 1.0f, 1.0f, 1.0f);
    m_depth = 0.0f;
    m_opacity = 1.0f;
    m_savedInt = 1;
    m_savedPattern = 0xAAAA;
    m_savedFlag = false;
    m_flipHorizontally = false;
    m_flipVertically = false;
    m_linearFilter = false;
}

void GuiGraphics::SetFont(Engine::BitmapFont* font)
{
    m_font = font;
}

void GuiGraphics::PrepareImage(ImageRenderContext& record, const TRectangle& rectangle, Renderer::ITexture* texture)
{
    TRectangle clipped;
    if (!ClipTextured(clipped, rectangle, m_clip)) {
        record.visible = false;
        return;
    }
    record.visible = true;
    record.effect = m_linearFilter ? m_linearEffect.Get() : m_nearestEffect.Get();
    record.texture = texture;
    // The opacity setting replaces the colour's own alpha: colour (1, 0, 0, 0.3) with opacity 0.5
    // is stored as (1, 0, 0, 0.5).
    record.color = Math::Color(m_color.r, m_color.g, m_color.b, m_opacity);
    record.depth = m_depth;
    const float right = clipped.left + clipped.width;
    const float top = clipped.bottom + clipped.height;
    record.corners[0] = Math::Vector3D(clipped.left, clipped.bottom, 0.0f);
    record.corners[1] = Math::Vector3D(right, clipped.bottom, 0.0f);
    record.corners[2] = Math::Vector3D(right, top, 0.0f);
    record.corners[3] = Math::Vector3D(clipped.left, top, 0.0f);
    // Flipping swaps texture coordinates and leaves the corner positions alone. Corners run lower
    // left, lower right, upper right, upper left; a horizontal flip alone picks {1, 0, 3, 2}, so
    // the lower left corner shows what belonged to the lower right.
    const int(&order)[4] = kFlipOrder[m_flipHorizontally ? 1 : 0][m_flipVertically ? 1 : 0];
    for (int corner = 0; corner < 4; ++corner) {
        record.texCoords[2 * corner] = clipped.u[order[corner]];
        record.texCoords[2 * corner + 1] = clipped.v[order[corner]];
    }
}

// Walks the text once with a pen that starts at (left, bottom), appending one clipped quad per
// drawn glyph. The old geometry is cleared first, so a record can be reused, and a null font
// leaves it empty and invisible.
void GuiGraphics::PrepareString(Engine::StringRenderContext& record, float left, float bottom, std::string_view text,
                                Engine::BitmapFont* font)
{
    record.positions.clear();
    record.texCoords.clear();
    record.indices.clear();
    if (!font) {
        record.visible = false;
        return;
    }
    float measuredWidth = 0.0f;
    float measuredHeight = 0.0f;
    font->MeasureString(text, measuredWidth, measuredHeight);
    NRectangle meets;
    if (!Intersect(meets, NRectangle(left, bottom, measuredWidth, measuredHeight), m_clip)) {
        record.visible = false;
        return;
    }
    record.visible = true;

    // An upper bound for the glyphs, as white space adds none. Each takes 4 positions, 8
    // coordinate values and 6 indices, so 10 bytes of text reserve 40, 80 and 60.
    const std::size_t reserved = std::min(text.size(), Engine::StringRenderContext::kMaxGlyphs);
    record.positions.reserve(reserved * 4);
    record.texCoords.reserve(reserved * 8);
    record.indices.reserve(reserved * 6);

    Engine::Glyph space;
    font->GetGlyph(' ', space);
    const float spaceWidth = static_cast<float>(space.advance);
    const float side = static_cast<float>(font->GetCellSize());
    const Math::Color color(m_color.r, m_color.g, m_color.b, m_opacity);
    float penX = left;
    float penY = bottom;
    for (char byte : text) {
        switch (byte) {
        case '\t':
            // A tab is a fixed step of four spaces, not a move to the next tab stop.
            penX += 4.0f * spaceWidth;
            continue;
        case ' ':
            penX += spaceWidth;
            continue;
        case '\n':
            penY -= font->GetLineHeight();
            penX = left;
            continue;
        case '\r':
            continue;
        default:
            break;
        }
        // Bytes from 0x80 up become negative codes on every platform, whether plain char is signed
        // or not: 0xE9 asks the font for -23.
        const int code = static_cast<signed char>(byte);
        Engine::Glyph glyph;
        font->GetGlyph(code, glyph);
        TRectangle quad;
        {
            float uv[8];
            font->GetGlyphTexCoords(code, uv);
            for (int corner = 0; corner < 4; ++corner)
                quad.SetTexCoord(corner, uv[2 * corner], uv[2 * corner + 1]);
        }
        // Away from x = 0 the offset is rounded up and the spacing is added before the glyph and
        // taken off after it. With pen 10, offset 2.3, spacing 1 and advance 8, the quad starts at
        // 11 - 3 = 8 and the pen ends at 18. At pen 0 the offset stays unrounded and no spacing is
        // added first.
        float offset = glyph.cellOffset;
        if (penX != 0.0f) {
            offset = std::ceil(offset);
            penX += static_cast<float>(glyph.spacing);
        }
        quad.left = penX - offset;
        penX += static_cast<float>(glyph.advance);
        if (penX != 0.0f)
            penX -= static_cast<float>(glyph.spacing);
        quad.bottom = penY;
        quad.width = side;
        quad.height = side;

        TRectangle clipped;
        if (!ClipTextured(clipped, quad, m_clip))
            continue;
        // Only glyphs that survived clipping count towards the limit; once it is reached, the rest
        // of the text is dropped.
        if (record.GetGlyphCount() >= Engine::StringRenderContext::kMaxGlyphs)
            break;
        record.effect = m_nearestEffect.Get();
        record.texture = font->GetTexture();
        record.color = color;
        record.depth = m_depth;
        const float right = clipped.left + clipped.width;
        const float top = clipped.bottom + clipped.height;
        const Math::Vector3D corners[4] = {
            {clipped.left, clipped.bottom, 0.0f}, {right, clipped.bottom, 0.0f}, {right, top, 0.0f}, {clipped.left, top, 0.0f}};
        const float uv[8] = {clipped.u[0], clipped.v[0], clipped.u[1], clipped.v[1],
                             clipped.u[2], clipped.v[2], clipped.u[3], clipped.v[3]};
        record.AppendGlyph(corners, uv);
    }
}

void GuiGraphics::QueueImage(ImageRenderContext& record)
{
    if (!record.visible)
        return;
    // The queue gets a Core::Ptr to the caller's own record, so the record must be an object whose
    // lifetime Core::Ptr may manage, not a local variable.
    Engine::PushHudObject(Core::Ptr<Engine::ScreenObject>(&record));
}

void GuiGraphics::QueueString(Engine::StringRenderContext& record)
{
    if (!record.visible)
        return;
    Engine::PushHudObject(Core::Ptr<Engine::ScreenObject>(&record));
}

// The order and width of the fields are the file format, so any change here needs the same change
// in Load. The font goes in by file name only, without its folder.
void GuiGraphics::Save(Core::File& file)
{
    Math::Write(file, m_color);
    file.WriteFloat(m_clip.left);
    file.WriteFloat(m_clip.bottom);
    file.WriteFloat(m_clip.width);
    file.WriteFloat(m_clip.height);
    file.WriteFloat(m_depth);
    file.WriteFloat(m_opacity);
    file.WriteInt32(m_savedInt);
    std::uint8_t pattern[2];
    Core::StoreLittleEndian(m_savedPattern, pattern, 2);
    file.Write(pattern, 2);
    file.WriteBool(m_savedFlag);
    file.WriteBool(m_flipHorizontally);
    file.WriteBool(m_flipVertically);
    file.WriteBool(m_linearFilter);
    if (m_font)
        Core::WriteString(file, Core::GetFileName(m_font->GetName()));
    else
        Core::WriteString(file, "");
}

void GuiGraphics::Load(Core::File& file)
{
    Math::Color color = m_color;
    NRectangle clip = m_clip;
    float depth = m_depth;
    float opacity = m_opacity;
    std::int32_t savedInt = m_savedInt;
    std::uint16_t savedPattern = m_savedPattern;
    bool savedFlag = m_savedFlag;
    bool flipHorizontally = m_flipHorizontally;
    bool flipVertically = m_flipVertically;
    bool linearFilter = m_linearFilter;
    Core::String fontName;
    Math::Read(file, color);
    file.ReadFloat(clip.left);
    file.ReadFloat(clip.bottom);
    file.ReadFloat(clip.width);
    file.ReadFloat(clip.height);
    file.ReadFloat(depth);
    file.ReadFloat(opacity);
    file.ReadInt32(savedInt);
    file.ReadUInt16(savedPattern);
    file.ReadBool(savedFlag);
    file.ReadBool(flipHorizontally);
    file.ReadBool(flipVertically);
    file.ReadBool(linearFilter);
    Core::ReadString(file, fontName);
    // Everything was read into locals, so a failed read leaves the object exactly as it was.
    if (file.HasFailed())
        return;
    m_color = color;
    m_clip = clip;
    m_depth = depth;
    m_opacity = opacity;
    m_savedInt = savedInt;
    m_savedPattern = savedPattern;
    m_savedFlag = savedFlag;
    m_flipHorizontally = flipHorizontally;
    m_flipVertically = flipVertically;
    m_linearFilter = linearFilter;
    if (IsPlainResourceName(fontName))
        m_font = Engine::BitmapFont::GetFont(GetFontPath(fontName));
    else
        m_font.Reset();
}

} // namespace GUI
