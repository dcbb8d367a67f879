// Blocks charged to a ledger by every allocation form of core/Core_Memory.cpp, in two programs:
// test_core (the engine's build, whose uncharged blocks are malloc's under VW_POOL_MALLOC) and the
// pools' own program, which builds the real pools in every tree. A charged block is charged
// its bytes and its header, and given back exactly when freed, on its thread or another, with the
// memory lock engaged or not; a block nobody charged gives nothing back, however many are charged.
#include "core/Core_Memory.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

#if defined(VW_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

class Ledger final : public Core::AllocationLedger {
public:
    explicit Ledger(std::size_t limit = std::size_t{1} << 40) : m_limit(limit) {}
    bool Admits(std::size_t bytes) const override { return GetCharged() + bytes <= m_limit; }

private:
    std::size_t m_limit;
};

constexpr std::size_t kHeader = Core::MemoryDetail::kBlockOverhead;

// An allocation form: how it takes and gives back a block of `size` bytes, what a charged one is
// charged, and the alignment it promises.
struct Form {
    const char* name;
    void* (*allocate)(std::size_t size);
    void (*free)(void* block, std::size_t size);
    std::size_t (*charge)(std::size_t size);
    std::size_t alignment;

    // The form's block, or null when it is refused (thrown or returned).
    void* Allocate(std::size_t size) const
    {
        try {
            return allocate(size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
};

std::size_t BytesAndHeader(std::size_t size)
{
    return (size == 0 ? 1 : size) + kHeader;
}

std::size_t WideBytesAndHeader(std::size_t size)
{
    return ((size == 0 ? 1 : size) + 63) / 64 * 64 + kHeader;
}

const Form kForms[] = {
    {"global new", [](std::size_t size) { return ::operator new(size); },
        [](void* block, std::size_t) { ::operator delete(block); }, BytesAndHeader, 16},
    {"global new[] with sized delete[]", [](std::size_t size) { return ::operator new[](size); },
        [](void* block, std::size_t size) { ::operator delete[](block, size); }, BytesAndHeader, 16},
    {"nothrow new", [](std::size_t size) { return ::operator new(size, std::nothrow); },
        [](void* block, std::size_t) { ::operator delete(block, std::nothrow); }, BytesAndHeader, 16},
    {"tagged new", [](std::size_t size) { return operator new(size, "Test", 1); },
        [](void* block, std::size_t) { operator delete(block, "Test", 1); }, BytesAndHeader, 16},
    {"aligned new", [](std::size_t size) { return ::operator new(size, std::align_val_t{64}); },
        [](void* block, std::size_t size) { ::operator delete(block, size, std::align_val_t{64}); },
        WideBytesAndHeader, 64},
    {"pools' exact size", [](std::size_t size) { return Core::PoolAllocator::AllocateLocked(size); },
        [](void* block, std::size_t size) { Core::PoolAllocator::FreeLocked(block, size); }, BytesAndHeader, 1},
    {"pooled strings and containers",
        [](std::size_t size) { return static_cast<void*>(Core::PoolStlAllocator<char>().allocate(size)); },
        [](void* block, std::size_t size) {
            Core::PoolStlAllocator<char>().deallocate(static_cast<char*>(block), size);
        },
        BytesAndHeader, 1},
};

// The forms the blocks charged elsewhere come from: global new and the pools' two.
const std::size_t kElsewhereForms[] = {0, 5, 6};

// Small and large sizes, on both sides of 256 bytes, of the largest pooled size and of 32 KiB.
const std::size_t kSizes[] = {0, 1, 24, 240, 241, 3000, 4095, 4096, 32752, 32753, 100000, 1 << 20};

// Holds the memory lock engaged while it lives, as Core start-up does.
class EngagedLock {
public:
    EngagedLock() { Core::EngageMemoryLock(); }
    ~EngagedLock() { Core::DisengageMemoryLock(); }
    EngagedLock(const EngagedLock&) = delete;
    EngagedLock& operator=(const EngagedLock&) = delete;
};

// Every form's block of every size is charged its bytes and its header, is aligned as the form
// promises, holds its bytes, and is given back exactly: with the lock not engaged (one thread), and
// engaged, freed on another thread.
TEST(ChargedMemory, EveryFormChargesItsBlocksAndGivesThemBackExactly)
{
    for (const bool engaged : {false, true}) {
        std::optional<EngagedLock> lock;
        if (engaged)
            lock.emplace();
        for (const Form& form : kForms) {
            for (const std::size_t size : kSizes) {
                SCOPED_TRACE(testing::Message() << form.name << ", " << size << " bytes, lock engaged " << engaged);
                Ledger ledger;
                const std::size_t blocksBefore = Core::GetChargedBlockCount();
                void* first;
                void* second;
                {
                    const Core::ChargeAllocations scope(&ledger);
                    first = form.Allocate(size);
                    second = form.Allocate(size);
                }
                ASSERT_NE(first, nullptr);
                ASSERT_NE(second, nullptr);
                EXPECT_EQ(ledger.GetCharged(), 2 * form.charge(size));
                EXPECT_EQ(Core::GetChargedBlockCount(), blocksBefore + 2);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % form.alignment, 0u);
                std::memset(first, 0xC5, size);
                std::memset(second, 0x5C, size);
                form.free(first, size);
                EXPECT_EQ(ledger.GetCharged(), form.charge(size));
                if (engaged)
                    std::thread([&] { form.free(second, size); }).join();
                else
                    form.free(second, size);
                EXPECT_EQ(ledger.GetCharged(), 0u);
                EXPECT_EQ(Core::GetChargedBlockCount(), blocksBefore);
            }
        }
    }
}

// With 1,000,000 blocks charged to one ledger (a third of them from each of three forms), a block
// of any form nobody charged, made before or after them, gives nothing back when it is freed; one
// charged to another ledger gives back that ledger's charge alone.
TEST(ChargedMemory, AFreeOfABlockNobodyChargedGivesNothingBack)
{
    const EngagedLock lock;
    std::vector<void*> before;
    for (const Form& form : kForms)
        before.push_back(form.Allocate(48));
    Ledger elsewhere;
    Ledger other;
    constexpr std::size_t kCharged = 1000000;
    std::vector<void*> charged;
    charged.reserve(kCharged);
    {
        const Core::ChargeAllocations scope(&elsewhere);
        for (std::size_t i = 0; i < kCharged; ++i)
            charged.push_back(kForms[kElsewhereForms[i % 3]].Allocate(48));
    }
    const std::size_t charge = elsewhere.GetCharged();
    const std::size_t blocks = Core::GetChargedBlockCount();
    EXPECT_EQ(charge, kCharged * BytesAndHeader(48));
    for (std::size_t i = 0; i < std::size(kForms); ++i) {
        SCOPED_TRACE(kForms[i].name);
        void* after = kForms[i].Allocate(48);
        void* otherBlock;
        {
            const Core::ChargeAllocations scope(&other);
            otherBlock = kForms[i].Allocate(48);
        }
        kForms[i].free(before[i], 48);
        std::thread([&] { kForms[i].free(after, 48); }).join();
        EXPECT_EQ(elsewhere.GetCharged(), charge);
        EXPECT_EQ(Core::GetChargedBlockCount(), blocks + 1);
        kForms[i].free(otherBlock, 48);
        EXPECT_EQ(other.GetCharged(), 0u);
        EXPECT_EQ(elsewhere.GetCharged(), charge);
        EXPECT_EQ(Core::GetChargedBlockCount(), blocks);
    }
    for (std::size_t i = 0; i < kCharged; ++i)
        kForms[kElsewhereForms[i % 3]].free(charged[i], 48);
    EXPECT_EQ(elsewhere.GetCharged(), 0u);
    EXPECT_EQ(Core::GetChargedBlockCount(), blocks - kCharged);
}

// A block the ledger does not admit is not allocated, by any form, and nothing is charged for it;
// the ledger still admits what fits.
TEST(ChargedMemory, ABlockTheLedgerDoesNotAdmitIsRefusedByEveryForm)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        Ledger ledger(4096);
        const Core::ChargeAllocations scope(&ledger);
        EXPECT_EQ(form.Allocate(5000), nullptr);
        EXPECT_EQ(ledger.GetCharged(), 0u);
        void* fits = form.Allocate(1000);
        ASSERT_NE(fits, nullptr);
        EXPECT_EQ(ledger.GetCharged(), form.charge(1000));
        form.free(fits, 1000);
        EXPECT_EQ(ledger.GetCharged(), 0u);
    }
}

