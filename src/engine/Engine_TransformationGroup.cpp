/*
 * Places a subtree of the scene by one local matrix and can draw its bounding volume. Update lets
 * the delegate and controllers run, combines the parent's world matrix with the local one, then
 * passes on to the bounds and children, which depend on the result. The drawing path pushes just
 * the bounding volume, through an effect made on demand.
 */
#include "engine/Engine_TransformationGroup.h"

#include "core/Core_File.h"
#include "engine/Internal_RenderQueue.h"
#include "math/Math_Serialization.h"
#include "renderer/Renderer_Effect.h"

namespace Engine {

namespace {

Core::Object* CreateTransformationGroup()
{
    return VW_NEW(Engine_TransformationGroup) TransformationGroup();
}

VW_REGISTER_CLASS_NAMED(g_transformationGroupRegistration, &CreateTransformationGroup,
                        "Engine::TransformationGroup");

} // namespace

void SubmitBoundingVolume(BoundingVolume& volume, Renderer::Effect* effect)
{
    // Checked first, so that without a current queue the debug mesh is not updated for nothing.
    RenderQueue* queue = RenderQueue::GetCurrent();
    if (!queue)
        return;
    // The item below takes the debug mesh, so it has to match the volume's present extent before
    // it is queued.
    volume.UpdateDebugMesh();
    RenderItem item;
    item.effect = effect;
    item.mesh = volume.GetDebugMesh();
    item.rangeIndex = 0;
    item.primitiveKind = Renderer::kTriangles;
    queue->PushRenderItem(item);
}

TransformationGroup::TransformationGroup() = default;

TransformationGroup::TransformationGroup(const TransformationGroup& other)
    : Group(other), m_localTransformation(other.m_localTransformation)
{
}

TransformationGroup::~TransformationGroup()
{
}

Core::Object* TransformationGroup::Clone()
{
    return VW_NEW(Engine_TransformationGroup) TransformationGroup(*this);
}

const char* TransformationGroup::GetClassName() const
{
    return "Engine::TransformationGroup";
}

std::size_t TransformationGroup::GetSize() const
{
    return sizeof(TransformationGroup);
}

void TransformationGroup::Save(Core::File& file)
{
    Group::Save(file);
    Math::Write(file, m_localTransformation);
    Math::Write(file, m_spareMatrices[0]);
    Math::Write(file, m_spareMatrices[1]);
}

void TransformationGroup::Load(Core::File& file)
{
    Group::Load(file);
    // Reads in the order Save writes. The first matrix that fails ends the load, and those after
    // it keep their values.
    if (!Math::Read(file, m_localTransformation))
        return;
    if (!Math::Read(file, m_spareMatrices[0]))
        return;
    Math::Read(file, m_spareMatrices[1]);
}

void TransformationGroup::GetWorldMatrix(Math::Matrix4x4& out) const
{
    if (m_parent)
        out = m_parent->GetWorldTransformation() * m_localTransformation;
    else
        out = m_localTransformation;
}

void TransformationGroup::Update(float dt)
{
    // Runs before the product below, so a local matrix set by the delegate or a controller counts
    // in this same update.
    RunDelegateAndControllers(dt);
    if (m_parent)
        m_worldTransformation = m_parent->GetWorldTransformation() * m_localTransformation;
    UpdateBoundsAndChildren(dt);
}

Renderer::Effect* TransformationGroup::GetEffect()
{
    // The copy constructor leaves m_effect empty, so a clone makes its own here instead of sharing
    // this one.
    if (!m_effect)
        m_effect = Renderer::CreateBlendedEffect();
    return m_effect.Get();
}

void TransformationGroup::SubmitToRenderQueue()
{
    if (m_drawBoundingVolume)
        SubmitBoundingVolume(m_boundingVolume, GetEffect());
}

} // namespace Engine
