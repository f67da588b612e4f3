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
    // Chunks of 64 nodes; on the static-pool list however late it is built.
    explicit fSharedNodePool(size_t nodeBytes);

    // Lock-free while open; null when memory is out.
    void* AllocNode();
    void FreeNode(void* node);

    // The engine shutdown's step (see above); the pool stays closed.
    void ClearForShutdown() override;
    bool IsClosed() const { return m_closed.load(std::memory_order_acquire); }

private:
    void FreeLate(void* node);

    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_lateBusy{false};  // serialises frees after the close
};
