// One update of the framework particle system: one system of 100,000 particles and 20 systems of
// 128, beside the same emission (a point emitter over 0 to 360 degrees), ageing, motion and
// colour and size interpolation written as a plain structure-of-arrays loop that draws from the
// same generator. Systems run at their budget per second with a one-second lifetime, so a steady
// share of particles is emitted each update. ns per particle and the ratio (system / plain loop)
// are printed at the end.
#include "Bench_Support.h"
#include "engine/Engine_ParticleSystem.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Random.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// At 0.016 s a step and a rate equal to the budget, 100,000 particles a second means 1,600 emitted
// per update, and 128 a second means 2.048.
constexpr float kStep = 0.016f;

Core::Ptr<Brightloom::ParticleSystem> MakeSystem(int budget)
{
    Core::Ptr<Brightloom::ParticleSystem> system(
        new Brightloom::ParticleSystem("smoke.png", budget, 256.0f, Math::Vector2D(0.0f, -10.0f)));
    // The ranges, gravity and ending values set here are repeated as literals in
    // PlainParticles::Update. Changing one side alone makes the ratio compare two different
    // simulations.
    system->SetParticleSpeed(10.0f, 40.0f);
    system->SetParticleLifeTime(0.5f, 1.5f);
    system->SetParticleEndingColor(Math::Color(1, 0, 0, 0), Math::Color(0, 0, 1, 0));
    system->SetParticleEndingScale(Math::Point2D(2, 2), Math::Point2D(3, 3));
    // A second is simulated before timing starts, so the measured updates work on a populated
    // system. PlainParticles covers the same second in its constructor.
    system->WarmUp(1.0f);
    return system;
}

// The same simulation, one array per field.
struct PlainParticles {
    explicit PlainParticles(int count)
        : n(static_cast<std::size_t>(count)), px(n), py(n), ex(n), ey(n), vx(n), vy(n), age(n), life(n),
          s0(n), s1(n), c0(n), c1(n), alive(n), out(n)
    {
        // The vectors start zero-filled, so every slot is dead with age 0 until these steps emit
        // into them.
        for (int i = 0; i < 100; ++i)
            Update(0.01f);
    }

    void Update(float dt)
    {
        // Equal bounds leave the rate at n per second; the call puts the cost of the draw into the
        // loop's time.
        const float rate = Brightloom::RandomFloat(static_cast<float>(n), static_cast<float>(n));
        // The fraction left over is carried into the next update. With n = 128 and dt = 0.016,
        // 2.048 emits 2 and keeps 0.048, so about every 21st update emits a third particle.
        const float wanted = rate * dt + remainder;
        const float whole = std::floor(wanted);
        remainder = wanted - whole;
        // Caps the count at the number of slots. Emissions that find no dead slot in the pass
        // below are dropped, because only the fraction is carried over.
        std::size_t emit = whole > static_cast<float>(n) ? n : static_cast<std::size_t>(whole);
        for (std::size_t i = 0; i < n; ++i) {
            // A new particle goes straight on to the ageing below, so its first output is at age
            // dt. A slot whose particle dies in this pass is past this test and stays empty until
            // the next update.
            if (!alive[i] && emit > 0) {
                const float a = Brightloom::RandomFloat(0.0f, 360.0f) * 0.017453292f;
                ex[i] = 0.0f;
                ey[i] = 0.0f;
                const float speed = Brightloom::RandomFloat(10.0f, 40.0f);
                vx[i] = std::cos(a) * speed;
                vy[i] = std::sin(a) * speed;
                life[i] = Brightloom::RandomFloat(0.5f, 1.5f);
                s0[i] = Brightloom::RandomFloat(1.0f, 1.0f);
                s1[i] = Brightloom::RandomFloat(2.0f, 3.0f);
                c0[i] = Brightloom::RandomFloat(1.0f, 1.0f);
                c1[i] = Brightloom::RandomFloat(0.0f, 1.0f);
                alive[i] = 1;
                --emit;
            }
            Engine::Particle& o = out[i];
            if (alive[i]) {
                age[i] += dt;
                // Strictly less, so a particle exactly at its lifetime is still drawn and k stays
                // within 0 to 1. With a life of 0.5 and steps of 0.016 it lives through 31 updates
                // (0.496) and dies on the 32nd (0.512).
                if (life[i] < age[i]) {
                    alive[i] = 0;
                    // Emission doesn't set the age, so it has to be back at 0 before the slot is
                    // reused.
                    age[i] = 0.0f;
                    s0[i] = s1[i] = 0.0f;
                    o.scaleX = o.scaleY = 0.0f;
                    continue;
                }
                const float t = age[i];
                px[i] = ex[i] + vx[i] * t;
                // Position is computed from the emission point and total age, not accumulated step
                // by step. With vy = 20 and t = 1, y is 20 - 5 = 15.
                py[i] = ey[i] + vy[i] * t + ((-10.0f * 0.5f) * t) * t;
                const float k = t / life[i];
                o.x = px[i];
                o.y = py[i];
                o.z = 0.0f;
                o.scaleX = o.scaleY = s0[i] + (s1[i] - s0[i]) * k;
                // Turns the particle along its current velocity, in degrees. With vx = 10, vy = 20
                // and t = 1, the vertical speed is 10 and the angle 45.
                o.rotation = std::atan2(vy[i] - 10.0f * t, vx[i]) * 57.29578f;
                o.r = 1.0f + (c1[i] - 1.0f) * k;
                o.g = 1.0f - k;
                o.b = 1.0f + (c1[i] - 1.0f) * k;
                o.a = 1.0f - k;
            } else {
                o.scaleX = o.scaleY = 0.0f;
            }
        }
    }

