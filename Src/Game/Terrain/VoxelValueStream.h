// The typed value writer and reader the voxel grid saves through. The terrain's save maps them
// onto the world save; VoxelMemoryValueWriter/Reader keep the values in memory (tests, previews).
// Readers never stop the program: a short or malformed stream sets the failed flag and every
// later read yields 0.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelValueWriter
{
public:
    virtual ~VoxelValueWriter() = default;
    // bitCount is 1, 8, 16 or 32: the field's width in the stream.
    virtual void WriteUInt(uint32_t value, uint32_t bitCount) = 0;
    // bitCount is 8, 16 or 32.
    virtual void WriteInt(int32_t value, uint32_t bitCount) = 0;
    virtual void WriteFloat(float value) = 0;
};

class VoxelValueReader
{
public:
    virtual ~VoxelValueReader() = default;
    virtual uint32_t ReadUInt(uint32_t bitCount) = 0;
    virtual int32_t ReadInt(uint32_t bitCount) = 0;
    virtual float ReadFloat() = 0;
    virtual bool HasFailed() const = 0;
};

// Little-endian fixed-width bytes: 1 byte for 1- and 8-bit fields, 2 for 16, 4 for 32 and floats.
class VoxelMemoryValueWriter final : public VoxelValueWriter
{
public:
    void WriteUInt(uint32_t value, uint32_t bitCount) override;
    void WriteInt(int32_t value, uint32_t bitCount) override;
    void WriteFloat(float value) override;

    const fArray<uint8_t>& Bytes() const { return m_bytes; }

private:
    void Put(uint32_t value, uint32_t byteCount);
    fArray<uint8_t> m_bytes;
};

// Reads what VoxelMemoryValueWriter wrote from memory it does not own. A value whose bit count
// does not fit (a 1-bit value above 1) fails the stream as a short one does.
class VoxelMemoryValueReader final : public VoxelValueReader
{
public:
    VoxelMemoryValueReader(const uint8_t* data, uint64_t size) : m_cursor(data), m_end(data ? data + size : data) {}

    uint32_t ReadUInt(uint32_t bitCount) override;
    int32_t ReadInt(uint32_t bitCount) override;
    float ReadFloat() override;
    bool HasFailed() const override { return m_failed; }
    bool AtEnd() const { return m_cursor == m_end; }

private:
    bool Take(uint32_t byteCount, uint32_t& out);
    const uint8_t* m_cursor;
    const uint8_t* m_end;
    bool m_failed = false;
};
} // namespace Game::Terrain
