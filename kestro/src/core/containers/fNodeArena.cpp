// Creation and release of node arenas.
#include "kestro/src/core/containers/fNodeArena.h"

#include "kestro/src/core/memory/fMemory.h"

#include <new>

// Builds reference-counted arenas in a single heap block, header first and nodes after it, and
// routes node requests between arena and heap. Allocation tries the arena's free list and falls
// back to the heap; freeing asks the arena by address whether the node is its own. The atomic
// option covers only the reference count, while the free list is changed without synchronisation.
bool fNodeArena::Create(size_t nodeSize, size_t nodeCount, fNodeArena** out, bool atomicCount)
{
    // Every node holds at least the free-list link and keeps the 16-byte alignment of the block.
    if (nodeSize < sizeof(void*))
        nodeSize = sizeof(void*);
    // A request for 24 bytes becomes 32.
    nodeSize = (nodeSize + 15) & ~size_t(15);
    size_t headerSize = (sizeof(fNodeArena) + 15) & ~size_t(15);
    void* block = MemAllocAligned(16, headerSize + nodeSize * nodeCount);
    if (!block)
        return false;
    fNodeArena* a = ::new (block) fNodeArena();
    a->m_nodeSize = nodeSize;
    a->m_nodeCount = nodeCount;
    a->m_first = static_cast<char*>(block) + headerSize;
    a->m_end = a->m_first + nodeSize * nodeCount;
    a->m_freeHead = nodeCount ? a->m_first : nullptr;
    for (size_t i = 0; i < nodeCount; ++i)
    {
        char* n = a->m_first + i * nodeSize;
        *reinterpret_cast<void**>(n) = i + 1 < nodeCount ? n + nodeSize : nullptr;
    }
    a->m_refCount.store(1, std::memory_order_relaxed);
    a->m_atomic = atomicCount ? 1 : 0;
    *out = a;
    return true;
}

void fNodeArena::AddRef()
{
    if (m_atomic)
        m_refCount.fetch_add(1, std::memory_order_relaxed);
    else
        m_refCount.store(m_refCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Acquire-release ordering makes writes by earlier releasers visible to the thread that destroys
// the arena.
void fNodeArena::Release()
{
    int32_t before;
    if (m_atomic)
        before = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    else
    {
        before = m_refCount.load(std::memory_order_relaxed);
        m_refCount.store(before - 1, std::memory_order_relaxed);
    }
    if (before == 1)
    {
        // The header lies at the start of the block, so freeing this also frees every node.
        this->~fNodeArena();
        MemFree(this);
    }
}

// Walks the whole free list, so the cost grows with the number of free nodes.
size_t fNodeArena::FreeCount() const
{
    size_t n = 0;
    for (void* p = m_freeHead; p; p = *static_cast<void**>(p))
        ++n;
    return n;
}

void* fNodeArenaAlloc(fNodeArena* arena, size_t size)
{
    void* n = arena ? arena->Take(size) : nullptr;
    return n ? n : MemAllocAligned(16, size);
}

void fNodeArenaFree(fNodeArena* arena, void* node)
{
    if (!arena || !arena->Give(node))
        MemFree(node);
}
