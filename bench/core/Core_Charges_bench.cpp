// What a block costs, allocated and freed by each allocation form, with nothing charged and with
// 1,000,000 blocks charged to a ledger elsewhere (64 MiB of small blocks, as a script's ledger holds
// at its default limit): global new and delete, the pools' locked exact-size and size-class forms,
// a pooled string, and an object's class operators, each on a block nobody charges; and a block
// charged and given back, with as many others charged. Each pair is one call of a function of its
// own, so that callgrind gives its instructions, one benchmark a run:
//   valgrind --tool=callgrind bench_core_charges --benchmark_min_time=0.2 --benchmark_filter='^PoolLocked/0$'
// then the inclusive instructions of the calls of its `Round...` function over their number.
// Prints the time with the blocks charged elsewhere over the time with none, for each form.
#include "Bench_Support.h"
#include "core/Core_Memory.h"
#include "core/Core_Object.h"
#include "core/Core_String.h"
#include "core/Core_System.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlockBytes = 48;

class OpenLedger final : public Core::AllocationLedger {
public:
    bool Admits(std::size_t) const override { return true; }
};

OpenLedger g_ledger;

// Blocks of kBlockBytes charged to g_ledger while it lives, a third each from global new, the pools'
// locked exact-size form and their size-class form.
class ChargedElsewhere {
public:
    explicit ChargedElsewhere(std::size_t count)
    {
        m_blocks.reserve(count);
        const Core::ChargeAllocations scope(&g_ledger);
        for (std::size_t i = 0; i < count; ++i) {
            switch (i % 3) {
            case 0: m_blocks.push_back(::operator new(kBlockBytes)); break;
            case 1: m_blocks.push_back(Core::PoolAllocator::AllocateLocked(kBlockBytes)); break;
            default: m_blocks.push_back(Core::PoolAllocator::AllocateClassLocked(kBlockBytes)); break;
            }
        }
    }
    ~ChargedElsewhere()
    {
        for (std::size_t i = 0; i < m_blocks.size(); ++i) {
            switch (i % 3) {
            case 0: ::operator delete(m_blocks[i]); break;
            case 1: Core::PoolAllocator::FreeLocked(m_blocks[i], kBlockBytes); break;
            default: Core::PoolAllocator::FreeClassLocked(m_blocks[i], kBlockBytes); break;
            }
        }
    }
    ChargedElsewhere(const ChargedElsewhere&) = delete;
    ChargedElsewhere& operator=(const ChargedElsewhere&) = delete;

private:
    std::vector<void*> m_blocks;
};

// The size of each round's block, as the program's callers ask: one the compiler does not know.
volatile std::size_t g_blockBytes = kBlockBytes;

std::size_t BlockBytes()
{
    return g_blockBytes;
}

[[gnu::noinline]] void RoundGlobalNew()
{
    void* block = ::operator new(BlockBytes());
    benchmark::DoNotOptimize(block);
    ::operator delete(block);
}

[[gnu::noinline]] void RoundPoolLocked()
{
    const std::size_t size = BlockBytes();
    void* block = Core::PoolAllocator::AllocateLocked(size);
    benchmark::DoNotOptimize(block);
    Core::PoolAllocator::FreeLocked(block, size);
}

[[gnu::noinline]] void RoundPoolClassLocked()
{
    const std::size_t size = BlockBytes();
    void* block = Core::PoolAllocator::AllocateClassLocked(size);
    benchmark::DoNotOptimize(block);
    Core::PoolAllocator::FreeClassLocked(block, size);
}

[[gnu::noinline]] void RoundPooledString()
{
    Core::String text(BlockBytes() - 8, 's');
    benchmark::DoNotOptimize(text.data());
}

[[gnu::noinline]] void RoundObject()
{
    Core::Ptr<Core::Object> object(Core::Object::Create());
    benchmark::DoNotOptimize(object.Get());
}

// A block charged to the ledger and given back.
[[gnu::noinline]] void RoundCharged()
{
    const Core::ChargeAllocations scope(&g_ledger);
    void* block = ::operator new(BlockBytes());
    benchmark::DoNotOptimize(block);
    ::operator delete(block);
}

template <void (*Round)()>
void BM_Form(benchmark::State& state)
{
    const Core::System core;
    const ChargedElsewhere charged(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        Round();
    state.SetItemsProcessed(state.iterations());
}

const char* const kForms[] = {"GlobalNew", "PoolLocked", "PoolClassLocked", "PooledString", "Object", "Charged"};

BENCHMARK_TEMPLATE(BM_Form, RoundGlobalNew)->Name("GlobalNew")->Arg(0)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_Form, RoundPoolLocked)->Name("PoolLocked")->Arg(0)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_Form, RoundPoolClassLocked)->Name("PoolClassLocked")->Arg(0)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_Form, RoundPooledString)->Name("PooledString")->Arg(0)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_Form, RoundObject)->Name("Object")->Arg(0)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_Form, RoundCharged)->Name("Charged")->Arg(0)->Arg(1000000);

} // namespace

int main(int argc, char** argv)
{
    return Bench::RunWithSummary(argc, argv, [](const Bench::Times& times) {
        std::printf("\ntime with 1,000,000 blocks charged elsewhere over the time with none\n");
        for (const char* form : kForms) {
            double loaded = 0, empty = 0;
            if (Bench::BothRan(times, std::string(form) + "/1000000", std::string(form) + "/0", loaded, empty))
                std::printf("%-20s %8.3f\n", form, loaded / empty);
        }
    });
}