#if defined(VW_ADDRESS_SANITIZER)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Under AddressSanitizer a charged block's bytes are all that is addressable of it: a write one past
// its end (its size as the form rounds it), a write just before it (into its header) and a read
// after it is freed are each reported, for every form, whether the block is the C heap's or lies in
// charged memory of its own.
TEST(ChargedMemoryDeathTest, TheSanitizerSeesChargedBlocksMisused)
{
    if (!kAddressSanitizer)
        GTEST_SKIP() << "needs AddressSanitizer";
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const auto misuse = [&form](int which) {
            Ledger ledger;
            void* block;
            {
                const Core::ChargeAllocations scope(&ledger);
                block = form.Allocate(40);
            }
            volatile char* bytes = static_cast<char*>(block);
            if (which == 0)
                bytes[form.charge(40) - kHeader] = 1; // past the bytes the form gave (64 for aligned new)
            else if (which == 1)
                bytes[-1] = 1;
            else {
                form.free(block, 40);
                (void)bytes[0];
            }
        };
        EXPECT_DEATH(misuse(0), "use-after-poison|heap-buffer-overflow");
        EXPECT_DEATH(misuse(1), "use-after-poison");
        EXPECT_DEATH(misuse(2), "use-after-poison|heap-use-after-free");
    }
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Charged memory is one heap for every size: blocks of one size are charged 24 MiB and all freed,
// then those of the next size, through every size from 16 bytes to 4 MiB, as a script that cycles
// the lengths of what it makes does. The process stays resident within what is charged at once (and
// for the smallest blocks their headers) and a small reserve, maps no more than one cycle needs,
// and once everything is freed keeps at most the freed memory charged memory keeps before giving it
// back once trimmed.
TEST(ChargedMemory, FreedMemoryServesEverySizeAndGoesBackToTheSystem)
{
    if (Core::MemoryDetail::kChargedFromHeap)
        GTEST_SKIP() << "charged blocks are the C heap's in this build";
    const EngagedLock lock;
    Ledger ledger;
    constexpr std::size_t kFill = 24 * kMiB;
    std::vector<void*> blocks;
    blocks.assign(kFill / 16, nullptr);
    blocks.clear();
    const std::size_t residentBefore = TestSupport::ResidentBytes();
    std::size_t residentMost = residentBefore;
    std::size_t mappedMost = 0;
    for (std::size_t size = 16; size <= 4 * kMiB; size = size * 5 / 4 + 16) {
        SCOPED_TRACE(size);
        {
            const Core::ChargeAllocations scope(&ledger);
            while (ledger.GetCharged() < kFill) {
                void* block = ::operator new(size);
                std::memset(block, 0x5A, size);
                blocks.push_back(block);
            }
        }
        residentMost = std::max(residentMost, TestSupport::ResidentBytes());
        mappedMost = std::max(mappedMost, Core::GetChargedMemoryUse().mappedBytes);
        for (void* block : blocks)
            ::operator delete(block);
        blocks.clear();
        ASSERT_EQ(ledger.GetCharged(), 0u);
    }
    // Where the engine's work comes to a rest (the end of a script's run, a frame).
    Core::TrimChargedMemory();
    EXPECT_LE(residentMost, residentBefore + kFill * 3 / 2 + 16 * kMiB);
    // The largest sizes have mappings of their own; every other cycle fits in the same regions.
    EXPECT_LE(mappedMost, kFill * 3 / 2 + 32 * kMiB);
    EXPECT_LE(TestSupport::ResidentBytes(), residentBefore + 16 * kMiB);
    EXPECT_LE(Core::GetChargedMemoryUse().mappedBytes, 32 * kMiB);
}

