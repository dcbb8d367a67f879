// Core memory: the process-wide memory lock, the size-class pool allocator and the tagged allocation
// forms that every engine, framework and game object is created with.
//
// Design notes:
// - Every allocation and release of every thread (global new/delete, the pools, pooled strings and
//   containers) is serialised by one normal (non-recursive) mutex. Before Core start-up and after
//   Core shut-down allocation runs unlocked: only one thread exists then.
// - Pools: a table of free lists indexed by byte size 0..4095 (elements at least pointer-sized),
//   each refilled 256 elements at a time from the C heap and never given back before exit. Larger
//   blocks come from the C heap. A free element's first bytes hold the next free element; elements
//   of an odd size lie at any address, so the link is read and written with std::memcpy, which
//   assumes no alignment (and is one plain load or store on this platform).
// - Who asks for which size: the class operators of Core::Object ask for their class's exact size
//   (sizes fixed by the code). Pooled strings and containers (PoolStlAllocator: Core::String,
//   Core::WideString, the pooled vectors), whose sizes outside data chooses, ask for their size
//   rounded up to one of 31 size classes (SizeClassOf): steps of 16 bytes up to 256, then four
//   classes per power of two up to 3584 (a quarter of the power below: 320, 384, 448, 512, 640, ...,
//   3072, 3584); a larger request goes straight to the C heap. So strings and containers of every
//   size touch 31 pools, and what those pools keep, 256 elements of each class beyond the most ever
//   live, is at most 256 x 23,040 bytes = 5.625 MiB (GetHeldBytes counts what all pools hold).
//   Allocation and release round the same size the same way, so both reach the same pool.
// - Charged blocks (AllocationLedger) are no pool's: each carries its ledger and charge in a 16-byte
//   header in front of it and lies in charged memory, regions that hold nothing else and are told
//   apart by address (MemoryDetail::IsCharged), so a free finds a block's charge without a search,
//   and a free of a block nobody charged pays one compare. Charged memory is one heap for every
//   size: a freed block's memory serves any size again, and what no charged block holds is given
//   back to the system past a small reserve (core/Core_ChargedMemory.cpp).
// - Build switch VW_POOL_MALLOC sends the pools, and charged blocks, straight to malloc/free so
//   AddressSanitizer and valgrind see every block, strings' and containers' at their exact sizes,
//   not their classes'. The pools' own tests (tests/core/pools) always build the pools and charged
//   memory.
// - Allocation failure throws std::bad_alloc whose what() is "bad allocation".
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace Core {

// The exception every allocation failure throws.
class BadAllocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

[[noreturn]] void ThrowBadAllocation();

// The memory lock. Engaged by Core start-up; while engaged every allocation takes it.
void LockMemory();
void UnlockMemory();
// Holds the memory lock (when engaged) for a scope; the allocators take it through this.
class MemoryLockGuard {
public:
    MemoryLockGuard() { LockMemory(); }
    ~MemoryLockGuard() { UnlockMemory(); }
    MemoryLockGuard(const MemoryLockGuard&) = delete;
    MemoryLockGuard& operator=(const MemoryLockGuard&) = delete;
};
bool IsMemoryLockEngaged();
void EngageMemoryLock();
// Disengages the lock unless a managed thread is still alive (that thread may still allocate).
void DisengageMemoryLock();

// Sets the C heap's mmap threshold once, at start-up: the renderer's per-draw copies of a few dozen
// kilobytes are then served from the heap from the first frame on, instead of through mmap until
// glibc's adaptive threshold has risen past them.
void ConfigureHeap();

// Allocation-tracking hook: records nothing in this system, kept as the one place to attach a tracker.
void TrackAllocation(void* block, int kind, std::size_t size, const char* sourceTag, int line);
void TrackRelease(void* block, int kind);

// Test seam: an observer that TrackAllocation calls with every block, its size, its source tag
// ("unknown" and -1 for untagged forms) and line, on whichever thread allocates it. It must not
// allocate. Null (the default) observes nothing.
using AllocationObserver = void (*)(const void* block, std::size_t size, const char* sourceTag, int line);
void SetAllocationObserver(AllocationObserver observer);

// What scripts make the engine hold, charged where every block passes. While a ledger is the
// thread's charge target, every block any allocation form hands out on that thread (global new,
// the pools, pooled strings and containers, objects) is charged to it, and the charge is given
// back when the block is freed, whenever and on whichever thread. The target is the ledger of a
// ChargeAllocations scope open on the thread or, while a script's method call is in progress
// there, the script call ledger (SetScriptCallLedger). A block the target does not admit is not
// allocated: the form fails as for memory the system refuses (std::bad_alloc, or null from the
// pools' own forms), which ends a script's call with a script error. A ledger must outlive every
// block charged to it.
class AllocationLedger {
public:
    AllocationLedger() = default;
    AllocationLedger(const AllocationLedger&) = delete;
    AllocationLedger& operator=(const AllocationLedger&) = delete;

    std::size_t GetCharged() const { return m_charged.load(std::memory_order_relaxed); }
    // Whether a block of `bytes` more may be charged now.
    virtual bool Admits(std::size_t bytes) const = 0;

protected:
    ~AllocationLedger() = default;

private:
    friend class ChargedMemory;
    std::atomic<std::size_t> m_charged{0};
};

// Charges the blocks allocated on this thread to `ledger` while it lives (null: none, even under a
// script's call). Scopes nest.
class ChargeAllocations {
public:
    explicit ChargeAllocations(AllocationLedger* ledger);
    ~ChargeAllocations();
    ChargeAllocations(const ChargeAllocations&) = delete;
    ChargeAllocations& operator=(const ChargeAllocations&) = delete;

private:
    AllocationLedger* m_previous;
    bool m_previousSet;
};

namespace MemoryDetail {
// The script method calls in progress on this thread, kept by the script call path
// (core/Core_Script.h): while there are any, blocks are charged to the script call ledger.
extern thread_local constinit int t_scriptCallsInProgress;
extern thread_local constinit AllocationLedger* t_scopeLedger;
extern thread_local constinit bool t_scoped;
extern AllocationLedger* g_scriptCallLedger;

// What the script method calls in progress on this thread leave charged: the calls at depths 1 to
// t_notedCalls each have the script call ledger's charge from before the first block charged to it
// while they were in progress, noted by that block (t_chargeBeforeCall). A call that ends with more
// charged than that has left the objects it was on or handed holding blocks scripts made
// (core/Core_Script.h); one that charged nothing ends with a flag test.
inline constexpr int kNotedCalls = 256;
extern thread_local constinit int t_notedCalls;
extern thread_local constinit std::size_t t_chargeBeforeCall[kNotedCalls];
// Notes `charged` for the calls in progress that have no charge noted.
void NoteChargeBeforeCalls(std::size_t charged) noexcept;

// A charged block carries what it was charged in a header just before it: the ledger, and the bytes
// charged with where the block lies. A charge is the block's bytes and the header.
struct BlockHeader {
    AllocationLedger* ledger;
    std::uint64_t chargeAndPlace; // bytes charged; above them the block's alignment and place
};
inline constexpr std::size_t kBlockOverhead = sizeof(BlockHeader);

// The thread's charge target now, or null.
inline AllocationLedger* ChargeTarget() noexcept
{
    return t_scoped ? t_scopeLedger : (t_scriptCallsInProgress > 0 ? g_scriptCallLedger : nullptr);
}

// A charged block of `size` bytes at `alignment` (0 or a power of two) or 16, whichever is more, if
// `ledger` admits it; null when it does not or there is no memory for it. Takes the memory lock.
void* AllocateCharged(std::size_t size, std::size_t alignment, AllocationLedger& ledger) noexcept;
// Gives a charged block's charge back and its memory for reuse. Called under the memory lock.
void FreeCharged(void* block) noexcept;

// Where charged blocks come from. Normally from charged memory: regions of the address space that
// hold nothing else (core/Core_ChargedMemory.cpp), mapped in granules of 64 KiB, so that a block is
// charged when its granule is. The granules of each 4 GiB of the address space are one bit each in
// a table made when the first is mapped. Where the pools go straight to malloc (VW_POOL_MALLOC), and
// under AddressSanitizer, charged blocks are the C heap's too, so that the sanitizers and valgrind
// see them as they see every other block (LeakSanitizer scans them and reports a lost one); a set
// of their addresses tells them apart then. A program that tests charged memory itself defines
// VW_CHARGED_REGIONS to build it in any tree. Either way every charged block lies between
// g_chargedLow and g_chargedLow + g_chargedSpan (both 0 before the first), so a free of any other
// block pays one compare. Read and changed under the memory lock.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VW_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VW_ADDRESS_SANITIZER)
#define VW_ADDRESS_SANITIZER 1
#endif
#if (defined(VW_POOL_MALLOC) || defined(VW_ADDRESS_SANITIZER)) && !defined(VW_CHARGED_REGIONS)
#define VW_CHARGED_FROM_HEAP 1
inline constexpr bool kChargedFromHeap = true;
#else
inline constexpr bool kChargedFromHeap = false;
#endif
inline constexpr int kGranuleShift = 16;
inline constexpr int kWindowShift = 32;
inline constexpr std::size_t kWindows = std::size_t{1} << (48 - kWindowShift);
extern std::uintptr_t g_chargedLow;
extern std::uintptr_t g_chargedSpan;
extern std::uint64_t* g_chargedGranules[kWindows];
// Whether a heap block within the span is a charged one (the set of their addresses).
bool IsChargedHeapBlock(std::uintptr_t address) noexcept;

inline bool IsCharged(const void* block) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    if (address - g_chargedLow >= g_chargedSpan) [[likely]]
        return false;
#ifdef VW_CHARGED_FROM_HEAP
    return IsChargedHeapBlock(address);
#else
    const std::uint64_t* granules = g_chargedGranules[address >> kWindowShift];
    const std::size_t granule = (address >> kGranuleShift) & ((std::size_t{1} << (kWindowShift - kGranuleShift)) - 1);
    return granules && ((granules[granule / 64] >> (granule % 64)) & 1);
#endif
}

// What every allocation form does around its own way of getting and giving back a block (`plain`,
// called under the memory lock): a block allocated while the thread has a charge target is a
// charged block (null when the target does not admit it), and a free tells a charged block apart
// by its address, one compare for a block outside charged memory.
template <typename Plain>
[[gnu::always_inline]] inline void* AllocateBlock(std::size_t size, std::size_t alignment, Plain&& plain)
{
    if (AllocationLedger* ledger = ChargeTarget()) [[unlikely]]
        return AllocateCharged(size, alignment, *ledger);
    MemoryLockGuard lock;
    return plain();
}

template <typename Plain>
[[gnu::always_inline]] inline void FreeBlock(void* block, Plain&& plain) noexcept
{
    MemoryLockGuard lock;
    if (IsCharged(block)) [[unlikely]]
        FreeCharged(block);
    else
        plain();
}
} // namespace MemoryDetail

