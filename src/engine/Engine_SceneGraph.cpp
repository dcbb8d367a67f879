/*
 * Roots the scene tree and drives a frame: UpdateScene makes this graph current and updates the
 * tree, then RenderViewport sets up a camera and viewport, lets the nodes fill the render queue
 * and flushes it. The current graph is one global pointer, which a newly built graph takes over
 * and UpdateScene sets again. Each graph creates its own queue, yet drawing goes through whichever
 * queue is current.
 */
#include "engine/Engine_SceneGraph.h"

#include "engine/Engine_Camera.h"
#include "engine/Engine_TransformationGroup.h"
#include "renderer/Renderer_Effect.h"
#include "renderer/Renderer_IRenderer.h"

namespace Engine {

namespace {
SceneGraph* g_currentSceneGraph = nullptr;
}

SceneGraph::SceneGraph(Renderer::IRenderer* renderer) : m_renderer(renderer)
{
    m_renderQueue = VW_NEW(Engine_SceneGraph) RenderQueue();
    m_renderQueue->SetRenderer(renderer);
    m_effect = Renderer::CreateBlendedEffect().Get();
    g_currentSceneGraph = this;
}

SceneGraph::SceneGraph(const SceneGraph& other)
    : Group(other),
      m_renderer(other.m_renderer),
      m_viewportCount(other.m_viewportCount),
      m_currentViewport(other.m_currentViewport)
{
    m_renderQueue = VW_NEW(Engine_SceneGraph) RenderQueue();
    m_renderQueue->SetRenderer(m_renderer);
    m_effect = Renderer::CreateBlendedEffect().Get();
    // The children must refer to this copy as their graph, not to the original.
    for (const Core::Ptr<Node>& child : m_children)
        child->SetSceneGraph(this);
    g_currentSceneGraph = this;
}

SceneGraph::~SceneGraph()
{
    // A graph made later may already be current and must stay so.
    if (g_currentSceneGraph == this)
        g_currentSceneGraph = nullptr;
    m_renderQueue.Reset();
}

SceneGraph* SceneGraph::GetCurrent()
{
    return g_currentSceneGraph;
}

Core::Object* SceneGraph::Clone()
{
    return VW_NEW(Engine_SceneGraph) SceneGraph(*this);
}

void SceneGraph::Update(float dt)
{
    RunDelegateAndControllers(dt);
    m_boundingVolume.Transform(m_worldTransformation);
    // Iterates a copy that holds references, so a child may be added, removed or released during
    // the loop; one added there is first updated on the next pass.
    std::vector<Core::Ptr<Node>> children(m_children.begin(), m_children.end());
    for (const Core::Ptr<Node>& child : children)
        child->Update(dt);
}

void SceneGraph::SubmitToRenderQueue()
{
    if (m_drawBoundingVolume)
        SubmitBoundingVolume(m_boundingVolume, m_effect.Get());
}

void SceneGraph::UpdateScene(float dt)
{
    g_currentSceneGraph = this;
    Update(dt);
}

void SceneGraph::FlushRenderQueue()
{
    RenderQueue* queue = RenderQueue::GetCurrent();
    if (!queue)
        return;
    queue->Flush();
    // Without this the next viewport would draw the same items again.
    queue->Clear();
}

void SceneGraph::RenderViewport(Core::Ptr<Camera> camera, Core::Ptr<Viewport> viewport)
{
    RenderQueue* queue = RenderQueue::GetCurrent();
    if (!camera || !viewport || !m_renderer || !queue)
        return;
    queue->SetCamera(camera);
    viewport->Apply(*m_renderer);
    camera->ApplyProjection(*m_renderer, viewport->width, viewport->height);
    m_frustum = camera->GetFrustum();
    // Nodes only queue their items here; drawing waits for the flush, so the clear and background
    // that follow still end up beneath them.
    Render(m_frustum);
    viewport->Clear(*m_renderer);
    viewport->DrawBackground();
    FlushRenderQueue();
    camera->RestoreProjection(*m_renderer);
    viewport->Restore(*m_renderer);
}

void SceneGraph::ClearScreen(const Math::Color& color)
{
    if (!m_renderer)
        return;
    const Renderer::RenderingParameters parameters = m_renderer->GetRenderingParameters();
    Core::Ptr<Viewport> whole(VW_NEW(Engine_SceneGraph) Viewport(0, 0, parameters.width, parameters.height, 0));
    whole->Apply(*m_renderer);
    whole->SetClearColor(color);
    whole->ClearColorBuffer(*m_renderer);
    whole->Restore(*m_renderer);
}

} // namespace Engine