// A block freed and another of its size taken in its place, over and over, as a script renames an
// object with a long name, makes no system call past the first ones, for every size up to the
// largest a region holds; a larger one maps and unmaps, as the C heap does.
TEST(ChargedMemory, ABlockReplacedOverAndOverMakesNoSystemCall)
{
    if (Core::MemoryDetail::kChargedFromHeap)
        GTEST_SKIP() << "charged blocks are the C heap's in this build";
    const EngagedLock lock;
    Ledger ledger;
    for (const std::size_t size : {std::size_t{100}, std::size_t{65536}, std::size_t{100000}, kMiB, 3 * kMiB}) {
        SCOPED_TRACE(size);
        const std::size_t callsBefore = Core::GetChargedMemoryUse().systemCalls;
        void* block = nullptr;
        for (int round = 0; round < 1000; ++round) {
            void* next;
            {
                const Core::ChargeAllocations scope(&ledger);
                next = ::operator new(size);
            }
            std::memset(next, round, size);
            ::operator delete(block);
            block = next;
        }
        ::operator delete(block);
        EXPECT_LE(Core::GetChargedMemoryUse().systemCalls - callsBefore, 10u);
        EXPECT_EQ(ledger.GetCharged(), 0u);
    }
}

// Freeing many small blocks at once, as a copy of many objects goes, keeps each for its size
// without a system call, however many there are; the next trim merges them all.
TEST(ChargedMemory, FreeingManySmallBlocksMakesNoSystemCall)
{
    if (Core::MemoryDetail::kChargedFromHeap)
        GTEST_SKIP() << "charged blocks are the C heap's in this build";
    const EngagedLock lock;
    Ledger ledger;
    constexpr std::size_t kSizes[] = {24, 100, 200, 500};
    std::vector<void*> blocks(300000);
    {
        const Core::ChargeAllocations scope(&ledger);
        for (std::size_t i = 0; i < blocks.size(); ++i)
            blocks[i] = ::operator new(kSizes[i % std::size(kSizes)]);
    }
    const std::size_t callsBefore = Core::GetChargedMemoryUse().systemCalls;
    for (void* block : blocks)
        ::operator delete(block);
    EXPECT_EQ(Core::GetChargedMemoryUse().systemCalls, callsBefore);
    EXPECT_EQ(ledger.GetCharged(), 0u);
    Core::TrimChargedMemory();
    // Merged, the freed memory serves a block of a size none of them had.
    const std::size_t mappedBefore = Core::GetChargedMemoryUse().mappedBytes;
    void* large;
    {
        const Core::ChargeAllocations scope(&ledger);
        large = ::operator new(3 * kMiB);
    }
    EXPECT_EQ(Core::GetChargedMemoryUse().mappedBytes, mappedBefore);
    ::operator delete(large);
}

