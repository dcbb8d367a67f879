// The collision pass over N moving 10 x 10 boxes in one layer, against Chipmunk 7's spatial hash
// finding the overlapping pairs of the same boxes, in the same run.
//
// Both sides move every box by its own velocity (bouncing off the walls of a square world sized
// for a constant density) and then find pairs: the engine with its full pass (grid, candidates,
// rectangle sub-steps, result records), Chipmunk with cpSpatialIndexReindexQuery over a
// cpSpaceHash. The pair counts differ for known reasons:
// - the engine reports a pair when the boxes overlap by at least a whole unit in both directions
//   at some sub-step of the frame's motion; Chipmunk counts boxes that overlap or merely touch
//   at their new positions;
// - a pair that crossed during the frame but has separated at its end is found by the engine
//   only; a pair of still boxes without update-on-idle is never tested by the engine (every box
//   moves here, so this one does not arise).
#include <benchmark/benchmark.h>

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "collision/Collision_Engine.h"

using namespace Collision2D;

namespace {

constexpr float kHalf = 5.0f;
constexpr float kSpacing = 30.0f;
constexpr unsigned kSeed = 1234;

struct Box {
    float x, y, vx, vy;
    cpBB bb;
};

struct Scene {
    explicit Scene(int n) : side(std::sqrt(static_cast<float>(n)) * kSpacing)
    {
        std::uint32_t state = kSeed;
        // The framework's generator formula, inlined so the scene does not depend on it.
        auto draw = [&state](float low, float high) {
            state = state * 214013u + 2531011u;
            const float r = static_cast<float>((state >> 16) & 32767u);
            return low + (r / 32767.0f) * (high - low);
        };
        boxes.resize(static_cast<std::size_t>(n));
        for (Box& box : boxes) {
            box.x = draw(kHalf, side - kHalf);
            box.y = draw(kHalf, side - kHalf);
            box.vx = draw(-3.0f, 3.0f);
            box.vy = draw(-3.0f, 3.0f);
            UpdateBB(box);
        }
    }

    static void UpdateBB(Box& box) { box.bb = cpBBNew(box.x - kHalf, box.y - kHalf, box.x + kHalf, box.y + kHalf); }

    void Step()
    {
        for (Box& box : boxes) {
            box.x += box.vx;
            box.y += box.vy;
            if (box.x < kHalf || box.x > side - kHalf)
                box.vx = -box.vx;
            if (box.y < kHalf || box.y > side - kHalf)
                box.vy = -box.vy;
            UpdateBB(box);
        }
    }

    float side;
    std::vector<Box> boxes;
};

struct Summary {
    double msPerPass = 0.0;
    double pairsPerPass = 0.0;
};
std::map<int, Summary> g_engine;
std::map<int, Summary> g_chipmunk;

void BM_CollisionEngine(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Scene scene(n);
    CollisionEngine engine;
    engine.Reset();
    engine.AddLayer();
    engine.SetLayerCollisionProperties(0, Math::Point2D(0, 0), static_cast<std::int32_t>(scene.side),
                                       static_cast<std::int32_t>(scene.side), 50);
    CollisionActor actor;
    auto* animation = new CollisionAnimation();
    auto* frame = new CollisionFrame();
    frame->SetBoundingRectangle(KelRect(kHalf, -kHalf, kHalf, -kHalf), true);
    animation->AddCollisionFrame(frame);
    actor.AddCollisionAnimation(animation);
    std::vector<CollisionId> ids;
    for (const Box& box : scene.boxes) {
        auto* object = new DynamicObject();
        object->SetCanCollid(0, true);
        object->AddCollisionData(&actor, 0, 0);
        ids.push_back(engine.AddObject(object, 0, Math::Point2D(box.x, box.y)));
        engine.GetDynamicObject(ids.back())->ResetOldPositionAndOrientation();
    }
    double pairs = 0.0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        scene.Step();
        for (std::size_t i = 0; i < ids.size(); ++i)
            engine.SetObjectPosition(ids[i], Math::Point2D(scene.boxes[i].x, scene.boxes[i].y));
        engine.Update(1.0f / 60.0f);
        state.PauseTiming();
        int records = 0;
        for (CollisionId id : ids)
            records += engine.GetDynamicObjectResults(id)->GetRectanglesNumber();
        pairs += records / 2.0;
        ++passes;
        state.ResumeTiming();
    }
    state.counters["pairs"] = pairs / static_cast<double>(passes);
    g_engine[n].pairsPerPass = pairs / static_cast<double>(passes);
}

cpBB BoxBB(void* object)
{
    return static_cast<Box*>(object)->bb;
}

// The hash hands out every pair sharing a cell; as a Chipmunk space does, keep those whose
// boxes intersect (touching included).
cpCollisionID CountPair(void* a, void* b, cpCollisionID id, void* data)
{
    if (!cpBBIntersects(static_cast<Box*>(a)->bb, static_cast<Box*>(b)->bb))
        return id;
    static_cast<std::vector<std::pair<void*, void*>>*>(data)->emplace_back(a < b ? a : b, a < b ? b : a);
    return id;
}

void BM_ChipmunkSpaceHash(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Scene scene(n);
    cpSpatialIndex* hash = cpSpaceHashNew(2.0 * kHalf, 10 * n, BoxBB, nullptr);
    for (std::size_t i = 0; i < scene.boxes.size(); ++i)
        cpSpatialIndexInsert(hash, &scene.boxes[i], static_cast<cpHashValue>(i + 1));
    std::vector<std::pair<void*, void*>> found;
    found.reserve(static_cast<std::size_t>(n) * 4);
    double pairs = 0.0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        scene.Step();
        found.clear();
        cpSpatialIndexReindexQuery(hash, CountPair, &found);
        state.PauseTiming();
        std::unordered_set<std::uint64_t> unique;
        for (const auto& pair : found) {
            const auto a = static_cast<std::uint64_t>(static_cast<Box*>(pair.first) - scene.boxes.data());
            const auto b = static_cast<std::uint64_t>(static_cast<Box*>(pair.second) - scene.boxes.data());
            unique.insert(a << 32 | b);
        }
        pairs += static_cast<double>(unique.size());
        ++passes;
        state.ResumeTiming();
    }
    cpSpatialIndexFree(hash);
    state.counters["pairs"] = pairs / static_cast<double>(passes);
    g_chipmunk[n].pairsPerPass = pairs / static_cast<double>(passes);
}

BENCHMARK(BM_CollisionEngine)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChipmunkSpaceHash)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Collects the time per pass of each run for the closing comparison.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Single runs, or the median when repetitions are asked for.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && (run.run_type != Run::RT_Iteration || run.iterations == 0))
                continue;
            const double ms = run.GetAdjustedRealTime();
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            const int n = std::stoi(run.run_name.args);
            (name.rfind("BM_CollisionEngine", 0) == 0 ? g_engine : g_chipmunk)[n].msPerPass = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%8s %14s %14s %12s %12s %16s\n", "boxes", "engine ms", "chipmunk ms", "engine pairs",
                "chip pairs", "engine/chipmunk");
    for (const auto& [n, engine] : g_engine) {
        const Summary chipmunk = g_chipmunk[n];
        std::printf("%8d %14.3f %14.3f %12.1f %12.1f %16.2f\n", n, engine.msPerPass, chipmunk.msPerPass,
                    engine.pairsPerPass, chipmunk.pairsPerPass,
                    chipmunk.msPerPass > 0.0 ? engine.msPerPass / chipmunk.msPerPass : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
