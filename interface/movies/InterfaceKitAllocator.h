// The engine's system allocator for the interface kit: 32, 48 and 64-byte blocks (16-aligned)
// come from three locked block pools, everything else from an engine heap of the allocator's own,
// so the interface's memory is counted and bounded apart from the rest of the engine.
// A block's class is found from its address alone: every pool page starts a 256 KB-aligned slot of
// address space and is entered in a page table when the pool takes it (read without a lock: a page
// stays entered while any block of it is out); the heap may use the rest of the slot, so a block
// counts as the pool's only below the page's end.
#pragma once

#include "interface/kit/KitSysAllocator.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class fHeap;
class fChunkPool;
class fParentAllocator;

struct InterfaceKitAllocatorSettings
{
    fHeap* heap = nullptr;  // an existing heap to serve from (not owned)
    uint32_t minimumAlignment = 16;
    uint64_t ownHeapBytes = 0;
    uint64_t heapBytes = 0;
    uint64_t extra = 0;
    uint32_t threshold = 0;
    bool ownHeap = false;
    bool applyMinimumAlignment = false;
    bool heapFlagsWanted = false;  // own heap made with kOwnHeapFlags instead of 0
    bool applyHeapBytes = false;
    bool applyThreshold = false;
};

class InterfaceKitAllocator final : public uikit::SysAllocator
{
public:
    static constexpr uint32_t kClassCount = 4;
    static constexpr uint32_t kHeapClass = 3;
    static constexpr size_t kClassBytes[kClassCount] = {32, 48, 64, ~size_t(0)};
    static constexpr uint32_t kOwnHeapFlags = 0xC0000;
    static constexpr size_t kBlocksPerPageBytes = 131072;
    static constexpr uint32_t kPageShift = 18;
    static constexpr uint32_t kPageTableSlots = 4096;

    InterfaceKitAllocator() = default;
    ~InterfaceKitAllocator() override;
    InterfaceKitAllocator(const InterfaceKitAllocator&) = delete;
    InterfaceKitAllocator& operator=(const InterfaceKitAllocator&) = delete;

    // Once; false when the own heap or a pool's first page cannot be had (the allocator then
    // serves everything from the heap, or the default heaps when there is none).
    bool Init(const InterfaceKitAllocatorSettings& settings);
    bool IsInitialised() const { return m_initialised; }

    void* Alloc(size_t size, size_t alignment) override;
    void Free(void* block, size_t size, size_t alignment) override;
    // A failed move leaves the old block valid and answers null.
    void* Realloc(void* block, size_t oldSize, size_t newSize, size_t alignment) override;

    size_t Granularity() const { return m_granularity; }
    size_t MinimumAlignment() const { return m_minimumAlignment; }
    fHeap* Heap() const { return m_heap; }
    uint64_t HeapBytes() const { return m_heapBytes; }
    size_t Threshold() const { return m_threshold; }

    static uint32_t ClassOfRequest(size_t size, size_t alignment)
    {
        if (alignment != 16)
            return kHeapClass;
        return size <= 32 ? 0 : size <= 48 ? 1 : size <= 64 ? 2 : kHeapClass;
    }
    // The first pool whose pages hold the block, else the heap class.
    uint32_t ClassOfBlock(const void* block);
    // Blocks held by callers in one pool (0-2), and the bytes the heap hands out: for the run's
    // interface line and the tests' balance checks.
    int64_t PoolBlocksInUse(uint32_t c);
    int64_t PoolPages(uint32_t c);
    uint64_t HeapBytesInUse();

private:
    struct Pool
    {
        fCriticalSection lock;
        fChunkPool* pool = nullptr;
    };
    friend class KitPoolPageSource;
    void* HeapAlloc(size_t size, size_t alignment);
    void HeapFree(void* block);
    void PoolFree(uint32_t c, void* block);
    // The page table: {page number << 2 | class + 1} per slot, 0 empty, ~0 a removed entry.
    bool EnterPage(const void* page, uint32_t c);
    void RemovePage(const void* page);

    Pool m_pools[3];
    fParentAllocator* m_poolParents[3] = {};
    std::atomic<uint64_t> m_pages[kPageTableSlots] = {};
    size_t m_pageBytes[3] = {};
    fHeap* m_heap = nullptr;
    uint64_t m_heapBytes = 0;
    uint64_t m_extra = 0;
    size_t m_threshold = 0x40000;
    size_t m_granularity = 0x4000;
    size_t m_minimumAlignment = 16;
    bool m_ownsHeap = false;
    bool m_initialised = false;
};
