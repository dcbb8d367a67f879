// A GUI frame on the real OpenGL driver (run under xvfb-run; llvmpipe): 200 nine-part skin images
// and 200 ten-character strings through the GUI graphics object and the HUD pass, against 200
// engine sprites and 200 engine texts of the same sizes drawn by the scene graph in the same run.
// Prints ms per frame and the ratio.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "Bench_Support.h"
#include "Bench_WindowScene.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_Camera.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_Sprite.h"
#include "engine/Engine_Text.h"
#include "engine/Engine_TransformationGroup.h"
#include "gui/Gui_GuiImage.h"
#include "math/Math_Box.h"
#include "renderer/Internal_OGLRenderer.h"
#include "renderer/Internal_TextureOGL.h"
#include "renderer/Renderer_AdapterInformation.h"

namespace {

// Draws the same grid of images and strings by two routes through one window and renderer.
// MakeScene builds both sets up front from one skin sheet and one font. DrawGuiFrame then queues
// the GUI set into the scene graph's render queue and flushes it, with g_mode choosing which
// halves take part. The engine set hangs under one group that joins the scene graph just for its
// own benchmark.
constexpr int kWidth = 1280;
constexpr int kHeight = 768;
constexpr int kCount = 200;
const char kText[] = "Score 1234";

// The base supplies the window, renderer, scene graph, camera and viewport; the members here are
// the two sets of objects drawn with them.
struct Scene : Bench::WindowScene {
    std::filesystem::path folder;
    std::unique_ptr<GUI::GuiGraphics> graphics;
    Core::Ptr<Engine::BitmapFont> font;
    std::vector<Core::Ptr<GUI::GuiImage>> images;
    std::vector<Core::Ptr<Engine::StringRenderContext>> strings;
    Core::Ptr<Engine::TransformationGroup> engineObjects;
};

Scene* g_scene = nullptr;

// A 64 x 64 skin of one state with 8-pixel borders.
std::string WriteSkin(const std::filesystem::path& folder)
{
    const auto base = folder / "Skin";
    std::vector<std::uint8_t> rgba(64 * 64 * 4, 255);
    // A row of 64 pixels takes 256 bytes, so i / 256 is the row number: row 10 gets red 10, and
    // the other channels stay at 255.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = static_cast<std::uint8_t>(i / 256);
    stbi_write_png((base.string() + ".png").c_str(), 64, 64, 4, rgba.data(), 64 * 4);
    const std::int32_t count = 1;
    // Position and size of the single state, then the cuts of the nine parts: 8 from one side, and
    // 56 = 64 - 8 for the other.
    const float state[8] = {0, 0, 64, 64, 8, 56, 8, 56};
    std::ofstream out(base.string() + ".gui", std::ios::binary);
    out.write(reinterpret_cast<const char*>(&count), 4);
    out.write(reinterpret_cast<const char*>(state), sizeof(state));
    return base.string();
}

bool MakeScene()
{
    auto* scene = new Scene();
    g_scene = scene;
    if (!scene->Open("gui bench", kWidth, kHeight))
        return false;
    scene->sceneGraph->SetCurrentViewport(0);

    scene->folder = std::filesystem::temp_directory_path() / ("vw_gui_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(scene->folder);
    // The path has no extension: GuiImage takes it as it is, and ".png" is added below for the
    // engine's texture, so both sides draw from the same sheet.
    const Core::String skin(WriteSkin(scene->folder));
    scene->font = Engine::BitmapFont::GetFont(Core::String(VW_BENCH_FONT));
    scene->graphics = std::make_unique<GUI::GuiGraphics>();
    // Hands over a plain pointer while the scene keeps ownership, so the teardown must set it back
    // to null before the scene is deleted.
    GUI::SetGuiGraphics(scene->graphics.get());

    Core::Ptr<Renderer::ITexture> sheet = Renderer::GetTexture(std::string(skin.data(), skin.size()) + ".png", false);
    scene->engineObjects = VW_NEW(Bench) Engine::TransformationGroup();
    for (int i = 0; i < kCount; ++i) {
        // Twenty columns and ten rows: image 45 is column 5, row 2, at x = 320, y = 160. The last
        // is at 1160, 650, so its string at y = 695 still falls inside the window.
        const float x = static_cast<float>((i % 20) * 60 + 20);
        const float y = static_cast<float>((i / 20) * 70 + 20);
        Core::Ptr<GUI::GuiImage> image(VW_NEW(Bench) GUI::GuiImage(skin, Math::Point2D(50, 40)));
        image->SetPosition(Math::Point2D(x, y));
        scene->images.push_back(image);
        scene->strings.push_back(Core::Ptr<Engine::StringRenderContext>(VW_NEW(Bench) Engine::StringRenderContext()));

        std::vector<Engine::SpriteFrame> frames{{0, 0, 1.0f}};
        Core::Ptr<Engine::SpriteAnimation> animation(VW_NEW(Bench) Engine::SpriteAnimation(sheet.Get(), 64, 64, frames));
        Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Bench) Engine::TransformationGroup());
        // Engine coordinates start at the window's centre and the sprite is placed by its middle,
        // so x loses 640 and gains half the width, 25. The scale brings the 64 x 64 frame to the
        // 50 x 40 of the GUI image.
        holder->SetTransformation(Math::Matrix4x4::Translation(x - 615.0f, y - 359.0f, 0.0f) *
                                  Math::Matrix4x4::Scaling(50.0f / 64.0f, 40.0f / 64.0f, 1.0f));
        holder->AddChild(Core::Ptr<Engine::Node>(VW_NEW(Bench) Engine::Sprite({animation})));
        Core::Ptr<Engine::TransformationGroup> textHolder(VW_NEW(Bench) Engine::TransformationGroup());
        // The same 45 above the image's y as in DrawGuiFrame, moved to the centred origin; the two
        // have to change together.
        textHolder->SetTransformation(Math::Matrix4x4::Translation(x - 640.0f, y - 384.0f + 45.0f, 0.0f));
        Core::Ptr<Engine::Text> text(VW_NEW(Bench) Engine::Text(Core::String(kText), false));
        text->SetFont(scene->font);
        textHolder->AddChild(text);
        scene->engineObjects->AddChild(holder);
        scene->engineObjects->AddChild(textHolder);
    }
    return true;
}

