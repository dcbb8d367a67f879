/*
 * Spares the renderer from redrawing large sprites at the start of a list that stay the same from
 * frame to frame. PlanList writes everything that decides their pixels into a byte signature,
 * compares it with the previous list's and with those of the kept pictures, and returns a plan.
 * DrawKeptPicture then puts back the picture the plan chose and tells how many sprites it stands
 * for, and KeepPicture records a new, longer one. A plan refers to positions in m_keptPictures and
 * bytes in m_lastLayers, so it must be used before the next PlanList, with DrawKeptPicture ahead
 * of KeepPicture.
 */
#include "engine/Internal_KeptPictureCache.h"

#include <algorithm>
#include <type_traits>

#include "engine/Internal_RenderItem.h"
#include "renderer/Renderer_IRenderer.h"

namespace Engine {

KeptPictureCache::~KeptPictureCache()
{
    // The pictures can only be on the current renderer; without one they have gone with theirs.
    if (Core::Ptr<Renderer::IRenderer> renderer = Renderer::GetRenderer())
        renderer->ForgetKeptPictures(this);
}

namespace {

// Appends a value's bytes to a signature.
template <typename Value>
void AppendBytes(std::vector<std::uint8_t>& bytes, const Value& value)
{
    // Signatures are compared byte by byte, so a value must be fully described by its bytes. The
    // comparison is strict: 0.0f and -0.0f count as different.
    static_assert(std::is_trivially_copyable_v<Value>);
    const auto* first = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), first, first + sizeof(Value));
}

// UnitState is deduced from the getter passed in, so the texture units need not share one state
// type.
template <typename UnitState>
bool UnitOff(Renderer::IRenderer& renderer, void (Renderer::IRenderer::*get)(UnitState&))
{
    UnitState state;
    (renderer.*get)(state);
    return !state.enabled;
}

void AppendScissor(std::vector<std::uint8_t>& bytes, const Renderer::ScissorState& scissor)
{
    // Spelled out as ints, so that no padding bytes, whose content may vary between equal states,
    // get into the signature.
    const int box[5] = {scissor.x, scissor.y, scissor.width, scissor.height, scissor.enabled ? 1 : 0};
    AppendBytes(bytes, box);
}

} // namespace

// Returns false when the renderer's state rules out a picture; otherwise appends what the sprites
// share. The colour buffer must still be clear, because the signature describes what lies under
// the sprites by the clear colour alone. The renderer must be the current one, as that is where
// the destructor gives the pictures back.
bool KeptPictureCache::LayerContext(Renderer::IRenderer& renderer, const DrawingArea& area,
                                    const Math::Matrix4x4& savedView, std::vector<std::uint8_t>& signature)
{
    Math::Color clear;
    if (!area.depthBufferFar || !renderer.IsColorBufferClear(clear) || Renderer::GetRenderer().Get() != &renderer)
        return false;
    const Renderer::RenderingParameters parameters = renderer.GetRenderingParameters();
    // The settings that no sprite's pass sets must leave its pixels alone.
    Renderer::FogState fog;
    renderer.GetFog(fog);
    Renderer::ColorMaskState mask;
    renderer.GetColorMask(mask);
    Renderer::StencilBufferState stencil;
    renderer.GetStencilBuffer(stencil);
    Renderer::FillingState filling;
    renderer.GetFilling(filling);
    if (fog.enabled || !(mask.red && mask.green && mask.blue && mask.alpha) || stencil.enabled ||
        filling.mode == 0 || filling.mode == 1)
        return false;
    using R = Renderer::IRenderer;
    if (!UnitOff(renderer, &R::GetTextureUnit1) || !UnitOff(renderer, &R::GetTextureUnit2) ||
        !UnitOff(renderer, &R::GetTextureUnit3) || !UnitOff(renderer, &R::GetTextureUnit4) ||
        !UnitOff(renderer, &R::GetTextureUnit5) || !UnitOff(renderer, &R::GetTextureUnit6) ||
        !UnitOff(renderer, &R::GetTextureUnit7))
        return false;
    // Dithering and shading do not rule a picture out. They join the signature, so a change in
    // either makes the old pictures stop matching.
    Renderer::DitheringState dithering;
    renderer.GetDithering(dithering);
    Renderer::ShadingState shading;
    renderer.GetShading(shading);
    const int window[4] = {parameters.width, parameters.height, dithering.enabled ? 1 : 0, shading.mode};
    AppendBytes(signature, window);
    AppendBytes(signature, area.viewport);
    AppendBytes(signature, area.box);
    AppendBytes(signature, clear);
    AppendBytes(signature, renderer.GetProjectionMatrix());
    AppendBytes(signature, savedView);
    return true;
}

