// Charged blocks and the memory they lie in (see core/Core_Memory.h). All of it runs under the
// memory lock.
//
// Charged memory is one heap for blocks of every size, so what scripts and peers are charged costs
// the process what a heap's blocks cost, whatever sizes come and go:
// - Regions of 32 MiB of address space, aligned to their size, hold the blocks of up to 4 MiB. A
//   region is cut into chunks, each a block with its headers or a free stretch, and a freed chunk
//   merges with the free chunks beside it, so its memory serves any size again. Free chunks are
//   found in constant time by size (two levels of lists: by power of two, and sixteen steps within
//   one), the first one big enough, cut from its low end; a large block is cut from the chunk
//   freed last when it fits, so that memory just freed is used again before clean memory. Chunks
//   of up to 4 KiB are cut in runs of one size and kept for their size when freed; what is kept
//   merges with the rest all at once, in the order of addresses that the region's head marks (see
//   kKeptBytes and RegionHead).
// - What free chunks hold is given back to the system (its pages are dropped, so that they read as
//   zero and hold no memory until written again) at a trim (TrimChargedMemory) once more than 8 MiB
//   of freed memory has gathered since the last time, and at once past 64 MiB more: a block freed
//   and another taken in its place, however big, makes no system call. A free chunk keeps how much
//   of it, from its start, may hold written pages. A region wholly free while another already is is
//   unmapped.
// - A larger block, or one aligned to more than 2 KiB, has a mapping of its own, as the C heap
//   gives such blocks, unmapped when it is freed.
// Under AddressSanitizer all of it is poisoned but for the bytes of the blocks that live in it, so
// that their overflows and uses after free are reported; the code that reads the chunks' headers is
// left out of the sanitizer's view.
//
// Where charged blocks are the C heap's (MemoryDetail::kChargedFromHeap), each is malloc's block
// with its header in front, and a set of their addresses, kept in memory mapped for it, tells them
// apart from the others. LeakSanitizer then scans them as any heap block and reports one lost.
#include "core/Core_Memory.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <iterator>
#include <utility>
#include <sys/mman.h>

namespace Core {

namespace MemoryDetail {
// Set when charged memory has kept chunks to merge or free chunks to give back at the next trim.
std::atomic<bool> g_trimWanted{false};
std::uintptr_t g_chargedLow = 0;
std::uintptr_t g_chargedSpan = 0;
std::uint64_t* g_chargedGranules[kWindows] = {};
} // namespace MemoryDetail

using MemoryDetail::BlockHeader;
using MemoryDetail::kBlockOverhead;

namespace {

// A block header's chargeAndPlace: the charge in the low 48 bits, log2 of the alignment above it,
// then, for a block in a region, its padding in steps of 16 bytes and the region bit.
constexpr int kAlignmentShift = 48;
constexpr int kPaddingShift = 56;
constexpr std::uint64_t kChargeMask = (std::uint64_t{1} << kAlignmentShift) - 1;
constexpr std::uint64_t kInRegion = std::uint64_t{1} << 63;
constexpr std::size_t kLargestSize = std::size_t{1} << 47;

BlockHeader* HeaderOf(void* block)
{
    return static_cast<BlockHeader*>(block) - 1;
}

// What a charged block of `size` bytes at `alignment` takes: its bytes (one for none, so that it
// lies inside the memory its header starts), its charge (the bytes and the header) and its
// alignment (the header's at least).
struct BlockRequest {
    std::size_t bytes;
    std::size_t charge;
    std::size_t alignment;
};

bool MakeRequest(std::size_t size, std::size_t alignment, BlockRequest& request)
{
    if (size > kLargestSize || alignment > kLargestSize)
        return false;
    request.bytes = size == 0 ? 1 : size;
    request.charge = request.bytes + kBlockOverhead;
    request.alignment = std::max(alignment, kBlockOverhead);
    return true;
}

// Widens the span every charged block lies in to hold `bytes` at `start`.
void WidenSpan(std::uintptr_t start, std::size_t bytes)
{
    using namespace MemoryDetail;
    const std::uintptr_t end = g_chargedSpan ? g_chargedLow + g_chargedSpan : start + bytes;
    g_chargedLow = g_chargedSpan ? std::min(g_chargedLow, start) : start;
    g_chargedSpan = std::max(end, start + bytes) - g_chargedLow;
}

std::size_t s_blocks = 0;
std::size_t s_mappedBytes = 0;
std::size_t s_systemCalls = 0;

} // namespace

#ifdef VW_CHARGED_FROM_HEAP

namespace {

// The addresses of the charged blocks: open addressing with linear probing in memory mapped for it
// (no heap block, so that nothing here allocates through the forms it serves, and LeakSanitizer
// does not take the addresses for references).
class BlockSet {
public:
    bool Contains(std::uintptr_t address) const
    {
        if (!m_slots)
            return false;
        for (std::size_t slot = Home(address);; slot = (slot + 1) & (m_capacity - 1)) {
            if (m_slots[slot] == address)
                return true;
            if (m_slots[slot] == 0)
                return false;
        }
    }

