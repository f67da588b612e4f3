// The voxel grid's value streams over the world save's tagged writer and reader. The reader of
// saves older than version 5 converts each cell's material weights (the 32-bit value that follows
// a cell's 16-bit material index) from the old two-byte blend to four weights. Readers fail, and
// yield 0 from then on, when the save's reader fails or a value does not fit its field.
#pragma once

#include "Src/Game/Terrain/VoxelValueStream.h"

#include <cstdint>

namespace Serialisation
{
class BinaryWriter;
class Reader;
class Writer;
}

namespace Game::Terrain
{
class VoxelTerrainSaveWriter final : public VoxelValueWriter
{
public:
    explicit VoxelTerrainSaveWriter(Serialisation::Writer& writer);
    void WriteUInt(uint32_t value, uint32_t bitCount) override;
    void WriteInt(int32_t value, uint32_t bitCount) override;
    void WriteFloat(float value) override;

private:
    Serialisation::Writer& m_writer;
    // The same writer when it is the byte-stream writer (every world save's): its encodings are
    // called directly, without the virtual call per value of a grid's millions.
    Serialisation::BinaryWriter* m_binary;
};

class VoxelTerrainSaveReader final : public VoxelValueReader
{
public:
    VoxelTerrainSaveReader(Serialisation::Reader& reader, bool convertWeights)
        : m_reader(reader), m_convertWeights(convertWeights)
    {
    }
    uint32_t ReadUInt(uint32_t bitCount) override;
    int32_t ReadInt(uint32_t bitCount) override;
    float ReadFloat() override;
    bool HasFailed() const override;

    // Weights of saves before version 5: b2 spreads over four channels, b1 blends towards the fourth.
    static uint32_t ConvertOldWeights(uint32_t old);

private:
    Serialisation::Reader& m_reader;
    bool m_convertWeights;
    bool m_afterMaterial = false;
    bool m_failed = false;
};
} // namespace Game::Terrain
