// The allocation functions: allocations come from the calling thread's current heap, frees and
// size queries go to whichever heap owns the address.
#include "kestro/src/core/memory/fMemory.h"

#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/threads/ThreadContext.h"

#include <cstring>

namespace
{
fHeap* AllocationHeap()
{
    if (fHeap* heap = fCurrentHeap())
        return heap;
    return fMemorySystem::Instance().DefaultHeap();
}

fHeap* OwningHeap(const void* p)
{
    fMemorySystem* system = fMemorySystem::Get();
    return system ? system->FindHeap(p) : nullptr;
}
}

void* MemAllocAligned(size_t alignment, size_t size)
{
    fHeap* heap = AllocationHeap();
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

void MemFree(void* p)
{
    if (!p)
        return;
    fHeap* heap = OwningHeap(p);
    if (!heap || heap->ThreadCache().Free(p))
        return;
    fScopedLock lock(heap->Lock());
    if (heap->Flags() & fRegionAllocator::kFlagIgnoreMemFree)
        return;
    heap->Core().Free(p);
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
    // The blocks behind p may sit in this thread's cache; a small block never grows past its class,
    // so the cache is kept then (growing arrays try in place first, and a flush each time costs
    // the refills that follow).
    if (!q && !heap->Core().IsSmallBlock(p) && heap->ThreadCache().FlushMine())
        q = heap->Core().Realloc(p, 16, size, false);
    return q;
}

void* MemReallocAligned(void* p, size_t alignment, size_t size)
{
    if (!p)
        return nullptr;
    fHeap* heap = OwningHeap(p);
    if (!heap)
        return nullptr;
    fScopedLock lock(heap->Lock());
    alignment = alignment < 16 ? 16 : alignment;
    void* q = heap->Core().Realloc(p, alignment, size, true);
    if (!q && heap->ThreadCache().FlushMine())
        q = heap->Core().Realloc(p, alignment, size, true);
    return q;
}
