// Core memory: the process-wide memory lock, the size-class pool allocator and the tagged allocation
// forms that every engine, framework and game object is created with.
//
// Design notes:
// - Every allocation and release of every thread (global new/delete, the pools, pooled strings and
//   containers) is serialised by one normal (non-recursive) mutex. Before Core start-up and after
//   Core shut-down allocation runs unlocked: only one thread exists then.
// - Pools: one free list per exact byte size 0..4095 (elements at least 4 bytes), refilled 256
//   elements at a time from the C heap and never given back before exit. Larger blocks come from
//   the C heap. A free element's first bytes hold the next free element; elements of an odd size
//   lie at any address, so the link is read and written with std::memcpy, which assumes no
//   alignment (and is one plain load or store on this platform).
// - Build switch VW_POOL_MALLOC sends the pools straight to malloc/free so AddressSanitizer and
//   valgrind see every block. The pools' own tests (tests/core/pools) always build the pools.
// - Allocation failure throws std::bad_alloc whose what() is "bad allocation".
#pragma once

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

    // Introspection for tests and benchmarks.
    std::size_t GetBlockCount(std::size_t size) const;
    std::size_t GetFreeCount(std::size_t size) const;

    // Locked convenience forms used by pooled containers and strings.
    static void* AllocateLocked(std::size_t size);
    static void FreeLocked(void* block, std::size_t size);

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
};

// Standard-library allocator over the pools, for strings and containers.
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
        void* block = PoolAllocator::AllocateLocked(n * sizeof(T));
        if (!block)
            ThrowBadAllocation();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t n) noexcept { PoolAllocator::FreeLocked(block, n * sizeof(T)); }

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
