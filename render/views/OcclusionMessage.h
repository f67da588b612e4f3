// 'sgou': the terrain occlusion heights the render side's lighting reads, and the pool of the
// 8 x 8-texel tiles they travel in. A tile is counted; its last release gives its data block and
// itself back to the pool, from any thread. The pool outlives every tile it gave out.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/world/Message.h"

#include <atomic>
#include <cstdint>

class fLockFreePool;
namespace Messaging
{
class Manager;
}

class OcclusionTilePool;

struct OcclusionTile
{
    static constexpr uint32_t kTexels = 8;

    OcclusionTilePool* pool;
    uint32_t* data;  // kTexels x kTexels texels, row by row: mean height (low half), mean square (high)
    int32_t tileX;
    int32_t tileZ;
    std::atomic<int32_t> refs;

    void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();
};

class OcclusionTilePool
{
public:
    OcclusionTilePool();
    ~OcclusionTilePool();
    OcclusionTilePool(const OcclusionTilePool&) = delete;
    OcclusionTilePool& operator=(const OcclusionTilePool&) = delete;

    // A tile with one reference and uncleared texels; null when either pool cannot grow.
    OcclusionTile* Take(int32_t tileX, int32_t tileZ);
    // Tiles given out and not yet returned.
    int64_t Outstanding() const { return m_outstanding.load(std::memory_order_relaxed); }

private:
    friend struct OcclusionTile;
    void Return(OcclusionTile* tile);

    fLockFreePool* m_tiles;
    fLockFreePool* m_data;
    std::atomic<int64_t> m_outstanding{0};
};

class OcclusionMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("sgou");
    enum : int32_t
    {
        kTerrainBounds = 0,
        kTileUpdates = 1,
    };

    // A tile-update message starts with the inverted bounds (no bounds).
    OcclusionMessage(const MessageTypeInfo& type, int32_t k);
    // Releases every tile reference the message holds.
    ~OcclusionMessage() override;

    int32_t kind;
    fVector4 boundsMin;
    fVector4 boundsMax;
    fArray<OcclusionTile*> tiles;  // one reference each
};
