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

// The pools themselves are tested in tests/core/pools, whose program builds them in every tree.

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
