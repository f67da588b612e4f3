// The process-wide memory system: the sorted table of address ranges that allocators own (so a
// free finds its heap by address, from any thread), the registry of live allocators, and the
// default heap. It comes up on first use, so static initialisers may allocate before main.
#pragma once

#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstddef>
#include <cstdint>

class fHeap;
class fRegionAllocator;

class fMemorySystem
{
public:
    static constexpr uint32_t kMaxRanges = 1280;
    static constexpr uint32_t kMaxAllocators = 128;

    struct Range
    {
        fRegionAllocator* owner;
        fHeap* heap;  // null for ranges of bare allocators: MemFree leaves them alone
        uintptr_t start;
        uintptr_t end;
    };

    // The memory system, or null while none exists (before first use and after Shutdown).
    static fMemorySystem* Get()
    {
        if (fMemorySystem* s = __atomic_load_n(&s_published, __ATOMIC_ACQUIRE))
            return s;
        return GetWhileDown();
    }
    // The memory system, brought up with a bootstrap default heap when none exists yet.
    static fMemorySystem& Instance()
    {
        if (fMemorySystem* s = Get())
            return *s;
        return BringUp();
    }
    // The start-up's explicit build (once); from then on pools no longer wait on the static list.
    static fMemorySystem& Startup();
    static bool IsStarted();
    // Destroys every registered allocator (newest first, storage not freed), clears the default
    // heap and forgets the memory system. The bootstrap heap, which holds what static
    // initialisers allocated, is deliberately never destroyed: static objects may still use it.
    static void Shutdown();

    // Lock-free read of the range table (it changes only when a region comes or goes): the walk
    // is retried when a writer changed the table meanwhile. Each thread remembers the range of
    // its last answer with the table's sequence then; while the sequence is unchanged (no range
    // came or went, in this memory system or an earlier one) an address in that range has the
    // same owner, so repeated frees into one heap skip the walk.
    fHeap* FindHeap(const void* address)
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(address);
        const LastRange last = t_lastRange;
        if (a - last.start < last.length && __atomic_load_n(&m_rangeSeq, __ATOMIC_ACQUIRE) == last.seq)
            return last.heap;
        return FindHeapInTable(a);
    }
    // Refuses (false) when the table is full; the caller then gives the region up.
    bool AddRange(fRegionAllocator* owner, uintptr_t start, uintptr_t end);
    void RemoveRange(fRegionAllocator* owner, uintptr_t start, uintptr_t end);
    // Refuses (false) when the registry is full; such an allocator is simply not destroyed by
    // Shutdown.
    bool RegisterAllocator(fRegionAllocator* allocator);
    void UnregisterAllocator(fRegionAllocator* allocator);

    fHeap* DefaultHeap() const { return __atomic_load_n(&m_defaultHeap, __ATOMIC_ACQUIRE); }
    void SetDefaultHeap(fHeap* heap) { __atomic_store_n(&m_defaultHeap, heap, __ATOMIC_RELEASE); }
    fHeap* BootstrapHeap() const { return m_bootstrapHeap; }
    // When set, threads the engine did not start (not in the thread table) and that chose no heap
    // allocate from it. A graphics driver's own threads build process-lifetime objects with the
    // program's operator new and free them from static destructors at exit, after the engine
    // heaps are gone; the driver layer points this at the bootstrap heap once a driver is entered.
    fHeap* ForeignThreadHeap() const { return __atomic_load_n(&m_foreignThreadHeap, __ATOMIC_ACQUIRE); }
    void SetForeignThreadHeap(fHeap* heap) { __atomic_store_n(&m_foreignThreadHeap, heap, __ATOMIC_RELEASE); }

    uint64_t RangeCount() const { return __atomic_load_n(&m_rangeCount, __ATOMIC_RELAXED); }
    uint64_t AllocatorCount() const { return m_allocatorCount; }

    fMemorySystem() = default;
    fMemorySystem(const fMemorySystem&) = delete;
    fMemorySystem& operator=(const fMemorySystem&) = delete;

private:
    // A thread's last range found; an empty range (length 0) until its first hit.
    struct LastRange
    {
        uintptr_t start;
        uintptr_t length;
        uint64_t seq;
        fHeap* heap;
    };
    static __thread LastRange t_lastRange;
    static fMemorySystem* s_published;  // set once the system and its default heap exist

    static fMemorySystem* GetWhileDown();
    static fMemorySystem& BringUp();
    fHeap* FindHeapInTable(uintptr_t address);
    void DestroyAll();
    void BeginRangeWrite();
    void EndRangeWrite();
    void StoreRange(uint64_t at, const Range& r);

    // Written under m_rangeLock between an odd and the next even m_rangeSeq; every word is
    // accessed atomically so that readers may run alongside.
    Range m_ranges[kMaxRanges];
    uint64_t m_rangeCount = 0;
    uint64_t m_rangeSeq = 0;
    fRegionAllocator* m_allocators[kMaxAllocators];
    uint64_t m_allocatorCount = 0;
    fHeap* m_defaultHeap = nullptr;
    fHeap* m_bootstrapHeap = nullptr;
    fHeap* m_foreignThreadHeap = nullptr;
    fCriticalSection m_registryLock;
    fCriticalSection m_rangeLock;
};
