// Vertex container of the scene graph: texts, particle systems, bounding volumes, cameras and the
// render queue fill one and the render queue draws it, one draw range per item.
//
// Positions and normals have a "transformed" twin that, when not empty, is bound instead (a mesh
// can keep its source data and draw a deformed copy). A mesh with a vertex buffer is drawn from the
// buffer objects instead of the lists.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Core_Object.h"
#include "math/Math_Vector3D.h"
#include "math/Math_Vector4D.h"
#include "renderer/Renderer_PrimitiveKind.h"

namespace Renderer {
class BufferObject;
class Effect;
class IRenderer;
}

namespace Engine {

struct MeshDrawRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
    // Always -1 in this system.
    std::int32_t extra = -1;
    // Items drawing a transparent range go to the render queue's depth-sorted list.
    bool transparent = false;
};

struct TexCoord {
    float u = 0.0f;
    float v = 0.0f;
};

class Mesh : public Core::Object {
public:
    Mesh();
    // Effects are cloned (deep copies); the buffer objects are shared.
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh() override;

    Core::Object* Clone() override;

    // Empties every list, the draw ranges and effects included; buffers and primitive kind stay.
    void Clear();

    void AddDrawRange(const MeshDrawRange& range) { m_drawRanges.push_back(range); }
    void AddVertex(const Math::Vector3D& point) { m_positions.push_back(point); }
    void AddNormal(const Math::Vector3D& normal) { m_normals.push_back(normal); }
    void AddColor(const Math::Vector4D& color) { m_colors.push_back(color); }
    void AddTexCoord(float u, float v) { m_texCoords.push_back(TexCoord{u, v}); }
    void AddIndex(std::uint32_t index) { m_indices.push_back(index); }
    // Takes a reference.
    void AddEffect(Renderer::Effect* effect);

    void ReserveVertices(std::size_t n) { m_positions.reserve(n); }
    void ReserveTexCoords(std::size_t n) { m_texCoords.reserve(n); }
    void ReserveColors(std::size_t n) { m_colors.reserve(n); }
    // Gives back the memory of every list beyond its elements (after Clear, all of it).
    void ReleaseLists();

    // Overwrite an existing element in place; i must be below the element count.
    void SetPosition(std::size_t i, const Math::Vector3D& point) { m_positions[i] = point; }
    void SetColor(std::size_t i, const Math::Vector4D& color) { m_colors[i] = color; }

    std::size_t GetDrawRangeCount() const { return m_drawRanges.size(); }
    // Null when index is outside the list.
    const MeshDrawRange* GetDrawRange(int index) const;

    const std::vector<Math::Vector3D>& GetPositions() const { return m_positions; }
    const std::vector<Math::Vector3D>& GetTransformedPositions() const { return m_transformedPositions; }
    std::vector<Math::Vector3D>& GetTransformedPositions() { return m_transformedPositions; }
    const std::vector<Math::Vector3D>& GetNormals() const { return m_normals; }
    const std::vector<Math::Vector4D>& GetColors() const { return m_colors; }
    const std::vector<TexCoord>& GetTexCoords() const { return m_texCoords; }
    const std::vector<std::uint32_t>& GetIndices() const { return m_indices; }
    // Its size and the arrays it keeps.
    std::size_t GetHeldBytes() const override;
    const std::vector<Core::Ptr<Renderer::Effect>>& GetEffects() const { return m_effects; }

    Renderer::BufferObject* GetVertexBuffer() const { return m_vertexBuffer.Get(); }
    Renderer::BufferObject* GetIndexBuffer() const { return m_indexBuffer.Get(); }
    void SetVertexBuffer(Renderer::BufferObject* buffer);
    void SetIndexBuffer(Renderer::BufferObject* buffer);

    int GetPrimitiveKind() const { return m_primitiveKind; }
    void SetPrimitiveKind(int kind) { m_primitiveKind = kind; }

    // Binds the lists as the renderer's client arrays and sets the mesh's primitive kind. A mesh
    // without indices clears the index array, so it draws its vertices in order rather than
    // through whatever index array the previous draw left behind.
    void BindArrays(Renderer::IRenderer& renderer) const;
    static void UnbindArrays(Renderer::IRenderer& renderer);

private:
    std::vector<MeshDrawRange> m_drawRanges;
    std::vector<Math::Vector3D> m_positions;
    std::vector<Math::Vector3D> m_transformedPositions;
    std::vector<Math::Vector3D> m_normals;
    std::vector<Math::Vector3D> m_transformedNormals;
    std::vector<Math::Vector4D> m_colors;
    std::vector<Math::Vector4D> m_secondaryColors;
    std::vector<TexCoord> m_texCoords;
    std::vector<std::uint32_t> m_indices;
    std::vector<Core::Ptr<Renderer::Effect>> m_effects;
    Core::Ptr<Renderer::BufferObject> m_vertexBuffer;
    Core::Ptr<Renderer::BufferObject> m_indexBuffer;
    int m_primitiveKind = Renderer::kTriangles;
};

} // namespace Engine
