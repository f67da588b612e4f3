// A region allocator that addresses its blocks by 16-bit handles: the handle table grows down from
// the region's end, each entry holding the block's start and its address-order neighbours. Free
// blocks are kept in address order with a 4-byte {prevFree, nextFree} header; allocated blocks
// carry no header. Handle 0 is the list head, 1 the end sentinel. The region is never extended.
#pragma once

#include "kestro/src/core/memory/fRegionAllocator.h"

#include <cstddef>
#include <cstdint>

class fHandlePool : public fRegionAllocator
{
public:
    static constexpr uint16_t kNone = 65535;
    static constexpr int32_t kMaxHandles = 65534;

    struct Entry
    {
        char* block;   // null for a free entry
        uint16_t prev; // block below in address order; kNone for free entries and entry 0
        uint16_t next; // block above; for a free entry, the next free handle
        uint32_t reserved;
    };
    static_assert(sizeof(Entry) == 16, "handle table entry");

    // Takes one region with poolSize usable bytes (at least one page) from the C runtime heap
    // through the region base. Valid() is false when it could not.
    explicit fHandlePool(size_t poolSize);
    ~fHandlePool() override;
    fHandlePool(const fHandlePool&) = delete;
    fHandlePool& operator=(const fHandlePool&) = delete;

    bool Valid() const { return m_regionStart != nullptr; }
    // The count of allocation operations is not kept.
    uint32_t AllocationCount() const { return 0; }

    // Handle of a new block of at least size bytes, or 0 when the pool cannot supply it.
    uint16_t Alloc(size_t size);
    void Free(uint16_t handle);
    // Takes over another pool's blocks and handles whole, into this pool's larger region: every
    // handle names a block of the same size and contents at the same offset from the region's
    // start, with the same address and free lists. The room the larger region adds goes to the
    // free block that ends at the handle table, made (with a new handle) when the other pool's
    // last block is in use. False, with nothing changed, when the region is not larger.
    bool CopyFrom(const fHandlePool& from);

    char* BlockOf(uint16_t handle) const { return EntryOf(handle)->block; }
    size_t BlockSize(uint16_t handle) const { return size_t(BlockOf(EntryOf(handle)->next) - BlockOf(handle)); }
    int32_t HandleCount() const { return m_handleCount; }
    uint16_t FirstFree() const { return m_headHeader.nextFree; }
    uint16_t NextFree(uint16_t h) const { return Header(h)->nextFree; }
    size_t FreeBytes() const;

    // The base's region callback: the single region becomes the pool's space.
    void OnRegionAdded(uintptr_t prevUsableEnd, uintptr_t start, uintptr_t usableEnd, uintptr_t nextStart) override;

private:
    struct FreeHeader
    {
        uint16_t prevFree;
        uint16_t nextFree;
    };

    void InitRegion(char* start, char* end);
    void SetHandleCount(int32_t n);
    uint16_t AcquireHandle(bool& grew);
    uint16_t FindFit(size_t need) const;
    void PushFreeHandle(uint16_t h);
    void UnlinkFree(uint16_t h);
    void UnlinkAddress(uint16_t h);

    Entry* EntryOf(uint16_t h) const { return reinterpret_cast<Entry*>(m_tableTop - size_t(h) * 16); }
    FreeHeader* Header(uint16_t h) const { return reinterpret_cast<FreeHeader*>(EntryOf(h)->block); }

    char* m_regionStart = nullptr;
    char* m_regionEnd = nullptr;
    char* m_tableTop = nullptr;
    int32_t m_handleCount = 0;
    uint16_t m_freeHandleHead = kNone;
    FreeHeader m_headHeader = {kNone, kNone};
};
