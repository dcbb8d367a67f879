/*
 * Exercises a render queue from submission to release: which list a pushed item lands in, how
 * items are sorted, and when textures and current pointers are let go. Most tests push hand-built
 * items into the queue that becomes current with a scene graph, then read the opaque, transparent,
 * overlay or screen lists back. The two sorting tests call static functions on vectors of their
 * own. The drawing test owns its queue and takes real drawables through submit, flush and clear,
 * counting textures around them.
 */
#include <gtest/gtest.h>

#include "engine/Engine_Mesh.h"
#include "engine/Engine_ParticleSystem.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_Sprite.h"
#include "engine/Engine_TestHelpers.h"
#include "engine/Internal_RenderQueue.h"
#include "renderer/Renderer_TestContext.h"
#include "renderer/Renderer_TextureCache.h"

#include <functional>
#include <string>

namespace {

using Engine::Mesh;
using Engine::MeshDrawRange;
using Engine::RenderItem;
using Engine::RenderQueue;

// Each test starts with a new scene graph, two meshes that differ only in the transparency of
// their single range, and one effect of each kind, so a test can vary one property at a time.
class RenderQueueTest : public EngineTest::MergeBufferEnvironment {
protected:
    void SetUp() override
    {
        EngineTest::MergeBufferEnvironment::SetUp();
        // The scene graph must exist before the queue is fetched: the current queue comes and goes
        // with it, as the test of the current pointers shows.
        sceneGraph = VW_NEW(Test) Engine::SceneGraph(nullptr);
        queue = RenderQueue::GetCurrent();
        opaqueMesh = MakeMesh(false);
        transparentMesh = MakeMesh(true);
        opaqueEffect = Renderer::CreateTexturedEffect();
        transparentEffect = Renderer::CreateBlendedEffect();
    }

    // Builds three vertices at x = 0, 1 and 2 with indices 0, 1 and 2, and exactly one draw range.
    // Range index 0 is therefore the only valid one, which the test of dropped items relies on.
    // The points lie on one line, which is enough because these meshes are filed and sorted, not
    // drawn.
    static Core::Ptr<Mesh> MakeMesh(bool transparentRange)
    {
        Core::Ptr<Mesh> mesh(VW_NEW(Test) Mesh());
        mesh->AddDrawRange(MeshDrawRange{0, 2, -1, transparentRange});
        for (int i = 0; i < 3; ++i) {
            mesh->AddVertex(Math::Vector3D(static_cast<float>(i), 0.0f, 0.0f));
            mesh->AddIndex(static_cast<std::uint32_t>(i));
        }
        return mesh;
    }

    RenderItem MeshItem(const Core::Ptr<Mesh>& mesh, const Core::Ptr<Renderer::Effect>& effect, int range = 0)
    {
        RenderItem item;
        item.mesh = mesh;
        item.effect = effect;
        item.rangeIndex = range;
        return item;
    }

