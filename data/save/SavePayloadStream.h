// A read-only stream over a part's payload: the blob's swap setting, no writes, at its end when
// the cursor reaches the payload's length. It lives for one handler call.
#pragma once

#include "kestro/src/core/files/fBinaryStream.h"

#include <cstring>

class SavePayloadStream final : public fBinaryStream
{
public:
    SavePayloadStream(const uint8_t* data, uint64_t length, bool swap) : fBinaryStream(swap), m_data(data), m_length(length) {}

    bool CanWrite() const override { return false; }
    uint64_t Write(const void*, uint64_t) override { return 0; }
    uint64_t Read(void* buffer, uint64_t n) override
    {
        const uint64_t left = m_at < m_length ? m_length - m_at : 0;
        if (n > left)
            n = left;
        if (n)
            std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return n;
    }
    bool AtEnd() override { return m_at >= m_length; }
    bool HasMemory() const override { return true; }
    const uint8_t* GetConstData() const override { return m_data; }
    bool HasSize() const override { return true; }
    uint64_t GetSize() const override { return m_length; }
    bool HasPosition() const override { return true; }
    uint64_t GetPosition() const override { return m_at; }
    bool CanSeek() const override { return true; }
    void SetPosition(uint64_t offset) override { m_at = offset; }

private:
    const uint8_t* m_data;
    uint64_t m_length;
    uint64_t m_at = 0;
};
