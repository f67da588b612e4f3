// The global list-node pool behind every pool-sourced PooledList.
#include "kestro/src/core/containers/PooledList.h"

namespace
{
alignas(fLockFreePool) unsigned char g_listNodePoolStorage[sizeof(fLockFreePool)];
}

fLockFreePool& fListNodePool()
{
    static fLockFreePool* const s_pool =
        ::new (g_listNodePoolStorage) fLockFreePool(nullptr, kListNodePoolBlockSize, 64 * kListNodePoolBlockSize + 16);
    return *s_pool;
}

namespace
{
// Built by a static initialiser so that the pool joins the static-pool list (see fHashMap.cpp).
[[maybe_unused]] fLockFreePool& s_listNodePoolBuiltEarly = fListNodePool();
}
