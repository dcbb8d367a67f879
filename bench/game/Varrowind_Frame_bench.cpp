// The cost of one frame of the game as the program makes it: the menu and each playable level, 300
// frames after its start, beside an empty frame (clear and present). Each screen is timed twice:
// the whole frame (frame body and present) and its drawing alone (clear, the level's viewports with
// a frame time of 0, present); the update is the difference. Frame-rate lock and vertical sync are
// off, the frame time is fixed at 1/60 s and the seed clock fixed, so every run plays the same
// frames. Runs under xvfb-run (llvmpipe; LP_NUM_THREADS sets its threads); prints ms per frame and
// the ratio to the 8 ms goal, which is never asserted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Bench_GameSupport.h"
#include "framework/Brightloom_Level.h"
#include "game/Varrowind_MyGame.h"
#include "game/Varrowind_MyLevelFactory.h"
#include "game/Varrowind_TestSeams.h"
#include "input/Input_FakeSource.h"
#include "platform/PAL_Window.h"
#include "renderer/Renderer_IRenderer.h"

namespace {

constexpr double kGoalMs = 8.0;
constexpr int kWarmFrames = 300;
constexpr int kTimedFrames = 120;
constexpr int VK_RETURN = 0x0D;

MyGame* g_game = nullptr;
std::string g_scene;

struct Figures {
    double frameMs = 0.0;
    double renderMs = 0.0;
};
std::map<std::string, Figures> g_figures;
double g_emptyMs = 0.0;

using Clock = std::chrono::steady_clock;

void Pass()
{
    PAL::PumpMessages();
    g_game->BeginFrame();
    g_game->Update();
    g_game->EndFrame();
}

// The scene as its button leaves the menu, then 300 frames.
void Enter(const std::string& scene)
{
    if (g_scene == scene)
        return;
    g_game->ResetGameState();
    if (scene == "level1")
        g_game->SetSmallBoard();
    else if (scene == "level4")
        g_game->SetLargeBoard();
    else
        g_game->SetMediumBoard();
    g_game->GoToLevel(scene);
    for (int i = 0; i < kWarmFrames; ++i)
        Pass();
    g_scene = scene;
}

void BM_Frame(benchmark::State& state, const std::string& scene)
{
    Enter(scene);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        Pass();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_Render(benchmark::State& state, const std::string& scene)
{
    Enter(scene);
    Core::Ptr<Renderer::IRenderer> renderer = g_game->GetRenderer();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        g_game->BeginFrame();
        Brightloom::Level* level = g_game->GetCurrentLevel();
        renderer->Clear(level->GetClearColor(), 1.0f, 0);
        level->RenderViewports(0.0f);
        g_game->EndFrame();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_EmptyFrame(benchmark::State& state)
{
    Core::Ptr<Renderer::IRenderer> renderer = g_game->GetRenderer();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        g_game->BeginFrame();
        renderer->Clear(Math::Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
        g_game->EndFrame();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const double ms = run.GetAdjustedRealTime();
            const std::size_t slash = name.find('/');
            const std::string scene = slash == std::string::npos ? "" : name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
            if (name.rfind("BM_Frame/", 0) == 0)
                g_figures[scene].frameMs = ms;
            else if (name.rfind("BM_Render/", 0) == 0)
                g_figures[scene].renderMs = ms;
            else if (name.rfind("BM_EmptyFrame", 0) == 0)
                g_emptyMs = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> scenes = {"Menu", "level1", "level2", "level3", "level4"};
    Engine::ApplicationSettings settings;
    settings.width = 1280;
    settings.height = 768;
    settings.multisampleCount = 0;
    settings.fullScreen = false;
    InputTest::FakeInput input;
    auto prepare = [&](MyGame& game) {
        game.LockFrameRate(false);
        g_game = &game;
        // Past the logos, as Return does, so that their end changes no level later. (The game's
        // own first pass has run.)
        Pass();
        input.Hold({VK_RETURN});
        Pass();
        input.ReleaseAll();
        for (int i = 0; i < 10; ++i)
            Pass();
        for (const std::string& scene : scenes) {
            benchmark::RegisterBenchmark(("BM_Frame/" + scene).c_str(), BM_Frame, scene)
                ->UseManualTime()->Iterations(kTimedFrames)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_Render/" + scene).c_str(), BM_Render, scene)
                ->UseManualTime()->Iterations(kTimedFrames)->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark("BM_EmptyFrame", BM_EmptyFrame)
            ->UseManualTime()->Iterations(kTimedFrames)->Unit(benchmark::kMillisecond);
    };
    Varrowind::SetFixedFrameTime(1.0 / 60.0);
    Varrowind::SetSeedClock(1007);
    Summary reporter;
    const int status = Bench::RunInGame<MyGame>(
        argc, argv, [] { return VW_NEW(Bench) MyLevelFactory(); }, settings, reporter, prepare,
        [] { g_game = nullptr; });
    Varrowind::SetSeedClock(std::nullopt);
    Varrowind::SetFixedFrameTime(0.0);
    if (status != 0)
        return status;
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("Frames 300 frames after the start, LP_NUM_THREADS=%s; goal %.0f ms\n", threads ? threads : "(unset)",
                kGoalMs);
    std::printf("%-8s %10s %10s %10s %10s\n", "screen", "frame ms", "update ms", "render ms", "to goal");
    for (const std::string& scene : scenes) {
        const Figures& f = g_figures[scene];
        if (f.frameMs <= 0.0)
            continue;
        std::printf("%-8s %10.2f %10.2f %10.2f %9.2fx\n", scene.c_str(), f.frameMs, f.frameMs - f.renderMs, f.renderMs,
                    f.frameMs / kGoalMs);
        std::printf("@row\tFrame of %s 300 frames in, LP_NUM_THREADS=%s (ms: update + render)\t%.2f (%.2f + %.2f)\t8 (goal)\t%.2f\n",
                    scene.c_str(), threads ? threads : "-", f.frameMs, f.frameMs - f.renderMs, f.renderMs,
                    f.frameMs / kGoalMs);
    }
    if (g_emptyMs > 0.0) {
        std::printf("%-8s %10.2f %10s %10s %9.2fx\n", "empty", g_emptyMs, "-", "-", g_emptyMs / kGoalMs);
        std::printf("@row\tEmpty frame: clear and present (ms)\t%.2f\t8 (goal)\t%.2f\n", g_emptyMs,
                    g_emptyMs / kGoalMs);
    }
    return 0;
}
