// Manual-reset event: the flag is changed under the mutex so that no waiter misses a Set.
#include "kestro/src/platform/PlatformManualEvent.h"

void PlatformManualEvent::Set()
{
    m_mutex.Lock();
    m_signalled.store(true, std::memory_order_release);
    m_cond.WakeAll();
    m_mutex.Unlock();
}

void PlatformManualEvent::Reset()
{
    m_mutex.Lock();
    m_signalled.store(false, std::memory_order_release);
    m_mutex.Unlock();
}

void PlatformManualEvent::Wait()
{
    if (IsSet())
        return;
    m_mutex.Lock();
    while (!m_signalled.load(std::memory_order_acquire))
        m_cond.Wait(m_mutex);
    m_mutex.Unlock();
}

bool PlatformManualEvent::WaitFor(uint32_t milliseconds)
{
    if (IsSet())
        return true;
    m_mutex.Lock();
    bool ok = true;
    while (ok && !m_signalled.load(std::memory_order_acquire))
        ok = m_cond.WaitFor(m_mutex, milliseconds);
    ok = m_signalled.load(std::memory_order_acquire);
    m_mutex.Unlock();
    return ok;
}
