// The cost of one per-object script hook called from C++ (LuaScript::CallFunction: the global
// lookup in the script's environment and the protected call, with one number argument), beside a
// bare lua_pcall of an empty function taken from a plain state. Aim: at most about 100 ns a call.
//
// A script cloning a particle emitter and dropping the copy (charged to the script ledger, freed at
// the next clone), beside the same loop making a plain Lua table.
//
// A script calling an engine method on an object it holds (`obj:GetPositionX()`: the object
// value's checks, its lifeline among them, and the call), beside the same loop calling a plain Lua
// function with the object; and the same call on an object that manages 10,000 named objects
// beside one that manages none.
//
// Then the bounds of a script's run: string idioms on 4 MiB that must run as in the stock library
// (ours beside the stock library in a plain state), and how long the scripts that meet the run's
// bounds take to be stopped (loops of library calls and a long set by the budget, colliding strings
// by the time limit, work the count of instructions never sees soon after the limit). Aim: each
// stopped in well under 2 s.
#include "Bench_Support.h"
#include "core/Core_ProcessState.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_ParticleEmitter.h"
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

constexpr int kCallsPerLoop = 1000;

// Runs `call` kCallsPerLoop times in a script's loop per iteration, with the local "o" holding
// `object`.
void RunScriptLoop(benchmark::State& state, Core::Object& object, const std::string& code)
{
    LuaScript* script = CreateScript();
    std::string error;
    if (!script->LoadText(code.c_str(), code.size(), "bench", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    lua_State* thread = script->GetThread();
    SetScriptGlobal(thread, "obj", object);
    for (auto _ : state) {
        lua_pushnumber(thread, kCallsPerLoop);
        benchmark::DoNotOptimize(script->CallFunction("Loop", 1));
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}

void BM_ScriptObjectCall(benchmark::State& state, const char* call)
{
    {
        Core::Ptr<Brightloom::GameObject> object(VW_NEW(Bench) Brightloom::GameObject());
        RunScriptLoop(state, *object,
                      std::string("function Plain(o) return 0 end\n"
                                  "function Loop(n) local o = obj for i = 1, n do ") +
                          call + " end end");
    }
    Core::ResetProcessState();
}
BENCHMARK_CAPTURE(BM_ScriptObjectCall, engine_method, "o:GetPositionX()");
BENCHMARK_CAPTURE(BM_ScriptObjectCall, plain_function, "Plain(o)");

// The same engine method on an object that manages 0 or 10,000 named objects: what a call costs
// does not depend on what its object holds.
void BM_ScriptObjectCallOnAnObjectWithNames(benchmark::State& state)
{
    {
        Core::Ptr<Brightloom::GameObject> object(VW_NEW(Bench) Brightloom::GameObject());
        Core::Ptr<Brightloom::GameObject> managed(VW_NEW(Bench) Brightloom::GameObject());
        for (int i = 0; i < state.range(0); ++i)
            object->AddManagedObject(managed.Get(), "managed object " + std::to_string(i));
        RunScriptLoop(state, *object, "function Loop(n) local o = obj for i = 1, n do o:GetPositionX() end end");
    }
    Core::ResetProcessState();
}
BENCHMARK(BM_ScriptObjectCallOnAnObjectWithNames)->Arg(0)->Arg(10000);

void BM_ScriptClone(benchmark::State& state, const char* call)
{
    {
        Core::Ptr<Brightloom::ParticleEmitter> emitter(VW_NEW(Bench) Brightloom::PointEmitter());
        RunScriptLoop(state, *emitter,
                      std::string("function Loop(n) local o = obj for i = 1, n do local c = ") + call + " end end");
    }
    Core::ResetProcessState();
}
BENCHMARK_CAPTURE(BM_ScriptClone, engine_clone, "o:Clone()");
BENCHMARK_CAPTURE(BM_ScriptClone, plain_table, "{o}");

// Built once per script: the subjects of the idioms.
constexpr const char* kIdiomSubjects = "spaced = ' ' .. string.rep('ab c', 2^20) .. '  ' "
                                       "letters = string.rep('ab', 2^21) "
                                       "needle = string.rep('a', 5000000) .. 'b' ";

// Each idiom fails the run when it gives a wrong result.
constexpr const char* kIdiomFunctions =
    "function Trim() assert(#spaced:match('^%s*(.-)%s*$') == 2^22) end "
    "function Replace() assert(select(2, letters:gsub('a', 'b')) == 2^21) end "
    "function OneCharacter() assert(string.match(needle, 'b') == 'b') end ";

void BM_IdiomInEngine(benchmark::State& state, const char* function)
{
    LuaScript* script = CreateScript();
    const std::string code = std::string(kIdiomSubjects) + kIdiomFunctions;
    std::string error;
    if (!script->LoadText(code.data(), code.size(), "idioms", error)) {
        state.SkipWithError(error.c_str());
    } else {
        for (auto _ : state) {
            if (!script->CallFunction(function)) {
                state.SkipWithError("the idiom failed");
                break;
            }
        }
    }
    Core::ResetProcessState();
}
BENCHMARK_CAPTURE(BM_IdiomInEngine, trim, "Trim")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdiomInEngine, gsub, "Replace")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdiomInEngine, one_character, "OneCharacter")->Unit(benchmark::kMillisecond);

void BM_IdiomInStock(benchmark::State& state, const char* function)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    const std::string code = std::string(kIdiomSubjects) + kIdiomFunctions;
    if (luaL_dostring(lua, code.c_str()) != 0) {
        state.SkipWithError("the idioms do not load");
    } else {
        for (auto _ : state) {
            lua_getglobal(lua, function);
            if (lua_pcall(lua, 0, 0, 0) != 0) {
                state.SkipWithError("the idiom failed");
                break;
            }
        }
    }
    lua_close(lua);
}
BENCHMARK_CAPTURE(BM_IdiomInStock, trim, "Trim")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdiomInStock, gsub, "Replace")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdiomInStock, one_character, "OneCharacter")->Unit(benchmark::kMillisecond);

