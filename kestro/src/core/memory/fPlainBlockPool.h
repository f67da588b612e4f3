// Blocks of one size for one single-threaded owner: a free list in front of 16-byte aligned
// chunks from the engine heap, carved as they are used. A block given back is taken again first;
// chunks go back only all together, when the owner calls ReleaseChunks (the pool's end does not:
// a pool that lives to the program's exit is not freed after the heaps are gone).
#pragma once

#include "kestro/src/core/memory/fMemory.h"

#include <cstddef>
#include <cstdint>

class fPlainBlockPool
{
public:
    // blockSize: a multiple of 16 for 16-byte aligned blocks; chunkBytes: a chunk's whole size,
    // its first 16 bytes the link to the chunk before it.
    fPlainBlockPool(size_t blockSize, size_t chunkBytes) : m_blockSize(blockSize), m_chunkBytes(chunkBytes) {}
    fPlainBlockPool(const fPlainBlockPool&) = delete;
    fPlainBlockPool& operator=(const fPlainBlockPool&) = delete;

    // A block, or null when the heap has no chunk to give.
    void* Alloc()
    {
        if (void* block = m_free)
        {
            m_free = *static_cast<void**>(block);
            return block;
        }
        if (m_blockSize <= size_t(m_end - m_fresh))
        {
            void* block = m_fresh;
            m_fresh += m_blockSize;
            return block;
        }
        return Grow();
    }
    void Free(void* block)
    {
        *static_cast<void**>(block) = m_free;
        m_free = block;
    }
    // Every chunk back to the heap: blocks still out are lost with them.
    void ReleaseChunks()
    {
        while (void* chunk = m_chunks)
        {
            m_chunks = *static_cast<void**>(chunk);
            MemFree(chunk);
        }
        m_free = nullptr;
        m_fresh = m_end = nullptr;
    }

private:
    static constexpr size_t kLinkBytes = 16;

    [[gnu::noinline]] void* Grow()
    {
        auto* chunk = static_cast<uint8_t*>(MemAllocAligned(16, m_chunkBytes));
        if (!chunk)
            return nullptr;
        *reinterpret_cast<void**>(chunk) = m_chunks;
        m_chunks = chunk;
        m_fresh = chunk + kLinkBytes;
        m_end = chunk + m_chunkBytes;
        if (size_t(m_end - m_fresh) < m_blockSize)
            return nullptr;
        void* block = m_fresh;
        m_fresh += m_blockSize;
        return block;
    }

    size_t m_blockSize;
    size_t m_chunkBytes;
    void* m_free = nullptr;
    uint8_t* m_fresh = nullptr;
    uint8_t* m_end = nullptr;
    void* m_chunks = nullptr;
};
