// Region bookkeeping: the sorted region table, touching-run ranges in the memory system, and
// page commit/decommit for virtual allocators.
#include "kestro/src/core/memory/fRegionAllocator.h"

#include "kestro/src/core/memory/fMemoryPoison.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/platform/VirtualMemory.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Keeps a sorted list of address ranges, obtained from the system or from one caller's buffer, and
// offers their usable space to a derived allocator through OnRegionAdded. InitRegions and
// AddRegion obtain memory; InsertRegion records it, merges its range with touching neighbours and
// then makes the callback. Commit and Decommit turn byte stretches into whole pages region by
// region, with m_decommits as the queue between them. ReleaseRegions takes everything down once,
// reading the table until the region that holds it is freed.
uintptr_t RoundUp(uintptr_t v, uintptr_t a) { return (v + a - 1) & ~(a - 1); }
// Like RoundUp, this needs a power of two for a: with 0x1000, the address 0x1234 goes down to
// 0x1000 and up to 0x2000.
uintptr_t RoundDown(uintptr_t v, uintptr_t a) { return v & ~(a - 1); }
// Freed pages that stay committed for reuse, as a share of the reservation: a script heap frees
// most of what a collection cycle built, and the next cycle builds it again on the same pages.
constexpr size_t kDecommitRetainedShare = 4;
}

size_t fRegionAllocator::ReservedBytes() const
{
    size_t bytes = 0;
    for (uint32_t i = 0; i < m_regionCount; ++i)
        bytes += m_regions[i].end - m_regions[i].start;
    return bytes;
}

fRegionAllocator::fRegionAllocator(uint32_t flags, fRegionAllocator* owner)
    : m_flags(flags), m_owner(owner ? owner : this)
{
    // Either flag keeps the allocator unregistered. The result is remembered so that
    // ReleaseRegions unregisters only what was registered.
    if ((flags & (kFlagNotRegistered | kFlagNotRegisteredAlt)) == 0)
        m_registered = fMemorySystem::Instance().RegisterAllocator(this);
}

fRegionAllocator::~fRegionAllocator()
{
    // Virtual calls made from here reach the base versions, so a derived UnpoisonForRelease takes
    // effect only if the derived destructor has already called ReleaseRegions.
    ReleaseRegions();
}

void fRegionAllocator::ReleaseRegions()
{
    // A derived destructor and the base destructor may both get here; the second call does
    // nothing.
    if (m_released)
        return;
    m_released = true;
    fMemorySystem* system = fMemorySystem::Get();
    if (system && m_registered)
        system->UnregisterAllocator(this);
    m_registered = false;
    if (m_regionCount == 0)
        return;
    // Owned regions go back whole; a caller's buffer gets its pages handed back now.
    if (m_ownsMemory)
        m_decommits.Clear();
    else
        m_decommits.Flush();
    if (system)
    {
        // Ranges were entered per touching run, so they are removed per run too. The inner loop
        // skips the regions the run covered, which leaves i at the first region of the next run.
        for (uint32_t i = 0; i < m_regionCount;)
        {
            uintptr_t runStart, runEnd;
            RunBounds(i, runStart, runEnd);
            system->RemoveRange(m_owner, runStart, runEnd);
            while (i < m_regionCount && m_regions[i].start < runEnd)
                ++i;
        }
    }
    // The region holding the table goes last: the loop reads the table.
    const uintptr_t tableStart = m_tableRegionStart;
    const uintptr_t tableEnd = m_tableRegionEnd;
    const uint32_t count = m_regionCount;
    // The count drops to 0 before any memory goes, so lookups through it no longer reach the
    // table; the loop below uses the saved copy.
    m_regionCount = 0;
    if (m_ownsMemory)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (m_regions[i].start != tableStart)
                FreeRegionMemory(m_regions[i].start, m_regions[i].end);
        FreeRegionMemory(tableStart, tableEnd);
    }
    else
    {
        // A caller's buffer is the only region, so the table region's bounds cover all of it.
        UnpoisonForRelease(tableStart, tableEnd);
    }
    m_regions = nullptr;
}

void fRegionAllocator::UnpoisonForRelease(uintptr_t start, uintptr_t end)
{
    fUnpoisonMemory(reinterpret_cast<void*>(start), end - start);
}

void fRegionAllocator::FreeRegionMemory(uintptr_t start, uintptr_t end)
{
    UnpoisonForRelease(start, end);
    if (IsVirtual())
        fVirtualRelease(reinterpret_cast<void*>(start), end - start);
    else
        free(reinterpret_cast<void*>(start));
}

uintptr_t fRegionAllocator::UsableEnd(uint32_t i) const
{
    // m_tableBytes includes any bytes lost when the table start was aligned down, so blocks end
    // exactly where the table begins.
    const Region& r = m_regions[i];
    return r.start == m_tableRegionStart ? r.end - m_tableBytes : r.end;
}

