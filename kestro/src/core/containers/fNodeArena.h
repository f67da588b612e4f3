// A fixed block of equal-size nodes for containers that live during one operation. Nodes are
// threaded into a free list through their first word; nodes that came from the heap when the
// arena ran dry are recognised by lying outside [first node, end) and go back to the heap.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class fNodeArena
{
public:
    // One MemAllocAligned block (alignment 16) holding the header and count nodes. Returns false
    // and leaves out unset when the allocation fails. The arena starts with one reference.
    static bool Create(size_t nodeSize, size_t nodeCount, fNodeArena** out, bool atomicCount = false);

    void AddRef();
    // Atomic when the arena was created shared; the last release frees the block.
    void Release();

    size_t NodeSize() const { return m_nodeSize; }
    size_t NodeCount() const { return m_nodeCount; }
    bool Owns(const void* node) const { return node >= m_first && node < m_end; }

    // A free node, or null when none is left or the arena's nodes are smaller than size.
    void* Take(size_t size)
    {
        if (size > m_nodeSize || !m_freeHead)
            return nullptr;
        void* n = m_freeHead;
        m_freeHead = *static_cast<void**>(n);
        return n;
    }
    // Returns node to the free list when it lies inside the arena; false for any other node.
    bool Give(void* node)
    {
        if (!Owns(node))
            return false;
        *static_cast<void**>(node) = m_freeHead;
        m_freeHead = node;
        return true;
    }
    size_t FreeCount() const;

private:
    fNodeArena() = default;

    size_t m_nodeSize;
    size_t m_nodeCount;
    char* m_first;
    char* m_end;
    void* m_freeHead;
    std::atomic<int32_t> m_refCount;
    uint8_t m_atomic;
};

// Node source of containers that take their nodes from an arena and overflow to the heap.
void* fNodeArenaAlloc(fNodeArena* arena, size_t size);
void fNodeArenaFree(fNodeArena* arena, void* node);
