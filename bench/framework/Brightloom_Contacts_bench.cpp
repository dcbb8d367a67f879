// The game's contact builder over 1,000 bodies, each with two contact points against a static
// segment, beside a bare loop that builds and adds the same contacts from the same results. The
// builder's extra work is the walk over body slots, the owner of each body and the contact-
// parameter question per point; the aim is a ratio close to 1. Runs under xvfb-run (the game
// needs a window); prints ms per frame and the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Bench_GameSupport.h"
#include "collision/Collision_Engine.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"
#include "physics/Physics_Contact.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_RigidBody.h"

namespace {

constexpr int kBodies = 1000;

Brightloom::Game* g_game = nullptr;
std::vector<Core::Ptr<Brightloom::GameObject>> g_objects;
double g_builderMs = 0.0;
double g_bareMs = 0.0;

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Objects with a body and a dynamic collision object whose results hold one static-segment
// contact of two points.
void BuildScene(Brightloom::Layer& layer)
{
    Collision2D::CollisionEngine& collision = *g_game->GetCollisionEngine();
    for (int i = 0; i < kBodies; ++i) {
        Core::Ptr<Brightloom::GameObject> object(VW_NEW(Bench) Brightloom::GameObject());
        object->SetPositionXY(static_cast<float>(i), 0.0f);
        object->AddCollision(VW_NEW(Bench) Collision2D::DynamicObject(), layer.GetCollisionId());
        object->AddPhysicalProperties(Physics2D::MassProperties(1.0f, 1.0f, Math::Point2D()), 0);
        Collision2D::CollisionResults& results = *collision.GetDynamicObjectResults(object->GetCollisionId());
        Collision2D::LNS_C& record = results.GetCurrentLineSegmentResult();
        record.numberOfIntersectedPoints = 2;
        record.penetrationDistance = 0.5f;
        record.contactPosition = object->GetPosition();
        for (int k = 0; k < 2; ++k) {
            record.contactPoint[k] = Math::Vector2D(static_cast<float>(i + k), -1.0f);
            record.normal[k] = Math::Vector2D(0.0f, 1.0f);
        }
        results.AdvanceLineSegmentResult();
        g_objects.push_back(object);
    }
}

// The engine keeps what was added until its next step; the benchmark drops it between frames.
void DropContacts(Physics2D::PhysicsEngine& physics)
{
    while (!physics.GetContacts().empty())
        physics.RemoveContact(physics.GetContacts().back().Get());
}

void BM_BuildPhysicsContacts(benchmark::State& state)
{
    Physics2D::PhysicsEngine& physics = *g_game->GetPhysicsEngine();
    double total = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Brightloom::Game::BuildPhysicsContacts(&physics, g_game);
        total += Milliseconds(std::chrono::steady_clock::now() - start);
        ++frames;
        state.PauseTiming();
        DropContacts(physics);
        state.ResumeTiming();
    }
    g_builderMs = total / static_cast<double>(frames);
}

void BM_BareContactLoop(benchmark::State& state)
{
    Physics2D::PhysicsEngine& physics = *g_game->GetPhysicsEngine();
    Collision2D::CollisionEngine& collision = *g_game->GetCollisionEngine();
    double total = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const Core::Ptr<Brightloom::GameObject>& object : g_objects) {
            const Collision2D::CollisionResults& results = *collision.GetDynamicObjectResults(object->GetCollisionId());
            for (std::int32_t i = 0; i < results.currentLineSegmentsNumber; ++i) {
                const Collision2D::LNS_C& record = results.lineSegmentResults[static_cast<std::size_t>(i)];
                for (int k = 0; k < record.numberOfIntersectedPoints; ++k) {
                    physics.AddContact(object->GetPhysicsId(), 0,
                                       VW_NEW(Bench) Physics2D::Contact(record.contactPoint[k], record.normal[k],
                                                                        record.contactPosition, Math::Vector2D(),
                                                                        record.penetrationDistance, 0.3f, 0.5f, false));
                }
            }
        }
        total += Milliseconds(std::chrono::steady_clock::now() - start);
        ++frames;
        state.PauseTiming();
        DropContacts(physics);
        state.ResumeTiming();
    }
    g_bareMs = total / static_cast<double>(frames);
}

BENCHMARK(BM_BuildPhysicsContacts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareContactLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!Bench::HasDisplay())
        return 1;
    {
        Bench::EmptyLevelGame game(1);
        g_game = game.Get();
        {
            Core::Ptr<Brightloom::Layer> layer(VW_NEW(Bench) Brightloom::Layer(0.0f));
            BuildScene(*layer);
            benchmark::RunSpecifiedBenchmarks();
            for (Core::Ptr<Brightloom::GameObject>& object : g_objects)
                object->Cleanup();
            g_objects.clear();
            layer->Cleanup();
        }
        g_game = nullptr;
    }
    benchmark::Shutdown();
    if (g_bareMs > 0.0) {
        std::printf("contacts from %d bodies x 2 points: builder %.4f ms, bare loop %.4f ms per frame, ratio %.2f\n",
                    kBodies, g_builderMs, g_bareMs, g_builderMs / g_bareMs);
        std::printf("@row\tcontact builder, %d bodies x 2 points (ms/frame)\t%.4f\t%.4f\t%.2f\n", kBodies, g_builderMs,
                    g_bareMs, g_builderMs / g_bareMs);
    }
    return 0;
}
