// The process life-cycle listener registry.
#include "application/PLMListenerRegistry.h"

namespace
{
class PLMHold
{
public:
    explicit PLMHold(fCriticalSection& lock) : m_lock(lock) { m_lock.Lock(); }
    ~PLMHold() { m_lock.Unlock(); }
    PLMHold(const PLMHold&) = delete;
    PLMHold& operator=(const PLMHold&) = delete;

private:
    fCriticalSection& m_lock;
};
} // namespace

void PLMEventRegistry::AddListener(PLMEventListener* listener)
{
    if (!listener)
        return;
    PLMHold hold(m_lock);
    m_listeners.PushBack(listener);
}

void PLMEventRegistry::RemoveListener(PLMEventListener* listener)
{
    PLMHold hold(m_lock);
    for (uint64_t i = 0; i < m_listeners.Count();)
    {
        if (m_listeners[i] == listener)
            m_listeners.Erase(i);
        else
            ++i;
    }
}

uint64_t PLMEventRegistry::ListenerCount()
{
    PLMHold hold(m_lock);
    return m_listeners.Count();
}

void PLMEventRegistry::SendSuspend(int32_t* deferral)
{
    PLMHold hold(m_lock);
    for (PLMEventListener* listener : m_listeners)
        listener->OnSuspend(deferral);
}

void PLMEventRegistry::Send(void (PLMEventListener::*event)())
{
    PLMHold hold(m_lock);
    for (PLMEventListener* listener : m_listeners)
        (listener->*event)();
}
