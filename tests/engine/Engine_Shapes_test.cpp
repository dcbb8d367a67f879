/*
 * Checks the vertices a circle builds and the items that lines and a particle system hand to the
 * render queue, all without a renderer: the scene graph gets a null one. The fixture creates the
 * merge buffer, then a scene graph with one viewport, then takes the current queue. The queue
 * tests call SubmitToRenderQueue themselves and read the transparent or overlay list back, so
 * nothing is drawn.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Engine_Circle.h"
#include "engine/Engine_Lines.h"
#include "engine/Engine_ParticleSystem.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_TestHelpers.h"
#include "engine/Engine_TransformationGroup.h"

namespace {

class ShapesTest : public EngineTest::MergeBufferEnvironment {
protected:
    void SetUp() override
    {
        EngineTest::MergeBufferEnvironment::SetUp();
        sceneGraph = VW_NEW(Test) Engine::SceneGraph(nullptr);
        sceneGraph->SetViewportCount(1);
        queue = Engine::RenderQueue::GetCurrent();
    }

    Core::Ptr<Engine::SceneGraph> sceneGraph;
    Engine::RenderQueue* queue = nullptr;
};

TEST_F(ShapesTest, CircleOfStepFiveClosesWith73Segments)
{
    // Steps of 5 degrees make 360 / 5 = 72 segments, and the closing point repeats the first, so
    // there are 73 points. Each is stored as a pair, giving 146 vertices.
    Core::Ptr<Engine::Circle> circle(VW_NEW(Test) Engine::Circle(10.0f, 5));
    const auto& v = circle->GetVertices();
    ASSERT_EQ(v.size(), 146u);
    EXPECT_EQ(v[0], Math::Vector3D(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(v[1], Math::Vector3D(10.0f, 0.0f, 0.0f));
    EXPECT_NEAR(v.back().x, 10.0f, 1e-4f);
    EXPECT_NEAR(v.back().y, 0.0f, 1e-4f);
}

TEST_F(ShapesTest, CircleStepsThatDoNotDivide360LeaveAGapAndBadStepsStillEnd)
{
    // The points stop at 51 * 7 = 357 degrees, so there are 52 pairs; atan2 reports that angle as
    // -3.
    Core::Ptr<Engine::Circle> circle(VW_NEW(Test) Engine::Circle(10.0f, 7));
    const Math::Vector3D last = circle->GetVertices().back();
    EXPECT_NEAR(std::atan2(last.y, last.x) * 57.29578f, -3.0f, 1e-3f); // 357 degrees
    EXPECT_EQ(circle->GetVertices().size(), 2u * 52u);
    // Steps that could never reach 360 fall back to one degree: 361 pairs.
    for (int step : {0, -5, INT32_MIN}) {
        circle->Tessellate(1.0f, step);
        EXPECT_EQ(circle->GetVertices().size(), 2u * 361u) << step;
    }
}

TEST_F(ShapesTest, LinesSubmitOneLineListItemWhenTheyHaveSegments)
{
    Core::Ptr<Engine::Lines> lines(VW_NEW(Test) Engine::Lines());
    lines->SubmitToRenderQueue();
    EXPECT_TRUE(queue->GetTransparentItems().empty());
    lines->AddSegment(Math::Vector3D(1, 2, 0), Math::Vector3D(3, 4, 0));
    lines->SetOpacity(0.25f);
    lines->SubmitToRenderQueue();
    ASSERT_EQ(queue->GetTransparentItems().size(), 1u);
    const Engine::RenderItem& item = queue->GetTransparentItems()[0];
    EXPECT_EQ(item.primitiveKind, Renderer::kLines);
    EXPECT_EQ(item.vertexCount, 2);
    EXPECT_EQ(item.vertices[1], Math::Vector3D(3, 4, 0));
    EXPECT_EQ(item.color, Math::Color(1, 1, 1, 0.25f));
    EXPECT_EQ(lines->GetSegmentEnd(5), Math::Vector3D());
}

TEST_F(ShapesTest, ParticleMeshAndWorldSpaceDepth)
{
    Core::Ptr<Engine::ParticleSystem> empty(VW_NEW(Test) Engine::ParticleSystem(nullptr, 0));
    ASSERT_EQ(empty->GetMesh()->GetDrawRangeCount(), 1u);
    // The last index is inclusive, so -1 marks a range that draws nothing.
    EXPECT_EQ(empty->GetMesh()->GetDrawRange(0)->last, -1);
    EXPECT_TRUE(empty->GetMesh()->GetDrawRange(0)->transparent);

    Core::Ptr<Engine::TransformationGroup> parent(VW_NEW(Test) Engine::TransformationGroup());
    parent->SetTransformation(Math::Matrix4x4::Translation(100, 50, 3));
    Core::Ptr<Engine::ParticleSystem> system(VW_NEW(Test) Engine::ParticleSystem(nullptr, 2));
    parent->AddChild(system);
    system->SetOverlay(true); // no frustum in this test
    system->SetUseLocalCoordinates(false);
    system->GetParticle(0) = Engine::Particle{10, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    system->SubmitToRenderQueue();
    ASSERT_EQ(queue->GetOverlayItems().size(), 1u);
    const Engine::RenderItem& item = queue->GetOverlayItems()[0];
    // Of the parent's offset (100, 50, 3) only the depth reaches the item; x and y are dropped
    // when particles are not in local coordinates.
    Math::Matrix4x4 expected;
    expected.m[14] = 3.0f;
    EXPECT_EQ(item.worldTransformation, expected);
    EXPECT_TRUE(item.particleBlending);
    // Scale 0: six identical vertices at the centre.
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(system->GetMesh()->GetPositions()[k], Math::Vector3D(10, 0, 0));
}

} // namespace
