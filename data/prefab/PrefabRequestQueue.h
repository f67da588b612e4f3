// One of the prefab manager's queues: a lock and two maps by entity id. Producers insert into the
// current map under the lock; processing swaps the filled map out under the lock, so producers wait
// only for the swap and queue into the other map while the taken one is walked in id order.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/threads/fReadWriteLock.h"

#include <cstddef>

namespace Prefabs
{
// The nodes of one queue's two maps. Nodes are taken (a producer inserting into the current map)
// and given back (the taken map emptied) only under the queue's lock, so one plain free list serves
// both maps and a node is reused by the next requests instead of going back to the heap: a
// producer's time under the lock is a list pop. Chunks go when the queue goes.
class PrefabQueueNodes
{
public:
    PrefabQueueNodes() = default;
    ~PrefabQueueNodes();
    PrefabQueueNodes(const PrefabQueueNodes&) = delete;
    PrefabQueueNodes& operator=(const PrefabQueueNodes&) = delete;

    // Every node of a queue has its map's node size; null when memory is out.
    void* Alloc(size_t size)
    {
        if (void* node = m_free)
        {
            m_free = *static_cast<void**>(node);
            return node;
        }
        return AllocSlow(size);
    }
    void Free(void* node)
    {
        *static_cast<void**>(node) = m_free;
        m_free = node;
    }

private:
    void* AllocSlow(size_t size);

    void* m_free = nullptr;
    void* m_chunks = nullptr;  // each chunk's first word links the next
    char* m_next = nullptr;    // never used nodes of the newest chunk
    char* m_end = nullptr;
    size_t m_nodeBytes = 0;
    size_t m_chunkNodes = 16;
};

// Node source of the queue maps (fTreeMap's Source).
struct PrefabQueueNodeSource
{
    PrefabQueueNodes* nodes = nullptr;
    void* Alloc(size_t size) { return nodes->Alloc(size); }
    void Free(void* node) { nodes->Free(node); }
};

// Map: an fTreeMap by entity id whose nodes come from a PrefabQueueNodeSource.
template <typename Map>
class PrefabRequestQueue
{
public:
    // The lock guards Current(); taken maps belong to the processing run.
    fReadWriteLock lock;
    Map& Current() { return *m_current; }

    // The filled map, swapped out under the lock; null when it is empty.
    Map* Take()
    {
        fScopedExclusiveLock hold(lock);
        if (m_current->IsEmpty())
            return nullptr;
        Map* taken = m_current;
        m_current = taken == &m_maps[0] ? &m_maps[1] : &m_maps[0];
        return taken;
    }

    // Empties a taken map under the lock, after discard has freed what it owns.
    template <typename Discard>
    void Release(Map& taken, Discard discard)
    {
        fScopedExclusiveLock hold(lock);
        discard(taken);
        taken.Clear();
    }

    // Both maps, for shutdown; nobody queues meanwhile.
    template <typename F>
    void ForEachMap(F f)
    {
        fScopedExclusiveLock hold(lock);
        for (Map& m : m_maps)
            f(m);
    }

private:
    // Declared before the maps, which give their nodes back when they go.
    PrefabQueueNodes m_nodes;
    Map m_maps[2]{Map(PrefabQueueNodeSource{&m_nodes}), Map(PrefabQueueNodeSource{&m_nodes})};
    Map* m_current = &m_maps[0];
};
} // namespace Prefabs
