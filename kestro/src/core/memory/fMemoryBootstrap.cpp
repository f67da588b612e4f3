// TEMPORARY: malloc-backed allocation functions so that code written against fMemory.h links
// before the engine heaps exist. Deleted when the memory system lands.
#include "kestro/src/core/memory/fMemory.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

void* MemAllocAligned(size_t alignment, size_t size)
{
    if (alignment < 16)
        alignment = 16;
    void* p = nullptr;
    return posix_memalign(&p, alignment, size ? size : 1) == 0 ? p : nullptr;
}

void MemFree(void* p) { free(p); }
size_t MemGetSize(const void* p) { return p ? malloc_usable_size(const_cast<void*>(p)) : 0; }

void* MemRealloc(void* p, size_t size)
{
    return p && size <= malloc_usable_size(p) ? p : nullptr;
}

void* MemReallocAligned(void* p, size_t alignment, size_t size)
{
    if (!p)
        return nullptr;
    void* n = MemAllocAligned(alignment, size);
    if (!n)
        return nullptr;
    size_t old = malloc_usable_size(p);
    memcpy(n, p, old < size ? old : size);
    free(p);
    return n;
}

void* SmallBlockAlloc(size_t) { return nullptr; }
bool SmallBlockFree(void*, size_t) { return false; }
