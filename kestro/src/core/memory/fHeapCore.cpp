// Heap core: block chain, size bins by address segment, gap blocks over decommitted pages and
// small-block pages. Invariant: every byte of a region's usable space belongs to exactly one
// block of the chain, and no two free (non-gap) blocks are neighbours.
#include "kestro/src/core/memory/fHeapCore.h"

#include "kestro/src/core/memory/fMemoryPoison.h"
#include "kestro/src/platform/VirtualMemory.h"

#include <cstring>

namespace
{
// Block header: word 0 = next header | flags, word 1 = previous header | user-offset flag.
// Free and gap blocks keep their list links in words 2 and 3.
struct Hdr
{
    uintptr_t next;
    uintptr_t prev;
    uintptr_t link;
    uintptr_t back;
};

constexpr uintptr_t kBoundary = 1;
constexpr uintptr_t kAllocated = 2;
constexpr uintptr_t kGap = 4;
constexpr uintptr_t kFlagBits = 7;
constexpr uintptr_t kOffsetFlag = 2;
constexpr size_t kMinSplit = 48;
constexpr size_t kMaxPadding = 72;
constexpr uint32_t kPurgeMarker = 0xFFFFFFFFu;

inline Hdr* H(uintptr_t a) { return reinterpret_cast<Hdr*>(a); }
inline uintptr_t RoundUp(uintptr_t v, uintptr_t a) { return (v + a - 1) & ~(a - 1); }
inline uintptr_t RoundDown(uintptr_t v, uintptr_t a) { return v & ~(a - 1); }
KESTRO_NO_ASAN inline uintptr_t NextOf(uintptr_t h) { return H(h)->next & ~kFlagBits; }
KESTRO_NO_ASAN inline uintptr_t PrevOf(uintptr_t h) { return H(h)->prev & ~kFlagBits; }
KESTRO_NO_ASAN inline uintptr_t FlagsOf(uintptr_t h) { return H(h)->next & kFlagBits; }
KESTRO_NO_ASAN inline bool IsFree(uintptr_t h) { return FlagsOf(h) == 0; }
KESTRO_NO_ASAN inline bool IsGap(uintptr_t h) { return FlagsOf(h) == kGap; }
// The block at h may be live in another thread, which reads this word without the lock to tell
// an aligned block (OwnedBlockSize); its flag bits never change here.
KESTRO_NO_ASAN inline void SetPrev(uintptr_t h, uintptr_t p)
{
    __atomic_store_n(&H(h)->prev, p | (H(h)->prev & kFlagBits), __ATOMIC_RELAXED);
}
inline size_t PageSize() { return fVirtualPageSize(); }

uint32_t BinOfSize(size_t s)
{
    if (s < 64)
        return static_cast<uint32_t>(s / 16);
    const uint32_t k = 63u - static_cast<uint32_t>(__builtin_clzll(s));
    uint32_t bin = 4 + 2 * (k - 6) + ((s >> (k - 1)) & 1);
    return bin < 28 ? bin : 28;
}

KESTRO_NO_ASAN inline uint32_t BinOfBlock(uintptr_t h)
{
    return BinOfSize(NextOf(h) - RoundUp(h + 16, 16));
}

KESTRO_NO_ASAN uintptr_t HeaderOf(const void* p)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t w = *reinterpret_cast<const uintptr_t*>(a - 8);
    return (w & 1) ? a - (w & ~uintptr_t(1)) : a - 16;
}

// Whole pages strictly inside a gap block [g, end): the ones that are decommitted.
inline size_t GapInteriorBytes(uintptr_t g, uintptr_t end)
{
    const uintptr_t a = RoundUp(g + 32, PageSize()), b = RoundDown(end, PageSize());
    return b > a ? b - a : 0;
}
}

namespace
{
constexpr size_t kBitmapHeader = 32;

KESTRO_NO_ASAN inline void SetBit(uint8_t* bits, uintptr_t window, bool on)
{
    const uint8_t mask = uint8_t(1u << (window & 7));
    uint8_t* at = &bits[window >> 3];
    __atomic_store_n(at, uint8_t(on ? (*at | mask) : (*at & ~mask)), __ATOMIC_RELAXED);
}
}


KESTRO_NO_ASAN fHeapCore::fHeapCore(size_t initialSize, void* buffer, uint32_t flags, fRegionAllocator* owner)
    : fRegionAllocator(owner ? (flags | kFlagNotRegistered) : flags, owner)
{
    InitRegions(initialSize, buffer);
}

KESTRO_NO_ASAN fHeapCore::~fHeapCore()
{
    if (m_flags & kFlagSmallBlockPages)
        PurgeSmallBlockPages();
    BitmapBlock* block = m_bitmapBlock;
    __atomic_store_n(&m_bitmapBlock, static_cast<BitmapBlock*>(nullptr), __ATOMIC_RELEASE);
    m_bitmap = nullptr;
    m_bitmapBytes = 0;
    ++m_internal;
    while (block)
    {
        BitmapBlock* retired = block->retired;
        Free(block);
        block = retired;
    }
    --m_internal;
    ReleaseRegions();
}

// ---------------------------------------------------------------------------------------------
// Bins and gap list

KESTRO_NO_ASAN inline uint32_t fHeapCore::SegmentOf(uintptr_t h) const
{
    if (m_segmentLength == 0 || h < m_spanStart)
        return 0;
    // Division by the fixed segment length through a multiply-high by floor((2^64 - 1) / length):
    // the estimate is the quotient or one below it, and corrected to it.
    const uintptr_t x = h - m_spanStart;
    if (x >= m_segmentLength * (kSegmentCount - 1))
        return kSegmentCount - 1;
    uintptr_t s = static_cast<uintptr_t>((static_cast<unsigned __int128>(x) * m_segmentMagic) >> 64);
    if (x - s * m_segmentLength >= m_segmentLength)
        ++s;
    return static_cast<uint32_t>(s);
}