    bool Insert(std::uintptr_t address)
    {
        if (2 * (m_count + 1) > m_capacity && !Grow())
            return false;
        Place(address);
        ++m_count;
        return true;
    }

    // Removes an address the set holds, shifting back the ones after it that would not be found.
    void Erase(std::uintptr_t address)
    {
        const std::size_t mask = m_capacity - 1;
        std::size_t hole = Home(address);
        while (m_slots[hole] != address)
            hole = (hole + 1) & mask;
        for (std::size_t slot = (hole + 1) & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
            const std::size_t home = Home(m_slots[slot]);
            // The entry may move into the hole unless its home lies after the hole, up to it.
            if (((slot - home) & mask) >= ((slot - hole) & mask)) {
                m_slots[hole] = m_slots[slot];
                hole = slot;
            }
        }
        m_slots[hole] = 0;
        --m_count;
    }

private:
    std::size_t Home(std::uintptr_t address) const
    {
        return static_cast<std::size_t>((address >> 4) * 0x9E3779B97F4A7C15ull >> (64 - m_shift));
    }

    void Place(std::uintptr_t address)
    {
        std::size_t slot = Home(address);
        while (m_slots[slot] != 0)
            slot = (slot + 1) & (m_capacity - 1);
        m_slots[slot] = address;
    }

    bool Grow()
    {
        const int shift = m_slots ? m_shift + 1 : 12;
        const std::size_t capacity = std::size_t{1} << shift;
        void* mapped = mmap(nullptr, capacity * sizeof(std::uintptr_t), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return false;
        std::uintptr_t* old = m_slots;
        const std::size_t oldCapacity = m_capacity;
        m_slots = static_cast<std::uintptr_t*>(mapped);
        m_capacity = capacity;
        m_shift = shift;
        for (std::size_t slot = 0; slot < oldCapacity; ++slot)
            if (old[slot] != 0)
                Place(old[slot]);
        if (old)
            munmap(old, oldCapacity * sizeof(std::uintptr_t));
        return true;
    }

    std::uintptr_t* m_slots = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_count = 0;
    int m_shift = 0;
};

BlockSet s_chargedBlocks;

} // namespace

// Charged blocks on the C heap: malloc's block holds the header and the bytes, at the alignment
// asked for; the header is poisoned inside it.
class ChargedMemory {
public:
    static void* Allocate(const BlockRequest& request, AllocationLedger& ledger) noexcept
    {
        const auto [bytes, charge, alignment] = request;
        void* start = alignment == kBlockOverhead
                          ? std::malloc(charge)
                          : std::aligned_alloc(alignment, (alignment + bytes + alignment - 1) & ~(alignment - 1));
        if (!start)
            return nullptr;
        void* block = static_cast<unsigned char*>(start) + alignment;
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        if (!s_chargedBlocks.Insert(address)) {
            std::free(start);
            return nullptr;
        }
        WidenSpan(address, 1);
        const auto alignmentShift = static_cast<std::uint64_t>(std::countr_zero(alignment));
        *HeaderOf(block) = BlockHeader{&ledger, charge | (alignmentShift << kAlignmentShift)};
        ASAN_POISON_MEMORY_REGION(HeaderOf(block), kBlockOverhead);
        ledger.m_charged.fetch_add(charge, std::memory_order_relaxed);
        ++s_blocks;
        return block;
    }