// Scripts that run until a bound of the run stops them; each call must fail.
constexpr const char* kUnboundedScripts =
    "text = string.rep('a', 4 * 2^20) "
    "local pieces = {'ax', 'bx'} "
    "local function Parts(k) "
    "  local parts = {} for j = 1, 16 do parts[j] = pieces[k % 2 + 1] k = (k - k % 2) / 2 end return parts "
    "end "
    "function Finds() local s, p = string.rep('a', 10), string.rep('a*', 10) .. 'b' while true do s:find(p) end end "
    "function Words() local t = string.rep('word ', 1000) while true do for w in t:gmatch('%a+') do end end end "
    "function Uppers() while true do local u = text:upper() end end "
    "function LongSet() string.rep('a', 10):find(string.rep('a*', 10) .. '%f[%z][' .. string.rep('x', 2^20) .. ']') end "
    "function Instructions() local x = 0 while true do x = x + 1 end end "
    "function Colliding() "
    "  local n, kept = 0, {} "
    "  while true do "
    "    local p = Parts(n) "
    "    kept[n] = p[1]..p[2]..p[3]..p[4]..p[5]..p[6]..p[7]..p[8]..p[9]..p[10]..p[11]..p[12]..p[13]..p[14]..p[15]..p[16] "
    "    n = n + 1 "
    "  end "
    "end ";

// Calls `function` of a script made of `code` until a call is not stopped.
void BM_StoppedByTheRunsBounds(benchmark::State& state, const char* code, const char* function)
{
    LuaScript* script = CreateScript();
    std::string error;
    if (!script->LoadText(code, std::strlen(code), "unbounded", error)) {
        state.SkipWithError(error.c_str());
    } else {
        for (auto _ : state) {
            if (script->CallFunction(function)) {
                state.SkipWithError("the script was not stopped");
                break;
            }
        }
    }
    Core::ResetProcessState();
}
BENCHMARK_CAPTURE(BM_StoppedByTheRunsBounds, finds, kUnboundedScripts, "Finds")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StoppedByTheRunsBounds, gmatch, kUnboundedScripts, "Words")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StoppedByTheRunsBounds, upper, kUnboundedScripts, "Uppers")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StoppedByTheRunsBounds, long_set, kUnboundedScripts, "LongSet")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StoppedByTheRunsBounds, instructions, kUnboundedScripts, "Instructions")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StoppedByTheRunsBounds, colliding, kUnboundedScripts, "Colliding")->Unit(benchmark::kMillisecond)->Iterations(3);

