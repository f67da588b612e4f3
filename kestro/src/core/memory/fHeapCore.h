// The allocation engine inside every engine heap. Blocks sit behind 16-byte headers in one
// address-ordered chain per region run; free blocks are found through 29 size bins split into 16
// address segments; requests of up to 128 bytes may come from 64 KB small-block pages. Not
// thread-safe: callers hold the enclosing heap's lock (or their own for a bare core).
#pragma once

#include "kestro/src/core/memory/fMemoryPoison.h"
#include "kestro/src/core/memory/fRegionAllocator.h"

#include <cstddef>
#include <cstdint>

class fHeapCore : public fRegionAllocator
{
public:
    static constexpr uint32_t kBinCount = 29;
    static constexpr uint32_t kSegmentCount = 16;
    static constexpr uint32_t kSmallClassCount = 8;
    static constexpr size_t kSmallPageSpan = 65536;
    static constexpr size_t kSmallPageBlockBytes = 65520;
    static constexpr uint32_t kPurgeInterval = 1000;
    static constexpr size_t kGrowthBytes = 0x1000000;

    // Request flag: keep the request out of the small-block pages.
    static constexpr uint32_t kRequestNoSmallBlock = 1;

    // owner: the enclosing fHeap, or null for a bare core (whose ranges resolve to no heap).
    fHeapCore(size_t initialSize, void* buffer, uint32_t flags, fRegionAllocator* owner = nullptr);
    ~fHeapCore() override;

    void* Alloc(size_t alignment, size_t size, uint32_t requestFlags = 0);
    void Free(void* p);
    // Resizes p; with mayMove false only in place. Null (p untouched) when it cannot be done.
    void* Realloc(void* p, size_t alignment, size_t size, bool mayMove);
    size_t GetBlockSize(const void* p) const;
    // After an in-place Realloc of p to size failed: the allocated blocks in the way, each as
    // [header, next header), up to max of them. Returns their count, or max + 1 when there are
    // more or something else is in the way (p is a small block, a small-block page, a region's end).
    uint32_t InPlaceGrowthBlockers(const void* p, size_t size, uintptr_t* starts, uintptr_t* ends, uint32_t max) const;
    // True when a block of size bytes at 16-byte alignment can be had, growing by one region if
    // needed and allowed.
    bool CanAllocate(size_t size);

    virtual uint32_t AllocationCount() const { return m_allocOps; }
    virtual uint32_t SmallBlockAllocationCount() const { return m_smallOps; }
    uint64_t CurrentBytes() const { return m_currentBytes; }
    uint64_t PeakBytes() const { return m_peakBytes; }
    uint64_t SmallBlockOverheadBytes() const { return m_smallOverhead; }
    bool IsSmallBlock(const void* p) const;
    // Usable size of a live block that the caller owns, read without the lock: a small block's
    // class size, else next header - p. charged: what the block adds to CurrentBytes.
    KESTRO_NO_ASAN size_t OwnedBlockSize(const void* p, size_t& charged) const
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        if (const BitmapBlock* block = __atomic_load_n(&m_bitmapBlock, __ATOMIC_ACQUIRE))
        {
            const uintptr_t window = (a - block->base) / kSmallPageSpan;
            if (a > 0xFFFF && a >= block->base && window < block->bytes * 8 &&
                ((__atomic_load_n(&block->bits[window >> 3], __ATOMIC_RELAXED) >> (window & 7)) & 1))
                return charged = reinterpret_cast<const SmallPage*>(a & ~(kSmallPageSpan - 1))->blockSize;
        }
        // Headers are 8-aligned, so a block may start up to 72 bytes before its user pointer
        // (the offset then stands, with bit 0 set, just below the pointer).
        const uintptr_t offsetWord = __atomic_load_n(reinterpret_cast<const uintptr_t*>(a - 8), __ATOMIC_RELAXED);
        const uintptr_t header = (offsetWord & 1) ? a - (offsetWord & ~uintptr_t(1)) : a - 16;
        const uintptr_t next = *reinterpret_cast<const uintptr_t*>(header) & ~uintptr_t(7);
        charged = next - header;
        return next - a;
    }
    // Bookkeeping blocks kept out of the statistics (never from the small-block pages).
    void* InternalAlloc(size_t alignment, size_t size);
    void InternalFree(void* p);
    // Runs a purge of empty small-block pages now.
    void PurgeSmallBlockPages();

    // Walks every block chain, bin list, the gap list and the small-block pages and checks their
    // invariants. Returns false with a short reason at the first broken one.
    bool CheckConsistency(const char** reason = nullptr) const;

    void OnRegionAdded(uintptr_t prevUsableEnd, uintptr_t start, uintptr_t usableEnd,
                       uintptr_t nextStart) override;

