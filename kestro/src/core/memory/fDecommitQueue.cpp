// Batched hand-back of decommitted pages.
#include "kestro/src/core/memory/fDecommitQueue.h"

#include "kestro/src/platform/VirtualMemory.h"

// Collects address ranges and passes them to fVirtualDecommit in batches. Add merges a range with
// its neighbours, Remove cuts one out again, and TrimTo and Flush hand back what is queued. The
// array is unsorted: an entry is dropped by moving the last one into its slot, and m_bytes has to
// follow each such edit.
void fDecommitQueue::Add(uintptr_t start, uintptr_t end)
{
    if (start >= end)
        return;
    // Merge with every queued range it touches or overlaps.
    for (uint32_t i = 0; i < m_count;)
    {
        Range& r = m_ranges[i];
        if (r.end < start || r.start > end)
        {
            ++i;
            continue;
        }
        if (r.start < start)
            start = r.start;
        if (r.end > end)
            end = r.end;
        m_bytes -= r.end - r.start;
        // i stays put because the entry moved here is still untested. One pass is enough: queued
        // ranges never touch one another, so the grown range cannot reach one already skipped.
        r = m_ranges[--m_count];
    }
    if (m_count == kMaxRanges)
        TrimTo(kMaxRanges / 2, m_limit / 2);
    m_ranges[m_count++] = {start, end};
    m_bytes += end - start;
    // The new range counts too: 20 MiB added to an empty queue with a 16 MiB limit goes straight
    // back.
    if (m_bytes > m_limit)
        TrimTo(kMaxRanges / 2, m_limit / 2);
}

void fDecommitQueue::SetLimit(size_t bytes)
{
    m_limit = bytes > kLimitBytes ? bytes : kLimitBytes;
    if (m_bytes > m_limit)
        TrimTo(kMaxRanges / 2, m_limit / 2);
}

void fDecommitQueue::TrimTo(uint32_t count, size_t bytes)
{
    while (m_count > count || m_bytes > bytes)
    {
        uint32_t top = 0;
        for (uint32_t i = 1; i < m_count; ++i)
            if (m_ranges[i].start > m_ranges[top].start)
                top = i;
        const Range r = m_ranges[top];
        fVirtualDecommit(reinterpret_cast<void*>(r.start), r.end - r.start);
        m_bytes -= r.end - r.start;
        m_ranges[top] = m_ranges[--m_count];
    }
}

void fDecommitQueue::Remove(uintptr_t start, uintptr_t end)
{
    for (uint32_t i = 0; i < m_count;)
    {
        Range& r = m_ranges[i];
        if (r.end <= start || r.start >= end)
        {
            ++i;
            continue;
        }
        // A copy, because the slot behind r is overwritten before the pieces are built.
        const Range old = r;
        m_bytes -= old.end - old.start;
        r = m_ranges[--m_count];
        // Whatever lies outside [start, end) stays queued: one piece below, one above.
        const Range pieces[2] = {{old.start, start}, {end, old.end}};
        for (const Range& piece : pieces)
        {
            if (piece.start >= piece.end)
                continue;
            // Splitting one of 512 ranges in two leaves no slot for the upper piece.
            if (m_count == kMaxRanges)
            {
                fVirtualDecommit(reinterpret_cast<void*>(piece.start), piece.end - piece.start);
                continue;
            }
            m_ranges[m_count++] = piece;
            m_bytes += piece.end - piece.start;
        }
    }
}

void fDecommitQueue::Flush()
{
    for (uint32_t i = 0; i < m_count; ++i)
        fVirtualDecommit(reinterpret_cast<void*>(m_ranges[i].start), m_ranges[i].end - m_ranges[i].start);
    Clear();
}
