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

fSharedNodePool::fSharedNodePool(size_t nodeBytes)
    : fChunkPool(nullptr, nodeBytes, fChunkPool::ComputeChunkBytes(nodeBytes, 64))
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
