/*
 * Keeps segments as consecutive vertex pairs in one flat list and queues that list through
 * SubmitLineList. Update copies the parent's world matrix, so it has to run before Render for the
 * lines to follow a parent that moved. Existing segments are edited in place, by index.
 */
#include "engine/Engine_Lines.h"

#include "engine/Engine_Circle.h"

namespace Engine {

Lines::Lines(const Lines& other) : Node(other), m_vertices(other.m_vertices) {}

Core::Object* Lines::Clone()
{
    return VW_NEW(Engine_Lines) Lines(*this);
}

void Lines::AddSegment(const Math::Vector3D& start, const Math::Vector3D& end)
{
    m_vertices.push_back(start);
    m_vertices.push_back(end);
}

void Lines::SetSegmentStart(int i, const Math::Vector3D& point)
{
    // Segment i owns vertices 2i and 2i + 1: segment 3 starts at vertex 6 and ends at vertex 7.
    if (i >= 0 && i < GetSegmentCount())
        m_vertices[static_cast<std::size_t>(2 * i)] = point;
}

Math::Vector3D Lines::GetSegmentStart(int i) const
{
    if (i < 0 || i >= GetSegmentCount())
        return Math::Vector3D();
    return m_vertices[static_cast<std::size_t>(2 * i)];
}

void Lines::SetSegmentEnd(int i, const Math::Vector3D& point)
{
    if (i >= 0 && i < GetSegmentCount())
        m_vertices[static_cast<std::size_t>(2 * i + 1)] = point;
}

Math::Vector3D Lines::GetSegmentEnd(int i) const
{
    if (i < 0 || i >= GetSegmentCount())
        return Math::Vector3D();
    return m_vertices[static_cast<std::size_t>(2 * i + 1)];
}

void Lines::Update(float dt)
{
    (void)dt;
    if (m_parent)
        m_parent->GetWorldMatrix(m_worldTransformation);
}

void Lines::Render(const Math::Frustum& frustum)
{
    (void)frustum;
    SubmitToRenderQueue();
}

void Lines::SubmitToRenderQueue()
{
    SubmitLineList(*this, m_vertices, m_color, m_opacity);
}

} // namespace Engine
