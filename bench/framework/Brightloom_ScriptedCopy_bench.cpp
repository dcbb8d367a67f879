// What freeing many scripted objects costs.
// - BM_FreeScriptedCopy: a game object whose script runs manages 65,536 objects (as many as one
//   copy copies along), each with a small script of its own set through SetScript; the engine's
//   copy of it (Clone, outside any script's run) makes 65,537 objects with a script each. Only the
//   copy's release is timed: it frees the objects and destroys their scripts, whose list holds the
//   original's scripts before them. Also with a quarter of the objects (the time per object should
//   hardly change), and BM_FreePlainCopy, the copy of objects without scripts of their own.
// - BM_LayerLetsGoAll: a layer holding as many scripted objects is asked to remove every one, and
//   its next update lets them go (their OnEnd, their scripts destroyed, their nodes out of the
//   scene) and frees them; timed from the first request. Objects of distinct names, and of one
//   name, which the layer's index by name lists together.
// Prints the processor time of each and per object.
#include "Bench_GameSupport.h"
#include "core/Core_ProcessState.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Lua_ScriptEngine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kObjects = Brightloom::kMaxManagedCopies;
constexpr std::size_t kFewerObjects = kObjects / 4;
constexpr const char* kSmallScript = "hits = 0\nfunction Update(dt) hits = hits + 1 end\n";

std::string g_scriptName;

Core::Ptr<Brightloom::GameObject> MakeScriptedObject()
{
    Core::Ptr<Brightloom::GameObject> object(VW_NEW(Bench) Brightloom::GameObject());
    object->SetScript(g_scriptName);
    object->RunScript();
    return object;
}

// The holder, whose script runs, managing `count` objects, each running the same script when
// `scripted`.
Core::Ptr<Brightloom::GameObject> MakeHolder(std::size_t count, bool scripted)
{
    Core::Ptr<Brightloom::GameObject> holder = MakeScriptedObject();
    for (std::size_t i = 0; i < count; ++i) {
        Core::Ptr<Brightloom::GameObject> object =
            scripted ? MakeScriptedObject() : Core::Ptr<Brightloom::GameObject>(VW_NEW(Bench) Brightloom::GameObject());
        holder->AddManagedObject(object.Get(), "object");
    }
    return holder;
}

void FreeCopies(benchmark::State& state, bool scripted)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const Core::Ptr<Brightloom::GameObject> holder = MakeHolder(count, scripted);
    const std::size_t scriptsBefore = GetScripts().size();
    for (auto _ : state) {
        state.PauseTiming();
        Core::Ptr<Core::Object> copy(holder->Clone());
        if (GetScripts().size() != scriptsBefore + (scripted ? count + 1 : 1)) {
            state.SkipWithError("the copy did not copy every object and its script along");
            break;
        }
        state.ResumeTiming();
        copy.Reset();
    }
    if (GetScripts().size() != scriptsBefore)
        state.SkipWithError("the copy's scripts were not all destroyed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (count + 1)));
}

void BM_FreeScriptedCopy(benchmark::State& state)
{
    FreeCopies(state, true);
}

void BM_FreePlainCopy(benchmark::State& state)
{
    FreeCopies(state, false);
}

void BM_LayerLetsGoAll(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const bool oneName = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        Core::Ptr<Brightloom::Layer> layer(VW_NEW(Bench) Brightloom::Layer(0.0f));
        for (std::size_t i = 0; i < count; ++i) {
            Core::Ptr<Brightloom::GameObject> object = MakeScriptedObject();
            object->SetName(oneName ? "object" : "object " + std::to_string(i));
            layer->AddGameObject(object.Get());
        }
        layer->Update(0.0f);
        std::vector<Brightloom::GameObject*> objects;
        layer->GetGameObjects(objects);
        state.ResumeTiming();
        for (Brightloom::GameObject* object : objects)
            layer->RemoveGameObject(object);
        layer->Update(0.0f);
        state.PauseTiming();
        if (layer->GetGameObjectsCount() != 0 || layer->GetSceneGroup()->GetChildCount() != 0)
            state.SkipWithError("the layer kept objects");
        layer.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// Each copy or layer of the whole takes a second or two to make, untimed.
BENCHMARK(BM_FreeScriptedCopy)->Arg(kObjects)->Arg(kFewerObjects)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FreePlainCopy)->Arg(kObjects)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LayerLetsGoAll)
    ->ArgsProduct({{std::int64_t{kObjects}, std::int64_t{kFewerObjects}}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void PrintSummary(const Bench::Times& times)
{
    const auto print = [&times](const std::string& run, const char* what, std::size_t count) {
        const double ms = Bench::TimeOf(times, run);
        std::printf("%s %zu objects: %.1f ms, %.0f ns per object (processor time)\n", what, count, ms,
                    ms * 1e6 / static_cast<double>(count));
    };
    for (std::size_t count : {kObjects, kFewerObjects})
        print("BM_FreeScriptedCopy/" + std::to_string(count) + "/iterations:5", "freeing a copy of scripted",
              count + 1);
    print("BM_FreePlainCopy/" + std::to_string(kObjects) + "/iterations:5", "freeing a copy of plain", kObjects + 1);
    for (int oneName : {0, 1}) {
        for (std::size_t count : {kObjects, kFewerObjects})
            print("BM_LayerLetsGoAll/" + std::to_string(count) + "/" + std::to_string(oneName) + "/iterations:2",
                  oneName ? "a layer letting go of scripted, one name," : "a layer letting go of scripted", count);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const Bench::ScriptFile script("vw_scripted_copy_bench", kSmallScript);
    g_scriptName = script.GetName();
    // The original's and the copy's scripts hold more than the default limit of the script memory,
    // past which every script run (each object's chunk) would collect the whole state first.
    SetScriptMemoryLimit(std::size_t{16} << 30);
    Bench::SummaryReporter reporter(&PrintSummary, Bench::SummaryReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Core::ResetProcessState();
    benchmark::Shutdown();
    return 0;
}
