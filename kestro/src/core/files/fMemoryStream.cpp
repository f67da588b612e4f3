// Growth, cut writes and bounded reads of fMemoryStream.
#include "kestro/src/core/files/fMemoryStream.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

// Keeps a byte block with a cursor, a size and a capacity, and moves bytes in and out at the
// cursor. Write asks Reserve for room and then checks m_capacity again, because Reserve reports
// nothing when it declines or fails. Growth needs both m_ownsBlock set and m_fixed clear;
// otherwise writes are shortened to fit.
fMemoryStream::fMemoryStream(bool swap, bool secondFlag) : fBinaryStream(swap, secondFlag)
{
    m_direct = 1;
}

// Casting const away does not make the bytes read-only here: m_fixed prevents growth only, so a
// Write stores into the caller's data.
fMemoryStream::fMemoryStream(const void* data, uint64_t length, bool swap, bool secondFlag)
    : fBinaryStream(swap, secondFlag)
{
    m_direct = 1;
    m_base = static_cast<uint8_t*>(const_cast<void*>(data));
    m_size = data ? length : 0;
    m_capacity = m_size;
    m_ownsBlock = 0;
    m_fixed = 1;
}

fMemoryStream::~fMemoryStream()
{
    if (m_ownsBlock)
        MemFree(m_base);
}

// Unlike the constructor over existing data, this starts with size 0, so nothing is readable until
// something is written.
void fMemoryStream::UseExternalBlock(void* block, uint64_t capacity)
{
    if (m_ownsBlock)
        MemFree(m_base);
    m_base = static_cast<uint8_t*>(block);
    m_capacity = block ? capacity : 0;
    m_size = 0;
    m_cursor = 0;
    m_ownsBlock = 0;
    m_fixed = 1;
}

void fMemoryStream::Reserve(uint64_t capacity)
{
    if (capacity <= m_capacity || !m_ownsBlock || m_fixed)
        return;
    // With capacity 128 and 130 bytes needed, half again gives 192, already a multiple of 64. A
    // first request for 100 bytes is rounded up to 128.
    uint64_t grown = m_capacity + m_capacity / 2;
    uint64_t target = capacity > grown ? capacity : grown;
    if (target > UINT64_MAX - 63)
        return;
    target = (target + 63) & ~uint64_t(63);
    auto* block = static_cast<uint8_t*>(MemAllocAligned(16, target));
    // The old block is still in place here, so a failed allocation loses no data.
    if (!block)
        return;
    if (m_size)
        std::memcpy(block, m_base, m_size);
    MemFree(m_base);
    m_base = block;
    m_capacity = target;
}

uint64_t fMemoryStream::Write(const void* bytes, uint64_t n)
{
    if (n == 0)
        return 0;
    if (!Fits(n, m_capacity))
    {
        if (m_cursor <= UINT64_MAX - n)
            Reserve(m_cursor + n);
        if (m_cursor >= m_capacity)
            return 0;
        // A fixed stream with capacity 128 and cursor 120 takes 8 of 20 bytes and returns 8, so
        // callers must check the result.
        if (m_capacity - m_cursor < n)
            n = m_capacity - m_cursor;
    }
    // A cursor moved past the end leaves a gap; it reads back as zeros, never as old heap bytes.
    if (m_cursor > m_size)
        std::memset(m_base + m_size, 0, m_cursor - m_size);
    std::memcpy(m_base + m_cursor, bytes, n);
    m_cursor += n;
    if (m_size < m_cursor)
        m_size = m_cursor;
    return n;
}

uint64_t fMemoryStream::Read(void* buffer, uint64_t n)
{
    if (m_cursor >= m_size)
        return 0;
    uint64_t left = m_size - m_cursor;
    if (n > left)
        n = left;
    if (n)
        std::memcpy(buffer, m_base + m_cursor, n);
    m_cursor += n;
    return n;
}

void fMemoryStream::SetSize(uint64_t size, bool zeroFill)
{
    if (size > m_size)
    {
        Reserve(size);
        // Reserve may have left the capacity as it was, so the size is cut to what the block
        // really holds.
        if (size > m_capacity)
            size = m_capacity;
        if (zeroFill && size > m_size)
            std::memset(m_base + m_size, 0, size - m_size);
    }
    m_size = size;
    if (m_cursor > size)
        m_cursor = size;
}
