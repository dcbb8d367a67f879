/*
 * Draws one straight segment by keeping an engine lines node under the game object's own node.
 * That node is the only place the end points are stored, so setters, getters and saving all go
 * through it. A line from the registry has no such node until Load reads two points and builds
 * one.
 */
#include "framework/Brightloom_Line.h"

#include "core/Core_File.h"
#include "engine/Engine_Lines.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_ScriptClones.h"
#include "math/Math_Serialization.h"

namespace Brightloom {

namespace {

VW_REGISTER_CLASS_NAMED(s_lineRegistration, &Line::Create, "Brightloom::Line");

// Segment points have z = 0, so (3, 4) is stored as (3, 4, 0) and the getters drop the z again.
Math::Vector3D InPlane(const Math::Point2D& point)
{
    return Math::Vector3D(point.x, point.y, 0.0f);
}

} // namespace

Line::Line(const Math::Point2D& start, const Math::Point2D& end)
{
    CreateEngineLines(start, end);
}

Line::Line(const Line& source) : GameObject(source)
{
    if (source.m_engineLines) {
        m_engineLines = static_cast<Engine::Lines*>(source.m_engineLines->Clone());
        GetNode()->AddChild(m_engineLines);
    }
}

Line::~Line() = default;

Core::Object* Line::Create()
{
    return VW_NEW(Brightloom_Line) Line();
}

Core::Object* Line::Clone()
{
    return CopyUnlessRefused([this] { return VW_NEW(Brightloom_Line) Line(*this); });
}

void Line::CreateEngineLines(const Math::Point2D& start, const Math::Point2D& end)
{
    // On a repeated call, the old segment must leave the node before the pointer is overwritten,
    // or it would stay attached beside the new one.
    if (m_engineLines)
        GetNode()->RemoveChild(m_engineLines);
    m_engineLines = VW_NEW(Brightloom_Line) Engine::Lines();
    m_engineLines->AddSegment(InPlane(start), InPlane(end));
    GetNode()->AddChild(m_engineLines);
}

void Line::SetStart(const Math::Point2D& point)
{
    // Without a segment the point is dropped, not kept for later.
    if (m_engineLines)
        m_engineLines->SetSegmentStart(0, InPlane(point));
}

void Line::SetEnd(const Math::Point2D& point)
{
    if (m_engineLines)
        m_engineLines->SetSegmentEnd(0, InPlane(point));
}

Math::Point2D Line::GetStart() const
{
    if (!m_engineLines)
        return Math::Point2D();
    const Math::Vector3D p = m_engineLines->GetSegmentStart(0);
    return Math::Point2D(p.x, p.y);
}

Math::Point2D Line::GetEnd() const
{
    if (!m_engineLines)
        return Math::Point2D();
    const Math::Vector3D p = m_engineLines->GetSegmentEnd(0);
    return Math::Point2D(p.x, p.y);
}

void Line::ApplyColor(float dt)
{
    (void)dt;
    if (!m_engineLines)
        return;
    m_engineLines->SetOpacity(GetOpacity());
    m_engineLines->SetModulationColor(GetModulationColor());
}

void Line::Save(Core::File& file)
{
    GameObject::Save(file);
    SaveLineFields(file);
}

void Line::Load(Core::File& file)
{
    GameObject::Load(file);
    LoadLineFields(file);
}

void Line::SaveLineFields(Core::File& file)
{
    // A line without a segment writes two default points, so it comes back from Load with a
    // segment.
    const Math::Point2D start = GetStart();
    const Math::Point2D end = GetEnd();
    Math::Write(file, start);
    Math::Write(file, end);
}

void Line::LoadLineFields(Core::File& file)
{
    Math::Point2D start;
    Math::Point2D end;
    // Both points must be read before anything changes; a failed read keeps the current segment.
    if (!Math::Read(file, start) || !Math::Read(file, end))
        return;
    CreateEngineLines(start, end);
    SetVisible(GetVisible());
}

} // namespace Brightloom
