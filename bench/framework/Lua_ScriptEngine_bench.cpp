// The cost of one per-object script hook called from C++ (LuaScript::CallFunction: the global
// lookup in the script's environment and the protected call, with one number argument), beside a
// bare lua_pcall of an empty function taken from a plain state. Aim: at most about 100 ns a call.
#include "Bench_Support.h"
#include "core/Core_ProcessState.h"
#include "framework/Lua_ScriptEngine.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

void BM_ScriptHookCall(benchmark::State& state)
{
    LuaScript* script = CreateScript();
    const char* code = "function Update(dt) end";
    std::string error;
    if (script->LoadText(code, std::strlen(code), "bench", error)) {
        lua_State* thread = script->GetThread();
        for (auto _ : state) {
            lua_pushnumber(thread, 0.016);
            benchmark::DoNotOptimize(script->CallFunction("Update", 1));
        }
    } else {
        state.SkipWithError(error.c_str());
    }
    Core::ResetProcessState();
}
BENCHMARK(BM_ScriptHookCall);

void BM_BarePcall(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    luaL_dostring(lua, "function Update(dt) end");
    for (auto _ : state) {
        lua_getglobal(lua, "Update");
        lua_pushnumber(lua, 0.016);
        benchmark::DoNotOptimize(lua_pcall(lua, 1, 0, 0));
    }
    lua_close(lua);
}
BENCHMARK(BM_BarePcall);


} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Bench::SummaryReporter reporter({}, Bench::SummaryReporter::Clock::Real, Bench::SummaryReporter::Key::FunctionName);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double hook = Bench::TimeOf(reporter.GetTimes(), "BM_ScriptHookCall");
    const double bare = Bench::TimeOf(reporter.GetTimes(), "BM_BarePcall");
    if (hook > 0.0 && bare > 0.0)
        std::printf("@row\tscript hook call ns (ours/bare lua_pcall)\t%.1f\t%.1f\t%.2f\n", hook, bare, hook / bare);
    return 0;
}
