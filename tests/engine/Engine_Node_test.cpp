/*
 * Builds small node trees in memory and checks how they behave when searched, changed, cloned,
 * updated, saved and loaded, and finally how a camera copes with a viewport of zero height. Two
 * fixtures carry the state: NodeTest prepares the engine for tests that build their own nodes, and
 * NodeFileTest adds a ready-made tree in root for the file tests. World matrices and merged boxes
 * are read after UpdateScene on a scene graph built with nullptr, so nothing is drawn. The file
 * tests write to a MemoryFile, copy its bytes out, read them back through a second MemoryFile and
 * compare the trees or the bytes.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/Core_File.h"
#include "core/Core_Random.h"
#include <cmath>

#include "engine/Engine_Camera.h"
#include "engine/Engine_Group.h"
#include "engine/Engine_Node.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_TransformationGroup.h"
#include "engine/Engine_TestHelpers.h"

namespace {

using Engine::Group;
using Engine::Node;
using Engine::TransformationGroup;

// Adds nothing to its base, but gives the TEST_F cases and NodeFileTest one shared set-up.
// CameraTest does not use it and so has to call Math::CreateBoxMergeBuffer itself.
class NodeTest : public EngineTest::MergeBufferEnvironment {};

Core::Ptr<Node> NamedNode(const char* name)
{
    Core::Ptr<Node> node(VW_NEW(Test) Node());
    node->SetName(Core::String(name));
    return node;
}

// Returns an axis-aligned cube whose corners lie half away from the centre on each axis.
// BoxAround(7, 8, 9, 2) has corner 0 at (9, 10, 11) and corner 6 at (5, 6, 7).
Math::Box BoxAround(float cx, float cy, float cz, float half)
{
    Math::Box box;
    // The order matters to tests that compare corners by index: the first four have the greater y,
    // and the last four repeat the same x and z walk at the lesser y.
    const float s[8][3] = {{1, 1, 1}, {-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}};
    for (int i = 0; i < 8; ++i)
        box.corners[i] = Math::Vector3D(cx + s[i][0] * half, cy + s[i][1] * half, cz + s[i][2] * half);
    box.centre = Math::Vector3D(cx, cy, cz);
    return box;
}

TEST_F(NodeTest, NewNodeDefaultsAndSavedForm)
{
    Core::Ptr<Node> node(VW_NEW(Test) Node());
    EXPECT_TRUE(node->GetVisible());
    EXPECT_TRUE(node->GetKeepBounds());
    EXPECT_FALSE(node->GetDrawBoundingVolume());
    EXPECT_FALSE(node->GetOverlay());
    EXPECT_EQ(node->GetNodeType(), 0);
    EXPECT_TRUE(node->IsLeaf());

    Core::MemoryFile file;
    node->Save(file);
    // 64 matrix bytes, a 1-byte null parent, 5 flags, an empty string (4 bytes).
    ASSERT_EQ(file.GetBuffer().GetSize(), 64 + 1 + 5 + 4);
    // The size assertion ends the test on a mismatch, so the reads below, up to offset 69, stay
    // inside the buffer.
    const std::uint8_t* bytes = file.GetBuffer().GetData();
    EXPECT_EQ(bytes[64], 0);
    // The flags take bytes 65 to 69, straight after the parent's byte at 64; the empty name's four
    // bytes, 70 to 73, end the 74. Saved files depend on this order as well as on the values.
    const std::uint8_t flags[5] = {1, 1, 0, 1, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bytes[65 + i], flags[i]) << "flag " << i;
}

TEST_F(NodeTest, ConstructionDrawsThreeRandomValuesAndCopiesDrawNone)
{
    // Draws are counted through the generator's position: from a known seed, the next value tells
    // how many were taken before it. A change in the number of draws per node would shift the
    // random values of whatever is built afterwards.
    Core::SeedRandom(1);
    Core::Ptr<Node> node(VW_NEW(Test) Node());
    EXPECT_EQ(Core::DrawRandom(), 26500); // the fourth value of seed 1
    // Starting again from seed 1 means a Clone that drew even one value would push the next draw
    // past 41, the first value of this seed.
    Core::SeedRandom(1);
    Core::Ptr<Core::Object> copy(node->Clone());
    EXPECT_EQ(Core::DrawRandom(), 41);
}

// A volume's cube is made when it is first used, holding what it would have held had it been made
// with the volume: the colour drawn at construction, and the corners last shown.
TEST_F(NodeTest, BoundingVolumeCubeMadeAtFirstUseHoldsWhatItWouldHaveHeld)
{
    // Takes the three draws in the order a node's construction takes them, so this is the colour
    // of a node built right after SeedRandom(3). The alpha of 0.5 is fixed and uses no draw.
    Core::SeedRandom(3);
    const float red = Core::DrawRandomUnit();
    const float green = Core::DrawRandomUnit();
    const float blue = Core::DrawRandomUnit();
    const Math::Vector4D colour(red, green, blue, 0.5f);
    const Math::Box box = BoxAround(7, 8, 9, 2);
    const Math::Vector3D zero(0, 0, 0);

    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas below captures anything;
        // the volume and the box come in as arguments.
        void (*before)(Engine::BoundingVolume& volume, const Math::Box& box);
        // Expected vertex i: 0 none, 1 the local box's corner, 2 the world box's corner.
        int shows;
    };
    const Case cases[] = {
        {"never shown", [](Engine::BoundingVolume&, const Math::Box&) {}, 0},
        {"local box set", [](Engine::BoundingVolume& v, const Math::Box& b) { v.SetLocalBox(b); }, 1},
        {"local box set, then moved",
            [](Engine::BoundingVolume& v, const Math::Box& b) {
                v.SetLocalBox(b);
                // Moving the volume after setting its box does not count as showing the new
                // corners, so the cube made later still holds the local ones. UpdateDebugMesh, in
                // the next case, is what brings the world corners in.
                v.Transform(Math::Matrix4x4::Translation(100, 0, 0));
            },
            1},
        {"moved, then refreshed",
            [](Engine::BoundingVolume& v, const Math::Box& b) {
                v.SetLocalBox(b);
                v.Transform(Math::Matrix4x4::Translation(100, 0, 0));
                v.UpdateDebugMesh();
            },
            2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Seeded anew in each case, because the node built on the next line must draw exactly the
        // colour worked out above.
        Core::SeedRandom(3);
        Core::Ptr<Node> node(VW_NEW(Test) Node());
        Engine::BoundingVolume& volume = node->GetBoundingVolume();
        test.before(volume, box);
        // A copy taken before the cube exists makes the same cube.
        Core::Ptr<Node> copy(static_cast<Node*>(node->Clone()));
        // Has to come before the loop, where GetDebugMesh makes the cube. Only the case that
        // called UpdateDebugMesh has one by now, which also shows that Clone does not make one in
        // the volume it copies from.
        EXPECT_EQ(volume.HasDebugMesh(), test.shows == 2);

        for (Node* holder : {node.Get(), copy.Get()}) {
            Engine::BoundingVolume& shown = holder->GetBoundingVolume();
            Core::Ptr<Engine::Mesh> mesh = shown.GetDebugMesh();
            ASSERT_TRUE(mesh);
            // Asking a second time must give the same mesh and not build another.
            EXPECT_EQ(shown.GetDebugMesh().Get(), mesh.Get());
            ASSERT_EQ(mesh->GetDrawRangeCount(), 1u);
            // The last index is inclusive: six faces of two triangles need 36 indices, numbered 0
            // to 35.
            EXPECT_EQ(mesh->GetDrawRange(0)->last, 35);
            EXPECT_TRUE(mesh->GetDrawRange(0)->transparent);
            EXPECT_EQ(mesh->GetIndices().size(), 36u);
            ASSERT_EQ(mesh->GetPositions().size(), 8u);
            ASSERT_EQ(mesh->GetColors().size(), 8u);
            for (std::size_t i = 0; i < 8; ++i) {
                // Compared with the holder's own boxes, so the copy is checked against the boxes
                // it carries itself and not against those of the original.
                const Math::Vector3D expected = test.shows == 0 ? zero
                    : test.shows == 1                         ? shown.GetLocalBox().corners[i]
                                                              : shown.GetWorldBox().corners[i];
                EXPECT_EQ(mesh->GetPositions()[i], expected) << "vertex " << i;
                const Math::Vector4D& c = mesh->GetColors()[i];
                EXPECT_TRUE(c.x == colour.x && c.y == colour.y && c.z == colour.z && c.w == colour.w) << "vertex " << i;
            }
        }
    }
}

TEST_F(NodeTest, NestedTransformationGroupsComposeOuterTimesInner)
{
    Core::Ptr<Engine::SceneGraph> sceneGraph(VW_NEW(Test) Engine::SceneGraph(nullptr));
    Core::Ptr<TransformationGroup> outer(VW_NEW(Test) TransformationGroup());
    Core::Ptr<TransformationGroup> inner(VW_NEW(Test) TransformationGroup());
    // The order of the factors shows in the translation. The rotation and the scaling commute
    // here, since x and y scale alike, but t2 * t1 would put the origin at (20, 5, 0), while t1 *
    // t2 keeps it on the x axis.
    const Math::Matrix4x4 t1 = Math::Matrix4x4::Translation(10, 0, 0) * Math::Matrix4x4::RotationZ(90);
    const Math::Matrix4x4 t2 = Math::Matrix4x4::Translation(0, 5, 0) * Math::Matrix4x4::Scaling(2, 2, 1);
    outer->SetTransformation(t1);
    inner->SetTransformation(t2);
    outer->AddChild(inner);
    sceneGraph->AddChild(outer);
    // The world matrices are worked out during the update, so reading them before this call would
    // not test the composition.
    sceneGraph->UpdateScene(0.0f);
    EXPECT_EQ(inner->GetWorldTransformation(), t1 * t2);
    sceneGraph->RemoveAllChildren();

    // Without a parent a transformation group's world matrix is its local one.
    Core::Ptr<TransformationGroup> alone(VW_NEW(Test) TransformationGroup());
    alone->SetTransformation(t2);
    Math::Matrix4x4 world;
    // No update has run on this group, so the call itself has to arrive at the local matrix.
    alone->GetWorldMatrix(world);
    EXPECT_EQ(world, t2);
}

TEST_F(NodeTest, FindIsDepthFirstInChildOrder)
{
    Core::Ptr<Group> root(VW_NEW(Test) Group());
    Core::Ptr<Group> first(VW_NEW(Test) Group());
    Core::Ptr<Node> grandchild = NamedNode("target");
    // Shares its name with the grandchild but sits one level higher. A breadth-first search would
    // meet this node first; depth-first goes down through the first child before reaching it.
    Core::Ptr<Node> second = NamedNode("target");
    first->AddChild(grandchild);
    root->AddChild(first);
    root->AddChild(second);
    EXPECT_EQ(root->Find(Core::String("target")).Get(), grandchild.Get());
    // Names are matched with regard to case, and a search that finds nothing gives null.
    EXPECT_EQ(root->Find(Core::String("Target")).Get(), nullptr);
}

TEST_F(NodeTest, VisibilityRecursiveOrNot)
{
    Core::Ptr<Group> group(VW_NEW(Test) Group());
    Core::Ptr<Node> child = NamedNode("c");
    group->AddChild(child);
    group->SetVisible(false, false);
    EXPECT_FALSE(group->GetVisible());
    EXPECT_TRUE(child->GetVisible());
    // The group is already hidden at this point, so the recursive call must reach the child even
    // though the group's own flag does not change.
    group->SetVisible(false, true);
    EXPECT_FALSE(child->GetVisible());
}

TEST_F(NodeTest, AddAndRemoveChildren)
{
    Core::Ptr<Group> group(VW_NEW(Test) Group());
    // Adding null is ignored and leaves no empty entry, so code walking the children need not
    // expect one from here.
    group->AddChild(nullptr);
    EXPECT_EQ(group->GetChildCount(), 0u);
    Core::Ptr<Node> a = NamedNode("a"), b = NamedNode("b"), c = NamedNode("c");
    group->AddChild(a);
    group->AddChild(b);
    group->AddChild(c);
    EXPECT_EQ(b->GetParent(), group.Get());
    group->RemoveChild(b);
    ASSERT_EQ(group->GetChildCount(), 2u);
    // The list closes up over the removed node and keeps the order of the others.
    EXPECT_EQ(group->GetChildren()[0], a.Get());
    EXPECT_EQ(group->GetChildren()[1], c.Get());
    // A parent pointer alone therefore does not prove membership: after a removal it can name a
    // group that no longer lists the node.
    EXPECT_EQ(b->GetParent(), group.Get()); // left as it was
    // Removing a node that is not in the list changes nothing, although its parent pointer still
    // names this group.
    group->RemoveChild(b);
    EXPECT_EQ(group->GetChildCount(), 2u);
}

// RemoveChildren leaves the list as RemoveChild of each node in turn leaves it: the first entries of
// a node listed twice go first, nodes not listed and null change nothing, and the rest keep their
// order. The children are a, b, a again, c and d; 'x' names a node that is not a child, '-' null.
TEST_F(NodeTest, RemoveChildrenIsRemoveChildOfEachInTurn)
{
    // Each letter removes at most one entry. For "ca-a" the list a, b, a, c, d becomes a, b, a, d,
    // then b, a, d, is unchanged by null, and ends as b, d. With "aaa" the third removal finds
    // nothing left to take.
    const char* const removals[] = {"", "b", "a", "aa", "aaa", "dcxb-", "abacd", "ca-a"};
    for (const char* removal : removals) {
        SCOPED_TRACE(std::string("removing \"") + removal + "\"");
        Core::Ptr<Node> a = NamedNode("a"), b = NamedNode("b"), c = NamedNode("c"), d = NamedNode("d");
        Core::Ptr<Node> x = NamedNode("x");
        // Holds raw pointers, kept valid by the Ptr locals above for the whole pass of the loop. A
        // letter missing from the map makes at() throw.
        const std::map<char, Node*> byLetter = {
            {'a', a.Get()}, {'b', b.Get()}, {'c', c.Get()}, {'d', d.Get()}, {'x', x.Get()}, {'-', nullptr}};
        const auto node = [&byLetter](char letter) { return byLetter.at(letter); };
        Core::Ptr<Group> oneByOne(VW_NEW(Test) Group());
        Core::Ptr<Group> together(VW_NEW(Test) Group());
        // Both groups list the same nodes, and AddChild makes the latest group the parent. Filling
        // together second is what lets the parent check at the end expect it.
        for (const Core::Ptr<Group>& group : {oneByOne, together}) {
            for (char letter : std::string("abacd"))
                group->AddChild(node(letter));
        }
        std::vector<Node*> nodes;
        // Feeds both ways of removing from the same letters, repeats and nulls included, so the
        // results can be compared entry by entry.
        for (const char* letter = removal; *letter; ++letter) {
            nodes.push_back(node(*letter));
            oneByOne->RemoveChild(node(*letter));
        }
        together->RemoveChildren(nodes);
        std::vector<Node*> expected, listed;
        for (const Core::Ptr<Node>& child : oneByOne->GetChildren())
            expected.push_back(child.Get());
        for (const Core::Ptr<Node>& child : together->GetChildren())
            listed.push_back(child.Get());
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(a->GetParent(), together.Get()) << "left as it was";
    }
}

TEST_F(NodeTest, CloneOfGroupOwnsClonesOfEveryChild)
{
    Core::Ptr<Group> group(VW_NEW(Test) Group());
    group->AddChild(NamedNode("a"));
    group->AddChild(NamedNode("b"));
    Core::Ptr<Group> copy(static_cast<Group*>(group->Clone()));
    ASSERT_EQ(copy->GetChildCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Together these checks tell a deep copy from a shared list: other node objects, parented
        // to the copy, with the names in the same order.
        EXPECT_NE(copy->GetChildren()[i], group->GetChildren()[i]);
        EXPECT_EQ(copy->GetChildren()[i]->GetParent(), copy.Get());
        EXPECT_EQ(copy->GetChildren()[i]->GetName(), group->GetChildren()[i]->GetName());
    }
}

TEST_F(NodeTest, GroupBoxEnclosesChildrenThatKeepBounds)
{
    Core::Ptr<Engine::SceneGraph> sceneGraph(VW_NEW(Test) Engine::SceneGraph(nullptr));
    Core::Ptr<Group> group(VW_NEW(Test) Group());
    Core::Ptr<Group> left(VW_NEW(Test) Group());
    Core::Ptr<Group> right(VW_NEW(Test) Group());
    left->GetBoundingVolume().SetLocalBox(BoxAround(-100, 0, 0, 1));
    right->GetBoundingVolume().SetLocalBox(BoxAround(50, 20, 0, 1));
    // This box lies inside the span of the two children, so the expected extremes come from them
    // alone: -100 - 1 = -101 and 50 + 1 = 51 in x, 20 + 1 = 21 in y.
    group->GetBoundingVolume().SetLocalBox(BoxAround(0, 0, 0, 1));
    group->AddChild(left);
    group->AddChild(right);
    sceneGraph->AddChild(group);
    sceneGraph->UpdateScene(0.0f);
    // Starts beyond the values in play, so the first corner replaces each of them.
    float minX = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const Math::Vector3D& corner : group->GetBoundingVolume().GetWorldBox().corners) {
        minX = std::min(minX, corner.x);
        maxX = std::max(maxX, corner.x);
        maxY = std::max(maxY, corner.y);
    }
    EXPECT_FLOAT_EQ(minX, -101.0f);
    EXPECT_FLOAT_EQ(maxX, 51.0f);
    EXPECT_FLOAT_EQ(maxY, 21.0f);
    sceneGraph->RemoveAllChildren();
}

// ---------------------------------------------------------------------------------------------
// Saving and loading trees

void ExpectSameTree(Node* expected, Node* actual, Node* expectedParent, Node* actualParent)
{
    // A failed ASSERT returns from this call only, not from the test. The caller goes on with the
    // next sibling, so one run can report several differences.
    ASSERT_NE(actual, nullptr);
    EXPECT_STREQ(actual->GetClassName(), expected->GetClassName());
    EXPECT_EQ(actual->GetName(), expected->GetName());
    EXPECT_EQ(actual->GetWorldTransformation(), expected->GetWorldTransformation());
    EXPECT_EQ(actual->GetVisible(), expected->GetVisible());
    EXPECT_EQ(actual->GetKeepBounds(), expected->GetKeepBounds());
    EXPECT_EQ(actual->GetDrawBoundingVolume(), expected->GetDrawBoundingVolume());
    EXPECT_EQ(actual->GetOverlay(), expected->GetOverlay());
    // The original's parent is checked too, so that a fault in the tree that was saved is not
    // taken for a fault of loading.
    EXPECT_EQ(expected->GetParent(), expectedParent);
    EXPECT_EQ(actual->GetParent(), actualParent);
    auto* expectedTg = dynamic_cast<TransformationGroup*>(expected);
    auto* actualTg = dynamic_cast<TransformationGroup*>(actual);
    // Both nodes or neither must be of this type; otherwise the dereference of actualTg below
    // could go through null.
    ASSERT_EQ(expectedTg != nullptr, actualTg != nullptr);
    if (expectedTg) {
        EXPECT_EQ(actualTg->GetTransformation(), expectedTg->GetTransformation());
    }
    auto* expectedGroup = dynamic_cast<Group*>(expected);
    auto* actualGroup = dynamic_cast<Group*>(actual);
    ASSERT_EQ(expectedGroup != nullptr, actualGroup != nullptr);
    if (!expectedGroup)
        return;
    // Stops here on unequal counts, since the loop indexes both lists by the expected count.
    ASSERT_EQ(actualGroup->GetChildCount(), expectedGroup->GetChildCount());
    for (std::size_t i = 0; i < expectedGroup->GetChildCount(); ++i)
        ExpectSameTree(expectedGroup->GetChildren()[i].Get(), actualGroup->GetChildren()[i].Get(), expected, actual);
}

class NodeFileTest : public NodeTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, before any node is built.
        NodeTest::SetUp();
        root = VW_NEW(Test) TransformationGroup();
        root->SetName(Core::String("root"));
        root->SetTransformation(Math::Matrix4x4::Translation(1, 2, 3));
        Core::Ptr<TransformationGroup> arm(VW_NEW(Test) TransformationGroup());
        arm->SetName(Core::String("arm"));
        arm->SetTransformation(Math::Matrix4x4::RotationZ(30));
        // Differs from the arm's local matrix on purpose, and no update runs afterwards. A load
        // that recomputed the world matrix instead of restoring the stored one would fail the
        // comparison.
        arm->SetWorldTransformation(Math::Matrix4x4::Scaling(2, 3, 4));
        arm->SetOverlay(true);
        Core::Ptr<Node> hand = NamedNode("hand");
        // Across the tree each of the four compared flags departs from its default in some node:
        // visible and the drawn volume here, overlay on the arm, keep-bounds on the plain group. A
        // flag lost in the file therefore shows.
        hand->SetVisible(false, false);
        hand->SetDrawBoundingVolume(true, false);
        arm->AddChild(hand);
        Core::Ptr<Group> plain(VW_NEW(Test) Group());
        plain->SetName(Core::String("plain"));
        plain->SetKeepBounds(false);
        root->AddChild(arm);
        root->AddChild(plain);
        // Must stay the third child, because the test of a node kept without its group picks it by
        // index 2.
        root->AddChild(NamedNode("leaf"));
    }

    // Writes whatever tree root holds at the moment. The bytes are copied out because the file and
    // its buffer end with this call.
    std::vector<std::uint8_t> Saved()
    {
        Core::MemoryFile file;
        file.WriteObject(root.Get());
        const auto& buffer = file.GetBuffer();
        return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
    }

    // Owns the tree from SetUp; a test may put a loaded tree here so that Saved writes that one
    // instead.
    Core::Ptr<TransformationGroup> root;
};

TEST_F(NodeFileTest, SavedTreeLoadsAsTheSameTree)
{
    const std::vector<std::uint8_t> bytes = Saved();
    // Declared outside the block so that the comparison runs after the file is gone, which shows
    // that the loaded tree does not depend on it.
    Core::Ptr<TransformationGroup> loaded;
    {
        Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
        loaded = file.ReadObject<TransformationGroup>();
        ASSERT_FALSE(file.HasFailed()) << file.GetError();
        // Reading must use up exactly what writing produced; bytes left over would mean the two
        // disagree on the layout.
        EXPECT_EQ(file.GetBytesLeft(), 0);
    }
    ExpectSameTree(root.Get(), loaded.Get(), nullptr, nullptr);
}

TEST_F(NodeFileTest, SaveLoadAndSaveAgainGiveTheSameBytes)
{
    const std::vector<std::uint8_t> bytes = Saved();
    Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
    // Replaces the original tree, so the Saved call below writes the loaded one. Comparing bytes
    // also covers stored values that ExpectSameTree does not look at.
    root = file.ReadObject<TransformationGroup>();
    ASSERT_FALSE(file.HasFailed()) << file.GetError();
    EXPECT_EQ(Saved(), bytes);
}

TEST_F(NodeFileTest, ANodeKeptWithoutItsGroupForgetsTheGroup)
{
    // Reading the leaf alone brings its parent tree along, held only by the file.
    const std::vector<std::uint8_t> bytes = [&] {
        Core::MemoryFile out;
        out.WriteObject(root->GetChildren()[2].Get());
        const auto& buffer = out.GetBuffer();
        return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
    }();
    Core::Ptr<Node> leaf;
    {
        Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
        leaf = file.ReadObject<Node>();
        ASSERT_FALSE(file.HasFailed()) << file.GetError();
        // While the file lives it holds the parent tree, so the link is still set here. The check
        // makes sure the null seen after the block comes from the file going away.
        ASSERT_NE(leaf->GetParent(), nullptr);
    }
    EXPECT_EQ(leaf->GetParent(), nullptr);
    Core::MemoryFile again;
    // A saved node includes its parent, so writing the leaf again would follow a parent pointer
    // that had been left dangling.
    again.WriteObject(leaf.Get());
    EXPECT_GT(again.GetBuffer().GetSize(), 0);
}

TEST_F(NodeFileTest, EveryTruncationIsRefused)
{
    const std::vector<std::uint8_t> bytes = Saved();
    // Covers each proper prefix, the empty input included. The full length is left out because it
    // loads without failure.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        Core::MemoryFile file(bytes.data(), static_cast<int>(length));
        Core::Ptr<TransformationGroup> loaded = file.ReadObject<TransformationGroup>();
        EXPECT_TRUE(file.HasFailed()) << "length " << length;
    }
}

// In-memory shapes that are never built by the engine's own operations, saved as they are, so
// that the files hold the listed faults.
struct BadTree {
    const char* name;
    // Receives four new, unlinked groups and links as many as it needs. Only what can be reached
    // from groups[0] is saved, so the fault has to be reachable from there.
    void (*build)(std::vector<Core::Ptr<Group>>& groups);
};

// The loops have one, two and three groups in them, and the shared child appears both within one
// list and across two. The last kind has no loop, so a check for cycles alone would let it
// through.
const BadTree kBadTrees[] = {
    {"group lists itself",
     [](std::vector<Core::Ptr<Group>>& g) { g[0]->AddChild(g[0]); }},
    {"two groups list each other",
     [](std::vector<Core::Ptr<Group>>& g) {
         g[0]->AddChild(g[1]);
         g[1]->AddChild(g[0]);
     }},
    {"child listed twice",
     [](std::vector<Core::Ptr<Group>>& g) {
         g[0]->AddChild(g[1]);
         g[0]->AddChild(g[1]);
     }},
    {"child listed by two groups",
     [](std::vector<Core::Ptr<Group>>& g) {
         g[0]->AddChild(g[1]);
         g[0]->AddChild(g[2]);
         g[1]->AddChild(g[3]);
         g[2]->AddChild(g[3]); // g[3]'s parent is now g[2]
     }},
    {"grandchild lists the root",
     [](std::vector<Core::Ptr<Group>>& g) {
         g[0]->AddChild(g[1]);
         g[1]->AddChild(g[2]);
         g[2]->AddChild(g[0]);
     }},
};

TEST_F(NodeTest, CyclicOrSharedChildListsAreRefused)
{
    for (const BadTree& bad : kBadTrees) {
        std::vector<Core::Ptr<Group>> groups;
        for (int i = 0; i < 4; ++i)
            groups.emplace_back(VW_NEW(Test) Group());
        bad.build(groups);
        Core::MemoryFile out;
        // Must come before the lists are emptied: saved afterwards, the file would hold a single
        // group without children and none of the faults.
        out.WriteObject(groups[0].Get());
        // Break the in-memory loops so the groups can go.
        for (auto& group : groups)
            group->RemoveAllChildren();

        const auto& buffer = out.GetBuffer();
        // Reads from the buffer of out, which stays in scope until the end of this pass.
        Core::MemoryFile in(buffer.GetData(), buffer.GetSize());
        Core::Ptr<Group> loaded = in.ReadObject<Group>();
        EXPECT_TRUE(in.HasFailed()) << bad.name;
        EXPECT_FALSE(in.GetError().empty()) << bad.name;
    }
}

} // namespace

namespace {

TEST(CameraTest, AspectRatioOfTheViewportAndAZeroHeight)
{
    EXPECT_FLOAT_EQ(Engine::Camera::AspectRatio(1280, 768), 1280.0f / 768.0f);
    // A height of 0 gives the same ratio as a height of 1, so the result stays finite instead of
    // dividing by zero.
    EXPECT_FLOAT_EQ(Engine::Camera::AspectRatio(1280, 0), 1280.0f);

    Math::CreateBoxMergeBuffer();
    Core::Ptr<Engine::Camera> camera(VW_NEW(Test) Engine::Camera(45.0f, 0.1f, 10000.0f));
    Math::Frustum frustum;
    // Takes the zero height through the whole frustum calculation, where an infinite or undefined
    // ratio would spread into the corners.
    camera->ComputeFrustum(frustum, 640, 0);
    for (const Math::Vector3D& corner : frustum.corners) {
        EXPECT_TRUE(std::isfinite(corner.x) && std::isfinite(corner.y) && std::isfinite(corner.z));
    }
    // The camera's box starts as the cube of half-size 10.
    EXPECT_EQ(camera->GetBoundingVolume().GetWorldBox().corners[0], Math::Vector3D(10, 10, 10));
    Core::Ptr<Engine::Camera> copy(static_cast<Engine::Camera*>(camera->Clone()));
    // The copy must still report the camera's type, 1, and not the 0 of a plain node.
    EXPECT_EQ(copy->GetNodeType(), 1);
}

} // namespace
