// Growable meshes of the skirt tasks, cached up to 64 behind a lock so a burst of tasks does not
// pin memory. Invariant: a cached mesh has count 0 and exactly its configured capacities.
#pragma once

#include "Src/Game/Terrain/VoxelMeshBuffer.h"

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelScratchMeshPool;

struct VoxelScratchPosition
{
    float x, y, z;
};

class VoxelScratchMesh final : public VoxelMeshBuffer
{
public:
    enum : uint32_t
    {
        kNormals = 1,
        kAttributes = 2,
    };

    VoxelScratchMesh(VoxelScratchMeshPool* pool, uint64_t vertexCapacity, uint64_t indexCapacity, uint32_t flags);

    const float* Positions() const override { return reinterpret_cast<const float*>(positions.begin()); }
    const uint32_t* Normals() const override { return (flags & kNormals) ? normals.begin() : nullptr; }
    const uint32_t* Attributes() const override { return (flags & kAttributes) ? attributes.begin() : nullptr; }
    uint64_t VertexCount() const override { return positions.Count(); }
    const uint16_t* Indices() const override { return indices.begin(); }
    uint64_t IndexCount() const override { return indices.Count(); }

    // Each array in use back to exactly its configured capacity, and empty.
    void Reset();
    // n new, unwritten positions at the end (n = 0: the end, nothing appended).
    VoxelScratchPosition* AppendVertices(uint64_t n);

    VoxelScratchMeshPool* pool;
    fLiteArray<VoxelScratchPosition> positions;
    fLiteArray<uint32_t> normals;
    fLiteArray<uint32_t> attributes;
    fLiteArray<uint16_t> indices;
    uint64_t vertexCapacity;
    uint64_t indexCapacity;
    uint32_t flags;

protected:
    void ReleaseToPool() override;

private:
    friend class VoxelScratchMeshPool;
    void Revive() { m_refCount.store(1, std::memory_order_relaxed); }
};

class VoxelScratchMeshPool
{
public:
    static constexpr uint32_t kMaxCached = 64;
    static constexpr uint64_t kVertexCapacity = 2048;
    static constexpr uint64_t kIndexCapacity = 10240;
    static constexpr uint32_t kFlags = VoxelScratchMesh::kNormals | VoxelScratchMesh::kAttributes;

    VoxelScratchMeshPool();
    ~VoxelScratchMeshPool();
    VoxelScratchMeshPool(const VoxelScratchMeshPool&) = delete;
    VoxelScratchMeshPool& operator=(const VoxelScratchMeshPool&) = delete;

    // Any thread; the most recently cached mesh first. Null only when a new mesh cannot be had.
    VoxelScratchMesh* Acquire();
    // The mesh's last reference went: cached when there is room, else destroyed.
    void Release(VoxelScratchMesh* mesh);

    uint32_t CachedCount();

private:
    VoxelScratchMesh* m_cached[kMaxCached];
    uint32_t m_cachedCount = 0;
    fCriticalSection m_lock;
};
} // namespace Game::Terrain
