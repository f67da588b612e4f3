// Fixed-slot pool: header and slots in one engine heap block.
#include "kestro/src/core/memory/FixedBlockPool.h"

#include "kestro/src/core/memory/fMemory.h"

#include <new>

namespace
{
// Builds the pool object and its slots in one heap block, which the last Release returns with a
// single MemFree. The header is rounded up to 16 so that the first slot keeps the block's
// alignment.
constexpr size_t kFixedPoolHeaderBytes = (sizeof(FixedBlockPool) + 15) & ~size_t(15);
}

FixedBlockPool* FixedBlockPool::Create(size_t slotSize, size_t slotCount, bool atomic)
{
    // A request for 20 bytes gives 32-byte slots; the minimum of 16 leaves room for the free-list
    // link.
    const size_t size = slotSize < 16 ? 16 : (slotSize + 15) & ~size_t(15);
    // Rounding a huge size wraps below slotSize; dividing tests the total without overflowing.
    if (size < slotSize || (slotCount && size > (~size_t(0) - kFixedPoolHeaderBytes) / slotCount))
        return nullptr;
    void* block = MemAllocAligned(16, kFixedPoolHeaderBytes + size * slotCount);
    if (!block)
        return nullptr;
    auto* pool = new (block) FixedBlockPool();
    pool->m_slotSize = size;
    pool->m_slotCount = slotCount;
    pool->m_first = static_cast<char*>(block) + kFixedPoolHeaderBytes;
    pool->m_end = pool->m_first + size * slotCount;
    pool->m_fresh = pool->m_first;
    pool->m_atomic = atomic;
    return pool;
}

void* FixedBlockPool::AllocFromHeap(size_t bytes) { return MemAllocAligned(16, bytes ? bytes : 1); }

void FixedBlockPool::FreeToHeap(void* block)
{
    if (block)
        MemFree(block);
}

void FixedBlockPool::AddRef()
{
    if (m_atomic)
        __atomic_add_fetch(&m_useCount, 1, __ATOMIC_RELAXED);
    else
        ++m_useCount;
}

void FixedBlockPool::Release()
{
    // Acquire-release makes other users' earlier writes visible before the last one destroys the
    // pool.
    const uint32_t left = m_atomic ? __atomic_sub_fetch(&m_useCount, 1, __ATOMIC_ACQ_REL) : --m_useCount;
    if (left == 0)
    {
        this->~FixedBlockPool();
        MemFree(this);
    }
}

uint32_t FixedBlockPool::UseCount() const
{
    return m_atomic ? __atomic_load_n(&m_useCount, __ATOMIC_ACQUIRE) : m_useCount;
}
