// The cost of the game's frame on the real OpenGL driver (run under xvfb-run; llvmpipe): one pass
// of an empty level's frame (the engines, the network tick, the HUD, the scene graph, the level's
// clear and the present) against a bare clear-and-present pass on the same window, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/Core_System.h"
#include "framework/Brightloom_Game.h"
#include "math/Math_Box.h"
#include "renderer/Renderer_IRenderer.h"

namespace {

class EmptyLevelFactory : public Brightloom::LevelFactory {
public:
    unsigned int GetLevelsCount() override { return 1; }
    Brightloom::Level* CreateLevel(unsigned int) override
    {
        Brightloom::Level* level = VW_NEW(Bench) Brightloom::Level();
        level->SetClearColor(Math::Color(0.1f, 0.12f, 0.2f, 1.0f));
        level->SetClearBackBuffer(true);
        return level;
    }
    bool GetLevelIndex(const std::string&, unsigned int&) override { return false; }
};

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

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_msPerFrame[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto game = m_msPerFrame.find("BM_EmptyLevelFrame");
        const auto bare = m_msPerFrame.find("BM_BareClearAndPresent");
        if (game != m_msPerFrame.end() && bare != m_msPerFrame.end() && bare->second > 0.0) {
            std::printf("empty level frame %.3f ms/frame, bare clear and present %.3f ms/frame, ratio %.2f\n",
                        game->second, bare->second, game->second / bare->second);
        }
    }

private:
    std::map<std::string, double> m_msPerFrame;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    // A silent device unless one is chosen: the benchmark measures the frame, not a sound card.
    setenv("ALSOFT_DRIVERS", "null", 0);
    Core::System core;
    Math::CreateBoxMergeBuffer();
    Engine::ApplicationSettings settings;
    settings.verticalSync = false;
    {
        Core::Ptr<Brightloom::Game> game =
            VW_NEW(Bench) Brightloom::Game(VW_NEW(Bench) EmptyLevelFactory(), settings, 0);
        g_game = game.Get();
        // The first pass builds the level; the second has frame time 0 on a fast machine.
        game->Update();
        game->Update();
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        game->Shutdown();
        g_game = nullptr;
    }
    Math::DestroyBoxMergeBuffer();
    benchmark::Shutdown();
    return 0;
}