    static void Free(void* block) noexcept
    {
        ASAN_UNPOISON_MEMORY_REGION(HeaderOf(block), kBlockOverhead);
        const BlockHeader header = *HeaderOf(block);
        header.ledger->m_charged.fetch_sub(header.chargeAndPlace & kChargeMask, std::memory_order_relaxed);
        --s_blocks;
        s_chargedBlocks.Erase(reinterpret_cast<std::uintptr_t>(block));
        const std::size_t alignment = std::size_t{1} << ((header.chargeAndPlace >> kAlignmentShift) & 0xFF);
        std::free(static_cast<unsigned char*>(block) - alignment);
    }
};

bool MemoryDetail::IsChargedHeapBlock(std::uintptr_t address) noexcept
{
    return s_chargedBlocks.Contains(address);
}

#else

bool MemoryDetail::IsChargedHeapBlock(std::uintptr_t) noexcept
{
    return false;
}

// Charged memory of its own: regions cut into chunks, and mappings of their own for the largest
// blocks (see the top of this file).
class ChargedMemory {
public:
    static void* Allocate(const BlockRequest& request, AllocationLedger& ledger) noexcept
    {
        const auto [bytes, charge, alignment] = request;
        const auto alignmentShift = static_cast<std::uint64_t>(std::countr_zero(alignment));
        void* block;
        std::uint64_t place = alignmentShift << kAlignmentShift;
        const std::size_t chunkBytes = ChunkBytesFor(charge, alignment);
        if (chunkBytes <= kLargestChunk) {
            Chunk* chunk = Take(chunkBytes);
            if (!chunk)
                return nullptr;
            const auto first = reinterpret_cast<std::uintptr_t>(chunk) + kChunkHeader + kBlockOverhead;
            const std::uintptr_t padding = (alignment - (first & (alignment - 1))) & (alignment - 1);
            block = reinterpret_cast<void*>(first + padding);
            place |= kInRegion | (static_cast<std::uint64_t>(padding / 16) << kPaddingShift);
        } else {
            void* start = MapGranules(MappedBytes(alignment, charge), std::max(alignment, kGranuleBytes));
            if (!start)
                return nullptr;
            block = static_cast<unsigned char*>(start) + alignment;
        }
        WriteHeader(block, BlockHeader{&ledger, charge | place});
        ASAN_UNPOISON_MEMORY_REGION(block, bytes);
        ledger.m_charged.fetch_add(charge, std::memory_order_relaxed);
        ++s_blocks;
        return block;
    }

    static void Free(void* block) noexcept
    {
        const BlockHeader header = ReadHeader(block);
        const std::size_t charge = header.chargeAndPlace & kChargeMask;
        header.ledger->m_charged.fetch_sub(charge, std::memory_order_relaxed);
        --s_blocks;
        if (header.chargeAndPlace & kInRegion) {
            const std::size_t padding = ((header.chargeAndPlace >> kPaddingShift) & 0x7F) * 16;
            Give(reinterpret_cast<Chunk*>(static_cast<unsigned char*>(block) - kBlockOverhead - padding - kChunkHeader));
            return;
        }
        const std::size_t alignment = std::size_t{1} << ((header.chargeAndPlace >> kAlignmentShift) & 0xFF);
        UnmapGranules(static_cast<unsigned char*>(block) - alignment, MappedBytes(alignment, charge));
    }

private:
    // A chunk: its header, then a block's header and bytes, or, when it is free, its links and how
    // much of it may hold written pages. The chunk after a free one holds its size in its first
    // field, which the block of a used one may take as its last bytes.
    struct Chunk {
        std::size_t previousSize; // the size of the chunk before, when that one is free
        std::size_t sizeAndFlags;
        // A free chunk's own fields.
        Chunk* next;
        Chunk* previous;
        std::size_t dirty; // how many bytes from the chunk's start may hold written pages
    };
    static constexpr std::size_t kChunkHeader = 16;
    static constexpr std::size_t kUsed = 1;
    static constexpr std::size_t kPreviousUsed = 2;
    static constexpr std::size_t kKept = 4; // a used chunk kept for its size
    static constexpr std::size_t kSizeMask = ~std::size_t{15};
    static constexpr std::size_t kSmallestChunk = 48;
    static_assert(sizeof(Chunk) <= kSmallestChunk);

    static constexpr std::size_t kGranuleBytes = std::size_t{1} << MemoryDetail::kGranuleShift;
    static constexpr std::size_t kGranulesPerWindow = std::size_t{1}
                                                      << (MemoryDetail::kWindowShift - MemoryDetail::kGranuleShift);
    static constexpr std::size_t kRegionBytes = std::size_t{32} << 20;
    static constexpr std::size_t kLargestChunk = std::size_t{4} << 20;
    static constexpr std::size_t kLargestRegionAlignment = 2048;
    static constexpr std::size_t kPageBytes = 4096;
    // Freed chunks of up to 4 KiB are kept whole, a list for each size, and handed out again first:
    // a block freed and another of its size taken, as objects' copies and their names come and go,
    // then costs a few instructions. They stay used chunks to the others. Past 8 MiB of them they
    // merge with the others all at once, in the order of their addresses, so that neighbours freed
    // together merge as one: when a block of another size is asked for, and at the next trim (the
    // end of a script's run, a frame; TrimChargedMemory), so that freeing many blocks at once
    // stays cheap. The same trim gives back what free chunks hold past 8 MiB, and a free does at
    // once past 64 MiB more.
    static constexpr std::size_t kLargestKept = 4096;
    static constexpr std::size_t kKeptBytes = std::size_t{8} << 20;
    static constexpr std::size_t kFreedBetweenTrims = std::size_t{64} << 20;
    static constexpr std::size_t kRefillBytes = std::size_t{16} << 10;
    // Freed memory gathered before it is given back.
    static constexpr std::size_t kKeptFreedBytes = std::size_t{8} << 20;
    // Free chunks this big or bigger hold a whole page past their own fields: the ones given back.
    static constexpr std::size_t kSmallestGivenBack = 2 * kPageBytes;

