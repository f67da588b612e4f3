// The engine's one script manager: the script heap "Main" and its allocator, the main state
// holder, the per-frame collection slice and the requests that enlarge it, the console
// commands, the warning listener and the crash-report section. Game thread only: the starting
// thread holds the script heap's lock from Start to Shutdown.
#pragma once

#include <cstdint>

class fDebugMessageChannel;
class fHeap;
class fLinkSet;
class LuaAllocator;
class LuaStateHolder;
class ResourceProvider;
namespace Kestro::Shell
{
struct ShellServices;
}

struct LuaManagerSettings
{
    ResourceProvider* symbolSource = nullptr;
    uint32_t heapSize = 0x400000;
    int32_t gcPause = 200;
    int32_t gcStepMultiplier = 200;
    // The application's console services; null registers no command.
    const Kestro::Shell::ShellServices* services = nullptr;
};

namespace Kestro
{
class LuaManager
{
public:
    static constexpr uint32_t kMinimumSliceMicroseconds = 500;
    static constexpr uint64_t kNoRequest = ~0ull;

    static void Start(uint32_t heapSize, const LuaManagerSettings& settings);
    static void Shutdown();
    static bool IsStarted();

    // End of every frame: collection steps for max(500 us, requests), less what the frame
    // already spent, stopping at a cycle's end.
    static void GCTimeSlice();
    // One 8 KB step; true when a cycle has finished this frame.
    static bool GCStep();
    static uint64_t AddGCTimeRequest(uint32_t microseconds);
    static void RemoveGCTimeRequest(uint64_t handle);
    // The current budget in microseconds and the frame's accounting, for tests and tools.
    static uint32_t SliceBudgetMicroseconds();
    static uint64_t TimeUsedThisFrame();
    static bool CycleFinishedThisFrame();
    // Collection cycles of the main state completed since the process started (wraps round).
    static uint32_t CompletedCycles();
    // One 8 KB step outside the frame's slice, and whole cycles; both count the cycles they end.
    static void CollectStep();
    static void FullCollections(uint32_t count);

    // The call stack of the most recently active thread of the holder, to the debug output.
    static void PrintStackTrace(LuaStateHolder* holder);

    static LuaStateHolder* MainStateHolder();
    static LuaAllocator* Allocator();
    static fHeap* Heap();
    // The listener the frame links to the current debug message channel.
    static fLinkSet* ErrorLogListener();
    static fDebugMessageChannel* DebugChannel();
    // Links the listener to the channel (the frame's current one) when it changed.
    static void LinkErrorListener(fDebugMessageChannel* channel);

private:
    static void RunGCSteps(uint64_t limitTicks);
};
} // namespace Kestro
