// Sprite frame costs on the OpenGL renderer (llvmpipe under Xvfb; LP_NUM_THREADS is printed):
//   EmptyFrame             clear and present;
//   SpritesThroughQueue    1,500 textured, blended 32 x 32 sprites pushed into the render queue as
//                          the sprite node pushes them (built-in quad, sprite effect, colour with
//                          opacity 0.8), flushed in a cleared viewport pass and presented;
//   SpritesThroughQueueSavingsOff  the same with the renderer's frame savings off: every draw
//                          binds, captures, applies, restores and unbinds, and every setting goes to
//                          OpenGL;
//   SpritesBareGL          the same quads with bare OpenGL: one state setup, one matrix and one
//                          client-array draw per quad;
//   SpritesOneBuffer       the physical limit: the same quads, already placed, in one vertex-buffer
//                          draw.
// Every scene is checked to change pixels before it is timed. Each timed run warms up first and
// then times the steady state over 150 frames, in wall-clock time and in the main thread's CPU time
// (the time the program spends issuing the frame, apart from llvmpipe's rasterizer threads); the cost of a fresh process's first frames is
// measured apart, in child processes, with glibc's default heap settings and with the threshold
// the game sets at start (Core::ConfigureHeap). Run under
//   xvfb-run -a -s "-screen 0 1280x768x24" bench_renderer
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Bench_Support.h"
#include "Bench_WindowScene.h"
#include "core/Core_Memory.h"
#include "engine/Engine_Camera.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_TransformationGroup.h"
#include "math/Math_Box.h"
#include "renderer/Internal_OGLRenderer.h"
#include "renderer/Internal_TextureOGL.h"
#include "renderer/Renderer_AdapterInformation.h"
#include "renderer/Renderer_Measures.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 768;
constexpr int kQuads = 1500;
constexpr float kSide = 32.0f;
constexpr int kWarmUpFrames = 20;
constexpr int kTimedFrames = 150;
const float kClear[4] = {0.1f, 0.1f, 0.2f, 1.0f};

struct Scene : Bench::WindowScene {
    Core::Ptr<Renderer::ITexture> texture;
    std::vector<Engine::RenderItem> sprites;
    std::vector<float> centres; // quad centres in world units (one unit is one pixel at z = 0)
    GLuint buffer = 0;
};

Scene* g_scene = nullptr;

// Unit quad centred on the origin in two triangles, with texture coordinates 0..1.
const float kUnitQuad[18] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
const float kUnitTexCoords[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};