// Under AddressSanitizer every byte of a free block or a gap is poisoned, headers included, and so
// is an allocated block's header. Poisoning follows what changes state: a freed block is poisoned
// once (ReleaseFreeBlock), a new region once (OnRegionAdded); merging, splitting and relinking
// blocks that are already poisoned only poison the headers they wrote. Poisoning a whole free block
// on every link cost a shadow write per 8 bytes of the largest free blocks on every allocation and
// free beside them.
KESTRO_NO_ASAN void fHeapCore::LinkFree(uintptr_t h)
{
    const uint32_t bin = BinOfBlock(h), seg = SegmentOf(h);
    const uintptr_t head = m_binHeads[bin][seg];
    H(h)->link = head;
    H(h)->back = 0;
    if (head)
        H(head)->back = h;
    m_binHeads[bin][seg] = h;
    ++m_binCounts[bin][seg];
    m_binMasks[bin] |= uint64_t(1) << seg;
    fPoisonMemory(reinterpret_cast<void*>(h), 32);
}

KESTRO_NO_ASAN void fHeapCore::UnlinkFree(uintptr_t h)
{
    const uint32_t bin = BinOfBlock(h), seg = SegmentOf(h);
    if (H(h)->back)
        H(H(h)->back)->link = H(h)->link;
    else
        m_binHeads[bin][seg] = H(h)->link;
    if (H(h)->link)
        H(H(h)->link)->back = H(h)->back;
    if (--m_binCounts[bin][seg] == 0)
        m_binMasks[bin] &= ~(uint64_t(1) << seg);
}

KESTRO_NO_ASAN void fHeapCore::InsertGap(uintptr_t g)
{
    LinkGap(g);
    fPoisonMemory(reinterpret_cast<void*>(g), 32);
}

KESTRO_NO_ASAN void fHeapCore::LinkGap(uintptr_t g)
{
    uintptr_t prev = 0, cur = m_gapHead;
    while (cur && cur < g)
    {
        prev = cur;
        cur = H(cur)->link;
    }
    H(g)->link = cur;
    H(g)->back = prev;
    if (cur)
        H(cur)->back = g;
    if (prev)
        H(prev)->link = g;
    else
        m_gapHead = g;
}

KESTRO_NO_ASAN void fHeapCore::RemoveGap(uintptr_t g)
{
    if (H(g)->back)
        H(H(g)->back)->link = H(g)->link;
    else
        m_gapHead = H(g)->link;
    if (H(g)->link)
        H(H(g)->link)->back = H(g)->back;
}

// The segment length follows the span of the regions, so every free block moves to the list of
// its new segment.
KESTRO_NO_ASAN void fHeapCore::RelinkAllFree()
{
    memset(m_binHeads, 0, sizeof(m_binHeads));
    memset(m_binCounts, 0, sizeof(m_binCounts));
    memset(m_binMasks, 0, sizeof(m_binMasks));
    if (RegionCount() == 0)
        return;
    m_spanStart = RegionAt(0).start;
    m_segmentLength = (UsableEnd(RegionCount() - 1) - m_spanStart) / kSegmentCount;
    if (m_segmentLength == 0)
        m_segmentLength = 1;
    m_segmentMagic = ~uint64_t(0) / m_segmentLength;
    // One walk over the whole chain: boundary blocks link to the first block of the next region.
    if (UsableEnd(0) - RegionAt(0).start < 96)
        return;
    for (uintptr_t h = RegionAt(0).start;;)
    {
        if (FlagsOf(h) & kBoundary)
        {
            if (NextOf(h) >= TopAddress())
                break;
        }
        else if (IsFree(h))
            LinkFree(h);
        h = NextOf(h);
    }
}

// The deferred stretch shrinks from below by at least a step past what is made usable, so that
// it stays more than kPoisonLead away from every usable byte. Blocks come out of it from below
// (fits and gap runs take the lowest place that fits); anything made usable near its top end
// poisons the whole rest.
KESTRO_NO_ASAN void fHeapCore::PoisonAheadOf(uintptr_t a, uintptr_t end)
{
#if defined(KESTRO_POISON_ENABLED)
    uintptr_t& lo = m_deferredPoisonStart;
    const uintptr_t hi = m_deferredPoisonEnd;
    if (lo >= hi || end + kPoisonLead <= lo || a >= hi + kPoisonLead)
        return;
    uintptr_t to = RoundUp(end + kPoisonStep, kPoisonStep);
    to = to < hi ? to : hi;
    fPoisonMemory(reinterpret_cast<void*>(lo), to - lo);
    lo = to;
#endif
    (void)a;
    (void)end;
}

// Clearing the shadow of the stretch never poisoned would write (and fault in) all of it.
void fHeapCore::UnpoisonForRelease(uintptr_t start, uintptr_t end)
{
    const uintptr_t lo = m_deferredPoisonStart, hi = m_deferredPoisonEnd;
    if (lo < hi && start <= lo && hi <= end)
    {
        fUnpoisonMemory(reinterpret_cast<void*>(start), lo - start);
        fUnpoisonMemory(reinterpret_cast<void*>(hi), end - hi);
        return;
    }
    fUnpoisonMemory(reinterpret_cast<void*>(start), end - start);
}

KESTRO_NO_ASAN void fHeapCore::Unpoison(uintptr_t a, size_t n)
{
    PoisonAheadOf(a, a + n);
    fUnpoisonMemory(reinterpret_cast<void*>(a), n);
}

KESTRO_NO_ASAN void fHeapCore::CountAlloc(uint64_t bytes)
{
    ++m_allocOps;
    if (m_internal)
        return;
    m_currentBytes += bytes;
    if (m_currentBytes > m_peakBytes)
        m_peakBytes = m_currentBytes;
}

// ---------------------------------------------------------------------------------------------
// Regions

