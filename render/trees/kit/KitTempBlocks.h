// The tree kit's temporary blocks: a small fixed table of reusable heap blocks that staging
// copies borrow between a reserve and its finish, so building a tree's geometry does not take
// and free a heap block per draw call. One lock serialises locks and unlocks.
#pragma once

#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

namespace TreeKit
{
class TempBlocks
{
public:
    static constexpr uint32_t kBlockCount = 8;

    static TempBlocks& Global();
    ~TempBlocks();

    // A block of at least `bytes` bytes and its handle, or null (handle -1) when every block is in
    // use or the block cannot grow. `description` names the user in reports.
    void* Lock(uint64_t bytes, const char* description, int32_t* handle);
    void Unlock(int32_t handle);
    uint32_t LockedCount() const;

private:
    struct Block
    {
        void* data = nullptr;
        uint64_t bytes = 0;
        const char* user = nullptr;
        bool locked = false;
    };
    mutable fCriticalSection m_lock;
    Block m_blocks[kBlockCount];
};
} // namespace TreeKit
