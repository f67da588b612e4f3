// The interface kit's allocator: pool pages of 256 KB behind a lock each, the rest from the heap.
#include "interface/movies/InterfaceKitAllocator.h"

#include "kestro/src/core/memory/fChunkPool.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/threads/ThreadContext.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// The pools' pages come from the chosen heap; each call takes the heap's own lock.
class KitPoolPageSource final : public fParentAllocator
{
public:
    explicit KitPoolPageSource(fHeap* heap) : m_heap(heap) {}
    bool Owns(const void* block) override { return m_heap->ContainsLocked(block); }
    void* Alloc(size_t size) override { return m_heap->LockedAlloc(16, size); }
    void* AllocAligned(size_t alignment, size_t size) override { return m_heap->LockedAlloc(alignment, size); }
    void* Realloc(void* block, size_t size) override { return m_heap->LockedRealloc(block, size); }
    void* ReallocInPlace(void* block, size_t size) override { return m_heap->LockedReallocInPlace(block, size); }
    void Free(void* block) override { m_heap->LockedFree(block); }

private:
    fHeap* m_heap;
};

// Next power of two strictly above n.
size_t KitPoolPageBytes(size_t blockBytes)
{
    const size_t want = (InterfaceKitAllocator::kBlocksPerPageBytes / blockBytes) * blockBytes + 127;
    size_t page = 1;
    while (page <= want)
        page <<= 1;
    return page;
}
}  // namespace

InterfaceKitAllocator::~InterfaceKitAllocator()
{
    for (Pool& p : m_pools)
    {
        delete p.pool;
        p.pool = nullptr;
    }
    delete m_poolParent;
    m_poolParent = nullptr;
    if (m_ownsHeap)
        delete m_heap;
    m_heap = nullptr;
}

bool InterfaceKitAllocator::Init(const InterfaceKitAllocatorSettings& settings)
{
    if (m_initialised)
        return true;
    if (settings.applyMinimumAlignment)
        m_minimumAlignment = settings.minimumAlignment;
    if (settings.applyThreshold)
        m_threshold = settings.threshold;
    if (settings.applyHeapBytes)
        m_heapBytes = settings.heapBytes;
    if (settings.extra != 0)
        m_extra = settings.extra;

    bool ok = true;
    if (settings.ownHeap)
    {
        m_heap = new (std::nothrow) fHeap(settings.ownHeapBytes, nullptr, settings.heapFlagsWanted ? kOwnHeapFlags : 0);
        m_ownsHeap = m_heap != nullptr;
        ok = m_heap != nullptr;
        m_heapBytes = m_heap ? settings.ownHeapBytes : 0;
    }
    else if (settings.heap)
    {
        m_heap = settings.heap;
        fScopedLock lock(m_heap->Lock());
        m_heapBytes = m_heap->Core().ReservedBytes();
    }

    fHeap* poolHeap = m_heap ? m_heap : fCurrentHeap();
    if (!poolHeap && fMemorySystem::Get())
        poolHeap = fMemorySystem::Get()->DefaultHeap();
    if (poolHeap)
        m_poolParent = new (std::nothrow) KitPoolPageSource(poolHeap);
    for (uint32_t c = 0; c < 3 && m_poolParent; ++c)
    {
        const size_t page = KitPoolPageBytes(kClassBytes[c]);
        fChunkPool* pool = new (std::nothrow) fChunkPool(m_poolParent, kClassBytes[c], page);
        // The first page is forced: it stays while the allocator lives.
        if (pool && !pool->AddPage(page, true))
        {
            delete pool;
            pool = nullptr;
        }
        m_pools[c].pool = pool;
        ok = ok && pool != nullptr;
    }
    m_initialised = true;
    return ok && m_poolParent != nullptr;
}

