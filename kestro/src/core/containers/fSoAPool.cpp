// Growth, free-list and dense-row operations of the structure-of-arrays pools.
#include "kestro/src/core/containers/fSoAPool.h"

#include "kestro/src/core/containers/fContainerFatal.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

namespace
{
// Keeps records as parallel streams cut from a single heap block, so growing means allocating a
// larger block, copying the old rows stream by stream and freeing the old block. The free-list
// pool hands out slots from a chain threaded through one stream and grows when the chain cannot
// serve a request. The dense pool instead numbers rows by a running count and closes gaps with the
// last row. Listeners hear of each growth before the slots it added are handed out.
inline uint64_t AlignUp(uint64_t v, uint64_t a) { return a > 1 ? (v + a - 1) / a * a : v; }
} // namespace

fSoAPool::fSoAPool(const fSoALayout& layout)
{
    m_streamCount = layout.StreamCount();
    // One table block: bases, then sizes, then alignments (12 bytes per stream).
    void* table = MemAllocAligned(16, size_t(m_streamCount) * 12 + 8);
    if (!table)
        fContainerOutOfMemory("fSoAPool stream table");
    m_bases = static_cast<void**>(table);
    m_sizes = reinterpret_cast<uint16_t*>(m_bases + m_streamCount);
    m_alignments = m_sizes + m_streamCount;
    for (uint16_t i = 0; i < m_streamCount; ++i)
    {
        m_bases[i] = nullptr;
        layout.StreamElement(i, &m_sizes[i], &m_alignments[i]);
        if (m_alignments[i] == 0)
            m_alignments[i] = 1;
    }
}

fSoAPool::~fSoAPool()
{
    // Stream 0 sits at offset 0, so its base is also the address of the whole data block; freeing
    // it releases every stream.
    if (m_streamCount && m_bases[0])
        MemFree(m_bases[0]);
    MemFree(m_bases);
}

bool fSoAPool::Grow(uint32_t wanted, fSoAListener* listener)
{
    uint32_t c = m_capacity;
    if (wanted <= c)
        return true;
    // Doubled in 64 bits so it cannot wrap: capacity 8 with wanted 9 gives 16, with wanted 20
    // gives 20.
    uint64_t n = uint64_t(c) * 2 > wanted ? uint64_t(c) * 2 : wanted;
    // Keeps every slot index below kNone (0x80000000), which must never be a real slot.
    if (n > 0x7FFFFFFFu)
        return false;
    uint64_t offsets[256];
    void* newBases[256];
    if (m_streamCount > 256)
        return false;
    uint64_t size = 0;
    uint64_t maxAlign = 16;
    for (uint16_t i = 0; i < m_streamCount; ++i)
    {
        // For n = 3, a 4-byte stream aligned to 4 takes bytes 0 to 11; an 8-byte stream aligned to
        // 16 then starts at 16, and its 24 bytes round up to 32, ending at 48.
        size = AlignUp(size, m_alignments[i]);
        offsets[i] = size;
        size += AlignUp(n * m_sizes[i], m_alignments[i]);
        if (m_alignments[i] > maxAlign)
            maxAlign = m_alignments[i];
    }
    char* block = static_cast<char*>(MemAllocAligned(maxAlign, size ? size : 1));
    if (!block)
        return false;
    for (uint16_t i = 0; i < m_streamCount; ++i)
    {
        newBases[i] = block + offsets[i];
        // Rows move as raw bytes and no constructor runs; rows from c upward stay uninitialised
        // here.
        if (c)
            std::memcpy(newBases[i], m_bases[i], uint64_t(c) * m_sizes[i]);
    }
    // Both callbacks run before the switch, so Capacity() and Stream() still report the old block.
    if (listener)
        listener->CapacityGrown(uint32_t(n));
    if (m_relocation.IsSet())
        m_relocation.function(m_relocation.object, m_bases, c, newBases, uint32_t(n));
    if (m_streamCount && m_bases[0])
        MemFree(m_bases[0]);
    for (uint16_t i = 0; i < m_streamCount; ++i)
        m_bases[i] = newBases[i];
    m_capacity = uint32_t(n);
    // Must follow the base and capacity updates: the free-list override writes links through the
    // new bases up to the new capacity.
    OnGrown(c);
    return true;
}

fSoAFreeListPool::fSoAFreeListPool(const fSoALayout& layout, uint16_t linkStream, Kind kind, fSoAListener* listener)
    : fSoAPool(layout), m_linkStream(linkStream), m_listener(listener), m_kind(kind)
{
}

bool fSoAFreeListPool::IsFree(uint32_t slot) const
{
    for (uint32_t s = m_freeHead; s != kNone; s = LinkRef(s))
        if (s == slot)
            return true;
    return false;
}

