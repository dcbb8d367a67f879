/*
 * Implements the base behaviour of a scene-graph node: cloning, saving, loading and the per-frame
 * update. An update runs the delegate, then the controllers, then takes the parent's world matrix
 * and last merges bounds, so a parent must be current before its children. Load settles the parent
 * link together with Group, because objects can be reached through each other in the middle of
 * reading. A node points to its parent without owning it, but holds references to its controllers
 * and attached object.
 */
#include "engine/Engine_Node.h"

#include "engine/Engine_Group.h"

#include <algorithm>
#include <cstring>

#include "core/Core_File.h"
#include "math/Math_Serialization.h"

namespace Engine {

namespace {

void DoNothing(Core::Ptr<Node> node, float dt)
{
    (void)node;
    (void)dt;
}

Core::Object* CreateNode()
{
    return VW_NEW(Engine_Node) Node();
}

VW_REGISTER_CLASS_NAMED(g_nodeRegistration, &CreateNode, "Engine::Node");

// A parent chain longer than this is taken for a loop (no real tree is this deep).
constexpr int kMaxTreeDepth = 1 << 16;

} // namespace

Node::Node() : m_updateDelegate(&DoNothing) {}

Node::Node(const Node& other)
    : Core::Object(other),
      m_worldTransformation(other.m_worldTransformation),
      m_parent(other.m_parent),
      m_boundingVolume(other.m_boundingVolume),
      m_reserved(other.m_reserved),
      m_keepBounds(other.m_keepBounds),
      m_drawBoundingVolume(other.m_drawBoundingVolume),
      m_visible(other.m_visible),
      m_overlay(other.m_overlay),
      m_updateDelegate(other.m_updateDelegate),
      m_name(other.m_name)
{
    // Clones go through AddController so that each one's owner becomes this copy, not the node it
    // was cloned from. The cast relies on a controller's Clone returning a Controller.
    for (const Core::Ptr<Controller>& controller : other.m_controllers) {
        if (controller)
            AddController(static_cast<Controller*>(controller->Clone()));
    }
    if (other.m_attachedObject)
        SetAttachedObject(other.m_attachedObject->Clone());
}

Node::~Node()
{
    // Controllers are reference counted and may outlive this node, so their owner pointer is
    // cleared before the references go; otherwise it would dangle.
    for (const Core::Ptr<Controller>& controller : m_controllers) {
        if (controller)
            controller->Attach(nullptr);
    }
    m_controllers.clear();
}

Core::Object* Node::Clone()
{
    return VW_NEW(Engine_Node) Node(*this);
}

const char* Node::GetClassName() const
{
    return "Engine::Node";
}

std::size_t Node::GetSize() const
{
    return sizeof(Node);
}

void Node::Save(Core::File& file)
{
    // Load reads these fields back in exactly this order. Bounds, delegate, controllers and the
    // attached object are not written.
    Math::Write(file, m_worldTransformation);
    file.WriteObject(m_parent);
    file.WriteBool(m_reserved);
    file.WriteBool(m_keepBounds);
    file.WriteBool(m_drawBoundingVolume);
    file.WriteBool(m_visible);
    file.WriteBool(m_overlay);
    Core::WriteString(file, m_name);
}

void Node::Load(Core::File& file)
{
    if (!Math::Read(file, m_worldTransformation))
        return;

    // The parent reference may lead to this node's own group, whose child list then meets this
    // node before its parent is known (see Group::Load).
    Node* parent = nullptr;
    m_readingParent = true;
    Core::ReadObjectPointer(file, parent);
    m_readingParent = false;
    // Taken and cleared in one step, so a group's early claim counts for this load only, even when
    // a check below fails.
    Node* pending = std::exchange(m_pendingParent, nullptr);
    if (file.HasFailed())
        return;
    // Walks up from the new parent: if A already hangs under this node, taking A as its parent
    // would close a loop.
    if (parent == this || (parent && parent->HasAncestorOrSelf(this))) {
        file.Fail("scene node: a node would be its own ancestor");
        return;
    }
    // A null parent fails here too when some group has already claimed the node.
    if (pending && pending != parent) {
        file.Fail("scene node: listed as a child of a group that is not its parent");
        return;
    }
    if (parent && pending != parent) {
        // Not claimed yet: only a group reading its child list may still claim this node.
        auto* group = dynamic_cast<Group*>(parent);
        if (!group || !group->IsLoadingChildren()) {
            file.Fail("scene node: its parent is not a group that lists it");
            return;
        }
        group->ExpectLoadedChild(this);
    }
    m_parent = parent;

    // Read into a copy first, so a failure at, say, the third flag leaves all five members as they
    // were.
    bool flags[5] = {m_reserved, m_keepBounds, m_drawBoundingVolume, m_visible, m_overlay};
    for (bool& flag : flags) {
        if (!file.ReadBool(flag))
            return;
    }
    m_reserved = flags[0];
    m_keepBounds = flags[1];
    m_drawBoundingVolume = flags[2];
    m_visible = flags[3];
    m_overlay = flags[4];
    Core::ReadString(file, m_name);
}

Core::Ptr<Node> Node::Find(const Core::String& name)
{
    if (m_name == name)
        return Core::Ptr<Node>(this);
    return nullptr;
}

void Node::RunDelegateAndControllers(float dt)
{
    if (m_updateDelegate)
        m_updateDelegate(Core::Ptr<Node>(this), dt);
    UpdateControllers(dt);
}

void Node::MergeBoundsIntoParent()
{
    if (m_keepBounds && m_parent)
        m_parent->m_boundingVolume.MergeInto(m_boundingVolume);
}

void Node::Update(float dt)
{
    // Runs first, so with a parent any world matrix set by the delegate or a controller is
    // overwritten below.
    RunDelegateAndControllers(dt);
    // Only the scene graph is updated without a parent; a detached node keeps its matrix.
    if (m_parent)
        m_worldTransformation = m_parent->m_worldTransformation;
    MergeBoundsIntoParent();
}

void Node::SubmitToRenderQueue()
{
    if (m_drawBoundingVolume)
        m_boundingVolume.UpdateDebugMesh();
}

void Node::UpdateControllers(float dt)
{
    for (const Core::Ptr<Controller>& controller : m_controllers) {
        if (controller)
            controller->Update(dt);
    }
}

void Node::SetVisible(bool visible, bool recursive)
{
    if (recursive)
        SetVisibleRecursive(visible);
    else
        m_visible = visible;
}

void Node::SetDrawBoundingVolume(bool value, bool recursive)
{
    if (recursive)
        SetDrawBoundingVolumeRecursive(value);
    else
        m_drawBoundingVolume = value;
}

void Node::SetUpdateDelegate(UpdateDelegate updateDelegate)
{
    m_updateDelegate = updateDelegate ? updateDelegate : &DoNothing;
}

void Node::AddController(Controller* controller)
{
    if (!controller)
        return;
    // A second entry would run the same controller twice a frame.
    if (std::find(m_controllers.begin(), m_controllers.end(), controller) != m_controllers.end())
        return;
    m_controllers.emplace_back(controller);
    controller->Attach(this);
}

bool Node::HasAncestorOrSelf(const Node* node) const
{
    const Node* current = this;
    for (int depth = 0; current; ++depth) {
        // Depth counts steps up from this node, which is step 0, so the walk gives up at step
        // 65537 and answers true. A null node gives false on a chain that ends.
        if (current == node || depth > kMaxTreeDepth)
            return true;
        current = current->m_parent;
    }
    return false;
}

} // namespace Engine
