// Temporary blocks of the tree kit. A block keeps its storage when unlocked and grows (exactly)
// when a larger lock needs it.
#include "render/trees/kit/KitTempBlocks.h"

#include <cstdlib>

namespace TreeKit
{
TempBlocks& TempBlocks::Global()
{
    static TempBlocks blocks;
    return blocks;
}

TempBlocks::~TempBlocks()
{
    for (Block& b : m_blocks)
        std::free(b.data);
}

void* TempBlocks::Lock(uint64_t bytes, const char* description, int32_t* handle)
{
    *handle = -1;
    fScopedLock hold(m_lock);
    // Prefer a free block already big enough, else grow the first free one.
    int32_t pick = -1;
    for (uint32_t i = 0; i < kBlockCount; ++i)
        if (!m_blocks[i].locked && (pick < 0 || (m_blocks[i].bytes >= bytes && m_blocks[pick].bytes < bytes)))
            pick = int32_t(i);
    if (pick < 0)
        return nullptr;
    Block& b = m_blocks[pick];
    if (b.bytes < bytes)
    {
        void* grown = std::realloc(b.data, size_t(bytes));
        if (!grown)
            return nullptr;
        b.data = grown;
        b.bytes = bytes;
    }
    b.locked = true;
    b.user = description;
    *handle = pick;
    return b.data;
}

void TempBlocks::Unlock(int32_t handle)
{
    if (handle < 0 || uint32_t(handle) >= kBlockCount)
        return;
    fScopedLock hold(m_lock);
    m_blocks[handle].locked = false;
    m_blocks[handle].user = nullptr;
}

uint32_t TempBlocks::LockedCount() const
{
    fScopedLock hold(m_lock);
    uint32_t n = 0;
    for (const Block& b : m_blocks)
        n += b.locked;
    return n;
}
} // namespace TreeKit
