// The allocator interface pools take their chunks from; the default forwards to the engine heaps
// (MemAllocAligned and friends).
#pragma once

#include <cstddef>

class fParentAllocator
{
public:
    virtual ~fParentAllocator() = default;
    virtual bool Owns(const void* block);                   // MemGetSize(block) != 0
    virtual void* Alloc(size_t size);                       // alignment 16
    virtual void* AllocAligned(size_t alignment, size_t size);
    virtual void* Realloc(void* block, size_t size);        // may move; allocates for null
    virtual void* ReallocInPlace(void* block, size_t size); // null for null
    virtual void Free(void* block);
    virtual size_t Size(const void* block);                 // MemGetSize(block)
};

// The process-wide default parent (static storage, usable before main).
fParentAllocator& fDefaultParentAllocator();
