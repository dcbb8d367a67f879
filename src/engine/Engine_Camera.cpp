/*
 * Switches the renderer to a camera's rectangle and projection and puts the former state back
 * afterwards. Viewport::Apply saves what Restore needs, and Camera::ApplyProjection saves what
 * RestoreProjection needs. Each object has room for one saved state, so a pair must be closed
 * before the same object opens it again. Update takes over the parent's world transformation, from
 * which ApplyProjection derives the frustum and the view matrix. DrawBackground and
 * SubmitToRenderQueue do not draw directly but push records onto the current render queue.
 */
#include "engine/Engine_Camera.h"

#include "engine/Engine_TransformationGroup.h"
#include "engine/Internal_RenderQueue.h"
#include "renderer/Renderer_TextureCache.h"

namespace Engine {

namespace {
// Twelve triangles over eight shared corners. The frustum mesh puts frustum corner i at vertex i,
// so this table depends on the corner order of Math::Frustum.
constexpr std::uint32_t kBoxIndices[36] = {
    0, 1, 5, 0, 5, 4, 3, 2, 1, 3, 1, 0, 3, 6, 2, 3, 7, 6,
    5, 6, 4, 4, 6, 7, 0, 7, 3, 0, 4, 7, 2, 6, 1, 6, 5, 1,
};
}

// ---------------------------------------------------------------------------------------------
// Viewport

Viewport::Viewport(int xValue, int yValue, int widthValue, int heightValue, int extra)
    : x(xValue), y(yValue), width(widthValue), height(heightValue), m_extra(extra)
{
    // A placeholder until the first Apply; calling Restore before that would set this zero-sized
    // viewport.
    m_savedViewport = Renderer::ViewportParameters{0, 0, 0, 0, 0.0f, 1.0f};
}

Viewport::~Viewport()
{
}

void Viewport::SetBackground(const Core::String& fileName)
{
    Core::Ptr<Renderer::ITexture> texture = Renderer::GetTexture(std::string(fileName.data(), fileName.size()), false);
    m_background = texture.Get();
}

void Viewport::Apply(Renderer::IRenderer& renderer)
{
    // The old state has to be read before the calls below replace it. A second Apply without a
    // Restore would save this viewport's own rectangle and lose the outer one.
    m_savedViewport = renderer.GetViewport();
    renderer.GetScissor(m_savedScissor);
    renderer.SetViewport(Renderer::ViewportParameters{x, y, width, height, 0.0f, 1.0f});
    Renderer::ScissorState scissor;
    scissor.x = x;
    scissor.y = y;
    scissor.width = width;
    scissor.height = height;
    scissor.enabled = true;
    renderer.SetScissor(scissor);
}

void Viewport::Restore(Renderer::IRenderer& renderer)
{
    renderer.SetViewport(m_savedViewport);
    renderer.SetScissor(m_savedScissor);
}

void Viewport::Clear(Renderer::IRenderer& renderer)
{
    renderer.Clear(m_clearColor, 1.0f, 0);
}

void Viewport::ClearColorBuffer(Renderer::IRenderer& renderer)
{
    renderer.ClearColorBuffer(m_clearColor);
}

void Viewport::DrawBackground()
{
    if (!m_background)
        return;
    RenderQueue* queue = RenderQueue::GetCurrent();
    if (!queue)
        return;
    // The quad covers the viewport's own rectangle: x 10, y 20, width 100 and height 50 give
    // corners (10, 20), (110, 20), (110, 70) and (10, 70).
    TextRenderContext record;
    const float left = static_cast<float>(x);
    const float bottom = static_cast<float>(y);
    const float right = static_cast<float>(x + width);
    const float top = static_cast<float>(y + height);
    record.corners[0] = Math::Vector3D(left, bottom, 0.0f);
    record.corners[1] = Math::Vector3D(right, bottom, 0.0f);
    record.corners[2] = Math::Vector3D(right, top, 0.0f);
    record.corners[3] = Math::Vector3D(left, top, 0.0f);
    // Pairs in the order of the corners above: (0, 0) belongs to left bottom and (1, 1) to right
    // top. Reordering one list without the other would twist or flip the image.
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int i = 0; i < 8; ++i)
        record.texCoords[i] = uv[i];
    record.color = Math::Color(1.0f, 1.0f, 1.0f, 1.0f);
    record.texture = m_background;
    queue->PushTextRenderContext(record);
}

// ---------------------------------------------------------------------------------------------
// Camera

