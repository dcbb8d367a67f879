// The pool allocator itself, in a program that builds it in every tree (the sanitizer trees too,
// where the engine's pools go straight to malloc): one free list per exact size, refills of 256
// elements, last released first handed out, and elements of odd sizes; the size classes of pooled
// strings and containers, and what the pools keep after strings and vectors of every size.
#include "core/Core_Memory.h"
#include "core/Core_String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef VW_POOL_MALLOC
#error "the pools' tests must build the pools (tests/core/pools/CMakeLists.txt drops VW_POOL_MALLOC)"
#endif

namespace {

TEST(PoolAllocator, SmallSizesHaveTheirOwnPools)
{
    auto& pools = Core::PoolAllocator::GetInstance();
    Core::LockMemory();
    // Four distinct sizes, four distinct pools, each refilled with one block of 256 elements.
    std::vector<void*> blocks;
    for (std::size_t size : {1u, 2u, 3u, 5u}) {
        const std::size_t before = pools.GetBlockCount(size);
        void* block = pools.Allocate(size);
        blocks.push_back(block);
        if (before == 0) {
            EXPECT_EQ(pools.GetBlockCount(size), 1u) << size;
        }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
        pools.Free(blocks[i], std::vector<std::size_t>{1, 2, 3, 5}[i]);
    Core::UnlockMemory();
}

TEST(PoolAllocator, LargestPooledSizeAndFirstHeapSize)
{
    auto& pools = Core::PoolAllocator::GetInstance();
    void* pooled = pools.Allocate(4095);
    EXPECT_GE(pools.GetBlockCount(4095), 1u);
    void* heap = pools.Allocate(4096);
    EXPECT_EQ(pools.GetBlockCount(4096), 0u);
    std::memset(heap, 0xAB, 4096);
    pools.Free(heap, 4096);
    pools.Free(pooled, 4095);
}

TEST(PoolAllocator, The257thAllocationRefillsAndReleaseKeepsBothBlocks)
{
    auto& pools = Core::PoolAllocator::GetInstance();
    const std::size_t size = 1234; // a size no other test or library uses
    ASSERT_EQ(pools.GetBlockCount(size), 0u);
    std::vector<void*> blocks;
    for (int i = 0; i < 256; ++i)
        blocks.push_back(pools.Allocate(size));
    EXPECT_EQ(pools.GetBlockCount(size), 1u);
    EXPECT_EQ(pools.GetFreeCount(size), 0u);
    blocks.push_back(pools.Allocate(size));
    EXPECT_EQ(pools.GetBlockCount(size), 2u);
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), 257u);
    for (void* block : blocks)
        pools.Free(block, size);
    EXPECT_EQ(pools.GetBlockCount(size), 2u);
    EXPECT_EQ(pools.GetFreeCount(size), 512u);
}

TEST(PoolAllocator, LastReleasedIsFirstHandedOut)
{
    auto& pools = Core::PoolAllocator::GetInstance();
    void* a = pools.Allocate(77);
    void* b = pools.Allocate(77);
    pools.Free(a, 77);
    EXPECT_EQ(pools.Allocate(77), a);
    pools.Free(b, 77);
    pools.Free(a, 77);
}

// An element of an odd size lies at any address, and a free one still holds the link to the next:
// the pool keeps one element per exact size, threads and walks its free list and hands out whole
// elements that do not overlap. Under UndefinedBehaviorSanitizer this also shows that no link is
// read or written through a misaligned pointer.
TEST(PoolAllocator, OddSizesKeepTheirExactElements)
{
    auto& pools = Core::PoolAllocator::GetInstance();
    const struct {
        std::size_t size;
        std::size_t spacing; // between neighbouring elements of one block
    } cases[] = {{1, sizeof(void*)}, {3, sizeof(void*)}, {31, 31}, {33, 33}, {4093, 4093}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Whatever the pool holds already is taken first, so that the next 300 come from two new
        // blocks, the first 256 in address order.
        std::vector<void*> held;
        for (std::size_t free = pools.GetFreeCount(c.size); free > 0; --free)
            held.push_back(pools.Allocate(c.size));
        ASSERT_EQ(pools.GetFreeCount(c.size), 0u);
        const std::size_t blocksBefore = pools.GetBlockCount(c.size);
        std::vector<unsigned char*> elements;
        for (int i = 0; i < 300; ++i)
            elements.push_back(static_cast<unsigned char*>(pools.Allocate(c.size)));
        EXPECT_EQ(pools.GetBlockCount(c.size), blocksBefore + 2);
        for (std::size_t i = 1; i < 256; ++i)
            ASSERT_EQ(elements[i] - elements[i - 1], static_cast<std::ptrdiff_t>(c.spacing)) << i;
        // Every byte of every element is the caller's: fill each whole, then find each intact.
        for (std::size_t i = 0; i < elements.size(); ++i)
            std::memset(elements[i], static_cast<int>(i & 0xFF), c.size);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const unsigned char mark = static_cast<unsigned char>(i & 0xFF);
            const unsigned char* changed =
                std::find_if(elements[i], elements[i] + c.size, [&](unsigned char byte) { return byte != mark; });
            ASSERT_EQ(changed - elements[i], static_cast<std::ptrdiff_t>(c.size)) << "element " << i;
        }
        for (unsigned char* element : elements)
            pools.Free(element, c.size);
        for (void* element : held)
            pools.Free(element, c.size);
        EXPECT_EQ(pools.GetFreeCount(c.size), held.size() + 512);
        // Handed out again, the free list gives every element once, without a refill.
        std::set<void*> again;
        for (std::size_t i = 0; i < held.size() + 512; ++i)
            again.insert(pools.Allocate(c.size));
        EXPECT_EQ(again.size(), held.size() + 512);
        EXPECT_EQ(pools.GetBlockCount(c.size), blocksBefore + 2);
        for (void* element : again)
            pools.Free(element, c.size);
    }
}

