// Application state publication in listener order, one bit at a time.
#include "application/AppStateBroadcaster.h"

// Keeps the listener list and turns three flags into notifications. Publish compares the packed
// word with the last one, tells every listener of the whole change, then has Broadcast announce
// each changed bit.
void AppStateBroadcaster::Remove(FrameListener* listener)
{
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
    {
        if (m_listeners[i] == listener)
        {
            // Only the first match goes, so a listener added twice needs two removals.
            m_listeners.Erase(i);
            return;
        }
    }
}

void AppStateBroadcaster::Publish(bool bit0, bool bit1, bool bit2)
{
    const uint32_t word = (bit0 ? 1u : 0u) | (bit2 ? 4u : 0u) | (bit1 ? 2u : 0u);
    const uint32_t previous = m_published;
    if (word == previous)
        return;
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        m_listeners[i]->OnAppStateChanged(word, previous);
    Broadcast(word ^ previous, 1u, &FrameListener::OnBit0On, &FrameListener::OnBit0Off);
    Broadcast(word ^ previous, 4u, &FrameListener::OnBit2On, &FrameListener::OnBit2Off);
    Broadcast(word ^ previous, 2u, &FrameListener::OnBit1On, &FrameListener::OnBit1Off);
    // Stored last, because Broadcast works out the new state from the old word.
    m_published = word;
}

void AppStateBroadcaster::Broadcast(uint32_t changed, uint32_t mask, void (FrameListener::*on)(),
                                    void (FrameListener::*off)())
{
    if (!(changed & mask))
        return;
    // With 1 published and 5 changed, 1 ^ 5 is 4: bit 2 is now on and bit 0 off.
    const bool nowOn = (m_published ^ changed) & mask;
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        (m_listeners[i]->*(nowOn ? on : off))();
}
