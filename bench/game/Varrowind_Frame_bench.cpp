// The cost of one frame of the game as the program makes it: the menu, each playable level and
// level1 with its help page open, 300 frames after its start, beside an empty frame (clear and
// present) of the same run. Each frame is the main loop's pass (messages, frame body and present),
// split where its drawing starts (the renderer's first drawing call) into the update before and the
// drawing after, both stamped inside the same frames. Every repetition enters its screen afresh
// and times the frames that follow its first 300, so repetitions time the same frames; the empty
// frame warms up first too. Frame-rate lock and vertical sync are off, the frame time is fixed at
// 1/60 s and the seed clock fixed, so every run plays the same frames. Runs under xvfb-run
// (llvmpipe; LP_NUM_THREADS sets its threads); prints ms per frame (the median over the
// repetitions), its ratio to the empty frame and to the 16.7 ms of 60 frames per second, which is
// never asserted. The CPU time beside it is the whole process's (llvmpipe's rasterizer threads
// included): on a loaded machine it moves much less than the wall-clock time, which is the figure.
//
// After its timing each screen draws one more frame with the renderer's fill measuring on (a
// frame that is not timed): the fragments the rasterizer shaded and those it wrote, in screens of
// 1280 x 768 (the overdraw), and the textures whose draws shaded the most, with the time each draw
// takes the rasterizer alone (the draws before it finished first). On a loaded machine those times
// carry the wake-up of the rasterizer's threads at every draw; the fragments are exact.
//
// --savings=off draws with the renderer's frame savings off, for the figures before them. For a
// profiler's much slower run, --frames_before=N and --timed_frames=N (300 and 120 by default)
// shorten it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Bench_GameSupport.h"
#include "core/Core_System.h"
#include "game/Varrowind_MyGame.h"
#include "game/Varrowind_MyLevelFactory.h"
#include "game/Varrowind_TestSeams.h"
#include "input/Input_FakeSource.h"
#include "platform/PAL_Window.h"
#include "renderer/Renderer_IRenderer.h"
#include "renderer/Renderer_Measures.h"