// Work the count of instructions never sees, each in a script of its own whose Run goes on until a
// bound stops it: slow single instructions, coroutines that end before their first look, output,
// a collector told to walk the heap at every allocation, table walks, sorts of huge strings.
BENCHMARK_CAPTURE(BM_StoppedByTheRunsBounds, huge_comparisons,
                  "local s = string.rep('\\0', 32 * 2^20) function Run() while true do local less = s < s end end",
                  "Run")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StoppedByTheRunsBounds, coroutine_tree,
                  "local function Grow(depth) for i = 1, 300 do end if depth < 16 then "
                  "coroutine.resume(coroutine.create(Grow), depth + 1) coroutine.wrap(Grow)(depth + 1) end end "
                  "function Run() while true do coroutine.resume(coroutine.create(Grow), 0) end end", "Run")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StoppedByTheRunsBounds, printed_huge_string,
                  "local s = string.rep('x', 16 * 2^20) function Run() while true do print(s) end end", "Run")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StoppedByTheRunsBounds, collector_settings,
                  "held = {} for i = 1, 100000 do held[i] = {} end function Run() collectgarbage('setpause', 0) "
                  "collectgarbage('setstepmul', 0) while true do local t = {} end end", "Run")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StoppedByTheRunsBounds, maxn_of_many_keys,
                  "local t = {} for i = 1, 400000 do t[i + 0.5] = i end "
                  "function Run() while true do local n = table.maxn(t) end end", "Run")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StoppedByTheRunsBounds, sorted_huge_strings,
                  "local z = string.rep('\\0', 16 * 2^20) local t = {} for i = 1, 64 do t[i] = z end "
                  "function Run() while true do table.sort(t) end end", "Run")
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// Compiling: a chunk of a real script's kind (20,000 string constants, 0.7 MB) loaded by the
// engine, which hands it to the parser in pieces and looks at the time between them, beside the
// same steps in a plain state with one luaL_loadbuffer; and a chunk of constants that collide in
// Lua's string hash, which the compile's time limit stops. Aim: ours within a few percent of the
// stock load; the colliding chunk stopped in well under 2 s.
std::string ConstantsChunk(int count, bool colliding)
{
    std::string text = "return {";
    // Colliding: 33 bytes that differ only in the odd places, which Lua 5.1's hash skips.
    std::string constant(33, 'x');
    for (int i = 0; i < count; ++i) {
        if (colliding) {
            int digits = i;
            for (std::size_t place = 1; place < constant.size(); place += 2, digits /= 4)
                constant[place] = static_cast<char>('a' + digits % 4);
            text += '"' + constant + "\",";
        } else {
            text += "\"constant number " + std::to_string(i) + " of the table\",\n";
        }
    }
    return text + "}";
}

void BM_CompileInEngine(benchmark::State& state, int count, bool colliding)
{
    const std::string text = ConstantsChunk(count, colliding);
    for (auto _ : state) {
        LuaScript* script = CreateScript();
        std::string error;
        if (script->LoadText(text.data(), text.size(), "constants", error) == colliding) {
            state.SkipWithError(colliding ? "the colliding chunk was not stopped" : error.c_str());
            break;
        }
        DestroyScript(script);
    }
    Core::ResetProcessState();
}
BENCHMARK_CAPTURE(BM_CompileInEngine, distinct_constants, 20000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompileInEngine, colliding_constants, 80000, true)->Unit(benchmark::kMillisecond)->Iterations(3);