bool MakeScene()
{
    auto* scene = new Scene;
    g_scene = scene;
    if (!scene->Open("bench", kWidth, kHeight, 0, 0))
        return false;
    scene->renderer->EnableVSync(false);
    scene->viewport->SetClearColor(Math::Color(kClear[0], kClear[1], kClear[2], kClear[3]));
    scene->sceneGraph->UpdateScene(0.0f);
    // The missing file gives the 256 x 256 test pattern: an opaque texture is enough here.
    scene->texture = Renderer::GetTexture("", false);

    std::srand(1);
    std::vector<float> vertices;
    std::vector<float> texCoords;
    for (int i = 0; i < kQuads; ++i) {
        const float x = static_cast<float>(std::rand() % (kWidth - 32)) - kWidth / 2.0f + kSide / 2.0f;
        const float y = static_cast<float>(std::rand() % (kHeight - 32)) - kHeight / 2.0f + kSide / 2.0f;
        scene->centres.push_back(x);
        scene->centres.push_back(y);
        Engine::RenderItem item;
        item.worldTransformation = Math::Matrix4x4::Translation(x, y, 0.0f) * Math::Matrix4x4::Scaling(kSide, kSide, 1.0f);
        item.color = Math::Color(1.0f, 1.0f, 1.0f, 0.8f);
        item.texture = scene->texture;
        item.primitiveKind = Renderer::kTriangles;
        item.rangeIndex = 0;
        item.builtInQuad = true;
        scene->sprites.push_back(item);
        for (int v = 0; v < 6; ++v) {
            vertices.push_back(x + kUnitQuad[3 * v] * kSide);
            vertices.push_back(y + kUnitQuad[3 * v + 1] * kSide);
            vertices.push_back(0.0f);
        }
        texCoords.insert(texCoords.end(), kUnitTexCoords, kUnitTexCoords + 12);
    }
    // One buffer: all positions, then all texture coordinates.
    glGenBuffers(1, &scene->buffer);
    glBindBuffer(GL_ARRAY_BUFFER, scene->buffer);
    const auto positionBytes = static_cast<GLsizeiptr>(vertices.size() * sizeof(float));
    const auto texCoordBytes = static_cast<GLsizeiptr>(texCoords.size() * sizeof(float));
    glBufferData(GL_ARRAY_BUFFER, positionBytes + texCoordBytes, nullptr, GL_STATIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, positionBytes, vertices.data());
    glBufferSubData(GL_ARRAY_BUFFER, positionBytes, texCoordBytes, texCoords.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void DestroyScene()
{
    if (!g_scene)
        return;
    if (g_scene->buffer)
        glDeleteBuffers(1, &g_scene->buffer);
    g_scene->sprites.clear();
    g_scene->texture.Reset();
    g_scene->viewport.Reset();
    g_scene->camera.Reset();
    g_scene->cameraHolder.Reset();
    g_scene->sceneGraph.Reset();
    g_scene->renderer.Reset();
    if (g_scene->window)
        SDL_DestroyWindow(g_scene->window);
    g_scene->adapter.reset();
    delete g_scene;
    g_scene = nullptr;
}

// --- the scenes, each drawing one frame into the back buffer ---------------------------------

void DrawSpritesThroughQueue()
{
    Renderer::IRenderer& renderer = *g_scene->renderer;
    Engine::RenderQueue& queue = g_scene->sceneGraph->GetRenderQueue();
    g_scene->viewport->Apply(renderer);
    g_scene->camera->ApplyProjection(renderer, kWidth, kHeight);
    g_scene->viewport->Clear(renderer);
    for (const Engine::RenderItem& sprite : g_scene->sprites) {
        Engine::RenderItem item = sprite;
        queue.PushRenderItem(item);
    }
    queue.Flush();
    queue.Clear();
    g_scene->camera->RestoreProjection(renderer);
    g_scene->viewport->Restore(renderer);
}

// Bare OpenGL starts from and returns to the renderer's state, so the renderer's cached state
// stays true.
void BeginBareGL()
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-kWidth / 2.0, kWidth / 2.0, -kHeight / 2.0, kHeight / 2.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(kClear[0], kClear[1], kClear[2], kClear[3]);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, g_scene->texture->GetHandle());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_NOTEQUAL, 0.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 0.8f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

void EndBareGL()
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopClientAttrib();
    glPopAttrib();
}

void DrawSpritesBareGL()
{
    BeginBareGL();
    glVertexPointer(3, GL_FLOAT, 0, kUnitQuad);
    glTexCoordPointer(2, GL_FLOAT, 0, kUnitTexCoords);
    for (int i = 0; i < kQuads; ++i) {
        glLoadIdentity();
        glTranslatef(g_scene->centres[2 * i], g_scene->centres[2 * i + 1], 0.0f);
        glScalef(kSide, kSide, 1.0f);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    EndBareGL();
}

void DrawSpritesOneBuffer()
{
    BeginBareGL();
    glBindBuffer(GL_ARRAY_BUFFER, g_scene->buffer);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glTexCoordPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(kQuads * 18 * sizeof(float)));
    glDrawArrays(GL_TRIANGLES, 0, kQuads * 6);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EndBareGL();
}

void DrawSpritesSavingsOff()
{
    Renderer::SetFrameSavings(false);
    DrawSpritesThroughQueue();
    Renderer::SetFrameSavings(true);
}

void DrawEmpty()
{
    g_scene->renderer->ClearColorBuffer(Math::Color(kClear[0], kClear[1], kClear[2], kClear[3]));
}

void Present()
{
    g_scene->renderer->Present();
}

