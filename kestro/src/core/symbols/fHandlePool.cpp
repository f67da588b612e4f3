// Block allocation of the handle pool: first fit in address order, table growth into the last
// free block, and coalescing on free.
#include "kestro/src/core/symbols/fHandlePool.h"

#include <cstring>
#include <unistd.h>

namespace
{
inline size_t Align16(size_t x) { return (x + 15) & ~size_t(15); }
} // namespace

fHandlePool::fHandlePool(size_t poolSize) : fRegionAllocator(kFlagSingleRegion | kFlagNoGrowth, nullptr)
{
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    if (poolSize < page)
        poolSize = page;
    poolSize &= ~size_t(15);
    // The region base keeps its region table at the end of the first region; asking for that
    // much more leaves exactly poolSize bytes to the pool.
    InitRegions(poolSize + kRegionCapacity * sizeof(Region), nullptr);
}

fHandlePool::~fHandlePool() { ReleaseRegions(); }

void fHandlePool::OnRegionAdded(uintptr_t, uintptr_t start, uintptr_t usableEnd, uintptr_t)
{
    // Only one region ever comes; a handle table needs room for its first entries and a block.
    if (m_regionStart || usableEnd - start < 256)
        return;
    InitRegion(reinterpret_cast<char*>(start), reinterpret_cast<char*>(usableEnd & ~uintptr_t(15)));
}

void fHandlePool::InitRegion(char* start, char* end)
{
    m_regionStart = start;
    m_regionEnd = end;
    m_tableTop = end - 16;
    m_handleCount = 3;
    m_freeHandleHead = kNone;
    *EntryOf(0) = {reinterpret_cast<char*>(&m_headHeader), kNone, 2, 0};
    m_headHeader = {kNone, 2};
    char* sentinel = end - Align16(16 * 3 + 4);
    *EntryOf(1) = {sentinel, 2, kNone, 0};
    *reinterpret_cast<FreeHeader*>(sentinel) = {2, kNone};
    char* first = reinterpret_cast<char*>(Align16(reinterpret_cast<uintptr_t>(start)));
    *EntryOf(2) = {first, 0, 1, 0};
    *reinterpret_cast<FreeHeader*>(first) = {0, 1};
    SetHandleCount(3);
}

void fHandlePool::SetHandleCount(int32_t n)
{
    FreeHeader keep = *Header(1);
    m_handleCount = n;
    char* sentinel = m_regionEnd - Align16(16 * size_t(n) + 4);
    EntryOf(1)->block = sentinel;
    *reinterpret_cast<FreeHeader*>(sentinel) = keep;
}

size_t fHandlePool::FreeBytes() const
{
    size_t total = 0;
    for (uint16_t h = m_headHeader.nextFree; h != 1; h = Header(h)->nextFree)
        total += BlockSize(h);
    return total;
}

void fHandlePool::PushFreeHandle(uint16_t h)
{
    Entry* e = EntryOf(h);
    e->block = nullptr;
    e->prev = kNone;
    e->next = m_freeHandleHead;
    m_freeHandleHead = h;
}

void fHandlePool::UnlinkFree(uint16_t h)
{
    FreeHeader* f = Header(h);
    Header(f->prevFree)->nextFree = f->nextFree;
    Header(f->nextFree)->prevFree = f->prevFree;
}

void fHandlePool::UnlinkAddress(uint16_t h)
{
    Entry* e = EntryOf(h);
    EntryOf(e->prev)->next = e->next;
    EntryOf(e->next)->prev = e->prev;
}

uint16_t fHandlePool::FindFit(size_t need) const
{
    for (uint16_t h = m_headHeader.nextFree; h != 1; h = Header(h)->nextFree)
        if (BlockSize(h) >= need)
            return h;
    return 0;
}

uint16_t fHandlePool::AcquireHandle(bool& grew)
{
    grew = false;
    if (m_freeHandleHead != kNone)
    {
        uint16_t h = m_freeHandleHead;
        m_freeHandleHead = EntryOf(h)->next;
        return h;
    }
    // The table can only grow into the last free block, and only when it ends at the sentinel.
    uint16_t last = Header(1)->prevFree;
    if (last == 0 || EntryOf(last)->next != 1)
        return kNone;
    size_t s = BlockSize(last);
    size_t room = s >= 4 ? (s - 4) / 16 : 0;
    size_t add = room < 16 ? room : 16;
    int32_t oldCount = m_handleCount;
    if (room == 0 || oldCount + int32_t(add) > kMaxHandles)
        return kNone;
    int32_t newCount = oldCount + int32_t(add);
    size_t taken = Align16(16 * size_t(newCount) + 4) - Align16(16 * size_t(oldCount) + 4);
    if (s <= taken + 4)
    {
        UnlinkFree(last);
        UnlinkAddress(last);
        PushFreeHandle(last);
    }
    SetHandleCount(newCount);
    grew = true;
    for (int32_t h = oldCount + 1; h < newCount; ++h)
        PushFreeHandle(uint16_t(h));
    return uint16_t(oldCount);
}

