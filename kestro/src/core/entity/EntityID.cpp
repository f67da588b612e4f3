// Entity id counter: a compare-and-swap loop with back-off, so concurrent creations get distinct ids.
#include "kestro/src/core/entity/EntityID.h"

#include "kestro/src/core/threads/fCriticalSection.h"

EntityID Entity::TakeNewEntityID(std::atomic<uint64_t>& counter)
{
    uint64_t v = counter.load(std::memory_order_relaxed);
    while (!counter.compare_exchange_weak(v, v + 1, std::memory_order_relaxed))
        fSpinBackoff(32);
    return v;
}
