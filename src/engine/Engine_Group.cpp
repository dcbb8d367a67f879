#include "engine/Engine_Group.h"

#include <algorithm>
#include <unordered_map>

#include "core/Core_File.h"

namespace Engine {

namespace {

Core::Object* CreateGroup()
{
    return VW_NEW(Engine_Group) Group();
}

VW_REGISTER_CLASS_NAMED(g_groupRegistration, &CreateGroup, "Engine::Group");

} // namespace

Group::Group(const Group& other) : Node(other)
{
    m_children.reserve(other.m_children.size());
    for (const Core::Ptr<Node>& child : other.m_children) {
        if (!child)
            continue;
        auto* copy = static_cast<Node*>(child->Clone());
        copy->SetParent(this);
        m_children.emplace_back(copy);
    }
}

Group::~Group()
{
    // A child that someone else still holds must not keep pointing at a group that is gone.
    for (const Core::Ptr<Node>& child : m_children) {
        if (child && child->GetParent() == this)
            child->SetParent(nullptr);
    }
    ReleaseChildren();
}

void Group::ReleaseChildren()
{
    // Each slot is emptied before its child goes, so that a child's destruction never meets a
    // half-released list.
    for (Core::Ptr<Node>& child : m_children)
        child = nullptr;
    m_children.clear();
}

Core::Object* Group::Clone()
{
    return VW_NEW(Engine_Group) Group(*this);
}

const char* Group::GetClassName() const
{
    return "Engine::Group";
}

std::size_t Group::GetSize() const
{
    return sizeof(Group);
}

void Group::Save(Core::File& file)
{
    Node::Save(file);
    file.WriteInt32(static_cast<std::int32_t>(m_children.size()));
    for (const Core::Ptr<Node>& child : m_children)
        file.WriteObject(child.Get());
}

bool Group::CanAdoptLoadedChild(Node* child)
{
    if (std::find(m_children.begin(), m_children.end(), child) != m_children.end())
        return false;
    // Covers the group itself and every node above it: adopting one would close a loop.
    if (HasAncestorOrSelf(child))
        return false;
    if (child->GetParent() == this && !child->GetPendingParent())
        return true;
    // The child is still reading its parent reference (which led here): it is claimed now and
    // its own load checks that the parent it reads is this group.
    if (child->IsReadingParent() && !child->GetParent() && !child->GetPendingParent()) {
        child->SetPendingParent(this);
        return true;
    }
    return false;
}

void Group::Load(Core::File& file)
{
    Node::Load(file);
    if (file.HasFailed())
        return;
    m_loadingChildren = true;
    LoadChildren(file);
    m_loadingChildren = false;
    for (Node* expected : m_expectedChildren) {
        if (!file.HasFailed() && std::find(m_children.begin(), m_children.end(), expected) == m_children.end())
            file.Fail("scene node: its parent group does not list it");
    }
    m_expectedChildren.clear();
}

void Group::LoadChildren(Core::File& file)
{
    std::int32_t count = 0;
    // Each child reference takes at least its presence byte.
    if (!file.ReadCount(count, 1, Core::File::kMaxCount, "scene group children"))
        return;
    for (std::int32_t i = 0; i < count; ++i) {
        Node* child = nullptr;
        Core::ReadObjectPointer(file, child);
        if (file.HasFailed())
            return;
        if (!child)
            continue;
        if (!CanAdoptLoadedChild(child)) {
            file.Fail("scene group: child list forms a cycle or gives a node two parents");
            return;
        }
        m_children.emplace_back(child);
    }
}

void Group::SetSceneGraph(SceneGraph* sceneGraph)
{
    for (const Core::Ptr<Node>& child : m_children)
        child->SetSceneGraph(sceneGraph);
}

Core::Ptr<Node> Group::Find(const Core::String& name)
{
    if (m_name == name)
        return Core::Ptr<Node>(this);
    for (const Core::Ptr<Node>& child : m_children) {
        Core::Ptr<Node> found = child->Find(name);
        if (found)
            return found;
    }
    return nullptr;
}

void Group::Notify()
{
    for (const Core::Ptr<Node>& child : m_children)
        child->Notify();
}

void Group::UpdateBoundsAndChildren(float dt)
{
    m_boundingVolume.Transform(m_worldTransformation);
    // A child may remove itself (or a sibling) from its update: walk a counted snapshot.
    std::vector<Core::Ptr<Node>> children(m_children.begin(), m_children.end());
    for (const Core::Ptr<Node>& child : children)
        child->Update(dt);
    MergeBoundsIntoParent();
}

void Group::Update(float dt)
{
    RunDelegateAndControllers(dt);
    if (m_parent)
        m_worldTransformation = m_parent->GetWorldTransformation();
    UpdateBoundsAndChildren(dt);
}

void Group::Render(const Math::Frustum& frustum)
{
    (void)frustum;
    SubmitTree();
}

void Group::SubmitTree()
{
    SubmitToRenderQueue();
    for (const Core::Ptr<Node>& child : m_children)
        child->SubmitTree();
}

void Group::SetVisibleRecursive(bool visible)
{
    m_visible = visible;
    for (const Core::Ptr<Node>& child : m_children)
        child->SetVisibleRecursive(visible);
}

void Group::SetDrawBoundingVolumeRecursive(bool value)
{
    m_drawBoundingVolume = value;
    for (const Core::Ptr<Node>& child : m_children)
        child->SetDrawBoundingVolumeRecursive(value);
}

void Group::AddChild(Core::Ptr<Node> child)
{
    ChildRoom room = TakeChildRoom();
    AddChild(std::move(child), room);
}

void Group::AddChild(Core::Ptr<Node> child, ChildRoom& room)
{
    if (!child)
        return;
    room.Give(m_children);
    child->SetParent(this);
    m_children.push_back(std::move(child));
    m_children.back()->OnAttach();
}

void Group::RemoveChild(Core::Ptr<Node> child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child.Get());
    if (it == m_children.end())
        return;
    // The child goes only after the list no longer names it.
    Core::Ptr<Node> removed = std::move(*it);
    m_children.erase(it);
}

void Group::RemoveChildren(const std::vector<Node*>& children)
{
    // How many entries of each node go: the first ones.
    std::unordered_map<const Node*, std::size_t> leaving;
    for (Node* child : children)
        ++leaving[child];
    std::vector<Core::Ptr<Node>> kept;
    std::vector<Core::Ptr<Node>> removed;
    kept.reserve(m_children.size());
    for (Core::Ptr<Node>& child : m_children) {
        const auto found = leaving.find(child.Get());
        if (found != leaving.end() && found->second != 0) {
            --found->second;
            removed.push_back(std::move(child));
        } else {
            kept.push_back(std::move(child));
        }
    }
    // The children go only after the list no longer names them.
    m_children.swap(kept);
}

void Group::RemoveAllChildren()
{
    for (const Core::Ptr<Node>& child : m_children)
        child->OnDetach();
    ReleaseChildren();
}

} // namespace Engine
