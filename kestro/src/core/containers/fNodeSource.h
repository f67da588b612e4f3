// Node sources of the node-based containers: the engine heap, a block pool, and a node arena with
// heap overflow. A source hands out blocks of one node size and takes back only its own blocks.
#pragma once

#include "kestro/src/core/containers/fNodeArena.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstddef>

struct fHeapNodeSource
{
    void* Alloc(size_t size) { return MemAllocAligned(16, size); }
    void Free(void* node) { MemFree(node); }
};

// Takes nodes from a block pool and pushes them back. Both ends are the pool's lock-free pop and
// push (the pop grows the pool), so containers on one pool may live on different threads. The
// source does not own the pool; a node larger than the pool's blocks is an allocation failure.
class fPoolNodeSource
{
public:
    fPoolNodeSource(fLockFreePool* pool = nullptr) : m_pool(pool) {}
    void* Alloc(size_t size) { return m_pool && size <= m_pool->BlockSize() ? m_pool->Pop() : nullptr; }
    void Free(void* node) { m_pool->Push(node); }
    fLockFreePool* Pool() const { return m_pool; }

private:
    fLockFreePool* m_pool;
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