Camera::Camera(float fieldOfView, float nearPlane, float farPlane)
    : m_fieldOfView(fieldOfView), m_near(nearPlane), m_far(farPlane)
{
    m_effect = Renderer::CreateBlendedEffect().Get();

    Math::Box box;
    const Math::Vector3D cube[8] = {
        {1.0f, 1.0f, 1.0f},   {-1.0f, 1.0f, 1.0f},   {-1.0f, 1.0f, -1.0f},   {1.0f, 1.0f, -1.0f},
        {1.0f, -1.0f, 1.0f},  {-1.0f, -1.0f, 1.0f},  {-1.0f, -1.0f, -1.0f},  {1.0f, -1.0f, -1.0f},
    };
    for (int i = 0; i < 8; ++i)
        box.corners[i] = cube[i];
    m_boundingVolume.SetLocalBox(box);
    // SetLocalBox has set both boxes to the cube of half-size 1; this scales only the world box,
    // to half-size 10. The first Update replaces it with the local cube under the camera's world
    // transformation.
    m_boundingVolume.Transform(Math::Matrix4x4::Scaling(10.0f, 10.0f, 10.0f));

    Mesh* mesh = VW_NEW(Engine_Camera) Mesh();
    m_frustumMesh = mesh;
    mesh->AddDrawRange(MeshDrawRange{0, 35, -1, true});
    for (int i = 0; i < 8; ++i) {
        // The values here do not last, but the eight vertices and colours must exist, because
        // RefreshFrustumMesh overwrites them by index.
        mesh->AddVertex(Math::Vector3D(0.0f, 0.0f, 0.0f));
        mesh->AddColor(Math::Vector4D(0.0f, 0.0f, 0.0f, 1.0f));
    }
    for (std::uint32_t index : kBoxIndices)
        mesh->AddIndex(index);
    RefreshFrustumMesh();
}

Camera::Camera(const Camera& other)
    : Node(other),
      m_fieldOfView(other.m_fieldOfView),
      m_savedProjection(other.m_savedProjection),
      m_savedView(other.m_savedView),
      m_frustum(other.m_frustum),
      m_drawFrustum(other.m_drawFrustum),
      m_near(other.m_near),
      m_far(other.m_far)
{
    // The effect is shared with the other camera, while the mesh is cloned: RefreshFrustumMesh
    // writes this camera's own frustum into it.
    m_effect = other.m_effect;
    if (other.m_frustumMesh)
        m_frustumMesh = static_cast<Mesh*>(other.m_frustumMesh->Clone());
}

Camera::~Camera()
{
}

Core::Object* Camera::Clone()
{
    return VW_NEW(Engine_Camera) Camera(*this);
}

float Camera::AspectRatio(int width, int height)
{
    // A height of 0 counts as 1 to avoid dividing by zero: 800 by 0 gives 800, and 800 by 600
    // gives about 1.33.
    return static_cast<float>(width) / static_cast<float>(height == 0 ? 1 : height);
}

// Takes the same steps as ApplyProjection but fills the caller's frustum, leaving m_frustum and
// the renderer as they are.
void Camera::ComputeFrustum(Math::Frustum& frustum, int width, int height) const
{
    frustum.SetProjection(Math::Matrix4x4::Perspective(m_fieldOfView, AspectRatio(width, height), m_near, m_far));
    frustum.Transform(m_worldTransformation);
}

void Camera::ApplyProjection(Renderer::IRenderer& renderer, int width, int height)
{
    const Math::Matrix4x4 projection = Math::Matrix4x4::Perspective(m_fieldOfView, AspectRatio(width, height), m_near, m_far);
    m_frustum.SetProjection(projection);
    m_frustum.Transform(m_worldTransformation);
    // Both matrices must be saved before the setters below replace them, or RestoreProjection
    // would bring back this camera's own.
    m_savedProjection = renderer.GetProjectionMatrix();
    m_savedView = renderer.GetViewMatrix();
    renderer.SetProjectionMatrix(projection);
    // The view matrix undoes the camera's placement: an unrotated camera at (0, 0, 10) sees the
    // world origin at (0, 0, -10).
    renderer.SetViewMatrix(Math::Inverse(m_worldTransformation));
}

void Camera::RestoreProjection(Renderer::IRenderer& renderer)
{
    renderer.SetProjectionMatrix(m_savedProjection);
    renderer.SetViewMatrix(m_savedView);
}

void Camera::RefreshFrustumMesh()
{
    if (!m_frustumMesh)
        return;
    for (int i = 0; i < 8; ++i) {
        m_frustumMesh->SetPosition(static_cast<std::size_t>(i), m_frustum.corners[i]);
        m_frustumMesh->SetColor(static_cast<std::size_t>(i), Math::Vector4D(1.0f, 1.0f, 1.0f, 0.5f));
    }
}

void Camera::Update(float dt)
{
    RunDelegateAndControllers(dt);
    // A parent's transformation replaces the camera's own entirely; without a parent the camera
    // keeps the one it has. This has to come before the bounds are transformed, and those before
    // they are merged, or the parent would receive the box of an earlier position.
    if (m_parent)
        m_worldTransformation = m_parent->GetWorldTransformation();
    m_boundingVolume.Transform(m_worldTransformation);
    MergeBoundsIntoParent();
}

void Camera::SubmitToRenderQueue()
{
    if (m_drawBoundingVolume)
        SubmitBoundingVolume(m_boundingVolume, m_effect.Get());
    if (m_drawFrustum) {
        RenderQueue* queue = RenderQueue::GetCurrent();
        if (!queue)
            return;
        // Update and ComputeFrustum leave m_frustum alone, so the mesh shows the frustum of the
        // last ApplyProjection. Refreshing here means the vertices are rewritten only when the
        // frustum is actually submitted.
        RefreshFrustumMesh();
        RenderItem item;
        item.effect = m_effect;
        item.mesh = m_frustumMesh;
        item.rangeIndex = 0;
        item.primitiveKind = Renderer::kTriangles;
        queue->PushRenderItem(item);
    }
}

} // namespace Engine
