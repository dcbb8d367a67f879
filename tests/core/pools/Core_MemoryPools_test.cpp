// The pool allocator itself, in a program that builds it in every tree (the sanitizer trees too,
// where the engine's pools go straight to malloc): one free list per exact size, refills of 256
// elements, last released first handed out, and elements of odd sizes.
#include "core/Core_Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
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

} // namespace
