/*
 * Holds geometry as parallel lists and hands them to the renderer as client arrays. Callers fill
 * the lists, BindArrays passes their addresses for a draw, and UnbindArrays clears them
 * afterwards. Between those two calls the lists must not grow or be released, because the renderer
 * was given raw pointers into them. Clear and refilling can then start the next round on the same
 * mesh.
 */
#include "engine/Engine_Mesh.h"

#include "renderer/Renderer_BufferObject.h"
#include "renderer/Renderer_Effect.h"
#include "renderer/Renderer_IRenderer.h"

namespace Engine {

Mesh::Mesh() = default;

Mesh::Mesh(const Mesh& other)
    : Core::Object(other),
      m_drawRanges(other.m_drawRanges),
      m_positions(other.m_positions),
      m_transformedPositions(other.m_transformedPositions),
      m_normals(other.m_normals),
      m_transformedNormals(other.m_transformedNormals),
      m_colors(other.m_colors),
      m_secondaryColors(other.m_secondaryColors),
      m_texCoords(other.m_texCoords),
      m_indices(other.m_indices),
      m_primitiveKind(other.m_primitiveKind)
{
    m_effects.reserve(other.m_effects.size());
    // A null effect stays a null entry, so positions in the copied effect list match those in the
    // source.
    for (const Core::Ptr<Renderer::Effect>& effect : other.m_effects)
        m_effects.emplace_back(effect ? static_cast<Renderer::Effect*>(effect->Clone()) : nullptr);
    // Both meshes now refer to the same buffer objects, so new contents written to a buffer show
    // up in each.
    m_vertexBuffer = other.m_vertexBuffer;
    m_indexBuffer = other.m_indexBuffer;
}

Mesh::~Mesh() = default;

std::size_t Mesh::GetHeldBytes() const
{
    // Counts capacity, not size: room reserved for 100 positions counts in full even if 3 are
    // used. For effects only the pointer slots are counted, not the objects behind them.
    auto bytes = [](const auto& array) { return array.capacity() * sizeof(array[0]); };
    return sizeof(Mesh) + bytes(m_drawRanges) + bytes(m_positions) + bytes(m_transformedPositions) + bytes(m_normals) +
           bytes(m_transformedNormals) + bytes(m_colors) + bytes(m_secondaryColors) + bytes(m_texCoords) +
           bytes(m_indices) + bytes(m_effects);
}

Core::Object* Mesh::Clone()
{
    return VW_NEW(Engine_Mesh) Mesh(*this);
}

void Mesh::Clear()
{
    // Clearing a vector keeps its capacity, so refilling to the same size allocates nothing.
    // ReleaseLists is the separate step that trims memory.
    m_drawRanges.clear();
    m_positions.clear();
    m_transformedPositions.clear();
    m_normals.clear();
    m_transformedNormals.clear();
    m_colors.clear();
    m_secondaryColors.clear();
    m_texCoords.clear();
    m_indices.clear();
    m_effects.clear();
}

void Mesh::ReleaseLists()
{
    // shrink_to_fit is a request that the standard library may decline.
    m_positions.shrink_to_fit();
    m_transformedPositions.shrink_to_fit();
    m_normals.shrink_to_fit();
    m_transformedNormals.shrink_to_fit();
    m_colors.shrink_to_fit();
    m_secondaryColors.shrink_to_fit();
    m_texCoords.shrink_to_fit();
    m_indices.shrink_to_fit();
}

void Mesh::AddEffect(Renderer::Effect* effect)
{
    m_effects.emplace_back(effect);
}

const MeshDrawRange* Mesh::GetDrawRange(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_drawRanges.size())
        return nullptr;
    // The pointer leads into the vector, so adding a range or calling Clear can invalidate it.
    return &m_drawRanges[static_cast<std::size_t>(index)];
}

void Mesh::SetVertexBuffer(Renderer::BufferObject* buffer)
{
    m_vertexBuffer = buffer;
}

void Mesh::SetIndexBuffer(Renderer::BufferObject* buffer)
{
    m_indexBuffer = buffer;
}

void Mesh::BindArrays(Renderer::IRenderer& renderer) const
{
    // The transformed list wins as soon as it has one element; its length is not compared with the
    // source list, so whoever fills it must supply every vertex the draw uses.
    if (!m_transformedPositions.empty())
        renderer.SetVertexArray(m_transformedPositions.data());
    else
        renderer.SetVertexArray(m_positions.empty() ? nullptr : m_positions.data());

    renderer.SetIndexArray32(m_indices.empty() ? nullptr : m_indices.data());

    if (!m_transformedNormals.empty())
        renderer.SetNormalArray(m_transformedNormals.data());
    else if (!m_normals.empty())
        renderer.SetNormalArray(m_normals.data());
    else
        renderer.SetNormalArray(nullptr);

    // Empty lists are bound as null so that arrays from an earlier mesh are not picked up.
    renderer.SetColorArray(m_colors.empty() ? nullptr : m_colors.data());
    renderer.SetSecondaryColorArray(m_secondaryColors.empty() ? nullptr : m_secondaryColors.data());
    renderer.SetTexCoordArray(0, m_texCoords.empty() ? nullptr : m_texCoords.data());
    renderer.SetPrimitiveKind(m_primitiveKind);
}

void Mesh::UnbindArrays(Renderer::IRenderer& renderer)
{
    renderer.SetVertexArray(nullptr);
    renderer.SetIndexArray32(nullptr);
    renderer.SetNormalArray(nullptr);
    renderer.SetColorArray(nullptr);
    renderer.SetSecondaryColorArray(nullptr);
    renderer.SetTexCoordArray(0, nullptr);
}

} // namespace Engine
