// Small-block pools and heap blocks of the script machine; the trimming rule gives whole free
// growth chunks back only while less than four fifths of a pool's blocks are in use.
#include "script/host/LuaAllocator.h"

#include "kestro/src/core/memory/fHeap.h"

#include <cstring>
#include <new>

bool LuaHeapChunkSource::Owns(const void* block)
{
    return m_heap->Core().ContainsAddress(reinterpret_cast<uintptr_t>(block));
}

void* LuaHeapChunkSource::Alloc(size_t size)
{
    fScopedLock lock(m_heap->Lock());
    return m_heap->Core().Alloc(16, size, 0);
}

void* LuaHeapChunkSource::AllocAligned(size_t alignment, size_t size)
{
    return m_heap->LockedAlloc(alignment, size);
}

void* LuaHeapChunkSource::Realloc(void* block, size_t size)
{
    return m_heap->LockedRealloc(block, size);
}

void* LuaHeapChunkSource::ReallocInPlace(void* block, size_t size)
{
    return block ? m_heap->LockedReallocInPlace(block, size) : nullptr;
}

void LuaHeapChunkSource::Free(void* block)
{
    fScopedLock lock(m_heap->Lock());
    m_heap->Core().Free(block);
}

LuaAllocator::LuaAllocator(fHeap* heap) : m_heap(heap), m_source(heap)
{
    for (uint32_t c = 0; c < kClassCount; ++c)
    {
        m_pools[c] = ::new (m_poolStorage[c]) fChunkPool(&m_source, kClassSizes[c], kGrowthChunkBytes,
                                                          fChunkPool::kNoChunkLimit);
        m_pools[c]->AddPage(kPermanentChunkBytes[c], true);
    }
}

LuaAllocator::~LuaAllocator()
{
    for (uint32_t c = 0; c < kClassCount; ++c)
        m_pools[c]->~fChunkPool();
}

bool LuaAllocator::Owns(const void* address)
{
    return m_heap->Core().ContainsAddress(reinterpret_cast<uintptr_t>(address));
}

uint32_t LuaAllocator::ClassOfBlock(const void* block) const
{
    for (uint32_t c = 0; c < kClassCount; ++c)
        if (m_pools[c]->Contains(block))
            return c;
    return kHeapClass;
}

void* LuaAllocator::AllocInClass(uint32_t c, size_t size)
{
    if (c == kHeapClass)
        return m_core->Alloc(16, size, 0);
    return m_pools[c]->AllocUnsynchronised();
}

void LuaAllocator::FreeInClass(uint32_t c, void* block)
{
    if (c == kHeapClass)
    {
        m_core->Free(block);
        return;
    }
    fChunkPool& pool = *m_pools[c];
    fChunkPool::ChunkHeader* chunk = fChunkPool::ChunkOf(block, pool.ChunkAlignment());
    pool.FreeUnsynchronised(block);
    if (!chunk->forced && chunk->freeCount == static_cast<int64_t>(chunk->blockCount) &&
        pool.AllocationCount() < pool.TotalBlocks() * 4 / 5)
        pool.TrimEmptyChunks();
}

void* LuaAllocator::Alloc(size_t size)
{
    return AllocInClass(ClassOfSize(size), size);
}

void* LuaAllocator::AllocAligned(size_t alignment, size_t size)
{
    return m_core->Alloc(alignment, size, 0);
}

void LuaAllocator::Free(void* block)
{
    if (block)
        FreeInClass(ClassOfBlock(block), block);
}

void* LuaAllocator::Realloc(void* block, size_t size)
{
    const uint32_t from = ClassOfBlock(block);
    const uint32_t to = ClassOfSize(size);
    if (from == kHeapClass && to == kHeapClass)
        return m_core->Realloc(block, 16, size, true);
    if (from == to)
        return block;
    void* moved = AllocInClass(to, size);
    if (!moved)
    {
        // The machine relies on shrinks never failing: a full smaller class keeps the old block.
        return to < from ? block : nullptr;
    }
    const uint32_t bytes = kClassSizes[to] < kClassSizes[from] ? kClassSizes[to] : kClassSizes[from];
    std::memcpy(moved, block, bytes);
    FreeInClass(from, block);
    return moved;
}
