// The per-thread record every engine thread owns, reached without an argument from any code.
// It belongs to its thread alone: nothing here is locked, and other threads never touch it.
#pragma once

#include <cstddef>
#include <cstdint>

class fHeap;
class ResourceContext;
class f3dContext;

struct ThreadContext
{
    static constexpr uint32_t kMaxHeaps = 64;
    static constexpr uint32_t kMaxResourceContexts = 64;
    static constexpr size_t kFormatScratchSize = 16384;

    int64_t engineThreadNumber = -1;  // assigned on first need, never reused
    int64_t threadSlot = -1;          // 0..255, claimed by fThreadGetSlotIndex
    int32_t threadTableEntry = -1;    // 0..31, written by fRegisterThread
    int32_t asyncWorkerIndex = -1;
    void* asyncWorkerContext = nullptr;
    int32_t taskThreadIndex = -1;
    uint64_t heapStackCount = 0;
    uint64_t resourceContextStackCount = 0;
    f3dContext* defaultGraphicsContext = nullptr;
    f3dContext* currentGraphicsContext = nullptr;
    fHeap* heapStack[kMaxHeaps] = {};
    ResourceContext* resourceContextStack[kMaxResourceContexts] = {};
    // A push onto a full stack is ignored; these count the ignored pushes so that the matching
    // pops remove nothing and push/pop stay balanced.
    uint32_t heapStackOverflow = 0;
    uint32_t resourceContextStackOverflow = 0;
    char formatScratch[kFormatScratchSize] = {};
};

// The calling thread's context. Deliberately not inlined: a fiber task can resume on another
// thread, and a cached thread-local address would then name the wrong thread's record.
ThreadContext& fGetThreadContext();

// Heap stack of the calling thread: the top entry is the thread's current heap.
void fPushHeap(fHeap* heap);
void fPopHeap();
// Null when the stack is empty (the default heap applies). Inline: every allocation asks.
inline fHeap* fCurrentHeap()
{
    ThreadContext& ctx = fGetThreadContext();
    return ctx.heapStackCount ? ctx.heapStack[ctx.heapStackCount - 1] : nullptr;
}

// Resource-context stack of the calling thread, kept by the resource system's loading code.
// Same rules as the heap stack: a push onto a full stack is ignored and so is its matching pop.
void fPushResourceContext(ResourceContext* context);
void fPopResourceContext();
ResourceContext* fCurrentResourceContext();  // null when the stack is empty
