// Frame costs of the scene graph on the real OpenGL driver (run under xvfb-run; llvmpipe):
// 1,000 mesh items through the render queue (submit, sort, draw) against the same draws issued
// directly in the same run, a 2,000-character text, 400 labels of 40 characters of which half lie
// outside the view, and a 5,000-particle system, per frame. Every scene draws 20 frames before it is
// timed.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bench_Support.h"
#include "Bench_WindowScene.h"
#include "core/Core_Random.h"
#include "engine/Engine_Camera.h"
#include "engine/Engine_ParticleSystem.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_Text.h"
#include "engine/Engine_TransformationGroup.h"
#include "math/Math_Box.h"
#include "renderer/Internal_OGLRenderer.h"
#include "renderer/Internal_TextureOGL.h"
#include "renderer/Renderer_AdapterInformation.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 768;
// PrintRatios spells this count out as "1,000 mesh items" in its text, so a change here must be
// made there too.
constexpr int kMeshItems = 1000;

// The 1,000 items share four meshes and three effects, at most 12 pairings, so about 83 items fall
// to each pairing and sorting has repeats to bring together. These members belong to the derived
// class, so they are destroyed before anything Bench::WindowScene holds.
struct Scene : Bench::WindowScene {
    Core::Ptr<Engine::Mesh> meshes[4];
    Core::Ptr<Renderer::Effect> effects[3];
    std::vector<Engine::RenderItem> items;
};

// Null until MakeScene has succeeded. The benchmarks use it unchecked and share the one scene, so
// each must take out the nodes it adds.
Scene* g_scene = nullptr;

