// Records in a caller's buffer used as a ring: each is {previous; next; payload bytes; a word
// cleared on creation}, its payload after the header rounded up to the alignment (at least 32
// bytes). Records lie in link order from the oldest to the newest, wrapping to the buffer start
// at most once; the ring has wrapped exactly when the newest record lies below the oldest.
#pragma once

#include <cstddef>
#include <cstdint>

class fRecordRing
{
public:
    struct Record
    {
        Record* previous;
        Record* next;
        size_t payloadBytes;
        uint64_t userWord;  // the owner's, 0 on creation
    };

    // alignment: a power of two, raised to at least 8. The buffer stays the caller's.
    fRecordRing(void* buffer, size_t bytes, size_t alignment);

    // Appends a record after the newest one, wrapping to the buffer start when the payload does
    // not fit before the end; null, with nothing changed, when bytes exceed LargestFree().
    void* Push(size_t bytes);
    // The largest payload the next Push can take.
    size_t LargestFree() const;
    // Unlinks the record of a payload from Push; the oldest and newest move inwards when it was
    // one of them, and an empty ring starts again at the buffer start.
    void Unlink(void* payload);

    Record* Newest() const { return m_newest; }
    Record* Oldest() const { return m_oldest; }
    uint64_t Count() const { return m_count; }
    size_t HeaderBytes() const { return m_headerBytes; }
    Record* RecordOf(void* payload) const { return reinterpret_cast<Record*>(static_cast<char*>(payload) - m_headerBytes); }
    void* PayloadOf(Record* record) const { return reinterpret_cast<char*>(record) + m_headerBytes; }

private:
    uintptr_t First() const;
    uintptr_t AfterNewest() const;
    size_t Room(uintptr_t from, uintptr_t to) const;

    uintptr_t m_start;
    size_t m_bytes;
    size_t m_alignment;
    size_t m_headerBytes;
    Record* m_newest = nullptr;
    Record* m_oldest = nullptr;
    uint64_t m_count = 0;
};
