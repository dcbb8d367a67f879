// The cost of the game's frame on the real OpenGL driver (run under xvfb-run; llvmpipe): one pass
// of an empty level's frame (the engines, the network tick, the HUD, the scene graph, the level's
// clear and the present) against a bare clear-and-present pass on the same window, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Bench_GameSupport.h"
#include "renderer/Renderer_IRenderer.h"

namespace {

Brightloom::Game* g_game = nullptr;

void BM_EmptyLevelFrame(benchmark::State& state)
{
    for (auto _ : state) {
        g_game->BeginFrame();
        g_game->Update();
        g_game->EndFrame();
    }
}

void BM_BareClearAndPresent(benchmark::State& state)
{
    Renderer::IRenderer& renderer = *g_game->GetRenderer();
    for (auto _ : state) {
        renderer.ClearColorBuffer(Math::Color(0.1f, 0.12f, 0.2f, 1.0f));
        renderer.Present();
    }
}

BENCHMARK(BM_EmptyLevelFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareClearAndPresent)->Unit(benchmark::kMillisecond);

void PrintRatio(const Bench::Times& times)
{
    double game = 0.0, bare = 0.0;
    if (Bench::BothRan(times, "BM_EmptyLevelFrame", "BM_BareClearAndPresent", game, bare))
        std::printf("empty level frame %.3f ms/frame, bare clear and present %.3f ms/frame, ratio %.2f\n", game, bare,
                    game / bare);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!Bench::HasDisplay())
        return 1;
    {
        // The first pass builds the level; the second has frame time 0 on a fast machine.
        Bench::EmptyLevelGame game(2, true);
        g_game = game.Get();
        Bench::SummaryReporter reporter(&PrintRatio);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        g_game = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
