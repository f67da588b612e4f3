// Session creation and collection under the factory's lock.
#include "network/fNetNATTraversalFactory.h"

fNetNATTraversalHandle fNetNATTraversalFactory::Create(uint32_t remotePeerId, uint8_t options)
{
    fNetNATTraversalHandle session =
        fNetNATTraversalHandle::MakeInPlace(remotePeerId, options, m_relay, m_callbacks);
    if (!session)
        return session;
    m_lock.Lock();
    m_sessions.PushBack(session);
    m_lock.Unlock();
    return session;
}

void fNetNATTraversalFactory::RemoveFinished()
{
    m_lock.Lock();
    for (uint64_t i = m_sessions.Count(); i-- > 0;)
        if (m_sessions[i]->GetState() == fNetNATTraversal::State_Finished)
            m_sessions.Erase(&m_sessions[i], &m_sessions[i] + 1);
    m_lock.Unlock();
}

uint64_t fNetNATTraversalFactory::SessionCount()
{
    m_lock.Lock();
    const uint64_t count = m_sessions.Count();
    m_lock.Unlock();
    return count;
}