// Pixels of the back buffer that differ from the clear colour after one frame of the scene.
long ChangedPixels(void (*draw)())
{
    draw();
    glFinish();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    unsigned char clear[4];
    for (int c = 0; c < 4; ++c)
        clear[c] = static_cast<unsigned char>(kClear[c] * 255.0f + 0.5f);
    long changed = 0;
    for (std::size_t p = 0; p < pixels.size(); p += 4) {
        for (int c = 0; c < 3; ++c) {
            const int d = pixels[p + static_cast<std::size_t>(c)] - clear[c];
            if (d > 2 || d < -2) {
                ++changed;
                break;
            }
        }
    }
    Present();
    return changed;
}

// --- benchmarks --------------------------------------------------------------------------------

template <void (*Draw)()>
void Frames(benchmark::State& state)
{
    for (int i = 0; i < kWarmUpFrames; ++i) {
        Draw();
        Present();
    }
    glFinish();
    for (auto _ : state) {
        Draw();
        Present();
    }
    glFinish();
}

// Mean time per frame (ms) of each run, for the closing ratios.

// The child's side of the first-frames figure: times the first frames of a fresh process.
int FirstFrames(bool configureHeap)
{
    if (configureHeap)
        Core::ConfigureHeap();
    if (!MakeScene())
        return 1;
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    for (int i = 0; i < 60; ++i) {
        const auto start = Clock::now();
        DrawSpritesThroughQueue();
        Present();
        glFinish();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    auto mean = [&ms](int from, int to) {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += ms[static_cast<std::size_t>(i)];
        return sum / (to - from);
    };
    std::printf("%.3f %.3f %.3f %.3f\n", ms[0], mean(1, 5), mean(5, 10), mean(40, 60));
    DestroyScene();
    return 0;
}

// Runs this program again for the first frames of a fresh process; false when it cannot.
bool RunFirstFrames(const char* self, const char* mode, double figures[4])
{
    const std::string command = std::string("'") + self + "' --first-frames=" + mode + " 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return false;
    char line[256] = {};
    bool ok = false;
    while (std::fgets(line, sizeof line, child)) {
        if (std::sscanf(line, "%lf %lf %lf %lf", &figures[0], &figures[1], &figures[2], &figures[3]) == 4)
            ok = true;
    }
    return pclose(child) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--first-frames=default") == 0)
            return FirstFrames(false);
        if (std::strcmp(argv[i], "--first-frames=configured") == 0)
            return FirstFrames(true);
    }
    // First frames of a fresh process, before this one opens its window.
    double heapDefault[4] = {};
    double heapConfigured[4] = {};
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const bool firstFrames = length > 0 && RunFirstFrames(self, "default", heapDefault) &&
                             RunFirstFrames(self, "configured", heapConfigured);

    // As the game does at start.
    Core::ConfigureHeap();
    if (!MakeScene()) {
        std::fprintf(stderr, "no video driver: run under xvfb-run\n");
        return 1;
    }
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("LP_NUM_THREADS=%s, renderer %s\n", threads ? threads : "(unset)",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    const long queuePixels = ChangedPixels(DrawSpritesThroughQueue);
    const long barePixels = ChangedPixels(DrawSpritesBareGL);
    const long bufferPixels = ChangedPixels(DrawSpritesOneBuffer);
    std::printf("pixels changed by one frame: queue %ld, bare OpenGL %ld, one buffer %ld (of %d)\n", queuePixels,
                barePixels, bufferPixels, kWidth * kHeight);
    if (queuePixels == 0 || barePixels == 0 || bufferPixels == 0) {
        std::fprintf(stderr, "a scene draws nothing: its figures would not measure drawing\n");
        DestroyScene();
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("EmptyFrame", Frames<DrawEmpty>)->Iterations(kTimedFrames)->Unit(benchmark::kMillisecond);
    // The savings off first: the state copies of those frames grow the heap, which would make the
    // frames timed after them dearer.
    benchmark::RegisterBenchmark("SpritesThroughQueueSavingsOff", Frames<DrawSpritesSavingsOff>)
        ->Iterations(kTimedFrames)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SpritesThroughQueue", Frames<DrawSpritesThroughQueue>)
        ->Iterations(kTimedFrames)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SpritesBareGL", Frames<DrawSpritesBareGL>)->Iterations(kTimedFrames)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SpritesOneBuffer", Frames<DrawSpritesOneBuffer>)
        ->Iterations(kTimedFrames)
        ->Unit(benchmark::kMillisecond);
    Bench::SummaryReporter reporter({}, Bench::SummaryReporter::Clock::Real, Bench::SummaryReporter::Key::FunctionName);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double queue = Bench::TimeOf(reporter.GetTimes(), "SpritesThroughQueue");
    const double bare = Bench::TimeOf(reporter.GetTimes(), "SpritesBareGL");
    const double buffer = Bench::TimeOf(reporter.GetTimes(), "SpritesOneBuffer");
    std::printf("\n1,500 sprites, steady state (%d frames after %d warm-up): queue %.3f ms, bare OpenGL %.3f ms, "
                "one buffer %.3f ms\n",
                kTimedFrames, kWarmUpFrames, queue, bare, buffer);
    const char* lp = threads ? threads : "unset";
    const double queueThread = Bench::TimeOf(reporter.GetCpuTimes(), "SpritesThroughQueue");
    const double savingsOffThread = Bench::TimeOf(reporter.GetCpuTimes(), "SpritesThroughQueueSavingsOff");
    const double bareThread = Bench::TimeOf(reporter.GetCpuTimes(), "SpritesBareGL");
    if (bareThread > 0.0) {
        std::printf("main thread per frame: queue %.3f ms (savings off %.3f ms), bare OpenGL %.3f ms; ratio %.2f "
                    "(savings off %.2f)\n",
                    queueThread, savingsOffThread, bareThread, queueThread / bareThread, savingsOffThread / bareThread);
        std::printf("@row\t1,500 sprites main-thread ms/frame (queue/bare OpenGL), LP_NUM_THREADS=%s\t%.3f\t%.3f "
                    "bare\t%.2f\n",
                    lp, queueThread, bareThread, queueThread / bareThread);
        std::printf("@row\t1,500 sprites main-thread ms/frame (queue with savings off/bare), LP_NUM_THREADS=%s\t%.3f\t%.3f "
                    "bare\t%.2f\n",
                    lp, savingsOffThread, bareThread, savingsOffThread / bareThread);
    }
    if (bare > 0.0 && buffer > 0.0) {
        std::printf("ratio queue/bare OpenGL %.2f, queue/one buffer %.2f\n", queue / bare, queue / buffer);
        std::printf("@row\t1,500 sprites ms/frame (queue/bare OpenGL), LP_NUM_THREADS=%s\t%.3f\t%.3f bare\t%.2f\n", lp,
                    queue, bare, queue / bare);
        std::printf("@row\t1,500 sprites ms/frame (queue/one buffer), LP_NUM_THREADS=%s\t%.3f\t%.3f one buffer\t%.2f\n",
                    lp, queue, buffer, queue / buffer);
    }
    if (firstFrames) {
        std::printf("first frames of a fresh process through the queue (ms: frame 1, mean of 2-5, mean of 6-10, "
                    "mean of 41-60):\n");
        std::printf("  glibc default heap      %8.3f %8.3f %8.3f %8.3f\n", heapDefault[0], heapDefault[1],
                    heapDefault[2], heapDefault[3]);
        std::printf("  Core::ConfigureHeap     %8.3f %8.3f %8.3f %8.3f\n", heapConfigured[0], heapConfigured[1],
                    heapConfigured[2], heapConfigured[3]);
        std::printf("@row\tsprites first frames 2-5 ms, heap configured (default heap), LP_NUM_THREADS=%s\t%.3f\t%.3f "
                    "default\t%.2f\n",
                    lp, heapConfigured[1], heapDefault[1], heapDefault[1] > 0.0 ? heapConfigured[1] / heapDefault[1] : 0.0);
    } else {
        std::printf("first frames: the child run failed\n");
    }
    DestroyScene();
    benchmark::Shutdown();
    return 0;
}
