// Application listener lists.
#include "kestro/src/core/utilities/fAppListenerLists.h"

// Keeps two lists of raw listener pointers and calls them in stored order, timed listeners newest
// first and state listeners in the order added. SetPending arms a notification that Advance
// delivers once, while Notify turns changed state bits into flag callbacks. The lists do not free
// their listeners, so a listener must be removed before it is deleted.
void fTimedListenerList::Add(fTimedListener* listener)
{
    m_listeners.Insert(0, listener);
}

void fTimedListenerList::Remove(fTimedListener* listener)
{
    // Runs backwards so that Erase does not shift entries still to be checked.
    for (uint64_t i = m_listeners.Count(); i-- > 0;)
        if (m_listeners[i] == listener)
            m_listeners.Erase(i);
}

void fTimedListenerList::SetPending(const void* argument, float accumulated)
{
    m_pending = true;
    m_argument = argument;
    m_accumulated = accumulated;
}

void fTimedListenerList::Advance(float frameTime)
{
    if (!m_pending)
        return;
    // Tested before this frame's time is added: from 0 with frames of 0.6, the third call sees 1.2
    // and notifies.
    if (m_accumulated > 1.0f)
    {
        for (fTimedListener* l : m_listeners)
            l->Notify(m_argument);
        m_pending = false;
        m_argument = nullptr;
    }
    m_accumulated += frameTime;
}

void fTimedListenerList::NotifyFlag(bool on)
{
    const uint32_t value = on ? 1 : 0;
    for (fTimedListener* l : m_listeners)
        l->Notify(&value);
}

void fStateListenerList::Add(fStateListener* listener)
{
    m_listeners.PushBack(listener);
}

void fStateListenerList::Remove(fStateListener* listener)
{
    for (uint64_t i = m_listeners.Count(); i-- > 0;)
        if (m_listeners[i] == listener)
            m_listeners.Erase(i);
}

void fStateListenerList::Notify(uint32_t newState, uint32_t oldState)
{
    for (fStateListener* l : m_listeners)
        l->OnStateChanged(newState, oldState);
    const auto edges = [&](uint32_t flag, void (fStateListener::*on)(), void (fStateListener::*off)()) {
        const bool now = (newState & flag) != 0, before = (oldState & flag) != 0;
        if (now == before)
            return;
        for (fStateListener* l : m_listeners)
            (l->*(now ? on : off))();
    };
    // Going from 1 to 6 calls OnFlag1Off, OnFlag4On and OnFlag2On, after OnStateChanged has
    // reached the whole list.
    edges(1, &fStateListener::OnFlag1On, &fStateListener::OnFlag1Off);
    edges(4, &fStateListener::OnFlag4On, &fStateListener::OnFlag4Off);
    edges(2, &fStateListener::OnFlag2On, &fStateListener::OnFlag2Off);
}