    Core::Ptr<Engine::SceneGraph> sceneGraph;
    // Borrowed, not owned: once sceneGraph is reset there is no current queue, and this pointer
    // must no longer be used.
    RenderQueue* queue = nullptr;
    Core::Ptr<Mesh> opaqueMesh;
    Core::Ptr<Mesh> transparentMesh;
    Core::Ptr<Renderer::Effect> opaqueEffect;
    Core::Ptr<Renderer::Effect> transparentEffect;
};

TEST_F(RenderQueueTest, SpriteItemsBecomeTransparentUnitQuads)
{
    // The item carries neither mesh nor effect; the queue is expected to fill in its own unit quad
    // and quad effect while filing it.
    RenderItem item;
    item.builtInQuad = true;
    item.rangeIndex = 0;
    queue->PushRenderItem(item);
    ASSERT_EQ(queue->GetTransparentItems().size(), 1u);
    const RenderItem& filed = queue->GetTransparentItems()[0];
    EXPECT_EQ(filed.effect.Get(), queue->GetQuadEffect());
    EXPECT_EQ(filed.mesh.Get(), queue->GetUnitQuad());
    EXPECT_TRUE(queue->GetOpaqueItems().empty());
}

// One transparent side, range or effect, is enough to move an item out of the opaque list.
TEST_F(RenderQueueTest, MeshItemsAreFiledByRangeAndEffectTransparency)
{
    struct Case {
        const char* name;
        bool transparentRange;
        bool transparentEffect;
        bool expectOpaque;
    };
    const Case cases[] = {
        {"opaque range, opaque effect", false, false, true},
        {"transparent range", true, false, false},
        {"transparent effect", false, true, false},
    };
    for (const Case& c : cases) {
        // The cases share one queue. Without this the opaque item of the first case would still be
        // counted in the second, which expects none.
        queue->Clear();
        RenderItem item = MeshItem(c.transparentRange ? transparentMesh : opaqueMesh,
                                   c.transparentEffect ? transparentEffect : opaqueEffect);
        queue->PushRenderItem(item);
        EXPECT_EQ(queue->GetOpaqueItems().size(), c.expectOpaque ? 1u : 0u) << c.name;
        EXPECT_EQ(queue->GetTransparentItems().size(), c.expectOpaque ? 0u : 1u) << c.name;
    }
}

TEST_F(RenderQueueTest, ItemsNamingNoDrawRangeAreDropped)
{
    // The mesh has range 0 only, so these are one below, one past the end and far past it. Each is
    // pushed plain and then as an overlay, because overlays go to a separate list that must refuse
    // them as well.
    for (int range : {-1, 1, 1000}) {
        RenderItem item = MeshItem(opaqueMesh, opaqueEffect, range);
        queue->PushRenderItem(item);
        item.overlay = true;
        queue->PushRenderItem(item);
    }
    EXPECT_TRUE(queue->GetOpaqueItems().empty());
    EXPECT_TRUE(queue->GetTransparentItems().empty());
    EXPECT_TRUE(queue->GetOverlayItems().empty());
}

TEST_F(RenderQueueTest, ItemsWithoutMeshAreLinesOrPointsOnly)
{
    const Math::Vector3D vertices[2] = {{0, 0, 0}, {1, 1, 0}};
    using namespace Renderer;
    // Of the six kinds only points and separate lines are kept, in the order pushed. A line strip
    // is refused too, although two vertices would be enough for one.
    for (int kind : {kPoints, kLines, kLineStrip, kTriangles, kTriangleStrip, kTriangleFan}) {
        RenderItem item;
        item.vertices = vertices;
        item.vertexCount = 2;
        item.primitiveKind = kind;
        queue->PushRenderItem(item);
    }
    ASSERT_EQ(queue->GetTransparentItems().size(), 2u);
    EXPECT_EQ(queue->GetTransparentItems()[0].primitiveKind, kPoints);
    EXPECT_EQ(queue->GetTransparentItems()[1].primitiveKind, kLines);
}

TEST_F(RenderQueueTest, OverlaysAreAcceptedInTheLastViewportOnly)
{
    // With two viewports the last one has index 1. An overlay pushed during viewport 0 is dropped,
    // not kept for later or filed as transparent.
    sceneGraph->SetViewportCount(2);
    RenderItem overlaySprite;
    overlaySprite.builtInQuad = true;
    overlaySprite.overlay = true;
    overlaySprite.rangeIndex = 0;
    RenderItem overlayMesh = MeshItem(opaqueMesh, opaqueEffect);
    overlayMesh.overlay = true;
    // Makes the queue replace the opaque effect given above with its own particle effect, which is
    // checked on the second overlay below.
    overlayMesh.particleBlending = true;

    sceneGraph->SetCurrentViewport(0);
    queue->PushRenderItem(overlaySprite);
    queue->PushRenderItem(overlayMesh);
    EXPECT_TRUE(queue->GetOverlayItems().empty());
    EXPECT_TRUE(queue->GetTransparentItems().empty());

    sceneGraph->SetCurrentViewport(1);
    queue->PushRenderItem(overlaySprite);
    queue->PushRenderItem(overlayMesh);
    ASSERT_EQ(queue->GetOverlayItems().size(), 2u);
    EXPECT_EQ(queue->GetOverlayItems()[1].effect.Get(), queue->GetParticleEffect());
    queue->Clear();
    EXPECT_TRUE(queue->GetOverlayItems().empty());
}

TEST_F(RenderQueueTest, DepthSortIsAscendingAndStable)
{
    std::vector<RenderItem> items;
    const float zs[] = {2.0f, -1.0f, 0.0f, 2.0f, -1.0f};
    for (int i = 0; i < 5; ++i) {
        RenderItem item;
        item.worldTransformation = Math::Matrix4x4::Translation(0.0f, 0.0f, zs[i]);
        item.vertexCount = i; // identifies the submission
        items.push_back(item);
    }
    RenderQueue::SortByDepth(items);
    // Depth -1 belongs to submissions 1 and 4, depth 0 to 2, and depth 2 to 0 and 3; equal depths
    // keep their submission order.
    const int expected[] = {1, 4, 2, 0, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(items[static_cast<std::size_t>(i)].vertexCount, expected[i]) << i;
    }
    // The test never sets depthKey: the sort fills it in, here with the z of the item's
    // translation.
    EXPECT_FLOAT_EQ(items[0].depthKey, -1.0f);
}

TEST_F(RenderQueueTest, OpaqueSortGroupsByEffectMeshRangeInFirstAppearanceOrder)
{
    Core::Ptr<Renderer::Effect> e1 = Renderer::CreateTexturedEffect();
    Core::Ptr<Renderer::Effect> e2 = Renderer::CreateTexturedEffect();
    Core::Ptr<Mesh> m1 = MakeMesh(false);
    Core::Ptr<Mesh> m2 = MakeMesh(false);
    // Gives m1 a second range, so that range index 1 names something in the cases below.
    m1->AddDrawRange(MeshDrawRange{0, 2, -1, false});
    struct ItemCase {
        Core::Ptr<Renderer::Effect> effect;
        Core::Ptr<Mesh> mesh;
        int range;
    };
    // e2 is used before e1 although it was created after it, so sorting by creation order would
    // fail here. Ranges go by number instead: item 3 (range 0) ends up before item 1 (range 1),
    // which was submitted earlier.
    const std::vector<ItemCase> itemCases = {
        {e2, m1, 0}, {e1, m1, 1}, {e2, m2, 0}, {e1, m1, 0}, {nullptr, m2, 0}, {e2, m1, 0}, {e1, nullptr, 0},
    };
    std::vector<RenderItem> items;
    for (std::size_t i = 0; i < itemCases.size(); ++i) {
        RenderItem item = MeshItem(itemCases[i].mesh, itemCases[i].effect, itemCases[i].range);
        item.vertexCount = static_cast<int>(i);
        items.push_back(item);
    }
    RenderQueue::SortOpaque(items);
    // null effect first; then e2 (seen first): m1 (seen first) items 0 and 5 in order, then m2;
    // then e1: no mesh first, then m1 by range.
    const int expected[] = {4, 0, 5, 2, 6, 3, 1};
    ASSERT_EQ(items.size(), 7u);
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].vertexCount, expected[i]) << i;
}

