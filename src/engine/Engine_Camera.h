// Cameras and viewports. A Viewport is a rectangle of the window (pixels, origin at the bottom
// left) with a clear colour and an optional background image; it sets itself as the renderer's
// viewport and scissor and puts back what was there. A Camera is a leaf node whose world
// transformation places the eye: it sets the perspective projection for a viewport's size and the
// view matrix (the inverse of its world transformation), and keeps its frustum in world space for
// the drawables' visibility tests.
#pragma once

#include "core/Core_String.h"
#include "engine/Engine_Mesh.h"
#include "engine/Engine_Node.h"
#include "math/Math_Color.h"
#include "math/Math_Frustum.h"
#include "renderer/Renderer_Effect.h"
#include "renderer/Renderer_IRenderer.h"
#include "renderer/Renderer_ITexture.h"
#include "renderer/Renderer_ScissorState.h"

namespace Engine {

class Viewport : public Core::Object {
public:
    // extra is stored and never read.
    Viewport(int x, int y, int width, int height, int extra);
    ~Viewport() override;

    void SetClearColor(const Math::Color& color) { m_clearColor = color; }
    const Math::Color& GetClearColor() const { return m_clearColor; }
    // Fetched from the texture cache without mipmaps; the previous one is released.
    void SetBackground(const Core::String& fileName);
    Renderer::ITexture* GetBackground() const { return m_background.Get(); }

    // Saves the renderer's viewport and scissor, then confines drawing to this rectangle.
    void Apply(Renderer::IRenderer& renderer);
    // Sets the saved viewport, then the saved scissor.
    void Restore(Renderer::IRenderer& renderer);
    void Clear(Renderer::IRenderer& renderer);
    void ClearColorBuffer(Renderer::IRenderer& renderer);
    // Queues a screen record of the background over the whole rectangle (nothing without one).
    void DrawBackground();

    // Read and written directly by the framework viewport.
    int x;
    int y;
    int width;
    int height;

private:
    int m_extra;
    Math::Color m_clearColor{0.0f, 0.0f, 0.0f, 1.0f};
    Renderer::ViewportParameters m_savedViewport;
    Renderer::ScissorState m_savedScissor;
    Core::Ptr<Renderer::ITexture> m_background;
};

class Camera : public Node {
public:
    Camera(float fieldOfView, float nearPlane, float farPlane);
    // Shares the effect; copies the frustum and its mesh.
    Camera(const Camera& other);
    ~Camera() override;

    Core::Object* Clone() override;

    int GetNodeType() const override { return kNodeTypeCamera; }
    void Update(float dt) override;
    void Render(const Math::Frustum& frustum) override { (void)frustum; }
    void SubmitToRenderQueue() override;
    void SubmitTree() override { SubmitToRenderQueue(); }

    void SetFOV(float degrees) { m_fieldOfView = degrees; }
    float GetFOV() const { return m_fieldOfView; }
    float GetNear() const { return m_near; }
    float GetFar() const { return m_far; }
    // Saves the renderer's projection and view, then sets this camera's for a viewport of the
    // given size and rebuilds the frustum. A height of 0 is taken as 1.
    void ApplyProjection(Renderer::IRenderer& renderer, int width, int height);
    void RestoreProjection(Renderer::IRenderer& renderer);
    const Math::Frustum& GetFrustum() const { return m_frustum; }
    // The frustum of this camera for a viewport of the given size, in world space.
    void ComputeFrustum(Math::Frustum& frustum, int width, int height) const;
    // Frustum mesh positions = frustum corners, colour (1, 1, 1, 0.5).
    void RefreshFrustumMesh();
    void SetDrawFrustum(bool value) { m_drawFrustum = value; }

    // Width over height with a height of 0 taken as 1.
    static float AspectRatio(int width, int height);

private:
    Core::Ptr<Renderer::Effect> m_effect;
    float m_fieldOfView;
    Math::Matrix4x4 m_savedProjection;
    Math::Matrix4x4 m_savedView;
    Math::Frustum m_frustum;
    Core::Ptr<Mesh> m_frustumMesh;
    bool m_drawFrustum = false;
    float m_near;
    float m_far;
};

} // namespace Engine
