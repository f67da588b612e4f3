// The process-wide small-object allocator: a few size classes, each an fLockFreePool that exists
// only while blocks of its class are out. Callers keep the size and fall back to
// MemAllocAligned / MemFree when it declines (SmallBlockAlloc and SmallBlockFree in fMemory.h).
// Each thread keeps a magazine of free blocks per class; those blocks do not count as out, and a
// magazine whose class pool was destroyed is forgotten on its thread's next use.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts the allocator with n ascending block sizes (multiples of 8, at most 128). A request is
// served by the smallest class strictly larger than it; requests from the largest size up decline.
void SmallBlockInit(const uint32_t* sizes, uint32_t n);
// The engine's default classes: 24, 32, 40, 48, 56, 64.
void SmallBlockInitDefault();
// Stops it: afterwards SmallBlockAlloc declines and SmallBlockFree returns false.
void SmallBlockShutdown();
// Moves a block between sizes (through the heaps when a size has no class); null, with the old
// block kept, when memory is out.
void* SmallBlockResize(void* block, size_t oldSize, size_t newSize);

// Gives the calling thread's cached blocks back to their class pools.
void SmallBlockFlushThreadCache();

// Diagnostics: whether a class pool exists for a request size, and the blocks callers hold.
bool SmallBlockClassHasPool(size_t size);
uint64_t SmallBlockClassBlocksOut(size_t size);
