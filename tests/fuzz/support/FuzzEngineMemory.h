// Brings the engine heap up for a fuzz target or seed writer, as the program's start-up does.
// The heap takes its regions from malloc, not from reserved address space, so a request for a
// huge block reaches the sanitizer allocator and libFuzzer's -malloc_limit_mb reports it as a
// finding instead of the heap quietly refusing it.
#pragma once

#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/memory/fSmallBlock.h"

#include <new>

inline void FuzzStartEngineMemory()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    alignas(fHeap) static unsigned char storage[sizeof(fHeap)];
    fMemorySystem& system = fMemorySystem::Startup();
    auto* heap = new (storage) fHeap(16u << 20, nullptr, fRegionAllocator::kFlagSmallBlockPages);
    system.SetDefaultHeap(heap);
    SmallBlockInitDefault();
}
