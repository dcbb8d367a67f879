// The lookup every game object makes many times a frame: FindLevelObject<Brightloom::Sprite> over a
// level of three layers of 300 objects each, for a name in the last layer (three map searches and
// a class test), beside one std::map::find over 900 names. Runs under xvfb-run (the game needs a
// window); prints ns per lookup and the ratio.
#include "Bench_GameSupport.h"

#include <cstdio>
#include <map>
#include <string>

#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"

namespace {

constexpr int kLayers = 3;
constexpr int kPerLayer = 300;

Brightloom::Level* BuildLevel()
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

BENCHMARK(BM_FindLevelObject)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MapFind)->Unit(benchmark::kNanosecond);

void PrintRatio(const Bench::Times& times)
{
    double findNs = 0.0, mapNs = 0.0;
    if (!Bench::BothRan(times, "BM_FindLevelObject", "BM_MapFind", findNs, mapNs))
        return;
    std::printf("FindLevelObject<Sprite>, %d layers x %d objects: %.1f ns (CPU) per lookup; std::map::find over %d names: "
                "%.1f ns; ratio %.2f\n",
                kLayers, kPerLayer, findNs, kLayers * kPerLayer, mapNs, findNs / mapNs);
    std::printf("@row\tFindLevelObject<Sprite>, %d layers x %d objects (ns/lookup)\t%.1f\t%.1f\t%.2f\n", kLayers,
                kPerLayer, findNs, mapNs, findNs / mapNs);
}

} // namespace

int main(int argc, char** argv)
{
    Bench::SummaryReporter reporter(&PrintRatio, Bench::SummaryReporter::Clock::Cpu,
                                    Bench::SummaryReporter::Key::FunctionName);
    return Bench::RunInGame<Brightloom::Game>(argc, argv, &BuildLevel, reporter);
}