    // Must stay declared before the vectors: members are initialised in declaration order, and
    // their sizes are read from n.
    std::size_t n;
    std::vector<float> px, py, ex, ey, vx, vy, age, life, s0, s1, c0, c1;
    std::vector<unsigned char> alive;
    std::vector<Engine::Particle> out;
    float remainder = 0.0f;
};

// Both maps are keyed by (systems, budget). The library may call a benchmark several times while
// it settles the iteration count; each call overwrites its entry, so the last one is what main
// prints.
std::map<std::pair<int, int>, double> g_systemNs;
std::map<std::pair<int, int>, double> g_plainNs;

void BM_ParticleSystemUpdate(benchmark::State& state)
{
    const int systems = static_cast<int>(state.range(0));
    const int budget = static_cast<int>(state.range(1));
    std::vector<Core::Ptr<Brightloom::ParticleSystem>> list;
    for (int i = 0; i < systems; ++i)
        list.push_back(MakeSystem(budget));
    double ns = 0.0;
    std::int64_t updates = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (auto& system : list)
            system->FrameUpdate(kStep);
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        ++updates;
    }
    // Divides by the whole budget, dead slots included: 20 systems of 128 count as 2,560 particles
    // per update.
    g_systemNs[{systems, budget}] = ns / static_cast<double>(updates) / (static_cast<double>(systems) * budget);
}
BENCHMARK(BM_ParticleSystemUpdate)->Args({1, 100000})->Args({20, 128})->Unit(benchmark::kMicrosecond);

void BM_PlainLoopUpdate(benchmark::State& state)
{
    const int systems = static_cast<int>(state.range(0));
    const int budget = static_cast<int>(state.range(1));
    std::vector<PlainParticles> list;
    for (int i = 0; i < systems; ++i)
        list.emplace_back(budget);
    double ns = 0.0;
    std::int64_t updates = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (auto& plain : list)
            plain.Update(kStep);
        benchmark::DoNotOptimize(list.front().out.data());
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        ++updates;
    }
    g_plainNs[{systems, budget}] = ns / static_cast<double>(updates) / (static_cast<double>(systems) * budget);
}
// The argument pairs have to match those of BM_ParticleSystemUpdate, since main pairs the results
// by key.
BENCHMARK(BM_PlainLoopUpdate)->Args({1, 100000})->Args({20, 128})->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!Bench::RunOnConsole(argc, argv))
        return 1;
    for (const auto& [key, systemNs] : g_systemNs) {
        const auto plain = g_plainNs.find(key);
        // A pair whose plain loop did not run, for instance because of a benchmark filter, has no
        // ratio and is left out.
        if (plain == g_plainNs.end() || plain->second <= 0.0)
            continue;
        std::printf("%2d x %6d particles: system %.2f ns, plain loop %.2f ns per particle, ratio %.2f\n", key.first,
                    key.second, systemNs, plain->second, systemNs / plain->second);
    }
    return 0;
}