Core::Ptr<Engine::Mesh> Square(float half)
{
    Core::Ptr<Engine::Mesh> mesh(VW_NEW(Bench) Engine::Mesh());
    // The mesh has six indices, 0 to 5. BM_MeshItemsDirect passes the same 0 and 5 to DrawRange by
    // hand, so the two must change together.
    mesh->AddDrawRange(Engine::MeshDrawRange{0, 5, -1, false});
    const Math::Vector3D corners[4] = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    for (const auto& corner : corners)
        mesh->AddVertex(corner);
    // Two triangles that share the diagonal from corner 0 to corner 2.
    for (std::uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
        mesh->AddIndex(index);
    return mesh;
}

bool MakeScene()
{
    auto* scene = new Scene();
    if (!scene->Open("engine bench", kWidth, kHeight))
        return false;
    scene->sceneGraph->UpdateScene(0.0f);

    // Half sizes of 4, 5, 6 and 7, so squares 8 to 14 units wide.
    for (int i = 0; i < 4; ++i)
        scene->meshes[i] = Square(4.0f + static_cast<float>(i));
    scene->effects[0] = Renderer::CreateTexturedEffect();
    scene->effects[1] = Renderer::CreateTexturedBlendedEffect();
    scene->effects[2] = Renderer::CreateBlendedEffect();
    // A fixed seed, so that repeated runs of the program time the same set of items.
    Core::SeedRandom(7);
    for (int i = 0; i < kMeshItems; ++i) {
        Engine::RenderItem item;
        item.mesh = scene->meshes[Core::DrawRandom() % 4];
        item.effect = scene->effects[Core::DrawRandom() % 3];
        item.rangeIndex = 0;
        item.color = Math::Color(Core::DrawRandomUnit(), Core::DrawRandomUnit(), Core::DrawRandomUnit(), 1.0f);
        // Spreads the items about the origin: a draw of 0.25 for each axis gives x = -300, y =
        // -175 and z = 2.5.
        item.worldTransformation = Math::Matrix4x4::Translation(Core::DrawRandomUnit() * 1200.0f - 600.0f,
                                                                Core::DrawRandomUnit() * 700.0f - 350.0f,
                                                                Core::DrawRandomUnit() * 10.0f);
        scene->items.push_back(item);
    }
    // Set last, so a scene that failed to open is never seen through g_scene.
    g_scene = scene;
    return true;
}

// Sets the camera and viewport as a viewport pass does, runs body, and restores them.
template <typename Body>
void InViewportPass(Body&& body)
{
    Renderer::IRenderer& renderer = *g_scene->renderer;
    g_scene->viewport->Apply(renderer);
    g_scene->camera->ApplyProjection(renderer, kWidth, kHeight);
    g_scene->viewport->Clear(renderer);
    body();
    // Undone in the reverse order of the set-up: the projection was applied inside the viewport,
    // so it is restored first.
    g_scene->camera->RestoreProjection(renderer);
    g_scene->viewport->Restore(renderer);
    // Waits until the driver has finished the drawing. Without it a frame's time could cover
    // little more than handing over the commands.
    glFinish();
}

void BM_MeshItemsThroughQueue(benchmark::State& state)
{
    Engine::RenderQueue& queue = g_scene->sceneGraph->GetRenderQueue();
    auto frame = [&] {
        InViewportPass([&] {
            // Each item is copied, so the stored ones stay the same from frame to frame whatever
            // the queue does with its argument. The copy is part of the queue's measured time; the
            // direct loop reads the items by reference.
            for (Engine::RenderItem item : g_scene->items)
                queue.PushRenderItem(item);
            queue.Flush();
            queue.Clear();
        });
    };
    Bench::WarmUp(frame);
    for (auto _ : state)
        frame();
}

void BM_MeshItemsDirect(benchmark::State& state)
{
    Renderer::IRenderer& renderer = *g_scene->renderer;
    auto frame = [&] {
        InViewportPass([&] {
            // Items are drawn in stored order with the full state set and restored around each
            // one, so nothing carries over between neighbours that share a mesh or effect.
            for (const Engine::RenderItem& item : g_scene->items) {
                Core::Ptr<Renderer::Technique> technique = item.effect->GetTechnique(0);
                Core::Ptr<Renderer::Pass> pass = technique->GetPass(0);
                renderer.SetPrimitiveKind(Renderer::kTriangles);
                renderer.SetTexture(0, nullptr);
                // Captured before the pass changes anything, and restored after the draw, so one
                // item's effect does not reach the next.
                technique->CaptureStates();
                pass->Apply();
                item.mesh->BindArrays(renderer);
                renderer.SetCurrentColor(item.color);
                renderer.SetWorldMatrix(item.worldTransformation);
                renderer.SetTextureMatrix(0, item.textureTransformation);
                renderer.DrawRange(0, 5);
                Engine::Mesh::UnbindArrays(renderer);
                technique->RestoreStates();
                renderer.SetTexture(0, nullptr);
            }
        });
    };
    Bench::WarmUp(frame);
    for (auto _ : state)
        frame();
}

// Times frames of the scene as it stands, each drawn to the end, after frames to warm up.
void TimeSceneFrames(benchmark::State& state)
{
    // Unlike InViewportPass, this goes through the scene graph's own viewport rendering. The
    // caller adds its nodes and calls UpdateScene beforehand, and removes the nodes afterwards.
    auto frame = [] {
        g_scene->sceneGraph->RenderViewport(g_scene->camera, g_scene->viewport);
        glFinish();
    };
    Bench::WarmUp(frame);
    for (auto _ : state)
        frame();
}

void BM_Text2000Characters(benchmark::State& state)
{
    Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Bench) Engine::TransformationGroup());
    holder->SetTransformation(Math::Matrix4x4::Translation(-620.0f, 360.0f, 0.0f));
    std::string content;
    // Makes 25 lines of 79 characters and a line break. The characters run from '!' to 'z', with
    // no spaces among them, so 1,975 of the 2,000 are visible.
    for (int i = 0; i < 2000; ++i)
        content.push_back(i % 80 == 79 ? '\n' : static_cast<char>('!' + i % 90));
    Core::Ptr<Engine::Text> text(VW_NEW(Bench) Engine::Text(Core::String(content), false));
    text->SetFont(Engine::BitmapFont::GetFont(Core::String(VW_BENCH_FONT)));
    holder->AddChild(text);
    g_scene->sceneGraph->AddChild(holder);
    g_scene->sceneGraph->UpdateScene(0.0f);
    TimeSceneFrames(state);
    // The scene is shared, so text left here would be drawn, and timed, in the benchmarks that
    // follow.
    g_scene->sceneGraph->RemoveChild(holder);
}

