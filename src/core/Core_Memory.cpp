#include "core/Core_Memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <pthread.h>

namespace Core {

namespace {

// The memory lock lives for the whole process and is never destroyed: a thread that outlives Core
// shut-down (one handed to the fallback thread manager) may still be inside an allocation, and
// destroying a mutex another thread may be waiting on is undefined.
pthread_mutex_t g_memoryMutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> g_engaged{false};
std::atomic<int> g_liveThreads{0};

// Takes the memory mutex whether or not the lock is engaged (to change whether it is).
class HeldMemoryMutex {
public:
    HeldMemoryMutex() { pthread_mutex_lock(&g_memoryMutex); }
    ~HeldMemoryMutex() { pthread_mutex_unlock(&g_memoryMutex); }
    HeldMemoryMutex(const HeldMemoryMutex&) = delete;
    HeldMemoryMutex& operator=(const HeldMemoryMutex&) = delete;
};

void* HeapAllocate(std::size_t size)
{
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

// --- charged blocks ----------------------------------------------------------------------------

namespace MemoryDetail {
thread_local constinit int t_scriptCallsInProgress = 0;
// The ledger of the innermost ChargeAllocations scope open on the thread, when one is.
thread_local constinit AllocationLedger* t_scopeLedger = nullptr;
thread_local constinit bool t_scoped = false;
AllocationLedger* g_scriptCallLedger = nullptr;
thread_local constinit int t_notedCalls = 0;
thread_local constinit std::size_t t_chargeBeforeCall[kNotedCalls] = {};
// What LeaveOutOfScriptCalls has left out so far (wrapping), so that a copy inside a copy is left
// out once.
thread_local constinit std::size_t t_leftOut = 0;


void NoteChargeBeforeCalls(std::size_t charged) noexcept
{
    const int calls = std::min(t_scriptCallsInProgress, kNotedCalls);
    for (; t_notedCalls < calls; ++t_notedCalls)
        t_chargeBeforeCall[t_notedCalls] = charged;
}

} // namespace MemoryDetail

using MemoryDetail::t_scopeLedger;
using MemoryDetail::t_scoped;

ChargeAllocations::ChargeAllocations(AllocationLedger* ledger) : m_previous(t_scopeLedger), m_previousSet(t_scoped)
{
    t_scopeLedger = ledger;
    t_scoped = true;
}

ChargeAllocations::~ChargeAllocations()
{
    t_scopeLedger = m_previous;
    t_scoped = m_previousSet;
}

void SetScriptCallLedger(AllocationLedger* ledger)
{
    MemoryDetail::g_scriptCallLedger = ledger;
}

std::size_t NoteScriptCallCharges()
{
    const std::size_t charged = MemoryDetail::g_scriptCallLedger ? MemoryDetail::g_scriptCallLedger->GetCharged() : 0;
    MemoryDetail::NoteChargeBeforeCalls(charged);
    return charged - MemoryDetail::t_leftOut;
}

void LeaveOutOfScriptCalls(std::size_t noted)
{
    using namespace MemoryDetail;
    const std::size_t charged = g_scriptCallLedger ? g_scriptCallLedger->GetCharged() : 0;
    // Differences of wrapping counts: more than is charged now means what was charged shrank.
    const std::size_t grown = (charged - t_leftOut) - noted;
    if (grown == 0 || grown > charged)
        return;
    t_leftOut += grown;
    for (int call = 0; call < t_notedCalls; ++call)
        t_chargeBeforeCall[call] += grown;
    // Calls whose note is what is charged now have left nothing charged so far: they go back to
    // unnoted, so that their end is the fast one (the next block charged notes them again).
    while (t_notedCalls > 0 && t_chargeBeforeCall[t_notedCalls - 1] == charged)
        --t_notedCalls;
}

AllocationLedger* GetAllocationChargeTarget()
{
    return MemoryDetail::ChargeTarget();
}

void ThrowBadAllocation()
{
    throw BadAllocation();
}

void LockMemory()
{
    if (g_engaged.load(std::memory_order_acquire))
        pthread_mutex_lock(&g_memoryMutex);
}

void UnlockMemory()
{
    // Unlock only what LockMemory took; the lock is never disengaged while another thread could be
    // inside it (see DisengageMemoryLock), so the flag read here matches the one read at lock time.
    if (g_engaged.load(std::memory_order_acquire))
        pthread_mutex_unlock(&g_memoryMutex);
}

bool IsMemoryLockEngaged()
{
    return g_engaged.load(std::memory_order_acquire);
}

void EngageMemoryLock()
{
    g_engaged.store(true, std::memory_order_release);
}

void DisengageMemoryLock()
{
    // A managed thread that is still running may allocate at any moment: keep locking for it.
    if (g_liveThreads.load(std::memory_order_acquire) > 0)
        return;
    HeldMemoryMutex held;
    g_engaged.store(false, std::memory_order_release);
}

void NoteManagedThreadStarted()
{
    g_liveThreads.fetch_add(1, std::memory_order_acq_rel);
}

void NoteManagedThreadEnded()
{
    g_liveThreads.fetch_sub(1, std::memory_order_acq_rel);
}

int GetLiveManagedThreadCount()
{
    return g_liveThreads.load(std::memory_order_acquire);
}

void ConfigureHeap()
{
    // A fixed threshold also stops glibc adapting it; the trim threshold follows the rule glibc's
    // own adaptation uses (twice the mmap threshold), so freed memory is returned as before.
    constexpr int kMmapThreshold = 4 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * kMmapThreshold);
}

namespace {

std::atomic<AllocationObserver> g_allocationObserver{nullptr};

} // namespace

void SetAllocationObserver(AllocationObserver observer)
{
    g_allocationObserver.store(observer, std::memory_order_release);
}

void TrackAllocation(void* block, int, std::size_t size, const char* sourceTag, int line)
{
    if (AllocationObserver observer = g_allocationObserver.load(std::memory_order_acquire))
        observer(block, size, sourceTag, line);
}
void TrackRelease(void*, int) {}

// --- PoolAllocator ---------------------------------------------------------------------------

PoolAllocator& PoolAllocator::GetInstance()
{
    // Built on the C heap at first use and never destroyed: objects released by static destructors
    // at exit must still find their pools. The blocks are reclaimed with the process.
    static PoolAllocator* instance = [] {
        void* memory = std::calloc(1, sizeof(PoolAllocator));
        if (!memory)
            ThrowBadAllocation();
        return ::new (memory) PoolAllocator();
    }();
    return *instance;
}

PoolAllocator::~PoolAllocator()
{
    for (Pool*& pool : m_pools) {
        if (!pool)
            continue;
        for (BlockNode* node = pool->blocks; node;) {
            BlockNode* next = node->next;
            std::free(node->elements);
            std::free(node);
            node = next;
        }
        std::free(pool);
        pool = nullptr;
    }
    m_heldBytes = 0;
}

bool PoolAllocator::Refill(Pool& pool)
{
    auto* node = static_cast<BlockNode*>(std::malloc(sizeof(BlockNode)));
    if (!node)
        return false;
    auto* elements = static_cast<unsigned char*>(std::malloc(pool.elementSize * pool.elementsPerBlock));
    if (!elements) {
        std::free(node);
        return false;
    }
    node->elements = elements;
    node->next = pool.blocks;
    pool.blocks = node;
    m_heldBytes += pool.elementSize * pool.elementsPerBlock;
    // Thread the elements in address order; the last one ends the list.
    for (std::size_t i = 0; i + 1 < pool.elementsPerBlock; ++i)
        SetNextFree(elements + i * pool.elementSize, elements + (i + 1) * pool.elementSize);
    SetNextFree(elements + (pool.elementsPerBlock - 1) * pool.elementSize, pool.freeList);
    pool.freeList = elements;
    return true;
}

void* PoolAllocator::AllocateSlow(std::size_t size)
{
#ifdef VW_POOL_MALLOC
    return HeapAllocate(size);
#else
    if (size > kMaxPooledSize)
        return HeapAllocate(size);
    Pool* pool = m_pools[size];
    if (!pool) {
        pool = static_cast<Pool*>(std::malloc(sizeof(Pool)));
        if (!pool)
            return nullptr;
        ::new (pool) Pool();
        // Free elements hold a pointer to the next one, so an element is at least pointer-sized on
        // this platform (the 4-byte minimum of 32-bit builds becomes sizeof(void*)).
        pool->elementSize = size < sizeof(void*) ? sizeof(void*) : size;
        if (pool->elementSize < kMinElementSize)
            pool->elementSize = kMinElementSize;
        m_pools[size] = pool;
    }
    if (!pool->freeList && !Refill(*pool))
        return nullptr;
    void* block = pool->freeList;
    pool->freeList = NextFree(block);
    return block;
#endif
}

void PoolAllocator::FreeSlow(void* block, std::size_t size)
{
    if (!block)
        return;
#ifdef VW_POOL_MALLOC
    (void)size;
    std::free(block);
#else
    if (size > kMaxPooledSize || !m_pools[size]) {
        std::free(block);
        return;
    }
    Pool* pool = m_pools[size];
    SetNextFree(block, pool->freeList);
    pool->freeList = block;
#endif
}

std::size_t PoolAllocator::GetBlockCount(std::size_t size) const
{
    if (size > kMaxPooledSize || !m_pools[size])
        return 0;
    std::size_t count = 0;
    for (BlockNode* node = m_pools[size]->blocks; node; node = node->next)
        ++count;
    return count;
}

std::size_t PoolAllocator::GetFreeCount(std::size_t size) const
{
    if (size > kMaxPooledSize || !m_pools[size])
        return 0;
    std::size_t count = 0;
    for (void* element = m_pools[size]->freeList; element; element = NextFree(element))
        ++count;
    return count;
}

void* PoolAllocator::AllocateLocked(std::size_t size)
{
    void* block = MemoryDetail::AllocateBlock(size, 0, [size] { return GetInstance().Allocate(size); });
    if (block)
        TrackAllocation(block, 0, size, "unknown", -1);
    return block;
}

void PoolAllocator::FreeLocked(void* block, std::size_t size)
{
    if (!block)
        return;
    TrackRelease(block, 0);
    MemoryDetail::FreeBlock(block, [block, size] { GetInstance().Free(block, size); });
}

void* PoolAllocator::AllocateClassLocked(std::size_t size)
{
#ifdef VW_POOL_MALLOC
    // Malloc is handed the exact size, so the sanitizers see a string's or container's own bounds.
    return AllocateLocked(size);
#else
    void* block = MemoryDetail::AllocateBlock(size, 0, [size] {
        return size <= kLargestSizeClass ? GetInstance().Allocate(SizeClassOf(size)) : HeapAllocate(size);
    });
    if (block)
        TrackAllocation(block, 0, size, "unknown", -1);
    return block;
#endif
}

void PoolAllocator::FreeClassLocked(void* block, std::size_t size)
{
#ifdef VW_POOL_MALLOC
    FreeLocked(block, size);
#else
    if (!block)
        return;
    TrackRelease(block, 0);
    MemoryDetail::FreeBlock(block, [block, size] {
        if (size <= kLargestSizeClass)
            GetInstance().Free(block, SizeClassOf(size));
        else
            std::free(block);
    });
#endif
}

} // namespace Core

// --- C-heap family ---------------------------------------------------------------------------

namespace {

void* HeapNew(std::size_t size, int kind, const char* tag, int line)
{
    void* block = Core::MemoryDetail::AllocateBlock(size, 0, [size] { return std::malloc(size == 0 ? 1 : size); });
    if (!block)
        Core::ThrowBadAllocation();
    Core::TrackAllocation(block, kind, size, tag, line);
    return block;
}

void HeapDelete(void* block, int kind) noexcept
{
    if (!block)
        return;
    Core::TrackRelease(block, kind);
    Core::MemoryDetail::FreeBlock(block, [block] { std::free(block); });
}

} // namespace

void* operator new(std::size_t size) { return HeapNew(size, 0, "unknown", -1); }
void* operator new[](std::size_t size) { return HeapNew(size, 1, "unknown", -1); }
void operator delete(void* block) noexcept { HeapDelete(block, 0); }
void operator delete[](void* block) noexcept { HeapDelete(block, 1); }
void operator delete(void* block, std::size_t) noexcept { HeapDelete(block, 0); }
void operator delete[](void* block, std::size_t) noexcept { HeapDelete(block, 1); }

void* operator new(std::size_t size, const char* sourceTag, int line) { return HeapNew(size, 0, sourceTag, line); }
void* operator new[](std::size_t size, const char* sourceTag, int line) { return HeapNew(size, 1, sourceTag, line); }
void operator delete(void* block, const char*, int) noexcept { HeapDelete(block, 0); }
void operator delete[](void* block, const char*, int) noexcept { HeapDelete(block, 1); }

// The nothrow and over-aligned forms go through the same lock, so that every block any form hands
// out is released by the matching form of this family.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return HeapNew(size, 0, "unknown", -1);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return HeapNew(size, 1, "unknown", -1);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block, const std::nothrow_t&) noexcept { HeapDelete(block, 0); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { HeapDelete(block, 1); }

namespace {

void* AlignedNew(std::size_t size, std::align_val_t alignment, int kind)
{
    const std::size_t align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    void* block = Core::MemoryDetail::AllocateBlock(rounded, align,
                                                    [align, rounded] { return std::aligned_alloc(align, rounded); });
    if (!block)
        Core::ThrowBadAllocation();
    Core::TrackAllocation(block, kind, size, "unknown", -1);
    return block;
}

} // namespace

void* operator new(std::size_t size, std::align_val_t alignment) { return AlignedNew(size, alignment, 0); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AlignedNew(size, alignment, 1); }
void operator delete(void* block, std::align_val_t) noexcept { HeapDelete(block, 0); }
void operator delete[](void* block, std::align_val_t) noexcept { HeapDelete(block, 1); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { HeapDelete(block, 0); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { HeapDelete(block, 1); }
