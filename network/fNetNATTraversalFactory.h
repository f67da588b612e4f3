// fNetNATTraversalFactory: makes the NAT traversal sessions of one rendezvous link, each with the
// factory's relay channels and callbacks, and keeps them until they are finished and collected.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "network/fNetNATTraversal.h"

#include <cstdint>

class fNetNATTraversalFactory
{
public:
    fNetNATTraversalFactory(fNetRelayChannels* relay, fNetNATTraversalCallbacks* callbacks)
        : m_relay(relay), m_callbacks(callbacks)
    {
    }

    // A session in state 0, appended to the list; empty without memory.
    fNetNATTraversalHandle Create(uint32_t remotePeerId, uint8_t options);
    // Forgets every finished session (a holder elsewhere keeps its own).
    void RemoveFinished();
    uint64_t SessionCount();

private:
    fCriticalSection m_lock;
    fNetRelayChannels* m_relay;
    fNetNATTraversalCallbacks* m_callbacks;
    fArray<fNetNATTraversalHandle> m_sessions;
};
