// Scene-graph nodes. Everything drawn in the world hangs in one tree whose root is the scene graph:
// Node is a leaf with a world transformation, a parent, a bounding volume, flags, a per-frame
// delegate, a name and controllers; Group (Engine_Group) adds ordered children; the
// TransformationGroup (Engine_TransformationGroup) adds a local transformation.
//
// Each frame the tree is walked twice: Update (delegate, controllers, world matrices, bounds) and,
// per viewport, SubmitTree, which hands draw requests to the current render queue.
//
// The parent pointer is not a reference: the parent owns the child. Loading refuses child lists
// that would make a node its own ancestor or give it two parents (see Group::Load).
#pragma once

#include <cstdint>
#include <vector>

#include "core/Core_Object.h"
#include "core/Core_String.h"
#include "engine/Engine_BoundingVolume.h"
#include "math/Math_Frustum.h"
#include "math/Math_Matrix4x4.h"

namespace Engine {

class Node;
class SceneGraph;

// Something that drives a node each frame. The node calls Attach when it gains or loses the
// controller and Update every frame; no controller class exists in the engine itself.
class Controller : public Core::Object {
public:
    // Stores the owner (null: detached).
    virtual void Attach(Node* owner) { m_owner = owner; }
    // Never called by the node.
    virtual void Reserved() {}
    virtual void Update(float dt) { (void)dt; }

    Node* GetOwner() const { return m_owner; }

protected:
    Node* m_owner = nullptr;
};

// Node kind codes answered by GetNodeType.
enum NodeType : int {
    kNodeTypeNode = 0,
    kNodeTypeCamera = 1,
    kNodeTypeGroup = 3,
    kNodeTypeTransformationGroup = 4,
    kNodeTypeSceneGraph = 5,
};

using UpdateDelegate = void (*)(Core::Ptr<Node> node, float dt);

class Node : public Core::Object {
public:
    Node();
    // World transformation, bounding volume (mesh cloned), flags, parent pointer, delegate and
    // name copied; controllers and the attached object cloned.
    Node(const Node& other);
    Node& operator=(const Node&) = delete;
    // Detaches every controller, then releases them and the attached object.
    ~Node() override;

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;

    virtual int GetNodeType() const { return kNodeTypeNode; }
    virtual bool IsLeaf() const { return true; }
    virtual void SetSceneGraph(SceneGraph* sceneGraph) { (void)sceneGraph; }
    virtual void GetWorldMatrix(Math::Matrix4x4& out) const { out = m_worldTransformation; }
    // This node when its name matches exactly, else null (groups search their children).
    virtual Core::Ptr<Node> Find(const Core::String& name);
    // Passed down the tree by groups; does nothing in the engine's own kinds.
    virtual void Notify() {}
    virtual void Update(float dt);
    virtual void Render(const Math::Frustum& frustum) { (void)frustum; }
    virtual void SubmitToRenderQueue();
    virtual void SubmitTree() {}
    virtual void OnAttach() {}
    virtual void OnDetach() {}
    virtual void SetVisibleRecursive(bool visible) { m_visible = visible; }
    virtual void SetDrawBoundingVolumeRecursive(bool value) { m_drawBoundingVolume = value; }
    virtual void UpdateControllers(float dt);

    Core::String GetName() const { return m_name; }
    void SetName(const Core::String& name) { m_name = name; }

    void SetVisible(bool visible, bool recursive);
    bool GetVisible() const { return m_visible; }
    void SetDrawBoundingVolume(bool value, bool recursive);
    bool GetDrawBoundingVolume() const { return m_drawBoundingVolume; }
    bool GetKeepBounds() const { return m_keepBounds; }
    void SetKeepBounds(bool value) { m_keepBounds = value; }
    bool GetOverlay() const { return m_overlay; }
    void SetOverlay(bool value) { m_overlay = value; }
    bool GetReserved() const { return m_reserved; }

    Node* GetParent() const { return m_parent; }
    void SetParent(Node* parent) { m_parent = parent; }

    const Math::Matrix4x4& GetWorldTransformation() const { return m_worldTransformation; }
    void SetWorldTransformation(const Math::Matrix4x4& matrix) { m_worldTransformation = matrix; }

    BoundingVolume& GetBoundingVolume() { return m_boundingVolume; }
    const BoundingVolume& GetBoundingVolume() const { return m_boundingVolume; }

    void SetUpdateDelegate(UpdateDelegate updateDelegate);
    UpdateDelegate GetUpdateDelegate() const { return m_updateDelegate; }

    Core::Object* GetAttachedObject() const { return m_attachedObject.Get(); }
    void SetAttachedObject(Core::Object* object) { m_attachedObject = object; }

    // Appends (with a reference) unless already held, and attaches it to this node.
    void AddController(Controller* controller);
    const std::vector<Core::Ptr<Controller>>& GetControllers() const { return m_controllers; }

    // True when node is this node or one of its ancestors (a parent chain that loops counts as
    // containing everything, so callers refuse it).
    bool HasAncestorOrSelf(const Node* node) const;

    // Set while Load is reading this node's parent reference (the reference may lead to the
    // node's own group, which then meets this node before its parent is known).
    bool IsReadingParent() const { return m_readingParent; }
    // The group that accepted this node as a child while its parent was still unknown.
    Node* GetPendingParent() const { return m_pendingParent; }
    void SetPendingParent(Node* group) { m_pendingParent = group; }

protected:
    // Delegate, then controllers: the first two steps of every kind's update.
    void RunDelegateAndControllers(float dt);
    // World transformation from the parent, bounds merged into the parent when keep bounds is set.
    void MergeBoundsIntoParent();

    Math::Matrix4x4 m_worldTransformation;
    Node* m_parent = nullptr;
    BoundingVolume m_boundingVolume;
    bool m_reserved = true;
    bool m_keepBounds = true;
    bool m_drawBoundingVolume = false;
    bool m_visible = true;
    bool m_overlay = false;
    Core::Ptr<Core::Object> m_attachedObject;
    UpdateDelegate m_updateDelegate;
    Core::String m_name;
    std::vector<Core::Ptr<Controller>> m_controllers;

private:
    bool m_readingParent = false;
    Node* m_pendingParent = nullptr;
};

} // namespace Engine
