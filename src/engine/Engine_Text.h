// Texts: the scene-graph leaf that draws a string in a bitmap font. The string becomes a mesh of
// glyph cells (two triangles, six vertices per byte), laid out with y growing upwards from the
// parent's origin: the first line's cells span y = 0 to the cell size and each line feed moves one
// line height down. The layout depends on the text and the font alone (a font's metrics and atlas
// never change once it is made), so it is redone only when one of them changes, and only when the
// text is drawn: a text outside the view is culled by its measured extent and never laid out.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Core_String.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_Mesh.h"
#include "engine/Engine_Node.h"
#include "math/Math_Color.h"
#include "math/Math_Vector2D.h"
#include "renderer/Renderer_Effect.h"

namespace Engine {

// The most bytes a text may hold when it comes from outside the engine's and the game's own code:
// a script's SetText past it is a script error, and a save holding a longer text is refused. The
// game's own texts are a few words (level titles, counters), and a host replicates texts of no
// more than this either.
inline constexpr std::size_t kMaxTextBytes = 4096;
// What showing a text takes for each of its bytes: six positions and six texture coordinates.
inline constexpr std::size_t kTextGlyphCellBytes = 6 * (sizeof(Math::Vector3D) + sizeof(TexCoord));
// What the engine holds for a text of `bytes` bytes: the bytes and their glyph cells.
constexpr std::size_t TextHeldBytes(std::size_t bytes)
{
    return bytes * (1 + kTextGlyphCellBytes);
}
// What drawing a text costs beyond what the engine holds, for each of its bytes: the driver copies
// the glyph cells it is handed each frame into vertices of its own, several times their size (a
// page of 4 KiB took the process about 380 to 860 bytes a byte more under the software
// rasterizer, by the text's lines).
inline constexpr std::size_t kTextDrawnBytes = 391;
// What a text of `bytes` bytes set at a script's request is charged to the scripts' ledger: what
// the engine holds for it and what drawing it takes, 512 bytes a byte.
constexpr std::size_t TextChargedBytes(std::size_t bytes)
{
    return TextHeldBytes(bytes) + bytes * kTextDrawnBytes;
}
// Reads a saved text as Core::ReadString does. A length past kMaxTextBytes fails the file before
// anything is allocated (what names the field in the error), and the glyph cells of the text are
// taken from the file's allowance, so a save of many long texts cannot make the engine hold many
// times its size. False when the file has failed; `text` is then left as it was.
bool ReadSavedText(Core::File& file, Core::String& text, const char* what);

// The extent of the laid-out glyph cells. Starts at (largest float, smallest positive normal
// float) so that a text without glyphs keeps these values.
struct TextBounds {
    float minX = FLT_MAX;
    float minY = FLT_MAX;
    float maxX = FLT_MIN;
    float maxY = FLT_MIN;
};

// Clears the mesh and fills it with six positions and six texture coordinates per byte of text
// (zeros for line feeds, spaces, tabs and carriage returns), with the draw range {0, 6n - 1}. A mesh
// whose lists hold more than that gives the rest back.
TextBounds LayoutText(const FontMetrics& metrics, const std::array<GlyphTexCoords, kFontGlyphCount>& texCoords,
                      std::string_view text, Mesh& mesh);
// The extent LayoutText gives for the text, without a mesh.
TextBounds MeasureTextCells(const FontMetrics& metrics, std::string_view text);

class Text : public Node {
public:
    // The registry's form: empty text, culling on.
    Text();
    Text(const Core::String& text, bool noCull);
    // Mesh cloned; font and effect shared.
    Text(const Text& other);
    ~Text() override;

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;

    void Update(float dt) override;
    void Render(const Math::Frustum& frustum) override;
    void SubmitToRenderQueue() override;
    void SubmitTree() override { SubmitToRenderQueue(); }

    // Setting the text or font it already has keeps its layout. A new text shorter than the one
    // laid out gives the cells it does not need back at once, drawn or not.
    void SetText(const Core::String& text);
    const Core::String& GetText() const { return m_text; }
    void SetFont(Core::Ptr<BitmapFont> font);
    Core::Ptr<BitmapFont> GetFont() const { return m_font; }
    void SetModulationColor(const Math::Color& color) { m_color = color; }
    const Math::Color& GetModulationColor() const { return m_color; }
    void SetOpacity(float opacity) { m_opacity = opacity; }
    float GetOpacity() const { return m_opacity; }
    bool GetNoCull() const { return m_noCull; }
    // The glyph cells of the text as last drawn (empty until it is first drawn in view).
    Mesh* GetGlyphMesh() const { return m_mesh.Get(); }
    Renderer::Effect* GetEffect() const { return m_effect.Get(); }

    void LayoutAndSubmit();

private:
    void CreateEffect();
    void InvalidateLayout();

    Core::String m_text;
    Core::Ptr<Mesh> m_mesh;
    Core::Ptr<BitmapFont> m_font;
    Math::Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
    float m_opacity = 1.0f;
    // Saved, loaded and copied; drawing does not use it.
    Math::Vector2D m_point;
    bool m_noCull = false;
    // Saved, loaded and copied; drawing does not use them.
    std::int32_t m_reserved1 = 0;
    std::int32_t m_reserved2 = 0;
    Core::Ptr<Renderer::Effect> m_effect;
    float m_reserved3 = 1.0f;
    std::int32_t m_reserved4 = 0;
    // The measured extent and the laid-out mesh, each valid until the text or font changes.
    TextBounds m_bounds;
    bool m_boundsValid = false;
    bool m_meshValid = false;
};

} // namespace Engine