// What the pools hold, from their blocks: 256 elements of every size's block, each element at least
// pointer-sized.
std::size_t HeldBytesByBlocks()
{
    const auto& pools = Core::PoolAllocator::GetInstance();
    std::size_t held = 0;
    for (std::size_t size = 0; size <= Core::PoolAllocator::kMaxPooledSize; ++size)
        held += pools.GetBlockCount(size) * Core::PoolAllocator::kElementsPerBlock * std::max(size, sizeof(void*));
    return held;
}

// Strings, wide strings and pooled vectors of every size a pool serves, each made and freed as text
// read from outside would be, leave the pools holding a few MiB more: 256 elements of each of the
// size classes (5.625 MiB), not 256 of every size (2.1 GB). Checked after every size, so a pool
// table that keeps every size fails within the first few hundred.
TEST(PoolAllocator, StringsAndVectorsOfEverySizeLeaveThePoolsHoldingAFewMiB)
{
    constexpr std::size_t kBound = 6u << 20;
    const std::size_t before = HeldBytesByBlocks();
    using Bytes = std::vector<std::uint8_t, Core::PoolStlAllocator<std::uint8_t>>;
    using Numbers = std::vector<std::int32_t, Core::PoolStlAllocator<std::int32_t>>;
    for (std::size_t size = 1; size <= Core::PoolAllocator::kMaxPooledSize; ++size) {
        {
            // A string of size bytes asks for size + 1; one grown a byte at a time asks for its
            // doubling capacities.
            Core::String text(size, 't');
            Core::String grown;
            for (std::size_t i = 0; i < size; ++i)
                grown.push_back('g');
            EXPECT_EQ(text.size() + grown.size(), 2 * size);
            Core::WideString wide(size / 2, u'w');
            Bytes bytes(size, 0xB7);
            Numbers numbers(size / 4 + 1, 7);
            Core::String copy(text);
            copy.append("xyz");
            copy.shrink_to_fit();
            EXPECT_EQ(copy.size(), size + 3);
        }
        const std::size_t held = HeldBytesByBlocks();
        ASSERT_LE(held - before, kBound) << "after strings and vectors of " << size << " bytes";
    }
    const std::size_t grew = HeldBytesByBlocks() - before;
    std::printf("strings and vectors of every size from 1 to 4095 bytes: the pools grew %.3f MiB\n",
        static_cast<double>(grew) / 1048576.0);
    EXPECT_LE(grew, kBound);
}

// The pools' own count of what they hold is the sum over their blocks, and a refill adds one block.
TEST(PoolAllocator, HeldBytesCountEveryBlock)
{
    auto& pools = Core::PoolAllocator::GetInstance();
    EXPECT_EQ(pools.GetHeldBytes(), HeldBytesByBlocks());
    const std::size_t size = 2345; // a size no other test or library uses
    std::vector<void*> held;
    for (std::size_t free = pools.GetFreeCount(size); free > 0; --free)
        held.push_back(pools.Allocate(size));
    const std::size_t before = pools.GetHeldBytes();
    held.push_back(pools.Allocate(size));
    EXPECT_EQ(pools.GetHeldBytes(), before + 256 * size);
    EXPECT_EQ(pools.GetHeldBytes(), HeldBytesByBlocks());
    for (void* block : held)
        pools.Free(block, size);
    EXPECT_EQ(pools.GetHeldBytes(), before + 256 * size);
}

