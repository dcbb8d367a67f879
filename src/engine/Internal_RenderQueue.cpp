/*
 * Files draw requests into lists and draws them through the renderer in a fixed order: screen
 * records first, then opaque items grouped by shared state, then transparent ones by depth, and
 * the overlay in the last viewport; FlushHud draws the screen objects apart from these. With the
 * frame savings on, DrawItems first has ViewItems work out how each item shows, asks the
 * kept-picture cache for a plan, and then carries bindings from item to item in a SharedDraw. With
 * them off, an item binds and restores everything for itself. m_views and m_area describe one list
 * at a time, so they must be worked out anew just before that list is drawn, under the matrices,
 * viewport and scissor box it is drawn with. Flush leaves its lists filled until Clear, while
 * FlushHud empties its own.
 */
#include "engine/Internal_RenderQueue.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/Engine_Camera.h"
#include "engine/Engine_SceneGraph.h"
#include "renderer/Renderer_IRenderer.h"
#include "renderer/Renderer_Measures.h"

namespace Engine {

namespace {

// The queue built last, held without ownership. The HUD functions at the end reach the queue
// through it and must cope with null.
RenderQueue* g_currentRenderQueue = nullptr;

// Rank of each distinct object by first appearance; null ranks before everything.
template <typename Key>
class FirstAppearance {
public:
    // Keys A, B, A, null give 0, 1, 0, -1. The answers depend on the order of the calls, so
    // callers ask in list order.
    int Rank(const Key* key)
    {
        if (!key)
            return -1;
        // The size is read before the insertion, so a new key gets the next free rank; for a key
        // already there emplace changes nothing and hands back the old entry.
        auto [it, inserted] = m_ranks.emplace(key, static_cast<int>(m_ranks.size()));
        (void)inserted;
        return it->second;
    }

private:
    std::unordered_map<const Key*, int> m_ranks;
};

float TranslationZ(const Math::Matrix4x4& matrix)
{
    // Element 14 is the z translation when a matrix is laid out column by column, as OpenGL does
    // it.
    return matrix.m[14];
}

} // namespace

// The effects are made once here and shared by the items that use them, which is why DrawItem
// fills an effect's texture slot just for the length of a draw. The queue makes itself the current
// one last, when it is complete.
RenderQueue::RenderQueue()
    : m_lineEffect(Renderer::CreateLineEffect()),
      m_pointEffect(Renderer::CreatePointEffect()),
      m_quadEffect(Renderer::CreateSpriteEffect()),
      m_screenEffect(Renderer::CreateTexturedEffect()),
      m_particleEffect(Renderer::CreateParticleEffect())
{
    Mesh* quad = VW_NEW(Internal_RenderQueue) Mesh();
    m_unitQuad = quad;
    // Draw ranges name their first and last index, both included: 0 to 5 takes in the six indices
    // added below.
    quad->AddDrawRange(MeshDrawRange{0, 5, -1, true});
    // Two triangles forming a square of side 1 centred on the origin. ViewQuad works out window
    // boxes from the same corners at -0.5 and 0.5, so the two must change together.
    const Math::Vector3D corners[6] = {
        {-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f},
        {0.5f, 0.5f, 0.0f},   {-0.5f, 0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f},
    };
    const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};
    for (int i = 0; i < 6; ++i) {
        quad->AddVertex(corners[i]);
        quad->AddIndex(static_cast<std::uint32_t>(i));
        quad->AddTexCoord(uv[i][0], uv[i][1]);
    }
    g_currentRenderQueue = this;
}

RenderQueue::~RenderQueue()
{
    // A queue built after this one has taken its place as the current one, and must stay so when
    // the older one goes.
    if (g_currentRenderQueue == this)
        g_currentRenderQueue = nullptr;
    m_unitQuad.Reset();
    m_lineEffect.Reset();
    m_pointEffect.Reset();
    m_quadEffect.Reset();
    m_screenEffect.Reset();
    m_particleEffect.Reset();
    m_screenObjects.clear();
    m_screenRecords.clear();
    m_opaque.clear();
    m_overlay.clear();
    m_transparent.clear();
}

RenderQueue* RenderQueue::GetCurrent()
{
    return g_currentRenderQueue;
}

void RenderQueue::SetCamera(Core::Ptr<Camera> camera)
{
    m_camera = std::move(camera);
}

// Overlay items are accepted, drawn and cleared by this test, so that a frame with several
// viewports shows them once. With two viewports it holds for index 1; without a scene graph the
// single view counts as the last.
bool RenderQueue::IsLastViewport()
{
    SceneGraph* sceneGraph = SceneGraph::GetCurrent();
    if (!sceneGraph)
        return true;
    return sceneGraph->GetCurrentViewport() == sceneGraph->GetViewportCount() - 1;
}

// Completes the item in place (effect, and mesh for a sprite) and then copies it into one list, so
// the caller's item is changed as well. Items that name no draw range of their mesh are dropped
// here, and so are overlay items outside the last viewport.
void RenderQueue::PushRenderItem(RenderItem& item)
{
    const bool lastViewport = IsLastViewport();

    if (item.builtInQuad) {
        item.effect = m_quadEffect;
        item.mesh = m_unitQuad;
        if (!item.mesh->GetDrawRange(item.rangeIndex))
            return;
        if (item.overlay) {
            if (lastViewport)
                m_overlay.push_back(item);
        } else {
            m_transparent.push_back(item);
        }
        return;
    }

    // A mesh item must name one of its mesh's draw ranges (the default -1 names none).
    if (item.mesh && !item.mesh->GetDrawRange(item.rangeIndex))
        return;

    if (item.overlay) {
        if (!lastViewport)
            return;
        if (item.particleBlending)
            item.effect = m_particleEffect;
        m_overlay.push_back(item);
        return;
    }

    if (item.mesh) {
        // Read before the particle effect takes the place of the item's own: it is the item's own
        // effect, together with the draw range, that decides between the opaque and the
        // transparent list.
        const bool effectTransparent = item.effect && item.effect->IsTransparent();
        if (item.particleBlending)
            item.effect = m_particleEffect;
        const MeshDrawRange* range = item.mesh->GetDrawRange(item.rangeIndex);
        if (!range->transparent && !effectTransparent)
            m_opaque.push_back(item);
        else
            m_transparent.push_back(item);
        return;
    }

    // Without a mesh only points and lines can be drawn, from the item's own vertices; an item of
    // another kind is dropped.
    if (item.primitiveKind == Renderer::kPoints || item.primitiveKind == Renderer::kLines)
        m_transparent.push_back(item);
}