#if defined(VW_ADDRESS_SANITIZER)
// A charged block made and lost on a thread of its own, so that no stack or register of this one
// still holds its address: what is kept of it is the address turned inside out.
std::uintptr_t LoseChargedBlock(Ledger& ledger, void* holds)
{
    std::uintptr_t hidden = 0;
    std::thread([&] {
        const Core::ChargeAllocations scope(&ledger);
        void** block = static_cast<void**>(::operator new(64));
        block[0] = holds;
        hidden = ~reinterpret_cast<std::uintptr_t>(block);
    }).join();
    return hidden;
}
#endif

// Where charged blocks are the C heap's (the sanitizer builds), LeakSanitizer scans them as any
// other: a block held only by a charged block is not lost while that one is held, and a charged
// block nobody holds is reported lost.
TEST(ChargedMemory, LeakSanitizerSeesChargedBlocks)
{
#if defined(VW_ADDRESS_SANITIZER)
    if (!Core::MemoryDetail::kChargedFromHeap)
        GTEST_SKIP() << "charged memory of its own is no heap LeakSanitizer knows";
    Ledger ledger;
    ASSERT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the program leaks already";
    void* heldOnlyByACharged = ::operator new(48);
    void** charged;
    {
        const Core::ChargeAllocations scope(&ledger);
        charged = static_cast<void**>(::operator new(64));
    }
    charged[0] = heldOnlyByACharged;
    heldOnlyByACharged = nullptr;
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    const std::uintptr_t lost = LoseChargedBlock(ledger, charged[0]);
    EXPECT_NE(__lsan_do_recoverable_leak_check(), 0);
    ::operator delete(reinterpret_cast<void*>(~lost));
    ::operator delete(charged[0]);
    ::operator delete(charged);
    EXPECT_EQ(ledger.GetCharged(), 0u);
#else
    GTEST_SKIP() << "needs LeakSanitizer";
#endif
}

} // namespace
