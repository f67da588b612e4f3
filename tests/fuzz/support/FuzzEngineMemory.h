// Brings the engine heap up for a fuzz target or seed writer, as the program's start-up does.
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
    auto* heap = new (storage) fHeap(256u << 20, nullptr,
                                     fRegionAllocator::kFlagVirtual | fRegionAllocator::kFlagSmallBlockPages);
    system.SetDefaultHeap(heap);
    SmallBlockInitDefault();
}