uint16_t fHandlePool::Alloc(size_t size)
{
    if (!m_regionStart)
        return 0;
    size_t need = Align16(size < 4 ? 4 : size);
    uint16_t h = FindFit(need);
    if (h == 0)
        return 0;
    if (BlockSize(h) - need < 4)
    {
        UnlinkFree(h);
        return h;
    }
    bool grew;
    uint16_t nh = AcquireHandle(grew);
    if (nh == kNone)
        return 0;
    if (grew)
    {
        h = FindFit(need);
        if (h == 0)
        {
            PushFreeHandle(nh);
            return 0;
        }
        if (BlockSize(h) - need < 4)
        {
            PushFreeHandle(nh);
            UnlinkFree(h);
            return h;
        }
    }
    // Split: the new handle takes the first need bytes, the free remainder keeps the old handle.
    Entry* e = EntryOf(h);
    Entry* ne = EntryOf(nh);
    FreeHeader header = *Header(h);
    ne->block = e->block;
    ne->prev = e->prev;
    ne->next = h;
    EntryOf(e->prev)->next = nh;
    e->prev = nh;
    e->block += need;
    *Header(h) = header;
    return nh;
}

bool fHandlePool::CopyFrom(const fHandlePool& from)
{
    if (!m_regionStart || !from.m_regionStart || &from == this)
        return false;
    char* const first = reinterpret_cast<char*>(Align16(reinterpret_cast<uintptr_t>(m_regionStart)));
    char* const fromFirst = reinterpret_cast<char*>(Align16(reinterpret_cast<uintptr_t>(from.m_regionStart)));
    const int32_t n = from.m_handleCount;
    // The free block that ends at the table, if there is one, takes the added room; otherwise a
    // new free block goes above the highest block, under a free handle or a new one (the table
    // then grows as AcquireHandle grows it).
    const uint16_t lastFree = from.Header(1)->prevFree;
    const bool topIsFree = lastFree != 0 && from.EntryOf(lastFree)->next == 1;
    uint16_t top = topIsFree ? lastFree : from.m_freeHandleHead;
    int32_t count = n;
    if (top == kNone)
    {
        const int32_t add = kMaxHandles - n < 16 ? kMaxHandles - n : 16;
        if (add <= 0)
            return false;
        top = uint16_t(n);
        count = n + add;
    }
    // Bytes in use below the top free block: blocks are contiguous up to the sentinel.
    const size_t used = size_t((topIsFree ? from.BlockOf(lastFree) : from.BlockOf(1)) - fromFirst);
    const size_t topSize = topIsFree ? from.BlockSize(lastFree) : 16;
    char* const sentinel = m_regionEnd - Align16(16 * size_t(count) + 4);
    if (sentinel < first + used || size_t(sentinel - (first + used)) < topSize)
        return false;

    std::memcpy(first, fromFirst, used);
    const ptrdiff_t shift = first - fromFirst;
    for (int32_t h = 0; h < n; ++h)
    {
        Entry e = *from.EntryOf(uint16_t(h));
        if (h == 0)
            e.block = reinterpret_cast<char*>(&m_headHeader);
        else if (h == 1)
            e.block = sentinel;
        else if (e.block)
            e.block += shift;
        *EntryOf(uint16_t(h)) = e;
    }
    m_headHeader = from.m_headHeader;
    m_handleCount = count;
    m_freeHandleHead = from.m_freeHandleHead;
    *reinterpret_cast<FreeHeader*>(sentinel) = *from.Header(1);
    char* const topBlock = first + used;
    if (topIsFree)
    {
        *reinterpret_cast<FreeHeader*>(topBlock) = *from.Header(lastFree);
        return true;
    }
    if (top < n)
        m_freeHandleHead = EntryOf(top)->next;
    for (int32_t h = n + 1; h < count; ++h)
        PushFreeHandle(uint16_t(h));
    // Linked above the highest block in address order and at the end of the free list.
    const uint16_t below = EntryOf(1)->prev;
    *EntryOf(top) = {topBlock, below, 1, 0};
    EntryOf(below)->next = top;
    EntryOf(1)->prev = top;
    *reinterpret_cast<FreeHeader*>(topBlock) = {lastFree, 1};
    if (lastFree)
        Header(lastFree)->nextFree = top;
    else
        m_headHeader.nextFree = top;
    Header(1)->prevFree = top;
    return true;
}

void fHandlePool::Free(uint16_t h)
{
    Entry* e = EntryOf(h);
    if (!e->block)
        return;
    uint16_t lower = 0;
    uint16_t upper = m_headHeader.nextFree;
    while (upper != 1 && BlockOf(upper) < e->block)
    {
        lower = upper;
        upper = Header(upper)->nextFree;
    }
    uint16_t merged;
    if (lower != 0 && e->prev == lower)
    {
        UnlinkAddress(h);
        PushFreeHandle(h);
        merged = lower;
    }
    else
    {
        *Header(h) = {lower, upper};
        Header(lower)->nextFree = h;
        Header(upper)->prevFree = h;
        merged = h;
    }
    if (upper != 1 && EntryOf(merged)->next == upper)
    {
        UnlinkFree(upper);
        UnlinkAddress(upper);
        PushFreeHandle(upper);
    }
}
