// fMemoryStream: an fBinaryStream over one block of memory, either growable and owned (grows by
// half its capacity, rounded to 64 bytes) or fixed over bytes that live elsewhere, where writes
// are cut at the capacity. Reads stop at the size, the high-water mark of what was written.
#pragma once

#include "kestro/src/core/files/fBinaryStream.h"

class fMemoryStream : public fBinaryStream
{
public:
    // Growable: no block until the first write.
    explicit fMemoryStream(bool swap = false, bool secondFlag = false);
    // Over length bytes at data that the stream neither owns nor grows; readable up to length.
    fMemoryStream(const void* data, uint64_t length, bool swap = false, bool secondFlag = false);
    ~fMemoryStream() override;

    uint64_t Write(const void* bytes, uint64_t n) override;
    uint64_t Read(void* buffer, uint64_t n) override;
    bool AtEnd() override { return m_cursor >= m_size; }
    bool HasMemory() const override { return true; }
    uint8_t* GetData() override { return m_base; }
    const uint8_t* GetConstData() const override { return m_base; }
    bool HasSize() const override { return true; }
    uint64_t GetSize() const override { return m_size; }
    void SetSize(uint64_t size, bool zeroFill) override;
    void Reserve(uint64_t capacity) override;
    bool HasPosition() const override { return true; }
    uint64_t GetPosition() const override { return m_cursor; }
    bool CanSeek() const override { return true; }
    void SetPosition(uint64_t offset) override { m_cursor = offset; }

    uint64_t GetCapacity() const { return m_capacity; }
    bool OwnsBlock() const { return m_ownsBlock != 0; }
    bool IsFixed() const { return m_fixed != 0; }
    // Set once the owned data must no longer move (a snapshot handed to readers).
    void SetFixed(bool fixed) { m_fixed = fixed; }

protected:
    // For derived classes that own a block of their own: writes stop at its capacity, reads at
    // the size written so far.
    void UseExternalBlock(void* block, uint64_t capacity);

    uint8_t m_ownsBlock = 1;
    uint8_t m_fixed = 0;
};
