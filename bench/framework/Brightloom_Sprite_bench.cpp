// What the framework adds over the engine: one frame step of 1,000 framework sprites held in a
// layer (frame update, transforms, colour, the engine sprite's own step) against the same engine
// sprites stepped directly (matrix, colour, step); and a script's obj:SetPosition(x, y) through
// the "Sprite" table against a bare C function that does the same. Prints both figures of each
// pair and their ratios, in CPU time (the figures stay comparable on a busy machine).
#include "Bench_Support.h"
#include "core/Core_ProcessState.h"
#include "engine/Engine_Sprite.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Lua_ScriptEngine.h"
#include "math/Math_Matrix4x4.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSprites = 1000;
constexpr int kScriptCalls = 1000;
constexpr float kStep = 0.016f;

// Animations over a sheet that is not there: no texture, so no GL is needed, and the frame steps
// still run their animation logic.
std::vector<Core::Ptr<Brightloom::SpriteAnimation>> Animations()
{
    Core::Ptr<Brightloom::SpriteAnimation> animation(
        new Brightloom::SpriteAnimation("bench_sheet.png", 4, 1, {0.05f, 0.05f, 0.05f, 0.05f}));
    return {animation};
}

void BM_FrameworkSprites(benchmark::State& state)
{
    Brightloom::GameObject::ResetIdCounter();
    Core::Ptr<Brightloom::Layer> layer(new Brightloom::Layer(0.0f));
    std::vector<Core::Ptr<Brightloom::Sprite>> sprites;
    const auto animations = Animations();
    for (int i = 0; i < kSprites; ++i) {
        sprites.emplace_back(new Brightloom::Sprite(animations));
        sprites.back()->SetPositionXY(static_cast<float>(i), 0.0f);
        layer->AddGameObject(sprites.back().Get());
    }
    layer->Update(0.0f);
    for (auto _ : state) {
        layer->Update(kStep);
        layer->UpdateTransforms();
        for (const auto& sprite : sprites) {
            sprite->ApplyColor(kStep);
            sprite->GetEngineSprite()->Update(kStep);
        }
    }
    layer->Cleanup();
    state.SetItemsProcessed(state.iterations() * kSprites);
}

void BM_EngineSpritesDirect(benchmark::State& state)
{
    const auto animations = Animations();
    std::vector<Core::Ptr<Engine::SpriteAnimation>> engineAnimations{animations[0]->GetEngineAnimation()};
    std::vector<Core::Ptr<Engine::TransformationGroup>> groups;
    std::vector<Core::Ptr<Engine::Sprite>> sprites;
    for (int i = 0; i < kSprites; ++i) {
        groups.emplace_back(new Engine::TransformationGroup());
        sprites.emplace_back(new Engine::Sprite(engineAnimations));
        groups.back()->AddChild(Core::Ptr<Engine::Node>(sprites.back().Get()));
    }
    const Math::Color white(1.0f, 1.0f, 1.0f, 1.0f);
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i) {
            const auto index = static_cast<std::size_t>(i);
            groups[index]->SetTransformation(Math::Matrix4x4::Translation(static_cast<float>(i), 0.0f, 0.0f));
            sprites[index]->SetOpacity(1.0f);
            sprites[index]->SetModulationColor(white);
            sprites[index]->Update(kStep);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

// The bare form: (userdata, x, y), the object's address read straight from the userdata.
int BareSetPosition(lua_State* state)
{
    void* address = nullptr;
    std::memcpy(&address, lua_touserdata(state, 1), sizeof(address));
    static_cast<Brightloom::Sprite*>(address)->SetPositionXY(static_cast<float>(lua_tonumber(state, 2)),
                                                             static_cast<float>(lua_tonumber(state, 3)));
    return 0;
}

void RunScriptLoop(benchmark::State& state, const char* loop)
{
    Core::Ptr<Brightloom::Sprite> sprite(new Brightloom::Sprite(Animations()));
    lua_State* main = GetMainScriptState();
    sprite->PushToScript(main);
    lua_setglobal(main, "obj");
    lua_register(main, "BareSetPosition", &BareSetPosition);
    if (luaL_loadstring(main, loop) != 0) {
        state.SkipWithError(lua_tostring(main, -1));
        return;
    }
    const int chunk = luaL_ref(main, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(main, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(main, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(main, -1));
            lua_pop(main, 1);
            break;
        }
    }
    luaL_unref(main, LUA_REGISTRYINDEX, chunk);
    lua_pushnil(main);
    lua_setglobal(main, "obj");
    state.SetItemsProcessed(state.iterations() * kScriptCalls);
}

void BM_ScriptSetPosition(benchmark::State& state)
{
    RunScriptLoop(state, "local o = obj for i = 1, 1000 do o:SetPosition(i, i) end");
}

void BM_BareCSetPosition(benchmark::State& state)
{
    RunScriptLoop(state, "local o, f = obj, BareSetPosition for i = 1, 1000 do f(o, i, i) end");
}

BENCHMARK(BM_FrameworkSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineSpritesDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptSetPosition)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCSetPosition)->Unit(benchmark::kMicrosecond);

void PrintRatios(const Bench::Times& microseconds)
{
    const double framework = Bench::TimeOf(microseconds, "BM_FrameworkSprites");
    const double engine = Bench::TimeOf(microseconds, "BM_EngineSpritesDirect");
    const double script = Bench::TimeOf(microseconds, "BM_ScriptSetPosition");
    const double bare = Bench::TimeOf(microseconds, "BM_BareCSetPosition");
    std::printf("frame of %d sprites: framework %.1f us, engine directly %.1f us", kSprites, framework, engine);
    if (engine > 0.0)
        std::printf(", ratio %.2f", framework / engine);
    std::printf("\n%d SetPosition calls from a script: obj:SetPosition %.1f us, bare C function %.1f us",
                kScriptCalls, script, bare);
    if (bare > 0.0)
        std::printf(", ratio %.2f", script / bare);
    std::printf("\n");
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Bench::SummaryReporter reporter(&PrintRatios, Bench::SummaryReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Core::ResetProcessState();
    benchmark::Shutdown();
    return 0;
}