    // The lists of free chunks: sizes below 256 bytes in steps of 16, then sixteen steps between
    // neighbouring powers of two.
    static constexpr int kStepBits = 4;
    static constexpr int kSteps = 1 << kStepBits;
    static constexpr int kFineShift = kStepBits + 4;
    static constexpr int kLevels = 20;
    static_assert((kRegionBytes >> (kLevels + kFineShift - 2)) == 0, "every chunk of a region has a level");

    // The head of a region, in front of its first chunk: a mark for each 16 bytes of the region,
    // set where a chunk kept for its size starts (a free sets one bit beside the ones its
    // neighbours set), a summary bit for each word of marks in use, and the link of the regions
    // marked since the last merge of what is kept, which reads them in the order of addresses.
    static constexpr std::size_t kMarkWords = kRegionBytes / 16 / 64;
    struct RegionHead {
        RegionHead* nextMarked;
        bool marked;
        std::uint64_t summary[kMarkWords / 64];
        std::uint64_t marks[kMarkWords];
    };
    static constexpr std::size_t kRegionHead = (sizeof(RegionHead) + 15) & ~std::size_t{15};

    static std::size_t ChunkBytesFor(std::size_t charge, std::size_t alignment)
    {
        if (alignment > kLargestRegionAlignment)
            return kLargestChunk + 1;
        const std::size_t bytes =
            (kChunkHeader - sizeof(std::size_t) + (alignment - kBlockOverhead) + charge + 15) & ~std::size_t{15};
        return std::max(bytes, kSmallestChunk);
    }
    static std::size_t MappedBytes(std::size_t alignment, std::size_t charge)
    {
        return (alignment - kBlockOverhead + charge + kGranuleBytes - 1) & ~(kGranuleBytes - 1);
    }

    [[gnu::no_sanitize_address]] static void WriteHeader(void* block, const BlockHeader& header)
    {
        *HeaderOf(block) = header;
    }
    [[gnu::no_sanitize_address]] static BlockHeader ReadHeader(void* block) { return *HeaderOf(block); }

    [[gnu::no_sanitize_address]] static std::size_t SizeOf(const Chunk* chunk) { return chunk->sizeAndFlags & kSizeMask; }
    static Chunk* After(Chunk* chunk, std::size_t bytes)
    {
        return reinterpret_cast<Chunk*>(reinterpret_cast<unsigned char*>(chunk) + bytes);
    }
    static RegionHead* RegionOf(const Chunk* chunk)
    {
        return reinterpret_cast<RegionHead*>(reinterpret_cast<std::uintptr_t>(chunk) & ~(kRegionBytes - 1));
    }
    static Chunk* FirstChunk(RegionHead* region)
    {
        return reinterpret_cast<Chunk*>(reinterpret_cast<unsigned char*>(region) + kRegionHead);
    }
    // The place of a chunk's mark among its region's.
    static std::size_t MarkOf(const Chunk* chunk)
    {
        return (reinterpret_cast<std::uintptr_t>(chunk) & (kRegionBytes - 1)) >> 4;
    }

    // The list a free chunk of `bytes` is kept in.
    static void ListOf(std::size_t bytes, int& level, int& step)
    {
        if (bytes < (std::size_t{1} << kFineShift)) {
            level = 0;
            step = static_cast<int>(bytes >> 4);
            return;
        }
        const int power = std::bit_width(bytes) - 1;
        step = static_cast<int>(bytes >> (power - kStepBits)) - kSteps;
        level = power - kFineShift + 1;
    }

    // The first list whose every chunk holds `bytes`, and the first non-empty one from it; null
    // when none.
    [[gnu::no_sanitize_address]] static Chunk* FindFree(std::size_t bytes)
    {
        if (bytes >= (std::size_t{1} << kFineShift))
            bytes += (std::size_t{1} << (std::bit_width(bytes) - 1 - kStepBits)) - 1;
        int level;
        int step;
        ListOf(bytes, level, step);
        if (level >= kLevels)
            return nullptr;
        std::uint32_t steps = s_stepMaps[level] & (~std::uint32_t{0} << step);
        if (!steps) {
            const std::uint32_t levels = level + 1 < kLevels ? s_levelMap & (~std::uint32_t{0} << (level + 1)) : 0;
            if (!levels)
                return nullptr;
            level = std::countr_zero(levels);
            steps = s_stepMaps[level];
        }
        return s_free[level][std::countr_zero(steps)];
    }

