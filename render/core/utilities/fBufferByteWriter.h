// A byte sink over a fixed memory block: a byte put inside the block is stored and the next
// position returned; at or past the end nothing is stored and the end is returned.
#pragma once

#include <cstdint>

class fBufferByteWriter
{
public:
    fBufferByteWriter(uint8_t* begin, uint8_t* end, bool littleEndian = true)
        : m_begin(begin), m_end(end), m_littleEndian(littleEndian)
    {
    }

    uint8_t* Put(uint8_t* at, uint8_t value)
    {
        if (!at || at < m_begin || at >= m_end)
            return m_end;
        *at = value;
        return at + 1;
    }
    // `bytes` bytes of value in the writer's byte order.
    uint8_t* PutWord(uint8_t* at, uint64_t value, uint32_t bytes)
    {
        for (uint32_t i = 0; i < bytes; ++i)
            at = Put(at, uint8_t(value >> (8 * (m_littleEndian ? i : bytes - 1 - i))));
        return at;
    }
    uint8_t* Begin() const { return m_begin; }
    uint8_t* End() const { return m_end; }

private:
    uint8_t* m_begin;
    uint8_t* m_end;
    bool m_littleEndian;
};
