// Engine start-up shared by the terrain benchmarks of this program: one heap for whichever group
// runs first, the small-block allocator and OpenVDB.
#pragma once

#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/memory/fSmallBlock.h"

#include <openvdb/openvdb.h>

#include <new>

inline void StartTerrainBenchEngine()
{
    alignas(fHeap) static unsigned char heapStorage[sizeof(fHeap)];
    if (fMemorySystem::Get())
        return;
    fMemorySystem& system = fMemorySystem::Startup();
    auto* heap = new (heapStorage)
        fHeap(2048u << 20, nullptr, fRegionAllocator::kFlagVirtual | fRegionAllocator::kFlagSmallBlockPages);
    system.SetDefaultHeap(heap);
    SmallBlockInitDefault();
    openvdb::initialize();
}
