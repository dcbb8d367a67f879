#include "core/Core_Memory.h"
#include "core/Core_Object.h"
#include "core/Core_System.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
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

namespace {

// A ledger that admits up to `limit` bytes.
class TestLedger final : public Core::AllocationLedger {
public:
    explicit TestLedger(std::size_t limit) : m_limit(limit) {}
    bool Admits(std::size_t bytes) const override { return GetCharged() + bytes <= m_limit; }

private:
    std::size_t m_limit;
};

} // namespace

// Every form's blocks are charged while a scope is open, and given back when freed, in any order
// and whenever: the ledger ends where it began, however many blocks it held at once.
TEST(Memory, BlocksAreChargedWhereTheyAreAllocatedAndGivenBackWhenFreed)
{
    TestLedger ledger(std::size_t{1} << 30);
    const std::size_t blocksBefore = Core::GetChargedBlockCount();
    std::vector<std::string*> strings;
    std::vector<Core::Object*> objects;
    std::vector<void*> pooled;
    std::vector<std::vector<int, Core::PoolStlAllocator<int>>> containers;
    strings.reserve(5000);
    objects.reserve(5000);
    pooled.reserve(5000);
    containers.reserve(100);
    {
        const Core::ChargeAllocations scope(&ledger);
        EXPECT_EQ(Core::GetAllocationChargeTarget(), &ledger);
        for (int i = 0; i < 5000; ++i) {
            strings.push_back(new std::string(static_cast<std::size_t>(32 + i % 700), 'x'));
            objects.push_back(Core::Object::Create());
            objects.back()->AddReference();
            pooled.push_back(Core::PoolAllocator::AllocateLocked(static_cast<std::size_t>(8 + i % 300)));
        }
        containers.resize(100);
        for (auto& container : containers)
            container.resize(1000);
        {
            // A scope of its own charges nothing.
            const Core::ChargeAllocations none(nullptr);
            const std::size_t charged = ledger.GetCharged();
            delete new std::string(1000, 'y');
            auto* kept = new std::string(1000, 'z');
            EXPECT_EQ(ledger.GetCharged(), charged);
            delete kept;
        }
    }
    EXPECT_EQ(Core::GetAllocationChargeTarget(), nullptr);
    EXPECT_GT(ledger.GetCharged(), 5000u * (32 + 8 + sizeof(Core::Object)));
    // Freed outside the scope, every other one first, then the rest backwards.
    for (std::size_t i = 0; i < strings.size(); i += 2) {
        delete strings[i];
        Core::ReleaseReference(objects[i]);
        Core::PoolAllocator::FreeLocked(pooled[i], 8 + i % 300);
    }
    for (std::size_t i = strings.size(); i-- > 0;) {
        if (i % 2 == 0)
            continue;
        delete strings[i];
        Core::ReleaseReference(objects[i]);
        Core::PoolAllocator::FreeLocked(pooled[i], 8 + i % 300);
    }
    containers.clear();
    EXPECT_EQ(ledger.GetCharged(), 0u);
    EXPECT_EQ(Core::GetChargedBlockCount(), blocksBefore);
}

// A block the target does not admit is not allocated: global new throws, the pools' own form gives
// null, and nothing is charged for it.
TEST(Memory, ABlockTheLedgerDoesNotAdmitIsRefused)
{
    TestLedger ledger(4096);
    const Core::ChargeAllocations scope(&ledger);
    std::string* fits = new std::string(1000, 'x');
    EXPECT_THROW((void)new std::string(8000, 'x'), std::bad_alloc);
    EXPECT_EQ(Core::PoolAllocator::AllocateLocked(8000), nullptr);
    const std::size_t charged = ledger.GetCharged();
    EXPECT_GT(charged, 1000u);
    delete fits;
    EXPECT_EQ(ledger.GetCharged(), 0u);
}

// An object's class operators charge its block (the object, its 16-byte size header and the
// charge's header) and give it back exactly, whichever thread frees it.
TEST(Memory, ObjectsAreChargedExactlyAndGivenBackOnAnyThread)
{
    const Core::System core;
    TestLedger ledger(std::size_t{1} << 30);
    const std::size_t blocksBefore = Core::GetChargedBlockCount();
    std::vector<Core::Object*> objects;
    objects.reserve(1000);
    {
        const Core::ChargeAllocations scope(&ledger);
        for (int i = 0; i < 1000; ++i) {
            objects.push_back(VW_NEW(Core_Memory_test) Core::Object());
            objects.back()->AddReference();
        }
    }
    const std::size_t charge = sizeof(Core::Object) + 16 + Core::MemoryDetail::kBlockOverhead;
    EXPECT_EQ(ledger.GetCharged(), 1000 * charge);
    EXPECT_EQ(Core::GetChargedBlockCount(), blocksBefore + 1000);
    std::thread([&] {
        for (std::size_t i = 0; i < objects.size(); i += 2)
            Core::ReleaseReference(objects[i]);
    }).join();
    EXPECT_EQ(ledger.GetCharged(), 500 * charge);
    for (std::size_t i = 1; i < objects.size(); i += 2)
        Core::ReleaseReference(objects[i]);
    EXPECT_EQ(ledger.GetCharged(), 0u);
    EXPECT_EQ(Core::GetChargedBlockCount(), blocksBefore);
}
