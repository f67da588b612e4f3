// The global list-node pool behind every pool-sourced PooledList.
#include "kestro/src/core/containers/PooledList.h"

namespace
{
alignas(fLockFreePool) unsigned char g_listNodePoolStorage[sizeof(fLockFreePool)];
}

fLockFreePool& fListNodePool()
{
    // On the static-pool list however late it is built, so its chunks leave the engine heap at the
    // engine shutdown.
    static fLockFreePool* const s_pool = [] {
        auto* pool = ::new (g_listNodePoolStorage)
            fLockFreePool(nullptr, kListNodePoolBlockSize, 64 * kListNodePoolBlockSize + 16);
        pool->Enlist();
        return pool;
    }();
    return *s_pool;
}

