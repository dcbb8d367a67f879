// Frame costs on the OpenGL renderer (llvmpipe under Xvfb in CI; LP_NUM_THREADS is printed):
//   EmptyFrame          clear and present;
//   QuadsThroughRenderer 1,500 textured, blended 32 x 32 quads, each drawn as the render queue
//                       draws a sprite: world matrix, sprite effect (capture, apply, restore), arrays;
//   QuadsBareGL         the same quads with bare OpenGL client arrays and one state setup.
// The ratio of the two quad scenes is printed at the end. Run under
//   xvfb-run -a -s "-screen 0 1280x768x24" bench_renderer
#include "renderer/Internal_OGLRenderer.h"
#include "renderer/Internal_TextureOGL.h"
#include "renderer/Renderer_Effect.h"

#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kQuads = 1500;
constexpr float kSide = 32.0f;

struct Scene {
    std::unique_ptr<Renderer::AdapterHolder> adapter;
    SDL_Window* window = nullptr;
    Core::Ptr<Renderer::IRenderer> renderer;
    Core::Ptr<Renderer::ITexture> texture;
    Core::Ptr<Renderer::Effect> effect;
    std::vector<float> positions; // quad origins, fixed seed
    double quadsRenderer = 0.0;
    double quadsBare = 0.0;
};

Scene* g_scene = nullptr;

// Unit quad in two triangles, texture coordinates 0..1.
const float kUnitQuad[18] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
const float kUnitTexCoords[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};

bool MakeScene()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    g_scene = new Scene;
    g_scene->adapter = std::make_unique<Renderer::AdapterHolder>();
    g_scene->window = SDL_CreateWindow("bench", 0, 0, 1280, 768, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    Renderer::RenderingParameters parameters(1280, 768);
    parameters.window = g_scene->window;
    g_scene->renderer = Renderer::CreateRenderer(parameters);
    g_scene->renderer->EnableVSync(false);
    // The missing file gives the 256 x 256 test pattern: an opaque texture is enough here.
    g_scene->texture = Renderer::GetTexture("", false);
    g_scene->effect = Renderer::CreateSpriteEffect();
    g_scene->effect->SetTexture(1, g_scene->texture.Get());
    std::srand(1);
    for (int i = 0; i < kQuads; ++i) {
        g_scene->positions.push_back(static_cast<float>(std::rand() % (1280 - 32)));
        g_scene->positions.push_back(static_cast<float>(std::rand() % (768 - 32)));
    }
    Renderer::IRenderer& r = *g_scene->renderer;
    r.SetProjectionMatrix(Math::Matrix4x4::Orthographic2D(0.0f, 1280.0f, 0.0f, 768.0f));
    return true;
}

void EmptyFrame(benchmark::State& state)
{
    Renderer::IRenderer& r = *g_scene->renderer;
    for (auto _ : state) {
        r.ClearColorBuffer(Math::Color(0.1f, 0.1f, 0.2f, 1.0f));
        r.Present();
    }
    glFinish();
}

void QuadsThroughRenderer(benchmark::State& state)
{
    Renderer::IRenderer& r = *g_scene->renderer;
    Renderer::Effect& effect = *g_scene->effect;
    for (auto _ : state) {
        r.ClearColorBuffer(Math::Color(0.1f, 0.1f, 0.2f, 1.0f));
        for (int i = 0; i < kQuads; ++i) {
            Math::Matrix4x4 world = Math::Matrix4x4::Scaling(kSide, kSide, 1.0f);
            world.m[12] = g_scene->positions[2 * i];
            world.m[13] = g_scene->positions[2 * i + 1];
            r.SetWorldMatrix(world);
            r.SetCurrentColor(Math::Color(1.0f, 1.0f, 1.0f, 0.8f));
            effect.Draw([&] {
                r.SetVertexArray(kUnitQuad);
                r.SetTexCoordArray(0, kUnitTexCoords);
                r.SetPrimitiveKind(Renderer::kTriangles);
                r.Draw(6);
            });
        }
        r.Present();
    }
    glFinish();
    r.SetWorldMatrix(Math::Matrix4x4::Identity());
}

void QuadsBareGL(benchmark::State& state)
{
    Renderer::IRenderer& r = *g_scene->renderer;
    SDL_Window* window = g_scene->window;
    for (auto _ : state) {
        glClearColor(0.1f, 0.1f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, g_scene->texture->GetHandle());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_NOTEQUAL, 0.0f);
        glDisable(GL_DEPTH_TEST);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, kUnitQuad);
        glTexCoordPointer(2, GL_FLOAT, 0, kUnitTexCoords);
        glColor4f(1.0f, 1.0f, 1.0f, 0.8f);
        glMatrixMode(GL_MODELVIEW);
        for (int i = 0; i < kQuads; ++i) {
            glLoadIdentity();
            glTranslatef(g_scene->positions[2 * i], g_scene->positions[2 * i + 1], 0.0f);
            glScalef(kSide, kSide, 1.0f);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        SDL_GL_SwapWindow(window);
    }
    glFinish();
    r.SetWorldMatrix(Math::Matrix4x4::Identity());
}

// Keeps the mean time per iteration of each quad scene for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const double perIteration = run.GetAdjustedRealTime();
            if (run.benchmark_name().find("QuadsThroughRenderer") != std::string::npos)
                g_scene->quadsRenderer = perIteration;
            else if (run.benchmark_name().find("QuadsBareGL") != std::string::npos)
                g_scene->quadsBare = perIteration;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (!MakeScene()) {
        std::fprintf(stderr, "no video driver: run under xvfb-run\n");
        return 1;
    }
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("LP_NUM_THREADS=%s, renderer %s\n", threads ? threads : "(unset)",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    benchmark::RegisterBenchmark("EmptyFrame", EmptyFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("QuadsThroughRenderer/1500", QuadsThroughRenderer)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("QuadsBareGL/1500", QuadsBareGL)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_scene->quadsBare > 0.0 && g_scene->quadsRenderer > 0.0)
        std::printf("1,500 quads: renderer %.3f ms, bare OpenGL %.3f ms, ratio %.2f\n", g_scene->quadsRenderer,
                    g_scene->quadsBare, g_scene->quadsRenderer / g_scene->quadsBare);
    g_scene->effect.Reset();
    g_scene->texture.Reset();
    g_scene->renderer.Reset();
    SDL_DestroyWindow(g_scene->window);
    g_scene->adapter.reset();
    delete g_scene;
    benchmark::Shutdown();
    return 0;
}
