// Records appended one after another in a caller's buffer: each is {previous; next; payload
// bytes}, then its payload after the header rounded up to the alignment. Only the tail bounds the
// next record, so room under an unlinked record comes back once the tail moves back over it.
#pragma once

#include <cstddef>
#include <cstdint>

class fRecordStack
{
public:
    struct Record
    {
        Record* previous;
        Record* next;
        size_t payloadBytes;
    };

    // alignment: a power of two, raised to at least 8. The buffer stays the caller's.
    fRecordStack(void* buffer, size_t bytes, size_t alignment);

    // Appends a record after the tail and returns its payload; null, with nothing changed, when
    // the payload does not fit in what is left after the tail.
    void* Push(size_t bytes);
    // The largest payload the next Push can take.
    size_t Available() const;
    // Unlinks the record of a payload from Push, joining its neighbours; when it was the tail its
    // previous record becomes the tail.
    void Unlink(void* payload);

    Record* Tail() const { return m_tail; }
    uint64_t Count() const { return m_count; }
    size_t HeaderBytes() const { return m_headerBytes; }
    size_t Alignment() const { return m_alignment; }
    Record* RecordOf(void* payload) const { return reinterpret_cast<Record*>(static_cast<char*>(payload) - m_headerBytes); }
    void* PayloadOf(Record* record) const { return reinterpret_cast<char*>(record) + m_headerBytes; }

private:
    uintptr_t NextStart() const;

    uintptr_t m_start;
    size_t m_bytes;
    size_t m_alignment;
    size_t m_headerBytes;
    Record* m_tail = nullptr;
    uint64_t m_count = 0;
};
