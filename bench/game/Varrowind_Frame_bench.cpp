// The cost of one frame of the game as the program makes it: the menu and each playable level, 300
// frames after its start, beside an empty frame (clear and present). Each screen is timed twice:
// the whole frame (the main loop's pass: messages, frame body and present) and its drawing alone
// (the frame body's own drawing steps: the whole-screen clear where the level asks for it, the
// level's viewports and the HUD, then present); the update is the difference. Every repetition of
// a whole-frame run enters its screen afresh and times the frames that follow its first 300, so
// repetitions time the same frames. Frame-rate lock and vertical sync are off, the frame time is
// fixed at 1/60 s and the seed clock fixed, so every run plays the same frames. Runs under
// xvfb-run (llvmpipe; LP_NUM_THREADS sets its threads); prints ms per frame (the median over the
// repetitions) and the ratio to the 8 ms goal, which is never asserted. The CPU time beside it is
// the whole process's (llvmpipe's rasterizer threads included): on a loaded machine it moves much
// less than the wall-clock time, which is the figure, and its split stays meaningful there. For a
// profiler's much slower run, --frames_before=N and --timed_frames=N (300 and 120 by default)
// shorten it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Bench_GameSupport.h"
#include "core/Core_System.h"
#include "engine/Engine_SceneGraph.h"
#include "framework/Brightloom_GameHud.h"
#include "framework/Brightloom_Level.h"
#include "game/Varrowind_MyGame.h"
#include "game/Varrowind_MyLevelFactory.h"
#include "game/Varrowind_TestSeams.h"
#include "input/Input_FakeSource.h"
#include "platform/PAL_Window.h"
#include "renderer/Renderer_IRenderer.h"

