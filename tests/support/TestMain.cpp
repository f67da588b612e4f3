// Entry point of every test executable: brings the platform core up before the tests run,
// the way the program's start-up does, and takes it down after them.
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/memory/fSmallBlock.h"
#include "support/ThreadRecorder.h"

#include <gtest/gtest.h>

#include <new>

namespace
{
// Like the engine core's start-up: the engine heap (virtual, small-block pages) becomes the
// default heap and the small-block allocator starts with the default classes.
alignas(fHeap) unsigned char g_engineHeapStorage[sizeof(fHeap)];

// CTest's SKIP_RETURN_CODE for the test programs (cmake/KestroTestGroups.cmake).
constexpr int kSkippedExitCode = 77;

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
    TestThreadRecorder::MarkMainStarted();
    const int result = TestThreadRecorder::Finish(RUN_ALL_TESTS());
    // The memory system stays up: the test framework's own objects, allocated on the engine
    // heap during the run, are destroyed after main returns.
    // A run whose every case was skipped (no driver, no display) tells CTest so by the usual
    // exit code for a skip; one that ran a case reports as GoogleTest does.
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count())
        return kSkippedExitCode;
    return result;
}