// The ledger the blocks allocated during scripts' method calls are charged to. Null: none. It must
// outlive every block charged to it.
void SetScriptCallLedger(AllocationLedger* ledger);
// The thread's charge target now, or null.
AllocationLedger* GetAllocationChargeTarget();
// The blocks charged to any ledger and not yet freed.
std::size_t GetChargedBlockCount();
// What charged memory holds from the system, and the system calls it has made (maps, unmaps and
// givings back) since the process started; both 0 where charged blocks are the C heap's.
struct ChargedMemoryUse {
    std::size_t mappedBytes;
    std::size_t systemCalls;
};
ChargedMemoryUse GetChargedMemoryUse();
// Merges what charged memory has kept of the blocks freed since the last trim, and gives back to
// the system what it holds free past its reserve. Called where the engine's work comes to a rest
// (the end of a script's run, of a frame); costs a flag test when there is nothing to do.
namespace MemoryDetail {
extern std::atomic<bool> g_trimWanted;
void TrimCharged() noexcept;
} // namespace MemoryDetail
inline void TrimChargedMemory() noexcept
{
    if (MemoryDetail::g_trimWanted.load(std::memory_order_relaxed)) [[unlikely]]
        MemoryDetail::TrimCharged();
}

// Notes the script call ledger's charge for the script method calls in progress on this thread
// that have none noted, and returns what LeaveOutOfScriptCalls takes. What is charged from then on
// until LeaveOutOfScriptCalls (a whole copy one of those calls asked for: an object a script made)
// does not count as what those calls left charged.
std::size_t NoteScriptCallCharges();
void LeaveOutOfScriptCalls(std::size_t noted);

