// Completing a transaction: what the answer carried becomes visible with its status.
#include "network/fNetStunRequest.h"

void fNetStunRequest::Complete(uint32_t status, uint32_t lifetime, const fStringA& nonce, const fStringA& realm)
{
    m_nonce = nonce;
    m_realm = realm;
    m_lifetime.store(lifetime, std::memory_order_relaxed);
    m_status.store(status, std::memory_order_release);
    m_event.Set();
}