KESTRO_NO_ASAN void fHeapCore::OnRegionAdded(uintptr_t prevUsableEnd, uintptr_t start, uintptr_t usableEnd,
                                             uintptr_t nextStart)
{
    if (usableEnd - start < 96)
        return;
    if (IsVirtual())
        Commit(start, usableEnd - start);
    const uintptr_t boundary = usableEnd - 32;
    uintptr_t freeStart;
    if (prevUsableEnd != 0 && prevUsableEnd == start)
    {
        // The new region continues the one below: its old boundary block becomes free space.
        const uintptr_t oldBoundary = start - 32;
        freeStart = oldBoundary;
        H(oldBoundary)->next = boundary;
        H(boundary)->prev = oldBoundary;
        const uintptr_t before = PrevOf(oldBoundary);
        if (before && IsFree(before) && NextOf(before) == oldBoundary)
        {
            UnlinkFree(before);
            H(before)->next = boundary;
            H(boundary)->prev = before;
            freeStart = before;
        }
    }
    else
    {
        freeStart = start;
        H(start)->next = boundary;
        H(start)->prev = prevUsableEnd ? prevUsableEnd - 32 : 0;
        H(boundary)->prev = start;
        if (prevUsableEnd)
            H(prevUsableEnd - 32)->next = start | kBoundary;
    }
    H(boundary)->next = (nextStart ? nextStart : TopAddress()) | kBoundary;
    if (nextStart)
        SetPrev(nextStart, boundary);
    // The new memory, its end marker included, is poisoned here once; what it joins already is.
    // Poisoning a large region whole would write (and fault in) an eighth of its size in shadow
    // at once, most of which a program may never come near: the first such region is poisoned
    // step by step ahead of what is handed out of it instead.
#if defined(KESTRO_POISON_ENABLED)
    if (!m_deferredPoisonChosen && boundary - start >= kLazyPoisonMinBytes)
    {
        m_deferredPoisonChosen = true;
        m_deferredPoisonStart = start + kPoisonStep;
        m_deferredPoisonEnd = RoundDown(boundary, 8) - kPoisonStep;
        fPoisonMemory(reinterpret_cast<void*>(start), m_deferredPoisonStart - start);
        fPoisonMemory(reinterpret_cast<void*>(m_deferredPoisonEnd), usableEnd - m_deferredPoisonEnd);
    }
    else
#endif
        fPoisonMemory(reinterpret_cast<void*>(start), usableEnd - start);

    // The new free block is not in a bin yet: keep it out of the relinking walk, and out of
    // reach of the page bitmap's own allocation. A region is sized for the request that grew
    // the heap; a bitmap carved from its slack would leave the request without room.
    H(freeStart)->next |= kAllocated;
    RelinkAllFree();
    if (m_flags & kFlagSmallBlockPages)
        RebuildBitmap();
    H(freeStart)->next &= ~kFlagBits;
    // The bitmap's allocation may have grown the heap by a region continuing this one, whose
    // first block is then a free neighbour.
    freeStart = JoinFreeNeighbours(freeStart);
    if (IsVirtual())
        DecommitFreeBlock(freeStart);
    else
        LinkFree(freeStart);
}

KESTRO_NO_ASAN void fHeapCore::RebuildBitmap()
{
    if (m_rebuildingBitmap || RegionCount() == 0)
        return;
    m_rebuildingBitmap = true;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const uintptr_t base = RoundDown(RegionAt(0).start, kSmallPageSpan);
        const uintptr_t span = UsableEnd(RegionCount() - 1) - base;
        const size_t windows = (span + kSmallPageSpan - 1) / kSmallPageSpan;
        const size_t bytes = (windows + 7) / 8;
        if (bytes == m_bitmapBytes && base == m_bitmapBase)
            break;
        // Regions scattered across the address space would need a huge bitmap; pages outside
        // the current one are then simply not made (requests fall back to ordinary blocks).
        if (bytes > (size_t(1) << 20))
            break;
        ++m_internal;
        auto* block = static_cast<BitmapBlock*>(Alloc(16, kBitmapHeader + bytes, kRequestNoSmallBlock));
        --m_internal;
        if (!block)
            break;
        if (RoundDown(RegionAt(0).start, kSmallPageSpan) != base ||
            (UsableEnd(RegionCount() - 1) - base + kSmallPageSpan - 1) / kSmallPageSpan != windows)
        {
            // The allocation itself grew the heap: start again with the new span.
            ++m_internal;
            Free(block);
            --m_internal;
            continue;
        }
        uint8_t* fresh = block->bits;
        memset(fresh, 0, bytes);
        block->base = base;
        block->bytes = bytes;
        block->retired = m_bitmapBlock;
        if (m_bitmap)
        {
            const size_t shift = (m_bitmapBase - base) / kSmallPageSpan;
            for (size_t i = 0; i < m_bitmapBytes * 8; ++i)
                if (m_bitmap[i >> 3] & (1u << (i & 7)))
                    fresh[(i + shift) >> 3] |= uint8_t(1u << ((i + shift) & 7));
        }
        m_bitmap = fresh;
        m_bitmapBytes = bytes;
        m_bitmapBase = base;
        __atomic_store_n(&m_bitmapBlock, block, __ATOMIC_RELEASE);
        break;
    }
    m_rebuildingBitmap = false;
}

// ---------------------------------------------------------------------------------------------
// Allocation

KESTRO_NO_ASAN void* fHeapCore::Alloc(size_t alignment, size_t size, uint32_t requestFlags)
{
    if ((m_flags & kFlagSmallBlockPages) && alignment <= 16 && size <= 128 &&
        !(requestFlags & kRequestNoSmallBlock))
    {
        if (void* p = SmallAlloc(size))
            return p;
    }
    if (alignment < 16)
        alignment = 16;
    if (alignment & (alignment - 1))
        alignment = size_t(1) << (64 - __builtin_clzll(alignment));
    if (size > (size_t(1) << 56) || alignment > (size_t(1) << 40))
        return nullptr;
    const size_t needed = size < 16 ? 16 : RoundUp(size, 8);

    uintptr_t h = FindFit(alignment, needed, true);
    if (!h && (m_flags & kFlagSmallBlockPages))
    {
        PurgeSmallBlockPages();
        h = FindFit(alignment, needed, true);
    }
    uintptr_t last;
    if (!h)
    {
        const uintptr_t start = FindGapRun(alignment, needed, last);
        if (start)
            h = TakeGapRun(start, last, alignment, needed);
    }
    if (!h && MayGrow())
    {
        const size_t minimum = RoundDown(alignment + needed + 54, 8);
        if (AddRegion(minimum, kGrowthBytes))
        {
            h = FindFit(alignment, needed, true);
            if (!h)
            {
                const uintptr_t start = FindGapRun(alignment, needed, last);
                if (start)
                    h = TakeGapRun(start, last, alignment, needed);
            }
        }
    }
    if (!h)
        return nullptr;
    return Carve(h, alignment, needed);
}