int AppendToDump(lua_State*, const void* block, std::size_t size, void* dump)
{
    static_cast<std::string*>(dump)->append(static_cast<const char*>(block), size);
    return 0;
}

// As the engine loads text: compiled whole, dumped (the engine keeps each script's chunk), run.
void BM_CompileInStock(benchmark::State& state, int count)
{
    const std::string text = ConstantsChunk(count, false);
    lua_State* lua = luaL_newstate();
    std::string dump;
    for (auto _ : state) {
        if (luaL_loadbuffer(lua, text.data(), text.size(), "constants") != 0) {
            state.SkipWithError("the chunk does not load");
            break;
        }
        dump.clear();
        lua_dump(lua, &AppendToDump, &dump);
        if (lua_pcall(lua, 0, 1, 0) != 0) {
            state.SkipWithError("the chunk does not run");
            break;
        }
        lua_pop(lua, 1);
    }
    lua_close(lua);
}
BENCHMARK_CAPTURE(BM_CompileInStock, distinct_constants, 20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Bench::SummaryReporter reporter({}, Bench::SummaryReporter::Clock::Real, Bench::SummaryReporter::Key::BenchmarkName);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const Bench::Times& times = reporter.GetTimes();
    const double hook = Bench::TimeOf(times, "BM_ScriptHookCall");
    const double bare = Bench::TimeOf(times, "BM_BarePcall");
    if (hook > 0.0 && bare > 0.0)
        std::printf("@row\tscript hook call ns (ours/bare lua_pcall)\t%.1f\t%.1f\t%.2f\n", hook, bare, hook / bare);
    const double clone = Bench::TimeOf(times, "BM_ScriptClone/engine_clone");
    const double table = Bench::TimeOf(times, "BM_ScriptClone/plain_table");
    if (clone > 0.0 && table > 0.0) {
        std::printf("@row\t%d clones us (emitter:Clone()/plain Lua table)\t%.1f\t%.1f\t%.2f\n", kCallsPerLoop,
                    clone / 1000.0, table / 1000.0, clone / table);
    }
    const double method = Bench::TimeOf(times, "BM_ScriptObjectCall/engine_method");
    const double plain = Bench::TimeOf(times, "BM_ScriptObjectCall/plain_function");
    if (method > 0.0 && plain > 0.0) {
        std::printf("@row\t%d engine method calls us (obj:GetPositionX()/plain Lua function)\t%.1f\t%.1f\t%.2f\n",
                    kCallsPerLoop, method / 1000.0, plain / 1000.0, method / plain);
    }
    const double few = Bench::TimeOf(times, "BM_ScriptObjectCallOnAnObjectWithNames/0");
    const double many = Bench::TimeOf(times, "BM_ScriptObjectCallOnAnObjectWithNames/10000");
    if (few > 0.0 && many > 0.0) {
        std::printf("@row\t%d engine method calls us (object with 10,000 managed names/with none)\t%.1f\t%.1f\t%.2f\n",
                    kCallsPerLoop, many / 1000.0, few / 1000.0, many / few);
    }
    for (const char* idiom : {"trim", "gsub", "one_character"}) {
        const double ours = Bench::TimeOf(times, std::string("BM_IdiomInEngine/") + idiom);
        const double stock = Bench::TimeOf(times, std::string("BM_IdiomInStock/") + idiom);
        if (ours > 0.0 && stock > 0.0)
            std::printf("@row\t%s on 4 MiB ms (ours/stock)\t%.1f\t%.1f\t%.2f\n", idiom, ours, stock, ours / stock);
    }
    const double ours = Bench::TimeOf(times, "BM_CompileInEngine/distinct_constants");
    const double stock = Bench::TimeOf(times, "BM_CompileInStock/distinct_constants");
    if (ours > 0.0 && stock > 0.0)
        std::printf("@row\tcompile of 20,000 constants ms (ours/stock)\t%.1f\t%.1f\t%.2f\n", ours, stock, ours / stock);
    return 0;
}
