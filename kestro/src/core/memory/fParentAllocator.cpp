// Default parent allocator over the engine heaps.
#include "kestro/src/core/memory/fParentAllocator.h"

#include "kestro/src/core/memory/fMemory.h"

bool fParentAllocator::Owns(const void* block) { return MemGetSize(block) != 0; }
void* fParentAllocator::Alloc(size_t size) { return MemAllocAligned(16, size); }
void* fParentAllocator::AllocAligned(size_t alignment, size_t size) { return MemAllocAligned(alignment, size); }
void* fParentAllocator::Realloc(void* block, size_t size)
{
    return block ? MemReallocAligned(block, 16, size) : MemAllocAligned(16, size);
}
void* fParentAllocator::ReallocInPlace(void* block, size_t size) { return block ? MemRealloc(block, size) : nullptr; }
void fParentAllocator::Free(void* block) { MemFree(block); }
size_t fParentAllocator::Size(const void* block) { return MemGetSize(block); }

fParentAllocator& fDefaultParentAllocator()
{
    // Constant-initialised (only a vtable), so it is usable from any static initialiser.
    static constinit fParentAllocator s_parent;
    return s_parent;
}
