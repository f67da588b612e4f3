// The one process-wide pool of particle blocks: every particle of every stream lives in a block
// taken here. Lock-free; any worker may take and give blocks at once.
#pragma once

#include <atomic>
#include <cstdint>

struct ParticleBlock;
class fLockFreePool;

class ParticleBlockPool
{
public:
    static constexpr uint32_t kReservedBlocks = 564;
    static constexpr uint32_t kBlocksPerChunk = 64;

    // Created by the start-up content step, destroyed (all chunks back to the heap) at content
    // unload; Create of a live pool and Destroy of none do nothing.
    static bool Create();
    static void Destroy();
    static bool Exists();

    // A zeroed block, or null when the pool cannot grow.
    static ParticleBlock* Take();
    static void Give(ParticleBlock* block);
    static uint32_t InUse();

private:
    static fLockFreePool* s_pool;
    static std::atomic<uint32_t> s_inUse;
};
