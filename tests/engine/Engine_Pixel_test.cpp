// Pixel tests of the scene graph on real OpenGL (Mesa under Xvfb): a 1280 x 768 window, a camera
// placed so that one world unit is one pixel at z = 0 with the window's centre at the origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Random.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_Camera.h"
#include "engine/Engine_Circle.h"
#include "engine/Engine_ParticleSystem.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_Sprite.h"
#include "engine/Engine_TestHelpers.h"
#include "engine/Engine_Text.h"
#include "engine/Engine_TransformationGroup.h"
#include "platform/PAL_Platform.h"
#include "renderer/Internal_TextureOGL.h"
#include "renderer/Renderer_Measures.h"
#include "renderer/Renderer_TestContext.h"
#include "TestPixel.h"

namespace {

using TestSupport::Near;
using TestSupport::Rgb;

constexpr int kWidth = 1280;
constexpr int kHeight = 768;

// An RGBA picture (rows top first, as in a file) whose every texel has a colour of its own, drawn
// from a generator started at `seed`, so that a sample taken one texel off shows; `alpha` gives each
// texel's opacity from its column, its row from the top and the generator's value there.
template <typename Alpha>
std::vector<std::uint8_t> NoisePixels(int width, int height, std::uint32_t seed, Alpha alpha)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    std::uint32_t noise = seed;
    for (int yTop = 0; yTop < height; ++yTop) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const std::size_t at = (static_cast<std::size_t>(yTop) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
            rgba[at] = static_cast<std::uint8_t>(noise >> 24);
            rgba[at + 1] = static_cast<std::uint8_t>(noise >> 16);
            rgba[at + 2] = static_cast<std::uint8_t>(noise >> 8);
            rgba[at + 3] = static_cast<std::uint8_t>(alpha(x, yTop, noise));
        }
    }
    return rgba;
}

// A test-only drawable: pushes one item with its mesh, effect and colour at its parent's matrix.
class MeshNode : public Engine::Node {
public:
    MeshNode(Core::Ptr<Engine::Mesh> mesh, Core::Ptr<Renderer::Effect> effect, Math::Color color)
        : m_mesh(std::move(mesh)), m_effect(std::move(effect)), m_color(color)
    {
    }
    void Render(const Math::Frustum&) override { SubmitToRenderQueue(); }
    void SubmitTree() override { SubmitToRenderQueue(); }
    void SubmitToRenderQueue() override
    {
        Engine::RenderItem item;
        if (m_parent)
            m_parent->GetWorldMatrix(item.worldTransformation);
        item.mesh = m_mesh;
        item.effect = m_effect;
        item.color = m_color;
        item.rangeIndex = 0;
        item.overlay = m_overlay;
        Engine::RenderQueue::GetCurrent()->PushRenderItem(item);
    }

private:
    Core::Ptr<Engine::Mesh> m_mesh;
    Core::Ptr<Renderer::Effect> m_effect;
    Math::Color m_color;
};

Core::Ptr<Engine::Mesh> Square(float half)
{
    Core::Ptr<Engine::Mesh> mesh(VW_NEW(Test) Engine::Mesh());
    mesh->AddDrawRange(Engine::MeshDrawRange{0, 5, -1, false});
    const Math::Vector3D corners[4] = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    for (const auto& corner : corners)
        mesh->AddVertex(corner);
    for (std::uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
        mesh->AddIndex(index);
    return mesh;
}

class EnginePixelTest : public RendererTest::GLTest {
protected:
    void SetUp() override
    {
        RendererTest::GLTest::SetUp();
        if (IsSkipped())
            return;
        Math::CreateBoxMergeBuffer();
        directory = std::filesystem::temp_directory_path() / ("vw_engine_pixels_" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        sceneGraph = VW_NEW(Test) Engine::SceneGraph(&R());
        cameraHolder = VW_NEW(Test) Engine::TransformationGroup();
        camera = VW_NEW(Test) Engine::Camera(45.0f, 0.1f, 10000.0f);
        PlaceCamera(kHeight);
        cameraHolder->AddChild(camera);
        sceneGraph->AddChild(cameraHolder);
        R().SetViewport(Renderer::ViewportParameters{0, 0, kWidth, kHeight, 0.0f, 1.0f});
    }

    void TearDown() override
    {
        if (sceneGraph)
            sceneGraph->RemoveAllChildren();
        camera.Reset();
        cameraHolder.Reset();
        sceneGraph.Reset();
        Engine::BitmapFont::ClearFontCache();
        std::error_code error;
        std::filesystem::remove_all(directory, error);
        Core::ResetProcessState();
    }

    // One world unit is one pixel at z = 0 for a viewport of the given height.
    void PlaceCamera(int viewportHeight)
    {
        const float distance = static_cast<float>(viewportHeight) / (2.0f * std::tan(22.5f * 0.017453292f));
        cameraHolder->SetTransformation(Math::Matrix4x4::Translation(0.0f, 0.0f, distance));
    }

    Core::Ptr<Engine::Viewport> MakeViewport(int x, int y, int w, int h, Math::Color clear)
    {
        Core::Ptr<Engine::Viewport> viewport(VW_NEW(Test) Engine::Viewport(x, y, w, h, 0));
        viewport->SetClearColor(clear);
        return viewport;
    }

    void DrawFrame(const Core::Ptr<Engine::Viewport>& viewport)
    {
        sceneGraph->UpdateScene(0.0f);
        sceneGraph->SetViewportCount(1);
        sceneGraph->SetCurrentViewport(0);
        sceneGraph->RenderViewport(camera, viewport);
        R().ReadPixels(pixels);
    }

    Rgb Pixel(int x, int y) const { return TestSupport::PixelOf(pixels, kWidth, x, y); }

    // Writes an RGBA image (rows top first) as PNG and returns its path.
    std::string WritePng(const char* name, int w, int h, const std::vector<std::uint8_t>& rgba)
    {
        const std::string path = (directory / name).string();
        stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4);
        return path;
    }

    // A sprite showing one frame of a sheet, placed in the scene.
    struct Placed {
        int column, row;
        float x, y, scaleX, scaleY, degrees, opacity;
        bool flip, overlay;
    };
    void PlaceSprites(const Core::Ptr<Renderer::ITexture>& sheet, int frameSize, const std::vector<Placed>& placed)
    {
        for (const Placed& p : placed) {
            std::vector<Engine::SpriteFrame> frames{{p.column, p.row, 1.0f}};
            Core::Ptr<Engine::SpriteAnimation> animation(
                VW_NEW(Test) Engine::SpriteAnimation(sheet.Get(), frameSize, frameSize, frames));
            Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Test) Engine::TransformationGroup());
            holder->SetTransformation(Math::Matrix4x4::Translation(p.x, p.y, 0.0f) *
                                      Math::Matrix4x4::RotationZ(p.degrees) *
                                      Math::Matrix4x4::Scaling(p.scaleX, p.scaleY, 1.0f));
            Core::Ptr<Engine::Sprite> sprite(VW_NEW(Test) Engine::Sprite({animation}));
            sprite->SetOpacity(p.opacity);
            sprite->SetFlipHorizontal(p.flip);
            sprite->SetFlipVertical(p.flip);
            sprite->SetOverlay(p.overlay);
            holder->AddChild(sprite);
            sceneGraph->AddChild(holder);
        }
    }

    // A frame of the scene drawn with the frame savings off or on (after one frame that lets the
    // depth buffer be known far), with the fragments it shaded in how many draws.
    struct Drawn {
        std::vector<std::uint8_t> pixels;
        std::uint64_t shaded = 0;
        std::size_t draws = 0;
    };
    Drawn DrawWithSavings(const Core::Ptr<Engine::Viewport>& viewport, bool savings)
    {
        Renderer::SetFrameSavings(savings);
        DrawFrame(viewport);
        Renderer::SetFillMeasuring(true);
        DrawFrame(viewport);
        Drawn drawn;
        drawn.pixels = pixels;
        for (const Renderer::DrawFill& fill : Renderer::TakeMeasuredFills()) {
            drawn.shaded += fill.shaded;
            ++drawn.draws;
        }
        Renderer::SetFillMeasuring(false);
        return drawn;
    }

    // The pixels that differ between two drawings, the first dozen reported.
    static int CountDifferingPixels(const Drawn& off, const Drawn& on)
    {
        EXPECT_EQ(off.pixels.size(), on.pixels.size());
        int differing = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const Rgb a = TestSupport::PixelOf(off.pixels, kWidth, x, y);
                const Rgb b = TestSupport::PixelOf(on.pixels, kWidth, x, y);
                if (a != b && ++differing <= 12)
                    ADD_FAILURE() << "pixel " << x << ", " << y << " differs: " << a << " off, " << b << " on";
            }
        }
        return differing;
    }

    std::filesystem::path directory;
    Core::Ptr<Engine::SceneGraph> sceneGraph;
    Core::Ptr<Engine::TransformationGroup> cameraHolder;
    Core::Ptr<Engine::Camera> camera;
    std::vector<std::uint8_t> pixels;
};

