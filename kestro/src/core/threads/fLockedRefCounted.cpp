// Release of lock-guarded reference counts.
#include "kestro/src/core/threads/fLockedRefCounted.h"

// Decides on a copy of the count, because DestroyAndFree may destroy m_lock itself.
int32_t fLockedRefCounted::Release()
{
    m_lock.Lock();
    const int32_t count = --m_refCount;
    m_lock.Unlock();
    if (count == 0)
        DestroyAndFree();
    return count;
}
