// Node sources of the node-based containers: the engine heap, a node arena with heap overflow,
// and the shared list-node pool. A source hands out blocks of one node size and takes them back.
#pragma once

#include "kestro/src/core/containers/fNodeArena.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstddef>

struct fHeapNodeSource
{
    void* Alloc(size_t size) { return MemAllocAligned(16, size); }
    void Free(void* node) { MemFree(node); }
};

// Takes nodes from an arena while it has free ones of sufficient size, else from the heap. The
// source holds one reference on the arena.
class fArenaNodeSource
{
public:
    explicit fArenaNodeSource(fNodeArena* arena = nullptr) : m_arena(arena)
    {
        if (m_arena)
            m_arena->AddRef();
    }
    fArenaNodeSource(const fArenaNodeSource& o) : fArenaNodeSource(o.m_arena) {}
    fArenaNodeSource& operator=(const fArenaNodeSource&) = delete;
    ~fArenaNodeSource()
    {
        if (m_arena)
            m_arena->Release();
    }
    void* Alloc(size_t size) { return fNodeArenaAlloc(m_arena, size); }
    void Free(void* node) { fNodeArenaFree(m_arena, node); }
    fNodeArena* Arena() const { return m_arena; }

private:
    fNodeArena* m_arena;
};

