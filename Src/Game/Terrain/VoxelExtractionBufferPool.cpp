/*
 * Hands out fixed-capacity mesh buffers, each assembled from blocks of up to five lock-free pools,
 * and takes them apart again on return. Acquire pops one block per pool, gives back the lot if a
 * required one is missing, and constructs the buffer object inside the header block. The finished
 * buffer carries a pointer to its pool, so ReleaseToPool leads back to Return, which pushes each
 * block to the pool it came from. The pool must therefore outlive its buffers.
 */
#include "Src/Game/Terrain/VoxelExtractionBufferPool.h"

#include <new>

namespace Game::Terrain
{
namespace
{
size_t BufferChunkBytes(size_t blockSize)
{
    // Rounds the block up to a multiple of 16: 100 bytes count as 112, so 64 blocks need 7168
    // bytes besides the chunk header.
    const size_t rounded = (blockSize + 15) & ~size_t(15);
    return fLockFreePool::kChunkHeaderBytes + VoxelExtractionBufferPool::kBlocksPerChunk * rounded;
}

fLockFreePool* NewOptionalPool(fParentAllocator* parent, size_t blockSize)
{
    return new (std::nothrow) fLockFreePool(parent, blockSize, BufferChunkBytes(blockSize));
}
} // namespace

VoxelExtractionBufferPool::VoxelExtractionBufferPool(uint64_t a, uint64_t b, fParentAllocator* parent)
    : m_vertexCapacity(a), m_indexCapacity(b),
      m_headers(parent, sizeof(VoxelExtractionBuffer), BufferChunkBytes(sizeof(VoxelExtractionBuffer))),
      m_positions(parent, size_t(a) * 12, BufferChunkBytes(size_t(a) * 12)),
      m_indices(parent, size_t(b) * 2, BufferChunkBytes(size_t(b) * 2)),
      m_normals(NewOptionalPool(parent, size_t(a) * 4)), m_attributes(NewOptionalPool(parent, size_t(a) * 4))
{
}

VoxelExtractionBufferPool::~VoxelExtractionBufferPool()
{
    delete m_normals;
    delete m_attributes;
    m_headers.ReleaseChunks();
    m_positions.ReleaseChunks();
    m_indices.ReleaseChunks();
}

VoxelExtractionBuffer* VoxelExtractionBufferPool::Acquire()
{
    void* header = m_headers.Pop();
    void* positions = m_positions.Pop();
    void* normals = m_normals ? m_normals->Pop() : nullptr;
    void* attributes = m_attributes ? m_attributes->Pop() : nullptr;
    void* indices = m_indices.Pop();
    // Normals and attributes may be null here without failing the call; the buffer then goes out
    // without them.
    if (!header || !positions || !indices)
    {
        // A buffer without vertex or index storage would be written through by the extraction.
        if (header)
            m_headers.Push(header);
        if (positions)
            m_positions.Push(positions);
        if (normals)
            m_normals->Push(normals);
        if (attributes)
            m_attributes->Push(attributes);
        if (indices)
            m_indices.Push(indices);
        return nullptr;
    }
    VoxelExtractionBuffer* buffer = new (header) VoxelExtractionBuffer();
    buffer->pool = this;
    buffer->output = VoxelMeshOutput{static_cast<float*>(positions),
                                     static_cast<uint32_t*>(normals),
                                     static_cast<uint32_t*>(attributes),
                                     0,
                                     m_vertexCapacity,
                                     int32_t((attributes ? 2 : 0) | (normals ? 1 : 0)),
                                     static_cast<uint16_t*>(indices),
                                     0,
                                     m_indexCapacity};
    return buffer;
}

void VoxelExtractionBufferPool::Return(VoxelExtractionBuffer* buffer)
{
    // The record lives inside the header block, so it is copied first: once the header is pushed,
    // another thread may pop it and build a new buffer over it.
    const VoxelMeshOutput out = buffer->output;
    buffer->~VoxelExtractionBuffer();
    m_headers.Push(buffer);
    m_positions.Push(out.positions);
    m_indices.Push(out.indices);
    if (out.normals)
        m_normals->Push(out.normals);
    if (out.attributes)
        m_attributes->Push(out.attributes);
}

void VoxelExtractionBuffer::ReleaseToPool() { pool->Return(this); }
} // namespace Game::Terrain