uint32_t InterfaceKitAllocator::ClassOfBlock(const void* block)
{
    for (uint32_t c = 0; c < 3; ++c)
    {
        Pool& p = m_pools[c];
        if (!p.pool)
            continue;
        fScopedLock lock(p.lock);
        if (p.pool->Contains(block))
            return c;
    }
    return kHeapClass;
}

void* InterfaceKitAllocator::HeapAlloc(size_t size, size_t alignment)
{
    return m_heap ? m_heap->LockedAlloc(alignment, size) : MemAllocAligned(alignment, size);
}

void InterfaceKitAllocator::HeapFree(void* block)
{
    if (m_heap)
        m_heap->LockedFree(block);
    else
        MemFree(block);
}

void InterfaceKitAllocator::PoolFree(uint32_t c, void* block)
{
    Pool& p = m_pools[c];
    fScopedLock lock(p.lock);
    fChunkPool::ChunkHeader* chunk = fChunkPool::ChunkOf(block, p.pool->ChunkAlignment());
    p.pool->FreeUnsynchronised(block);
    // Empty pages go back only while the pool is well below full, so a pool at its working size
    // does not give a page back and take it again on every other call.
    if (!chunk->forced && chunk->FreeCount() == int64_t(chunk->blockCount) &&
        p.pool->AllocationCount() * 5 < p.pool->TotalBlocks() * 4)
        p.pool->TrimEmptyChunks();
}

void* InterfaceKitAllocator::Alloc(size_t size, size_t alignment)
{
    const uint32_t c = ClassOfRequest(size, alignment);
    if (c != kHeapClass && m_pools[c].pool)
    {
        Pool& p = m_pools[c];
        fScopedLock lock(p.lock);
        return p.pool->AllocUnsynchronised();
    }
    return HeapAlloc(size, alignment);
}

void InterfaceKitAllocator::Free(void* block, size_t, size_t)
{
    if (!block)
        return;
    const uint32_t c = ClassOfBlock(block);
    if (c == kHeapClass)
        HeapFree(block);
    else
        PoolFree(c, block);
}

void* InterfaceKitAllocator::Realloc(void* block, size_t, size_t newSize, size_t alignment)
{
    if (!block)
        return Alloc(newSize, alignment);
    const uint32_t from = ClassOfBlock(block);
    uint32_t to = ClassOfRequest(newSize, alignment);
    if (to != kHeapClass && !m_pools[to].pool)
        to = kHeapClass;
    if (from == kHeapClass && to == kHeapClass)
    {
        if (m_heap)
        {
            fScopedLock lock(m_heap->Lock());
            return m_heap->Core().Realloc(block, alignment, newSize, true);
        }
        return MemReallocAligned(block, alignment, newSize);
    }
    if (from == to)
        return block;
    void* moved = Alloc(newSize, alignment);
    if (!moved)
        return nullptr;
    // The copy is bounded by both blocks' real sizes: a heap block may be smaller than a pool
    // class (an 8-aligned request of 20 bytes), and a pool block than the heap request.
    const size_t oldBytes = from == kHeapClass ? MemGetSize(block) : kClassBytes[from];
    const size_t newBytes = to == kHeapClass ? newSize : kClassBytes[to];
    std::memcpy(moved, block, std::min(oldBytes, newBytes));
    if (from == kHeapClass)
        HeapFree(block);
    else
        PoolFree(from, block);
    return moved;
}

int64_t InterfaceKitAllocator::PoolBlocksInUse(uint32_t c)
{
    Pool& p = m_pools[c];
    if (!p.pool)
        return 0;
    fScopedLock lock(p.lock);
    return p.pool->AllocationCount();
}

int64_t InterfaceKitAllocator::PoolPages(uint32_t c)
{
    Pool& p = m_pools[c];
    if (!p.pool)
        return 0;
    fScopedLock lock(p.lock);
    return p.pool->NormalChunkCount() + p.pool->ForcedChunkCount();
}

uint64_t InterfaceKitAllocator::HeapBytesInUse()
{
    return m_heap ? m_heap->CurrentBytes() : 0;
}