TEST_F(EnginePixelTest, TransformationGroupTreeOfMeshItems)
{
    Core::Ptr<Engine::TransformationGroup> outer(VW_NEW(Test) Engine::TransformationGroup());
    Core::Ptr<Engine::TransformationGroup> inner(VW_NEW(Test) Engine::TransformationGroup());
    outer->SetTransformation(Math::Matrix4x4::Translation(100.0f, 0.0f, 0.0f));
    inner->SetTransformation(Math::Matrix4x4::Translation(0.0f, 50.0f, 0.0f) * Math::Matrix4x4::Scaling(2.0f, 2.0f, 1.0f));
    inner->AddChild(Core::Ptr<Engine::Node>(VW_NEW(Test) MeshNode(Square(10.0f), Renderer::CreateTexturedEffect(),
                                                                  Math::Color(1, 0, 0, 1))));
    outer->AddChild(inner);
    outer->AddChild(Core::Ptr<Engine::Node>(VW_NEW(Test) MeshNode(Square(5.0f), Renderer::CreateBlendedEffect(),
                                                                  Math::Color(0, 1, 0, 1))));
    sceneGraph->AddChild(outer);
    DrawFrame(MakeViewport(0, 0, kWidth, kHeight, Math::Color(0, 0, 1, 1)));

    EXPECT_EQ(Pixel(740, 434), (Rgb{255, 0, 0})); // inner square centre: (100, 50)
    EXPECT_EQ(Pixel(740 - 19, 434 - 19), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(740 - 21, 434), (Rgb{0, 0, 255})); // 20 units wide after the scaling
    EXPECT_EQ(Pixel(740, 384), (Rgb{0, 255, 0})); // outer square at (100, 0)
    EXPECT_EQ(Pixel(740 + 6, 384), (Rgb{0, 0, 255}));
    EXPECT_EQ(Pixel(10, 10), (Rgb{0, 0, 255}));
}

// The translucent cube of a group that shows its bounds, in the colour its construction drew: the
// front and back faces each blend half of it over what lies behind.
TEST_F(EnginePixelTest, BoundingVolumeIsDrawnAsATranslucentCubeOfItsColour)
{
    Core::SeedRandom(5);
    const float red = Core::DrawRandomUnit();
    const float green = Core::DrawRandomUnit();
    const float blue = Core::DrawRandomUnit();
    Core::SeedRandom(5);
    Core::Ptr<Engine::TransformationGroup> shown(VW_NEW(Test) Engine::TransformationGroup());
    shown->SetTransformation(Math::Matrix4x4::Translation(-300.0f, 100.0f, 0.0f) * Math::Matrix4x4::Scaling(4.0f, 4.0f, 1.0f));
    shown->SetDrawBoundingVolume(true, false);
    Core::Ptr<Engine::TransformationGroup> hidden(VW_NEW(Test) Engine::TransformationGroup());
    hidden->SetTransformation(Math::Matrix4x4::Translation(300.0f, 100.0f, 0.0f) * Math::Matrix4x4::Scaling(4.0f, 4.0f, 1.0f));
    sceneGraph->AddChild(shown);
    sceneGraph->AddChild(hidden);
    DrawFrame(MakeViewport(0, 0, kWidth, kHeight, Math::Color(0, 0, 1, 1)));

    auto twice = [](float colour, float behind) {
        return static_cast<int>(std::lround((0.75f * colour + 0.25f * behind) * 255.0f));
    };
    const Rgb expected{twice(red, 0.0f), twice(green, 0.0f), twice(blue, 1.0f)};
    EXPECT_TRUE(Near(Pixel(340, 484), expected, 8)) << Pixel(340, 484) << " expected " << expected;
    EXPECT_TRUE(Near(Pixel(340 - 15, 484 + 15), expected, 8)) << Pixel(340 - 15, 484 + 15);
    EXPECT_EQ(Pixel(340 - 25, 484), (Rgb{0, 0, 255})); // 40 units wide after the scaling
    EXPECT_EQ(Pixel(940, 484), (Rgb{0, 0, 255}));      // the group that does not show its bounds
}

