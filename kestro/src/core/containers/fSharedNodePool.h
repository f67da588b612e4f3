// The node pool that every container of one node size shares (hash maps and sets, pooled lists).
// Nodes return to their chunk, so completely free chunks can go back (TrimEmptyChunks). Engine
// shutdown closes the pool instead of dropping it: free chunks go, chunks with nodes still in
// live containers stay until their last node comes back, and from then on nodes come from and
// go back to the engine heap.
#pragma once

#include "kestro/src/core/memory/fChunkPool.h"

#include <atomic>
#include <cstddef>

class fSharedNodePool final : public fChunkPool
{
public:
    // Chunks of at least 64 nodes filling their aligned span; on the static-pool list however late
    // it is built.
    explicit fSharedNodePool(size_t nodeBytes);
    ~fSharedNodePool() override;
    fSharedNodePool(const fSharedNodePool&) = delete;
    fSharedNodePool& operator=(const fSharedNodePool&) = delete;

    // Lock-free while open; null when memory is out.
    void* AllocNode();
    void FreeNode(void* node);

    // The engine shutdown's step (see above); the pool stays closed.
    void ClearForShutdown() override;
    bool IsClosed() const { return m_closed.load(std::memory_order_acquire); }

private:
    friend uint32_t fTrimSharedNodePools();
    void FreeLate(void* node);

    fSharedNodePool* m_nextShared = nullptr;  // every shared node pool, for fTrimSharedNodePools
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_lateBusy{false};  // serialises frees after the close
};

// Gives the wholly free chunks of every shared node pool back; returns how many. For the engine's
// quiet moments: no container may take nodes meanwhile (frees may run).
uint32_t fTrimSharedNodePools();
