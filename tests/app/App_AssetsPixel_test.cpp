// The game's sheets drawn through the engine sprite on real OpenGL (Mesa under Xvfb): the first and
// the last frame of a sheet show their own pictures, cut where the engine cuts them (row 0 at the
// picture's bottom). With VW_ASSET_SCREENSHOTS naming a folder, every frame of every sheet is also
// drawn and kept there as a PNG screenshot, one per frame, for looking the art over.
#include "app/App_AssetsTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "core/Core_System.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_Camera.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_Sprite.h"
#include "engine/Engine_TransformationGroup.h"
#include "renderer/Internal_TextureOGL.h"
#include "renderer/Renderer_Surface.h"
#include "renderer/Renderer_TestContext.h"

using namespace AssetsTest;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 768;

class SheetPixelTest : public RendererTest::GLTest {
protected:
    void SetUp() override
    {
        RendererTest::GLTest::SetUp();
        if (IsSkipped())
            return;
        Math::CreateBoxMergeBuffer();
        sceneGraph = VW_NEW(Test) Engine::SceneGraph(&R());
        cameraHolder = VW_NEW(Test) Engine::TransformationGroup();
        camera = VW_NEW(Test) Engine::Camera(45.0f, 0.1f, 10000.0f);
        // One world unit is one pixel at z = 0, the window's centre at the origin.
        const float distance = static_cast<float>(kHeight) / (2.0f * std::tan(22.5f * 0.017453292f));
        cameraHolder->SetTransformation(Math::Matrix4x4::Translation(0.0f, 0.0f, distance));
        cameraHolder->AddChild(camera);
        sceneGraph->AddChild(cameraHolder);
        R().SetViewport(Renderer::ViewportParameters{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        viewport = VW_NEW(Test) Engine::Viewport(0, 0, kWidth, kHeight, 0);
        viewport->SetClearColor(Math::Color(0, 0, 0, 1));
    }

    void TearDown() override
    {
        if (sceneGraph)
            sceneGraph->RemoveAllChildren();
        camera.Reset();
        cameraHolder.Reset();
        sceneGraph.Reset();
        viewport.Reset();
    }

    // Draws frame k of the sheet at the window's centre, one texel a pixel.
    void DrawFrame(const SheetSpec& sheet, const Core::Ptr<Renderer::ITexture>& texture, int k)
    {
        const int fw = texture->GetWidth() / sheet.columns, fh = texture->GetHeight() / sheet.rows;
        std::vector<Engine::SpriteFrame> frames;
        for (int i = 0; i < sheet.frames; ++i)
            frames.push_back(Engine::SpriteFrame{i % sheet.columns, i / sheet.columns, 1.0f});
        Core::Ptr<Engine::SpriteAnimation> animation(VW_NEW(Test) Engine::SpriteAnimation(texture.Get(), fw, fh, frames));
        // The sprite's quad is its frame's size in world units.
        Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Test) Engine::TransformationGroup());
        Core::Ptr<Engine::Sprite> sprite(VW_NEW(Test) Engine::Sprite({animation}));
        sprite->SetCurrentFrameIndex(k, true);
        holder->AddChild(sprite);
        sceneGraph->AddChild(holder);
        sceneGraph->UpdateScene(0.0f);
        sceneGraph->SetViewportCount(1);
        sceneGraph->SetCurrentViewport(0);
        sceneGraph->RenderViewport(camera, viewport);
        R().ReadPixels(pixels);
        sceneGraph->RemoveChild(holder);
    }

    // Mean difference, over the opaque pixels of frame k that fall in the window, between the
    // screen and the picture itself.
    double Difference(const SheetSpec& sheet, const Renderer::Surface::Image& image, int k)
    {
        const int fw = image.width / sheet.columns, fh = image.height / sheet.rows;
        const int left = (k % sheet.columns) * fw, top = image.height - (k / sheet.columns + 1) * fh;
        double total = 0;
        int count = 0;
        for (int y = 1; y < fh - 1; y += 3)
            for (int x = 1; x < fw - 1; x += 3) {
                const std::size_t at = (static_cast<std::size_t>(top + y) * image.width + left + x) * 4;
                if (image.pixels[at + 3] != 255)
                    continue;
                const int sx = kWidth / 2 - fw / 2 + x, sy = kHeight / 2 + fh / 2 - 1 - y; // window rows from the bottom
                if (sx < 0 || sy < 0 || sx >= kWidth || sy >= kHeight)
                    continue;
                const std::size_t s = (static_cast<std::size_t>(sy) * kWidth + sx) * 3;
                for (int c = 0; c < 3; ++c)
                    total += std::abs(static_cast<int>(pixels[s + c]) - static_cast<int>(image.pixels[at + c]));
                count += 3;
            }
        return count ? total / count : 1e9;
    }

