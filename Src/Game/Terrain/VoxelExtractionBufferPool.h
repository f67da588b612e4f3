// Fixed-capacity output buffers of the extraction tasks, built from lock-free block pools so a
// task takes its buffer without a heap allocation. Invariant: a buffer handed out owns a header,
// a position and an index block (normals and attributes when their pools exist), and every block
// goes back to its own pool exactly once.
#pragma once

#include "Src/Game/Terrain/VoxelMeshBuffer.h"
#include "Src/Game/Terrain/VoxelMeshOutput.h"

#include "kestro/src/core/memory/fLockFreePool.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelExtractionBufferPool;

class VoxelExtractionBuffer final : public VoxelMeshBuffer
{
public:
    const float* Positions() const override { return output.positions; }
    const uint32_t* Normals() const override { return output.normals; }
    const uint32_t* Attributes() const override { return output.attributes; }
    uint64_t VertexCount() const override { return output.vertexCount; }
    const uint16_t* Indices() const override { return output.indices; }
    uint64_t IndexCount() const override { return output.indexCount; }

    // The extraction writes through this record (format 0, 1 or 3 by the blocks present).
    VoxelMeshOutput output;
    VoxelExtractionBufferPool* pool;

protected:
    void ReleaseToPool() override;

private:
    friend class VoxelExtractionBufferPool;
    VoxelExtractionBuffer() = default;
};

class VoxelExtractionBufferPool
{
public:
    static constexpr size_t kBlocksPerChunk = 64;

    // parent feeds every block pool (null: the engine heaps).
    VoxelExtractionBufferPool(uint64_t vertexCapacity, uint64_t indexCapacity, fParentAllocator* parent = nullptr);
    ~VoxelExtractionBufferPool();
    VoxelExtractionBufferPool(const VoxelExtractionBufferPool&) = delete;
    VoxelExtractionBufferPool& operator=(const VoxelExtractionBufferPool&) = delete;

    // Lock-free, any thread. Null when a header, position or index block cannot be had; whatever
    // was taken before goes back.
    VoxelExtractionBuffer* Acquire();

    uint64_t VertexCapacity() const { return m_vertexCapacity; }
    uint64_t IndexCapacity() const { return m_indexCapacity; }
    const fLockFreePool& HeaderPool() const { return m_headers; }
    const fLockFreePool& PositionPool() const { return m_positions; }
    const fLockFreePool& IndexPool() const { return m_indices; }
    const fLockFreePool* NormalPool() const { return m_normals; }
    const fLockFreePool* AttributePool() const { return m_attributes; }

private:
    friend class VoxelExtractionBuffer;
    void Return(VoxelExtractionBuffer* buffer);

    uint64_t m_vertexCapacity;
    uint64_t m_indexCapacity;
    fLockFreePool m_headers;
    fLockFreePool m_positions;
    fLockFreePool m_indices;
    fLockFreePool* m_normals;
    fLockFreePool* m_attributes;
};
} // namespace Game::Terrain
