// What a per-object "Update" script costs: FrameUpdate of 1,000 objects whose scripts define
// "Update", against 1,000 objects without a script, and against a bare lua_pcall of the same
// function 1,000 times. Prints ns per object and the ratios (scripted / plain, scripted / bare).
#include "Bench_GameSupport.h"
#include "core/Core_ProcessState.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Lua_ScriptEngine.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Serves as both the number of objects per pass and the number of bare calls per pass, so all
// three benchmarks divide by the same count.
constexpr int kObjects = 1000;
// Update returns nothing, which matches the zero results the bare lua_pcall asks for.
constexpr const char* kUpdateScript = "total = 0\nfunction Update(dt) total = total + dt end\n";

// An empty name gives objects without a script. The benchmarks call this before their timed loops,
// so construction and script loading stay out of the figures.
std::vector<Core::Ptr<Brightloom::GameObject>> MakeObjects(const std::string& scriptName)
{
    std::vector<Core::Ptr<Brightloom::GameObject>> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.emplace_back(VW_NEW(Bench) Brightloom::GameObject());
        if (!scriptName.empty()) {
            objects.back()->SetScript(scriptName);
            objects.back()->RunScript();
        }
    }
    return objects;
}

// Benchmark functions receive only the state, so main passes the name here; it must be set before
// the benchmarks run.
std::string g_scriptName;

void BM_FrameUpdateScripted(benchmark::State& state)
{
    auto objects = MakeObjects(g_scriptName);
    for (auto _ : state) {
        for (auto& object : objects)
            object->FrameUpdate(0.016f);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_FrameUpdatePlain(benchmark::State& state)
{
    auto objects = MakeObjects("");
    for (auto _ : state) {
        for (auto& object : objects)
            object->FrameUpdate(0.016f);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_BarePcall(benchmark::State& state)
{
    lua_State* main = GetMainScriptState();
    lua_State* thread = lua_newthread(main);
    // Pops the thread off main's stack and anchors it in the registry; without that reference Lua
    // could collect the thread while the loop still uses it.
    const int reference = luaL_ref(main, LUA_REGISTRYINDEX);
    // The thread shares main's globals, so total and Update are defined there as well.
    luaL_dostring(thread, kUpdateScript);
    for (auto _ : state) {
        for (int i = 0; i < kObjects; ++i) {
            // lua_pcall consumes the function and its argument, so both are pushed again for each
            // call.
            lua_getglobal(thread, "Update");
            lua_pushnumber(thread, 0.016);
            // A failed call leaves one error message; popping it keeps the stack level across
            // iterations.
            if (lua_pcall(thread, 1, 0, 0) != 0)
                lua_pop(thread, 1);
        }
    }
    luaL_unref(main, LUA_REGISTRYINDEX, reference);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_FrameUpdateScripted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameUpdatePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePcall)->Unit(benchmark::kMicrosecond);

void PrintRatios(const Bench::Times& times)
{
    // The benchmarks report microseconds per pass: 50 us becomes 50 * 1000 / 1000 = 50 ns per
    // object.
    const auto nsPerObject = [&times](const char* name) { return Bench::TimeOf(times, name) * 1000.0 / kObjects; };
    const double scripted = nsPerObject("BM_FrameUpdateScripted");
    const double plain = nsPerObject("BM_FrameUpdatePlain");
    const double bare = nsPerObject("BM_BarePcall");
    std::printf("ns per object: scripted %.1f, plain %.1f, bare lua_pcall %.1f\n", scripted, plain, bare);
    // Both are divisors, so the ratios are skipped unless each is positive.
    if (plain > 0.0 && bare > 0.0)
        std::printf("ratios: scripted / plain %.1f, scripted / bare lua_pcall %.2f\n", scripted / plain,
                    scripted / bare);
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const Bench::ScriptFile script("vw_update_bench", kUpdateScript);
    g_scriptName = script.GetName();
    Bench::SummaryReporter reporter(&PrintRatios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Comes after the runs because they use the main script state; their objects are locals,
    // already released here.
    Core::ResetProcessState();
    benchmark::Shutdown();
    return 0;
}
