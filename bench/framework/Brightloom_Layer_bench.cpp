// The five per-object passes of a frame (frame update, post-update, pre-physics, transforms, end)
// over objects held in layers, beside the same virtual calls over a plain vector of the same
// objects. The layers walk their id maps in order without copying them; the aim is a ratio close
// to 1 (the map walk is the only extra). Objects are spread over four layers; ms per frame and the
// ratio (layers / vector) are printed at the end.
#include "Bench_Support.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int kLayers = 4;
constexpr float kStep = 0.016f;

// A light per-frame behaviour, so the passes do some work of their own.
class MovingObject : public Brightloom::GameObject {
public:
    void Update(float dt) override { m_distance += dt; }
    void PostUpdate(float dt) override { m_distance -= 0.5f * dt; }
    void PrePhysics(float dt) override { m_distance += 0.25f * dt; }

    float m_distance = 0.0f;
};

struct Scene {
    explicit Scene(int count)
    {
        Brightloom::GameObject::ResetIdCounter();
        for (int i = 0; i < kLayers; ++i)
            layers.emplace_back(new Brightloom::Layer(static_cast<float>(i)));
        for (int i = 0; i < count; ++i) {
            Core::Ptr<MovingObject> object(new MovingObject());
            object->SetPositionXY(static_cast<float>(i), 0.0f);
            layers[static_cast<std::size_t>(i % kLayers)]->AddGameObject(object.Get());
            plain.push_back(object);
        }
        for (auto& layer : layers)
            layer->Update(0.0f);
    }
    ~Scene()
    {
        for (auto& layer : layers)
            layer->Cleanup();
    }

    std::vector<Core::Ptr<Brightloom::Layer>> layers;
    std::vector<Core::Ptr<Brightloom::GameObject>> plain;
};

std::map<int, double> g_layerMs;
std::map<int, double> g_vectorMs;

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_PassesInLayers(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Scene scene(count);
    double total = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (auto& layer : scene.layers)
            layer->Update(kStep);
        for (auto& layer : scene.layers)
            layer->PostUpdateObjects(kStep);
        for (auto& layer : scene.layers)
            layer->PrePhysicsObjects(kStep);
        for (auto& layer : scene.layers)
            layer->UpdateTransforms();
        for (auto& layer : scene.layers)
            layer->EndGameObjects();
        total += Milliseconds(std::chrono::steady_clock::now() - start);
        ++frames;
    }
    g_layerMs[count] = total / static_cast<double>(frames);
}
BENCHMARK(BM_PassesInLayers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PassesOverVector(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Scene scene(count);
    double total = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (auto& object : scene.plain)
            object->FrameUpdate(kStep);
        for (auto& object : scene.plain)
            object->PostUpdate(kStep);
        for (auto& object : scene.plain)
            object->PrePhysics(kStep);
        for (auto& object : scene.plain)
            object->UpdateTransformation();
        for (auto& object : scene.plain)
            object->OnEnd();
        total += Milliseconds(std::chrono::steady_clock::now() - start);
        ++frames;
    }
    g_vectorMs[count] = total / static_cast<double>(frames);
}
BENCHMARK(BM_PassesOverVector)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!Bench::RunOnConsole(argc, argv))
        return 1;
    for (const auto& [count, layerMs] : g_layerMs) {
        const auto vector = g_vectorMs.find(count);
        if (vector == g_vectorMs.end() || vector->second <= 0.0)
            continue;
        std::printf("%6d objects: layers %.4f ms, vector %.4f ms per frame, ratio %.2f\n", count, layerMs,
                    vector->second, layerMs / vector->second);
    }
    return 0;
}