    [[gnu::no_sanitize_address]] static void Insert(Chunk* chunk)
    {
        int level;
        int step;
        ListOf(SizeOf(chunk), level, step);
        Chunk*& head = s_free[level][step];
        chunk->previous = nullptr;
        chunk->next = head;
        if (head)
            head->previous = chunk;
        head = chunk;
        s_stepMaps[level] |= std::uint32_t{1} << step;
        s_levelMap |= std::uint32_t{1} << level;
    }

    [[gnu::no_sanitize_address]] static void Remove(Chunk* chunk)
    {
        if (chunk == s_lastFreed)
            s_lastFreed = nullptr;
        int level;
        int step;
        ListOf(SizeOf(chunk), level, step);
        if (chunk->next)
            chunk->next->previous = chunk->previous;
        if (chunk->previous)
            chunk->previous->next = chunk->next;
        else
            s_free[level][step] = chunk->next;
        if (!s_free[level][step]) {
            s_stepMaps[level] &= ~(std::uint32_t{1} << step);
            if (!s_stepMaps[level])
                s_levelMap &= ~(std::uint32_t{1} << level);
        }
    }

    [[gnu::no_sanitize_address]] static bool IsWholeRegion(const Chunk* chunk)
    {
        return (reinterpret_cast<std::uintptr_t>(chunk) & (kRegionBytes - 1)) == kRegionHead &&
               SizeOf(chunk) == kRegionBytes - kRegionHead - kChunkHeader;
    }

    // A used chunk of `bytes`: a small one kept for its size, any other cut from a free chunk;
    // null when the system has no memory for it.
    [[gnu::no_sanitize_address]] static Chunk* Take(std::size_t bytes)
    {
        if (bytes > kLargestKept)
            return TakeFree(bytes);
        Chunk*& kept = s_kept[bytes / 16];
        if (!kept && s_keptBytes > kKeptBytes)
            MergeKept();
        if (!kept && !Refill(bytes))
            return TakeFree(bytes);
        Chunk* chunk = kept;
        kept = chunk->next;
        chunk->sizeAndFlags &= ~kKept;
        const std::size_t mark = MarkOf(chunk);
        RegionOf(chunk)->marks[mark / 64] &= ~(std::uint64_t{1} << (mark % 64));
        s_keptBytes -= SizeOf(chunk);
        return chunk;
    }

    // Cuts a run of chunks of `bytes` (16 KiB of them, at most 64) from one free chunk and keeps
    // them for their size, so that the blocks of one size made together lie together, as objects'
    // copies and their names are made and walked. False when there is no memory for the run.
    [[gnu::no_sanitize_address]] static bool Refill(std::size_t bytes)
    {
        const std::size_t count = std::clamp<std::size_t>(kRefillBytes / bytes, 1, 64);
        Chunk* run = TakeFree(count * bytes);
        if (!run)
            return false;
        const std::size_t runBytes = SizeOf(run);
        const std::size_t previousUsed = run->sizeAndFlags & kPreviousUsed;
        for (std::size_t i = 0; i < count; ++i) {
            Chunk* chunk = After(run, i * bytes);
            const std::size_t size = i + 1 < count ? bytes : runBytes - i * bytes;
            chunk->sizeAndFlags = size | kUsed | (i == 0 ? previousUsed : kPreviousUsed);
            Keep(chunk);
        }
        return true;
    }

    // Keeps a used chunk for its size, and marks it in its region for the merge of what is kept.
    [[gnu::no_sanitize_address]] static void Keep(Chunk* chunk)
    {
        const std::size_t size = SizeOf(chunk);
        Chunk*& kept = s_kept[size / 16];
        chunk->sizeAndFlags |= kKept;
        chunk->next = kept;
        kept = chunk;
        s_keptBytes += size;
        RegionHead* region = RegionOf(chunk);
        const std::size_t mark = MarkOf(chunk);
        region->marks[mark / 64] |= std::uint64_t{1} << (mark % 64);
        region->summary[mark / 4096] |= std::uint64_t{1} << (mark / 64 % 64);
        if (!region->marked) {
            region->marked = true;
            region->nextMarked = s_markedRegions;
            s_markedRegions = region;
        }
    }