TEST_F(EnginePixelTest, TwoViewportsWithOverlaysInTheLastOnly)
{
    Core::Ptr<Engine::TransformationGroup> world(VW_NEW(Test) Engine::TransformationGroup());
    world->AddChild(Core::Ptr<Engine::Node>(VW_NEW(Test) MeshNode(Square(10.0f), Renderer::CreateTexturedEffect(),
                                                                  Math::Color(1, 1, 0, 1))));
    Core::Ptr<Engine::TransformationGroup> hud(VW_NEW(Test) Engine::TransformationGroup());
    hud->SetTransformation(Math::Matrix4x4::Translation(-200.0f, 100.0f, 0.0f));
    Core::Ptr<Engine::Node> overlay(VW_NEW(Test) MeshNode(Square(10.0f), Renderer::CreateTexturedEffect(), Math::Color(1, 0, 1, 1)));
    overlay->SetOverlay(true);
    hud->AddChild(overlay);
    sceneGraph->AddChild(world);
    sceneGraph->AddChild(hud);

    Core::Ptr<Engine::Viewport> left = MakeViewport(0, 0, 640, kHeight, Math::Color(0, 0, 1, 1));
    Core::Ptr<Engine::Viewport> right = MakeViewport(640, 0, 640, kHeight, Math::Color(0, 1, 0, 1));
    sceneGraph->UpdateScene(0.0f);
    sceneGraph->SetViewportCount(2);
    int overlaysSeen[2] = {0, 0};
    const Core::Ptr<Engine::Viewport> viewports[2] = {left, right};
    for (int i = 0; i < 2; ++i) {
        sceneGraph->SetCurrentViewport(i);
        // What the tree submits in this pass, before the pass draws and clears it.
        sceneGraph->Render(sceneGraph->GetFrustum());
        overlaysSeen[i] = static_cast<int>(sceneGraph->GetRenderQueue().GetOverlayItems().size());
        sceneGraph->GetRenderQueue().Clear();
        sceneGraph->RenderViewport(camera, viewports[i]);
    }
    R().ReadPixels(pixels);
    EXPECT_EQ(overlaysSeen[0], 0);
    EXPECT_EQ(overlaysSeen[1], 1);

    EXPECT_EQ(Pixel(100, 100), (Rgb{0, 0, 255}));
    EXPECT_EQ(Pixel(1100, 100), (Rgb{0, 255, 0}));
    // The world square is at each viewport's centre.
    EXPECT_EQ(Pixel(320, 384), (Rgb{255, 255, 0}));
    EXPECT_EQ(Pixel(960, 384), (Rgb{255, 255, 0}));
    // The overlay is drawn once, over the whole window, centred: (-200, 100) -> (440, 484).
    EXPECT_EQ(Pixel(440, 484), (Rgb{255, 0, 255}));
    EXPECT_EQ(Pixel(440 + 8, 484 - 8), (Rgb{255, 0, 255}));
    EXPECT_EQ(Pixel(440 + 12, 484), (Rgb{0, 0, 255}));
}

TEST_F(EnginePixelTest, ViewportBackgroundAndRendererSettingsAreRestored)
{
    std::vector<std::uint8_t> red(4 * 4 * 4);
    for (std::size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 3] = 255;
    }
    const std::string path = WritePng("background.png", 4, 4, red);
    Core::Ptr<Engine::Viewport> viewport = MakeViewport(100, 200, 300, 150, Math::Color(0, 0, 1, 1));
    viewport->SetBackground(Core::String(path));
    ASSERT_NE(viewport->GetBackground(), nullptr);

    R().Clear(Math::Color(0, 0, 0, 1), 1.0f, 0);
    Renderer::ScissorState scissor;
    scissor.x = 5;
    scissor.y = 6;
    scissor.width = 700;
    scissor.height = 500;
    scissor.enabled = false;
    R().SetScissor(scissor);
    const Renderer::ViewportParameters before{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    R().SetViewport(before);
    const Math::Matrix4x4 view = Math::Matrix4x4::Translation(1, 2, 3);
    const Math::Matrix4x4 projection = Math::Matrix4x4::Scaling(0.5f, 0.5f, 0.5f);
    R().SetViewMatrix(view);
    R().SetProjectionMatrix(projection);

    sceneGraph->UpdateScene(0.0f);
    sceneGraph->SetViewportCount(1);
    sceneGraph->SetCurrentViewport(0);
    sceneGraph->RenderViewport(camera, viewport);
    R().ReadPixels(pixels);

    EXPECT_EQ(Pixel(100, 200), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(399, 349), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(99, 200), (Rgb{0, 0, 0}));
    EXPECT_EQ(Pixel(400, 349), (Rgb{0, 0, 0}));
    EXPECT_EQ(Pixel(399, 350), (Rgb{0, 0, 0}));

    Renderer::ScissorState after;
    R().GetScissor(after);
    EXPECT_EQ(after.x, 5);
    EXPECT_EQ(after.width, 700);
    EXPECT_FALSE(after.enabled);
    EXPECT_EQ(R().GetViewport(), before);
    EXPECT_EQ(R().GetViewMatrix(), view);
    EXPECT_EQ(R().GetProjectionMatrix(), projection);

    // A whole-window clear leaves viewport and scissor alone too.
    sceneGraph->ClearScreen(Math::Color(0, 1, 0, 1));
    R().GetScissor(after);
    EXPECT_EQ(after.x, 5);
    EXPECT_EQ(R().GetViewport(), before);
}