protected:
    void UnpoisonForRelease(uintptr_t start, uintptr_t end) override;

private:
    struct SmallPage
    {
        SmallPage* next;
        SmallPage** prevNext;
        uint64_t blockSize;
        uint64_t usableBytes;
        uintptr_t firstBlock;
        void* freeHead;
        uint64_t blockCount;
        uint64_t inUse;
    };
    // A page bitmap with the span it covers, so that a reader without the lock sees a matching
    // triple. Replaced bitmaps stay (chained through retired) until the core goes: a reader may
    // still hold one. Bits change under the lock with atomic stores.
    struct BitmapBlock
    {
        uintptr_t base;
        uint64_t bytes;
        BitmapBlock* retired;
        uint64_t pad;
        uint8_t bits[1];
    };

    void* SmallAlloc(size_t size);
    void SmallFree(void* p);
    SmallPage* MakeSmallPage(uint32_t cls);
    void RebuildBitmap();

    uintptr_t FindFit(size_t alignment, size_t needed, bool take);
    uintptr_t FindGapRun(size_t alignment, size_t needed, uintptr_t& last) const;
    uintptr_t TakeGapRun(uintptr_t start, uintptr_t last, size_t alignment, size_t needed);
    bool CommitRun(uintptr_t first, uintptr_t last, uintptr_t boundary);
    uintptr_t AbsorbRun(uintptr_t first, uintptr_t last, uintptr_t owner, uintptr_t boundary);
    void* Carve(uintptr_t h, size_t alignment, size_t needed);
    uintptr_t JoinFreeNeighbours(uintptr_t h);  // the unlinked free block h and its free neighbours as one
    void ReleaseFreeBlock(uintptr_t h);  // merges with free neighbours, then bins or decommits
    void DecommitFreeBlock(uintptr_t h);

    uint32_t SegmentOf(uintptr_t h) const;
    void LinkFree(uintptr_t h);
    void UnlinkFree(uintptr_t h);
    void InsertGap(uintptr_t g);  // links the gap and poisons its header
    void LinkGap(uintptr_t g);    // links the gap only
    void RemoveGap(uintptr_t g);
    void RelinkAllFree();
    void CountAlloc(uint64_t bytes);
    // Makes [a, a + n) usable, first poisoning the deferred top of the large region ahead of it.
    void Unpoison(uintptr_t a, size_t n);
    void PoisonAheadOf(uintptr_t a, uintptr_t end);

    uintptr_t m_binHeads[kBinCount][kSegmentCount] = {};
    uint64_t m_binCounts[kBinCount][kSegmentCount] = {};
    uint64_t m_binMasks[kBinCount] = {};
    uintptr_t m_spanStart = 0;
    uintptr_t m_segmentLength = 0;
    uint64_t m_segmentMagic = 0;  // floor((2^64 - 1) / m_segmentLength)
    uintptr_t m_gapHead = 0;

    SmallPage* m_smallCurrent[kSmallClassCount] = {};
    SmallPage* m_smallPages[kSmallClassCount] = {};
    BitmapBlock* m_bitmapBlock = nullptr;  // published with release for OwnedBlockSize
    uint8_t* m_bitmap = nullptr;
    size_t m_bitmapBytes = 0;
    uintptr_t m_bitmapBase = 0;
    uint32_t m_purgeCountdown = kPurgeInterval;
    bool m_rebuildingBitmap = false;
    uint64_t m_smallOverhead = 0;

    uint32_t m_allocOps = 0;
    uint32_t m_smallOps = 0;
    uint64_t m_currentBytes = 0;
    uint64_t m_peakBytes = 0;
    uint32_t m_internal = 0;  // > 0 while the core allocates its own bookkeeping

    // Under AddressSanitizer the first region of kLazyPoisonMinBytes or more is poisoned whole
    // only at its ends; the stretch between, [m_deferredPoisonStart, m_deferredPoisonEnd), is
    // poisoned a step at a time as blocks come near it. Invariant: nothing in the stretch was
    // ever handed out or made usable, and the stretch keeps kPoisonLead away from every byte that
    // was, so an overflow off a block meets poison as it would in a region poisoned whole.
    static constexpr size_t kLazyPoisonMinBytes = size_t(64) << 20;
    static constexpr size_t kPoisonStep = size_t(4) << 20;
    static constexpr size_t kPoisonLead = size_t(1) << 20;
    bool m_deferredPoisonChosen = false;
    uintptr_t m_deferredPoisonStart = 0;
    uintptr_t m_deferredPoisonEnd = 0;
};
