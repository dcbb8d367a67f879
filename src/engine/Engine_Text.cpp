#include "engine/Engine_Text.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/Core_File.h"
#include "core/Core_Path.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Internal_RenderQueue.h"
#include "math/Math_Box.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_Serialization.h"

namespace Engine {

namespace {

Core::Object* CreateText()
{
    return VW_NEW(Engine_Text) Text();
}

VW_REGISTER_CLASS_NAMED(g_textRegistration, &CreateText, "Engine::Text");

void AppendEmptyCell(Mesh& mesh)
{
    for (int i = 0; i < 6; ++i) {
        mesh.AddVertex(Math::Vector3D(0.0f, 0.0f, 0.0f));
        mesh.AddTexCoord(0.0f, 0.0f);
    }
}

// Draw range {0, 6n - 1}; the last index is computed wide so a huge text cannot overflow it.
MeshDrawRange GlyphRange(std::size_t length)
{
    const std::int64_t last = static_cast<std::int64_t>(length) * 6 - 1;
    return MeshDrawRange{0, static_cast<std::int32_t>(std::min<std::int64_t>(last, INT32_MAX)), -1, true};
}

} // namespace

namespace {

// Walks the glyph cells of the text: hands each byte's six positions and texture coordinate pairs
// to `emit` (zeros for line feeds, spaces, tabs and carriage returns) and returns their extent.
// Measuring and laying out share it, so the extent a text is culled by is the one it is drawn with.
template <typename Emit>
TextBounds WalkGlyphCells(const FontMetrics& metrics, const std::array<GlyphTexCoords, kFontGlyphCount>& texCoords,
                          std::string_view text, Emit&& emit)
{
    const float s = static_cast<float>(metrics.GetCellSize());
    const Math::Vector3D cell[4] = {{0.0f, 0.0f, 0.0f}, {s, 0.0f, 0.0f}, {s, s, 0.0f}, {0.0f, s, 0.0f}};
    const float spaceAdvance = static_cast<float>(metrics.glyphs[0].advance);
    const float lineHeight = static_cast<float>(metrics.GetLineHeight());
    float penX = 0.0f;
    float penY = 0.0f;
    TextBounds bounds;

    for (char byte : text) {
        switch (byte) {
        case '\n':
            penY -= lineHeight;
            penX = 0.0f;
            emit(nullptr, nullptr);
            continue;
        case ' ':
            penX += spaceAdvance;
            emit(nullptr, nullptr);
            continue;
        case '\t':
            penX += 4.0f * spaceAdvance;
            emit(nullptr, nullptr);
            continue;
        case '\r':
            emit(nullptr, nullptr);
            continue;
        default:
            break;
        }
        const int code = static_cast<signed char>(byte);
        const Glyph& glyph = metrics.GetGlyph(code);
        const GlyphTexCoords& t = texCoords[static_cast<std::size_t>(FontMetrics::GlyphIndex(code))];

        float offset;
        if (penX != 0.0f) {
            offset = std::ceil(glyph.cellOffset);
            penX += static_cast<float>(glyph.spacing);
        } else {
            offset = glyph.cellOffset;
        }
        const float x = penX;
        penX = x + static_cast<float>(glyph.advance);
        if (penX != 0.0f)
            penX -= static_cast<float>(glyph.spacing);

        const Math::Matrix4x4 placement = Math::Matrix4x4::Translation(x - offset, penY, 0.0f);
        Math::Vector3D p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = placement * cell[k];
        bounds.minX = std::min(bounds.minX, p[3].x);
        bounds.maxY = std::max(bounds.maxY, p[3].y);
        bounds.maxX = std::max(bounds.maxX, p[1].x);
        bounds.minY = std::min(bounds.minY, p[1].y);
        emit(p, &t);
    }
    return bounds;
}

} // namespace

TextBounds LayoutText(const FontMetrics& metrics, const std::array<GlyphTexCoords, kFontGlyphCount>& texCoords,
                      std::string_view text, Mesh& mesh)
{
    const std::size_t vertices = text.size() * 6;
    mesh.Clear();
    // A mesh that held a longer text gives its lists back: it keeps what this text needs, no more.
    if (mesh.GetPositions().capacity() > vertices || mesh.GetTexCoords().capacity() > vertices)
        mesh.ReleaseLists();
    mesh.AddDrawRange(GlyphRange(text.size()));
    mesh.ReserveVertices(vertices);
    mesh.ReserveTexCoords(vertices);

    return WalkGlyphCells(metrics, texCoords, text, [&mesh](const Math::Vector3D* p, const GlyphTexCoords* t) {
        if (!p) {
            AppendEmptyCell(mesh);
            return;
        }
        const int order[6] = {0, 1, 2, 2, 3, 0};
        for (int k : order) {
            mesh.AddVertex(p[k]);
            mesh.AddTexCoord((*t)[static_cast<std::size_t>(2 * k)], (*t)[static_cast<std::size_t>(2 * k + 1)]);
        }
    });
}

TextBounds MeasureTextCells(const FontMetrics& metrics, std::string_view text)
{
    static const std::array<GlyphTexCoords, kFontGlyphCount> noTexCoords{};
    return WalkGlyphCells(metrics, noTexCoords, text, [](const Math::Vector3D*, const GlyphTexCoords*) {});
}

bool ReadSavedText(Core::File& file, Core::String& text, const char* what)
{
    Core::String read;
    Core::ReadString(file, read, static_cast<std::int32_t>(kMaxTextBytes), what);
    if (file.HasFailed() || !file.TakeAllowance(static_cast<std::int64_t>(read.size()),
                                                static_cast<std::int64_t>(kTextGlyphCellBytes), "glyph cells of a text"))
        return false;
    if (!read.empty())
        text = std::move(read);
    return true;
}

Text::Text() : Text(Core::String(), false) {}

Text::Text(const Core::String& text, bool noCull) : m_text(text), m_noCull(noCull)
{
    CreateEffect();
    Mesh* mesh = VW_NEW(Engine_Text) Mesh();
    m_mesh = mesh;
    mesh->AddDrawRange(GlyphRange(m_text.size()));
    mesh->AddEffect(m_effect.Get());
}

Text::Text(const Text& other)
    : Node(other),
      m_text(other.m_text),
      m_color(other.m_color),
      m_opacity(other.m_opacity),
      m_point(other.m_point),
      m_noCull(other.m_noCull),
      m_reserved1(other.m_reserved1),
      m_reserved2(other.m_reserved2),
      m_reserved3(other.m_reserved3),
      m_reserved4(other.m_reserved4),
      m_bounds(other.m_bounds),
      m_boundsValid(other.m_boundsValid),
      m_meshValid(other.m_meshValid)
{
    if (other.m_mesh)
        m_mesh = static_cast<Mesh*>(other.m_mesh->Clone());
    m_font = other.m_font;
    m_effect = other.m_effect;
}

Text::~Text()
{
}

void Text::CreateEffect()
{
    Core::Ptr<Renderer::Effect> effect =
        m_noCull ? Renderer::CreateTexturedBlendedNoCullEffect() : Renderer::CreateTexturedBlendedEffect();
    m_effect = effect.Get();
}

Core::Object* Text::Clone()
{
    return VW_NEW(Engine_Text) Text(*this);
}

const char* Text::GetClassName() const
{
    return "Engine::Text";
}

std::size_t Text::GetSize() const
{
    return sizeof(Text);
}

namespace {

// Font names in saves are relative to the game's resource folder (Core::ToSavedResourceName) and
// re-rooted at this executable's directory when loaded, so that saves move with the install.
// Empty (the default font) for a name outside the resource folder.
Core::String FromSavedFontName(const Core::String& saved)
{
    Core::String path;
    return Core::FromSavedResourceName(std::string_view(saved.data(), saved.size()), path) ? path : Core::String();
}

} // namespace

void Text::Save(Core::File& file)
{
    Node::Save(file);
    Core::WriteString(file, m_text);
    Core::WriteString(file, m_font ? Core::ToSavedResourceName(m_font->GetName()) : Core::String());
    Math::Write(file, m_color);
    file.WriteFloat(m_opacity);
    Math::Write(file, m_point);
    file.WriteBool(m_noCull);
    file.WriteInt32(m_reserved1);
    file.WriteInt32(m_reserved2);
    file.WriteFloat(m_reserved3);
    file.WriteInt32(m_reserved4);
}

void Text::Load(Core::File& file)
{
    Node::Load(file);
    Core::String text;
    Core::String fontName;
    if (!ReadSavedText(file, text, "text length"))
        return;
    Core::ReadString(file, fontName);
    Math::Color color;
    float opacity = 0.0f;
    Math::Vector2D point;
    bool noCull = false;
    std::int32_t reserved1 = 0, reserved2 = 0, reserved4 = 0;
    float reserved3 = 0.0f;
    if (!Math::Read(file, color) ||
        !file.ReadFloat(opacity) || !Math::Read(file, point) || !file.ReadBool(noCull) ||
        !file.ReadInt32(reserved1) || !file.ReadInt32(reserved2) || !file.ReadFloat(reserved3) ||
        !file.ReadInt32(reserved4))
        return;
    m_text = text;
    m_color = color;
    m_opacity = opacity;
    m_point = point;
    m_noCull = noCull;
    m_reserved1 = reserved1;
    m_reserved2 = reserved2;
    m_reserved3 = reserved3;
    m_reserved4 = reserved4;
    // A new font from the stored name (not through the cache), and the effect the flag selects.
    m_font = static_cast<BitmapFont*>(VW_NEW(Engine_Text) BitmapFont(FromSavedFontName(fontName)));
    CreateEffect();
    InvalidateLayout();
}

void Text::SetText(const Core::String& text)
{
    if (text == m_text)
        return;
    m_text = text;
    InvalidateLayout();
    // A text that is not drawn again (empty, hidden, out of view) would otherwise keep the cells of
    // the longer one for as long as it lives.
    const std::size_t vertices = m_text.size() * 6;
    if (m_mesh && (m_mesh->GetPositions().capacity() > vertices || m_mesh->GetTexCoords().capacity() > vertices)) {
        m_mesh->Clear();
        m_mesh->ReleaseLists();
    }
}

void Text::SetFont(Core::Ptr<BitmapFont> font)
{
    if (font.Get() == m_font.Get())
        return;
    m_font = std::move(font);
    InvalidateLayout();
}

void Text::InvalidateLayout()
{
    m_boundsValid = false;
    m_meshValid = false;
}

void Text::Update(float dt)
{
    if (m_updateDelegate)
        m_updateDelegate(Core::Ptr<Node>(this), dt);
}

void Text::Render(const Math::Frustum& frustum)
{
    (void)frustum;
    SubmitToRenderQueue();
}

void Text::SubmitToRenderQueue()
{
    if (!m_visible || m_text.empty() || m_noCull)
        return;
    LayoutAndSubmit();
}

void Text::LayoutAndSubmit()
{
    RenderQueue* queue = RenderQueue::GetCurrent();
    if (!m_font || !m_mesh || !queue)
        return;
    // The extent is measured once per text and font, the cells laid out once more when the text
    // is first seen: a text that stays as it is costs no layout, one outside the view none at all.
    if (!m_boundsValid) {
        m_bounds = MeasureTextCells(m_font->GetMetrics(), m_text);
        m_boundsValid = true;
    }
    const TextBounds& bounds = m_bounds;
    if (m_effect)
        m_effect->SetTexture(1, m_font->GetTexture().Get());

    Math::Matrix4x4 parentWorld;
    if (m_parent)
        m_parent->GetWorldMatrix(parentWorld);

    if (!m_overlay) {
        SceneGraph* sceneGraph = SceneGraph::GetCurrent();
        if (sceneGraph) {
            Math::Box box;
            const float xs[2] = {bounds.minX, bounds.maxX};
            const float ys[2] = {bounds.minY, bounds.maxY};
            // Corner order of Math::Box: +y before -y, +z before -z, +x before -x within a face.
            const Math::Vector3D corners[8] = {
                {xs[1], ys[1], 0.0f},  {xs[0], ys[1], 0.0f},  {xs[0], ys[1], -1.0f}, {xs[1], ys[1], -1.0f},
                {xs[1], ys[0], 0.0f},  {xs[0], ys[0], 0.0f},  {xs[0], ys[0], -1.0f}, {xs[1], ys[0], -1.0f},
            };
            for (int i = 0; i < 8; ++i)
                box.corners[i] = parentWorld * corners[i];
            if (sceneGraph->GetFrustum().ClassifyBox(box) == Math::ClassifyOutside)
                return;
        }
    }
    if (!m_meshValid) {
        LayoutText(m_font->GetMetrics(), m_font->GetTexCoords(), m_text, *m_mesh);
        m_meshValid = true;
    }

    RenderItem item;
    item.effect = m_effect;
    item.mesh = m_mesh;
    item.rangeIndex = 0;
    item.primitiveKind = Renderer::kTriangles;
    item.color = Math::Color(m_color.r, m_color.g, m_color.b, m_opacity);
    item.worldTransformation = parentWorld;
    item.overlay = m_overlay;
    queue->PushRenderItem(item);
}

} // namespace Engine