TEST_F(EnginePixelTest, HudRecordCoversItsWindowPixelsFromTheBottomLeft)
{
    std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    Core::Ptr<Renderer::ITexture> texture = Renderer::GetTexture(WritePng("white.png", 4, 4, white), false);
    auto makeRecord = [&](float x0, float y0, float x1, float y1, float depth, Math::Color color) {
        Core::Ptr<Engine::TextRenderContext> record(VW_NEW(Test) Engine::TextRenderContext());
        record->effect = Renderer::CreateTexturedBlendedEffect();
        record->texture = texture;
        record->corners[0] = Math::Vector3D(x0, y0, 0);
        record->corners[1] = Math::Vector3D(x1, y0, 0);
        record->corners[2] = Math::Vector3D(x1, y1, 0);
        record->corners[3] = Math::Vector3D(x0, y1, 0);
        const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        std::copy(uv, uv + 8, record->texCoords);
        record->color = color;
        record->depth = depth;
        return record;
    };
    R().Clear(Math::Color(0, 0, 0, 1), 1.0f, 0);
    const Renderer::ViewportParameters before{10, 20, 300, 200, 0.0f, 1.0f};
    R().SetViewport(before);
    Engine::RenderQueue& queue = sceneGraph->GetRenderQueue();
    // Depths 3, 1, 2: drawn 1, 2, 3, so the depth-3 record ends on top where they overlap.
    queue.PushScreenObject(makeRecord(50, 300, 150, 400, 3.0f, Math::Color(0, 0, 1, 1)));
    queue.PushScreenObject(makeRecord(10, 10, 110, 60, 1.0f, Math::Color(1, 0, 0, 1)));
    queue.PushScreenObject(makeRecord(100, 350, 200, 450, 2.0f, Math::Color(0, 1, 0, 1)));
    queue.FlushHud();
    EXPECT_TRUE(queue.GetScreenObjects().empty());
    EXPECT_EQ(R().GetViewport(), before);
    R().ReadPixels(pixels);

    EXPECT_EQ(Pixel(10, 10), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(109, 59), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(9, 10), (Rgb{0, 0, 0}));
    EXPECT_EQ(Pixel(110, 59), (Rgb{0, 0, 0}));
    EXPECT_EQ(Pixel(109, 60), (Rgb{0, 0, 0}));
    EXPECT_EQ(Pixel(120, 375), (Rgb{0, 0, 255}));
}

// A sprite faded out (opacity 0 or below, as a fade can leave it) submits nothing, overlay or not:
// its quad would draw no pixel (the sprite effect's alpha test drops every fragment) but would still
// cost the rasterizer a pass over its whole area.
TEST_F(EnginePixelTest, NodesOutsideTheFrustumOrFadedOutSubmitNothingUnlessVisibleOverlays)
{
    std::vector<Engine::SpriteFrame> frames{{0, 0, 0.1f}};
    Core::Ptr<Engine::SpriteAnimation> animation(VW_NEW(Test) Engine::SpriteAnimation(nullptr, 16, 16, frames));
    Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Test) Engine::TransformationGroup());
    Core::Ptr<Engine::Sprite> sprite(VW_NEW(Test) Engine::Sprite({animation}));
    holder->AddChild(sprite);
    sceneGraph->AddChild(holder);
    DrawFrame(MakeViewport(0, 0, kWidth, kHeight, Math::Color(0, 0, 0, 1)));
    Engine::RenderQueue& queue = sceneGraph->GetRenderQueue();

    struct Case {
        const char* name;
        float x;
        bool overlay;
        float opacity;
        std::size_t transparent;
        std::size_t overlays;
    };
    const Case cases[] = {
        {"inside", 0.0f, false, 1.0f, 1, 0},
        {"inside, nearly faded out", 0.0f, false, 0.01f, 1, 0},
        {"outside", 5000.0f, false, 1.0f, 0, 0},
        {"outside overlay", 5000.0f, true, 1.0f, 0, 1},
        {"inside, faded out", 0.0f, false, 0.0f, 0, 0},
        {"inside, faded past 0", 0.0f, false, -0.017f, 0, 0},
        {"overlay, faded out", 0.0f, true, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        holder->SetTransformation(Math::Matrix4x4::Translation(c.x, 0.0f, 0.0f));
        sprite->SetOverlay(c.overlay);
        sprite->SetOpacity(c.opacity);
        sprite->SubmitToRenderQueue();
        EXPECT_EQ(queue.GetTransparentItems().size(), c.transparent) << c.name;
        EXPECT_EQ(queue.GetOverlayItems().size(), c.overlays) << c.name;
        queue.Clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Drawable leaves

std::vector<std::uint8_t> SheetPixels()
{
    // 16 x 16, 2 x 2 frames of 8 x 8 (rows top first in the file). Frame (column 0, row 0) is the
    // image's bottom-left quadrant: red bottom-left, green bottom-right, blue top-left, white
    // top-right. Frame (column 1, row 0) is all yellow.
    std::vector<std::uint8_t> rgba(16 * 16 * 4, 0);
    auto put = [&](int x, int yTop, Rgb c) {
        const std::size_t at = (static_cast<std::size_t>(yTop) * 16 + static_cast<std::size_t>(x)) * 4;
        rgba[at] = static_cast<std::uint8_t>(c.r);
        rgba[at + 1] = static_cast<std::uint8_t>(c.g);
        rgba[at + 2] = static_cast<std::uint8_t>(c.b);
        rgba[at + 3] = 255;
    };
    for (int yTop = 8; yTop < 16; ++yTop) {
        const bool top = yTop < 12;
        for (int x = 0; x < 8; ++x) {
            const bool right = x >= 4;
            put(x, yTop, top ? (right ? Rgb{255, 255, 255} : Rgb{0, 0, 255}) : (right ? Rgb{0, 255, 0} : Rgb{255, 0, 0}));
        }
        for (int x = 8; x < 16; ++x)
            put(x, yTop, Rgb{255, 255, 0});
    }
    for (int yTop = 0; yTop < 8; ++yTop)
        for (int x = 0; x < 16; ++x)
            put(x, yTop, Rgb{128, 128, 128});
    return rgba;
}

TEST_F(EnginePixelTest, SheetFrameDrawnFlippedAndAdvanced)
{
    Core::Ptr<Renderer::ITexture> sheet = Renderer::GetTexture(WritePng("sheet.png", 16, 16, SheetPixels()), false);
    std::vector<Engine::SpriteFrame> frames{{0, 0, 0.5f}, {1, 0, 0.5f}};
    Core::Ptr<Engine::SpriteAnimation> animation(VW_NEW(Test) Engine::SpriteAnimation(sheet.Get(), 8, 8, frames));
    Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Test) Engine::TransformationGroup());
    holder->SetTransformation(Math::Matrix4x4::Translation(-200.0f, 100.0f, 0.0f) * Math::Matrix4x4::Scaling(10, 10, 1));
    Core::Ptr<Engine::Sprite> sprite(VW_NEW(Test) Engine::Sprite({animation}));
    holder->AddChild(sprite);
    sceneGraph->AddChild(holder);
    const auto viewport = MakeViewport(0, 0, kWidth, kHeight, Math::Color(0, 0, 0, 1));

    // The 80 x 80 quad is centred on window pixel (440, 484); quadrant centres 20 px from it.
    const int cx = 440, cy = 484;
    struct Case {
        const char* name;
        bool flipH, flipV;
        Rgb bottomLeft, bottomRight, topLeft, topRight;
    };
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};
    const Case cases[] = {
        {"plain", false, false, red, green, blue, white},
        {"flipped horizontally", true, false, green, red, white, blue},
        {"flipped vertically", false, true, blue, white, red, green},
    };
    for (const Case& c : cases) {
        sprite->SetFlipHorizontal(c.flipH);
        sprite->SetFlipVertical(c.flipV);
        DrawFrame(viewport);
        EXPECT_PRED3(Near, Pixel(cx - 20, cy - 20), c.bottomLeft, 8) << c.name;
        EXPECT_PRED3(Near, Pixel(cx + 20, cy - 20), c.bottomRight, 8) << c.name;
        EXPECT_PRED3(Near, Pixel(cx - 20, cy + 20), c.topLeft, 8) << c.name;
        EXPECT_PRED3(Near, Pixel(cx + 20, cy + 20), c.topRight, 8) << c.name;
        EXPECT_EQ(Pixel(cx - 45, cy), (Rgb{0, 0, 0})) << c.name;
    }

    sprite->SetFlipHorizontal(false);
    sprite->SetFlipVertical(false);
    sprite->Play(true);
    sceneGraph->UpdateScene(0.3f);
    EXPECT_EQ(sprite->GetCurrentFrameIndex(), 0);
    DrawFrame(viewport); // updates by 0 again
    sprite->Update(0.3f);
    EXPECT_EQ(sprite->GetCurrentFrameIndex(), 1);
    DrawFrame(viewport);
    EXPECT_PRED3(Near, Pixel(cx - 20, cy - 20), (Rgb{255, 255, 0}), 8);
    EXPECT_PRED3(Near, Pixel(cx + 20, cy + 20), (Rgb{255, 255, 0}), 8);
}