bool KeptPictureCache::IsLargeLayer(const RenderItem& item, const ItemView& view, const DrawingArea& area,
                                    const Renderer::Effect* quadEffect)
{
    if (!item.builtInQuad || item.effect.Get() != quadEffect || item.screenSpace || !item.texture || view.skip ||
        !view.trimmed)
        return false;
    // Measures the part of the sprite inside the drawing area, which must cover a quarter of the
    // viewport. In an 800 by 600 viewport the limit is 120000: 400 by 300 just passes, 399 by 300
    // does not. Width and height are tested separately because a sprite outside on both axes gives
    // two negative numbers with a positive product.
    const float width = std::min(view.box[2], area.box[2]) - std::max(view.box[0], area.box[0]);
    const float height = std::min(view.box[3], area.box[3]) - std::max(view.box[1], area.box[1]);
    const float window = static_cast<float>(area.viewport.width) * static_cast<float>(area.viewport.height);
    return width > 0.0f && height > 0.0f && width * height >= 0.25f * window;
}

KeptPictureCache::Plan KeptPictureCache::PlanList(Renderer::IRenderer& renderer, const std::vector<RenderItem>& items,
                                                  const std::vector<ItemView>& views, const DrawingArea& area,
                                                  const Renderer::Effect* quadEffect, const Math::Matrix4x4& savedView)
{
    Plan plan;
    // An empty list draws nothing: the colour buffer stays as it is for the next list.
    if (items.empty())
        return plan;
    std::vector<std::uint8_t> signature;
    if (!LayerContext(renderer, area, savedView, signature)) {
        // This list breaks the run, so ages start again from zero. The kept pictures stay and can
        // match a later list.
        ForgetSteadyRun();
        return plan;
    }
    // The leading run of large sprites, and where each one's bytes end.
    std::vector<std::size_t> ends{signature.size()};
    // Stops at the first sprite that does not qualify, since a picture can replace only an
    // unbroken start of the list. ends[0] closes the shared context and ends[i + 1] closes sprite
    // i.
    for (std::size_t i = 0; i < items.size() && IsLargeLayer(items[i], views[i], area, quadEffect); ++i) {
        const RenderItem& item = items[i];
        const ItemView& view = views[i];
        AppendBytes(signature, item.worldTransformation);
        AppendBytes(signature, item.textureTransformation);
        AppendBytes(signature, item.color);
        AppendBytes(signature, item.texture.Get());
        // The address alone would not show that the same texture has new content. IsLargeLayer has
        // already ruled out a null texture.
        AppendBytes(signature, item.texture->GetContentSerial());
        // The strip count goes in ahead of the strips, so records with different numbers of strips
        // differ before their strip data begins.
        const int drawn[5] = {item.rangeIndex, view.solid ? 1 : 0, view.magnified ? 1 : 0, view.depthPasses ? 1 : 0,
                              view.stripCount};
        AppendBytes(signature, drawn);
        AppendScissor(signature, view.scissor);
        for (int k = 0; k < view.stripCount; ++k) {
            AppendScissor(signature, view.stripScissors[static_cast<std::size_t>(k)]);
            AppendBytes(signature, view.stripSolid[static_cast<std::size_t>(k)]);
        }
        ends.push_back(signature.size());
    }
    const std::size_t count = ends.size() - 1;

    // For how many frames before each sprite of the run, and everything before it, has stayed
    // the same.
    std::vector<int> ages(count, 0);
    std::size_t steady = 0;
    for (std::size_t i = 0; i < count && i < m_lastLayerAges.size(); ++i) {
        const std::size_t end = ends[i + 1];
        // Equal ends also guarantee that m_lastLayers holds enough bytes for the comparison. Each
        // comparison starts at the first byte, so one mismatch settles every later sprite too.
        if (m_lastLayerEnds[i + 1] != end || !std::equal(signature.begin(), signature.begin() + static_cast<std::ptrdiff_t>(end), m_lastLayers.begin()))
            break;
        // With a kSteadyFrames of 3, say, last ages {5, 1} become {6, 2} when nothing changed, and
        // steady is 1. If the second sprite changed, its age is 0.
        ages[i] = m_lastLayerAges[i] + 1;
        if (ages[i] >= kSteadyFrames && steady == i)
            steady = i + 1;
    }

    // The longest kept run this list starts with.
    ++m_layerFrame;
    for (std::size_t k = 0; k < m_keptPictures.size(); ++k) {
        // The count is tested first because it indexes ends; the size test then keeps the
        // comparison within both signatures.
        const KeptPicture& kept = m_keptPictures[k];
        if (kept.count > count || kept.signature.size() != ends[kept.count] ||
            !std::equal(kept.signature.begin(), kept.signature.end(), signature.begin()))
            continue;
        if (plan.drawn < 0 || kept.count > m_keptPictures[static_cast<std::size_t>(plan.drawn)].count)
            plan.drawn = static_cast<int>(k);
    }
    const std::size_t drawnCount = plan.drawn >= 0 ? m_keptPictures[static_cast<std::size_t>(plan.drawn)].count : 0;
    if (plan.drawn >= 0)
        m_keptPictures[static_cast<std::size_t>(plan.drawn)].lastDrawn = m_layerFrame;

    // A longer steady run is kept as a new picture: under a free index, or under that of the
    // least recently drawn picture.
    if (steady > drawnCount) {
        // With a drawn picture of two sprites and a steady run of three, the third is drawn over
        // the picture and the result is kept as a picture of three.
        plan.keepAfter = steady;
        plan.keepBytes = ends[steady];
        if (m_keptPictures.size() < kKeptPictures) {
            std::vector<bool> used(kKeptPictures, false);
            for (const KeptPicture& kept : m_keptPictures)
                used[static_cast<std::size_t>(kept.index)] = true;
            // The index names the picture to the renderer and is not its position in
            // m_keptPictures, which shifts on erase. With 0 and 2 in use, 1 is chosen.
            plan.keepIndex = static_cast<int>(std::find(used.begin(), used.end(), false) - used.begin());
        } else {
            const KeptPicture* oldest = nullptr;
            for (std::size_t k = 0; k < m_keptPictures.size(); ++k) {
                // The picture this plan draws is passed over, so it is not replaced while in use.
                // That takes a kKeptPictures of at least two, or there would be no candidate.
                if (static_cast<int>(k) != plan.drawn && (!oldest || m_keptPictures[k].lastDrawn < oldest->lastDrawn))
                    oldest = &m_keptPictures[k];
            }
            plan.keepIndex = oldest->index;
        }
    }
    // Moved last, since the comparisons above need both the old and the new bytes. KeepPicture
    // later cuts its signature from here.
    m_lastLayers = std::move(signature);
    m_lastLayerEnds = std::move(ends);
    m_lastLayerAges = std::move(ages);
    return plan;
}

