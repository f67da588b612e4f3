// fNetWireReader: a bounded little-endian reader over one received datagram or message body.
// Every read checks the bytes left first; once a read fails the reader stays failed, so a parse
// can run to its end and look at Ok() once.
#pragma once

#include <cstdint>
#include <cstring>

class fNetWireReader
{
public:
    fNetWireReader(const uint8_t* bytes, uint32_t length) : m_bytes(bytes), m_length(length) {}

    bool Ok() const { return m_ok; }
    uint32_t Left() const { return m_ok ? m_length - m_at : 0; }
    uint32_t Offset() const { return m_at; }

    uint8_t U8()
    {
        uint8_t v = 0;
        Take(&v, 1);
        return v;
    }
    uint16_t U16()
    {
        uint8_t b[2] = {};
        Take(b, 2);
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Take(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint64_t U64()
    {
        const uint64_t low = U32();
        return low | uint64_t(U32()) << 32;
    }
    // A pointer to the next n bytes (null, and the reader failed, when fewer are left).
    const uint8_t* Bytes(uint32_t n)
    {
        if (!m_ok || m_length - m_at < n)
        {
            m_ok = false;
            return nullptr;
        }
        const uint8_t* p = m_bytes + m_at;
        m_at += n;
        return p;
    }
    // Marks the reader failed (a field whose value is out of range).
    void Fail() { m_ok = false; }

private:
    void Take(uint8_t* out, uint32_t n)
    {
        if (const uint8_t* p = Bytes(n))
            std::memcpy(out, p, n);
    }

    const uint8_t* m_bytes;
    uint32_t m_length;
    uint32_t m_at = 0;
    bool m_ok = true;
};