// Brings items with the same effect, mesh and range next to each other, so that DrawItem can go on
// with what is already bound. Effects E, F, E on one mesh get the keys 0, 1, 0, and the items come
// out in the order first, third, second.
void RenderQueue::SortOpaque(std::vector<RenderItem>& items)
{
    // Ranks are taken in list order before sorting, so equal keys keep their submission order
    // and the grouping does not depend on where the objects happen to live in memory.
    FirstAppearance<Renderer::Effect> effects;
    FirstAppearance<Mesh> meshes;
    struct Keyed {
        int effect;
        int mesh;
        int range;
        std::size_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keys.push_back({effects.Rank(items[i].effect.Get()), meshes.Rank(items[i].mesh.Get()), items[i].rangeIndex, i});
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.effect != b.effect)
            return a.effect < b.effect;
        if (a.mesh != b.mesh)
            return a.mesh < b.mesh;
        return a.range < b.range;
    });
    std::vector<RenderItem> sorted;
    sorted.reserve(items.size());
    // Each index stands once in the keys, so each item is moved out exactly once; the emptied
    // originals go away with the local vector after the swap.
    for (const Keyed& key : keys)
        sorted.push_back(std::move(items[key.index]));
    items.swap(sorted);
}

// Orders by the world z of each item's origin, smallest first. For a camera looking down the
// negative z axis, as the overlay's does, that is from back to front, which blending needs. The
// view matrix plays no part in the key, and items at equal depth keep the order they were pushed
// in.
void RenderQueue::SortByDepth(std::vector<RenderItem>& items)
{
    for (RenderItem& item : items)
        item.depthKey = TranslationZ(item.worldTransformation);
    std::stable_sort(items.begin(), items.end(),
                     [](const RenderItem& a, const RenderItem& b) { return a.depthKey < b.depthKey; });
}

// The lists are sorted where they stand and are not emptied, so Clear must follow before the next
// view's items are pushed. Without a renderer nothing is drawn and the lists stay as they are.
void RenderQueue::Flush()
{
    if (!m_renderer)
        return;
    DrawScreenRecords();
    SortOpaque(m_opaque);
    DrawItems(m_opaque, m_renderer->GetViewMatrix());
    SortByDepth(m_transparent);
    DrawItems(m_transparent, m_renderer->GetViewMatrix());
    if (IsLastViewport())
        DrawOverlay();
}

// savedView is the view matrix in force for this list; DrawItem puts it back after an item drawn
// in screen space. Of the two paths, the first shares nothing between items, and the second is
// planned ahead and shares as much as it can.
void RenderQueue::DrawItems(std::vector<RenderItem>& items, const Math::Matrix4x4& savedView)
{
    if (!Renderer::AreFrameSavingsOn()) {
        m_keptPictures.ForgetSteadyRun();
        for (RenderItem& item : items)
            DrawItem(item, savedView, nullptr, nullptr);
        return;
    }
    // Must come before the plan: PlanList reads the views and the drawing area filled in here.
    ViewItems(items);
    Renderer::IRenderer& renderer = *m_renderer;
    const KeptPictureCache::Plan plan =
        m_keptPictures.PlanList(renderer, items, m_views, m_area, m_quadEffect.Get(), savedView);
    const std::size_t first = m_keptPictures.DrawKeptPicture(renderer, plan);
    SharedDraw shared;
    // Starts after the items the kept picture stands for. A plan with keepAfter 3 has its picture
    // taken after item 2, before item 3 can draw over it; the default 0 matches no item. Items
    // DrawItem passes over still count, as the plan counts places in the list.
    for (std::size_t i = first; i < items.size(); ++i) {
        DrawItem(items[i], savedView, &shared, &m_views[i]);
        if (i + 1 == plan.keepAfter)
            m_keptPictures.KeepPicture(renderer, plan);
    }
    EndSharedDraw(shared);
    // The flag belongs to the renderer rather than to this list, so it is taken back here, or
    // later draws would be treated as magnified without proof.
    Renderer::SetDrawsMagnified(false);
}

namespace {

// The margins of the proofs: how far a texel may stay under a pixel's width for the first level
// alone to be read (the rasterizer's mip weight comes out 0 well beyond it), how near the far
// value a fragment may lie, and how far from a line an edge may run to count as on it.
constexpr float kMagnifiedSlack = 1.0005f;
constexpr float kFarSlack = 1e-5f;
constexpr float kAlignedSlack = 1e-3f;

struct WindowPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

// Goes from object space to window pixels and window depth. With a viewport 800 wide at x = 0, a
// clip x / w of 0.5 becomes (0.25 + 0.5) * 800 = 600. For a point at or behind the eye only w is
// filled in, so callers must test w before they use the rest.
WindowPoint ToWindow(const Math::Matrix4x4& clip, const Renderer::ViewportParameters& viewport, float x, float y,
                     float z)
{
    const Math::Vector4D c = clip * Math::Vector4D(x, y, z, 1.0f);
    WindowPoint p;
    p.w = c.w;
    if (c.w <= 0.0f)
        return p;
    p.x = static_cast<float>(viewport.x) + (c.x / c.w * 0.5f + 0.5f) * static_cast<float>(viewport.width);
    p.y = static_cast<float>(viewport.y) + (c.y / c.w * 0.5f + 0.5f) * static_cast<float>(viewport.height);
    p.z = viewport.nearValue + (viewport.farValue - viewport.nearValue) * (c.z / c.w * 0.5f + 0.5f);
    return p;
}

} // namespace

// Fills m_area and one view per item, at the same index. A fresh ItemView claims nothing, and an
// item that is not examined, or whose proof fails at the first step, is drawn in full with its
// normal states.
void RenderQueue::ViewItems(const std::vector<RenderItem>& items)
{
    Renderer::IRenderer& renderer = *m_renderer;
    m_views.assign(items.size(), ItemView());
    m_area.viewport = renderer.GetViewport();
    const Renderer::ViewportParameters& viewport = m_area.viewport;
    float* box = m_area.box;
    box[0] = static_cast<float>(viewport.x);
    box[1] = static_cast<float>(viewport.y);
    box[2] = static_cast<float>(viewport.x + viewport.width);
    box[3] = static_cast<float>(viewport.y + viewport.height);
    Renderer::ScissorState& scissor = m_area.scissor;
    renderer.GetScissor(scissor);
    // The drawing area is the overlap of viewport and scissor box: a viewport from 0 to 800 with a
    // scissor box from 100 to 300 leaves 100 to 300.
    if (scissor.enabled) {
        box[0] = std::max(box[0], static_cast<float>(scissor.x));
        box[1] = std::max(box[1], static_cast<float>(scissor.y));
        box[2] = std::min(box[2], static_cast<float>(scissor.x + scissor.width));
        box[3] = std::min(box[3], static_cast<float>(scissor.y + scissor.height));
    }
    m_area.depthBufferFar = renderer.IsDepthBufferFar();
    const Math::Matrix4x4 clip = renderer.GetProjectionMatrix() * renderer.GetViewMatrix();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const RenderItem& item = items[i];
        // The clip matrix holds the list's view, while a screen-space item is drawn with an
        // identity view, so its place on the window cannot be told from it.
        if (item.screenSpace)
            continue;
        if (item.builtInQuad && item.effect == m_quadEffect && item.coverage.known)
            ViewQuad(item, clip, m_views[i]);
        else if (item.particleBlending && item.effect == m_particleEffect && item.mesh)
            ViewMesh(item, clip, m_views[i]);
    }
    // Has to wait until all views are filled in, because an item is hidden by sprites that come
    // after it in the list.
    HideCoveredItems();
}