    // A chunk of `bytes` cut from the low end of the first free chunk that holds it, in a new
    // region when none does; null when the system has no memory for one.
    [[gnu::no_sanitize_address]] static Chunk* TakeFree(std::size_t bytes)
    {
        Chunk* chunk = bytes > kLargestKept && s_lastFreed && SizeOf(s_lastFreed) >= bytes ? s_lastFreed
                                                                                            : FindFree(bytes);
        if (!chunk && s_keptBytes > 0) {
            MergeKept();
            chunk = FindFree(bytes);
        }
        if (!chunk) {
            chunk = AddRegion();
            if (!chunk)
                return nullptr;
        }
        Remove(chunk);
        if (IsWholeRegion(chunk))
            --s_wholeFreeRegions;
        const std::size_t size = SizeOf(chunk);
        const std::size_t dirty = chunk->dirty;
        if (size - bytes >= kSmallestChunk) {
            Chunk* rest = After(chunk, bytes);
            rest->sizeAndFlags = (size - bytes) | kPreviousUsed;
            rest->dirty = dirty > bytes ? dirty - bytes : 0;
            After(rest, size - bytes)->previousSize = size - bytes;
            Insert(rest);
            chunk->sizeAndFlags = bytes | kUsed | (chunk->sizeAndFlags & kPreviousUsed);
            s_dirtyBytes -= dirty - rest->dirty;
        } else {
            chunk->sizeAndFlags |= kUsed;
            After(chunk, size)->sizeAndFlags |= kPreviousUsed;
            s_dirtyBytes -= dirty;
        }
        s_giveBackAt = std::min(s_giveBackAt, s_dirtyBytes + kKeptFreedBytes);
        return chunk;
    }

    // Frees a chunk taken from a region: a small one is kept for its size while there is room, any
    // other merges with the free chunks beside it, and past the freed memory kept, what free chunks
    // hold is given back.
    [[gnu::no_sanitize_address]] static void Give(Chunk* chunk)
    {
        const std::size_t size = SizeOf(chunk);
        ASAN_POISON_MEMORY_REGION(chunk, size + sizeof(std::size_t));
        if (size <= kLargestKept) {
            Keep(chunk);
            if (s_keptBytes > kKeptBytes)
                MemoryDetail::g_trimWanted.store(true, std::memory_order_relaxed);
            return;
        }
        Merge(chunk);
        if (s_dirtyBytes > s_giveBackAt + kFreedBetweenTrims)
            GiveBack();
        else if (s_dirtyBytes > s_giveBackAt)
            MemoryDetail::g_trimWanted.store(true, std::memory_order_relaxed);
    }

public:
    // What the next trim finds to do: kept chunks to merge, or free chunks to give back. When it
    // gives back, the C heap gives back what it holds free too: what scripts let go of their state
    // (its strings and tables) is as much theirs as what is charged.
    static void Trim() noexcept
    {
        if (s_keptBytes > kKeptBytes)
            MergeKept();
        if (s_dirtyBytes > s_giveBackAt) {
            GiveBack();
            malloc_trim(0);
        }
    }

private:
    // Merges every kept chunk with the free chunks beside it, region by region in the order of
    // their addresses as the regions' marks give them, each run of neighbours made one chunk first.
    // A region left wholly free is unmapped once its marks are read, while another is kept.
    [[gnu::no_sanitize_address]] static void MergeKept()
    {
        while (RegionHead* region = s_markedRegions) {
            s_markedRegions = region->nextMarked;
            auto* base = reinterpret_cast<unsigned char*>(region);
            Chunk* run = nullptr;
            std::size_t runSize = 0;
            for (std::size_t group = 0; group < std::size(region->summary); ++group) {
                for (std::uint64_t words = std::exchange(region->summary[group], 0); words; words &= words - 1) {
                    const std::size_t word = group * 64 + static_cast<std::size_t>(std::countr_zero(words));
                    for (std::uint64_t marks = std::exchange(region->marks[word], 0); marks; marks &= marks - 1) {
                        const std::size_t mark = word * 64 + static_cast<std::size_t>(std::countr_zero(marks));
                        auto* chunk = reinterpret_cast<Chunk*>(base + mark * 16);
                        if (run && chunk == After(run, runSize)) {
                            runSize += SizeOf(chunk);
                            continue;
                        }
                        if (run)
                            MergeRun(run, runSize);
                        run = chunk;
                        runSize = SizeOf(chunk);
                    }
                }
            }
            if (run)
                MergeRun(run, runSize);
            region->marked = false;
            Chunk* first = FirstChunk(region);
            if (!(first->sizeAndFlags & kUsed) && IsWholeRegion(first) && s_wholeFreeRegions > 1) {
                Remove(first);
                --s_wholeFreeRegions;
                s_dirtyBytes -= first->dirty;
                UnmapGranules(region, kRegionBytes);
            }
        }
        s_keptBytes = 0;
        std::fill(std::begin(s_kept), std::end(s_kept), nullptr);
    }

    // Makes a run of kept neighbours, `bytes` in all from `first`, one free chunk.
    [[gnu::no_sanitize_address]] static void MergeRun(Chunk* first, std::size_t bytes)
    {
        first->sizeAndFlags = bytes | kUsed | (first->sizeAndFlags & kPreviousUsed);
        Merge(first);
    }

