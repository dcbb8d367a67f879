// The root of the node tree and the owner of the render queue. Each frame the game calls
// UpdateScene once, may clear the whole window (ClearScreen), then the level sets the viewport
// count and, per viewport, the current viewport index before RenderViewport; after the last
// viewport the GUI flushes the HUD through the same queue.
//
// The current scene graph is a process-wide pointer set by the constructor, the copy and
// UpdateScene; drawables read its frustum for culling and the queue reads its viewport count and
// index to recognise the last viewport. Destroying the scene graph clears the pointer.
#pragma once

#include "engine/Engine_Group.h"
#include "engine/Internal_RenderQueue.h"
#include "math/Math_Color.h"
#include "math/Math_Frustum.h"

namespace Renderer {
class Effect;
class IRenderer;
}

namespace Engine {

class Camera;
class Viewport;

class SceneGraph : public Group {
public:
    explicit SceneGraph(Renderer::IRenderer* renderer);
    // Group copy; a new render queue with the same renderer; every child is told the new scene
    // graph; the copy becomes current.
    SceneGraph(const SceneGraph& other);
    ~SceneGraph() override;

    static SceneGraph* GetCurrent();

    Core::Object* Clone() override;
    // Never serialized.
    void Save(Core::File& file) override { (void)file; }
    void Load(Core::File& file) override { (void)file; }

    int GetNodeType() const override { return kNodeTypeSceneGraph; }
    void Update(float dt) override;
    void SubmitToRenderQueue() override;

    virtual void Reserved() {}
    // Draws and empties the current render queue.
    virtual void FlushRenderQueue();
    // Becomes the current scene graph, then updates the tree.
    virtual void UpdateScene(float dt);

    // One viewport pass: apply the viewport and the camera, submit the tree, clear, queue the
    // background, flush, then restore the camera's and the viewport's renderer settings.
    void RenderViewport(Core::Ptr<Camera> camera, Core::Ptr<Viewport> viewport);
    // Clears the colour buffer of the whole window; viewport and scissor are left as they were.
    void ClearScreen(const Math::Color& color);

    const Math::Frustum& GetFrustum() const { return m_frustum; }
    Renderer::IRenderer* GetRenderer() const { return m_renderer; }
    int GetViewportCount() const { return m_viewportCount; }
    void SetViewportCount(int count) { m_viewportCount = count; }
    int GetCurrentViewport() const { return m_currentViewport; }
    void SetCurrentViewport(int index) { m_currentViewport = index; }
    RenderQueue& GetRenderQueue() { return *m_renderQueue; }

private:
    Math::Frustum m_frustum;
    Renderer::IRenderer* m_renderer = nullptr;
    int m_viewportCount = 0;
    int m_currentViewport = 0;
    Core::Ptr<Renderer::Effect> m_effect;
    // Counted, so that the queue is destroyed with the scene graph.
    Core::Ptr<RenderQueue> m_renderQueue;
};

} // namespace Engine
