// The lookup every game object makes many times a frame: FindLevelObject<Brightloom::Sprite> over a
// level of three layers of 300 objects each, for a name in the last layer (three map searches and
// a class test), beside one std::map::find over 900 names. Runs under xvfb-run (the game needs a
// window); prints ns per lookup and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/Core_System.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"
#include "math/Math_Box.h"

namespace {

constexpr int kLayers = 3;
constexpr int kPerLayer = 300;

class BenchLevelFactory : public Brightloom::LevelFactory {
public:
    unsigned int GetLevelsCount() override { return 1; }
    Brightloom::Level* CreateLevel(unsigned int) override
    {
        Brightloom::Level* level = VW_NEW(Bench) Brightloom::Level();
        for (int k = 0; k < kLayers; ++k) {
            Brightloom::Layer* layer = VW_NEW(Bench) Brightloom::Layer(static_cast<float>(k));
            for (int i = 0; i < kPerLayer; ++i) {
                Core::Ptr<Brightloom::Sprite> sprite = VW_NEW(Bench) Brightloom::Sprite();
                sprite->SetName("object" + std::to_string(k * kPerLayer + i));
                layer->AddGameObject(sprite.Get());
            }
            level->AddLayer(layer);
        }
        return level;
    }
    bool GetLevelIndex(const std::string&, unsigned int&) override { return false; }
};

double g_findNs = 0.0;
double g_mapNs = 0.0;

void BM_FindLevelObject(benchmark::State& state)
{
    const std::string name = "object" + std::to_string(kLayers * kPerLayer - 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(FindLevelObject<Brightloom::Sprite>(name));
}

void BM_MapFind(benchmark::State& state)
{
    std::map<std::string, int> names;
    for (int i = 0; i < kLayers * kPerLayer; ++i)
        names.emplace("object" + std::to_string(i), i);
    const std::string name = "object" + std::to_string(kLayers * kPerLayer - 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(names.find(name));
}

// Keeps the mean of each run for the summary line.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // CPU time: the machine is often shared, and the lookup never waits.
            const double ns = run.GetAdjustedCPUTime();
            if (run.benchmark_name().find("BM_FindLevelObject") == 0)
                g_findNs = ns;
            else if (run.benchmark_name().find("BM_MapFind") == 0)
                g_mapNs = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

BENCHMARK(BM_FindLevelObject)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MapFind)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    setenv("ALSOFT_DRIVERS", "null", 0);
    Core::System core;
    Math::CreateBoxMergeBuffer();
    Engine::ApplicationSettings settings;
    settings.verticalSync = false;
    {
        Core::Ptr<Brightloom::Game> game =
            VW_NEW(Bench) Brightloom::Game(VW_NEW(Bench) BenchLevelFactory(), settings, 0);
        game->Update();
        Summary reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        game->Shutdown();
    }
    Math::DestroyBoxMergeBuffer();
    benchmark::Shutdown();
    if (g_mapNs > 0.0) {
        std::printf("FindLevelObject<Sprite>, %d layers x %d objects: %.1f ns (CPU) per lookup; std::map::find over %d names: "
                    "%.1f ns; ratio %.2f\n",
                    kLayers, kPerLayer, g_findNs, kLayers * kPerLayer, g_mapNs, g_findNs / g_mapNs);
        std::printf("@row\tFindLevelObject<Sprite>, %d layers x %d objects (ns/lookup)\t%.1f\t%.1f\t%.2f\n", kLayers,
                    kPerLayer, g_findNs, g_mapNs, g_findNs / g_mapNs);
    }
    return 0;
}
