// The interface of an extracted mesh, so mesh consumers read pooled buffers and scratch meshes
// alike. Reference counted: the last Release hands the mesh back to its pool (which may be read
// on another thread than the one that acquired it).
#pragma once

#include <atomic>
#include <cstdint>

namespace Game::Terrain
{
class VoxelMeshBuffer
{
public:
    virtual ~VoxelMeshBuffer() = default;
    virtual const float* Positions() const = 0;     // x, y, z per vertex
    virtual const uint32_t* Normals() const = 0;    // null when absent
    virtual const uint32_t* Attributes() const = 0; // null when absent
    virtual uint64_t VertexCount() const = 0;
    virtual const uint16_t* Indices() const = 0;
    virtual uint64_t IndexCount() const = 0;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            ReleaseToPool();
    }
    int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    // Called once, when the last reference goes.
    virtual void ReleaseToPool() = 0;
    std::atomic<int32_t> m_refCount{1};
};
} // namespace Game::Terrain
