// Record ring over a caller's buffer: placement after the newest record with one wrap, the
// largest payload that fits next, and unlinking.
#include "kestro/src/core/memory/fRecordRing.h"

#include "kestro/src/core/memory/fRecordAlign.h"

using fRecordAlign::PowerOfTwoAtLeast8;

// Places records in the buffer and keeps them on a doubly linked list whose two ends tell where
// free space lies. Push relies on LargestFree to admit a payload, then repeats its choice between
// the stretch behind the newest record and the one at the buffer start. Unlink only edits links,
// so space returns when an end of the list moves.
fRecordRing::fRecordRing(void* buffer, size_t bytes, size_t alignment)
    : m_start(reinterpret_cast<uintptr_t>(buffer)), m_bytes(bytes), m_alignment(PowerOfTwoAtLeast8(alignment)),
      m_headerBytes(fRecordAlign::RoundUp(sizeof(Record), m_alignment))
{
}

uintptr_t fRecordRing::First() const { return fRecordAlign::RoundUp(m_start, m_alignment); }

uintptr_t fRecordRing::AfterNewest() const
{
    return fRecordAlign::RoundUp(reinterpret_cast<uintptr_t>(m_newest) + m_headerBytes + m_newest->payloadBytes, m_alignment);
}

// Payload room for a record starting at `from` and ending by `to`: never below 0.
size_t fRecordRing::Room(uintptr_t from, uintptr_t to) const
{
    if (from >= to || to - from <= m_headerBytes)
        return 0;
    return to - from - m_headerBytes;
}

size_t fRecordRing::LargestFree() const
{
    const uintptr_t end = m_start + m_bytes;
    if (!m_newest)
        return Room(First(), end);
    const uintptr_t oldest = reinterpret_cast<uintptr_t>(m_oldest);
    // Once wrapped, the only usable gap runs from the newest record up to the oldest.
    if (m_newest < m_oldest)
        return Room(AfterNewest(), oldest);
    const size_t tail = Room(AfterNewest(), end);
    const size_t head = Room(First(), oldest);
    return tail > head ? tail : head;
}

void* fRecordRing::Push(size_t bytes)
{
    if (bytes > LargestFree())
        return nullptr;
    uintptr_t at;
    // The tail is preferred even when the head is larger: with 24 bytes of tail room and 80 of
    // head room, 20 bytes stay at the tail and 60 go to First().
    if (!m_newest)
        at = First();
    else if (m_newest < m_oldest || bytes <= Room(AfterNewest(), m_start + m_bytes))
        at = AfterNewest();
    else
        at = First();
    Record* r = reinterpret_cast<Record*>(at);
    r->previous = m_newest;
    r->next = nullptr;
    r->payloadBytes = bytes;
    r->userWord = 0;
    if (m_newest)
        m_newest->next = r;
    else
        m_oldest = r;
    m_newest = r;
    ++m_count;
    return PayloadOf(r);
}

void fRecordRing::Unlink(void* payload)
{
    Record* r = RecordOf(payload);
    if (r->previous)
        r->previous->next = r->next;
    if (r->next)
        r->next->previous = r->previous;
    if (r == m_newest)
        m_newest = r->previous;
    if (r == m_oldest)
        m_oldest = r->next;
    // Cleared last, because both end pointers above are taken from these links.
    r->previous = r->next = nullptr;
    --m_count;
}