TEST_F(RenderQueueTest, CurrentPointersAreClearedWhenTheirObjectsGo)
{
    EXPECT_EQ(Engine::SceneGraph::GetCurrent(), sceneGraph.Get());
    // Drops the fixture's reference, which must be the last one for the scene graph to be
    // destroyed here.
    sceneGraph.Reset();
    EXPECT_EQ(Engine::SceneGraph::GetCurrent(), nullptr);
    EXPECT_EQ(RenderQueue::GetCurrent(), nullptr);
}

TEST_F(RenderQueueTest, ScreenRecordsNeedATextureAndHudObjectsAnEffect)
{
    // Has an effect but no texture, so it is the missing texture that gets it refused.
    Engine::TextRenderContext record;
    record.effect = opaqueEffect;
    queue->PushTextRenderContext(record);
    EXPECT_TRUE(queue->GetScreenRecords().empty());

    Core::Ptr<Engine::TextRenderContext> hud(VW_NEW(Test) Engine::TextRenderContext());
    queue->PushScreenObject(hud);
    EXPECT_TRUE(queue->GetScreenObjects().empty());
    // The same object is pushed again, now with an effect. A size of 1 afterwards also shows that
    // the refused push left nothing behind.
    hud->effect = opaqueEffect;
    queue->PushScreenObject(hud);
    EXPECT_EQ(queue->GetScreenObjects().size(), 1u);
    queue->Clear();
    EXPECT_EQ(queue->GetScreenObjects().size(), 1u); // Clear leaves the HUD list
    queue->ClearScreenObjects();
    EXPECT_TRUE(queue->GetScreenObjects().empty());

    hud->texture = nullptr;
    hud->transformation = Math::Matrix4x4::Translation(1, 2, 3);
    // This is the record's own Reset, reached through the arrow, not the pointer's: hud still
    // holds the object, now back at no effect, a default matrix and opaque black.
    hud->Reset();
    EXPECT_FALSE(hud->effect);
    EXPECT_EQ(hud->transformation, Math::Matrix4x4());
    EXPECT_EQ(hud->color, Math::Color(0, 0, 0, 1));
}

