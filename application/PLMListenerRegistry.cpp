// The process life-cycle listener registry.
#include "application/PLMListenerRegistry.h"

// Keeps the listeners in an array and calls them in turn, holding one lock for each whole
// operation, so no other thread can change the array during a send. A null listener is ignored.
void PLMEventRegistry::AddListener(PLMEventListener* listener)
{
    if (!listener)
        return;
    fScopedLock hold(m_lock);
    m_listeners.PushBack(listener);
}

void PLMEventRegistry::RemoveListener(PLMEventListener* listener)
{
    fScopedLock hold(m_lock);
    for (uint64_t i = 0; i < m_listeners.Count();)
    {
        // After an erase another element sits at i, so i advances only otherwise; a listener added
        // twice is removed twice.
        if (m_listeners[i] == listener)
            m_listeners.Erase(i);
        else
            ++i;
    }
}

uint64_t PLMEventRegistry::ListenerCount()
{
    fScopedLock hold(m_lock);
    return m_listeners.Count();
}

void PLMEventRegistry::SendSuspend(int32_t* deferral)
{
    fScopedLock hold(m_lock);
    for (PLMEventListener* listener : m_listeners)
        listener->OnSuspend(deferral);
}

void PLMEventRegistry::Send(void (PLMEventListener::*event)())
{
    fScopedLock hold(m_lock);
    for (PLMEventListener* listener : m_listeners)
        (listener->*event)();
}
