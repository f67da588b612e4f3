// Script allocator pools: bump-then-free-list permanent chunks, aligned growth chunks found by
// address, fullest-chunk-first allocation and the four-fifths trimming rule.
#include "script/host/LuaBlockPool.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fParentAllocator.h"

#include <cstring>

LuaChunkMap::~LuaChunkMap()
{
    MemFree(m_slots);
}

bool LuaChunkMap::Init(uintptr_t start, uintptr_t end, size_t slotBytes)
{
    MemFree(m_slots);
    m_slots = nullptr;
    m_span = 0;
    m_shift = static_cast<uint32_t>(__builtin_ctzll(slotBytes));
    m_start = start & ~(uintptr_t(slotBytes) - 1);
    const uint64_t count = ((end - m_start) >> m_shift) + 1;
    m_slots = static_cast<uint8_t*>(MemAllocAligned(16, count));
    if (!m_slots)
        return false;
    std::memset(m_slots, 0, count);
    m_span = count << m_shift;
    return true;
}

LuaBlockPool::LuaBlockPool(fParentAllocator* source, LuaChunkMap* map, uint8_t mapValue, uint32_t blockSize,
                           size_t growthBytes, uint32_t chunkLimit)
    : m_source(source), m_map(map), m_mapValue(mapValue), m_blockSize(blockSize), m_growthBytes(growthBytes),
      m_chunkLimit(chunkLimit)
{
}

LuaBlockPool::~LuaBlockPool()
{
    Clear();
}

bool LuaBlockPool::SetPermanentChunk(void* storage, size_t bytes)
{
    if (m_permanent || !storage || bytes <= kChunkHeaderBytes)
        return false;
    m_permanent = storage;
    m_permStart = reinterpret_cast<uintptr_t>(m_permanent);
    m_permSpan = bytes;
    m_permBump = m_permStart + kChunkHeaderBytes;
    const uint64_t blocks = (bytes - kChunkHeaderBytes) / m_blockSize;
    m_permEnd = m_permBump + blocks * m_blockSize;
    m_totalBlocks += blocks;
    return true;
}

LuaBlockPool::Chunk* LuaBlockPool::AddGrowthChunk()
{
    if (m_chunkCount >= m_chunkLimit)
        return nullptr;
    Chunk* c = static_cast<Chunk*>(m_source->AllocAligned(m_growthBytes, m_growthBytes));
    if (!c)
        return nullptr;
    const uint32_t blocks = static_cast<uint32_t>((m_growthBytes - kChunkHeaderBytes) / m_blockSize);
    char* first = reinterpret_cast<char*>(c) + kChunkHeaderBytes;
    for (uint32_t i = 0; i < blocks; ++i)
        *reinterpret_cast<void**>(first + size_t(i) * m_blockSize) =
            i + 1 < blocks ? first + size_t(i + 1) * m_blockSize : nullptr;
    c->freeList = first;
    c->freeCount = blocks;
    c->blockCount = blocks;
    c->prev = nullptr;
    c->next = m_chunks;
    if (m_chunks)
        m_chunks->prev = c;
    m_chunks = c;
    ++m_chunkCount;
    m_totalBlocks += blocks;
    m_map->Set(reinterpret_cast<uintptr_t>(c), m_mapValue);
    return c;
}

LuaBlockPool::Chunk* LuaBlockPool::FindFullestChunk() const
{
    Chunk* best = nullptr;
    for (Chunk* c = m_chunks; c; c = c->next)
        if (c->freeCount > 0 && (!best || c->freeCount < best->freeCount))
            best = c;
    return best;
}

void* LuaBlockPool::AllocSlow()
{
    if (m_permBump < m_permEnd)
    {
        void* b = reinterpret_cast<void*>(m_permBump);
        m_permBump += m_blockSize;
        ++m_inUse;
        return b;
    }
    Chunk* c = m_current;
    if (!c || c->freeCount == 0)
    {
        c = FindFullestChunk();
        if (!c)
            c = AddGrowthChunk();
        if (!c)
            return nullptr;
        m_current = c;
    }
    void* b = c->freeList;
    c->freeList = *static_cast<void**>(b);
    --c->freeCount;
    ++m_inUse;
    return b;
}

void LuaBlockPool::FreeToChunk(void* block)
{
    Chunk* c = ChunkOf(block);
    *static_cast<void**>(block) = c->freeList;
    c->freeList = block;
    if (++c->freeCount == c->blockCount && m_inUse < m_totalBlocks * 4 / 5)
        TrimEmptyChunks();
}

bool LuaBlockPool::InGrowthChunk(const void* p) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    for (Chunk* c = m_chunks; c; c = c->next)
        if (a - reinterpret_cast<uintptr_t>(c) < m_growthBytes)
            return true;
    return false;
}

void LuaBlockPool::ReleaseChunk(Chunk* c)
{
    if (c->prev)
        c->prev->next = c->next;
    else
        m_chunks = c->next;
    if (c->next)
        c->next->prev = c->prev;
    if (m_current == c)
        m_current = nullptr;
    --m_chunkCount;
    m_totalBlocks -= c->blockCount;
    m_map->Set(reinterpret_cast<uintptr_t>(c), 0);
    m_source->Free(c);
}

uint32_t LuaBlockPool::TrimEmptyChunks()
{
    uint32_t released = 0;
    for (Chunk* c = m_chunks; c;)
    {
        Chunk* next = c->next;
        if (c->freeCount == c->blockCount)
        {
            ReleaseChunk(c);
            ++released;
        }
        c = next;
    }
    return released;
}

void LuaBlockPool::Clear()
{
    while (m_chunks)
        ReleaseChunk(m_chunks);
    m_permanent = nullptr;
    m_permStart = m_permSpan = m_permBump = m_permEnd = 0;
    m_sharedFree = nullptr;
    m_inUse = 0;
    m_totalBlocks = 0;
}
