// A single preallocated block of equal slots for one short-lived owner (one algorithm run):
// requests that fit a slot take one, larger requests and requests when the slots are used up go
// to the engine heap, and every block goes back to wherever its address says it came from. The
// pool is counted: each user holds a reference and the last release frees the block.
#pragma once

#include <cstddef>
#include <cstdint>

class FixedBlockPool
{
public:
    // A pool of slotCount slots of at least slotSize bytes (rounded up to 16, the slots are
    // 16-byte aligned), with a use count of 1; null when the block cannot be allocated.
    // atomic: the use count is changed with atomic operations (users on several threads).
    static FixedBlockPool* Create(size_t slotSize, size_t slotCount, bool atomic = false);

    FixedBlockPool(const FixedBlockPool&) = delete;
    FixedBlockPool& operator=(const FixedBlockPool&) = delete;

    // A slot when bytes fits one and one is free, else a 16-byte aligned heap block; null only
    // when the heap is out of memory. Not thread-safe: slots belong to one thread at a time.
    // The slot paths are inline: an algorithm run takes and gives records at a high rate.
    void* Alloc(size_t bytes)
    {
        if (bytes <= m_slotSize)
        {
            if (void* slot = m_freeHead)
            {
                m_freeHead = *static_cast<void**>(slot);
                ++m_inUse;
                return slot;
            }
            if (m_fresh != m_end)
            {
                void* slot = m_fresh;
                m_fresh += m_slotSize;
                ++m_inUse;
                return slot;
            }
        }
        return AllocFromHeap(bytes);
    }
    // Back to the slots when the address lies within them, else to the heap; null is ignored.
    void Free(void* block)
    {
        if (block && Contains(block))
        {
            *static_cast<void**>(block) = m_freeHead;
            m_freeHead = block;
            --m_inUse;
            return;
        }
        FreeToHeap(block);
    }
    bool Contains(const void* block) const
    {
        return static_cast<const char*>(block) >= m_first && static_cast<const char*>(block) < m_end;
    }

    void AddRef();
    // Frees the pool at the last reference; the pool must not be used after that.
    void Release();

    size_t SlotSize() const { return m_slotSize; }
    size_t SlotCount() const { return m_slotCount; }
    uint32_t UseCount() const;
    // Slots handed out and not given back.
    size_t SlotsInUse() const { return m_inUse; }

private:
    FixedBlockPool() = default;
    static void* AllocFromHeap(size_t bytes);
    static void FreeToHeap(void* block);

    size_t m_slotSize = 0;
    size_t m_slotCount = 0;
    char* m_first = nullptr;
    char* m_end = nullptr;
    // Freed slots, linked through their first word; untouched slots past m_fresh are handed out
    // before the list is used, so a large pool never walks memory it does not need.
    void* m_freeHead = nullptr;
    char* m_fresh = nullptr;
    size_t m_inUse = 0;
    uint32_t m_useCount = 1;
    bool m_atomic = false;
};
