/*
 * Draws a circle outline as line segments. The constructor tessellates the vertex pairs once, and
 * Update takes over the parent's world matrix. Render then hands vertices, colour and opacity to
 * SubmitLineList, which queues them for any node that draws lines.
 */
#include "engine/Engine_Circle.h"

#include "engine/Internal_RenderQueue.h"

namespace Engine {

void SubmitLineList(const Node& node, const std::vector<Math::Vector3D>& vertices, const Math::Color& color,
                    float opacity)
{
    if (!node.GetVisible() || vertices.empty())
        return;
    RenderQueue* queue = RenderQueue::GetCurrent();
    if (!queue)
        return;
    RenderItem item;
    item.worldTransformation = node.GetWorldTransformation();
    // The opacity replaces the colour's own alpha, which is dropped.
    item.color = Math::Color(color.r, color.g, color.b, opacity);
    // The item holds a pointer into the caller's vector: growing or destroying that vector while
    // the item is in use would leave it dangling.
    item.vertices = vertices.data();
    item.vertexCount = static_cast<int>(vertices.size());
    item.primitiveKind = Renderer::kLines;
    item.overlay = node.GetOverlay();
    queue->PushRenderItem(item);
}

Circle::Circle(float radius, int step)
{
    Tessellate(radius, step);
}

Circle::Circle(const Circle& other)
    : Node(other), m_vertices(other.m_vertices), m_color(other.m_color), m_opacity(other.m_opacity)
{
}

Core::Object* Circle::Clone()
{
    return VW_NEW(Engine_Circle) Circle(*this);
}

void Circle::Tessellate(float radius, int step)
{
    // A step of 0 or less would never reach 360 degrees.
    if (step < 1)
        step = 1;
    m_vertices.clear();
    // Step 5 gives 73 passes and 146 vertices; step 7 gives 52 passes, ends at 357 degrees and
    // leaves the outline open.
    m_vertices.reserve(static_cast<std::size_t>(2 * (360 / step + 1)));
    const Math::Vector3D start(radius, 0.0f, 0.0f);
    Math::Vector3D previous = start;
    // A 64-bit angle cannot overflow when step is close to the int limit.
    for (long long angle = 0; angle <= 360; angle += step) {
        const Math::Vector3D next = Math::Matrix4x4::RotationZ(static_cast<float>(angle)) * start;
        m_vertices.push_back(previous);
        m_vertices.push_back(next);
        previous = next;
    }
}

void Circle::Update(float dt)
{
    (void)dt;
    if (m_parent)
        m_parent->GetWorldMatrix(m_worldTransformation);
}

void Circle::Render(const Math::Frustum& frustum)
{
    (void)frustum;
    SubmitToRenderQueue();
}

void Circle::SubmitToRenderQueue()
{
    SubmitLineList(*this, m_vertices, m_color, m_opacity);
}

} // namespace Engine
