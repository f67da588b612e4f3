// A reference-counted object whose count is guarded by its own recursive lock (resource system
// objects). The release that brings the count to 0 destroys the object after leaving the lock.
#pragma once

#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class fLockedRefCounted
{
public:
    fLockedRefCounted() = default;
    virtual ~fLockedRefCounted() = default;
    fLockedRefCounted(const fLockedRefCounted&) = delete;
    fLockedRefCounted& operator=(const fLockedRefCounted&) = delete;

    int32_t AddRef()
    {
        fScopedLock hold(m_lock);
        return ++m_refCount;
    }
    // Returns the new count; at 0 the object is gone.
    int32_t Release();
    fCriticalSection& Lock() { return m_lock; }

protected:
    // Deleting destruction; objects not made with plain new override this.
    virtual void DestroyAndFree() { delete this; }

private:
    int32_t m_refCount = 1;
    fCriticalSection m_lock;
};
