// The four record pools: every use of a chunk pool is serialised by its critical section, so the
// pool runs its unsynchronised paths. Chunks of 16 KB, header included.
#include "kestro/src/core/files/fFileRecordPool.h"

#include "kestro/src/core/memory/fMemory.h"

#include <atomic>
#include <new>

namespace
{
constexpr size_t kChunkBytes = 16 * 1024 - fChunkPool::kChunkHeaderBytes;
std::atomic<fFileRecordPool*> g_pools[fFileRecordPool::KindCount];
std::atomic<int64_t> g_recordBudget{-1};

bool TakeFromBudget()
{
    int64_t left = g_recordBudget.load(std::memory_order_relaxed);
    while (left >= 0)
    {
        if (left == 0)
            return false;
        if (g_recordBudget.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return true;
    }
    return true;
}
}  // namespace

void fFileRecordPool::SetRecordBudget(int64_t n) { g_recordBudget.store(n < 0 ? -1 : n, std::memory_order_relaxed); }

fFileRecordPool::fFileRecordPool(size_t blockSize)
    : m_pool(&fDefaultParentAllocator(), (blockSize + 15) & ~size_t(15), kChunkBytes)
{
}

void* fFileRecordPool::Alloc()
{
    fScopedLock hold(m_lock);
    return m_pool.AllocUnsynchronised();
}

bool fFileRecordPool::Free(void* block)
{
    fScopedLock hold(m_lock);
    if (!m_pool.Contains(block))
        return false;
    const fChunkPool::ChunkHeader* chunk = fChunkPool::ChunkOf(block, m_pool.ChunkAlignment());
    m_pool.FreeUnsynchronised(block);
    // The last chunk stays, so that a pool at low use does not give back and take again its
    // only chunk with every request.
    if (!chunk->forced && chunk->FreeCount() == static_cast<int64_t>(chunk->blockCount) && m_pool.NormalChunkCount() > 1
        && m_pool.AllocationCount() * 5 < m_pool.TotalBlocks() * 4)
        m_pool.TrimEmptyChunks();
    return true;
}

void fFileRecordPool::CreatePools()
{
    static constexpr size_t kSizes[KindCount] = {512, 64, 128, 512};
    for (int k = 0; k < KindCount; ++k)
        if (!g_pools[k].load())
            g_pools[k].store(new (std::nothrow) fFileRecordPool(kSizes[k]));
}

void fFileRecordPool::DestroyPools()
{
    for (int k = 0; k < KindCount; ++k)
        delete g_pools[k].exchange(nullptr);
}

void* fFileRecordPool::AllocRecord(Kind kind, size_t size)
{
    if (!TakeFromBudget())
        return nullptr;
    fFileRecordPool* pool = g_pools[kind].load(std::memory_order_acquire);
    if (pool && size <= pool->m_pool.BlockSize())
    {
        if (void* b = pool->Alloc())
            return b;
    }
    return MemAllocAligned(16, size);
}

void fFileRecordPool::FreeRecord(Kind kind, void* block)
{
    if (!block)
        return;
    fFileRecordPool* pool = g_pools[kind].load(std::memory_order_acquire);
    if (pool && pool->Free(block))
        return;
    MemFree(block);
}
