// Reader/writer lock with random spin back-off between attempts.
#include "kestro/src/core/threads/fSpinReadWriteLock.h"

#include <cstdint>

namespace
{
// A per-thread generator for the back-off length; the C library's shared one would add a lock
// and disturb other users of its sequence.
uint32_t BackoffRounds()
{
    thread_local uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&state));
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (state & 15) + 1;
}
} // namespace

bool fSpinReadWriteLock::AcquireRead()
{
    for (;;)
    {
        m_lock.Lock();
        const bool in = m_writer == 0;
        if (in)
            ++m_readers;
        m_lock.Unlock();
        if (in)
            return true;
        fSpinBackoff(BackoffRounds());
    }
}

bool fSpinReadWriteLock::AcquireWrite()
{
    for (;;)
    {
        m_lock.Lock();
        const bool in = m_writer == 0 && m_readers == 0;
        if (in)
            m_writer = 1;
        m_lock.Unlock();
        if (in)
            return true;
        fSpinBackoff(BackoffRounds());
    }
}

void fSpinReadWriteLock::ReleaseRead()
{
    m_lock.Lock();
    --m_readers;
    m_lock.Unlock();
}

void fSpinReadWriteLock::ReleaseWrite()
{
    m_lock.Lock();
    m_writer = 0;
    m_lock.Unlock();
}