KESTRO_NO_ASAN uintptr_t fHeapCore::FindFit(size_t alignment, size_t needed, bool take)
{
    for (uint32_t bin = BinOfSize(needed); bin < kBinCount; ++bin)
    {
        uint64_t mask = m_binMasks[bin];
        while (mask)
        {
            const uint32_t seg = static_cast<uint32_t>(__builtin_ctzll(mask));
            mask &= mask - 1;
            for (uintptr_t h = m_binHeads[bin][seg]; h; h = H(h)->link)
            {
                if (NextOf(h) >= RoundUp(h + 16, alignment) + needed)
                {
                    if (take)
                        UnlinkFree(h);
                    return h;
                }
            }
        }
    }
    return 0;
}

// A run of free and gap blocks, starting at the free block before a gap (or the gap), long
// enough for the request; 0 when none. last receives the block that reaches the needed end.
KESTRO_NO_ASAN uintptr_t fHeapCore::FindGapRun(size_t alignment, size_t needed, uintptr_t& last) const
{
    for (uintptr_t g = m_gapHead; g; g = H(g)->link)
    {
        const uintptr_t before = PrevOf(g);
        const uintptr_t start = (before && IsFree(before) && NextOf(before) == g) ? before : g;
        const uintptr_t requiredEnd = RoundUp(start + 16, alignment) + needed;
        for (uintptr_t cur = start; IsFree(cur) || IsGap(cur); cur = NextOf(cur))
        {
            if (NextOf(cur) >= requiredEnd)
            {
                last = cur;
                return start;
            }
        }
    }
    return 0;
}

// Commits what the request needs of the run [start .. last] and merges it into one free block
// (unlinked); a gap reaching beyond the needed pages keeps its remainder as a gap.
KESTRO_NO_ASAN uintptr_t fHeapCore::TakeGapRun(uintptr_t start, uintptr_t last, size_t alignment, size_t needed)
{
    const uintptr_t boundary = RoundUp(RoundUp(start + 16, alignment) + needed + 32, PageSize());
    // Commit first, so that a refused commit leaves the heap as it was.
    if (!CommitRun(start, last, boundary))
        return 0;
    const uintptr_t runEnd = AbsorbRun(start, last, start, boundary);
    H(start)->next = runEnd;
    H(start)->prev &= ~kFlagBits;
    SetPrev(runEnd, start);
    return start;
}

// Commits the pages of every gap in [first .. last] up to boundary; false when a commit is refused
// (pages committed before the refusal stay committed, which is harmless).
KESTRO_NO_ASAN bool fHeapCore::CommitRun(uintptr_t first, uintptr_t last, uintptr_t boundary)
{
    const uintptr_t page = PageSize();
    for (uintptr_t cur = first;; cur = NextOf(cur))
    {
        if (IsGap(cur))
        {
            const uintptr_t a = RoundUp(cur + 32, page);
            uintptr_t b = RoundDown(NextOf(cur), page);
            if (b > boundary)
                b = boundary;
            if (b > a && !Commit(a, b - a))
                return false;
        }
        if (cur == last)
            return true;
    }
}

// Takes every block of [first .. last] off the free and gap lists and returns where the merged run
// ends; a last gap reaching beyond boundary keeps its remainder as a gap, behind owner.
KESTRO_NO_ASAN uintptr_t fHeapCore::AbsorbRun(uintptr_t first, uintptr_t last, uintptr_t owner, uintptr_t boundary)
{
    uintptr_t runEnd = NextOf(last);
    for (uintptr_t cur = first;;)
    {
        const uintptr_t next = NextOf(cur);
        if (IsGap(cur))
            RemoveGap(cur);
        else
            UnlinkFree(cur);
        if (cur == last)
            break;
        cur = next;
    }
    if (IsGap(last) && RoundDown(runEnd, PageSize()) > boundary)
    {
        // The remainder lies inside the gap just taken, which is poisoned as a whole: only its new
        // header is poisoned again. Poisoning the whole remainder would cost a shadow write per
        // 8 bytes of what may be most of the reservation, on every allocation taken from a gap.
        const uintptr_t rest = boundary - 32;
        Unpoison(rest, 32);
        H(rest)->next = runEnd | kGap;
        H(rest)->prev = owner;
        SetPrev(runEnd, rest);
        LinkGap(rest);
        fPoisonMemory(reinterpret_cast<void*>(rest), 32);
        runEnd = rest;
    }
    return runEnd;
}

