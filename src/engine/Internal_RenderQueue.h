// The render queue: nothing in the scene graph draws directly. During a viewport pass every
// visible drawable fills a RenderItem and pushes it into the current queue, which files it into
// the opaque, transparent or overlay list; the scene graph's flush then draws, in this order, the
// pass's screen records (viewport backgrounds), the opaque items grouped by effect, mesh and draw
// range, the transparent items by increasing z, and, in the frame's last viewport only, the
// overlay items through a 45-degree perspective in which one world unit is one pixel at z = 0.
// The GUI's HUD objects are drawn once per frame by FlushHud, by increasing depth.
//
// Every sort is stable and groups by first appearance rather than by address, so the same frame
// draws the same pixels every time.
//
// While the renderer's frame savings are on (Renderer_Measures.h), consecutive draws share what
// they can without changing a pixel: a technique's states are captured and applied once for a run
// of draws with that technique and restored when the run ends, a texture stays bound and a mesh's
// arrays stay set until a draw needs others. Off, every draw binds, captures, applies, restores and
// unbinds on its own.
//
// With the savings on the queue also fills less for the same picture, where it can prove the
// pixels unchanged (every check below falls back to the plain draw):
// - a sprite whose texels are all drawn at least a pixel wide (so only their first level is read)
//   is drawn only inside the window box of the part of its quad whose texels can show (the
//   frame's coverage, Engine_QuadCoverage.h), and not at all when none can, when it lies outside
//   the drawing area, or when a solid sprite drawn later in the same list covers it. The box is a
//   scissor box: the quad itself stays as it is, because smaller triangles interpolate their
//   texture coordinates with other rounding, which moves a filter weight and a colour by one;
// - such a sprite lying square on the window, whose frame is cut into strips, is drawn once per
//   strip, each time inside that strip's box; the boxes split the window at whole pixels between
//   the strips, so no pixel is drawn twice, and each strip reads, up to two texels beyond its
//   ends, all the visible texels its pixels can;
// - such a sprite whose texels are all solid, at full opacity, is drawn without blending and
//   alpha test, which would give the same colour;
// - sprites and particles wholly nearer than the far value are drawn without the depth test while
//   the depth buffer holds only the far value, which every fragment would pass;
// - the kept pictures: a list drawn first on a colour buffer just cleared all over often begins with
//   the same large sprites frame after frame, and a picture kept of them is drawn back in their
//   place (Internal_KeptPictureCache.h).
//
// The most recently constructed queue is the current one (GetCurrent); destroying it clears the
// pointer.
#pragma once

#include <vector>

#include "core/Core_Object.h"
#include "engine/Engine_Mesh.h"
#include "engine/Engine_QuadCoverage.h"
#include "engine/Engine_ScreenObject.h"
#include "engine/Internal_KeptPictureCache.h"
#include "engine/Internal_RenderItem.h"
#include "math/Math_Matrix4x4.h"
#include "renderer/Renderer_AlphaTestingState.h"
#include "renderer/Renderer_DepthBufferState.h"
#include "renderer/Renderer_Effect.h"
#include "renderer/Renderer_IRenderer.h"
#include "renderer/Renderer_ITexture.h"

namespace Engine {

class Camera;

class RenderQueue : public Core::Object {
public:
    RenderQueue();
    ~RenderQueue() override;
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    static RenderQueue* GetCurrent();

    void SetRenderer(Renderer::IRenderer* renderer) { m_renderer = renderer; }
    Renderer::IRenderer* GetRenderer() const { return m_renderer; }
    void SetCamera(Core::Ptr<Camera> camera);
    Camera* GetCamera() const { return m_camera.Get(); }

    // Completes the item in place (effect and mesh of built-in quads, particle effect) and files a
    // copy; items that no list accepts are dropped.
    void PushRenderItem(RenderItem& item);
    void Flush();
    // Empties the opaque and transparent lists, the overlay list in the last viewport, and the
    // screen records; the HUD list is left alone.
    void Clear();

    // A copy of a record with a texture joins this pass's screen records, with the screen effect.
    void PushTextRenderContext(TextRenderContext& record);
    // Objects with something to draw join the HUD list (counted).
    void PushScreenObject(Core::Ptr<ScreenObject> object);
    void ClearScreenObjects();
    // Draws the HUD list over the whole window by increasing depth, then empties it.
    void FlushHud();

