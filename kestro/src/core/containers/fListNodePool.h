// STAND-IN for the global list-node pool (a lock-free block pool of 24-byte nodes) until the
// engine's block pools land: a locked free list of 24-byte blocks taken from the heap in chunks.
// Thread-safe; blocks are never returned to the heap before shutdown.
#pragma once

#include <cstddef>

namespace fListNodePool
{
constexpr size_t kNodeSize = 24;

void* Pop();                // null only when the heap cannot supply a new chunk
void Push(void* node);      // the node must have come from Pop
size_t FreeCount();         // nodes waiting in the pool
} // namespace fListNodePool

struct fListPoolSource
{
    void* Alloc(size_t size) { return size <= fListNodePool::kNodeSize ? fListNodePool::Pop() : nullptr; }
    void Free(void* node) { fListNodePool::Push(node); }
};
