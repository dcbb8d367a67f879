/*
 * Draws a fixed budget of particles as one mesh of camera-facing quads. The constructor lays out
 * six vertices per particle once; after that, each submission that passes the visibility checks
 * rebuilds positions and colours from the particle values and pushes a single item to the current
 * render queue. The quads depend on the view matrix, so they are rebuilt for every viewport that
 * draws them. Placement comes from the parent's world matrix, fetched at submission, not from the
 * node's own.
 */
#include "engine/Engine_ParticleSystem.h"

#include <algorithm>

#include "engine/Engine_SceneGraph.h"
#include "renderer/Renderer_Measures.h"
#include "engine/Internal_RenderQueue.h"
#include "math/Math_ClassifyResult.h"
#include "renderer/Renderer_IRenderer.h"

namespace Engine {

ParticleSystem::ParticleSystem(Core::Ptr<Renderer::ITexture> texture, int budget)
    : m_particles(static_cast<std::size_t>(std::max(budget, 0)))
{
    m_texture = texture.Get();
    if (m_texture) {
        m_textureWidth = static_cast<float>(m_texture->GetWidth());
        m_textureHeight = static_cast<float>(m_texture->GetHeight());
    }
    const std::size_t count = m_particles.size();
    Mesh* mesh = VW_NEW(Engine_ParticleSystem) Mesh();
    m_mesh = mesh;
    // Index of the last vertex, inclusive: 10 particles give 59, and an empty budget gives -1.
    const std::int64_t last = static_cast<std::int64_t>(count) * 6 - 1;
    mesh->AddDrawRange(MeshDrawRange{0, static_cast<std::int32_t>(last), -1, true});
    mesh->ReserveVertices(count * 6);
    mesh->ReserveColors(count * 6);
    mesh->ReserveTexCoords(count * 6);
    // The corners run in the same order as the quad in BuildBillboards; changing one without the
    // other would scramble the image.
    const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};
    for (std::size_t i = 0; i < count; ++i) {
        for (int k = 0; k < 6; ++k) {
            mesh->AddVertex(Math::Vector3D(0.0f, 0.0f, 0.0f));
            mesh->AddColor(Math::Vector4D(1.0f, 1.0f, 1.0f, 1.0f));
            // Triangles share no vertices, so particle 1 owns vertices 6 to 11, and corner k of
            // particle i is found at i * 6 + k.
            mesh->AddIndex(static_cast<std::uint32_t>(i * 6 + static_cast<std::size_t>(k)));
            mesh->AddTexCoord(uv[k][0], uv[k][1]);
        }
    }
}

ParticleSystem::ParticleSystem(const ParticleSystem& other)
    : Node(other),
      m_particles(other.m_particles),
      m_blendSource(other.m_blendSource),
      m_blendDestination(other.m_blendDestination),
      m_textureWidth(other.m_textureWidth),
      m_textureHeight(other.m_textureHeight),
      m_useLocalCoordinates(other.m_useLocalCoordinates)
{
    m_texture = other.m_texture;
    // The vertices are rewritten at submission, so two systems sharing one mesh would overwrite
    // each other's quads.
    if (other.m_mesh)
        m_mesh = static_cast<Mesh*>(other.m_mesh->Clone());
}

ParticleSystem::~ParticleSystem()
{
}

Core::Object* ParticleSystem::Clone()
{
    return VW_NEW(Engine_ParticleSystem) ParticleSystem(*this);
}

void ParticleSystem::Update(float dt)
{
    // Replaces the base update entirely: controllers do not run, the world matrix stays as it was
    // and no bounds reach the parent.
    if (m_updateDelegate)
        m_updateDelegate(Core::Ptr<Node>(this), dt);
}

void ParticleSystem::Render(const Math::Frustum& frustum)
{
    (void)frustum;
    SubmitToRenderQueue();
}

void ParticleSystem::SetBoundingBoxSize(float size)
{
    const float h = size / 2.0f;
    Math::Box box;
    const Math::Vector3D corners[8] = {
        {h, h, 0.0f},  {-h, h, 0.0f},  {-h, h, -1.0f},  {h, h, -1.0f},
        {h, -h, 0.0f}, {-h, -h, 0.0f}, {-h, -h, -1.0f}, {h, -h, -1.0f},
    };
    for (int i = 0; i < 8; ++i)
        box.corners[i] = corners[i];
    box.centre = Math::Vector3D(0.0f, 0.0f, -0.5f);
    m_boundingVolume.SetLocalBox(box);
}