// 0: each image followed by its string, as controls queue them; 1: images only; 2: strings only.
// On llvmpipe a switch between the skin (no mipmaps) and the font atlas (mipmaps) costs far more
// than the draws, so the split shows where a frame's time goes.
int g_mode = 0;

void DrawGuiFrame()
{
    Engine::RenderQueue& queue = g_scene->sceneGraph->GetRenderQueue();
    GUI::GuiGraphics& graphics = *g_scene->graphics;
    const GUI::NRectangle screen(0, 0, kWidth, kHeight);
    {
        g_scene->renderer->Clear(Math::Color(0, 0, 0, 1), 1.0f, 0);
        for (int i = 0; i < kCount; ++i) {
            if (g_mode != 2)
                g_scene->images[static_cast<std::size_t>(i)]->Draw(screen);
            if (g_mode == 1)
                continue;
            // The place comes from the image even in mode 2, where the image itself is not drawn,
            // so the strings sit alike in both modes that draw them.
            const Math::Point2D& at = g_scene->images[static_cast<std::size_t>(i)]->GetPosition();
            graphics.Reset();
            Engine::StringRenderContext& record = *g_scene->strings[static_cast<std::size_t>(i)];
            // Prepared again on each frame, so this work is part of the GUI's time, while the
            // engine's texts are given their string once in MakeScene.
            graphics.PrepareString(record, at.x, at.y + 45.0f, kText, g_scene->font.Get());
            graphics.QueueString(record);
        }
        // The calls above fill the queue; the flush draws it, and glFinish waits for the result so
        // that the time includes the rasterising.
        queue.FlushHud();
        glFinish();
    }
}

// The first frame of each kind pays for llvmpipe's shader compilation and texture uploads: both
// benchmarks draw one frame before they measure.
void BM_GuiImagesAndStrings(benchmark::State& state)
{
    g_mode = static_cast<int>(state.range(0));
    DrawGuiFrame();
    for (auto _ : state)
        DrawGuiFrame();
}

void BM_EngineSpritesAndTexts(benchmark::State& state)
{
    // Attached here and detached at the end because the library may call this function several
    // times while it settles the iteration count; each call has to start from a graph without the
    // group.
    g_scene->sceneGraph->AddChild(g_scene->engineObjects);
    // Once is enough as nothing moves, and it leaves only rendering in the timed loop.
    g_scene->sceneGraph->UpdateScene(0.0f);
    g_scene->sceneGraph->RenderViewport(g_scene->camera, g_scene->viewport);
    glFinish();
    for (auto _ : state) {
        g_scene->sceneGraph->RenderViewport(g_scene->camera, g_scene->viewport);
        glFinish();
    }
    g_scene->sceneGraph->RemoveChild(g_scene->engineObjects);
}

// The argument name becomes part of the benchmark's name, "BM_GuiImagesAndStrings/mode:0", which
// PrintRatio looks up letter for letter.
BENCHMARK(BM_GuiImagesAndStrings)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineSpritesAndTexts)->Unit(benchmark::kMillisecond);

void PrintRatio(const Bench::Times& times)
{
    double gui = 0.0, engine = 0.0;
    // Only mode 0 is compared, since it draws both images and strings as the engine side does.
    if (Bench::BothRan(times, "BM_GuiImagesAndStrings/mode:0", "BM_EngineSpritesAndTexts", gui, engine)) {
        std::printf("200 nine-part images + 200 strings: GUI %.3f ms/frame, engine sprites and texts %.3f ms/frame, "
                    "ratio %.2f\n",
                    gui, engine, gui / engine);
    }
}
} // namespace

int main(int argc, char** argv)
{
    Bench::SummaryReporter reporter(&PrintRatio);
    // The order matters: the global pointer is cleared first, then the objects and the font
    // reference are let go before the font cache, and the scene with its renderer goes last.
    return Bench::RunOnScene(argc, argv, &MakeScene, reporter, [] {
        GUI::SetGuiGraphics(nullptr);
        g_scene->engineObjects.Reset();
        g_scene->images.clear();
        g_scene->strings.clear();
        g_scene->font.Reset();
        Engine::BitmapFont::ClearFontCache();
        std::error_code error;
        std::filesystem::remove_all(g_scene->folder, error);
        delete g_scene;
    });
}