namespace {

constexpr double kGoalMs = 1000.0 / 60.0;
constexpr double kScreenPixels = 1280.0 * 768.0;
int g_warmFrames = 300;
int g_timedFrames = 120;
constexpr int kEmptyWarmFrames = 60;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_LBUTTON = 0x01;
const std::string kHelpScene = "level1+help";

MyGame* g_game = nullptr;
InputTest::FakeInput* g_input = nullptr;

// The ms per frame of every repetition, by run ("BM_Frame/level1", "BM_EmptyFrame"): wall clock,
// the process's CPU time, and the update and drawing parts of the same frames.
std::map<std::string, std::vector<double>> g_times;
std::map<std::string, std::vector<double>> g_cpuTimes;
std::map<std::string, std::vector<double>> g_updateTimes;
std::map<std::string, std::vector<double>> g_drawingTimes;

// What one screen's measured frame filled.
struct TextureFill {
    std::string texture;
    std::uint64_t shaded = 0;
    std::uint64_t written = 0;
    double milliseconds = 0.0;
    int draws = 0;
};
struct ScreenFill {
    std::uint64_t shaded = 0;
    std::uint64_t written = 0;
    double milliseconds = 0.0;
    std::size_t draws = 0;
    std::vector<TextureFill> textures; // costliest first
};
std::map<std::string, ScreenFill> g_fills;

void Pass()
{
    PAL::PumpMessages();
    g_game->BeginFrame();
    g_game->Update();
    g_game->EndFrame();
}

// A left click at level point (x, y), the pointer there two frames before (the cursor's collision
// box lies up and left of the pointer, and buttons read the collision pass of the frame before).
void ClickAt(float x, float y)
{
    const InputTest::FakeMachine window;
    g_input->MoveCursor(window.areaX + 647 + static_cast<int>(x), window.areaY + 390 - static_cast<int>(y));
    Pass();
    Pass();
    g_input->Hold({VK_LBUTTON});
    Pass();
    g_input->ReleaseAll();
    Pass();
}

// The scene as its button leaves the menu, then its first frames (300 unless shortened); the help
// scene is level1 with its help button pressed before them.
void Enter(const std::string& scene)
{
    const std::string level = scene == kHelpScene ? "level1" : scene;
    g_game->ResetGameState();
    if (level == "level1")
        g_game->SetSmallBoard();
    else if (level == "level4")
        g_game->SetLargeBoard();
    else
        g_game->SetMediumBoard();
    g_game->GoToLevel(level);
    Pass();
    if (scene == kHelpScene)
        ClickAt(-565.0f, -180.0f);
    for (int i = 0; i < g_warmFrames; ++i)
        Pass();
}

// One frame with the fill measures on; the draws' fragments summed by texture.
ScreenFill MeasureFill()
{
    Renderer::SetFillMeasuring(true);
    Pass();
    const std::vector<Renderer::DrawFill> draws = Renderer::TakeMeasuredFills();
    Renderer::SetFillMeasuring(false);
    ScreenFill fill;
    std::map<std::string, TextureFill> byTexture;
    for (const Renderer::DrawFill& draw : draws) {
        fill.shaded += draw.shaded;
        fill.written += draw.written;
        fill.milliseconds += draw.milliseconds;
        TextureFill& texture = byTexture[draw.texture];
        texture.texture = draw.texture.empty() ? "(no texture)" : draw.texture.substr(draw.texture.find_last_of("/\\") + 1);
        texture.shaded += draw.shaded;
        texture.written += draw.written;
        texture.milliseconds += draw.milliseconds;
        ++texture.draws;
    }
    fill.draws = draws.size();
    for (auto& [name, texture] : byTexture)
        fill.textures.push_back(texture);
    std::sort(fill.textures.begin(), fill.textures.end(),
              [](const TextureFill& a, const TextureFill& b) { return a.shaded > b.shaded; });
    return fill;
}

void BM_Frame(benchmark::State& state, const std::string& scene)
{
    Enter(scene);
    Renderer::SetFrameStamping(true);
    double update = 0.0;
    double drawing = 0.0;
    for (auto _ : state) {
        const double start = Renderer::StampClock();
        Pass();
        const double end = Renderer::StampClock();
        const Renderer::FrameStamps stamps = Renderer::GetLastFrameStamps();
        update += stamps.drawingStart - start;
        drawing += end - stamps.drawingStart;
        state.SetIterationTime(end - start);
    }
    Renderer::SetFrameStamping(false);
    const std::string name = "BM_Frame/" + scene;
    const double frames = static_cast<double>(state.iterations());
    g_updateTimes[name].push_back(1000.0 * update / frames);
    g_drawingTimes[name].push_back(1000.0 * drawing / frames);
    if (!g_fills.count(scene))
        g_fills[scene] = MeasureFill();
}

void EmptyPass(Renderer::IRenderer& renderer)
{
    g_game->BeginFrame();
    renderer.Clear(Math::Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    g_game->EndFrame();
}

void BM_EmptyFrame(benchmark::State& state)
{
    Core::Ptr<Renderer::IRenderer> renderer = g_game->GetRenderer();
    for (int i = 0; i < kEmptyWarmFrames; ++i)
        EmptyPass(*renderer);
    for (auto _ : state) {
        const double start = Renderer::StampClock();
        EmptyPass(*renderer);
        state.SetIterationTime(Renderer::StampClock() - start);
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

// Takes "--savings=off" (or "=on") out of the arguments; false for any other value.
bool TakeSavings(int& argc, char** argv)
{
    bool good = true;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--savings=", 0) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string value = argument.substr(10);
        if (value == "off" || value == "on")
            Renderer::SetFrameSavings(value == "on");
        else
            good = false;
    }
    argc = kept;
    argv[kept] = nullptr;
    return good;
}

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
    if (!TakeSavings(argc, argv)) {
        std::fprintf(stderr, "--savings takes on or off\n");
        return 2;
    }
    const std::vector<std::string> scenes = {"Menu", "level1", "level2", "level3", "level4", kHelpScene};
    Engine::ApplicationSettings settings;
    settings.width = 1280;
    settings.height = 768;
    settings.multisampleCount = 0;
    settings.fullScreen = false;
    InputTest::FakeInput input;
    g_input = &input;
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
        timed(benchmark::RegisterBenchmark("BM_EmptyFrame", BM_EmptyFrame));
        for (const std::string& scene : scenes)
            timed(benchmark::RegisterBenchmark(("BM_Frame/" + scene).c_str(), BM_Frame, scene));
    };
    Varrowind::SetFixedFrameTime(1.0 / 60.0);
    Varrowind::SetSeedClock(1007);
    Summary reporter;
    const int status = Bench::RunInGame<MyGame>(
        argc, argv, [] { return VW_NEW(Bench) MyLevelFactory(); }, settings, reporter, prepare,
        [] { g_game = nullptr; });
    Varrowind::SetSeedClock(std::nullopt);
    Varrowind::SetFixedFrameTime(0.0);
    g_input = nullptr;
    if (status != 0)
        return status;
    const char* threads = std::getenv("LP_NUM_THREADS");
    const char* lp = threads ? threads : "-";
    const char* savings = Renderer::AreFrameSavingsOn() ? "on" : "off";
    const Spread empty = SpreadOf("BM_EmptyFrame");
    std::printf("Frames %d frames after the start, LP_NUM_THREADS=%s, frame savings %s; goal %.1f ms (60 frames per "
                "second); median of the repetitions (frame: fastest and slowest repetition)\n",
                g_warmFrames, threads ? threads : "(unset)", savings, kGoalMs);
    std::printf("%-12s %9s %9s %9s %8s %8s %17s %5s %9s\n", "screen", "frame ms", "update", "drawing", "/empty",
                "/goal", "frame range ms", "reps", "CPU ms");
    if (empty.count > 0) {
        std::printf("%-12s %9.2f %9s %9s %8s %7.2fx %8.2f-%-8.2f %5zu %9.2f\n", "empty", empty.median, "-", "-", "1.00x",
                    empty.median / kGoalMs, empty.low, empty.high, empty.count,
                    SpreadOf("BM_EmptyFrame", g_cpuTimes).median);
        std::printf("@row\tEmpty frame: clear and present, savings %s (ms)\t%.2f\t16.7 (goal)\t%.2f\n", savings,
                    empty.median, empty.median / kGoalMs);
    }
    for (const std::string& scene : scenes) {
        const std::string name = "BM_Frame/" + scene;
        const Spread frame = SpreadOf(name);
        if (frame.count == 0)
            continue;
        const double update = SpreadOf(name, g_updateTimes).median;
        const double drawing = SpreadOf(name, g_drawingTimes).median;
        const double toEmpty = empty.median > 0.0 ? frame.median / empty.median : 0.0;
        std::printf("%-12s %9.2f %9.2f %9.2f %7.1fx %7.2fx %8.2f-%-8.2f %5zu %9.2f\n", scene.c_str(), frame.median, update,
                    drawing, toEmpty, frame.median / kGoalMs, frame.low, frame.high, frame.count,
                    SpreadOf(name, g_cpuTimes).median);
        std::printf("@row\tFrame of %s %d frames in, LP_NUM_THREADS=%s, savings %s (ms: update + drawing; x empty "
                    "frame)\t%.2f (%.2f + %.2f; %.1fx)\t16.7 (goal)\t%.2f\n",
                    scene.c_str(), g_warmFrames, lp, savings, frame.median, update, drawing, toEmpty,
                    frame.median / kGoalMs);
    }
    std::printf("\nFill of one frame per screen (fragments in screens of 1280 x 768: shaded by the rasterizer, "
                "written to the colour buffer; ms: each draw rasterized alone), and the textures whose draws shaded the most\n");
    for (const std::string& scene : scenes) {
        auto found = g_fills.find(scene);
        if (found == g_fills.end())
            continue;
        const ScreenFill& fill = found->second;
        std::printf("%-12s shaded %5.2f  written %5.2f  %6.2f ms  in %zu draws\n", scene.c_str(),
                    static_cast<double>(fill.shaded) / kScreenPixels, static_cast<double>(fill.written) / kScreenPixels,
                    fill.milliseconds, fill.draws);
        for (std::size_t i = 0; i < fill.textures.size() && i < 6; ++i) {
            const TextureFill& texture = fill.textures[i];
            std::printf("    %-32s shaded %5.2f  written %5.2f  %6.2f ms  in %d draws\n", texture.texture.c_str(),
                        static_cast<double>(texture.shaded) / kScreenPixels,
                        static_cast<double>(texture.written) / kScreenPixels, texture.milliseconds, texture.draws);
        }
        std::printf("@row\tOverdraw of %s, savings %s (screens shaded / written per frame)\t%.2f / %.2f\t1 (one "
                    "screen)\t%.2f\n",
                    scene.c_str(), savings, static_cast<double>(fill.shaded) / kScreenPixels,
                    static_cast<double>(fill.written) / kScreenPixels, static_cast<double>(fill.shaded) / kScreenPixels);
    }
    return 0;
}
