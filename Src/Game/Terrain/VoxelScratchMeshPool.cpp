/*
 * Keeps finished scratch meshes for reuse, so that their arrays need not be allocated for each
 * task. Acquire hands out a cached mesh or builds a new one, a task appends to it, and
 * ReleaseToPool brings it back through the pool pointer it holds. The pool must therefore outlive
 * its meshes.
 */
#include "Src/Game/Terrain/VoxelScratchMeshPool.h"

#include <new>

namespace Game::Terrain
{
namespace
{
// Exactly n slots: an array that grew during a task returns to its configured size.
template <typename T>
void ResetScratchArray(fLiteArray<T>& array, uint64_t n)
{
    // Equal capacity keeps the allocation and only drops the contents.
    if (array.Capacity() != n)
    {
        array.Destroy();
        array.Reserve(n);
    }
    else
        array.Resize(0);
}
} // namespace

VoxelScratchMesh::VoxelScratchMesh(VoxelScratchMeshPool* owner, uint64_t vertices, uint64_t indexSlots, uint32_t meshFlags)
    : pool(owner), vertexCapacity(vertices), indexCapacity(indexSlots), flags(meshFlags)
{
    Reset();
}

void VoxelScratchMesh::Reset()
{
    ResetScratchArray(positions, vertexCapacity);
    ResetScratchArray(indices, indexCapacity);
    if (flags & kNormals)
        ResetScratchArray(normals, vertexCapacity);
    if (flags & kAttributes)
        ResetScratchArray(attributes, vertexCapacity);
}

VoxelScratchPosition* VoxelScratchMesh::AppendVertices(uint64_t n)
{
    const uint64_t count = positions.Count();
    // Nothing is inserted for zero vertices; the result is the end pointer, not null.
    if (n == 0)
        return positions.end();
    positions.InsertUninitialised(count, n, nullptr);
    positions.AdoptWritten(count + n);
    return positions.Data() + count;
}

void VoxelScratchMesh::ReleaseToPool() { pool->Release(this); }

VoxelScratchMeshPool::VoxelScratchMeshPool() = default;

VoxelScratchMeshPool::~VoxelScratchMeshPool()
{
    for (uint32_t i = 0; i < m_cachedCount; ++i)
        delete m_cached[i];
}

VoxelScratchMesh* VoxelScratchMeshPool::Acquire()
{
    m_lock.Lock();
    if (m_cachedCount > 0)
    {
        VoxelScratchMesh* mesh = m_cached[--m_cachedCount];
        m_lock.Unlock();
        // Runs outside the lock, since the mesh has already left the cache and no other caller can
        // reach it.
        mesh->Revive();
        return mesh;
    }
    m_lock.Unlock();
    return new (std::nothrow) VoxelScratchMesh(this, kVertexCapacity, kIndexCapacity, kFlags);
}

void VoxelScratchMeshPool::Release(VoxelScratchMesh* mesh)
{
    m_lock.Lock();
    const bool cached = m_cachedCount < kMaxCached;
    if (cached)
    {
        // Reset comes before the mesh is cached, so Acquire finds it empty and at its configured
        // capacity.
        mesh->Reset();
        m_cached[m_cachedCount++] = mesh;
    }
    m_lock.Unlock();
    if (!cached)
        delete mesh;
}

uint32_t VoxelScratchMeshPool::CachedCount()
{
    m_lock.Lock();
    const uint32_t n = m_cachedCount;
    m_lock.Unlock();
    return n;
}
} // namespace Game::Terrain
