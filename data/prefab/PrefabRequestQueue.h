// One of the prefab manager's queues: a lock and two maps by entity id. Producers insert into the
// current map under the lock; processing swaps the filled map out under the lock, so producers wait
// only for the swap and queue into the other map while the taken one is walked in id order.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/threads/fReadWriteLock.h"

namespace Prefabs
{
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
    Map m_maps[2];
    Map* m_current = &m_maps[0];
};
} // namespace Prefabs