class PoolAllocator {
public:
    static constexpr std::size_t kMaxPooledSize = 4095;
    static constexpr std::size_t kElementsPerBlock = 256;
    static constexpr std::size_t kMinElementSize = 4;

    static PoolAllocator& GetInstance();

    // Returns null when the C heap has no memory. Not locked: callers hold the memory lock.
    // The common case (a pool with a free element) is inline; first use of a size, refills and
    // blocks beyond the pools take the out-of-line path.
    void* Allocate(std::size_t size)
    {
#ifndef VW_POOL_MALLOC
        if (size <= kMaxPooledSize) {
            Pool* pool = m_pools[size];
            if (pool && pool->freeList) {
                void* block = pool->freeList;
                pool->freeList = NextFree(block);
                return block;
            }
        }
#endif
        return AllocateSlow(size);
    }
    void Free(void* block, std::size_t size)
    {
#ifndef VW_POOL_MALLOC
        if (block && size <= kMaxPooledSize) {
            if (Pool* pool = m_pools[size]) {
                SetNextFree(block, pool->freeList);
                pool->freeList = block;
                return;
            }
        }
#endif
        FreeSlow(block, size);
    }

    // Introspection for tests and benchmarks. Not locked: callers hold the memory lock when other
    // threads may allocate.
    std::size_t GetBlockCount(std::size_t size) const;
    std::size_t GetFreeCount(std::size_t size) const;
    // The bytes of element memory every pool holds, handed out or free (kept until exit).
    std::size_t GetHeldBytes() const { return m_heldBytes; }

