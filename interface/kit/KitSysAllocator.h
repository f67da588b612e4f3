// The interface kit's system allocator: the one object through which the kit takes all of its
// memory. The host supplies it when the kit's memory system starts; calls come from any thread.
#pragma once

#include <cstddef>

namespace uikit
{
class SysAllocator
{
public:
    virtual ~SysAllocator() = default;
    // Bracket the kit's heap engine on this allocator; nothing to do for a plain allocator.
    virtual void InitHeapEngine() {}
    virtual void ShutdownHeapEngine() {}
    // A block of at least size bytes aligned to alignment (a power of two), null when out of memory.
    virtual void* Alloc(size_t size, size_t alignment) = 0;
    // size and alignment are those the block was asked with.
    virtual void Free(void* block, size_t size, size_t alignment) = 0;
    // Null when no block of the new size can be had; the old block then stays valid and owned by
    // the caller.
    virtual void* Realloc(void* block, size_t oldSize, size_t newSize, size_t alignment) = 0;
};
}  // namespace uikit
