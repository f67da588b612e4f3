// The allocation functions: allocations come from the calling thread's current heap, frees and
// size queries go to whichever heap owns the address.
#include "kestro/src/core/memory/fMemory.h"

#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/threads/ThreadContext.h"

#include <cstring>
#if defined(KESTRO_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace
{
inline __attribute__((always_inline)) fHeap* OwningHeap(const void* p)
{
    fMemorySystem* system = fMemorySystem::Get();
    return system ? system->FindHeap(p) : nullptr;
}

// The roads past the thread cache's common cases, out of line so that the common cases need no
// stack frame of their own.
__attribute__((noinline)) void* AllocBeyondCache(fHeap* heap, size_t alignment, size_t size)
{
    if (!heap)
        return nullptr;
    if (alignment <= 16)
        if (void* p = heap->ThreadCache().Alloc(size))
            return p;
    fScopedLock lock(heap->Lock());
    alignment = alignment < 16 ? 16 : alignment;
    void* p = heap->Core().Alloc(alignment, size, 0);
    // Blocks this thread holds in its cache may be what the request needs.
    if (!p && heap->ThreadCache().FlushMine())
        p = heap->Core().Alloc(alignment, size, 0);
    return p;
}

// Out of line so that the copy goes to the run time's memcpy: with the size known to be at most
// the cache's largest block, the compiler would otherwise expand it into a slow string move.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noipa))
#endif
void CopyBytes(void* to, const void* from, size_t n) { memcpy(to, from, n); }

#if defined(KESTRO_TSAN)
// ThreadSanitizer keeps its record of a lock (owner, recursion) by address until the lock is
// destroyed or its memory goes through the runtime's free, and this heap hands memory back without
// that free. A lock freed while the runtime believes it held stays held at that address: std::mutex
// is never destroyed, and a driver whose calls the runtime ignores (judged by the caller's address,
// which a tail call into pthread_mutex_unlock moves into the driver) can unlock out of its sight.
// Its old owner would then be blamed for a double lock, or a destroy of a locked mutex, by whichever
// object next has a lock at that address. So a freed block ends every record in it, as the
// runtime's free does; one still held is reported here, at the free that leaves it held.
// Locks are at least 8-aligned. The sanitizer has no call that ends a range's records at once, so
// this costs a call per word: blocks past kLockRecordBlockLimit (buffers and tables, where no lock
// lives) are left as they were, or freeing them would take seconds.
constexpr size_t kLockRecordBlockLimit = 64 << 10;
__attribute__((noinline)) void EndLockRecordsOfFreedBlock(fHeap* heap, void* p)
{
    char* const bytes = static_cast<char*>(p);
    size_t charged;
    const size_t size = heap->Core().OwnedBlockSize(p, charged);
    if (size > kLockRecordBlockLimit)
        return;
    for (size_t offset = 0; offset + 8 <= size; offset += 8)
        __tsan_mutex_destroy(bytes + offset, 0);
}
#endif

__attribute__((noinline)) void FreeBeyondCache(fHeap* heap, void* p)
{
    if (!heap || heap->ThreadCache().Free(p))
        return;
    fScopedLock lock(heap->Lock());
    if (heap->Flags() & fRegionAllocator::kFlagIgnoreMemFree)
        return;
    heap->Core().Free(p);
}
}

void* MemAllocAligned(size_t alignment, size_t size)
{
    fHeap* heap = fCurrentHeap();
    if (!heap)
    {
        fMemorySystem& memory = fMemorySystem::Instance();
        fHeap* foreign = memory.ForeignThreadHeap();
        heap = foreign && fGetThreadContext().threadTableEntry < 0 ? foreign : memory.DefaultHeap();
    }
    if (heap && alignment <= 16)
        if (void* p = heap->ThreadCache().TryPop(size))
            return p;
    return AllocBeyondCache(heap, alignment, size);
}

void MemFree(void* p)
{
    if (!p)
        return;
    fHeap* heap = OwningHeap(p);
#if defined(KESTRO_TSAN)
    if (heap)
        EndLockRecordsOfFreedBlock(heap, p);
#endif
    if (heap && heap->ThreadCache().TryPush(p))
        return;
    FreeBeyondCache(heap, p);
}

size_t MemGetSize(const void* p)
{
    if (!p)
        return 0;
    fHeap* heap = OwningHeap(p);
    if (!heap)
        return 0;
    fScopedLock lock(heap->Lock());
    return heap->Core().GetBlockSize(p);
}

void* MemRealloc(void* p, size_t size)
{
    if (!p)
        return nullptr;
    fHeap* heap = OwningHeap(p);
    if (!heap)
        return nullptr;
    fScopedLock lock(heap->Lock());
    void* q = heap->Core().Realloc(p, 16, size, false);
    // The blocks behind p may sit in this thread's cache; a small block never grows past its class.
    // Growing arrays try in place first, so the cache gives back only the blocks in the way, and
    // nothing when a live block is among them (a flush each time costs the refills that follow).
    // Anything else in the way (a small-block page, a region's end, pages that would not commit)
    // flushes the whole cache.
    if (!q && !heap->Core().IsSmallBlock(p))
    {
        constexpr uint32_t kMaxBlockers = 16;
        uintptr_t starts[kMaxBlockers], ends[kMaxBlockers];
        fHeapThreadCache& cache = heap->ThreadCache();
        const uint32_t n = heap->Core().InPlaceGrowthBlockers(p, size, starts, ends, kMaxBlockers);
        if (n == 0 || n > kMaxBlockers)
        {
            if (cache.FlushMine())
                q = heap->Core().Realloc(p, 16, size, false);
            return q;
        }
        for (uint32_t i = 0; i < n; ++i)
            if (!cache.FindMine(starts[i], ends[i], false))
                return nullptr;
        for (uint32_t i = 0; i < n; ++i)
            heap->Core().Free(cache.FindMine(starts[i], ends[i], true));
        q = heap->Core().Realloc(p, 16, size, false);
    }
    return q;
}

void* MemReallocAligned(void* p, size_t alignment, size_t size)
{
    if (!p)
        return nullptr;
    fHeap* heap = OwningHeap(p);
    if (!heap)
        return nullptr;
    alignment = alignment < 16 ? 16 : alignment;
    // Blocks the thread cache serves resize without the heap's lock (growing strings and arrays
    // of a few hundred bytes resize often): kept when they already hold the size and are not
    // twice too large, else moved to a cached block as an allocation and a free would.
    if (alignment == 16 && size && size <= fHeapThreadCache::kMaxBytes && heap->ThreadCache().Enabled())
    {
        size_t charged;
        const size_t usable = heap->Core().OwnedBlockSize(p, charged);
        if (usable >= size && usable / 2 < size)
            return p;
        if (usable <= fHeapThreadCache::kMaxBytes)
            if (void* q = heap->ThreadCache().Alloc(size))
            {
                CopyBytes(q, p, usable < size ? usable : size);
                if (!heap->ThreadCache().TryPushSized(p, usable, charged))
                    FreeBeyondCache(heap, p);
                return q;
            }
    }
    fScopedLock lock(heap->Lock());
    void* q = heap->Core().Realloc(p, alignment, size, true);
    if (!q && heap->ThreadCache().FlushMine())
        q = heap->Core().Realloc(p, alignment, size, true);
    return q;
}