    // The size classes of pooled strings and containers: a request of up to kLargestSizeClass bytes
    // is served by the pool of SizeClassOf(size) bytes, a larger one by the C heap.
    static constexpr std::size_t kSizeClassStep = 16;
    static constexpr std::size_t kFineClassLimit = 256;
    static constexpr std::size_t kLargestSizeClass = 3584;
    static constexpr std::size_t SizeClassOf(std::size_t size)
    {
        if (size <= kFineClassLimit)
            return size <= kSizeClassStep ? kSizeClassStep : (size + kSizeClassStep - 1) & ~(kSizeClassStep - 1);
        // Four classes between neighbouring powers of two: the step is a quarter of the power below.
        const int shift = std::bit_width(size - 1) - 3;
        return (((size - 1) >> shift) + 1) << shift;
    }

    // Locked convenience forms of the exact sizes.
    static void* AllocateLocked(std::size_t size);
    static void FreeLocked(void* block, std::size_t size);
    // Locked forms of the size classes, used by pooled containers and strings: a block taken with
    // AllocateClassLocked(size) is given back with FreeClassLocked(block, size) of the same size.
    static void* AllocateClassLocked(std::size_t size);
    static void FreeClassLocked(void* block, std::size_t size);

    ~PoolAllocator();

private:
    PoolAllocator() = default;
    PoolAllocator(const PoolAllocator&) = delete;
    PoolAllocator& operator=(const PoolAllocator&) = delete;

    struct BlockNode {
        unsigned char* elements;
        BlockNode* next;
    };
    struct Pool {
        BlockNode* blocks = nullptr;
        void* freeList = nullptr;
        std::size_t elementSize = 0;
        std::size_t elementsPerBlock = kElementsPerBlock;
    };

    // The link a free element holds.
    static void* NextFree(const void* element)
    {
        void* next;
        std::memcpy(&next, element, sizeof next);
        return next;
    }
    static void SetNextFree(void* element, void* next) { std::memcpy(element, &next, sizeof next); }

    bool Refill(Pool& pool);
    void* AllocateSlow(std::size_t size);
    void FreeSlow(void* block, std::size_t size);

    Pool* m_pools[kMaxPooledSize + 1] = {};
    std::size_t m_heldBytes = 0;
};

// Standard-library allocator over the pools' size classes, for strings and containers.
template <typename T>
class PoolStlAllocator {
public:
    using value_type = T;

    PoolStlAllocator() noexcept = default;
    template <typename U>
    PoolStlAllocator(const PoolStlAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            ThrowBadAllocation();
        void* block = PoolAllocator::AllocateClassLocked(n * sizeof(T));
        if (!block)
            ThrowBadAllocation();
        return static_cast<T*>(block);
    }
    // The standard containers give back the count they asked for, so the block goes to the class
    // it came from.
    void deallocate(T* block, std::size_t n) noexcept { PoolAllocator::FreeClassLocked(block, n * sizeof(T)); }

    template <typename U>
    bool operator==(const PoolStlAllocator<U>&) const noexcept { return true; }
};

} // namespace Core

// Allocation-site forms of the C-heap family: size, source tag and line.
void* operator new(std::size_t size, const char* sourceTag, int line);
void* operator new[](std::size_t size, const char* sourceTag, int line);
void operator delete(void* block, const char* sourceTag, int line) noexcept;
void operator delete[](void* block, const char* sourceTag, int line) noexcept;

// Tagged allocation of any class: `VW_NEW(Core_Object) Core::Object()`.
// The tag names the class's source file, as allocation trackers show it.
#define VW_NEW(tag) new (#tag, __LINE__)