// Proves step by step what may be saved on a sprite: that it is magnified, that nothing of it
// shows, the box it needs, whether it is solid, and whether its depth test is bound to pass. A
// return midway keeps what was proved so far and claims nothing more, so the order of the steps
// matters.
void RenderQueue::ViewQuad(const RenderItem& item, const Math::Matrix4x4& clip, ItemView& view) const
{
    const QuadCoverage& coverage = item.coverage;
    const float width = coverage.x1 - coverage.x0;
    const float height = coverage.y1 - coverage.y0;
    // The kept part of the unit quad.
    const Math::Matrix4x4 toWindow =
        clip * item.worldTransformation *
        Math::Matrix4x4::Translation(coverage.x0 + 0.5f * width - 0.5f, coverage.y0 + 0.5f * height - 0.5f, 0.0f) *
        Math::Matrix4x4::Scaling(width, height, 1.0f);
    // The matrix above shrinks the unit quad to its kept part: with x0 = 0.5 and x1 = 1 the width
    // is 0.5 and the shift 0.25, so x runs from 0 to 0.5, the quad's right half. The corners go
    // round from bottom-left, which makes p[1] - p[0] the frame's x axis and p[3] - p[0] its y
    // axis.
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    WindowPoint p[4];
    for (int k = 0; k < 4; ++k) {
        p[k] = ToWindow(toWindow, m_area.viewport, corners[k][0], corners[k][1], 0.0f);
        // Behind the eye, or not drawn at one scale all over (a slanted plane): no proof.
        if (p[k].w <= 1e-6f || std::fabs(p[k].w - p[0].w) > 1e-5f * p[0].w)
            return;
    }
    // Pixels per texel along the frame's two axes, and texels per pixel along the window's.
    const float ax = (p[1].x - p[0].x) / (width * coverage.texelsX);
    const float ay = (p[1].y - p[0].y) / (width * coverage.texelsX);
    const float bx = (p[3].x - p[0].x) / (height * coverage.texelsY);
    const float by = (p[3].y - p[0].y) / (height * coverage.texelsY);
    const float determinant = ax * by - ay * bx;
    // A quad squeezed to nearly a line or a point has no usable inverse, and the divisions below
    // would blow up.
    if (std::fabs(determinant) < 1e-6f)
        return;
    // These are the column lengths of the inverse matrix, the texels stepped over per window
    // pixel. A sprite at twice its size has ax = by = 2 and a determinant of 4, giving 2 / 4 =
    // 0.5, which counts as magnified. At half size it is 0.5 / 0.25 = 2, and the sprite is left to
    // the normal path.
    const float alongX = std::hypot(by, ay) / std::fabs(determinant);
    const float alongY = std::hypot(bx, ax) / std::fabs(determinant);
    if (alongX > kMagnifiedSlack || alongY > kMagnifiedSlack)
        return;
    view.magnified = true;
    // An empty frame hides the sprite only once it is known to be magnified; a shrunk one has
    // already returned above, undecided.
    if (coverage.empty) {
        view.skip = true;
        return;
    }
    view.box[0] = std::min({p[0].x, p[1].x, p[2].x, p[3].x});
    view.box[1] = std::min({p[0].y, p[1].y, p[2].y, p[3].y});
    view.box[2] = std::max({p[0].x, p[1].x, p[2].x, p[3].x});
    view.box[3] = std::max({p[0].y, p[1].y, p[2].y, p[3].y});
    const float* area = m_area.box;
    // Off the area means by more than a pixel, so that rounding in the corner points cannot drop a
    // sprite that still touches the edge.
    if (view.box[2] < area[0] - 1.0f || view.box[0] > area[2] + 1.0f || view.box[3] < area[1] - 1.0f ||
        view.box[1] > area[3] + 1.0f) {
        view.skip = true;
        return;
    }
    // Every pixel whose centre lies in the kept part, and a pixel's margin, within the drawing area.
    view.trimmed = true;
    // A kept part from 10.3 to 50.6 gives 9 to 52, a box 43 pixels wide, unless the drawing area
    // ends sooner. Cutting it to the area also keeps the sprite within the list's own scissor box,
    // which this box replaces during the draw.
    const int left = std::max(static_cast<int>(std::floor(view.box[0])) - 1, static_cast<int>(area[0]));
    const int bottom = std::max(static_cast<int>(std::floor(view.box[1])) - 1, static_cast<int>(area[1]));
    const int right = std::min(static_cast<int>(std::ceil(view.box[2])) + 1, static_cast<int>(area[2]));
    const int top = std::min(static_cast<int>(std::ceil(view.box[3])) + 1, static_cast<int>(area[3]));
    view.scissor.x = left;
    view.scissor.y = bottom;
    // Where the rounded box and the area do not overlap the difference is negative, and a scissor
    // box cannot have a negative size.
    view.scissor.width = std::max(right - left, 0);
    view.scissor.height = std::max(top - bottom, 0);
    view.scissor.enabled = true;
    // Bounds the sideways drift to a thousandth of a pixel per texel, less than one pixel over
    // 1000 texels. Mirrored sprites pass; a quarter turn does not, since it swaps the axes and
    // makes ay and bx the large terms.
    view.axisAligned = std::fabs(ay) < kAlignedSlack && std::fabs(bx) < kAlignedSlack;
    view.solid = coverage.solid && item.color.a >= 1.0f;
    if (view.axisAligned && coverage.stripCount > 0) {
        const float corners[3][2] = {{p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[3].x, p[3].y}};
        ViewStrips(coverage, corners, view);
        // Solid texels are not enough: with an item alpha of 0.5 even a solid strip has to be
        // blended.
        for (int i = 0; i < view.stripCount; ++i)
            view.stripSolid[static_cast<std::size_t>(i)] = view.stripSolid[static_cast<std::size_t>(i)] && item.color.a >= 1.0f;
    }
    // Depth runs evenly over a flat quad, so the corners give its extremes. If even the farthest
    // lies clearly before the far value, and the buffer holds nothing else, the test passes at
    // each fragment.
    const float nearest = std::min({p[0].z, p[1].z, p[2].z, p[3].z});
    const float farthest = std::max({p[0].z, p[1].z, p[2].z, p[3].z});
    view.depthPasses = m_area.depthBufferFar && nearest >= 0.0f && farthest < 1.0f - kFarSlack;
}

