// A node with an ordered list of children that it owns. Update, submission, searches and the
// recursive flag setters walk the children in list order.
#pragma once

#include <vector>

#include "core/Core_Containers.h"
#include "engine/Engine_Node.h"

namespace Engine {

class Group : public Node {
public:
    Group() = default;
    // Node copy, then a clone of every child (in order) whose parent is the new group.
    Group(const Group& other);
    // Releases the children in list order.
    ~Group() override;

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    // Refuses (failing the file) a child list that would make a node its own ancestor, list one
    // node twice or give a node two parents.
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;

    int GetNodeType() const override { return kNodeTypeGroup; }
    bool IsLeaf() const override { return false; }
    void SetSceneGraph(SceneGraph* sceneGraph) override;
    Core::Ptr<Node> Find(const Core::String& name) override;
    void Notify() override;
    void Update(float dt) override;
    void Render(const Math::Frustum& frustum) override;
    void SubmitToRenderQueue() override {}
    void SubmitTree() override;
    void SetVisibleRecursive(bool visible) override;
    void SetDrawBoundingVolumeRecursive(bool value) override;

    // Null is ignored. The child's parent becomes this group, then its OnAttach runs. Whole or not
    // at all: memory that is refused (std::bad_alloc) leaves the group and the child as they were.
    void AddChild(Core::Ptr<Node> child);
    // The room for one more child, taken ahead: AddChild with it allocates nothing (for a caller
    // that adds the child along with other changes, all of which must be had first).
    using ChildRoom = Core::OneMoreRoom<std::vector<Core::Ptr<Node>>>;
    ChildRoom TakeChildRoom() const { return ChildRoom(m_children); }
    void AddChild(Core::Ptr<Node> child, ChildRoom& room);
    // Removes the first entry that is this very node; its parent pointer is left as it was.
    void RemoveChild(Core::Ptr<Node> child);
    // RemoveChild of each node in turn, in one pass over the list (removing many children one at a
    // time would walk and shift the list for each).
    void RemoveChildren(const std::vector<Node*>& children);
    // OnDetach of every child in order, then the list is emptied.
    void RemoveAllChildren();

    const std::vector<Core::Ptr<Node>>& GetChildren() const { return m_children; }
    std::size_t GetChildCount() const { return m_children.size(); }

    // While Load reads the child list. A node read meanwhile that names this group as its parent is
    // expected in the list by the end; otherwise the file is refused (the node would point at a
    // group that does not hold it).
    bool IsLoadingChildren() const { return m_loadingChildren; }
    void ExpectLoadedChild(Node* child) { m_expectedChildren.push_back(child); }

protected:
    // Steps 3 to 5 of a group's update, after the world transformation is known.
    void UpdateBoundsAndChildren(float dt);

    std::vector<Core::Ptr<Node>> m_children;

private:
    bool CanAdoptLoadedChild(Node* child);
    void LoadChildren(Core::File& file);
    void ReleaseChildren();

    bool m_loadingChildren = false;
    std::vector<Node*> m_expectedChildren;
};

} // namespace Engine
