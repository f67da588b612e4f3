// fXMLStore: the memory of one XML document: element nodes and attributes from two block pools,
// the pointer arrays of child and attribute lists from a bump region. Reference counted (plain,
// single-threaded): the document and every node and attribute taken from it hold one reference,
// so a subtree that outlives its document keeps the store alive.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/memory/fPlainBlockPool.h"

#include <cstddef>
#include <cstdint>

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
    void Release()
    {
        if (--m_refCount <= 0)
            Destroy();
    }
    int32_t RefCount() const { return m_refCount; }

    // Bump allocation for list arrays; a null store takes the request to the engine heap.
    static void* Allocate(fXMLStore* store, uint64_t n);
    // Only the most recent allocation is reclaimed; other bump memory lives as long as the store.
    static void Free(fXMLStore* store, void* p);

    // Pool blocks; each one taken holds a store reference until it is given back.
    void* AllocNodeBlock() { return Counted(m_nodePool.Alloc()); }
    void FreeNodeBlock(void* block)
    {
        m_nodePool.Free(block);
        Release();
    }
    void* AllocAttributeBlock() { return Counted(m_attributePool.Alloc()); }
    void FreeAttributeBlock(void* block)
    {
        m_attributePool.Free(block);
        Release();
    }

    uint64_t BumpBlockCount() const { return m_bumpBlocks.Count(); }

private:
    fXMLStore();
    ~fXMLStore();
    [[gnu::noinline]] void Destroy();
    void* Counted(void* block)
    {
        if (block)
            AddRef();
        return block;
    }
    void* BumpAllocate(uint64_t n);
    void BumpFree(void* p);

    // Single-threaded, as the document is.
    fPlainBlockPool m_nodePool;
    fPlainBlockPool m_attributePool;
    fArray<void*> m_bumpBlocks;
    uint8_t* m_position = nullptr;
    uint8_t* m_lastAllocation = nullptr;
    uint64_t m_remaining = 0;
    int32_t m_refCount = 1;
};
