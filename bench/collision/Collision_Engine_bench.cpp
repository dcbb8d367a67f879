// The collision pass over N moving 10 x 10 boxes in one layer, against two Chipmunk 7 figures on
// the same boxes in the same run:
// - its spatial hash alone finding the overlapping pairs (a bare broad phase: no narrow phase, no
//   results written, so it is a floor rather than a like-for-like peer);
// - its full collision step (cpSpaceStep over a space with one box shape per body, spatial hash,
//   narrow phase and arbiters): the shapes are sensors and the bodies are placed each frame, so
//   the boxes move exactly as ours and no contact is solved. This is the comparable figure.
// The engine's set-up time and its memory per object (heap bytes from mallinfo2) are printed too.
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
// Chipmunk's full step counts the pairs whose box shapes intersect at the new positions.
#include <benchmark/benchmark.h>

#include <chipmunk/chipmunk.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "collision/Collision_Engine.h"
#include "core/Core_File.h"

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
    double setUpMs = 0.0;
    double bytesPerObject = 0.0;
    double bytesPerObjectAfterPass = 0.0;
};
std::map<int, Summary> g_engine;
std::map<int, Summary> g_chipmunk;
std::map<int, Summary> g_chipmunkStep;

double HeapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// The engine's side: one layer, one dynamic object per box with a 10 x 10 bounding rectangle.
struct EngineBoxes {
    explicit EngineBoxes(const Scene& scene)
    {
        engine.Reset();
        engine.AddLayer();
        engine.SetLayerCollisionProperties(0, Math::Point2D(0, 0), static_cast<std::int32_t>(scene.side),
                                           static_cast<std::int32_t>(scene.side), 50);
        auto* animation = new CollisionAnimation();
        auto* frame = new CollisionFrame();
        frame->SetBoundingRectangle(KelRect(kHalf, -kHalf, kHalf, -kHalf), true);
        animation->AddCollisionFrame(frame);
        actor.AddCollisionAnimation(animation);
        for (const Box& box : scene.boxes) {
            auto* object = new DynamicObject();
            object->SetCanCollid(0, true);
            object->AddCollisionData(&actor, 0, 0);
            ids.push_back(engine.AddObject(object, 0, Math::Point2D(box.x, box.y)));
            engine.GetDynamicObject(ids.back())->ResetOldPositionAndOrientation();
        }
    }

    // Moves the boxes one frame and runs the collision pass.
    void Pass(Scene& scene)
    {
        scene.Step();
        for (std::size_t i = 0; i < ids.size(); ++i)
            engine.SetObjectPosition(ids[i], Math::Point2D(scene.boxes[i].x, scene.boxes[i].y));
        engine.Update(1.0f / 60.0f);
    }

    CollisionEngine engine;
    CollisionActor actor;
    std::vector<CollisionId> ids;
};

