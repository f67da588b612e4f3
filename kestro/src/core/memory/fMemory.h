// The allocation road every subsystem takes: blocks come from the calling thread's current heap
// (top of its heap stack, else the default heap) and go back to whichever heap owns the address.
// Failure is always a null result; nothing throws.
#pragma once

#include <cstddef>

void* MemAllocAligned(size_t alignment, size_t size);
void MemFree(void* p);
size_t MemGetSize(const void* p);
// Resizes in place only; null (and p untouched) when the block cannot grow where it lies.
void* MemRealloc(void* p, size_t size);
// Resizes and may move; null when p is null or unowned or memory is out (p stays valid).
void* MemReallocAligned(void* p, size_t alignment, size_t size);

// Process-wide small-object classes. A null result or false tells the caller to fall back to
// MemAllocAligned(16, size) / MemFree.
void* SmallBlockAlloc(size_t size);
bool SmallBlockFree(void* block, size_t size);