void ParticleSystem::GetWorldBoundingBox(Math::Box& out)
{
    Math::Matrix4x4 parentWorld;
    if (m_parent)
        m_parent->GetWorldMatrix(parentWorld);
    // The world box is refreshed on request, so the answer follows the parent's matrix even when
    // nothing has been submitted.
    m_boundingVolume.Transform(parentWorld);
    out = m_boundingVolume.GetWorldBox();
}

void ParticleSystem::BuildBillboards(const Math::Matrix4x4& viewMatrix)
{
    // The inverse view matrix holds the camera's orientation in the world. Only its 3x3 part is
    // copied, so quads turn to the camera without being moved to its position.
    Math::Matrix4x4 inverseView = viewMatrix;
    inverseView.Invert();
    Math::Matrix4x4 billboard;
    for (int index : {0, 1, 2, 4, 5, 6, 8, 9, 10})
        billboard.m[index] = inverseView.m[index];
    const bool savings = Renderer::AreFrameSavingsOn();

    for (std::size_t i = 0; i < m_particles.size(); ++i) {
        const Particle& particle = m_particles[i];
        // Applied from right to left: the quad is spun in its own plane, turned to the camera,
        // then moved to the particle. In another order the spin or the turn would also swing the
        // particle's position.
        const Math::Matrix4x4 placement = Math::Matrix4x4::Translation(particle.x, particle.y, particle.z) * billboard *
                                          Math::Matrix4x4::RotationZ(particle.rotation);
        // A texture 64 pixels wide at scaleX 0.5 gives hw = 16, so a quad 32 units wide. Without a
        // texture both sizes are 0 and the quad collapses to a point.
        const float hw = 0.5f * m_textureWidth * particle.scaleX;
        const float hh = 0.5f * m_textureHeight * particle.scaleY;
        const Math::Vector3D quad[6] = {{-hw, -hh, 0.0f}, {hw, -hh, 0.0f}, {hw, hh, 0.0f},
                                        {hw, hh, 0.0f},   {-hw, hh, 0.0f}, {-hw, -hh, 0.0f}};
        // A particle faded out draws no pixel (the particle effect's alpha test drops every
        // fragment), yet its quad would cost the rasterizer its whole area: with the savings on
        // it shrinks to its centre, where it covers none.
        const bool faded = savings && particle.a <= 0.0f;
        const Math::Vector4D color(particle.r, particle.g, particle.b, particle.a);
        for (std::size_t k = 0; k < 6; ++k) {
            m_mesh->SetPosition(i * 6 + k, placement * (faded ? Math::Vector3D() : quad[k]));
            m_mesh->SetColor(i * 6 + k, color);
        }
    }
}

void ParticleSystem::SubmitToRenderQueue()
{
    if (!m_visible)
        return;
    RenderQueue* queue = RenderQueue::GetCurrent();
    if (!queue || !m_mesh)
        return;
    Math::Matrix4x4 parentWorld;
    if (m_parent)
        m_parent->GetWorldMatrix(parentWorld);
    // Culling comes before BuildBillboards, so a system out of view costs no vertex work. Overlay
    // systems skip the test.
    if (!m_overlay) {
        m_boundingVolume.Transform(parentWorld);
        SceneGraph* sceneGraph = SceneGraph::GetCurrent();
        if (sceneGraph && sceneGraph->GetFrustum().ClassifyBox(m_boundingVolume.GetWorldBox()) == Math::ClassifyOutside)
            return;
    }
    Renderer::IRenderer* renderer = queue->GetRenderer();
    BuildBillboards(renderer ? renderer->GetViewMatrix() : Math::Matrix4x4());

    RenderItem item;
    item.mesh = m_mesh;
    item.texture = m_texture;
    item.rangeIndex = 0;
    item.primitiveKind = Renderer::kTriangles;
    item.particleBlending = true;
    item.sourceBlend = m_blendSource;
    item.destinationBlend = m_blendDestination;
    item.overlay = m_overlay;
    // Local particles follow the parent's whole matrix. Otherwise their positions are used as they
    // stand, and only element 14 of the parent's matrix is carried over.
    if (m_useLocalCoordinates) {
        item.worldTransformation = parentWorld;
    } else {
        item.worldTransformation = Math::Matrix4x4();
        item.worldTransformation.m[14] = parentWorld.m[14];
    }
    queue->PushRenderItem(item);
}

std::size_t ParticleSystem::GetHeldBytes() const
{
    return sizeof(ParticleSystem) + m_particles.capacity() * sizeof(Particle) + (m_mesh ? m_mesh->GetHeldBytes() : 0);
}

} // namespace Engine