// What the pass finds, independent of timing: over a fixed number of passes, the number of
// rectangle records and FNV-1a over every object's records (partner id and overlap), and over the
// saves of every object's results after the last pass. A change to how results are stored must
// leave all three as they were.
void PrintPairDigest(int n, int passes)
{
    Scene scene(n);
    EngineBoxes boxes(scene);
    std::uint64_t pairHash = 1469598103934665603ull;
    auto mix = [](std::uint64_t& hash, const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 1099511628211ull;
        }
    };
    long records = 0;
    for (int pass = 0; pass < passes; ++pass) {
        boxes.Pass(scene);
        for (CollisionId id : boxes.ids) {
            const CollisionResults& results = *boxes.engine.GetDynamicObjectResults(id);
            for (std::int32_t r = 0; r < results.GetRectanglesNumber(); ++r) {
                const BRECT_C& record = results.rectangleResults[static_cast<std::size_t>(r)];
                mix(pairHash, &id, sizeof id);
                mix(pairHash, &record.id, sizeof record.id);
                const KelRect& overlap = record.rectangleIntersection;
                for (float edge : {overlap.top, overlap.left, overlap.right, overlap.bottom})
                    mix(pairHash, &edge, sizeof edge);
                ++records;
            }
        }
    }
    std::uint64_t saveHash = 1469598103934665603ull;
    long saveBytes = 0;
    for (CollisionId id : boxes.ids) {
        Core::MemoryFile file;
        boxes.engine.GetDynamicObjectResults(id)->Save(file);
        mix(saveHash, file.GetBuffer().GetData(), static_cast<std::size_t>(file.GetBuffer().GetSize()));
        saveBytes += file.GetBuffer().GetSize();
    }
    std::printf("%d boxes, %d passes: %ld rectangle records, records digest %016llx, saves %ld bytes digest %016llx\n", n,
                passes, records, static_cast<unsigned long long>(pairHash), saveBytes,
                static_cast<unsigned long long>(saveHash));
    std::printf("@row\tcollision %d boxes, %d passes: records (digest); saved bytes (digest)\t%ld (%016llx)\t%ld (%016llx)\t-\n",
                n, passes, records, static_cast<unsigned long long>(pairHash), saveBytes,
                static_cast<unsigned long long>(saveHash));
}

void BM_CollisionEngine(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Scene scene(n);
    const double heapBefore = HeapBytesInUse();
    const auto setUpStart = std::chrono::steady_clock::now();
    EngineBoxes boxes(scene);
    CollisionEngine& engine = boxes.engine;
    const std::vector<CollisionId>& ids = boxes.ids;
    Summary& summary = g_engine[n];
    // The benchmark calls this function several times; only the first call sees empty pools (they
    // keep their blocks for reuse), so the largest heap figure is the true one.
    summary.setUpMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - setUpStart).count();
    summary.bytesPerObject = std::max(summary.bytesPerObject, (HeapBytesInUse() - heapBefore) / n);
    bool firstPass = true;
    double pairs = 0.0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        boxes.Pass(scene);
        state.PauseTiming();
        int records = 0;
        for (CollisionId id : ids)
            records += engine.GetDynamicObjectResults(id)->GetRectanglesNumber();
        pairs += records / 2.0;
        ++passes;
        if (firstPass)
            summary.bytesPerObjectAfterPass =
                std::max(summary.bytesPerObjectAfterPass, (HeapBytesInUse() - heapBefore) / n);
        firstPass = false;
        state.ResumeTiming();
    }
    state.counters["pairs"] = pairs / static_cast<double>(passes);
    state.counters["bytes_per_object"] = summary.bytesPerObjectAfterPass;
    summary.pairsPerPass = pairs / static_cast<double>(passes);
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

// Counts the pairs of the step; returning true keeps Chipmunk's normal handling (a sensor pair
// is never solved).
cpBool CountArbiter(cpArbiter*, cpSpace*, cpDataPointer data)
{
    ++*static_cast<int*>(data);
    return cpTrue;
}

void BM_ChipmunkFullStep(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Scene scene(n);
    cpSpace* space = cpSpaceNew();
    cpSpaceUseSpatialHash(space, 2.0 * kHalf, 10 * n);
    std::vector<cpBody*> bodies;
    std::vector<cpShape*> shapes;
    for (const Box& box : scene.boxes) {
        cpBody* body = cpSpaceAddBody(space, cpBodyNew(1.0, cpMomentForBox(1.0, 2.0 * kHalf, 2.0 * kHalf)));
        cpBodySetPosition(body, cpv(box.x, box.y));
        cpShape* shape = cpSpaceAddShape(space, cpBoxShapeNew(body, 2.0 * kHalf, 2.0 * kHalf, 0.0));
        cpShapeSetSensor(shape, cpTrue);
        bodies.push_back(body);
        shapes.push_back(shape);
    }
    int stepPairs = 0;
    cpCollisionHandler* handler = cpSpaceAddDefaultCollisionHandler(space);
    handler->preSolveFunc = CountArbiter;
    handler->userData = &stepPairs;
    double pairs = 0.0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        scene.Step();
        for (std::size_t i = 0; i < bodies.size(); ++i)
            cpBodySetPosition(bodies[i], cpv(scene.boxes[i].x, scene.boxes[i].y));
        stepPairs = 0;
        cpSpaceStep(space, 1.0 / 60.0);
        pairs += stepPairs;
        ++passes;
    }
    for (cpShape* shape : shapes) {
        cpSpaceRemoveShape(space, shape);
        cpShapeFree(shape);
    }
    for (cpBody* body : bodies) {
        cpSpaceRemoveBody(space, body);
        cpBodyFree(body);
    }
    cpSpaceFree(space);
    state.counters["pairs"] = pairs / static_cast<double>(passes);
    g_chipmunkStep[n].pairsPerPass = pairs / static_cast<double>(passes);
}

