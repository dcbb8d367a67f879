// Pool allocator against glibc malloc: random churn over a live set, and a per-frame burst of small
// blocks. "Locked" variants take the memory lock as every engine allocation does; "class" variants
// round each size to its size class, as pooled strings and containers ask.
#include "core/Core_Memory.h"
#include "core/Core_System.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The framework's generator, so both sides see the same sequence of sizes and slots.
struct Lcg {
    std::uint32_t state;
    int Next()
    {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 32767);
    }
};

struct PoolSide {
    static void* Allocate(std::size_t size) { return Core::PoolAllocator::GetInstance().Allocate(size); }
    static void Free(void* block, std::size_t size) { Core::PoolAllocator::GetInstance().Free(block, size); }
};
// The path of pooled strings and containers: each size rounded up to its size class.
struct PoolClassSide {
    static void* Allocate(std::size_t size)
    {
        return Core::PoolAllocator::GetInstance().Allocate(Core::PoolAllocator::SizeClassOf(size));
    }
    static void Free(void* block, std::size_t size)
    {
        Core::PoolAllocator::GetInstance().Free(block, Core::PoolAllocator::SizeClassOf(size));
    }
};
struct MallocSide {
    static void* Allocate(std::size_t size) { return std::malloc(size); }
    static void Free(void* block, std::size_t) { std::free(block); }
};

template <typename Side, bool Locked>
void Churn(benchmark::State& state)
{
    const std::size_t live = static_cast<std::size_t>(state.range(0));
    std::unique_ptr<Core::System> core;
    if (Locked)
        core = std::make_unique<Core::System>();
    Lcg random{1};
    std::vector<void*> blocks(live);
    std::vector<std::size_t> sizes(live);
    for (std::size_t i = 0; i < live; ++i) {
        sizes[i] = 8 + static_cast<std::size_t>(random.Next() % 249);
        blocks[i] = Side::Allocate(sizes[i]);
    }
    for (auto _ : state) {
        const std::size_t slot = static_cast<std::size_t>(random.Next() * 32768 + random.Next()) % live;
        if (Locked)
            Core::LockMemory();
        Side::Free(blocks[slot], sizes[slot]);
        sizes[slot] = 8 + static_cast<std::size_t>(random.Next() % 249);
        blocks[slot] = Side::Allocate(sizes[slot]);
        if (Locked)
            Core::UnlockMemory();
        benchmark::DoNotOptimize(blocks[slot]);
    }
    for (std::size_t i = 0; i < live; ++i)
        Side::Free(blocks[i], sizes[i]);
    state.SetItemsProcessed(state.iterations() * 2);
}

template <typename Side, bool Locked>
void FrameBurst(benchmark::State& state)
{
    std::unique_ptr<Core::System> core;
    if (Locked)
        core = std::make_unique<Core::System>();
    constexpr int kBlocks = 10000;
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            if (Locked)
                Core::LockMemory();
            blocks[i] = Side::Allocate(16 + (i & 3) * 8);
            if (Locked)
                Core::UnlockMemory();
        }
        for (int i = 0; i < kBlocks; ++i) {
            if (Locked)
                Core::LockMemory();
            Side::Free(blocks[i], 16 + (i & 3) * 8);
            if (Locked)
                Core::UnlockMemory();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks * 2);
}

BENCHMARK_TEMPLATE(Churn, PoolSide, false)->Arg(1000)->Arg(100000)->Name("Churn/pool");
BENCHMARK_TEMPLATE(Churn, MallocSide, false)->Arg(1000)->Arg(100000)->Name("Churn/malloc");
BENCHMARK_TEMPLATE(Churn, PoolSide, true)->Arg(1000)->Arg(100000)->Name("Churn/pool_locked");
BENCHMARK_TEMPLATE(Churn, MallocSide, true)->Arg(1000)->Arg(100000)->Name("Churn/malloc_locked");
BENCHMARK_TEMPLATE(FrameBurst, PoolSide, false)->Name("Burst10k/pool");
BENCHMARK_TEMPLATE(FrameBurst, MallocSide, false)->Name("Burst10k/malloc");
BENCHMARK_TEMPLATE(FrameBurst, PoolSide, true)->Name("Burst10k/pool_locked");
BENCHMARK_TEMPLATE(FrameBurst, MallocSide, true)->Name("Burst10k/malloc_locked");
// Last: their pools (multiples of 16 bytes) are some of those the figures above use, and the churn
// leaves their free lists in random order.
BENCHMARK_TEMPLATE(Churn, PoolClassSide, false)->Arg(1000)->Arg(100000)->Name("Churn/pool_class");
BENCHMARK_TEMPLATE(Churn, PoolClassSide, true)->Arg(1000)->Arg(100000)->Name("Churn/pool_class_locked");

} // namespace

// Prints ns per operation for each pair and the pool/malloc ratio after the normal report.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    struct Collector : benchmark::ConsoleReporter {
        std::vector<std::pair<std::string, double>> rows;
        void ReportRuns(const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& run : runs) {
                auto it = run.counters.find("items_per_second");
                if (it != run.counters.end() && it->second.value > 0)
                    rows.emplace_back(run.benchmark_name(), 1e9 / it->second.value);
            }
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-40s %12s\n", "benchmark", "ns/op");
    for (const auto& [name, ns] : reporter.rows)
        std::printf("%-40s %12.2f\n", name.c_str(), ns);
    auto find = [&](const std::string& name) {
        for (const auto& [n, ns] : reporter.rows)
            if (n == name)
                return ns;
        return 0.0;
    };
    const char* cases[] = {"Churn/%s/1000", "Churn/%s/100000", "Burst10k/%s"};
    // Each pool side against the malloc side of the same locking; "_class" is the path of pooled
    // strings and containers (sizes rounded to their size classes).
    const struct {
        const char* pool;
        const char* heap;
    } sides[] = {{"pool", "malloc"}, {"pool_locked", "malloc_locked"}, {"pool_class", "malloc"},
        {"pool_class_locked", "malloc_locked"}};
    std::printf("\nratio malloc/pool (above 1: the pool is faster)\n");
    for (const char* pattern : cases) {
        for (const auto& side : sides) {
            char pool[64], heap[64];
            std::snprintf(pool, sizeof pool, pattern, side.pool);
            std::snprintf(heap, sizeof heap, pattern, side.heap);
            if (find(pool) > 0)
                std::printf("%-40s %8.2f\n", pool, find(heap) / find(pool));
        }
    }
    // Rows for tools/run-benchmarks.sh: figure, ours, peer or baseline, ratio.
    for (const char* pattern : cases) {
        for (const auto& side : sides) {
            char pool[64], heap[64];
            std::snprintf(pool, sizeof pool, pattern, side.pool);
            std::snprintf(heap, sizeof heap, pattern, side.heap);
            if (find(pool) > 0 && find(heap) > 0)
                std::printf("@row\t%s ns/op (ratio malloc/pool)\t%.2f\t%.2f malloc\t%.2f\n", pool, find(pool),
                            find(heap), find(heap) / find(pool));
        }
    }
    benchmark::Shutdown();
    return 0;
}