bool fRegionAllocator::ContainsAddress(uintptr_t address) const
{
    // The end is exclusive, and an address inside the region table counts as not contained.
    for (uint32_t i = 0; i < m_regionCount; ++i)
        if (address >= m_regions[i].start && address < UsableEnd(i))
            return true;
    return false;
}

void fRegionAllocator::ReannounceRanges()
{
    fMemorySystem& system = fMemorySystem::Instance();
    for (uint32_t i = 0; i < m_regionCount;)
    {
        uintptr_t runStart, runEnd;
        RunBounds(i, runStart, runEnd);
        system.AddRange(m_owner, runStart, runEnd);
        while (i < m_regionCount && m_regions[i].start < runEnd)
            ++i;
    }
}

void fRegionAllocator::RunBounds(uint32_t index, uintptr_t& runStart, uintptr_t& runEnd) const
{
    // Any region of a run may be the starting index: the search widens both ways while one
    // region's end equals the next one's start. This depends on the table being sorted.
    uint32_t lo = index, hi = index;
    while (lo > 0 && m_regions[lo - 1].end == m_regions[lo].start)
        --lo;
    while (hi + 1 < m_regionCount && m_regions[hi].end == m_regions[hi + 1].start)
        ++hi;
    runStart = m_regions[lo].start;
    runEnd = m_regions[hi].end;
}

void fRegionAllocator::InitRegions(size_t initialSize, void* buffer)
{
    if (buffer)
    {
        // This also makes AddRegion refuse from now on, so the buffer stays the only region.
        m_ownsMemory = false;
        m_pagesAccessible = false;  // the caller's memory: commit it as asked
        const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
        InsertRegion(start, start + initialSize, false);
        return;
    }
    size_t total = 0;
    // A shortfall of 16 bytes or less is accepted. Each pass asks for all that is still missing,
    // so several regions arise only when the system grants less than was asked.
    while (total + 16 < initialSize)
    {
        const size_t got = AddRegion(48, initialSize - total);
        if (got == 0)
            break;
        total += got;
        if (m_flags & kFlagSingleRegion)
            break;
    }
}

size_t fRegionAllocator::AddRegion(size_t minimum, size_t wanted)
{
    // The table cannot grow, so its capacity is a hard limit on the number of regions.
    if (m_regionCount >= m_regionCapacity || !m_ownsMemory)
        return 0;
    const size_t page = fVirtualPageSize();
    const size_t minRounded = RoundUp(minimum ? minimum : 1, page);
    size_t size = wanted > minRounded ? wanted : minRounded;
    for (;;)
    {
        void* p;
        if (IsVirtual())
        {
            size = RoundUp(size, page);
            p = fVirtualReserve(size);
            // The system gives a page memory when it is first touched, so the reservation is
            // made accessible at once and committing needs no call. Without that, every commit
            // asks for its pages.
            if (p && !fVirtualCommit(p, size))
                m_pagesAccessible = false;
        }
        else
        {
            p = malloc(size);
        }
        if (p)
        {
            const uintptr_t start = reinterpret_cast<uintptr_t>(p);
            // Malloc memory counts as committed in full, and does so before InsertRegion so that
            // the OnRegionAdded callback already sees it in the count. A refusal takes it back
            // below.
            if (!IsVirtual())
                m_committed += size;
            if (InsertRegion(start, start + size, true))
            {
                // The limit follows the reservation as it grows: 64 MiB reserved gives a limit of
                // 16 MiB.
                if (IsVirtual())
                    m_decommits.SetLimit(ReservedBytes() / kDecommitRetainedShare);
                return size;
            }
            if (!IsVirtual())
                m_committed -= size;
            // A refused region ends the attempt; smaller sizes are tried only when the system
            // itself gives no memory.
            FreeRegionMemory(start, start + size);
            return 0;
        }
        if (size <= minRounded)
            return 0;
        // With 4096-byte pages, a virtual request for 20000 bytes and a minimum of 48 tries 20480,
        // 12288, 8192 and 4096 before giving up, since each half is rounded up to a page again.
        size = size / 2 > minRounded ? size / 2 : minRounded;
    }
}