BENCHMARK(BM_CollisionEngine)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChipmunkSpaceHash)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChipmunkFullStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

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
            if (name.rfind("BM_CollisionEngine", 0) == 0)
                g_engine[n].msPerPass = ms;
            else if (name.rfind("BM_ChipmunkFullStep", 0) == 0)
                g_chipmunkStep[n].msPerPass = ms;
            else
                g_chipmunk[n].msPerPass = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    PrintPairDigest(1000, 60);
    PrintPairDigest(10000, 20);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%8s %11s %11s %11s %9s %9s %9s %13s %13s\n", "boxes", "engine ms", "cp step ms",
                "cp hash ms", "pairs", "cp step", "cp hash", "engine/step", "engine/hash");
    for (const auto& [n, engine] : g_engine) {
        const Summary hash = g_chipmunk[n];
        const Summary step = g_chipmunkStep[n];
        std::printf("%8d %11.3f %11.3f %11.3f %9.1f %9.1f %9.1f %13.2f %13.2f\n", n, engine.msPerPass, step.msPerPass,
                    hash.msPerPass, engine.pairsPerPass, step.pairsPerPass, hash.pairsPerPass,
                    step.msPerPass > 0.0 ? engine.msPerPass / step.msPerPass : 0.0,
                    hash.msPerPass > 0.0 ? engine.msPerPass / hash.msPerPass : 0.0);
    }
    // Rows for tools/run-benchmarks.sh: figure, ours, peer or baseline, ratio.
    for (const auto& [n, engine] : g_engine) {
        const Summary hash = g_chipmunk[n];
        const Summary step = g_chipmunkStep[n];
        if (step.msPerPass > 0.0)
            std::printf("@row\tcollision pass %d boxes ms (ours/Chipmunk full step)\t%.3f (%.0f pairs)\t%.3f (%.0f pairs)\t%.2f\n",
                        n, engine.msPerPass, engine.pairsPerPass, step.msPerPass, step.pairsPerPass,
                        engine.msPerPass / step.msPerPass);
        if (hash.msPerPass > 0.0)
            std::printf("@row\tcollision pass %d boxes ms (ours/Chipmunk hash only)\t%.3f\t%.3f (%.0f pairs)\t%.2f\n", n,
                        engine.msPerPass, hash.msPerPass, hash.pairsPerPass, engine.msPerPass / hash.msPerPass);
        std::printf("@row\tcollision %d boxes heap bytes per object after a pass\t%.0f\t-\t-\n", n,
                    engine.bytesPerObjectAfterPass);
        std::printf("@row\tcollision %d boxes set-up ms\t%.3f\t-\t-\n", n, engine.setUpMs);
    }
    for (const auto& [n, engine] : g_engine)
        std::printf("%d boxes: engine set-up %.3f ms, heap per object %.0f bytes after set-up, %.0f after the first pass\n",
                    n, engine.setUpMs, engine.bytesPerObject, engine.bytesPerObjectAfterPass);
    benchmark::Shutdown();
    return 0;
}
