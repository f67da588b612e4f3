// The global list-node pool behind every pool-sourced PooledList.
#include "kestro/src/core/containers/PooledList.h"

namespace
{
alignas(fSharedNodePool) unsigned char g_listNodePoolStorage[sizeof(fSharedNodePool)];
}

fSharedNodePool& fListNodePool()
{
    static fSharedNodePool* const s_pool = ::new (g_listNodePoolStorage) fSharedNodePool(kListNodePoolBlockSize);
    return *s_pool;
}