// A 16-pixel-cell font with ink boxes filled white in its atlas.
class FixtureFont {
public:
    static constexpr int kCell = 16;
    static constexpr int kAtlas = 256;

    explicit FixtureFont(const std::filesystem::path& directory)
    {
        image.header[3] = kCell;
        image.header[1] = 3;  // baseline offset
        image.header[5] = 13; // glyph top offset
        image.header[6] = 20; // line height
        image.Glyph('A') = EngineTest::FontGlyphSpec{6, 9, 10, 2.0f, 1, 3};
        image.Glyph('B') = EngineTest::FontGlyphSpec{7, 9, 10, 2.0f, 2, 3};
        base = (directory / "fixture").string();
        const std::vector<std::uint8_t> bytes = image.Bytes();
        std::FILE* file = std::fopen((base + ".fbf").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);

        std::vector<std::uint8_t> rgba(kAtlas * kAtlas * 4, 0);
        for (char c : {'A', 'B'}) {
            const int index = c - 32;
            const EngineTest::FontGlyphSpec& g = image.Glyph(c);
            const int left = (index % 10) * kCell + static_cast<int>(g.cellOffset);
            const int top = (index / 10) * kCell + g.verticalOffset;
            for (int y = top; y < top + g.boxHeight; ++y)
                for (int x = left; x < left + g.boxWidth; ++x)
                    for (int k = 0; k < 4; ++k)
                        rgba[(static_cast<std::size_t>(y) * kAtlas + static_cast<std::size_t>(x)) * 4 + static_cast<std::size_t>(k)] = 255;
        }
        stbi_write_png((base + ".png").c_str(), kAtlas, kAtlas, 4, rgba.data(), kAtlas * 4);
    }

    EngineTest::FontImage image;
    std::string base;
};

TEST_F(EnginePixelTest, TextGlyphsLandWhereMeasureStringPutsThem)
{
    FixtureFont fixture(directory);
    Engine::FontMetrics metrics;
    std::string error;
    ASSERT_TRUE(Engine::ReadFontFile(Core::String(fixture.base), metrics, error)) << error;
    Core::Ptr<Engine::BitmapFont> font = Engine::BitmapFont::GetFont(Core::String(fixture.base));
    ASSERT_EQ(font->GetCellSize(), FixtureFont::kCell);

    float width = 0.0f, height = 0.0f;
    font->MeasureString("AB", width, height);
    ASSERT_EQ(width, 17.0f); // B starts at 9 - 1 + 2 = 10 and is 7 wide

    Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Test) Engine::TransformationGroup());
    Core::Ptr<Engine::Text> text(VW_NEW(Test) Engine::Text(Core::String("AB"), false));
    text->SetFont(font);
    holder->AddChild(text);
    sceneGraph->AddChild(holder);
    DrawFrame(MakeViewport(0, 0, kWidth, kHeight, Math::Color(0, 0, 0, 1)));

    // The ink rows: the cell spans y 0..16 above the origin; ink rows 3..13 from the cell's top.
    const int row = 384 + 16 - 3 - 5;
    const Rgb white{255, 255, 255}, black{0, 0, 0};
    for (int x : {1, 4, 11, 15})
        EXPECT_PRED3(Near, Pixel(640 + x, row), white, 40) << x;
    for (int x : {-2, 7, 8, 18, 20})
        EXPECT_PRED3(Near, Pixel(640 + x, row), black, 40) << x;
}

TEST_F(EnginePixelTest, ParticlesAreBillboardsOfTheirScaledTextureSize)
{
    std::vector<std::uint8_t> white(8 * 8 * 4, 255);
    Core::Ptr<Renderer::ITexture> texture = Renderer::GetTexture(WritePng("particle.png", 8, 8, white), false);
    Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Test) Engine::TransformationGroup());
    Core::Ptr<Engine::ParticleSystem> particles(VW_NEW(Test) Engine::ParticleSystem(texture, 2));
    particles->SetBoundingBoxSize(2000.0f);
    particles->GetParticle(0) = Engine::Particle{-100, 0, 0, 2, 2, 0, 1, 0, 0, 1};
    particles->GetParticle(1) = Engine::Particle{100, 50, 0, 1, 3, 45, 0, 1, 0, 1};
    holder->AddChild(particles);
    sceneGraph->AddChild(holder);
    DrawFrame(MakeViewport(0, 0, kWidth, kHeight, Math::Color(0, 0, 0, 1)));

    // Particle 0: 16 x 16 red square centred on (540, 384).
    EXPECT_PRED3(Near, Pixel(540, 384), (Rgb{255, 0, 0}), 8);
    EXPECT_PRED3(Near, Pixel(540 - 7, 384 + 7), (Rgb{255, 0, 0}), 8);
    EXPECT_EQ(Pixel(540 - 9, 384), (Rgb{0, 0, 0}));
    EXPECT_EQ(Pixel(540, 384 + 9), (Rgb{0, 0, 0}));
    // Particle 1: 8 x 24, turned by 45 degrees, centred on (740, 434).
    EXPECT_PRED3(Near, Pixel(740, 434), (Rgb{0, 255, 0}), 8);
    EXPECT_PRED3(Near, Pixel(740 - 7, 434 + 7), (Rgb{0, 255, 0}), 8);
    EXPECT_EQ(Pixel(740 + 7, 434 + 7), (Rgb{0, 0, 0}));
}

