// Record stack over a caller's buffer: placement after the tail and unlinking.
#include "kestro/src/core/memory/fRecordStack.h"

#include "kestro/src/core/memory/fRecordAlign.h"

using fRecordAlign::PowerOfTwoAtLeast8;

// Lays records upwards through the buffer, each start computed from the tail alone. Push checks
// Available, which uses the same NextStart that then places the record, so the two agree. Unlink
// may take records in any order, but only removing the tail lowers NextStart.
fRecordStack::fRecordStack(void* buffer, size_t bytes, size_t alignment)
    : m_start(reinterpret_cast<uintptr_t>(buffer)), m_bytes(bytes), m_alignment(PowerOfTwoAtLeast8(alignment)),
      m_headerBytes(fRecordAlign::RoundUp(sizeof(Record), m_alignment))
{
}

// Where the next record would start: after the tail's payload, else at the buffer start.
uintptr_t fRecordStack::NextStart() const
{
    if (!m_tail)
        return fRecordAlign::RoundUp(m_start, m_alignment);
    // With 8-byte pointers and alignment 8 the header takes 24 bytes, so a tail at 0x1000 with a
    // 10-byte payload ends at 0x1022 and the next record starts at 0x1028.
    return fRecordAlign::RoundUp(reinterpret_cast<uintptr_t>(m_tail) + m_headerBytes + m_tail->payloadBytes, m_alignment);
}

size_t fRecordStack::Available() const
{
    const uintptr_t end = m_start + m_bytes;
    const uintptr_t at = NextStart();
    if (at >= end || end - at <= m_headerBytes)
        return 0;
    return end - at - m_headerBytes;
}

void* fRecordStack::Push(size_t bytes)
{
    if (bytes > Available())
        return nullptr;
    Record* r = reinterpret_cast<Record*>(NextStart());
    r->previous = m_tail;
    r->next = nullptr;
    r->payloadBytes = bytes;
    if (m_tail)
        m_tail->next = r;
    m_tail = r;
    ++m_count;
    return PayloadOf(r);
}

void fRecordStack::Unlink(void* payload)
{
    Record* r = RecordOf(payload);
    if (r->previous)
        r->previous->next = r->next;
    if (r->next)
        r->next->previous = r->previous;
    if (r == m_tail)
        m_tail = r->previous;
    // Cleared only after the neighbours and the tail have taken their values from these links.
    r->previous = r->next = nullptr;
    --m_count;
}