// Turns the frame's strips into scissor boxes on the window. Along the direction in which the
// strips follow one another the edges are shared whole pixel lines; across it each box takes a
// pixel's margin. The caller has already checked that the sprite lies square on the window.
void RenderQueue::ViewStrips(const QuadCoverage& coverage, const float corners[3][2], ItemView& view) const
{
    // Window point of a point of the frame: corners are those of the kept part's bottom-left,
    // bottom-right and top-left.
    const float width = coverage.x1 - coverage.x0;
    const float height = coverage.y1 - coverage.y0;
    // Blends linearly between the corners: with the left one at 100, the right one at 300 and a
    // kept part from 0 to 1, a frame x of 0.25 lands on 100 + 0.25 * 200 = 150.
    auto window = [&](float fx, float fy, int axis) {
        const float u = (fx - coverage.x0) / width;
        const float v = (fy - coverage.y0) / height;
        return corners[0][axis] + u * (corners[1][axis] - corners[0][axis]) + v * (corners[2][axis] - corners[0][axis]);
    };
    const bool columns = coverage.stripsAreColumns;
    const int along = columns ? 0 : 1;
    const int across = 1 - along;
    const int low[2] = {view.scissor.x, view.scissor.y};
    const int high[2] = {view.scissor.x + view.scissor.width, view.scissor.y + view.scissor.height};
    // Where an edge between strips falls on the window: the whole pixel line nearest to it (the
    // middle of the edge, which a square sprite keeps within a pixel's slack); the kept part's own
    // ends are the ends of its box.
    const float first = columns ? coverage.x0 : coverage.y0;
    const float last = columns ? coverage.x1 : coverage.y1;
    const float middle = 0.5f * (columns ? coverage.y0 + coverage.y1 : coverage.x0 + coverage.x1);
    auto position = [&](float f) { return columns ? window(f, middle, along) : window(middle, f, along); };
    // False for a sprite mirrored along the strips: its first end then lies at the high side of
    // the box.
    const bool rising = position(last) > position(first);
    // Two strips that meet at the same frame value get the same integer, say 150 for 150.4, so one
    // box ends where the next begins. Rounding outward instead would make them overlap, and
    // blended pixels on the seam would be drawn twice.
    auto edge = [&](float f) {
        if (f == first)
            return rising ? low[along] : high[along];
        if (f == last)
            return rising ? high[along] : low[along];
        return static_cast<int>(std::lround(position(f)));
    };
    view.stripCount = 0;
    for (int i = 0; i < coverage.stripCount; ++i) {
        const QuadStrip& strip = coverage.strips[static_cast<std::size_t>(i)];
        const int a = edge(columns ? strip.x0 : strip.y0);
        const int b = edge(columns ? strip.x1 : strip.y1);
        int box[2][2];
        // In a mirrored sprite a lies beyond b, so the two are put in order before being cut to
        // the sprite's box.
        box[along][0] = std::max(std::min(a, b), low[along]);
        box[along][1] = std::min(std::max(a, b), high[along]);
        const float ends[4] = {window(strip.x0, strip.y0, across), window(strip.x1, strip.y0, across),
                               window(strip.x0, strip.y1, across), window(strip.x1, strip.y1, across)};
        box[across][0] = std::max(static_cast<int>(std::floor(*std::min_element(ends, ends + 4))) - 1, low[across]);
        box[across][1] = std::min(static_cast<int>(std::ceil(*std::max_element(ends, ends + 4))) + 1, high[across]);
        // A strip outside the box, or one whose two edges round to the same pixel line, gets no
        // draw. The boxes are therefore stored at view.stripCount rather than at i, which keeps
        // them without gaps and stripSolid in step with them.
        if (box[0][1] <= box[0][0] || box[1][1] <= box[1][0])
            continue;
        Renderer::ScissorState& scissor = view.stripScissors[static_cast<std::size_t>(view.stripCount)];
        scissor.x = box[0][0];
        scissor.y = box[1][0];
        scissor.width = box[0][1] - box[0][0];
        scissor.height = box[1][1] - box[1][0];
        scissor.enabled = true;
        view.stripSolid[static_cast<std::size_t>(view.stripCount)] = strip.solid;
        ++view.stripCount;
    }
    // No strip reaches the drawing area: nothing shows.
    if (view.stripCount == 0)
        view.skip = true;
}

// Proves just that the depth test passes; a mesh gets no box, so it is neither cut nor hidden and
// hides nothing. The depth inside a triangle lies between those of its corners, so checking the
// vertices in the range is enough, and one that fails ends the proof.
void RenderQueue::ViewMesh(const RenderItem& item, const Math::Matrix4x4& clip, ItemView& view) const
{
    const MeshDrawRange* range = item.mesh->GetDrawRange(item.rangeIndex);
    if (!range || !m_area.depthBufferFar)
        return;
    const std::vector<Math::Vector3D>& positions = item.mesh->GetTransformedPositions().empty()
                                                       ? item.mesh->GetPositions()
                                                       : item.mesh->GetTransformedPositions();
    const std::vector<std::uint32_t>& indices = item.mesh->GetIndices();
    const Math::Matrix4x4 toWindow = clip * item.worldTransformation;
    for (int i = range->first; i <= range->last; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        // Without indices the position in the range is the vertex itself. An index position past
        // the end of the list is turned into positions.size(), which the next test rejects.
        const std::size_t vertex = indices.empty() ? at : at < indices.size() ? indices[at] : positions.size();
        if (vertex >= positions.size())
            return;
        const Math::Vector3D& position = positions[vertex];
        const WindowPoint p = ToWindow(toWindow, m_area.viewport, position.x, position.y, position.z);
        if (p.w <= 1e-6f || p.z < 0.0f || p.z >= 1.0f - kFarSlack)
            return;
    }
    view.depthPasses = true;
}

