// fXMLStore: the memory of one XML document: element nodes and attributes from two block pools,
// the pointer arrays of child and attribute lists from a bump region. Reference counted (plain,
// single-threaded): the document and every node and attribute taken from it hold one reference,
// so a subtree that outlives its document keeps the store alive.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstddef>
#include <cstdint>

// Blocks of one size for one document: a free list in front of chunks carved as they are used.
// Single-threaded, as the document is; chunks go back only all together.
class fXMLBlockPool
{
public:
    fXMLBlockPool(size_t blockSize, size_t chunkBytes) : m_blockSize(blockSize), m_chunkBytes(chunkBytes) {}
    ~fXMLBlockPool() { ReleaseChunks(); }
    fXMLBlockPool(const fXMLBlockPool&) = delete;
    fXMLBlockPool& operator=(const fXMLBlockPool&) = delete;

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
    void ReleaseChunks();

private:
    void* Grow();

    size_t m_blockSize;
    size_t m_chunkBytes;
    void* m_free = nullptr;
    uint8_t* m_fresh = nullptr;
    uint8_t* m_end = nullptr;
    // Each chunk's first 16 bytes link the chunk before it.
    void* m_chunks = nullptr;
};

class fXMLStore
{
public:
    static constexpr size_t kNodeChunkBytes = 106496;
    static constexpr size_t kAttributeChunkBytes = 38528;
    static constexpr uint64_t kBumpBlockBytes = 16384;

    // A new store holding one reference; null when the heap cannot supply it.
    static fXMLStore* Create();

    void AddRef() { ++m_refCount; }
    // Frees the store and all its memory at the last reference.
    void Release();
    int32_t RefCount() const { return m_refCount; }

    // Bump allocation for list arrays; a null store takes the request to the engine heap.
    static void* Allocate(fXMLStore* store, uint64_t n);
    // Only the most recent allocation is reclaimed; other bump memory lives as long as the store.
    static void Free(fXMLStore* store, void* p);

    // Pool blocks; each one taken holds a store reference until it is given back.
    void* AllocNodeBlock();
    void FreeNodeBlock(void* block);
    void* AllocAttributeBlock();
    void FreeAttributeBlock(void* block);

    uint64_t BumpBlockCount() const { return m_bumpBlocks.Count(); }

private:
    fXMLStore();
    ~fXMLStore();
    void* BumpAllocate(uint64_t n);
    void BumpFree(void* p);

    fXMLBlockPool m_nodePool;
    fXMLBlockPool m_attributePool;
    fArray<void*> m_bumpBlocks;
    uint8_t* m_position = nullptr;
    uint8_t* m_lastAllocation = nullptr;
    uint64_t m_remaining = 0;
    int32_t m_refCount = 1;
};
