// Region bookkeeping shared by the heap core and other region-backed allocators: address space
// comes in regions (reserved virtual memory committed on demand, or malloc blocks), kept sorted
// by start in a table that lives at the end of the first region, each touching run of regions
// entered in the memory system's range table as one range.
#pragma once

#include "kestro/src/core/memory/fDecommitQueue.h"

#include <cstddef>
#include <cstdint>

class fRegionAllocator
{
public:
    // Flag bits of region allocators, heap cores and heaps; other bits are carried unchanged.
    enum : uint32_t
    {
        kFlagNotRegistered = 0x10000,
        kFlagOwnerIsHeap = 0x20000,
        kFlagVirtual = 0x40000,
        kFlagDecommitOnFree = 0x80000,
        kFlagSingleRegion = 0x800000,
        kFlagNoGrowth = 0x1000000,
        kFlagSmallBlockPages = 0x4000000,
        kFlagIgnoreMemFree = 0x8000000,
        kFlagNotRegisteredAlt = 0x10000000,
    };

    struct Region
    {
        uintptr_t start;
        uintptr_t end;
    };
    static constexpr uint32_t kRegionCapacity = 64;

    // owner: the object the memory system reports for these ranges (an enclosing fHeap, which
    // then carries kFlagOwnerIsHeap), null for the allocator itself. Registers with the memory
    // system unless the flags say otherwise. Regions come later, from InitRegions.
    fRegionAllocator(uint32_t flags, fRegionAllocator* owner);
    virtual ~fRegionAllocator();
    fRegionAllocator(const fRegionAllocator&) = delete;
    fRegionAllocator& operator=(const fRegionAllocator&) = delete;

    // Called for every region that brings usable space: the usable end of the region below it
    // (0 when none), the new usable stretch, and the start of the region above it (0 when none).
    virtual void OnRegionAdded(uintptr_t prevUsableEnd, uintptr_t start, uintptr_t usableEnd,
                               uintptr_t nextStart) = 0;

    // Adds a region of max(wanted, minimum rounded up to a page) bytes, halving down to the
    // rounded minimum when the system refuses; the size obtained, 0 when none.
    size_t AddRegion(size_t minimum, size_t wanted);
    // Commit or decommit the pages of a stretch, region by region, leaving the region table's
    // pages alone; adjusts the committed-byte count. Only virtual allocators have pages to change.
    // Decommitted pages reach the system in batches; committing them first cancels that.
    bool Commit(uintptr_t address, size_t size);
    void Decommit(uintptr_t address, size_t size);

    uint32_t Flags() const { return m_flags; }
    fRegionAllocator* Owner() const { return m_owner; }
    bool IsVirtual() const { return (m_flags & kFlagVirtual) != 0; }
    bool MayGrow() const { return (m_flags & (kFlagSingleRegion | kFlagNoGrowth)) == 0; }
    uintptr_t TopAddress() const { return m_top; }
    size_t CommittedBytes() const { return m_committed; }
    // The address space of every region, committed or not.
    size_t ReservedBytes() const;
    uint32_t RegionCount() const { return m_regionCount; }
    const Region& RegionAt(uint32_t i) const { return m_regions[i]; }
    // End of the region's space that blocks may use (the table sits behind it in one region).
    uintptr_t UsableEnd(uint32_t i) const;
    bool ContainsAddress(uintptr_t address) const;
    // Enters this allocator's ranges in a memory system brought up anew after a Shutdown.
    void ReannounceRanges();

protected:
    // Takes the initial size: with a buffer, the buffer is the only region and is never released
    // here; otherwise regions are added until their total + 16 reaches the size (only one with
    // kFlagSingleRegion). Called by the derived constructor once it can take region callbacks.
    void InitRegions(size_t initialSize, void* buffer);
    // Removes this allocator's ranges from the memory system and releases owned regions. Derived
    // destructors call it after their own teardown; the base destructor calls it otherwise.
    void ReleaseRegions();
    // Clears the sanitizer's marks over a region before its memory goes back (stale marks would
    // fault later users of the addresses). An allocator that never marked part of it skips that.
    virtual void UnpoisonForRelease(uintptr_t start, uintptr_t end);

    uint32_t m_flags;

private:
    bool InsertRegion(uintptr_t start, uintptr_t end, bool owned);
    void RunBounds(uint32_t index, uintptr_t& runStart, uintptr_t& runEnd) const;
    void FreeRegionMemory(uintptr_t start, uintptr_t end);

    Region* m_regions = nullptr;
    uintptr_t m_top = 0;
    fRegionAllocator* m_owner;
    bool m_ownsMemory = true;
    bool m_registered = false;
    bool m_released = false;
    size_t m_committed = 0;
    uint32_t m_regionCount = 0;
    uint32_t m_regionCapacity = kRegionCapacity;
    uintptr_t m_tableRegionStart = 0;  // the region whose end holds the region table
    uintptr_t m_tableRegionEnd = 0;
    size_t m_tableBytes = 0;
    fDecommitQueue m_decommits;  // decommitted in the counts, not yet handed to the system
    bool m_pagesAccessible = true;  // every region was made accessible when reserved
};
