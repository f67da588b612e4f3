// 'tepu': the preview geometry of one terrain editor, posted by its preview task to the render
// side. The message holds one reference to each mesh buffer and one to the pools they came from, so
// a message still queued (or read) after its editor went gives its buffers back into live pools.
#pragma once

#include "Src/Game/Terrain/VoxelExtractionBufferPool.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/world/Message.h"

#include <atomic>
#include <cstdint>

namespace Game::Terrain
{
// The extraction buffers of one editor's previews. Counted: the editor and every message that
// still holds buffers keep it.
class TerrainPreviewBufferPool
{
public:
    TerrainPreviewBufferPool(uint64_t vertexCapacity, uint64_t indexCapacity) : pool(vertexCapacity, indexCapacity) {}
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    VoxelExtractionBufferPool pool;

private:
    ~TerrainPreviewBufferPool() = default;
    std::atomic<int32_t> m_refCount{1};
};

class TerrainEditPreviewUpdateMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("tepu");

    // Takes a reference to the pools; buffers are appended with one reference each.
    TerrainEditPreviewUpdateMessage(const MessageTypeInfo& type, int32_t handle, const fVector4& previewOffset,
                                    TerrainPreviewBufferPool* bufferPool)
        : Message(type), renderRowHandle(handle), offset(previewOffset), pool(bufferPool)
    {
        if (pool)
            pool->AddRef();
    }
    ~TerrainEditPreviewUpdateMessage() override
    {
        for (VoxelMeshBuffer* b : meshBuffers)
            b->Release();
        meshBuffers.Destroy();
        if (pool)
            pool->Release();
    }

    int32_t renderRowHandle;
    // Preview-grid space to world space, added to every vertex position.
    fVector4 offset;
    // Empty: nothing is drawn.
    fArray<VoxelMeshBuffer*> meshBuffers;
    TerrainPreviewBufferPool* pool;
};
} // namespace Game::Terrain