// Looks for sprites that a later one paints over completely. Both boxes give up a pixel at each
// side: under a cover that starts at 100, an item must start at 101 + 1 = 102 or further in. Views
// without a box take no part.
void RenderQueue::HideCoveredItems()
{
    // A solid sprite drawn later, lying square on the window, with every fragment passing, writes
    // its own colour over every pixel inside it (a pixel's margin kept at each edge).
    std::vector<std::size_t> covers;
    for (std::size_t i = 0; i < m_views.size(); ++i) {
        const ItemView& view = m_views[i];
        // All five are needed: a cover that is skipped, see-through, slanted or possibly stopped
        // by the depth test would leave pixels of the item below in sight.
        if (!view.skip && view.trimmed && view.solid && view.axisAligned && view.depthPasses)
            covers.push_back(i);
    }
    for (std::size_t i = 0; i < m_views.size() && !covers.empty(); ++i) {
        ItemView& view = m_views[i];
        if (view.skip || !view.trimmed)
            continue;
        // A cover that is hidden itself stays in the list without harm: what hides it reaches
        // further and is drawn later still, so it hides the same items.
        for (std::size_t j : covers) {
            const ItemView& cover = m_views[j];
            if (j > i && view.box[0] - 1.0f >= cover.box[0] + 1.0f && view.box[1] - 1.0f >= cover.box[1] + 1.0f &&
                view.box[2] + 1.0f <= cover.box[2] - 1.0f && view.box[3] + 1.0f <= cover.box[3] - 1.0f) {
                view.skip = true;
                break;
            }
        }
    }
}

// Answers which states of this pass may be switched off for a draw that has the proof for it, and
// fills m_noDepthTest, m_noBlending and m_noAlphaTest with copies of the pass's states that differ
// in the switch alone. ApplyOverrides sends those copies, so this must run again whenever a run
// begins with another pass.
int RenderQueue::AllowedOverrides(Renderer::Pass* pass)
{
    if (!pass)
        return 0;
    int allowed = 0;
    bool blendingKnown = false, alphaTestKnown = false, modulates = false;
    for (int i = 0; i < pass->GetStateCount(); ++i) {
        Renderer::State* state = pass->GetState(i).Get();
        if (auto* depth = dynamic_cast<Renderer::DepthBufferState*>(state)) {
            // "Less" or "less or equal" against a far buffer, nothing written.
            if (depth->testEnabled && !depth->writeEnabled && (depth->comparison == 1 || depth->comparison == 3)) {
                allowed |= kNoDepthTest;
                m_noDepthTest = *depth;
                m_noDepthTest.testEnabled = false;
            }
        } else if (auto* blending = dynamic_cast<Renderer::AlphaBlendingState*>(state)) {
            // Source alpha over its complement: alpha 1 writes the source itself.
            blendingKnown = !blending->enabled || (blending->sourceFactor == 6 && blending->destinationFactor == 7);
            m_noBlending = *blending;
            m_noBlending.enabled = false;
        } else if (auto* alphaTest = dynamic_cast<Renderer::AlphaTestingState*>(state)) {
            // "Not equal to 0" lets alpha 1 through.
            alphaTestKnown =
                !alphaTest->enabled || (alphaTest->comparison == 6 && alphaTest->referenceValue == 0.0f);
            m_noAlphaTest = *alphaTest;
            m_noAlphaTest.enabled = false;
        } else if (auto* unit = dynamic_cast<Renderer::TextureUnit0State*>(state)) {
            // Modulate or replace: a solid texel at full opacity gives alpha 1.
            modulates = unit->enabled && (unit->environmentMode == 2 || unit->environmentMode == 0);
        }
    }
    // Blending and alpha test are allowed together or not at all, as both rest on the fragment's
    // alpha being 1. A pass that lacks one of the three states leaves its flag false and so allows
    // neither.
    if (blendingKnown && alphaTestKnown && modulates)
        allowed |= kNoBlending | kNoAlphaTest;
    return allowed;
}

// Brings the states from the overrides in force to the wanted ones. Switches can only be turned
// off here, so going from no blending and no depth test to no depth test alone first applies the
// whole pass again, then sends the depth state once more.
void RenderQueue::ApplyOverrides(int wanted, SharedDraw& shared)
{
    wanted &= shared.allowed;
    if (wanted == shared.overrides)
        return;
    if (shared.overrides && shared.pass)
        shared.pass->Apply();
    if (wanted & kNoBlending)
        m_renderer->SetAlphaBlending(m_noBlending);
    if (wanted & kNoAlphaTest)
        m_renderer->SetAlphaTesting(m_noAlphaTest);
    if (wanted & kNoDepthTest)
        m_renderer->SetDepthBuffer(m_noDepthTest);
    shared.overrides = wanted;
}

// Draws one item. Without shared it captures, applies and restores everything around its own draw;
// with shared it sends just what differs from the item before and leaves the rest in force, so
// EndSharedDraw must follow the list's last item.
void RenderQueue::DrawItem(RenderItem& item, const Math::Matrix4x4& savedView, SharedDraw* shared,
                           const ItemView* view)
{
    Renderer::IRenderer& renderer = *m_renderer;
    if (view && view->skip)
        return;
    if (shared)
        Renderer::SetDrawsMagnified(view && view->magnified);

    Renderer::Effect* effect = item.effect.Get();
    // Lines and points are drawn with the queue's own effects, whatever effect the item carries.
    if (item.primitiveKind == Renderer::kLines)
        effect = m_lineEffect.Get();
    else if (item.primitiveKind == Renderer::kPoints)
        effect = m_pointEffect.Get();
    if (!effect)
        return;
    const MeshDrawRange* range = item.mesh ? item.mesh->GetDrawRange(item.rangeIndex) : nullptr;
    if (item.mesh && !range)
        return;

    // The returns all lie above this line: from here on the view matrix and the effect's texture
    // slot are changed, and both are put back at the end.
    if (item.screenSpace)
        renderer.SetViewMatrix(Math::Matrix4x4());
    // Has to come before GetTexture(1) below, which reads the texture to bind from this same slot.
    if ((item.builtInQuad || item.particleBlending) && item.effect)
        item.effect->SetTexture(1, item.texture.Get());

    Core::Ptr<Renderer::Technique> technique = effect->GetTechnique(0);
    Core::Ptr<Renderer::ITexture> texture = effect->GetTexture(1);
    Core::Ptr<Renderer::Pass> pass = technique ? technique->GetPass(0) : nullptr;

    renderer.SetPrimitiveKind(item.primitiveKind);
    // A run goes on while the technique stays; a new texture within it needs the pass's texture
    // states sent for that texture, and a particle item its own blend codes. A texture-unit state
    // reaches OpenGL only while a texture is bound, so a draw without a texture after one with it
    // starts a run of its own, as a lone draw would find the unit restored.
    const bool newTexture = !shared || !shared->textureBound || shared->texture != texture.Get();
    // For three sprites of one technique with textures A, A, B, the first captures the states and
    // applies the pass, the second sends neither texture nor pass, and the third binds B and
    // applies the pass again without a new capture.
    const bool sameTechnique =
        shared && technique && technique.Get() == shared->technique && (texture || !newTexture);
    const bool scissored = shared && view && view->trimmed;
    // The list's own scissor box is back before any other technique captures its states.
    if (shared && shared->scissored && (!scissored || !sameTechnique)) {
        renderer.SetScissor(m_area.scissor);
        shared->scissored = false;
    }
    // The previous technique is restored before the new one captures; otherwise the new one would
    // take the old one's states for those to return to.
    if (shared && !sameTechnique)
        EndSharedStates(shared);
    if (newTexture) {
        renderer.SetTexture(0, texture.Get());
        if (shared) {
            shared->textureBound = true;
            shared->texture = texture.Get();
        }
    }
    // The effect is shared by all particle items, so the codes are written for each of them, ahead
    // of the pass that sends them.
    if (item.particleBlending) {
        if (auto* particleEffect = dynamic_cast<Renderer::ParticleEffect*>(effect)) {
            particleEffect->sourceFactor = item.sourceBlend;
            particleEffect->destinationFactor = item.destinationBlend;
            particleEffect->ApplyParameters();
        }
    }
    if (!sameTechnique) {
        if (technique)
            technique->CaptureStates();
        if (pass)
            pass->Apply();
        if (shared && technique) {
            shared->technique = technique.Get();
            shared->pass = pass.Get();
            shared->allowed = AllowedOverrides(pass.Get());
            shared->overrides = 0;
        }
    } else if ((newTexture || item.particleBlending) && pass) {
        pass->Apply();
        // The pass has just sent its own states again. Were the old overrides still on record,
        // ApplyOverrides would take them as in force and not send them.
        shared->overrides = 0;
    }
    // One draw, or one per strip, each in its own box.
    const bool strip = scissored && view->stripCount > 0;
    // A sprite in strips has the same geometry drawn once per strip, and the scissor box lets one
    // strip of it through each time. Solid strips go without blending, the others keep it.
    const int pieces = strip ? view->stripCount : 1;
    for (int piece = 0; piece < pieces; ++piece) {
        if (shared && shared->technique && view) {
            int wanted = view->depthPasses ? kNoDepthTest : 0;
            if (strip ? view->stripSolid[static_cast<std::size_t>(piece)] : view->solid)
                wanted |= kNoBlending | kNoAlphaTest;
            ApplyOverrides(wanted, *shared);
        }
        if (scissored) {
            renderer.SetScissor(strip ? view->stripScissors[static_cast<std::size_t>(piece)] : view->scissor);
            shared->scissored = true;
        }
        DrawGeometry(item, range, shared);
    }

    // A lone draw leaves nothing behind: the states go back first, while the texture is still
    // bound, and then the texture is unbound.
    if (!shared) {
        if (technique)
            technique->RestoreStates();
        renderer.SetTexture(0, nullptr);
    }
    if (item.screenSpace)
        renderer.SetViewMatrix(savedView);
    // The sprite and particle effects are shared by every such item and hold its texture for this
    // draw only: a texture left in the slot would outlive its last sprite, and a level's textures
    // the level.
    if ((item.builtInQuad || item.particleBlending) && item.effect)
        item.effect->SetTexture(1, nullptr);
}

