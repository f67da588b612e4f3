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
    fScopedLock lock(heap->Lock());
    return heap->Core().Alloc(alignment < 16 ? 16 : alignment, size, 0);
}

void MemFree(void* p)
{
    if (!p)
        return;
    fHeap* heap = OwningHeap(p);
    if (!heap)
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
    return heap->Core().Realloc(p, 16, size, false);
}

void* MemReallocAligned(void* p, size_t alignment, size_t size)
{
    if (!p)
        return nullptr;
    fHeap* heap = OwningHeap(p);
    if (!heap)
        return nullptr;
    fScopedLock lock(heap->Lock());
    return heap->Core().Realloc(p, alignment < 16 ? 16 : alignment, size, true);
}
