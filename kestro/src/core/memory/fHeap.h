// An engine heap: a heap core behind its own recursive lock. Its ranges resolve to it in the
// memory system, so any thread may free its blocks through MemFree.
#pragma once

#include "kestro/src/core/memory/fHeapCore.h"
#include "kestro/src/core/memory/fHeapThreadCache.h"
#include "kestro/src/core/threads/fCriticalSection.h"

// The engine's heap-debugging switch: heaps that the engine makes afterwards carry their
// debugging flag bits. Set at start-up, before those heaps exist.
void fSetHeapDebugging(bool on);
bool fHeapDebugging();

class fHeap : public fRegionAllocator
{
public:
    // buffer: optional storage that becomes the only region (never released by the heap).
    fHeap(size_t initialSize, void* buffer, uint32_t flags);
    ~fHeap() override;

    // The heap itself holds no regions; its core does.
    void OnRegionAdded(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override {}

    virtual uint32_t AllocationCount();
    virtual uint32_t SmallBlockAllocationCount();

    void* LockedAlloc(size_t alignment, size_t size);
    void* LockedRealloc(void* p, size_t size);         // may move
    void* LockedReallocInPlace(void* p, size_t size);  // null when it cannot resize in place
    void LockedFree(void* p);                          // frees whatever the heap's flags say
    bool ContainsLocked(const void* address);

    // The core, for callers that hold Lock() themselves.
    fHeapCore& Core() { return m_core; }
    fCriticalSection& Lock() { return m_lockOwner->m_lock; }
    // Bytes in blocks handed out to callers: the core's count less what the thread caches hold
    // (exact when no thread allocates or frees meanwhile).
    uint64_t CurrentBytes();
    // Per-thread caches that MemAllocAligned and MemFree use when the heap turned them on.
    fHeapThreadCache& ThreadCache() { return m_cache; }

private:
    fCriticalSection m_lock;
    fHeap* m_lockOwner;
    fHeapCore m_core;
    fHeapThreadCache m_cache;
};