    // True unless a current scene graph is drawing a viewport other than its last one.
    static bool IsLastViewport();

    // The sorts of Flush, exposed for tests.
    static void SortOpaque(std::vector<RenderItem>& items);
    static void SortByDepth(std::vector<RenderItem>& items);

    const std::vector<RenderItem>& GetOpaqueItems() const { return m_opaque; }
    const std::vector<RenderItem>& GetTransparentItems() const { return m_transparent; }
    const std::vector<RenderItem>& GetOverlayItems() const { return m_overlay; }
    const std::vector<TextRenderContext>& GetScreenRecords() const { return m_screenRecords; }
    const std::vector<Core::Ptr<ScreenObject>>& GetScreenObjects() const { return m_screenObjects; }

    Renderer::Effect* GetLineEffect() const { return m_lineEffect.Get(); }
    Renderer::Effect* GetPointEffect() const { return m_pointEffect.Get(); }
    Renderer::Effect* GetQuadEffect() const { return m_quadEffect.Get(); }
    Renderer::Effect* GetScreenEffect() const { return m_screenEffect.Get(); }
    Renderer::Effect* GetParticleEffect() const { return m_particleEffect.Get(); }
    Mesh* GetUnitQuad() const { return m_unitQuad.Get(); }

private:
    // Render states a draw may leave out (savings on), as a mask.
    enum Override : int { kNoBlending = 1, kNoAlphaTest = 2, kNoDepthTest = 4 };

    // What the draws of one list share so far (savings on).
    struct SharedDraw {
        Renderer::Technique* technique = nullptr;
        Renderer::Pass* pass = nullptr;
        bool textureBound = false;
        Renderer::ITexture* texture = nullptr;
        const Mesh* arrays = nullptr;
        // What the run's pass lets a draw leave out, and what the last draw left out.
        int allowed = 0;
        int overrides = 0;
        // The last draw was cut to its scissor box.
        bool scissored = false;
    };

    void DrawItems(std::vector<RenderItem>& items, const Math::Matrix4x4& savedView);
    void ViewItems(const std::vector<RenderItem>& items);
    void ViewQuad(const RenderItem& item, const Math::Matrix4x4& clip, ItemView& view) const;
    void ViewMesh(const RenderItem& item, const Math::Matrix4x4& clip, ItemView& view) const;
    void ViewStrips(const QuadCoverage& coverage, const float corners[3][2], ItemView& view) const;
    void HideCoveredItems();
    int AllowedOverrides(Renderer::Pass* pass);
    void ApplyOverrides(int wanted, SharedDraw& shared);
    void DrawItem(RenderItem& item, const Math::Matrix4x4& savedView, SharedDraw* shared, const ItemView* view);
    void DrawGeometry(RenderItem& item, const MeshDrawRange* range, SharedDraw* shared);
    void DrawArrays(const RenderItem& item);
    // Lets go of the shared arrays, states and texture, in the order a lone draw does.
    void EndSharedArrays(SharedDraw* shared);
    void EndSharedStates(SharedDraw* shared);
    void EndSharedDraw(SharedDraw& shared);
    void DrawScreenRecords();
    void DrawOverlay();

    Renderer::IRenderer* m_renderer = nullptr;
    Core::Ptr<Camera> m_camera;
    std::vector<RenderItem> m_opaque;
    std::vector<RenderItem> m_overlay;
    std::vector<RenderItem> m_transparent;
    std::vector<Core::Ptr<ScreenObject>> m_screenObjects;
    std::vector<TextRenderContext> m_screenRecords;
    Core::Ptr<Renderer::Effect> m_lineEffect;
    Core::Ptr<Renderer::Effect> m_pointEffect;
    Core::Ptr<Renderer::Effect> m_quadEffect;
    Core::Ptr<Renderer::Effect> m_screenEffect;
    Core::Ptr<Renderer::Effect> m_particleEffect;
    Core::Ptr<Mesh> m_unitQuad;
    // The views of the list being drawn, and where it draws.
    std::vector<ItemView> m_views;
    DrawingArea m_area;
    // The pass's own states with one setting off, for the draws that leave it out.
    Renderer::AlphaBlendingState m_noBlending;
    Renderer::AlphaTestingState m_noAlphaTest;
    Renderer::DepthBufferState m_noDepthTest;
    // The pictures kept of the lists' leading layers.
    KeptPictureCache m_keptPictures;
};

} // namespace Engine