TEST_F(EnginePixelTest, CircleOutlineIsDrawnAtItsRadius)
{
    Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Test) Engine::TransformationGroup());
    Core::Ptr<Engine::Circle> circle(VW_NEW(Test) Engine::Circle(100.0f, 5));
    ASSERT_EQ(circle->GetVertices().size(), 146u);
    holder->AddChild(circle);
    sceneGraph->AddChild(holder);
    DrawFrame(MakeViewport(0, 0, kWidth, kHeight, Math::Color(0, 0, 0, 1)));

    // The line state may smooth lines, so a lit pixel is any grey well above the black clear.
    auto litNear = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const Rgb c = Pixel(x + dx, y + dy);
                if (c.r > 64 && c.r == c.g && c.g == c.b)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(litNear(740, 384));
    EXPECT_TRUE(litNear(540, 384));
    EXPECT_TRUE(litNear(640, 484));
    EXPECT_TRUE(litNear(640, 284));
    EXPECT_FALSE(litNear(640, 384));
    EXPECT_FALSE(litNear(700, 384));
}

TEST_F(EnginePixelTest, SavedSpritesAndTextsComeBackWithTexturesAndFonts)
{
    const std::string sheetPath = WritePng("sheet.png", 16, 16, SheetPixels());
    // Resource names are Windows-style: a directory, a backslash, the file name.
    Engine::SpriteAnimation::SetResourcePathPrefix(Core::String(directory.string()));
    Core::Ptr<Renderer::ITexture> sheet = Renderer::GetTexture(directory.string() + "\\sheet.png", true);
    std::vector<Engine::SpriteFrame> frames{{0, 0, 0.5f}, {1, 0, 0.5f}};
    Core::Ptr<Engine::SpriteAnimation> animation(VW_NEW(Test) Engine::SpriteAnimation(sheet.Get(), 8, 8, frames));
    Core::Ptr<Engine::Sprite> sprite(VW_NEW(Test) Engine::Sprite({animation}));

    // Saves name fonts relative to the resource folder beside the executable: the fixture font
    // lives there for this test.
    const std::string folder = "vw_pixel_fonts_" + std::to_string(::getpid());
    const std::filesystem::path fonts = std::filesystem::path(PAL::GetExecutableDirectory()) / "Resources" / folder;
    std::filesystem::create_directories(fonts);
    struct RemoveFonts {
        std::filesystem::path path;
        ~RemoveFonts()
        {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    } removeFonts{fonts};
    FixtureFont fixture(fonts);
    fixture.base = std::string(PAL::GetExecutableDirectory()) + "\\Resources\\" + folder + "\\fixture";
    Core::Ptr<Engine::Text> text(VW_NEW(Test) Engine::Text(Core::String("AB"), false));
    text->SetFont(Engine::BitmapFont::GetFont(Core::String(fixture.base)));

    Core::MemoryFile out;
    out.WriteObject(sprite.Get());
    out.WriteObject(text.Get());
    const auto& buffer = out.GetBuffer();
    Core::MemoryFile in(buffer.GetData(), buffer.GetSize());
    Core::Ptr<Engine::Sprite> loadedSprite = in.ReadObject<Engine::Sprite>();
    Core::Ptr<Engine::Text> loadedText = in.ReadObject<Engine::Text>();
    ASSERT_FALSE(in.HasFailed()) << in.GetError();

    ASSERT_EQ(loadedSprite->GetAnimationsCount(), 1);
    Core::Ptr<Engine::SpriteAnimation> loadedAnimation = loadedSprite->GetAnimation(0);
    EXPECT_EQ(loadedAnimation->GetFramesCount(), 2);
    EXPECT_EQ(loadedAnimation->GetTexture().Get(), sheet.Get()); // the same cached texture
    EXPECT_EQ(loadedText->GetText(), Core::String("AB"));
    ASSERT_TRUE(loadedText->GetFont());
    EXPECT_EQ(loadedText->GetFont()->GetName(), Core::String(fixture.base));
    EXPECT_EQ(loadedText->GetFont()->GetCellSize(), FixtureFont::kCell);
    EXPECT_TRUE(loadedText->GetFont()->GetTexture());
}

} // namespace

namespace {

// A 128 x 64 sheet of 4 x 2 frames of 32 x 32 (rows top first in the file): in the bottom row, a
// soft disc with clear margins, a solid frame of noise, a small shape in one corner whose frame
// borders the solid one, and an empty frame; in the top row, the disc again, a solid frame with one
// clear texel, the corner shape and another empty frame.
std::vector<std::uint8_t> SavingsSheetPixels()
{
    return NoisePixels(128, 64, 12345, [](int x, int yTop, std::uint32_t) {
        const int column = x / 32, cellX = x % 32, cellY = yTop % 32;
        const float dx = static_cast<float>(cellX) - 15.5f, dy = static_cast<float>(cellY) - 15.5f;
        if (column == 0)
            return std::max(0, std::min(255, static_cast<int>((12.0f - std::sqrt(dx * dx + dy * dy)) * 60.0f)));
        if (column == 1)
            return (yTop < 32 && cellX == 16 && cellY == 16) ? 0 : 255;
        if (column == 2)
            return (cellX >= 6 && cellX < 14 && cellY >= 20 && cellY < 27) ? 200 : 0;
        return 0;
    });
}

} // namespace

