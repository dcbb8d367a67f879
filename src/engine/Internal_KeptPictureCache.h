// The render queue's kept pictures (Internal_RenderQueue.h), a frame saving: a list drawn first on a
// colour buffer just cleared all over and on a far depth buffer (a level's list starts with its
// backdrop and its board) often begins with the same large sprites frame after frame. Once such a
// run has stayed the same for kSteadyFrames frames, the window is kept as a picture right after it
// (Renderer::IRenderer::KeepPicture), and while the same run comes again on the same clear
// colour, window, camera and settings, that picture is drawn back in its place, pixel for pixel,
// instead (one unfiltered, unblended copy per pixel for what were several filtered and blended
// layers). Sprites of the run write no depth, so the depth buffer is the same either way.
//
// A run is told by its signature, the bytes of everything its pixels are made of: the context
// (window, viewport, clear colour, projection, view, dithering, shading) and per sprite its
// transformations, colour, texture and texture content serial, and how it is drawn (left out,
// solid, magnified, scissor box and strips). Up to kKeptPictures runs are kept (a backdrop's
// animation frames each have one), the least recently drawn given up first. A sprite counts as
// large when its kept part covers a quarter of the viewport: smaller ones are cheap to draw again
// and change more often, so they end the run.
//
// The pictures are the renderer's, kept under the cache's address, and only on the current
// renderer (the one whose context is current). The cache lets them go when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/Math_Matrix4x4.h"

namespace Renderer {
class Effect;
class IRenderer;
} // namespace Renderer

namespace Engine {

struct RenderItem;
struct ItemView;
struct DrawingArea;

class KeptPictureCache {
public:
    // What the kept pictures do for one list: draw the kept run `drawn` in place of its first items,
    // and keep a new picture as `keepIndex` right after its first `keepAfter` items (whose
    // signature is the first `keepBytes` of the list's).
    struct Plan {
        int drawn = -1;
        std::size_t keepAfter = 0;
        std::size_t keepBytes = 0;
        int keepIndex = -1;
    };

    KeptPictureCache() = default;
    ~KeptPictureCache();
    KeptPictureCache(const KeptPictureCache&) = delete;
    KeptPictureCache& operator=(const KeptPictureCache&) = delete;

    // The plan for a list about to be drawn with the savings on: its items, how each shows and
    // where the list draws, the queue's sprite effect, and the view the list is drawn with.
    Plan PlanList(Renderer::IRenderer& renderer, const std::vector<RenderItem>& items,
                  const std::vector<ItemView>& views, const DrawingArea& area, const Renderer::Effect* quadEffect,
                  const Math::Matrix4x4& savedView);
    // Draws the plan's kept run in place of its items, and answers for how many of the list's first
    // items it stands: 0 without one, or when the renderer could not draw it (it is forgotten).
    std::size_t DrawKeptPicture(Renderer::IRenderer& renderer, const Plan& plan);
    // Right after the list's first plan.keepAfter items: keeps the window as the plan's picture.
    void KeepPicture(Renderer::IRenderer& renderer, const Plan& plan);
    // A list drawn with the savings off: no run stays steady across it.
    void ForgetSteadyRun();

private:
    // One kept picture: the signature of the run of layers it shows (the context's bytes, then each
    // sprite's), how many sprites that run holds, the picture's index and when it was last drawn.
    struct KeptPicture {
        std::vector<std::uint8_t> signature;
        std::size_t count = 0;
        int index = 0;
        std::uint64_t lastDrawn = 0;
    };
    static constexpr int kSteadyFrames = 2;
    static constexpr std::size_t kKeptPictures = 4;

    // Appends the context's bytes to the signature; false where no picture may stand for the list.
    static bool LayerContext(Renderer::IRenderer& renderer, const DrawingArea& area, const Math::Matrix4x4& savedView,
                             std::vector<std::uint8_t>& signature);
    static bool IsLargeLayer(const RenderItem& item, const ItemView& view, const DrawingArea& area,
                             const Renderer::Effect* quadEffect);

    std::vector<KeptPicture> m_keptPictures;
    // The last eligible list's leading run: its signature, where each sprite's bytes end in it, and
    // for how many frames before each sprite has stayed the same.
    std::vector<std::uint8_t> m_lastLayers;
    std::vector<std::size_t> m_lastLayerEnds;
    std::vector<int> m_lastLayerAges;
    std::uint64_t m_layerFrame = 0;
};

} // namespace Engine
