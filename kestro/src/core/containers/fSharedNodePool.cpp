// Shared node pool: lock-free nodes while open, heap nodes after the engine shutdown closed it.
#include "kestro/src/core/containers/fSharedNodePool.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/threads/fCriticalSection.h"

namespace
{
// Every shared node pool; joined and left rarely (pools are built once, mostly in static storage).
fSharedNodePool* g_sharedPools = nullptr;
std::atomic<bool> g_sharedPoolsBusy{false};

}

namespace
{
// At least 64 nodes a chunk, and as many more as fit in the power of two the chunk is aligned to
// for 64: chunks of 64 small nodes fill about half their aligned span, so a big map's nodes
// would spread over twice the pages and use half of the cache sets.
size_t ChunkSpan(size_t nodeBytes, size_t n)
{
    // The alignment the chunk pool gives chunks of n nodes.
    const size_t node = (nodeBytes + 7) & ~size_t(7);
    const size_t bytes = fChunkPool::ComputeChunkBytes(nodeBytes, n);
    size_t span = 1;
    while (span < bytes / node * node + fChunkPool::kChunkHeaderBytes)
        span <<= 1;
    return span;
}

size_t SharedChunkBytes(size_t nodeBytes)
{
    const size_t span = ChunkSpan(nodeBytes, 64);
    size_t n = 64;
    while (ChunkSpan(nodeBytes, n + 1) == span)
        ++n;
    return fChunkPool::ComputeChunkBytes(nodeBytes, n);
}
} // namespace

fSharedNodePool::fSharedNodePool(size_t nodeBytes)
    : fChunkPool(nullptr, nodeBytes, SharedChunkBytes(nodeBytes))
{
    Enlist();
    fScopedSpinFlag hold(g_sharedPoolsBusy);
    m_nextShared = g_sharedPools;
    g_sharedPools = this;
}

fSharedNodePool::~fSharedNodePool()
{
    fScopedSpinFlag hold(g_sharedPoolsBusy);
    for (fSharedNodePool** link = &g_sharedPools; *link; link = &(*link)->m_nextShared)
        if (*link == this)
        {
            *link = m_nextShared;
            break;
        }
}

uint32_t fTrimSharedNodePools()
{
    fScopedSpinFlag hold(g_sharedPoolsBusy);
    uint32_t released = 0;
    for (fSharedNodePool* p = g_sharedPools; p; p = p->m_nextShared)
        if (!p->IsClosed())
            released += p->TrimEmptyChunks();
    return released;
}

void* fSharedNodePool::AllocNode()
{
    if (!IsClosed())
        return Alloc();
    return MemAllocAligned(16, BlockSize());
}

void fSharedNodePool::FreeNode(void* node)
{
    if (!node)
        return;
    if (!IsClosed())
        Free(node);
    else
        FreeLate(node);
}

// A node of a chunk that outlived the close goes back to it, and the chunk goes once all its
// nodes are back; any other node came from the heap.
void fSharedNodePool::FreeLate(void* node)
{
    while (m_lateBusy.exchange(true, std::memory_order_acquire))
        fSpinBackoff(32);
    if (Contains(node))
    {
        FreeUnsynchronised(node);
        TrimEmptyChunks();
    }
    else
    {
        MemFree(node);
    }
    m_lateBusy.store(false, std::memory_order_release);
}

void fSharedNodePool::ClearForShutdown()
{
    m_closed.store(true, std::memory_order_release);
    // Nothing is taken from the chunks from now on, so their lists no longer matter: only whether
    // every block of a chunk is back.
    DropThreadCaches();
    TrimEmptyChunks();
}