    // Makes a chunk free: it merges with the free chunks beside it, and is the first one looked at
    // for the next large block, so that memory just freed is used again before clean memory. A
    // region wholly free while another is kept is unmapped, unless its marks are still to be read.
    [[gnu::no_sanitize_address]] static void Merge(Chunk* chunk)
    {
        std::size_t size = SizeOf(chunk);
        s_dirtyBytes += size;
        std::size_t dirty = size;
        if (!(chunk->sizeAndFlags & kPreviousUsed)) {
            Chunk* before = reinterpret_cast<Chunk*>(reinterpret_cast<unsigned char*>(chunk) - chunk->previousSize);
            Remove(before);
            s_dirtyBytes += SizeOf(before) - before->dirty;
            size += SizeOf(before);
            dirty = size;
            chunk = before;
        }
        Chunk* after = After(chunk, size);
        if (!(after->sizeAndFlags & kUsed)) {
            Remove(after);
            dirty = size + after->dirty;
            size += SizeOf(after);
        }
        chunk->sizeAndFlags = size | kPreviousUsed;
        chunk->dirty = dirty;
        after = After(chunk, size);
        after->previousSize = size;
        after->sizeAndFlags &= ~kPreviousUsed;
        if (IsWholeRegion(chunk) && s_wholeFreeRegions > 0 && !RegionOf(chunk)->marked) {
            s_dirtyBytes -= dirty;
            UnmapGranules(RegionOf(chunk), kRegionBytes);
            return;
        }
        if (IsWholeRegion(chunk))
            ++s_wholeFreeRegions;
        Insert(chunk);
        s_lastFreed = chunk;
    }

    // Gives back the pages of every free chunk big enough to hold one past its own fields, once the
    // small chunks kept for their sizes have merged with the others.
    [[gnu::no_sanitize_address]] static void GiveBack()
    {
        MergeKept();
        int level;
        int step;
        ListOf(kSmallestGivenBack, level, step);
        for (; level < kLevels; ++level) {
            for (Chunk* first : s_free[level]) {
                for (Chunk* chunk = first; chunk; chunk = chunk->next) {
                    const auto start = reinterpret_cast<std::uintptr_t>(chunk);
                    const std::uintptr_t low = (start + sizeof(Chunk) + kPageBytes - 1) & ~(kPageBytes - 1);
                    const std::uintptr_t high = (start + chunk->dirty) & ~(kPageBytes - 1);
                    if (high <= low)
                        continue;
                    madvise(reinterpret_cast<void*>(low), high - low, MADV_DONTNEED);
                    ++s_systemCalls;
                    s_dirtyBytes -= chunk->dirty;
                    chunk->dirty = 0;
                }
            }
        }
        s_giveBackAt = s_dirtyBytes + kKeptFreedBytes;
    }

    // A new region: its head (no marks, as mapped), one free chunk, and a used chunk of no bytes at
    // its end that the last chunk never merges with.
    [[gnu::no_sanitize_address]] static Chunk* AddRegion()
    {
        auto* region = static_cast<RegionHead*>(MapGranules(kRegionBytes, kRegionBytes));
        if (!region)
            return nullptr;
        // The head is the heap's own, never a block's.
        ASAN_UNPOISON_MEMORY_REGION(region, kRegionHead);
        Chunk* chunk = FirstChunk(region);
        const std::size_t size = kRegionBytes - kRegionHead - kChunkHeader;
        chunk->sizeAndFlags = size | kPreviousUsed;
        chunk->dirty = 0;
        Chunk* end = After(chunk, size);
        end->previousSize = size;
        end->sizeAndFlags = kUsed;
        Insert(chunk);
        ++s_wholeFreeRegions;
        return chunk;
    }

    // Maps `bytes` (whole granules) at an address that is a multiple of `alignment` (a granule or
    // more) and marks them charged; null when the system has no memory for them.
    static void* MapGranules(std::size_t bytes, std::size_t alignment) noexcept
    {
        const std::size_t reserved = bytes + alignment;
        void* mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ++s_systemCalls;
        if (mapped == MAP_FAILED)
            return nullptr;
        const auto first = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t start = (first + alignment - 1) & ~(alignment - 1);
        if (start > first) {
            munmap(mapped, start - first);
            ++s_systemCalls;
        }
        if (first + reserved > start + bytes) {
            munmap(reinterpret_cast<void*>(start + bytes), first + reserved - start - bytes);
            ++s_systemCalls;
        }
        void* granules = reinterpret_cast<void*>(start);
        if (!MakeWindows(start, bytes)) {
            munmap(granules, bytes);
            ++s_systemCalls;
            return nullptr;
        }
        Mark(start, bytes, true);
        WidenSpan(start, bytes);
        s_mappedBytes += bytes;
        ASAN_POISON_MEMORY_REGION(granules, bytes);
        return granules;
    }