// Three ways to draw: a mesh without a vertex buffer through arrays that may stay bound, a mesh
// with buffers, and bare vertices. The last two set up their own source, so they first end any
// arrays shared by earlier items.
void RenderQueue::DrawGeometry(RenderItem& item, const MeshDrawRange* range, SharedDraw* shared)
{
    Renderer::IRenderer& renderer = *m_renderer;
    if (item.mesh && !item.mesh->GetVertexBuffer()) {
        // Consecutive sprites all use the unit quad, so its arrays are bound for the first of
        // them, and the others just set colour and matrices.
        if (!shared || shared->arrays != item.mesh.Get()) {
            EndSharedArrays(shared);
            item.mesh->BindArrays(renderer);
            if (shared)
                shared->arrays = item.mesh.Get();
        } else {
            // Binding would have set the mesh's kind over the item's.
            renderer.SetPrimitiveKind(item.mesh->GetPrimitiveKind());
        }
        renderer.SetCurrentColor(item.color);
        renderer.SetWorldMatrix(item.worldTransformation);
        renderer.SetTextureMatrix(0, item.textureTransformation);
        renderer.DrawRange(range->first, range->last);
        if (!shared)
            Mesh::UnbindArrays(renderer);
        return;
    }
    EndSharedArrays(shared);
    if (item.mesh) {
        renderer.SetVertexBuffer(0, item.mesh->GetVertexBuffer());
        renderer.SetIndexBuffer(item.mesh->GetIndexBuffer());
        renderer.SetCurrentColor(item.color);
        renderer.SetWorldMatrix(item.worldTransformation);
        renderer.SetTextureMatrix(0, item.textureTransformation);
        if (item.mesh->GetIndexBuffer())
            renderer.DrawIndexBuffer(Renderer::kTriangles, range->first, range->last);
        renderer.SetVertexBuffer(0, nullptr);
        renderer.SetIndexBuffer(nullptr);
        return;
    }
    DrawArrays(item);
}

// For items without a mesh. The item holds a bare pointer to its vertices, so the caller's array
// has to live until the list is drawn. The index array is set to null so that the vertices are
// taken in order.
void RenderQueue::DrawArrays(const RenderItem& item)
{
    Renderer::IRenderer& renderer = *m_renderer;
    renderer.SetWorldMatrix(item.worldTransformation);
    renderer.SetIndexArray32(nullptr);
    renderer.SetVertexArray(item.vertices);
    renderer.SetCurrentColor(item.color);
    renderer.Draw(item.vertexCount);
    renderer.SetVertexArray(nullptr);
    renderer.SetColorArray(nullptr);
}

// Takes null as well, so that DrawGeometry can call it whether or not anything is shared.
void RenderQueue::EndSharedArrays(SharedDraw* shared)
{
    if (!shared || !shared->arrays)
        return;
    Mesh::UnbindArrays(*m_renderer);
    shared->arrays = nullptr;
}

// Ends the run of one technique: arrays first, then its states. The texture and the scissor box
// are not touched, since they may go on into the next run or are put back by the caller.
void RenderQueue::EndSharedStates(SharedDraw* shared)
{
    EndSharedArrays(shared);
    if (!shared || !shared->technique)
        return;
    shared->technique->RestoreStates();
    shared->technique = nullptr;
    shared->pass = nullptr;
    shared->allowed = 0;
    shared->overrides = 0;
}

// The texture is unbound last: a texture-unit state reaches OpenGL only while a texture is bound,
// so the technique must be restored before that. The record is then blank and could serve another
// list.
void RenderQueue::EndSharedDraw(SharedDraw& shared)
{
    EndSharedStates(&shared);
    if (shared.scissored)
        m_renderer->SetScissor(m_area.scissor);
    if (shared.textureBound)
        m_renderer->SetTexture(0, nullptr);
    shared = SharedDraw();
}

