// A group with its own local transformation: its world transformation is the parent's world
// transformation times the local one (the local one applies first). Every framework game object
// owns one and hangs its drawables under it.
#pragma once

#include "engine/Engine_Group.h"

namespace Renderer {
class Effect;
}

namespace Engine {

class TransformationGroup : public Group {
public:
    TransformationGroup();
    // Group copy (children cloned), the local transformation copied, the two spare matrices
    // identity, a blended effect of its own.
    TransformationGroup(const TransformationGroup& other);
    ~TransformationGroup() override;

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;

    int GetNodeType() const override { return kNodeTypeTransformationGroup; }
    // Computed now: the parent's world transformation times the local one, or the local one alone
    // without a parent.
    void GetWorldMatrix(Math::Matrix4x4& out) const override;
    void Update(float dt) override;
    // Draws the bounding volume when that flag is set.
    void SubmitToRenderQueue() override;

    void SetTransformation(const Math::Matrix4x4& matrix) { m_localTransformation = matrix; }
    const Math::Matrix4x4& GetTransformation() const { return m_localTransformation; }

    // The blended effect that draws the bounding volume, made at the first call: every game object
    // owns a group, and hardly any ever shows its bounds.
    Renderer::Effect* GetEffect();

private:
    Math::Matrix4x4 m_localTransformation;
    // Saved and loaded with the group; nothing else reads them.
    Math::Matrix4x4 m_spareMatrices[2];
    Core::Ptr<Renderer::Effect> m_effect;
};

// Pushes an item that draws a node's bounding volume with the given effect (translucent cube).
void SubmitBoundingVolume(BoundingVolume& volume, Renderer::Effect* effect);

} // namespace Engine