    // Unpoisoned first: what is mapped at these addresses next is not charged memory.
    static void UnmapGranules(void* granules, std::size_t bytes) noexcept
    {
        Mark(reinterpret_cast<std::uintptr_t>(granules), bytes, false);
        ASAN_UNPOISON_MEMORY_REGION(granules, bytes);
        munmap(granules, bytes);
        ++s_systemCalls;
        s_mappedBytes -= bytes;
    }

    // Makes the tables of the windows that `bytes` at `start` lie in; false when they lie past the
    // windows or there is no memory for a table.
    static bool MakeWindows(std::uintptr_t start, std::size_t bytes) noexcept
    {
        using MemoryDetail::kWindowShift;
        if (start + bytes > MemoryDetail::kWindows << kWindowShift)
            return false;
        for (std::uintptr_t window = start >> kWindowShift; window <= (start + bytes - 1) >> kWindowShift; ++window) {
            std::uint64_t*& granules = MemoryDetail::g_chargedGranules[window];
            if (!granules)
                granules = static_cast<std::uint64_t*>(std::calloc(kGranulesPerWindow / 64, sizeof(std::uint64_t)));
            if (!granules)
                return false;
        }
        return true;
    }

    // Sets or clears the bits of the granules `bytes` at `start` take.
    static void Mark(std::uintptr_t start, std::size_t bytes, bool charged) noexcept
    {
        using namespace MemoryDetail;
        for (std::uintptr_t granule = start >> kGranuleShift; granule < (start + bytes) >> kGranuleShift; ++granule) {
            std::uint64_t& word = g_chargedGranules[granule / kGranulesPerWindow][granule % kGranulesPerWindow / 64];
            const std::uint64_t bit = std::uint64_t{1} << (granule % 64);
            word = charged ? word | bit : word & ~bit;
        }
    }

    static Chunk* s_kept[(kLargestKept + kSmallestChunk) / 16];
    static RegionHead* s_markedRegions;
    static std::size_t s_keptBytes;
    static Chunk* s_lastFreed;
    static Chunk* s_free[kLevels][kSteps];
    static std::uint32_t s_stepMaps[kLevels];
    static std::uint32_t s_levelMap;
    static std::size_t s_dirtyBytes;
    static std::size_t s_giveBackAt;
    static std::size_t s_wholeFreeRegions;
};

ChargedMemory::Chunk* ChargedMemory::s_kept[(kLargestKept + kSmallestChunk) / 16] = {};
ChargedMemory::RegionHead* ChargedMemory::s_markedRegions = nullptr;
std::size_t ChargedMemory::s_keptBytes = 0;
ChargedMemory::Chunk* ChargedMemory::s_lastFreed = nullptr;
ChargedMemory::Chunk* ChargedMemory::s_free[kLevels][kSteps] = {};
std::uint32_t ChargedMemory::s_stepMaps[kLevels] = {};
std::uint32_t ChargedMemory::s_levelMap = 0;
std::size_t ChargedMemory::s_dirtyBytes = 0;
std::size_t ChargedMemory::s_giveBackAt = kKeptFreedBytes;
std::size_t ChargedMemory::s_wholeFreeRegions = 0;

#endif

namespace MemoryDetail {

// Out of line, so that every form's own path stays small.
[[gnu::noinline]] void* AllocateCharged(std::size_t size, std::size_t alignment, AllocationLedger& ledger) noexcept
{
    if (!ledger.Admits(size + kBlockOverhead))
        return nullptr;
    if (&ledger == g_scriptCallLedger && t_notedCalls < t_scriptCallsInProgress && !t_scoped)
        NoteChargeBeforeCalls(ledger.GetCharged());
    BlockRequest request;
    if (!MakeRequest(size, alignment, request))
        return nullptr;
    MemoryLockGuard lock;
    return ChargedMemory::Allocate(request, ledger);
}

[[gnu::noinline]] void FreeCharged(void* block) noexcept
{
    ChargedMemory::Free(block);
}

} // namespace MemoryDetail

std::size_t GetChargedBlockCount()
{
    MemoryLockGuard lock;
    return s_blocks;
}

void MemoryDetail::TrimCharged() noexcept
{
    MemoryLockGuard lock;
    MemoryDetail::g_trimWanted.store(false, std::memory_order_relaxed);
#ifndef VW_CHARGED_FROM_HEAP
    ChargedMemory::Trim();
#endif
}

ChargedMemoryUse GetChargedMemoryUse()
{
    MemoryLockGuard lock;
    return ChargedMemoryUse{s_mappedBytes, s_systemCalls};
}

} // namespace Core
