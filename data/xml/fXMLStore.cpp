// Pools, bump region and reference counting of fXMLStore.
#include "data/xml/fXMLStore.h"

#include "data/xml/fXMLNode.h"
#include "kestro/src/core/memory/fMemory.h"

#include <new>

namespace
{
// Nodes and attributes hold nothing wider than a pointer.
constexpr size_t RoundBlock(size_t n) { return (n + 7) & ~size_t(7); }
}

// Both block sizes are rounded up to a multiple of 8, so blocks laid back to back stay aligned for
// pointers; a 20-byte type would take 24.
fXMLStore::fXMLStore()
    : m_nodePool(RoundBlock(sizeof(fXMLNode)), kNodeChunkBytes),
      m_attributePool(RoundBlock(sizeof(fXMLAttribute)), kAttributeChunkBytes)
{
}

fXMLStore::~fXMLStore()
{
    for (void* block : m_bumpBlocks)
        MemFree(block);
    m_bumpBlocks.Destroy();
    m_attributePool.ReleaseChunks();
    m_nodePool.ReleaseChunks();
}

// Raw memory plus placement new pairs with the explicit destructor call and MemFree in Destroy, so
// a store must end through Release and not through delete.
fXMLStore* fXMLStore::Create()
{
    void* raw = MemAllocAligned(16, sizeof(fXMLStore));
    return raw ? ::new (raw) fXMLStore() : nullptr;
}

void fXMLStore::Destroy()
{
    this->~fXMLStore();
    MemFree(this);
}

void* fXMLStore::Allocate(fXMLStore* store, uint64_t n)
{
    if (n == 0)
        return nullptr;
    return store ? store->BumpAllocate(n) : MemAllocAligned(16, n);
}

void fXMLStore::Free(fXMLStore* store, void* p)
{
    if (!store)
        MemFree(p);
    else if (p)
        store->BumpFree(p);
}

void* fXMLStore::BumpAllocate(uint64_t n)
{
    // Keeps every array 8-byte aligned for the pointers it holds.
    n = (n + 7) & ~uint64_t(7);
    if (n > m_remaining)
    {
        // A large request gets whole multiples of the block size: 20000 bytes take a block of
        // 32768 and leave 12768. The unused tail of the previous block is given up, since only one
        // position is kept.
        uint64_t size = (n + kBumpBlockBytes - 1) / kBumpBlockBytes * kBumpBlockBytes;
        auto* block = static_cast<uint8_t*>(MemAllocAligned(16, size));
        if (!block)
            return nullptr;
        m_bumpBlocks.PushBack(block);
        m_position = block;
        m_remaining = size;
    }
    uint8_t* result = m_position;
    m_position += n;
    m_remaining -= n;
    m_lastAllocation = result;
    return result;
}

void fXMLStore::BumpFree(void* p)
{
    // Just one step can be undone. After a free the marker is null, so the allocation before it
    // stays until the store goes.
    if (p != m_lastAllocation || !m_lastAllocation)
        return;
    m_remaining += uint64_t(m_position - m_lastAllocation);
    m_position = m_lastAllocation;
    m_lastAllocation = nullptr;
}
