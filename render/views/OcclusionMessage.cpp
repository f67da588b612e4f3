// Occlusion tiles and their message.
#include "render/views/OcclusionMessage.h"

#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fParentAllocator.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <cfloat>
#include <new>

namespace
{
const Messaging::MessageSizeDeclaration g_sgouSize(kMsg_OcclusionMessage, sizeof(OcclusionMessage));
// Four bytes per texel of a square tile: a side of 16, for instance, would need 1024 bytes.
constexpr size_t kOcclusionTileDataBytes = OcclusionTile::kTexels * OcclusionTile::kTexels * sizeof(uint32_t);
constexpr size_t kOcclusionTileGrowth = 64 * 1024;
} // namespace

void OcclusionTile::Release()
{
    // The last holder gives the tile back to its pool instead of deleting it, so a caller must not
    // touch the tile after its Release.
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        pool->Return(this);
}

OcclusionTilePool::OcclusionTilePool()
    : m_tiles(new fLockFreePool(&fDefaultParentAllocator(), sizeof(OcclusionTile), kOcclusionTileGrowth)),
      m_data(new fLockFreePool(&fDefaultParentAllocator(), kOcclusionTileDataBytes, kOcclusionTileGrowth))
{
}

OcclusionTilePool::~OcclusionTilePool()
{
    // Return pushes into these two pools, so an OcclusionTilePool must outlive every tile taken
    // from it.
    delete m_data;
    delete m_tiles;
}

OcclusionTile* OcclusionTilePool::Take(int32_t tileX, int32_t tileZ)
{
    void* block = m_tiles->Pop();
    if (!block)
        return nullptr;
    void* data = m_data->Pop();
    if (!data)
    {
        // A tile needs both blocks. If the second is missing, the first goes back, so a failed
        // Take holds nothing and is not counted as outstanding.
        m_tiles->Push(block);
        return nullptr;
    }
    // The count starts at 1, which is the caller's reference. The texels are not cleared here.
    auto* tile = ::new (block) OcclusionTile{this, static_cast<uint32_t*>(data), tileX, tileZ, {1}};
    m_outstanding.fetch_add(1, std::memory_order_relaxed);
    return tile;
}

void OcclusionTilePool::Return(OcclusionTile* tile)
{
    // The data pointer is read before the tile is destroyed, and the tile's own block goes back
    // last because another Take may reuse it at once.
    m_data->Push(tile->data);
    tile->~OcclusionTile();
    m_tiles->Push(tile);
    m_outstanding.fetch_sub(1, std::memory_order_relaxed);
}

// The bounds start inverted, so the first minimum and maximum with a value v give v for both.
OcclusionMessage::OcclusionMessage(const MessageTypeInfo& type, int32_t k)
    : Message(type), kind(k), boundsMin(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX), boundsMax(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX)
{
}

OcclusionMessage::~OcclusionMessage()
{
    // The message owns one reference for each tile in its list; empty places are allowed.
    for (OcclusionTile* tile : tiles)
        if (tile)
            tile->Release();
}
