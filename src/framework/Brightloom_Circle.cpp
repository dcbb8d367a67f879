/*
 * Shows a circle outline by hanging an engine circle under the object's scene node. The
 * constructor with a radius, SetRadius and Load build that engine circle, and ApplyColor passes
 * the object's opacity and modulation colour on to it. A default-constructed object has none, so
 * the code here tests the pointer before using it.
 */
#include "framework/Brightloom_Circle.h"

#include "core/Core_File.h"
#include "engine/Engine_Circle.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_ScriptClones.h"

namespace Brightloom {

namespace {

VW_REGISTER_CLASS_NAMED(s_circleRegistration, &Circle::Create, "Brightloom::Circle");

// Shared by building and resizing, so a resized circle is tessellated with the same step as a new
// one.
constexpr int kTessellationStep = 5;

} // namespace

Circle::Circle(float radius) : m_radius(radius)
{
    CreateEngineCircle();
}

Circle::Circle(const Circle& source) : GameObject(source), m_radius(source.m_radius)
{
    // The copy gets its own clone under its own node; a source without an engine circle gives a
    // copy without one.
    if (source.m_engineCircle) {
        m_engineCircle = static_cast<Engine::Circle*>(source.m_engineCircle->Clone());
        GetNode()->AddChild(m_engineCircle);
    }
}

Circle::~Circle() = default;

Core::Object* Circle::Create()
{
    return VW_NEW(Brightloom_Circle) Circle();
}

Core::Object* Circle::Clone()
{
    return CopyUnlessRefused([this] { return VW_NEW(Brightloom_Circle) Circle(*this); });
}

void Circle::CreateEngineCircle()
{
    // The old child has to leave the node before the pointer is replaced, or the node would keep
    // both outlines.
    if (m_engineCircle)
        GetNode()->RemoveChild(m_engineCircle);
    m_engineCircle = VW_NEW(Brightloom_Circle) Engine::Circle(m_radius, kTessellationStep);
    GetNode()->AddChild(m_engineCircle);
}

void Circle::SetRadius(float radius)
{
    m_radius = radius;
    if (m_engineCircle)
        m_engineCircle->Tessellate(radius, kTessellationStep);
    else
        CreateEngineCircle();
}

void Circle::ApplyColor(float dt)
{
    (void)dt;
    if (!m_engineCircle)
        return;
    m_engineCircle->SetOpacity(GetOpacity());
    m_engineCircle->SetModulationColor(GetModulationColor());
}

void Circle::Save(Core::File& file)
{
    GameObject::Save(file);
    SaveCircleFields(file);
}

void Circle::Load(Core::File& file)
{
    GameObject::Load(file);
    LoadCircleFields(file);
}

void Circle::SaveCircleFields(Core::File& file)
{
    file.WriteFloat(m_radius);
}

void Circle::LoadCircleFields(Core::File& file)
{
    float radius = 0.0f;
    // A failed read keeps the previous radius and engine circle.
    if (!file.ReadFloat(radius))
        return;
    m_radius = radius;
    CreateEngineCircle();
    SetVisible(GetVisible());
}

} // namespace Brightloom