// The frame savings (shared states, trimmed sprites, solid sprites unblended, the depth test left
// out where it passes everywhere, what draws nothing left out) change no pixel: a scene of sprites
// at whole and fractional positions, scaled up and down, turned, flipped, faded, solid and covered,
// in the world and over it, with particles some of which have faded out, is drawn with the savings
// off and on. And they spare fill: with them on, fewer fragments are shaded in fewer draws.
TEST_F(EnginePixelTest, TheFrameSavingsChangeNoPixelAndShadeLess)
{
    Core::Ptr<Renderer::ITexture> sheet =
        Renderer::GetTexture(WritePng("savings.png", 128, 64, SavingsSheetPixels()), true);
    const std::vector<Placed> placed = {
        {1, 0, 0.0f, 0.0f, 40.0f, 24.0f, 0.0f, 1.0f, false, false},      // solid background, magnified
        {0, 0, -300.0f, 200.0f, 1.0f, 1.0f, 0.0f, 1.0f, false, false},   // disc at a whole pixel
        {0, 1, -250.37f, 200.61f, 1.0f, 1.0f, 0.0f, 1.0f, false, false}, // at a fraction of one
        {0, 0, -150.0f, 150.0f, 2.37f, 2.37f, 30.0f, 1.0f, false, false}, // scaled and turned
        {0, 1, -50.0f, 150.0f, 1.5f, 1.5f, 0.0f, 0.7f, true, false},     // flipped both ways, faded
        {0, 0, 50.0f, 150.0f, 0.5f, 0.5f, 0.0f, 1.0f, false, false},     // drawn smaller: mipmaps
        {2, 0, 150.0f, 150.0f, 4.0f, 4.0f, 0.0f, 1.0f, false, false},    // beside the solid frame
        {2, 1, 300.0f, 150.0f, 3.0f, 2.0f, 0.0f, 0.5f, false, false},
        {3, 0, 0.0f, -50.0f, 5.0f, 5.0f, 0.0f, 1.0f, false, false},      // nothing shows
        {1, 1, -200.0f, -150.0f, 2.0f, 2.0f, 0.0f, 1.0f, false, false},  // solid but for one texel
        {0, 0, 200.0f, -150.0f, 1.0f, 1.0f, 0.0f, 1.0f, false, false},   // covered by the next
        {1, 0, 200.5f, -150.0f, 3.0f, 3.0f, 0.0f, 1.0f, false, false},   // solid, drawn over it
        {1, 0, 100.0f, -200.0f, 1.7f, 1.3f, 0.0f, 1.0f, false, false},   // solid, not covering
        {0, 0, 630.0f, 0.0f, 3.0f, 3.0f, 0.0f, 1.0f, false, true},       // over the world, half out
        {0, 0, 2000.0f, 0.0f, 2.0f, 2.0f, 0.0f, 1.0f, false, true},      // over the world, all out
        {0, 1, -400.0f, -250.0f, 2.0f, 2.0f, 0.0f, 1.0f, false, true},
    };
    PlaceSprites(sheet, 32, placed);
    Core::Ptr<Engine::TransformationGroup> particleHolder(VW_NEW(Test) Engine::TransformationGroup());
    Core::Ptr<Engine::ParticleSystem> particles(VW_NEW(Test) Engine::ParticleSystem(sheet, 3));
    particles->SetBoundingBoxSize(2000.0f);
    particles->GetParticle(0) = Engine::Particle{-300, -100, 0, 0.5f, 1, 20, 1, 1, 1, 0.8f};
    particles->GetParticle(1) = Engine::Particle{-320, -110, 0, 0.5f, 1, 0, 1, 0.5f, 0.5f, 0.0f};
    particles->GetParticle(2) = Engine::Particle{-340, -90, 0, 0.4f, 0.6f, 45, 0.2f, 1, 0.5f, 1};
    particleHolder->AddChild(particles);
    sceneGraph->AddChild(particleHolder);
    const auto viewport = MakeViewport(0, 0, kWidth, kHeight, Math::Color(0.1f, 0.2f, 0.3f, 1));

    const Drawn off = DrawWithSavings(viewport, false);
    const Drawn on = DrawWithSavings(viewport, true);
    const int differing = CountDifferingPixels(off, on);
    EXPECT_EQ(differing, 0);
    EXPECT_LT(on.draws, off.draws) << "the empty, covered and outside sprites are left out";
    if (off.shaded > 0) {
        EXPECT_LT(on.shaded, off.shaded) << "trimmed quads shade less";
    }
    sceneGraph->RemoveAllChildren();
}

namespace {

// A 128 x 128 picture of one of the strip shapes (rows top first in the file), every texel of its
// own colour.
std::vector<std::uint8_t> StripShapePixels(EngineTest::StripShape shape)
{
    return NoisePixels(128, 128, 777, [shape](int x, int yTop, std::uint32_t) {
        return static_cast<int>(EngineTest::StripShapeAlpha(shape, x, 127 - yTop));
    });
}

} // namespace

// Sprites drawn in strips (an arc, and a solid bar under a thin line whose solid strip is drawn
// unblended) show the same pixels as drawn whole: at whole and fractional positions, scaled up,
// flipped and faded, overlapping each other, partly outside the window, over the world; and
// turned or drawn smaller, where they are not cut. With the savings on they shade less, in more
// draws (one per strip).
TEST_F(EnginePixelTest, SpritesDrawnInStripsShowTheSamePixels)
{
    const std::vector<Placed> placed = {
        {0, 0, -400.0f, 200.0f, 1.0f, 1.0f, 0.0f, 1.0f, false, false},   // at a whole pixel
        {0, 0, -230.37f, 190.61f, 1.0f, 1.0f, 0.0f, 1.0f, false, false}, // at a fraction of one
        {0, 0, 0.0f, 150.0f, 1.73f, 2.2f, 0.0f, 1.0f, false, false},     // scaled up
        {0, 0, 250.0f, 150.0f, 1.5f, 1.5f, 0.0f, 0.6f, true, false},     // flipped both ways, faded
        {0, 0, 580.0f, -300.0f, 2.0f, 2.0f, 0.0f, 1.0f, false, false},   // partly outside the window
        {0, 0, -300.0f, -150.0f, 1.2f, 1.2f, 30.0f, 1.0f, false, false}, // turned
        {0, 0, 100.0f, -200.0f, 0.6f, 0.6f, 0.0f, 1.0f, false, false},   // drawn smaller: mipmaps
        {0, 0, -600.0f, 300.0f, 1.3f, 1.3f, 0.0f, 1.0f, false, true},    // over the world, partly out
    };
    for (const EngineTest::StripShape shape : {EngineTest::StripShape::Arc, EngineTest::StripShape::BarAndLine}) {
        const bool arc = shape == EngineTest::StripShape::Arc;
        Core::Ptr<Renderer::ITexture> texture =
            Renderer::GetTexture(WritePng(arc ? "arc.png" : "bar.png", 128, 128, StripShapePixels(shape)), true);
        std::vector<Placed> moved = placed;
        // The bars lie over the arcs, a little aside.
        for (Placed& p : moved) {
            p.x += arc ? 0.0f : 40.0f;
            p.y += arc ? 0.0f : -30.0f;
        }
        PlaceSprites(texture, 128, moved);
    }
    const auto viewport = MakeViewport(0, 0, kWidth, kHeight, Math::Color(0.1f, 0.2f, 0.3f, 1));
    const Drawn off = DrawWithSavings(viewport, false);
    const Drawn on = DrawWithSavings(viewport, true);
    EXPECT_EQ(CountDifferingPixels(off, on), 0);
    EXPECT_GT(on.draws, off.draws) << "the sprites are drawn in strips";
    if (off.shaded > 0) {
        EXPECT_LT(on.shaded, off.shaded) << "strips shade less";
    }
    sceneGraph->RemoveAllChildren();
}