// Turns the unlinked free block h into the allocated block for the request: splits off the
// alignment padding (beyond 72 bytes) and the tail (48 bytes or more) as free blocks.
KESTRO_NO_ASAN void* fHeapCore::Carve(uintptr_t h, size_t alignment, size_t needed)
{
    uintptr_t user = RoundUp(h + 16, alignment);
    if (user - h > kMaxPadding)
    {
        const uintptr_t front = h;
        h = user - 16;
        Unpoison(h, 16);
        H(h)->next = H(front)->next & ~kFlagBits;
        H(h)->prev = front;
        SetPrev(NextOf(h), h);
        H(front)->next = h;
        LinkFree(front);
    }
    const size_t neededLength = (user - h) + needed;
    const uintptr_t next = NextOf(h);
    if (next - h >= neededLength + kMinSplit)
    {
        const uintptr_t tail = h + neededLength;
        Unpoison(tail, 32);
        // A merged gap run can be followed by a free block: the tail joins it.
        uintptr_t tailEnd = next;
        if (IsFree(next))
        {
            UnlinkFree(next);
            tailEnd = NextOf(next);
        }
        H(tail)->next = tailEnd;
        H(tail)->prev = h;
        SetPrev(tailEnd, tail);
        H(h)->next = tail;
        LinkFree(tail);
    }
    const uintptr_t end = NextOf(h);
    H(h)->next = end | kAllocated;
    H(h)->prev &= ~kFlagBits;
    Unpoison(h, end - h);
    if (user != h + 16)
    {
        H(h)->prev |= kOffsetFlag;
        const uintptr_t k = (user - h) | 1;
        *reinterpret_cast<uintptr_t*>(h + 16) = k;
        *reinterpret_cast<uintptr_t*>(user - 8) = k;
    }
    fPoisonMemory(reinterpret_cast<void*>(h), user - h);
    CountAlloc(end - h);
    return reinterpret_cast<void*>(user);
}

// ---------------------------------------------------------------------------------------------
// Free and decommit

KESTRO_NO_ASAN void fHeapCore::Free(void* p)
{
    if (!p)
        return;
    if (m_flags & kFlagSmallBlockPages)
    {
        if (m_purgeCountdown != kPurgeMarker && --m_purgeCountdown == 0)
            PurgeSmallBlockPages();
        if (IsSmallBlock(p))
        {
            SmallFree(p);
            return;
        }
    }
    const uintptr_t h = HeaderOf(p);
    if (FlagsOf(h) != kAllocated)
        return;  // not a live block of this heap: leave the chain alone
    if (!m_internal)
        m_currentBytes -= NextOf(h) - h;
    H(h)->next &= ~kFlagBits;
    H(h)->prev &= ~kFlagBits;
    ReleaseFreeBlock(h);
}

KESTRO_NO_ASAN uintptr_t fHeapCore::JoinFreeNeighbours(uintptr_t h)
{
    const uintptr_t next = NextOf(h);
    if (IsFree(next))
    {
        UnlinkFree(next);
        H(h)->next = NextOf(next);
        SetPrev(NextOf(h), h);
    }
    const uintptr_t before = PrevOf(h);
    if (before && IsFree(before) && NextOf(before) == h)
    {
        UnlinkFree(before);
        H(before)->next = NextOf(h);
        SetPrev(NextOf(before), before);
        h = before;
    }
    return h;
}

KESTRO_NO_ASAN void fHeapCore::ReleaseFreeBlock(uintptr_t h)
{
    fPoisonMemory(reinterpret_cast<void*>(h), NextOf(h) - h);
    h = JoinFreeNeighbours(h);
    if (m_flags & kFlagDecommitOnFree)
        DecommitFreeBlock(h);
    else
        LinkFree(h);
}

// Gives the whole pages of the unlinked free block h back, turning them into a gap block (merged
// with gap neighbours); the pieces in front and behind that keep committed pages stay free
// blocks. Every gap keeps a committed 32-byte header right below its first decommitted page.
KESTRO_NO_ASAN void fHeapCore::DecommitFreeBlock(uintptr_t h)
{
    if (!IsVirtual())
    {
        LinkFree(h);
        return;
    }
    const uintptr_t page = PageSize();
    const uintptr_t next = NextOf(h);
    const uintptr_t before = PrevOf(h);
    const bool gapBefore = before && IsGap(before) && NextOf(before) == h;
    const bool gapAfter = IsGap(next);
    // Without a gap beside it, a block shorter than a page past its 32-byte header holds no whole
    // page to give back (the common case, decided before the general computation).
    if (!gapBefore && !gapAfter && next - h < page + 32)
    {
        LinkFree(h);
        return;
    }

    uintptr_t gapStart;
    if (gapBefore)
        gapStart = before;
    else if ((h + 32) % page == 0)
        gapStart = h;
    else if (gapAfter)
        gapStart = RoundUp(h + 32 + 80 + 32, page) - 32;  // 80 bytes between header end and gap header
    else
        gapStart = RoundUp(h + 32 + kMinSplit, page) - 32;  // the boundary 48 bytes past the header end

    uintptr_t gapEnd;
    if (gapAfter)
        gapEnd = NextOf(next);
    else if (next % page == 0)
        gapEnd = next;
    else if (gapBefore)
    {
        gapEnd = RoundDown(next, page);
        if (next - gapEnd < 80)
            gapEnd -= page;
    }
    else
        gapEnd = RoundDown(next - 47, page);

    const size_t oldInterior = (gapBefore ? GapInteriorBytes(before, h) : 0) +
                               (gapAfter ? GapInteriorBytes(next, gapEnd) : 0);
    bool possible = gapEnd > gapStart + 32 && (gapStart == h || gapStart == before || gapStart >= h + kMinSplit);
    if (!gapBefore && gapStart > h && gapStart >= (gapAfter ? next : gapEnd))
        possible = false;
    if (gapBefore && !gapAfter && gapEnd <= h)
        possible = false;
    if (!gapAfter && gapEnd < next && next - gapEnd < kMinSplit)
        possible = false;
    const size_t newInterior = possible ? GapInteriorBytes(gapStart, gapEnd) : 0;
    if (!possible || (!gapBefore && !gapAfter && newInterior == 0))
    {
        LinkFree(h);
        return;
    }

    if (gapBefore)
        RemoveGap(before);
    if (gapAfter)
        RemoveGap(next);
    const uintptr_t afterGap = gapAfter ? NextOf(next) : gapEnd;
    if (gapStart > h)
    {
        // Front piece stays a free block.
        Unpoison(gapStart, 32);
        H(h)->next = gapStart;
        H(gapStart)->prev = h;
        LinkFree(h);
    }
    else if (gapStart == h)
    {
        H(h)->prev &= ~kFlagBits;
    }
    if (!gapAfter && gapEnd < next)
    {
        // Piece behind stays a free block.
        Unpoison(gapEnd, 32);
        H(gapEnd)->next = next;
        H(gapEnd)->prev = gapStart;
        SetPrev(next, gapEnd);
        LinkFree(gapEnd);
    }
    else
    {
        SetPrev(afterGap, gapStart);
    }
    H(gapStart)->next = afterGap | kGap;
    // Only the pages that were not inside a gap already.
    const uintptr_t a = RoundUp(gapStart + 32, page), b = RoundDown(afterGap, page);
    uintptr_t fresh1 = gapBefore ? RoundDown(h, page) : a;
    uintptr_t fresh2 = gapAfter ? RoundUp(next + 32, page) : b;
    if (fresh1 < a)
        fresh1 = a;
    if (fresh2 > b)
        fresh2 = b;
    if (newInterior > oldInterior && fresh2 > fresh1)
        Decommit(fresh1, fresh2 - fresh1);
    InsertGap(gapStart);
}

