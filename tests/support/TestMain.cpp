// Entry point of every test executable: brings the platform core up before the tests run,
// the way the program's start-up does, and takes it down after them.
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/memory/fSmallBlock.h"

#include <gtest/gtest.h>

#include <new>

namespace
{
// Like the engine core's start-up: the engine heap (virtual, small-block pages) becomes the
// default heap and the small-block allocator starts with the default classes.
alignas(fHeap) unsigned char g_engineHeapStorage[sizeof(fHeap)];

void StartEngineMemory()
{
    fMemorySystem& system = fMemorySystem::Startup();
    auto* heap = new (g_engineHeapStorage) fHeap(
        64u << 20, nullptr, fRegionAllocator::kFlagVirtual | fRegionAllocator::kFlagSmallBlockPages);
    system.SetDefaultHeap(heap);
    SmallBlockInitDefault();
}
}

int main(int argc, char** argv)
{
    StartEngineMemory();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The memory system stays up: the test framework's own objects, allocated on the engine
    // heap during the run, are destroyed after main returns.
    return result;
}
