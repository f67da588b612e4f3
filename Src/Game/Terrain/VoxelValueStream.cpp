// In-memory typed values of the voxel stream: fixed widths, little-endian.
#include "Src/Game/Terrain/VoxelValueStream.h"

#include <cstring>

namespace Game::Terrain
{
namespace
{
// Stores each value in the 1, 2 or 4 bytes its bit count rounds up to and reads it back the same
// way. Writes go through Put and reads through Take, which agree on the byte order: 0x1234 in 16
// bits becomes the bytes 34 12.
uint32_t BytesOfWidth(uint32_t bitCount) { return bitCount <= 8 ? 1u : (bitCount <= 16 ? 2u : 4u); }
} // namespace

void VoxelMemoryValueWriter::Put(uint32_t value, uint32_t byteCount)
{
    for (uint32_t i = 0; i < byteCount; ++i)
        m_bytes.PushBack(uint8_t(value >> (8 * i)));
}

void VoxelMemoryValueWriter::WriteUInt(uint32_t value, uint32_t bitCount) { Put(value, BytesOfWidth(bitCount)); }
void VoxelMemoryValueWriter::WriteInt(int32_t value, uint32_t bitCount) { Put(uint32_t(value), BytesOfWidth(bitCount)); }

void VoxelMemoryValueWriter::WriteFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put(bits, 4);
}

bool VoxelMemoryValueReader::Take(uint32_t byteCount, uint32_t& out)
{
    out = 0;
    if (m_failed || uint64_t(m_end - m_cursor) < byteCount)
    {
        // Failure lasts: with the flag set, even a shorter read that would have fitted is refused.
        m_failed = true;
        m_cursor = m_end;
        return false;
    }
    for (uint32_t i = 0; i < byteCount; ++i)
        out |= uint32_t(m_cursor[i]) << (8 * i);
    m_cursor += byteCount;
    return true;
}

uint32_t VoxelMemoryValueReader::ReadUInt(uint32_t bitCount)
{
    uint32_t v;
    if (!Take(BytesOfWidth(bitCount), v))
        return 0;
    // Shifting a 32-bit value by 32 is undefined, so the full width skips the range check. A 1-bit
    // field holding 2 leaves 1 after the shift and fails.
    if (bitCount < 32 && (v >> bitCount) != 0)
    {
        m_failed = true;
        m_cursor = m_end;
        return 0;
    }
    return v;
}

int32_t VoxelMemoryValueReader::ReadInt(uint32_t bitCount)
{
    uint32_t v;
    if (!Take(BytesOfWidth(bitCount), v))
        return 0;
    // The narrow cast restores the sign: the byte 0xFF reads as -1.
    if (bitCount == 8)
        return int32_t(int8_t(uint8_t(v)));
    if (bitCount == 16)
        return int32_t(int16_t(uint16_t(v)));
    return int32_t(v);
}

float VoxelMemoryValueReader::ReadFloat()
{
    uint32_t v;
    if (!Take(4, v))
        return 0.0f;
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
} // namespace Game::Terrain