void fSoAFreeListPool::OnGrown(uint32_t c)
{
    uint32_t n = m_capacity;
    // Growing from 4 to 8 chains 4, 5, 6, 7 and ends at 7.
    for (uint32_t i = c; i < n; ++i)
        LinkRef(i) = i + 1 < n ? i + 1 : kNone;
    if (m_kind == Kind::Sorted)
        FreeSorted(c);
    else
    {
        if (m_freeHead != kNone)
            LinkRef(n - 1) = m_freeHead;
        m_freeHead = c;
    }
}

uint32_t fSoAFreeListPool::Allocate()
{
    while (m_freeHead == kNone)
        if (!Grow(m_capacity + 1, m_listener))
            return kNone;
    uint32_t slot = m_freeHead;
    m_freeHead = LinkRef(slot);
    if (m_listener)
        m_listener->SlotAllocated(slot);
    return slot;
}

// Only neighbours in the list that also ascend by one count as a run. With the list 5, 2, 3, 4 and
// n = 3, slot 4 completes the run starting at 2, and slot 5 is relinked to whatever followed 4.
uint32_t fSoAFreeListPool::AllocateRun(uint32_t n)
{
    if (n == 0)
        return kNone;
    for (;;)
    {
        uint32_t before = kNone;  // the free slot before the current run
        uint32_t prev = kNone;    // the previous slot of the walk
        uint32_t runStart = kNone;
        uint32_t runLen = 0;
        for (uint32_t s = m_freeHead; s != kNone; s = LinkRef(s))
        {
            if (runLen && s == prev + 1)
                ++runLen;
            else
            {
                before = prev;
                runStart = s;
                runLen = 1;
            }
            prev = s;
            if (runLen == n)
            {
                uint32_t after = LinkRef(s);
                if (before == kNone)
                    m_freeHead = after;
                else
                    LinkRef(before) = after;
                if (m_listener)
                    for (uint32_t i = 0; i < n; ++i)
                        m_listener->SlotAllocated(runStart + i);
                return runStart;
            }
        }
        // New slots join as one ascending chain, so the retry can find its run there even if the
        // old free slots are scattered.
        if (!Grow(m_capacity + n, m_listener))
            return kNone;
    }
}

// Pushes at the head for either Kind, so ascending order survives only through FreeSorted. The
// slot must not be free already, or the chain would loop.
void fSoAFreeListPool::Free(uint32_t slot)
{
    LinkRef(slot) = kNone;
    if (m_listener)
        m_listener->SlotFreed(slot);
    if (m_freeHead != kNone)
        LinkRef(slot) = m_freeHead;
    m_freeHead = slot;
}

// The chain starting at a must already end in kNone. It is spliced in whole, placed by its first
// slot only: 5, 6 into 2, 9 gives 2, 5, 6, 9. Unlike Free, it notifies no listener.
void fSoAFreeListPool::FreeSorted(uint32_t a)
{
    if (m_freeHead == kNone)
    {
        m_freeHead = a;
        return;
    }
    uint32_t t = a;
    while (LinkRef(t) != kNone)
        t = LinkRef(t);
    if (a < m_freeHead)
    {
        LinkRef(t) = m_freeHead;
        m_freeHead = a;
        return;
    }
    uint32_t b = m_freeHead;
    while (LinkRef(b) != kNone && LinkRef(b) <= a)
        b = LinkRef(b);
    LinkRef(t) = LinkRef(b);
    LinkRef(b) = a;
}

uint32_t fSoADensePool::AddRow()
{
    if (m_count == m_capacity && !Grow(m_count + 1, m_listener))
        return kNone;
    // The listener runs before the count rises, so Count() does not yet include this row.
    if (m_listener)
        m_listener->SlotAllocated(m_count);
    return m_count++;
}

// Needs row < Count(). With 5 rows, removing row 1 copies row 4 over it, reports the move 4 to 1,
// then reports 4 as freed; removing row 4 copies nothing.
void fSoADensePool::RemoveSwapLast(uint32_t row, fSoAListener* extraListener)
{
    uint32_t last = m_count - 1;
    if (row != last)
    {
        for (uint16_t i = 0; i < m_streamCount; ++i)
        {
            char* base = static_cast<char*>(m_bases[i]);
            const uint16_t size = m_sizes[i];
            char* to = base + uint64_t(row) * size;
            const char* from = base + uint64_t(last) * size;
            // Ids and handles are 8 or 4 bytes: copy those inline rather than through a call.
            if (size == 8)
                std::memcpy(to, from, 8);
            else if (size == 4)
                std::memcpy(to, from, 4);
            else
                std::memcpy(to, from, size);
        }
        // The extra listener hears of the move first and is not told of the freed row.
        if (extraListener)
            extraListener->SlotMoved(last, row);
        if (m_listener)
            m_listener->SlotMoved(last, row);
    }
    --m_count;
    if (m_listener)
        m_listener->SlotFreed(m_count);
}