namespace {

// A 64 x 64 sheet of four 32 x 32 frames (rows top first in the file): two solid backdrops of
// their own noise (column 0 and 1 of the top row), a board of noise at partial opacity under them,
// and a disc beside it. `seed` changes every colour.
std::vector<std::uint8_t> LayerSheetPixels(std::uint32_t seed)
{
    return NoisePixels(64, 64, seed, [](int x, int yTop, std::uint32_t noise) {
        const float dx = static_cast<float>(x % 32) - 15.5f, dy = static_cast<float>(yTop % 32) - 15.5f;
        if (yTop >= 32 && x < 32)
            return 60 + static_cast<int>(noise >> 28) * 10;
        if (yTop >= 32)
            return std::sqrt(dx * dx + dy * dy) < 12.0f ? 255 : 0;
        return 255;
    });
}

} // namespace

// The kept pictures: a backdrop and a board that stay the same for three frames are kept as one
// picture and drawn back in their place, and every frame shows the same pixels as drawn with the
// savings off. Frame by frame, a small disc moving all along (it ends the kept run): the picture
// is first drawn on the fourth steady frame; a backdrop turned to its other frame is kept as a
// second picture, and turned back draws the first again at once; a new clear colour, a camera
// moved by a quarter of a pixel or new texels in the sheet (reloaded from a changed file) are
// never drawn from a picture kept before them.
TEST_F(EnginePixelTest, KeptPicturesShowTheSamePixelsAndOnlyWhileTheirLayersStayTheSame)
{
    const std::string path = WritePng("layers.png", 64, 64, LayerSheetPixels(1));
    Core::Ptr<Renderer::ITexture> sheet = Renderer::GetTexture(path, true);
    auto placeSprite = [&](std::vector<Engine::SpriteFrame> frames, float x, float y, float sx, float sy) {
        Core::Ptr<Engine::SpriteAnimation> animation(
            VW_NEW(Test) Engine::SpriteAnimation(sheet.Get(), 32, 32, frames));
        Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Test) Engine::TransformationGroup());
        holder->SetTransformation(Math::Matrix4x4::Translation(x, y, 0.0f) * Math::Matrix4x4::Scaling(sx, sy, 1.0f));
        Core::Ptr<Engine::Sprite> sprite(VW_NEW(Test) Engine::Sprite({animation}));
        holder->AddChild(sprite);
        sceneGraph->AddChild(holder);
        return std::make_pair(holder, sprite);
    };
    // The backdrop fills the window; the board a third of it, in front; the disc in front of both.
    auto backdrop = placeSprite({{0, 0, 1000.0f}, {1, 0, 1000.0f}}, 0.0f, 0.0f, 40.0f, 24.0f).second;
    placeSprite({{0, 1, 1000.0f}}, 30.0f, -20.0f, 20.0f, 16.0f);
    auto disc = placeSprite({{1, 1, 1000.0f}}, 0.0f, 0.0f, 2.0f, 2.0f).first;
    const Math::Color clear(0.1f, 0.2f, 0.3f, 1.0f);
    const auto viewport = MakeViewport(0, 0, kWidth, kHeight, clear);

    struct Step {
        int backdropFrame;
        bool otherClear;
        bool cameraMoved;
        bool newTexels; // the sheet reloaded from the changed file before this frame
        bool kept;      // expected drawn from a kept picture
    };
    const Step steps[] = {
        {0, false, false, false, false}, {0, false, false, false, false}, {0, false, false, false, false},
        {0, false, false, false, true},  {0, false, false, false, true},  {1, false, false, false, false},
        {1, false, false, false, false}, {1, false, false, false, false}, {1, false, false, false, true},
        {0, false, false, false, true},  {0, true, false, false, false},  {0, false, false, false, true},
        {0, false, true, false, false},  {0, false, false, false, true},  {0, false, false, true, false},
        {0, false, false, false, false}, {0, false, false, false, false}, {0, false, false, false, true},
    };
    auto reload = [&](std::uint32_t seed) {
        WritePng("layers.png", 64, 64, LayerSheetPixels(seed));
        sheet->Release();
        sheet->Reload();
    };
    auto play = [&](bool savings) {
        std::vector<Drawn> frames;
        reload(1);
        Renderer::SetFrameSavings(savings);
        Renderer::SetFillMeasuring(true);
        for (std::size_t f = 0; f < std::size(steps); ++f) {
            const Step& step = steps[f];
            if (step.newTexels)
                reload(2);
            backdrop->SetCurrentFrameIndex(step.backdropFrame, true);
            viewport->SetClearColor(step.otherClear ? Math::Color(0.3f, 0.2f, 0.1f, 1.0f) : clear);
            cameraHolder->SetTransformation(Math::Matrix4x4::Translation(step.cameraMoved ? 0.25f : 0.0f, 0.0f,
                                                                         static_cast<float>(kHeight) /
                                                                             (2.0f * std::tan(22.5f * 0.017453292f))));
            disc->SetTransformation(Math::Matrix4x4::Translation(-400.0f + 23.5f * static_cast<float>(f), 100.0f, 0.0f) *
                                    Math::Matrix4x4::Scaling(2.0f, 2.0f, 1.0f));
            DrawFrame(viewport);
            Drawn drawn;
            drawn.pixels = pixels;
            for (const Renderer::DrawFill& fill : Renderer::TakeMeasuredFills()) {
                drawn.shaded += fill.shaded;
                drawn.draws += fill.texture == Renderer::kKeptPictureName ? 1000 : 1;
            }
            frames.push_back(std::move(drawn));
        }
        Renderer::SetFillMeasuring(false);
        return frames;
    };
    const std::vector<Drawn> off = play(false);
    const std::vector<Drawn> on = play(true);
    for (std::size_t f = 0; f < std::size(steps); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(CountDifferingPixels(off[f], on[f]), 0);
        EXPECT_EQ(off[f].draws, 3u) << "drawn with the savings off: backdrop, board and disc";
        // A kept picture's draw counts 1000 here: with it, only the disc is drawn as a sprite.
        EXPECT_EQ(on[f].draws, steps[f].kept ? 1001u : 3u);
        if (steps[f].kept && off[f].shaded > 0) {
            EXPECT_LT(on[f].shaded, off[f].shaded);
        }
    }
    sceneGraph->RemoveAllChildren();
}
