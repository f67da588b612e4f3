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

// The pages of one pool: from the chosen heap (each call takes the heap's own lock), entered in the
// allocator's page table while the pool holds them.
class KitPoolPageSource final : public fParentAllocator
{
public:
    KitPoolPageSource(InterfaceKitAllocator& owner, fHeap* heap, uint32_t c) : m_owner(owner), m_heap(heap), m_class(c) {}
    bool Owns(const void* block) override { return m_heap->ContainsLocked(block); }
    void* Alloc(size_t size) override { return AllocAligned(16, size); }
    void* AllocAligned(size_t alignment, size_t size) override
    {
        void* page = m_heap->LockedAlloc(alignment, size);
        if (page && !m_owner.EnterPage(page, m_class))
        {
            m_heap->LockedFree(page);
            return nullptr;
        }
        return page;
    }
    void* Realloc(void*, size_t) override { return nullptr; }
    void* ReallocInPlace(void*, size_t) override { return nullptr; }
    void Free(void* block) override
    {
        m_owner.RemovePage(block);
        m_heap->LockedFree(block);
    }

private:
    InterfaceKitAllocator& m_owner;
    fHeap* m_heap;
    uint32_t m_class;
};

namespace
{
constexpr uint64_t kKitPageRemoved = ~uint64_t(0);

uint32_t KitPageSlot(uint64_t page)
{
    return uint32_t((page * 0x9E3779B97F4A7C15ull) >> 52) % InterfaceKitAllocator::kPageTableSlots;
}
}  // namespace

bool InterfaceKitAllocator::EnterPage(const void* page, uint32_t c)
{
    const uint64_t number = reinterpret_cast<uintptr_t>(page) >> kPageShift;
    const uint64_t entry = number << 2 | (c + 1);
    for (uint32_t i = 0, slot = KitPageSlot(number); i < kPageTableSlots; ++i, slot = (slot + 1) % kPageTableSlots)
    {
        uint64_t seen = m_pages[slot].load(std::memory_order_relaxed);
        while (seen == 0 || seen == kKitPageRemoved)
            if (m_pages[slot].compare_exchange_weak(seen, entry, std::memory_order_release, std::memory_order_relaxed))
                return true;
    }
    return false;
}

void InterfaceKitAllocator::RemovePage(const void* page)
{
    const uint64_t number = reinterpret_cast<uintptr_t>(page) >> kPageShift;
    for (uint32_t i = 0, slot = KitPageSlot(number); i < kPageTableSlots; ++i, slot = (slot + 1) % kPageTableSlots)
    {
        const uint64_t seen = m_pages[slot].load(std::memory_order_relaxed);
        if (seen == 0)
            return;
        if (seen != kKitPageRemoved && seen >> 2 == number)
        {
            // Removed, not emptied: lookups of pages entered after it keep finding them.
            m_pages[slot].store(kKitPageRemoved, std::memory_order_release);
            return;
        }
    }
}

InterfaceKitAllocator::~InterfaceKitAllocator()
{
    for (Pool& p : m_pools)
    {
        delete p.pool;
        p.pool = nullptr;
    }
    for (fParentAllocator*& parent : m_poolParents)
    {
        delete parent;
        parent = nullptr;
    }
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
    for (uint32_t c = 0; c < 3 && poolHeap; ++c)
    {
        // 128 KB of blocks a page; the pool aligns each page to the next power of two above it,
        // 256 KB, which the page table's numbers count in.
        m_poolParents[c] = new (std::nothrow) KitPoolPageSource(*this, poolHeap, c);
        const size_t page = fChunkPool::ComputeChunkBytes(kClassBytes[c], kBlocksPerPageBytes / kClassBytes[c]);
        m_pageBytes[c] = page;
        fChunkPool* pool = m_poolParents[c] ? new (std::nothrow) fChunkPool(m_poolParents[c], kClassBytes[c], page) : nullptr;
        // The first page is forced: it stays while the allocator lives. The page table counts in
        // the pool's page alignment, which must be its slot size.
        if (pool && (pool->ChunkAlignment() != (size_t(1) << kPageShift) || !pool->AddPage(page, true)))
        {
            delete pool;
            pool = nullptr;
        }
        m_pools[c].pool = pool;
        ok = ok && pool != nullptr;
    }
    m_initialised = true;
    return ok && poolHeap != nullptr;
}

uint32_t InterfaceKitAllocator::ClassOfBlock(const void* block)
{
    const uint64_t number = reinterpret_cast<uintptr_t>(block) >> kPageShift;
    for (uint32_t i = 0, slot = KitPageSlot(number); i < kPageTableSlots; ++i, slot = (slot + 1) % kPageTableSlots)
    {
        const uint64_t seen = m_pages[slot].load(std::memory_order_acquire);
        if (seen == 0)
            break;
        if (seen != kKitPageRemoved && seen >> 2 == number)
        {
            const uint32_t c = uint32_t(seen & 3) - 1;
            const uintptr_t offset = reinterpret_cast<uintptr_t>(block) - uintptr_t(number << kPageShift);
            return offset < m_pageBytes[c] ? c : kHeapClass;
        }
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
        void* block = nullptr;
        {
            fScopedLock lock(p.lock);
            block = p.pool->AllocUnsynchronised();
        }
        // A pool that cannot grow leaves the request to the heap.
        if (block)
            return block;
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