// ---------------------------------------------------------------------------------------------
// Resize and queries

// The walk of Realloc's growth through free and gap blocks, past the allocated ones.
KESTRO_NO_ASAN uint32_t fHeapCore::InPlaceGrowthBlockers(const void* p, size_t size, uintptr_t* starts, uintptr_t* ends,
                                                         uint32_t max) const
{
    if (!p || IsSmallBlock(p))
        return max + 1;
    const uintptr_t newEnd = reinterpret_cast<uintptr_t>(p) + (size < 16 ? 16 : RoundUp(size, 8));
    uint32_t n = 0;
    for (uintptr_t cur = NextOf(HeaderOf(p)); cur < newEnd; cur = NextOf(cur))
    {
        if (IsFree(cur) || IsGap(cur))
            continue;
        if (FlagsOf(cur) != kAllocated || n == max || IsSmallBlock(reinterpret_cast<void*>(RoundUp(cur + 16, 16))))
            return max + 1;
        starts[n] = cur;
        ends[n++] = NextOf(cur);
    }
    return n;
}

KESTRO_NO_ASAN void* fHeapCore::Realloc(void* p, size_t alignment, size_t size, bool mayMove)
{
    if (!p)
        return mayMove ? Alloc(alignment, size) : nullptr;
    if (alignment < 16)
        alignment = 16;
    if (IsSmallBlock(p))
    {
        const size_t classSize = GetBlockSize(p);
        if (classSize >= size && alignment <= 16)
        {
            ++m_allocOps;
            ++m_smallOps;
            return p;
        }
        if (!mayMove)
            return nullptr;
        void* n = Alloc(alignment, size);
        if (!n)
            return nullptr;
        memcpy(n, p, classSize < size ? classSize : size);
        Free(p);
        return n;
    }
    if (size > (size_t(1) << 56))
        return nullptr;
    const uintptr_t user = reinterpret_cast<uintptr_t>(p);
    const uintptr_t h = HeaderOf(p);
    if (FlagsOf(h) != kAllocated)
        return nullptr;
    const size_t needed = size < 16 ? 16 : RoundUp(size, 8);
    const uintptr_t next = NextOf(h);
    const uintptr_t newEnd = user + needed;
    if (user % alignment == 0)
    {
        if (next >= newEnd)
        {
            ++m_allocOps;
            if (next - newEnd >= kMinSplit)
            {
                Unpoison(newEnd, 32);
                H(newEnd)->next = next;
                H(newEnd)->prev = h;
                SetPrev(next, newEnd);
                H(h)->next = newEnd | kAllocated;
                if (!m_internal)
                    m_currentBytes -= next - newEnd;
                ReleaseFreeBlock(newEnd);
            }
            return p;
        }
        // Grow into the free and gap blocks that follow.
        uintptr_t last = 0;
        for (uintptr_t cur = next; IsFree(cur) || IsGap(cur); cur = NextOf(cur))
        {
            if (NextOf(cur) >= newEnd)
            {
                last = cur;
                break;
            }
        }
        if (last)
        {
            const uintptr_t boundary = RoundUp(newEnd + 32, PageSize());
            if (CommitRun(next, last, boundary))
            {
                uintptr_t runEnd = AbsorbRun(next, last, h, boundary);
                uintptr_t blockEnd = runEnd;
                if (runEnd - newEnd >= kMinSplit)
                {
                    Unpoison(newEnd, 32);
                    if (IsFree(runEnd))
                    {
                        UnlinkFree(runEnd);
                        runEnd = NextOf(runEnd);
                    }
                    H(newEnd)->next = runEnd;
                    H(newEnd)->prev = h;
                    SetPrev(runEnd, newEnd);
                    blockEnd = newEnd;
                    LinkFree(newEnd);
                }
                else
                {
                    SetPrev(runEnd, h);
                }
                H(h)->next = blockEnd | kAllocated;
                Unpoison(user, blockEnd - user);
                ++m_allocOps;
                if (!m_internal)
                {
                    m_currentBytes += blockEnd - next;
                    if (m_currentBytes > m_peakBytes)
                        m_peakBytes = m_currentBytes;
                }
                return p;
            }
        }
    }
    if (!mayMove)
        return nullptr;
    void* n = Alloc(alignment, size);
    if (!n)
        return nullptr;
    const size_t oldUsable = next - user;
    memcpy(n, p, oldUsable < size ? oldUsable : size);
    Free(p);
    return n;
}

KESTRO_NO_ASAN size_t fHeapCore::GetBlockSize(const void* p) const
{
    if (!p)
        return 0;
    if (IsSmallBlock(p))
    {
        const SmallPage* page =
            reinterpret_cast<const SmallPage*>(reinterpret_cast<uintptr_t>(p) & ~(kSmallPageSpan - 1));
        return page->blockSize;
    }
    return NextOf(HeaderOf(p)) - reinterpret_cast<uintptr_t>(p);
}