namespace {

constexpr double kGoalMs = 8.0;
int g_warmFrames = 300;
int g_timedFrames = 120;
constexpr int VK_RETURN = 0x0D;

MyGame* g_game = nullptr;
std::string g_scene;

// The ms per frame of every repetition, by run ("BM_Frame/level1", "BM_Render/level1", "BM_EmptyFrame"):
// wall clock, and the process's CPU time.
std::map<std::string, std::vector<double>> g_times;
std::map<std::string, std::vector<double>> g_cpuTimes;

using Clock = std::chrono::steady_clock;

void Pass()
{
    PAL::PumpMessages();
    g_game->BeginFrame();
    g_game->Update();
    g_game->EndFrame();
}

// The scene as its button leaves the menu, then its first frames (300 unless shortened).
void Enter(const std::string& scene)
{
    g_game->ResetGameState();
    if (scene == "level1")
        g_game->SetSmallBoard();
    else if (scene == "level4")
        g_game->SetLargeBoard();
    else
        g_game->SetMediumBoard();
    g_game->GoToLevel(scene);
    for (int i = 0; i < g_warmFrames; ++i)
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

// The drawing steps of the frame body as it runs them, on the scene as the last frame left it.
void BM_Render(benchmark::State& state, const std::string& scene)
{
    if (g_scene != scene)
        Enter(scene);
    const float dt = static_cast<float>(Varrowind::GetFixedFrameTime());
    Engine::SceneGraph* sceneGraph = g_game->GetSceneGraph();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        g_game->BeginFrame();
        Brightloom::Level* level = g_game->GetCurrentLevel();
        if (level->GetClearBackBuffer())
            sceneGraph->ClearScreen(level->GetClearColor());
        level->RenderViewports(dt);
        Brightloom::RenderHud(g_game->GetHud());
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

// Keeps each repetition's time under its run's name; the aggregates (mean, median, deviation,
// variation in per cent) are left to the console.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            g_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            g_cpuTimes[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Takes "--<name>=N" (N from 1 to 100000) out of the arguments; false when one is there but N is not.
bool TakeCount(int& argc, char** argv, const std::string& name, int& count)
{
    if (argc < 1)
        return true;
    const std::string prefix = "--" + name + "=";
    bool good = true;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(prefix, 0) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        char* end = nullptr;
        const long value = std::strtol(argument.c_str() + prefix.size(), &end, 10);
        if (end == argument.c_str() + prefix.size() || *end != '\0' || value < 1 || value > 100000)
            good = false;
        else
            count = static_cast<int>(value);
    }
    argc = kept;
    argv[kept] = nullptr;
    return good;
}

struct Spread {
    double median = 0.0;
    double low = 0.0;
    double high = 0.0;
    std::size_t count = 0;
};

Spread SpreadOf(const std::string& run, const std::map<std::string, std::vector<double>>& table = g_times)
{
    Spread spread;
    auto found = table.find(run);
    if (found == table.end() || found->second.empty())
        return spread;
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    spread.median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2.0;
    spread.low = times.front();
    spread.high = times.back();
    spread.count = n;
    return spread;
}

} // namespace

int main(int argc, char** argv)
{
    if (!TakeCount(argc, argv, "frames_before", g_warmFrames) || !TakeCount(argc, argv, "timed_frames", g_timedFrames)) {
        std::fprintf(stderr, "--frames_before and --timed_frames take a count from 1 to 100000\n");
        return 2;
    }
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
        auto timed = [](benchmark::internal::Benchmark* run) {
            run->UseManualTime()->MeasureProcessCPUTime()->Iterations(g_timedFrames)->Unit(benchmark::kMillisecond);
        };
        for (const std::string& scene : scenes) {
            timed(benchmark::RegisterBenchmark(("BM_Frame/" + scene).c_str(), BM_Frame, scene));
            timed(benchmark::RegisterBenchmark(("BM_Render/" + scene).c_str(), BM_Render, scene));
        }
        timed(benchmark::RegisterBenchmark("BM_EmptyFrame", BM_EmptyFrame));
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
    std::printf("Frames %d frames after the start, LP_NUM_THREADS=%s; goal %.0f ms; median of the repetitions "
                "(frame: fastest and slowest repetition)\n",
                g_warmFrames, threads ? threads : "(unset)", kGoalMs);
    std::printf("%-8s %10s %10s %10s %9s %17s %5s %26s\n", "screen", "frame ms", "update ms", "render ms", "to goal",
                "frame range ms", "reps", "CPU ms: frame update render");
    for (const std::string& scene : scenes) {
        const Spread frame = SpreadOf("BM_Frame/" + scene);
        const Spread render = SpreadOf("BM_Render/" + scene);
        const Spread frameCpu = SpreadOf("BM_Frame/" + scene, g_cpuTimes);
        const Spread renderCpu = SpreadOf("BM_Render/" + scene, g_cpuTimes);
        if (frame.count == 0)
            continue;
        if (render.count == 0) {
            // Without the drawing pass (filtered out) there is no split.
            std::printf("%-8s %10.2f %10s %10s %8.2fx %8.2f-%-8.2f %5zu %12.2f\n", scene.c_str(), frame.median, "-",
                        "-", frame.median / kGoalMs, frame.low, frame.high, frame.count, frameCpu.median);
            std::printf("@row\tFrame of %s %d frames in, LP_NUM_THREADS=%s (ms)\t%.2f\t8 (goal)\t%.2f\n", scene.c_str(),
                        g_warmFrames, threads ? threads : "-", frame.median, frame.median / kGoalMs);
            continue;
        }
        std::printf("%-8s %10.2f %10.2f %10.2f %8.2fx %8.2f-%-8.2f %5zu %12.2f %6.2f %6.2f\n", scene.c_str(),
                    frame.median, frame.median - render.median, render.median, frame.median / kGoalMs, frame.low,
                    frame.high, frame.count, frameCpu.median, frameCpu.median - renderCpu.median, renderCpu.median);
        std::printf("@row\tFrame of %s %d frames in, LP_NUM_THREADS=%s (ms: update + render)\t%.2f (%.2f + %.2f)\t8 (goal)\t%.2f\n",
                    scene.c_str(), g_warmFrames, threads ? threads : "-", frame.median, frame.median - render.median,
                    render.median, frame.median / kGoalMs);
    }
    const Spread empty = SpreadOf("BM_EmptyFrame");
    if (empty.count > 0) {
        std::printf("%-8s %10.2f %10s %10s %8.2fx %8.2f-%-8.2f %5zu %12.2f\n", "empty", empty.median, "-", "-",
                    empty.median / kGoalMs, empty.low, empty.high, empty.count,
                    SpreadOf("BM_EmptyFrame", g_cpuTimes).median);
        std::printf("@row\tEmpty frame: clear and present (ms)\t%.2f\t8 (goal)\t%.2f\n", empty.median,
                    empty.median / kGoalMs);
    }
    return 0;
}