void KeptPictureCache::ForgetSteadyRun()
{
    // The three are cleared together because PlanList uses the number of ages as the bound for
    // reading the other two.
    m_lastLayers.clear();
    m_lastLayerEnds.clear();
    m_lastLayerAges.clear();
}

std::size_t KeptPictureCache::DrawKeptPicture(Renderer::IRenderer& renderer, const Plan& plan)
{
    if (plan.drawn < 0)
        return 0;
    const auto at = m_keptPictures.begin() + plan.drawn;
    if (renderer.DrawKeptPicture(this, at->index))
        return at->count;
    // The renderer could not draw the picture, so its record goes and 0 tells the caller to draw
    // from the first sprite. A later list that is still steady can then plan a new one.
    m_keptPictures.erase(at);
    return 0;
}

// Must be called when the colour buffer holds exactly the first keepAfter sprites, because the
// stored signature covers those and nothing more.
void KeptPictureCache::KeepPicture(Renderer::IRenderer& renderer, const Plan& plan)
{
    if (!renderer.KeepPicture(this, plan.keepIndex))
        return;
    KeptPicture kept;
    kept.signature.assign(m_lastLayers.begin(), m_lastLayers.begin() + static_cast<std::ptrdiff_t>(plan.keepBytes));
    kept.count = plan.keepAfter;
    kept.index = plan.keepIndex;
    // Counts as drawn now, so a new picture is not the next one to be replaced.
    kept.lastDrawn = m_layerFrame;
    // Keeps one record per index: the renderer's picture there is now the new one, and an old
    // signature would match the wrong image.
    auto same = std::find_if(m_keptPictures.begin(), m_keptPictures.end(),
                             [&](const KeptPicture& k) { return k.index == plan.keepIndex; });
    if (same != m_keptPictures.end())
        *same = std::move(kept);
    else
        m_keptPictures.push_back(std::move(kept));
}

} // namespace Engine