// Draws the overlay over the whole window with a camera of its own, whatever part of it the
// current viewport covers. Scissor box, viewport, view and projection are saved first and put back
// after the draw.
void RenderQueue::DrawOverlay()
{
    if (m_overlay.empty())
        return;
    Renderer::IRenderer& renderer = *m_renderer;
    const Renderer::RenderingParameters parameters = renderer.GetRenderingParameters();
    const int w = parameters.width;
    const int h = parameters.height;
    // A window without area shows nothing, and a height of 0 would be divided by in the aspect
    // ratio below.
    if (w <= 0 || h <= 0)
        return;

    Renderer::ScissorState savedScissor;
    renderer.GetScissor(savedScissor);
    Renderer::ScissorState fullScissor;
    fullScissor.x = 0;
    fullScissor.y = 0;
    fullScissor.width = w;
    fullScissor.height = h;
    fullScissor.enabled = false;
    renderer.SetScissor(fullScissor);

    const Renderer::ViewportParameters savedViewport = renderer.GetViewport();
    renderer.SetViewport(Renderer::ViewportParameters{0, 0, w, h, 0.0f, 1.0f});

    SortByDepth(m_overlay);

    const Math::Matrix4x4 savedView = renderer.GetViewMatrix();
    const Math::Matrix4x4 savedProjection = renderer.GetProjectionMatrix();
    renderer.SetProjectionMatrix(Math::Matrix4x4::Perspective(45.0f, static_cast<float>(w) / static_cast<float>(h), 1.0f, 10000.0f));
    // At this distance a 45-degree field of view spans exactly h world units at z = 0.
    const float distance = static_cast<float>(h) / (2.0f * std::tan(3.14159265f / 8.0f));
    // For a window 600 high the distance is 600 / (2 * 0.4142), about 724.3. A world unit at z = 0
    // then covers one pixel, and the origin falls in the middle of the window.
    const Math::Matrix4x4 overlayView = Math::Matrix4x4::Translation(0.0f, 0.0f, -distance);
    renderer.SetViewMatrix(overlayView);

    // Passes the overlay's view rather than the saved one, so that an item after a screen-space
    // one is again drawn with the overlay's camera.
    DrawItems(m_overlay, overlayView);

    renderer.SetViewMatrix(savedView);
    renderer.SetProjectionMatrix(savedProjection);
    renderer.SetViewport(savedViewport);
    renderer.SetScissor(savedScissor);
}

// The overlay list is kept until the last viewport, the one that draws it. Screen objects are not
// touched, as they wait for FlushHud.
void RenderQueue::Clear()
{
    m_opaque.clear();
    m_transparent.clear();
    if (IsLastViewport())
        m_overlay.clear();
    m_screenRecords.clear();
}

// The effect is set in the caller's record before the copy is stored. A record without a texture
// is dropped.
void RenderQueue::PushTextRenderContext(TextRenderContext& record)
{
    if (!record.texture)
        return;
    record.effect = m_screenEffect;
    m_screenRecords.push_back(record);
}

// The list shares ownership, so the object stays alive until FlushHud or ClearScreenObjects
// empties the list.
void RenderQueue::PushScreenObject(Core::Ptr<ScreenObject> object)
{
    if (!object || !object->HasSomethingToDraw())
        return;
    m_screenObjects.push_back(std::move(object));
}

void RenderQueue::ClearScreenObjects()
{
    m_screenObjects.clear();
}

namespace {

// The shapes bring no colours or normals per vertex; an array left from an earlier draw would be
// read along with theirs and could override the current colour.
void SetNoArrays(Renderer::IRenderer& renderer)
{
    renderer.SetColorArray(nullptr);
    renderer.SetSecondaryColorArray(nullptr);
    renderer.SetNormalArray(nullptr);
}

void UnsetScreenArrays(Renderer::IRenderer& renderer)
{
    renderer.SetColorArray(nullptr);
    renderer.SetSecondaryColorArray(nullptr);
    renderer.SetNormalArray(nullptr);
    renderer.SetVertexArray(nullptr);
    renderer.SetIndexArray16(nullptr);
    renderer.SetTexCoordArray(0, nullptr);
}

// Draws a screen record or a HUD object. Every shape sets all six arrays, so with the savings on
// the arrays are unset once after the last shape instead of after each.
template <typename Shape>
void DrawScreenShape(Renderer::IRenderer& renderer, Shape& shape, const Math::Matrix4x4& transformation,
                     int primitiveKind, bool savings)
{
    renderer.SetWorldMatrix(transformation);
    renderer.SetTextureMatrix(0, *shape.GetTextureMatrix());
    SetNoArrays(renderer);
    renderer.SetVertexArray(shape.GetPositions());
    renderer.SetIndexArray16(shape.GetIndices());
    renderer.SetTexCoordArray(0, shape.GetTexCoords());
    renderer.SetCurrentColor(shape.GetColor());
    renderer.SetPrimitiveKind(primitiveKind);
    // The range names its last index, so six indices are drawn as 0 to 5, and a count of 0 must
    // not reach the draw as a range ending at -1.
    const int indexCount = shape.GetIndexCount();
    if (indexCount > 0)
        renderer.DrawRange(0, indexCount - 1);
    if (!savings)
        UnsetScreenArrays(renderer);
}

} // namespace

// Draws the records in the order they were pushed, comparing each with its neighbours: what the
// one before had is not set again, and what the next one needs is not undone. With techniques T,
// T, U, T is captured at the first and restored after the second, then U is captured and restored
// around the third.
void RenderQueue::DrawScreenRecords()
{
    if (m_screenRecords.empty())
        return;
    Renderer::IRenderer& renderer = *m_renderer;
    const Renderer::ViewportParameters viewport = renderer.GetViewport();
    const Math::Matrix4x4 savedView = renderer.GetViewMatrix();
    renderer.SetViewMatrix(Math::Matrix4x4());
    const Math::Matrix4x4 savedProjection = renderer.GetProjectionMatrix();
    // One unit is one pixel, in window coordinates: in a viewport at x = 100 and 400 wide, x = 100
    // is the left edge and x = 500 the right one.
    renderer.SetProjectionMatrix(Math::Matrix4x4::Orthographic2D(
        static_cast<float>(viewport.x), static_cast<float>(viewport.x + viewport.width),
        static_cast<float>(viewport.y), static_cast<float>(viewport.y + viewport.height)));

    struct Parts {
        Core::Ptr<Renderer::Effect> effect;
        Core::Ptr<Renderer::Technique> technique;
        Core::Ptr<Renderer::ITexture> texture;
        Core::Ptr<Renderer::Pass> pass;
    };
    auto partsOf = [](TextRenderContext& record) {
        Parts parts;
        parts.effect = record.GetEffect();
        parts.technique = parts.effect ? parts.effect->GetTechnique(0) : nullptr;
        parts.texture = record.GetTexture();
        parts.pass = parts.technique ? parts.technique->GetPass(0) : nullptr;
        return parts;
    };

    const bool savings = Renderer::AreFrameSavingsOn();
    const std::size_t count = m_screenRecords.size();
    // Starts empty, so the first record differs from it and sets whatever it has.
    Parts previous;
    Parts current = partsOf(m_screenRecords[0]);
    for (std::size_t i = 0; i < count; ++i) {
        TextRenderContext& record = m_screenRecords[i];
        // Stays empty for the last record, which makes that record restore its technique and
        // unbind its texture.
        Parts next;
        if (i + 1 < count)
            next = partsOf(m_screenRecords[i + 1]);

        if (current.texture && current.texture != previous.texture)
            renderer.SetTexture(0, current.texture.Get());
        if (current.technique && current.technique != previous.technique)
            current.technique->CaptureStates();
        if (current.pass && current.pass != previous.pass)
            current.pass->Apply();

        DrawScreenShape(renderer, record, *record.GetTransformation(), Renderer::kTriangles, savings);
        if (savings && i + 1 == count)
            UnsetScreenArrays(renderer);

        // States go back before the texture is unbound, mirroring the order above, where the
        // texture is bound before the capture.
        if (current.technique && current.technique != next.technique)
            current.technique->RestoreStates();
        if (current.texture && current.texture != next.texture)
            renderer.SetTexture(0, nullptr);

        previous = std::move(current);
        current = std::move(next);
    }

    renderer.SetTextureMatrix(0, Math::Matrix4x4());
    renderer.SetProjectionMatrix(savedProjection);
    renderer.SetViewMatrix(savedView);
}