// Drawing on real OpenGL with a queue of its own (no scene graph, so nothing is culled).
class RenderQueueDrawTest : public RendererTest::GLTest {
protected:
    void SetUp() override
    {
        RendererTest::GLTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before anything is created. The queue then stays null, which TearDown accepts.
        if (IsSkipped())
            return;
        Math::CreateBoxMergeBuffer();
        queue = VW_NEW(Test) RenderQueue();
        queue->SetRenderer(&R());
    }

    void TearDown() override { queue.Reset(); }

    Core::Ptr<RenderQueue> queue;
};

// The queue hands each sprite's and particle system's texture to its shared effect for the draw;
// once the last drawable using a texture goes, the texture must go too, not wait in that effect.
TEST_F(RenderQueueDrawTest, TextureIsReleasedWhenTheLastDrawableUsingItGoes)
{
    struct Case {
        const char* name;
        std::function<Core::Ptr<Engine::Node>(Core::Ptr<Renderer::ITexture>)> make;
    };
    const Case cases[] = {
        {"sprite",
         [](Core::Ptr<Renderer::ITexture> texture) {
             Core::Ptr<Engine::SpriteAnimation> animation(
                 VW_NEW(Test) Engine::SpriteAnimation(texture.Get(), 8, 8, {Engine::SpriteFrame{0, 0, 0.5f}}));
             return Core::Ptr<Engine::Node>(VW_NEW(Test) Engine::Sprite({animation}));
         }},
        {"particle system",
         [](Core::Ptr<Renderer::ITexture> texture) {
             Core::Ptr<Engine::ParticleSystem> particles(VW_NEW(Test) Engine::ParticleSystem(texture, 1));
             particles->GetParticle(0) = Engine::Particle{0, 0, 0, 1, 1, 0, 1, 1, 1, 1};
             // A second owning pointer is made from the raw one, which works only because the
             // reference count lives in the object itself.
             return Core::Ptr<Engine::Node>(particles.Get());
         }},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, so only the texture of this case is measured. The case name is
        // part of the texture name, which gives each case a texture of its own.
        const std::size_t before = Renderer::GetTextureCount();
        // No such file: the cache makes its test pattern, a texture like any other.
        Core::Ptr<Engine::Node> drawable = c.make(Renderer::GetTexture(std::string("released ") + c.name, false));
        ASSERT_EQ(Renderer::GetTextureCount(), before + 1) << c.name;
        // The second frame draws with a shared effect that has already been used for this texture.
        for (int frame = 0; frame < 2; ++frame) {
            drawable->SubmitToRenderQueue();
            ASSERT_EQ(queue->GetOpaqueItems().size() + queue->GetTransparentItems().size(), 1u) << c.name;
            queue->Flush();
            // Without this the second frame would find two items instead of one.
            queue->Clear();
        }
        EXPECT_EQ(Renderer::GetTextureCount(), before + 1) << c.name << ": still in use";
        // The texture pointer passed to make was a temporary, so the test holds no reference of
        // its own and the drawable's going must bring the count back.
        drawable.Reset();
        EXPECT_EQ(Renderer::GetTextureCount(), before) << c.name;
        // Both shared effects are checked for either drawable, so a failure also tells which one
        // kept the texture.
        EXPECT_FALSE(queue->GetQuadEffect()->GetTexture(1)) << c.name;
        EXPECT_FALSE(queue->GetParticleEffect()->GetTexture(1)) << c.name;
    }
}

} // namespace
