// Small-block pools and heap blocks of the script machine; the trimming rule gives whole free
// growth chunks back only while less than four fifths of a pool's blocks are in use.
#include "script/host/LuaAllocator.h"

#include "kestro/src/core/memory/fHeap.h"

#include <cstring>
#include <new>

// Serves the script machine's memory from per-size pools, with the engine heap behind them for
// everything else. LuaHeapChunkSource is the pools' way to that heap. The constructor carves one
// permanent block into a first chunk for each pool and records the address bounds by which a
// block's class can be found. Realloc ties the two sides together, moving a block only when its
// class changes.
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
    // A null block is answered here with null and never reaches the heap.
    return block ? m_heap->LockedReallocInPlace(block, size) : nullptr;
}

void LuaHeapChunkSource::Free(void* block)
{
    fScopedLock lock(m_heap->Lock());
    m_heap->Core().Free(block);
}

LuaAllocator::LuaAllocator(fHeap* heap) : m_heap(heap), m_source(heap)
{
    // The heap's first region: growth chunks in it are found by address in one step.
    fHeapCore& core = heap->Core();
    if (core.RegionCount() > 0)
    {
        m_rangeStart = core.RegionAt(0).start;
        m_rangeEnd = core.RegionAt(0).end;
        m_map.Init(m_rangeStart, m_rangeEnd, kGrowthChunkBytes);
    }
    size_t permanentBytes = 0;
    for (size_t bytes : kPermanentChunkBytes)
        permanentBytes += bytes;
    // One allocation holds every pool's permanent chunk, back to back in class order. If it fails,
    // the pools are still built, only without a permanent chunk.
    m_permanent = m_source.AllocAligned(LuaBlockPool::kChunkHeaderBytes, permanentBytes);
    char* next = static_cast<char*>(m_permanent);
    for (uint32_t c = 0; c < kClassCount; ++c)
    {
        ::new (m_poolStorage[c])
            LuaBlockPool(&m_source, &m_map, static_cast<uint8_t>(c + 1), kClassSizes[c], kGrowthChunkBytes, 0x7FFFFFFF);
        if (m_permanent)
        {
            PoolAt(c).SetPermanentChunk(next, kPermanentChunkBytes[c]);
            next += kPermanentChunkBytes[c];
        }
    }
    if (m_permanent)
    {
        m_permanentStart = reinterpret_cast<uintptr_t>(m_permanent);
        m_permanentSpan = permanentBytes;
        uintptr_t end = m_permanentStart;
        // Each bound is the end of one class's chunk. Chunks of 100, 200 and 300 bytes from S
        // would give S+100 and S+300; the last class needs no bound, as the span already ends it.
        for (uint32_t c = 0; c + 1 < kClassCount; ++c)
            m_permanentBounds[c] = end += kPermanentChunkBytes[c];
    }
}

LuaAllocator::~LuaAllocator()
{
    // The pools sit in raw storage, so their destructors are called by hand, and before the block
    // holding their permanent chunks is freed.
    for (uint32_t c = 0; c < kClassCount; ++c)
        PoolAt(c).~LuaBlockPool();
    if (m_permanent)
        m_source.Free(m_permanent);
}

bool LuaAllocator::OwnsOutsideFirstRegion(uintptr_t address) const
{
    return m_heap->Core().ContainsAddress(address);
}

// Asks each pool in turn, for growth chunks only. A block that none of them claims counts as a
// heap block.
uint32_t LuaAllocator::ClassOutsideMap(const void* block) const
{
    for (uint32_t c = 0; c < kClassCount; ++c)
        if (Pool(c).InGrowthChunk(block))
            return c;
    return kHeapClass;
}

void* LuaAllocator::HeapAlloc(size_t size)
{
    // No lock is taken here, unlike in the chunk source's Alloc.
    return m_core->Alloc(16, size, 0);
}

void LuaAllocator::HeapFree(void* block)
{
    m_core->Free(block);
}

void* LuaAllocator::AllocAligned(size_t alignment, size_t size)
{
    return m_core->Alloc(alignment, size, 0);
}

void* LuaAllocator::Realloc(void* block, size_t size)
{
    const uint32_t from = ClassOfBlock(block);
    const uint32_t to = ClassOfSize(size);
    if (from == kHeapClass && to == kHeapClass)
        return m_core->Realloc(block, 16, size, true);
    // A size change within one class needs no work, since the block already has the class's full
    // size.
    if (from == to)
        return block;
    void* moved = AllocInClass(to, size);
    // Nothing has been copied or freed yet, so the old block is intact when a growing request gets
    // null.
    if (!moved)
    {
        // The machine relies on shrinks never failing: a full smaller class keeps the old block.
        return to < from ? block : nullptr;
    }
    // The smaller class size bounds the copy at both ends: going from a 64-byte class to a 32-byte
    // one copies 32 bytes.
    const uint32_t bytes = kClassSizes[to] < kClassSizes[from] ? kClassSizes[to] : kClassSizes[from];
    std::memcpy(moved, block, bytes);
    FreeInClass(from, block);
    return moved;
}