// Every size up to the largest class is served by a class at least as large, classes grow with the
// sizes, at most a quarter of a block above 256 bytes is waste, and there are 31 of them, each a
// multiple of 16 bytes (so pooled strings and vectors lie at 16-byte boundaries of the blocks).
TEST(PoolAllocator, SizeClassesOfPooledStringsAndContainers)
{
    using Pools = Core::PoolAllocator;
    std::set<std::size_t> classes;
    std::size_t previous = 0;
    for (std::size_t size = 0; size <= Pools::kLargestSizeClass; ++size) {
        const std::size_t rounded = Pools::SizeClassOf(size);
        ASSERT_GE(rounded, size);
        ASSERT_GE(rounded, previous) << size;
        ASSERT_EQ(rounded % 16, 0u) << size;
        ASSERT_LE(rounded, Pools::kLargestSizeClass);
        if (size > 256) {
            ASSERT_LE(4 * (rounded - size), rounded) << size;
        }
        ASSERT_EQ(Pools::SizeClassOf(rounded), rounded) << size;
        previous = rounded;
        classes.insert(rounded);
    }
    EXPECT_EQ(classes.size(), 31u);
    std::size_t kept = 0;
    for (std::size_t size : classes)
        kept += Pools::kElementsPerBlock * size;
    EXPECT_EQ(kept, 5898240u); // 5.625 MiB
    EXPECT_EQ(Pools::SizeClassOf(1), 16u);
    EXPECT_EQ(Pools::SizeClassOf(17), 32u);
    EXPECT_EQ(Pools::SizeClassOf(256), 256u);
    EXPECT_EQ(Pools::SizeClassOf(257), 320u);
    EXPECT_EQ(Pools::SizeClassOf(513), 640u);
    EXPECT_EQ(Pools::SizeClassOf(3073), 3584u);
}

// A pooled string's block comes from its class's pool and goes back to it: the element freed is the
// one handed out next for any size of that class; blocks past the largest class come from the heap.
TEST(PoolAllocator, PooledStringsTakeAndReturnTheirClassesElements)
{
    auto& pools = Core::PoolAllocator::GetInstance();
    const char* first;
    {
        Core::String text(300, 'a'); // 301 bytes: the class of 320
        first = text.data();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 16, 0u);
    }
    {
        Core::String text(318, 'b'); // 319 bytes: the same class
        EXPECT_EQ(text.data(), first);
    }
    const std::size_t freeBefore = pools.GetFreeCount(320);
    {
        std::vector<char, Core::PoolStlAllocator<char>> bytes(290);
        EXPECT_EQ(pools.GetFreeCount(320), freeBefore - 1);
    }
    EXPECT_EQ(pools.GetFreeCount(320), freeBefore);
    const std::size_t held = pools.GetHeldBytes();
    {
        Core::String text(4000, 'c'); // past the largest class: the C heap
        EXPECT_EQ(pools.GetHeldBytes(), held);
    }
    EXPECT_EQ(pools.GetBlockCount(4001), 0u);
}

// The bytes the process maps: the first figure of /proc/self/statm, in pages.
std::size_t MappedBytes()
{
    std::size_t pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%zu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

class OpenLedger final : public Core::AllocationLedger {
public:
    bool Admits(std::size_t) const override { return true; }
};

// Charged blocks made and freed over and over, as a charged copy made and freed in a loop, reuse
// their memory: after thirty rounds the process maps no more than after the first. A round holds
// 5,000 blocks, from global new and the pools' locked form in turn: nine in ten of up to 4,000
// bytes, one in ten of 32 to 40 KiB (past the sizes charged memory keeps in size classes).
TEST(ChargedMemory, BlocksMadeAndFreedInALoopReuseTheirMemory)
{
    constexpr std::size_t kBlocks = 5000;
    OpenLedger ledger;
    std::vector<void*> blocks(kBlocks);
    std::vector<std::size_t> sizes(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i)
        sizes[i] = i % 10 == 0 ? 32768 + i * 7919 % 8192 : 1 + i * 7919 % 4000;
    const std::size_t blocksBefore = Core::GetChargedBlockCount();
    std::size_t mappedAfterFirst = 0;
    for (int round = 0; round < 30; ++round) {
        {
            const Core::ChargeAllocations scope(&ledger);
            for (std::size_t i = 0; i < kBlocks; ++i)
                blocks[i] = i % 2 ? Core::PoolAllocator::AllocateLocked(sizes[i]) : ::operator new(sizes[i]);
        }
        ASSERT_EQ(Core::GetChargedBlockCount(), blocksBefore + kBlocks);
        for (std::size_t i = 0; i < kBlocks; ++i) {
            if (i % 2)
                Core::PoolAllocator::FreeLocked(blocks[i], sizes[i]);
            else
                ::operator delete(blocks[i]);
        }
        ASSERT_EQ(ledger.GetCharged(), 0u);
        if (round == 0)
            mappedAfterFirst = MappedBytes();
        else
            ASSERT_LE(MappedBytes(), mappedAfterFirst + (4u << 20)) << "round " << round;
    }
}

} // namespace
