// Frame listener hub: switch events from state bit 0, delayed events after a second.
#include "application/FrameListenerHub.h"

// Passes events to the registered listeners synchronously, in array order. SetPending only stores
// a value; a later FrameStep sends it.
void FrameListenerHub::UnregisterListener(OSEventListener* listener)
{
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
    {
        if (m_listeners[i] == listener)
        {
            // Drops one entry per call: a listener registered twice stays registered once.
            m_listeners.Erase(i);
            return;
        }
    }
}

void FrameListenerHub::SetPending(uint64_t value)
{
    m_pending = true;
    m_pendingValue = value;
}

void FrameListenerHub::FrameStep(float step)
{
    if (!m_pending)
        return;
    // Tested before this step is added: from zero, steps of 0.5 send on the fourth call.
    if (m_accumulated > 1.0f)
    {
        Send(DelayedEvent(m_pendingValue));
        m_pendingValue = 0;
        m_pending = false;
    }
    m_accumulated += step;
}

void FrameListenerHub::Send(const OSEvent& event)
{
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        m_listeners[i]->OnOSEvent(event);
}