bool fRegionAllocator::InsertRegion(uintptr_t start, uintptr_t end, bool owned)
{
    fMemorySystem& system = fMemorySystem::Instance();
    bool tableOnly = false;
    if (!m_regions)
    {
        // The first region carries the region table at its end.
        size_t tableBytes = size_t(m_regionCapacity) * sizeof(Region);
        // A full table takes 64 entries of 16 bytes with 8-byte addresses, so a first region under
        // 1088 bytes is given over wholly to a shorter table: 800 bytes hold 50 entries and leave
        // no room for blocks.
        if (end - start < tableBytes + 64)
        {
            m_regionCapacity = static_cast<uint32_t>((end - start) / sizeof(Region));
            tableBytes = size_t(m_regionCapacity) * sizeof(Region);
            tableOnly = true;
        }
        if (m_regionCapacity == 0)
            return false;
        const uintptr_t table = RoundDown(end - tableBytes, alignof(Region));
        m_tableBytes = end - table;
        // The table is written to further down, so its pages must be committed first.
        if (IsVirtual() && owned && !fVirtualCommit(reinterpret_cast<void*>(table), m_tableBytes))
            return false;
        if (IsVirtual() && owned)
            m_committed += RoundUp(end, fVirtualPageSize()) - RoundDown(table, fVirtualPageSize());
        m_regions = reinterpret_cast<Region*>(table);
        m_tableRegionStart = start;
        m_tableRegionEnd = end;
    }

    uint32_t at = 0;
    while (at < m_regionCount && m_regions[at].start < start)
        ++at;
    memmove(&m_regions[at + 1], &m_regions[at], (m_regionCount - at) * sizeof(Region));
    m_regions[at] = {start, end};
    ++m_regionCount;

    // Replace the ranges of the touching run with one range covering it.
    uintptr_t runStart, runEnd;
    // The new region is already in the table, so the run includes it. Inserting 0x2000-0x3000
    // between 0x1000-0x2000 and 0x3000-0x4000 removes both old ranges and enters 0x1000-0x4000.
    RunBounds(at, runStart, runEnd);
    if (runStart < start)
        system.RemoveRange(m_owner, runStart, start);
    if (runEnd > end)
        system.RemoveRange(m_owner, end, runEnd);
    if (!system.AddRange(m_owner, runStart, runEnd))
    {
        // Range table full: the region cannot be found by address, so it is refused.
        if (runStart < start)
            system.AddRange(m_owner, runStart, start);
        if (runEnd > end)
            system.AddRange(m_owner, end, runEnd);
        memmove(&m_regions[at], &m_regions[at + 1], (m_regionCount - at - 1) * sizeof(Region));
        --m_regionCount;
        // The table lay inside the refused first region, which the caller now frees, so the
        // pointer must not outlive it.
        if (m_regionCount == 0)
            m_regions = nullptr;
        return false;
    }

    if (tableOnly)
        return true;
    const uintptr_t usableEnd = UsableEnd(at);
    if (usableEnd > m_top)
        m_top = usableEnd;
    const uintptr_t prevUsableEnd = at > 0 ? UsableEnd(at - 1) : 0;
    const uintptr_t nextStart = at + 1 < m_regionCount ? m_regions[at + 1].start : 0;
    // Comes last, when the table, the ranges and m_top all include the region, so the callback may
    // already commit pages in it.
    OnRegionAdded(prevUsableEnd, start, usableEnd, nextStart);
    return true;
}

bool fRegionAllocator::Commit(uintptr_t address, size_t size)
{
    if (!IsVirtual() || size == 0)
        return true;
    const uintptr_t page = fVirtualPageSize();
    const uintptr_t end = address + size;
    bool ok = true;
    for (uint32_t i = 0; i < m_regionCount; ++i)
    {
        const uintptr_t a = address > m_regions[i].start ? address : m_regions[i].start;
        const uintptr_t b = end < UsableEnd(i) ? end : UsableEnd(i);
        if (a >= b)
            continue;
        // Rounds outwards so that every byte asked for is backed: 0x1100-0x2100 with 4096-byte
        // pages commits 0x1000-0x3000.
        const uintptr_t pa = RoundDown(a, page), pb = RoundUp(b, page);
        // Needed even when the pages are accessible: a stretch left in the queue could be handed
        // to the system later, while in use.
        m_decommits.Remove(pa, pb);
        if (m_pagesAccessible || fVirtualCommit(reinterpret_cast<void*>(pa), pb - pa))
            m_committed += pb - pa;
        else
            ok = false;
    }
    return ok;
}

void fRegionAllocator::Decommit(uintptr_t address, size_t size)
{
    if (!IsVirtual() || size == 0)
        return;
    const uintptr_t page = fVirtualPageSize();
    const uintptr_t end = address + size;
    for (uint32_t i = 0; i < m_regionCount; ++i)
    {
        const uintptr_t a = address > m_regions[i].start ? address : m_regions[i].start;
        const uintptr_t b = end < UsableEnd(i) ? end : UsableEnd(i);
        // Rounds inwards, the opposite of Commit, because a partly covered page may hold live
        // neighbours or the start of the region table. The stretch 0x1100-0x2100 contains no whole
        // page and releases nothing.
        const uintptr_t pa = RoundUp(a, page), pb = RoundDown(b, page);
        if (pa >= pb)
            continue;
        m_decommits.Add(pa, pb);
        // Stops at 0, as the unsigned count would otherwise wrap to a huge value.
        m_committed -= pb - pa < m_committed ? pb - pa : m_committed;
    }
}