// Draws the screen objects over the whole window by rising depth, so the highest ends up on top
// and equal ones keep their push order. The list is emptied at the end, and also when there is no
// renderer, so objects do not pile up from frame to frame.
void RenderQueue::FlushHud()
{
    if (!m_renderer) {
        ClearScreenObjects();
        return;
    }
    Renderer::IRenderer& renderer = *m_renderer;
    std::stable_sort(m_screenObjects.begin(), m_screenObjects.end(),
                     [](const Core::Ptr<ScreenObject>& a, const Core::Ptr<ScreenObject>& b) {
                         return a->GetDepth() < b->GetDepth();
                     });

    const Renderer::RenderingParameters parameters = renderer.GetRenderingParameters();
    const int w = parameters.width;
    const int h = parameters.height;

    Renderer::ScissorState savedScissor;
    renderer.GetScissor(savedScissor);
    Renderer::ScissorState fullScissor;
    fullScissor.x = 0;
    fullScissor.y = 0;
    fullScissor.width = w;
    fullScissor.height = h;
    fullScissor.enabled = false;
    renderer.SetScissor(fullScissor);
    const Renderer::ViewportParameters savedViewport = renderer.GetViewport();
    renderer.SetViewport(Renderer::ViewportParameters{0, 0, w, h, 0.0f, 1.0f});
    const Math::Matrix4x4 savedView = renderer.GetViewMatrix();
    renderer.SetViewMatrix(Math::Matrix4x4());
    const Math::Matrix4x4 savedProjection = renderer.GetProjectionMatrix();
    // One unit is one pixel, counted from the window's bottom-left corner.
    renderer.SetProjectionMatrix(Math::Matrix4x4::Orthographic2D(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h)));

    // With the savings on, objects in a row with one technique share its capture and restore (the
    // pass is applied for each: PrepareToDraw may change it), and a texture stays bound while the
    // next object draws with it.
    const bool savings = Renderer::AreFrameSavingsOn();
    Renderer::Technique* sharedTechnique = nullptr;
    Renderer::ITexture* boundTexture = nullptr;
    for (const Core::Ptr<ScreenObject>& object : m_screenObjects) {
        Core::Ptr<Renderer::Effect> effect = object->GetEffect();
        Core::Ptr<Renderer::Technique> technique = effect ? effect->GetTechnique(0) : nullptr;
        Core::Ptr<Renderer::ITexture> texture = object->GetTexture();
        Core::Ptr<Renderer::Pass> pass = technique ? technique->GetPass(0) : nullptr;
        const Math::Matrix4x4 transformation = *object->GetTransformation();

        object->PrepareToDraw();
        // A texture-unit state reaches OpenGL only while a texture is bound: an object without a
        // texture after one with it finds the unit restored, as it would alone.
        if (savings && sharedTechnique && (sharedTechnique != technique.Get() || (!texture && boundTexture))) {
            // Done here, ahead of the texture change below, so that the texture-unit state is
            // restored while the earlier texture is still bound.
            sharedTechnique->RestoreStates();
            sharedTechnique = nullptr;
        }
        if (savings) {
            // As a lone draw: bound when it has a texture, unbound after one that had.
            if (boundTexture != texture.Get() && (texture || boundTexture))
                renderer.SetTexture(0, texture.Get());
            // Set to null too when the object has no texture, so the next one with a texture binds
            // it anew.
            boundTexture = texture.Get();
        } else if (texture) {
            renderer.SetTexture(0, texture.Get());
        }
        // With the savings off sharedTechnique stays null, so each object with a technique
        // captures for itself and restores below.
        if (technique && technique.Get() != sharedTechnique)
            technique->CaptureStates();
        if (pass)
            pass->Apply();

        DrawScreenShape(renderer, *object, transformation, object->GetPrimitiveKind(), savings);

        if (savings) {
            // The states stay in force; the next object, or the closing block after the loop,
            // restores them.
            sharedTechnique = technique.Get();
            continue;
        }
        if (technique)
            technique->RestoreStates();
        if (texture)
            renderer.SetTexture(0, nullptr);
    }
    // Closes the last run, which had no following object to end it: arrays, then states, then the
    // texture.
    if (savings && !m_screenObjects.empty()) {
        UnsetScreenArrays(renderer);
        if (sharedTechnique)
            sharedTechnique->RestoreStates();
        if (boundTexture)
            renderer.SetTexture(0, nullptr);
    }

    renderer.SetTextureMatrix(0, Math::Matrix4x4());
    renderer.SetProjectionMatrix(savedProjection);
    renderer.SetViewMatrix(savedView);
    renderer.SetViewport(savedViewport);
    renderer.SetScissor(savedScissor);
    ClearScreenObjects();
}

// This and the two functions below work on the current queue, and without one they do nothing: an
// object pushed then is not kept for later.
void PushHudObject(const Core::Ptr<ScreenObject>& object)
{
    if (RenderQueue* queue = RenderQueue::GetCurrent())
        queue->PushScreenObject(object);
}

void FlushHudObjects()
{
    if (RenderQueue* queue = RenderQueue::GetCurrent())
        queue->FlushHud();
}

void ClearHudObjects()
{
    if (RenderQueue* queue = RenderQueue::GetCurrent())
        queue->ClearScreenObjects();
}

} // namespace Engine
