// Texts: the scene-graph leaf that draws a string in a bitmap font. The string becomes a mesh of
// glyph cells (two triangles, six vertices per byte) every time it is drawn, laid out with y
// growing upwards from the parent's origin: the first line's cells span y = 0 to the cell size and
// each line feed moves one line height down.
#pragma once

#include <cfloat>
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

// The extent of the laid-out glyph cells. Starts at (largest float, smallest positive normal
// float) so that a text without glyphs keeps these values.
struct TextBounds {
    float minX = FLT_MAX;
    float minY = FLT_MAX;
    float maxX = FLT_MIN;
    float maxY = FLT_MIN;
};

// Clears the mesh and fills it with six positions and six texture coordinates per byte of text
// (zeros for line feeds, spaces, tabs and carriage returns), with the draw range {0, 6n - 1}.
TextBounds LayoutText(const FontMetrics& metrics, const std::array<GlyphTexCoords, kFontGlyphCount>& texCoords,
                      std::string_view text, Mesh& mesh);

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

    void SetText(const Core::String& text) { m_text = text; }
    const Core::String& GetText() const { return m_text; }
    void SetFont(Core::Ptr<BitmapFont> font) { m_font = std::move(font); }
    Core::Ptr<BitmapFont> GetFont() const { return m_font; }
    void SetModulationColor(const Math::Color& color) { m_color = color; }
    const Math::Color& GetModulationColor() const { return m_color; }
    void SetOpacity(float opacity) { m_opacity = opacity; }
    float GetOpacity() const { return m_opacity; }
    bool GetNoCull() const { return m_noCull; }
    Mesh* GetGlyphMesh() const { return m_mesh.Get(); }
    Renderer::Effect* GetEffect() const { return m_effect.Get(); }

    void LayoutAndSubmit();

private:
    void CreateEffect();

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
};

} // namespace Engine
