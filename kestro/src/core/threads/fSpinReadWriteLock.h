// Reader/writer lock on the engine's recursive lock that never sleeps in the kernel for long:
// a thread that cannot enter lets go and spins a short random time. No writer preference.
#pragma once

#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class fSpinReadWriteLock
{
public:
    // Return true once inside (they do not return otherwise), for the caller's scope guard.
    bool AcquireRead();
    bool AcquireWrite();
    void ReleaseRead();
    void ReleaseWrite();

private:
    fCriticalSection m_lock;
    int32_t m_readers = 0;
    uint8_t m_writer = 0;
};