KESTRO_NO_ASAN bool fHeapCore::CanAllocate(size_t size)
{
    const size_t needed = size < 16 ? 16 : RoundUp(size, 8);
    uintptr_t last;
    if (FindFit(16, needed, false) || FindGapRun(16, needed, last))
        return true;
    if (!MayGrow())
        return false;
    if (!AddRegion(RoundDown(16 + needed + 54, 8), kGrowthBytes))
        return false;
    return FindFit(16, needed, false) || FindGapRun(16, needed, last);
}

// ---------------------------------------------------------------------------------------------
// Small-block pages

KESTRO_NO_ASAN bool fHeapCore::IsSmallBlock(const void* p) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a <= 0xFFFF || !m_bitmap || a < m_bitmapBase)
        return false;
    const uintptr_t window = (a - m_bitmapBase) / kSmallPageSpan;
    if (window >= m_bitmapBytes * 8)
        return false;
    return (m_bitmap[window >> 3] >> (window & 7)) & 1;
}

KESTRO_NO_ASAN void* fHeapCore::InternalAlloc(size_t alignment, size_t size)
{
    ++m_internal;
    void* p = Alloc(alignment, size, kRequestNoSmallBlock);
    --m_internal;
    return p;
}

KESTRO_NO_ASAN void fHeapCore::InternalFree(void* p)
{
    ++m_internal;
    Free(p);
    --m_internal;
}

KESTRO_NO_ASAN void* fHeapCore::SmallAlloc(size_t size)
{
    const uint32_t cls = size ? static_cast<uint32_t>((size - 1) / 16) : 0;
    SmallPage* page = m_smallCurrent[cls];
    if (!page || !page->freeHead)
    {
        page = m_smallPages[cls];
        while (page && !page->freeHead)
            page = page->next;
        if (!page)
            page = MakeSmallPage(cls);
        if (!page)
            return nullptr;
        m_smallCurrent[cls] = page;
    }
    void* block = page->freeHead;
    page->freeHead = *static_cast<void**>(block);
    ++page->inUse;
    ++m_smallOps;
    CountAlloc(page->blockSize);
    fUnpoisonMemory(block, page->blockSize);
    return block;
}

KESTRO_NO_ASAN void fHeapCore::SmallFree(void* p)
{
    SmallPage* page = reinterpret_cast<SmallPage*>(reinterpret_cast<uintptr_t>(p) & ~(kSmallPageSpan - 1));
    const uint32_t cls = static_cast<uint32_t>(page->blockSize / 16 - 1);
    fPoisonMemory(p, page->blockSize);
    *static_cast<void**>(p) = page->freeHead;
    page->freeHead = p;
    --page->inUse;
    if (!m_internal)
        m_currentBytes -= page->blockSize;
    m_smallCurrent[cls] = page->inUse ? page : nullptr;
}

KESTRO_NO_ASAN fHeapCore::SmallPage* fHeapCore::MakeSmallPage(uint32_t cls)
{
    ++m_internal;
    void* mem = Alloc(kSmallPageSpan, kSmallPageBlockBytes, kRequestNoSmallBlock);
    --m_internal;
    if (!mem)
        return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(mem);
    if (!m_bitmap || at < m_bitmapBase || (at - m_bitmapBase) / kSmallPageSpan >= m_bitmapBytes * 8)
    {
        ++m_internal;
        Free(mem);
        --m_internal;
        return nullptr;
    }
    SmallPage* page = static_cast<SmallPage*>(mem);
    const uint64_t blockSize = (cls + 1) * 16;
    page->blockSize = blockSize;
    page->usableBytes = kSmallPageBlockBytes - 64;
    page->firstBlock = reinterpret_cast<uintptr_t>(mem) + 64;
    page->blockCount = page->usableBytes / blockSize;
    page->inUse = 0;
    page->freeHead = reinterpret_cast<void*>(page->firstBlock);
    for (uint64_t i = 0; i < page->blockCount; ++i)
    {
        const uintptr_t b = page->firstBlock + i * blockSize;
        *reinterpret_cast<uintptr_t*>(b) = i + 1 < page->blockCount ? b + blockSize : 0;
    }
    fPoisonMemory(reinterpret_cast<void*>(page->firstBlock), page->blockCount * blockSize);
    // Pages of a class stay in address order.
    SmallPage** link = &m_smallPages[cls];
    while (*link && *link < page)
        link = &(*link)->next;
    page->next = *link;
    page->prevNext = link;
    if (*link)
        (*link)->prevNext = &page->next;
    *link = page;
    m_smallOverhead += kSmallPageSpan;
    const uintptr_t window = (reinterpret_cast<uintptr_t>(mem) - m_bitmapBase) / kSmallPageSpan;
    SetBit(m_bitmap, window, true);
    return page;
}

KESTRO_NO_ASAN void fHeapCore::PurgeSmallBlockPages()
{
    if (m_purgeCountdown == kPurgeMarker)
        return;
    m_purgeCountdown = kPurgeMarker;
    for (uint32_t cls = 0; cls < kSmallClassCount; ++cls)
    {
        SmallPage* page = m_smallPages[cls];
        while (page)
        {
            SmallPage* next = page->next;
            if (page->inUse == 0)
            {
                const uintptr_t window = (reinterpret_cast<uintptr_t>(page) - m_bitmapBase) / kSmallPageSpan;
                SetBit(m_bitmap, window, false);
                *page->prevNext = next;
                if (next)
                    next->prevNext = page->prevNext;
                m_smallOverhead -= kSmallPageSpan;
                ++m_internal;
                Free(page);
                --m_internal;
            }
            page = next;
        }
        SmallPage* current = m_smallPages[cls];
        while (current && !current->freeHead)
            current = current->next;
        m_smallCurrent[cls] = current;
    }
    m_purgeCountdown = kPurgeInterval;
}

// ---------------------------------------------------------------------------------------------
// Consistency walk