    // Keeps the part of the window around the centred frame (w x h with a margin), as a PNG.
    void Screenshot(const std::string& path, int w, int h)
    {
        const int cw = std::min(kWidth, w + 16), ch = std::min(kHeight, h + 16);
        const int x0 = (kWidth - cw) / 2, y0 = (kHeight - ch) / 2;
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(cw) * ch * 3);
        for (int y = 0; y < ch; ++y)
            std::copy_n(pixels.begin() + (static_cast<std::ptrdiff_t>(y0 + y) * kWidth + x0) * 3, cw * 3,
                        rgb.begin() + static_cast<std::ptrdiff_t>(ch - 1 - y) * cw * 3);
        stbi_write_png(path.c_str(), cw, ch, 3, rgb.data(), cw * 3);
    }

    Core::Ptr<Engine::SceneGraph> sceneGraph;
    Core::Ptr<Engine::TransformationGroup> cameraHolder;
    Core::Ptr<Engine::Camera> camera;
    Core::Ptr<Engine::Viewport> viewport;
    std::vector<std::uint8_t> pixels;
};

const SheetSpec* FindSheet(const std::string& file)
{
    for (const SheetSpec& sheet : Sheets())
        if (sheet.file == file)
            return &sheet;
    return nullptr;
}

TEST_F(SheetPixelTest, FirstAndLastFramesShowTheirOwnPictures)
{
    const int fallbacksBefore = Core::GetFallbackLoadCount();
    for (const char* file : {"GAMEOVER.png", "LOADING.png", "BTN QUIT.png", "EHP.png", "OBJECTIVE.png"}) {
        SCOPED_TRACE(file);
        const SheetSpec* sheet = FindSheet(file);
        ASSERT_NE(sheet, nullptr);
        Renderer::Surface::Image image;
        ASSERT_TRUE(Renderer::Surface::DecodeFile(GamePath(std::string("\\Resources\\Animations\\") + file), image));
        Core::Ptr<Renderer::ITexture> texture = Renderer::GetTexture(GamePath(std::string("\\Resources\\Animations\\") + file), false);
        ASSERT_TRUE(texture);
        const int last = sheet->frames - 1;
        DrawFrame(*sheet, texture, 0);
        const double firstOnFirst = Difference(*sheet, image, 0);
        const double firstOnLast = Difference(*sheet, image, last);
        DrawFrame(*sheet, texture, last);
        const double lastOnLast = Difference(*sheet, image, last);
        const double lastOnFirst = Difference(*sheet, image, 0);
        EXPECT_LT(firstOnFirst, 3.0);
        EXPECT_LT(lastOnLast, 3.0);
        // Each frame is told apart from the other (its colour or its label differs).
        EXPECT_GT(firstOnLast, firstOnFirst + 1.0);
        EXPECT_GT(lastOnFirst, lastOnLast + 1.0);
    }
    EXPECT_EQ(Core::GetFallbackLoadCount(), fallbacksBefore);
}

TEST_F(SheetPixelTest, FontsWithoutMetricsAreCountedAsFallbacks)
{
    const int fallbacksBefore = Core::GetFallbackLoadCount();
    {
        Core::Ptr<Engine::BitmapFont> font(VW_NEW(Test) Engine::BitmapFont(Core::String(GamePath("\\Resources\\Fonts\\Font0\\Font0"))));
        EXPECT_GT(font->GetLineHeight(), 0.0f);
    }
    EXPECT_EQ(Core::GetFallbackLoadCount(), fallbacksBefore);
    {
        Core::Ptr<Engine::BitmapFont> font(VW_NEW(Test) Engine::BitmapFont(Core::String(GamePath("\\Resources\\Fonts\\NoSuchFont\\NoSuchFont"))));
        EXPECT_EQ(font->GetLineHeight(), 0.0f);
    }
    // The metrics and the atlas: both stood in for.
    EXPECT_EQ(Core::GetFallbackLoadCount(), fallbacksBefore + 2);
}

// The contact sheet: every frame of every sheet, one screenshot each, when asked for.
TEST_F(SheetPixelTest, ContactSheetScreenshots)
{
    const char* folder = std::getenv("VW_ASSET_SCREENSHOTS");
    if (!folder || !*folder)
        GTEST_SKIP() << "set VW_ASSET_SCREENSHOTS to a folder to keep a screenshot of every frame";
    std::filesystem::create_directories(folder);
    const int fallbacksBefore = Core::GetFallbackLoadCount();
    int shots = 0;
    for (const SheetSpec& sheet : Sheets()) {
        Core::Ptr<Renderer::ITexture> texture =
            Renderer::GetTexture(GamePath("\\Resources\\Animations\\" + sheet.file), false);
        ASSERT_TRUE(texture);
        const std::string base = sheet.file.substr(0, sheet.file.size() - 4);
        for (int k = 0; k < sheet.frames; ++k) {
            DrawFrame(sheet, texture, k);
            Screenshot(std::string(folder) + "/" + base + " " + std::to_string(k) + ".png",
                       texture->GetWidth() / sheet.columns, texture->GetHeight() / sheet.rows);
            ++shots;
        }
    }
    int frames = 0;
    for (const SheetSpec& sheet : Sheets())
        frames += sheet.frames;
    EXPECT_EQ(shots, frames);
    EXPECT_EQ(Core::GetFallbackLoadCount(), fallbacksBefore);
}

} // namespace
