// Mapping the grid's typed values onto the world save.
#include "Src/Game/Terrain/World/VoxelTerrainSaveStreams.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

#include <algorithm>

namespace Game::Terrain
{
// Passes a grid's values to and from the save one at a time, in whatever order the grid asks for
// them. Writing forwards each value and adds no range check of its own; reading checks integers
// against their field's width. One flag carries state between reads, so whether a 32-bit value is
// converted depends on the read just before it.
VoxelTerrainSaveWriter::VoxelTerrainSaveWriter(Serialisation::Writer& writer)
    : m_writer(writer), m_binary(dynamic_cast<Serialisation::BinaryWriter*>(&writer))
{
}

void VoxelTerrainSaveWriter::WriteUInt(uint32_t value, uint32_t bitCount)
{
    if (m_binary)
        m_binary->WriteUInt(value, bitCount);
    else
        m_writer.WriteUInt(value, bitCount);
}

void VoxelTerrainSaveWriter::WriteInt(int32_t value, uint32_t)
{
    if (m_binary)
        m_binary->WriteInt(value);
    else
        m_writer.WriteInt(value);
}

void VoxelTerrainSaveWriter::WriteFloat(float value)
{
    if (m_binary)
        m_binary->WriteFloat(value);
    else
        m_writer.WriteFloat(value);
}

uint32_t VoxelTerrainSaveReader::ConvertOldWeights(uint32_t c)
{
    auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    // Spreads the byte over 0 to 4. Up to 1 the whole weight is w0, then each further unit moves
    // it on to the next channel, so the four sum to 1. With the other byte 0, a 0 here gives
    // 0x00FF0000 and 255 gives 0xFF000000.
    const float x = float((c >> 16) & 0xFFu) * 4.0f / 255.0f;
    float w3 = clamp01(x - 3.0f);
    float w2 = clamp01(clamp01(x - 2.0f) - w3);
    float w1 = clamp01(clamp01(x - 1.0f) - (w2 + w3));
    float w0 = clamp01(1.0f - (w1 + w2 + w3));
    const float s = float((c >> 8) & 0xFFu) / 255.0f;
    w0 *= 1.0f - s;
    w1 *= 1.0f - s;
    w2 *= 1.0f - s;
    // w3 gains what the other three lost, which keeps the sum at 1.
    w3 = w3 + s * (1.0f - w3);
    auto byte = [](float w) { return uint32_t(int32_t(w * 255.0f)) & 0xFFu; };
    return byte(w3) << 24 | byte(w0) << 16 | byte(w1) << 8 | byte(w2);
}

uint32_t VoxelTerrainSaveReader::ReadUInt(uint32_t bitCount)
{
    if (HasFailed())
        return 0;
    uint32_t v = m_reader.ReadUInt(bitCount);
    // A shift by 32 is undefined, so full-width values skip the test. In a 4-bit field 16 fails,
    // as 16 >> 4 is 1.
    if (bitCount < 32 && (v >> bitCount) != 0)
    {
        m_failed = true;
        return 0;
    }
    // Only a cell's weights follow a 16-bit value in the grid's stream.
    if (bitCount == 32 && m_afterMaterial && m_convertWeights)
        v = ConvertOldWeights(v);
    // Updated after the conversion test, which needs the width of the previous read.
    m_afterMaterial = bitCount == 16;
    return HasFailed() ? 0 : v;
}

int32_t VoxelTerrainSaveReader::ReadInt(uint32_t bitCount)
{
    if (HasFailed())
        return 0;
    m_afterMaterial = false;
    const int32_t v = m_reader.ReadInt();
    if (bitCount < 32)
    {
        // Signed range of the field: 8 bits accept -128 to 127.
        const int32_t limit = int32_t(1u << (bitCount - 1));
        if (v < -limit || v >= limit)
        {
            m_failed = true;
            return 0;
        }
    }
    return HasFailed() ? 0 : v;
}

float VoxelTerrainSaveReader::ReadFloat()
{
    if (HasFailed())
        return 0.0f;
    m_afterMaterial = false;
    const float v = m_reader.ReadFloat();
    return HasFailed() ? 0.0f : v;
}

bool VoxelTerrainSaveReader::HasFailed() const
{
    return m_failed || m_reader.HasFailed();
}
} // namespace Game::Terrain
