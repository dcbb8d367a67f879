// Flat geometry drawn in window pixels (origin at the bottom left): the viewports' background
// records and the GUI's HUD objects. ScreenObject is the interface the render queue reads them
// through; TextRenderContext is the one concrete record of the engine, a textured quad whose
// builders write its fields directly.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Core_Object.h"
#include "math/Math_Color.h"
#include "math/Math_Matrix4x4.h"
#include "math/Math_Vector3D.h"
#include "renderer/Renderer_Effect.h"
#include "renderer/Renderer_ITexture.h"
#include "renderer/Renderer_PrimitiveKind.h"

namespace Engine {

class ScreenObject : public Core::Object {
public:
    // 0 for the quad record, 1 for the GUI's string record.
    virtual int GetScreenObjectType() = 0;
    virtual Core::Ptr<Renderer::Effect> GetEffect() = 0;
    virtual Core::Ptr<Renderer::ITexture> GetTexture() = 0;
    virtual const Math::Matrix4x4* GetTransformation() = 0;
    virtual const Math::Matrix4x4* GetTextureMatrix() = 0;
    // Null when there are none.
    virtual const Math::Vector3D* GetPositions() = 0;
    // Two floats per vertex; null when there are none.
    virtual const float* GetTexCoords() = 0;
    virtual Math::Color GetColor() = 0;
    // 16-bit indices; null when there are none.
    virtual const std::uint16_t* GetIndices() = 0;
    virtual int GetIndexCount() = 0;
    // HUD objects of greater depth are drawn later, over the others.
    virtual float GetDepth() = 0;
    virtual void Reset() = 0;
    virtual bool IsVisible() = 0;
    virtual bool HasSomethingToDraw() = 0;
    virtual void PrepareToDraw() = 0;
    virtual int GetPrimitiveKind() = 0;
};

class TextRenderContext : public ScreenObject {
public:
    TextRenderContext() = default;
    TextRenderContext(const TextRenderContext&) = default;
    TextRenderContext& operator=(const TextRenderContext&) = default;

    int GetScreenObjectType() override { return 0; }
    Core::Ptr<Renderer::Effect> GetEffect() override { return effect; }
    Core::Ptr<Renderer::ITexture> GetTexture() override { return texture; }
    const Math::Matrix4x4* GetTransformation() override { return &transformation; }
    const Math::Matrix4x4* GetTextureMatrix() override { return &textureTransformation; }
    const Math::Vector3D* GetPositions() override { return corners; }
    const float* GetTexCoords() override { return texCoords; }
    Math::Color GetColor() override { return color; }
    const std::uint16_t* GetIndices() override { return indices; }
    int GetIndexCount() override { return 6; }
    float GetDepth() override { return depth; }
    // Every field back to its construction value (both references released).
    void Reset() override;
    bool IsVisible() override { return visible; }
    bool HasSomethingToDraw() override { return static_cast<bool>(effect); }
    void PrepareToDraw() override {}
    int GetPrimitiveKind() override { return primitiveKind; }

    Core::Ptr<Renderer::Effect> effect;
    Core::Ptr<Renderer::ITexture> texture;
    Math::Matrix4x4 transformation;
    Math::Matrix4x4 textureTransformation;
    // With the indices below the quad is (0, 1, 2) and (0, 2, 3): the corners go around it.
    Math::Vector3D corners[4];
    float texCoords[8] = {};
    Math::Color color{0.0f, 0.0f, 0.0f, 1.0f};
    std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    float depth = 0.0f;
    bool visible = true;
    int primitiveKind = Renderer::kTriangles;
};

// A line of text as an indexed triangle list: four corners (z 0) and four texture-coordinate
// pairs per glyph, six 16-bit indices per glyph. The GUI's graphics object fills it; it draws
// only once it has both an effect and a texture.
class StringRenderContext : public ScreenObject {
public:
    // Quads beyond this would need indices past 65535; the filler stops adding glyphs there.
    static constexpr std::size_t kMaxGlyphs = 16384;

    StringRenderContext() = default;

    int GetScreenObjectType() override { return 1; }
    Core::Ptr<Renderer::Effect> GetEffect() override { return effect; }
    Core::Ptr<Renderer::ITexture> GetTexture() override { return texture; }
    const Math::Matrix4x4* GetTransformation() override { return &transformation; }
    const Math::Matrix4x4* GetTextureMatrix() override { return &textureTransformation; }
    const Math::Vector3D* GetPositions() override { return positions.empty() ? nullptr : positions.data(); }
    const float* GetTexCoords() override { return texCoords.empty() ? nullptr : texCoords.data(); }
    Math::Color GetColor() override { return color; }
    const std::uint16_t* GetIndices() override { return indices.empty() ? nullptr : indices.data(); }
    int GetIndexCount() override { return static_cast<int>(indices.size()); }
    float GetDepth() override { return depth; }
    // Every list emptied, both references released, the other fields to their first values.
    void Reset() override;
    bool IsVisible() override { return visible; }
    bool HasSomethingToDraw() override { return effect && texture; }
    void PrepareToDraw() override {}
    int GetPrimitiveKind() override { return Renderer::kTriangles; }

    std::size_t GetGlyphCount() const { return positions.size() / 4; }
    // Appends one glyph quad: corners (left, bottom), (right, bottom), (right, top), (left, top),
    // their eight texture coordinates in the same order, and the indices 4k, 4k+1, 4k+2, 4k,
    // 4k+2, 4k+3. False, nothing added, once kMaxGlyphs quads are held.
    bool AppendGlyph(const Math::Vector3D (&corners)[4], const float (&uv)[8]);

    Core::Ptr<Renderer::Effect> effect;
    Core::Ptr<Renderer::ITexture> texture;
    Math::Matrix4x4 transformation;
    Math::Matrix4x4 textureTransformation;
    std::vector<Math::Vector3D> positions;
    // Two floats (u, v) per position.
    std::vector<float> texCoords;
    Math::Color color{0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<std::uint16_t> indices;
    float depth = 0.0f;
    bool visible = true;
};

// The current render queue's HUD list, for the GUI above the engine: records pushed during the
// update are drawn by increasing depth when the HUD list is flushed, then dropped. Each call does
// nothing while no render queue exists.
void PushHudObject(const Core::Ptr<ScreenObject>& object);
void FlushHudObjects();
void ClearHudObjects();

} // namespace Engine
