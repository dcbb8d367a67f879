// What a layer pays to let go of many objects of one name (a game's bullets). N plain objects named
// "bullet" are taken in by one update, untimed; then every one is asked to leave, front, back or
// alternate (every second one, then the rest), and the next update lets them all go. Timed from the
// first request to the end of that update, at 2,000 and 20,000 objects: the time per object should
// hardly change between the two sizes. Prints the time per object at the end.
#include "Bench_Support.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kFewer = 2000;
constexpr std::int64_t kMore = 20000;

enum Order : std::int64_t { kFront = 0, kBack = 1, kAlternate = 2 };

std::vector<Brightloom::GameObject*> RemovalOrder(const std::vector<Brightloom::GameObject*>& objects, Order order)
{
    std::vector<Brightloom::GameObject*> out;
    out.reserve(objects.size());
    switch (order) {
    case kFront:
        out = objects;
        break;
    case kBack:
        out.assign(objects.rbegin(), objects.rend());
        break;
    case kAlternate:
        for (std::size_t start : {std::size_t{1}, std::size_t{0}}) {
            for (std::size_t i = start; i < objects.size(); i += 2)
                out.push_back(objects[i]);
        }
        break;
    }
    return out;
}

void BM_LayerLetsGoOneName(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto order = static_cast<Order>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        Brightloom::GameObject::ResetIdCounter();
        Core::Ptr<Brightloom::Layer> layer(VW_NEW(Bench) Brightloom::Layer(0.0f));
        for (std::size_t i = 0; i < count; ++i) {
            Core::Ptr<Brightloom::GameObject> object(VW_NEW(Bench) Brightloom::GameObject());
            object->SetName("bullet");
            layer->AddGameObject(object.Get());
        }
        layer->Update(0.0f);
        std::vector<Brightloom::GameObject*> objects;
        layer->GetGameObjectsByName("bullet", objects);
        const std::vector<Brightloom::GameObject*> removals = RemovalOrder(objects, order);
        state.ResumeTiming();
        for (Brightloom::GameObject* object : removals)
            layer->RemoveGameObject(object);
        layer->Update(0.0f);
        state.PauseTiming();
        layer->GetGameObjectsByName("bullet", objects);
        if (layer->GetGameObjectsCount() != 0 || !objects.empty())
            state.SkipWithError("the layer kept objects");
        layer->Cleanup();
        layer.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_LayerLetsGoOneName)
    ->ArgsProduct({{kFewer, kMore}, {kFront, kBack, kAlternate}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void PrintSummary(const Bench::Times& times)
{
    for (const char* order : {"0", "1", "2"}) {
        for (std::int64_t count : {kFewer, kMore}) {
            const std::string run = "BM_LayerLetsGoOneName/" + std::to_string(count) + "/" + order + "/iterations:3";
            const double ms = Bench::TimeOf(times, run);
            std::printf("letting go of %6lld objects of one name (order %s): %8.2f ms, %6.0f ns per object\n",
                        static_cast<long long>(count), order, ms, ms * 1e6 / static_cast<double>(count));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    return Bench::RunWithSummary(argc, argv, &PrintSummary);
}
