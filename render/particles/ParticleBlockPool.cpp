// The particle block pool over one lock-free pool: 928-byte blocks, chunks of 64 blocks.
#include "render/particles/ParticleBlockPool.h"

#include "kestro/src/core/memory/fLockFreePool.h"
#include "render/particles/ParticleRecord.h"

#include <cstring>
#include <new>

// Hands out zeroed particle blocks from one shared lock-free pool and counts those in use. Create
// has to succeed before Take returns anything but null, and Destroy drops the pool together with
// the count.
fLockFreePool* ParticleBlockPool::s_pool = nullptr;
std::atomic<uint32_t> ParticleBlockPool::s_inUse{0};

bool ParticleBlockPool::Create()
{
    if (s_pool)
        return true;
    // The chunk's own header is added on top of the 64 blocks' bytes, so it does not cost a block.
    s_pool = new (std::nothrow) fLockFreePool(&fDefaultParentAllocator(), sizeof(ParticleBlock),
                                              kBlocksPerChunk * sizeof(ParticleBlock) + fLockFreePool::kChunkHeaderBytes);
    if (!s_pool)
        return false;
    s_inUse.store(0, std::memory_order_relaxed);
    return s_pool->Reserve(kReservedBlocks);
}

void ParticleBlockPool::Destroy()
{
    delete s_pool;
    s_pool = nullptr;
    s_inUse.store(0, std::memory_order_relaxed);
}

bool ParticleBlockPool::Exists() { return s_pool != nullptr; }

ParticleBlock* ParticleBlockPool::Take()
{
    void* block = s_pool ? s_pool->Pop() : nullptr;
    if (!block)
        return nullptr;
    // Cleared at every take, so a block given back with old records comes out zeroed and Give need
    // not clear it.
    std::memset(block, 0, sizeof(ParticleBlock));
    s_inUse.fetch_add(1, std::memory_order_relaxed);
    return static_cast<ParticleBlock*>(block);
}

void ParticleBlockPool::Give(ParticleBlock* block)
{
    if (!block)
        return;
    s_pool->Push(block);
    s_inUse.fetch_sub(1, std::memory_order_relaxed);
}

uint32_t ParticleBlockPool::InUse() { return s_inUse.load(std::memory_order_relaxed); }