#if defined(KESTRO_POISON_ENABLED)
namespace
{
// Whether AddressSanitizer reports every byte of [a, b) (both multiples of 8) as unusable: each
// shadow byte of the range is negative. Read straight from the shadow, one byte per 8.
KESTRO_NO_ASAN bool WhollyPoisoned(uintptr_t a, uintptr_t b)
{
    size_t scale = 0, offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    const auto* shadow = reinterpret_cast<const int8_t*>((a >> scale) + offset);
    const auto* end = reinterpret_cast<const int8_t*>((b >> scale) + offset);
    for (; shadow < end; ++shadow)
        if (*shadow >= 0)
            return false;
    return true;
}
} // namespace
#endif

KESTRO_NO_ASAN bool fHeapCore::CheckConsistency(const char** reason) const
{
    const char* dummy;
    const char*& why = reason ? *reason : dummy;
    why = "";
    uint64_t freeSeen = 0, gapSeen = 0;
    if (RegionCount() > 0 && UsableEnd(0) - RegionAt(0).start >= 96)
    {
        uintptr_t h = RegionAt(0).start;
        uintptr_t expectedPrev = PrevOf(h);
        bool prevFree = false;
        for (;;)
        {
            if (h % 8 != 0 || !ContainsAddress(h))
                return why = "block header outside the heap's regions", false;
            if (PrevOf(h) != expectedPrev)
                return why = "previous link does not name the block before", false;
            const uintptr_t flags = FlagsOf(h);
            const uintptr_t next = NextOf(h);
            if (flags == kBoundary)
            {
#if defined(KESTRO_POISON_ENABLED)
                if (!WhollyPoisoned(h, h + 32))
                    return why = "region end marker not poisoned", false;
#endif
                if (next >= TopAddress())
                    break;
                if (next < h + 32)
                    return why = "boundary links backwards", false;
                prevFree = false;
                expectedPrev = h;
                h = next;
                continue;
            }
            if (next <= h || next - h < 32)
                return why = "block shorter than a header", false;
#if defined(KESTRO_POISON_ENABLED)
            // Under AddressSanitizer nothing of a free block or a gap may be usable, nor an
            // allocated block's header in front of its user bytes.
            // Inside the stretch of the large region not poisoned yet only free space may lie.
            const uintptr_t lo = m_deferredPoisonStart, hi = m_deferredPoisonEnd;
            const bool deferred = lo < hi && h < hi && next > lo;
            if (deferred && flags != 0 && flags != kGap)
                return why = "block handed out inside the region's stretch not poisoned yet", false;
            if ((flags == 0 || flags == kGap) &&
                !(deferred ? (h >= lo || WhollyPoisoned(h, lo)) && (next <= hi || WhollyPoisoned(hi, next))
                           : WhollyPoisoned(h, next)))
                return why = "free or gap block not wholly poisoned", false;
            if (flags == kAllocated)
            {
                const uintptr_t user = (H(h)->prev & kOffsetFlag)
                                           ? h + (*reinterpret_cast<const uintptr_t*>(h + 16) & ~uintptr_t(1))
                                           : h + 16;
                if (user > h && user < next && !WhollyPoisoned(h, user))
                    return why = "allocated block's header not poisoned", false;
            }
#endif
            if (flags == 0)
            {
                if (prevFree)
                    return why = "two neighbouring free blocks", false;
                ++freeSeen;
            }
            else if (flags == kGap)
                ++gapSeen;
            else if (flags != kAllocated)
                return why = "unknown block flags", false;
            else if (H(h)->prev & kOffsetFlag)
            {
                const uintptr_t k = *reinterpret_cast<const uintptr_t*>(h + 16);
                if (!(k & 1) || *reinterpret_cast<const uintptr_t*>(h + (k & ~uintptr_t(1)) - 8) != k)
                    return why = "user offset words disagree", false;
            }
            prevFree = flags == 0;
            expectedPrev = h;
            h = next;
        }
    }
    uint64_t binned = 0;
    for (uint32_t bin = 0; bin < kBinCount; ++bin)
    {
        for (uint32_t seg = 0; seg < kSegmentCount; ++seg)
        {
            uint64_t n = 0;
            for (uintptr_t h = m_binHeads[bin][seg]; h; h = H(h)->link)
            {
                if (!IsFree(h) || BinOfBlock(h) != bin || SegmentOf(h) != seg)
                    return why = "block in the wrong bin list", false;
                ++n;
            }
            if (n != m_binCounts[bin][seg] || ((m_binMasks[bin] >> seg) & 1) != (n != 0))
                return why = "bin count or mask out of step", false;
            binned += n;
        }
    }
    if (binned != freeSeen)
        return why = "free block missing from the bins", false;
    uint64_t gaps = 0;
    for (uintptr_t g = m_gapHead, prev = 0; g; prev = g, g = H(g)->link)
    {
        if (!IsGap(g) || g <= prev || (g + 32) % PageSize() != 0)
            return why = "bad gap list entry", false;
        ++gaps;
    }
    if (gaps != gapSeen)
        return why = "gap block missing from the gap list", false;
    for (uint32_t cls = 0; cls < kSmallClassCount; ++cls)
    {
        for (const SmallPage* page = m_smallPages[cls]; page; page = page->next)
        {
            if (page->blockSize != (cls + 1) * 16 || !IsSmallBlock(reinterpret_cast<const void*>(page->firstBlock)))
                return why = "small-block page header damaged", false;
            uint64_t free = 0;
            for (const void* b = page->freeHead; b; b = *static_cast<void* const*>(b))
            {
                const uintptr_t a = reinterpret_cast<uintptr_t>(b);
                if (a < page->firstBlock || (a - page->firstBlock) % page->blockSize != 0 ||
                    (a - page->firstBlock) / page->blockSize >= page->blockCount || ++free > page->blockCount)
                    return why = "small-block free list damaged", false;
            }
            if (free + page->inUse != page->blockCount)
                return why = "small-block page count out of step", false;
        }
    }
    return true;
}
