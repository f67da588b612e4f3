// Chunked fixed-size pool: every chunk keeps its own free list, so a wholly free chunk can be
// given back without walking the others.
#include "kestro/src/core/files/fFileRecordPool.h"

#include "kestro/src/core/memory/fMemory.h"

#include <atomic>
#include <new>

namespace
{
constexpr uint32_t kBlocksPerChunk = 128;
std::atomic<fFileRecordPool*> g_pools[fFileRecordPool::KindCount];
}  // namespace

struct fFileRecordPool::Chunk
{
    Chunk* next;
    void* freeList;
    uint32_t used;
    uint8_t* blocks;
};

fFileRecordPool::fFileRecordPool(size_t blockSize) : m_blockSize((blockSize + 15) & ~size_t(15)) {}

fFileRecordPool::~fFileRecordPool()
{
    for (Chunk* c = m_chunks; c;)
    {
        Chunk* next = c->next;
        MemFree(c);
        c = next;
    }
}

void* fFileRecordPool::Alloc()
{
    fScopedLock hold(m_lock);
    Chunk* c = m_chunks;
    while (c && !c->freeList)
        c = c->next;
    if (!c)
    {
        const size_t header = (sizeof(Chunk) + 15) & ~size_t(15);
        void* mem = MemAllocAligned(16, header + m_blockSize * kBlocksPerChunk);
        if (!mem)
            return nullptr;
        c = new (mem) Chunk{m_chunks, nullptr, 0, static_cast<uint8_t*>(mem) + header};
        for (uint32_t i = kBlocksPerChunk; i-- > 0;)
        {
            void* b = c->blocks + i * m_blockSize;
            *static_cast<void**>(b) = c->freeList;
            c->freeList = b;
        }
        m_chunks = c;
        m_capacity += kBlocksPerChunk;
    }
    void* b = c->freeList;
    c->freeList = *static_cast<void**>(b);
    ++c->used;
    ++m_inUse;
    return b;
}

void fFileRecordPool::Free(void* block)
{
    if (!block)
        return;
    fScopedLock hold(m_lock);
    Chunk** link = &m_chunks;
    const uint8_t* p = static_cast<const uint8_t*>(block);
    while (*link && !(p >= (*link)->blocks && p < (*link)->blocks + m_blockSize * kBlocksPerChunk))
        link = &(*link)->next;
    Chunk* c = *link;
    if (!c)
        return;
    *static_cast<void**>(block) = c->freeList;
    c->freeList = block;
    --c->used;
    --m_inUse;
    if (c->used == 0 && m_inUse * 5 < (m_capacity - kBlocksPerChunk) * 4)
    {
        *link = c->next;
        m_capacity -= kBlocksPerChunk;
        MemFree(c);
    }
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
    fFileRecordPool* pool = g_pools[kind].load(std::memory_order_acquire);
    if (pool && size <= pool->m_blockSize)
    {
        void* b = pool->Alloc();
        if (b)
            return b;
    }
    // Tagged so that FreeRecord can tell heap records from pool blocks.
    uint8_t* mem = static_cast<uint8_t*>(MemAllocAligned(16, size + 16));
    if (!mem)
        return nullptr;
    *reinterpret_cast<uint64_t*>(mem) = 0x48454150;  // heap record
    return mem + 16;
}

void fFileRecordPool::FreeRecord(Kind kind, void* block)
{
    if (!block)
        return;
    fFileRecordPool* pool = g_pools[kind].load(std::memory_order_acquire);
    if (pool)
    {
        fScopedLock hold(pool->m_lock);
        const uint8_t* p = static_cast<const uint8_t*>(block);
        for (Chunk* c = pool->m_chunks; c; c = c->next)
            if (p >= c->blocks && p < c->blocks + pool->m_blockSize * kBlocksPerChunk)
            {
                pool->Free(block);
                return;
            }
    }
    MemFree(static_cast<uint8_t*>(block) - 16);
}
