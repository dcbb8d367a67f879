#include "core/Core_Memory.h"
#include "core/Core_Object.h"
#include "core/Core_System.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

// Allocation failure must reach the allocator's own error path under AddressSanitizer too, whatever
// options the environment gives.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

TEST(Memory, NothrowAndAlignedFormsPairWithTheirDeletes)
{
    int* plain = new (std::nothrow) int(4);
    ASSERT_NE(plain, nullptr);
    delete plain;
    struct alignas(64) Wide {
        char bytes[100];
    };
    Wide* wide = new Wide();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
    delete wide;
    Wide* many = new Wide[3];
    delete[] many;
}

#ifndef VW_POOL_MALLOC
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
#endif

TEST(Memory, FailureThrowsBadAllocation)
{
    try {
        std::vector<char, Core::PoolStlAllocator<char>> huge;
        huge.reserve(std::numeric_limits<std::size_t>::max() / 2);
        FAIL() << "expected an allocation failure";
    } catch (const std::bad_alloc& error) {
        EXPECT_STREQ(error.what(), "bad allocation");
    }
    try {
        Core::ThrowBadAllocation();
    } catch (const Core::BadAllocation& error) {
        EXPECT_STREQ(error.what(), "bad allocation");
    }
}

TEST(Memory, PooledContainersWork)
{
    std::basic_string<char, std::char_traits<char>, Core::PoolStlAllocator<char>> text("pooled string that is long");
    text += " enough to leave the small buffer";
    EXPECT_EQ(text.size(), 59u);
    std::vector<int, Core::PoolStlAllocator<int>> numbers(1000, 7);
    EXPECT_EQ(numbers[999], 7);
}

TEST(Memory, AllocationWorksBeforeAndAfterCoreStartUp)
{
    EXPECT_EQ(Core::System::GetLiveCount(), 0);
    EXPECT_FALSE(Core::IsMemoryLockEngaged());
    delete new int(1);
    {
        Core::System core;
        EXPECT_TRUE(Core::IsMemoryLockEngaged());
        delete new int(2);
        Core::Ptr<Core::Object> object(Core::Object::Create());
    }
    EXPECT_FALSE(Core::IsMemoryLockEngaged());
    delete new int(3);
}

} // namespace
