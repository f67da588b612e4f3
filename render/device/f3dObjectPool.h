// The process-wide block pools of the two most numerous device objects (buffers and textures):
// one block per object, growing by chunks of 64 blocks, so creating one makes no heap call.
// Blocks go back to their pool when the object is destroyed; the chunks go back to the engine
// heap only once no object of the kind lives (device shutdown), since the heap goes before static
// destructors run.
#pragma once

#include "kestro/src/core/memory/fLockFreePool.h"

#include <atomic>
#include <cstdint>

template <typename T>
class f3dObjectPool
{
public:
    // A block for one T, or null when the pool cannot grow.
    static void* Allocate()
    {
        void* block = Pool().Pop();
        if (block)
            Live().fetch_add(1, std::memory_order_relaxed);
        return block;
    }
    // The block of a destroyed T.
    static void Free(void* block)
    {
        Pool().Push(block);
        Live().fetch_sub(1, std::memory_order_relaxed);
    }
    static uint64_t LiveCount() { return Live().load(std::memory_order_relaxed); }
    static void ReleaseUnusedChunks()
    {
        if (LiveCount() == 0)
            Pool().ReleaseChunks();
    }

private:
    static fLockFreePool& Pool()
    {
        static fLockFreePool pool(&fDefaultParentAllocator(), sizeof(T), 64 * sizeof(T) + fLockFreePool::kChunkHeaderBytes);
        return pool;
    }
    static std::atomic<uint64_t>& Live()
    {
        static std::atomic<uint64_t> live{0};
        return live;
    }
};