// A level's labels: 400 texts of 40 characters in rows, the first 200 in view and the rest far to
// its right.
void BM_Text400LabelsHalfOutOfView(benchmark::State& state)
{
    Core::Ptr<Engine::BitmapFont> font = Engine::BitmapFont::GetFont(Core::String(VW_BENCH_FONT));
    // Kept so that every label can be removed again after the timing.
    std::vector<Core::Ptr<Engine::TransformationGroup>> holders;
    for (int i = 0; i < 400; ++i) {
        Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Bench) Engine::TransformationGroup());
        // i % 2 picks the column and i % 200 / 2 the row, 7 units apart. Label 5 lands at x = 0, y
        // = 346; label 205 has the same y, but x = 100620.
        const float x = (i < 200 ? -620.0f : 100000.0f) + static_cast<float>(i % 2) * 620.0f;
        holder->SetTransformation(Math::Matrix4x4::Translation(x, 360.0f - static_cast<float>(i % 200 / 2) * 7.0f, 0.0f));
        std::string content;
        for (int k = 0; k < 40; ++k)
            content.push_back(static_cast<char>('!' + (i + k) % 90));
        Core::Ptr<Engine::Text> text(VW_NEW(Bench) Engine::Text(Core::String(content), false));
        text->SetFont(font);
        holder->AddChild(text);
        g_scene->sceneGraph->AddChild(holder);
        holders.push_back(holder);
    }
    g_scene->sceneGraph->UpdateScene(0.0f);
    TimeSceneFrames(state);
    for (const Core::Ptr<Engine::TransformationGroup>& holder : holders)
        g_scene->sceneGraph->RemoveChild(holder);
}

void BM_Particles5000(benchmark::State& state)
{
    Core::Ptr<Renderer::ITexture> texture = Renderer::GetTexture(std::string(VW_BENCH_FONT) + ".png", false);
    Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Bench) Engine::TransformationGroup());
    Core::Ptr<Engine::ParticleSystem> particles(VW_NEW(Bench) Engine::ParticleSystem(texture, 5000));
    particles->SetBoundingBoxSize(4000.0f);
    // Seeded here as well, so the particles do not depend on which benchmarks ran before or how
    // often this one is called.
    Core::SeedRandom(3);
    for (int i = 0; i < 5000; ++i) {
        // Braces evaluate their values from left to right, so the draws go to the first, second
        // and sixth values in that order.
        particles->GetParticle(i) = Engine::Particle{Core::DrawRandomUnit() * 1200.0f - 600.0f,
                                                     Core::DrawRandomUnit() * 700.0f - 350.0f, 0.0f, 0.02f, 0.02f,
                                                     Core::DrawRandomUnit() * 360.0f, 1.0f, 0.5f, 0.2f, 0.8f};
    }
    holder->AddChild(particles);
    g_scene->sceneGraph->AddChild(holder);
    g_scene->sceneGraph->UpdateScene(0.0f);
    TimeSceneFrames(state);
    g_scene->sceneGraph->RemoveChild(holder);
}

// PrintRatios finds the results by these function names, so a renamed benchmark must be renamed
// there too.
BENCHMARK(BM_MeshItemsThroughQueue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshItemsDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text2000Characters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text400LabelsHalfOutOfView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Particles5000)->Unit(benchmark::kMillisecond);

// LP_NUM_THREADS sets the number of llvmpipe's rendering threads, on which the times depend, so it
// is printed with each row. getenv gives null when it is unset, which must not reach printf's %s.
const char* Threads()
{
    const char* threads = std::getenv("LP_NUM_THREADS");
    return threads ? threads : "unset";
}

// Prints the usual table, then the queue's cost against the direct draws.
void PrintRatios(const Bench::Times& times)
{
    double queue = 0.0, direct = 0.0;
    // A ratio needs both figures, and a benchmark filter may leave one out. Above 1 the queue is
    // slower: 3 ms against 2 ms prints 1.50.
    if (Bench::BothRan(times, "BM_MeshItemsThroughQueue", "BM_MeshItemsDirect", queue, direct)) {
        std::printf("1,000 mesh items: queue %.3f ms/frame, direct %.3f ms/frame, ratio %.2f\n", queue, direct,
                    queue / direct);
        std::printf("@row\t1,000 mesh items ms/frame (queue/direct), LP_NUM_THREADS=%s\t%.3f\t%.3f direct\t%.2f\n",
                    Threads(), queue, direct, queue / direct);
    }
    for (const char* name : {"BM_Text2000Characters", "BM_Text400LabelsHalfOutOfView", "BM_Particles5000"}) {
        // These scenes have nothing to be compared with, so each is printed on its own if it ran,
        // with dashes for the baseline and ratio.
        const auto it = times.find(name);
        if (it != times.end()) {
            std::printf("%s: %.3f ms/frame\n", name, it->second);
            std::printf("@row\t%s ms/frame, LP_NUM_THREADS=%s\t%.3f\t-\t-\n", name, Threads(), it->second);
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    Bench::SummaryReporter reporter(&PrintRatios);
    return Bench::RunOnScene(argc, argv, &MakeScene, reporter, [] {
        // The font cache is not part of the scene, so deleting the scene would not empty it. It is
        // cleared first, while the scene's renderer still exists.
        Engine::BitmapFont::ClearFontCache();
        g_scene->items.clear();
        delete g_scene;
    });
}
