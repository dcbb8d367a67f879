/*
 * Keeps eight box corners in local and in world space and builds a coloured cube mesh to show them
 * on demand. Transform recomputes the world corners from the local ones, so whatever MergeInto
 * added to the world box is lost at the next Transform and must be merged again. UpdateDebugMesh
 * and GetDebugMesh both reach the mesh through MakeDebugMesh, which works from the stored colour
 * and the flag that SetLocalBox leaves.
 */
#include "engine/Engine_BoundingVolume.h"

#include "core/Core_Random.h"
#include "engine/Engine_Mesh.h"

namespace Engine {

namespace {
// Twelve triangles over the corner order of Math::Box.
constexpr std::uint32_t kCubeIndices[36] = {
    0, 1, 5, 0, 5, 4, 3, 2, 1, 3, 1, 0, 3, 6, 2, 3, 7, 6,
    5, 6, 4, 4, 6, 7, 0, 7, 3, 0, 4, 7, 2, 6, 1, 6, 5, 1,
};
}

BoundingVolume::BoundingVolume()
{
    // Separate statements fix the order of the three draws; as arguments of one call their order
    // would be unspecified.
    const float red = Core::DrawRandomUnit();
    const float green = Core::DrawRandomUnit();
    const float blue = Core::DrawRandomUnit();
    CreateDebugMesh(Math::Color(red, green, blue, 0.5f));
}

BoundingVolume::BoundingVolume(const BoundingVolume& other)
    : m_worldBox(other.m_worldBox),
      m_localBox(other.m_localBox),
      m_debugColor(other.m_debugColor),
      m_debugShowsLocalBox(other.m_debugShowsLocalBox)
{
    // ShowWorldBox rewrites vertices in place, so two volumes sharing one mesh would overwrite
    // each other's box.
    if (other.m_debugMesh)
        m_debugMesh = static_cast<Mesh*>(other.m_debugMesh->Clone());
}

BoundingVolume::~BoundingVolume()
{
}

void BoundingVolume::Transform(const Math::Matrix4x4& matrix)
{
    for (int i = 0; i < 8; ++i)
        m_worldBox.corners[i] = matrix * m_localBox.corners[i];
}

void BoundingVolume::MergeInto(const BoundingVolume& other)
{
    m_worldBox = Math::MergeBoxes(m_worldBox, other.m_worldBox, 0.0f);
}

void BoundingVolume::SetLocalBox(const Math::Box& box)
{
    m_localBox = box;
    m_worldBox = box;
    // ShowWorldBox needs an existing mesh. Without one, the flag makes MakeDebugMesh start from
    // the local corners.
    if (m_debugMesh)
        ShowWorldBox();
    else
        m_debugShowsLocalBox = true;
}

void BoundingVolume::CreateDebugMesh(const Math::Color& color)
{
    // Dropping the old mesh makes the next MakeDebugMesh build one in the new colour.
    m_debugMesh = nullptr;
    m_debugColor = color;
    m_debugShowsLocalBox = false;

    const Math::Vector3D cube[8] = {
        {5.0f, 5.0f, 5.0f},   {-5.0f, 5.0f, 5.0f},   {-5.0f, 5.0f, -5.0f},   {5.0f, 5.0f, -5.0f},
        {5.0f, -5.0f, 5.0f},  {-5.0f, -5.0f, 5.0f},  {-5.0f, -5.0f, -5.0f},  {5.0f, -5.0f, -5.0f},
    };
    for (int i = 0; i < 8; ++i)
        m_localBox.corners[i] = cube[i];
    m_worldBox = m_localBox;
}

Mesh& BoundingVolume::MakeDebugMesh()
{
    if (m_debugMesh)
        return *m_debugMesh;
    Mesh* mesh = VW_NEW(Engine_BoundingVolume) Mesh();
    m_debugMesh = mesh;
    mesh->AddDrawRange(MeshDrawRange{0, 35, -1, true});
    const Math::Color& color = m_debugColor;
    for (int i = 0; i < 8; ++i) {
        mesh->AddVertex(m_debugShowsLocalBox ? m_localBox.corners[i] : Math::Vector3D(0.0f, 0.0f, 0.0f));
        mesh->AddColor(Math::Vector4D(color.r, color.g, color.b, color.a));
    }
    for (std::uint32_t index : kCubeIndices)
        mesh->AddIndex(index);
    return *mesh;
}

void BoundingVolume::ShowWorldBox()
{
    // Vertex i was added for corner i, so the index list stays valid while only positions change.
    for (int i = 0; i < 8; ++i)
        m_debugMesh->SetPosition(static_cast<std::size_t>(i), m_worldBox.corners[i]);
}

void BoundingVolume::UpdateDebugMesh()
{
    MakeDebugMesh();
    ShowWorldBox();
}

Core::Ptr<Mesh> BoundingVolume::GetDebugMesh()
{
    return Core::Ptr<Mesh>(&MakeDebugMesh());
}

} // namespace Engine
