// fNetStunRequest: one STUN or TURN transaction's outcome, shared by the sender, the transaction
// table and the receiving side. Status and lifetime are atomics: the receiving side stores the
// nonce and lifetime before it publishes the status (release), readers load the status first.
#pragma once

#include "kestro/src/core/refcount/fSharedHandle.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/platform/PlatformManualEvent.h"

#include <atomic>
#include <cstdint>

class fNetStunRequest
{
public:
    enum Kind : uint8_t
    {
        kBinding,
        kRefresh,
        kChannelBind,
        kAllocate,
    };
    static constexpr uint32_t kSuccess = 0;
    static constexpr uint32_t kPending = 1;
    static constexpr uint32_t kTimedOut = 3;
    static constexpr uint32_t kStaleNonce = 438;

    explicit fNetStunRequest(Kind kind) : m_kind(kind) {}

    Kind GetKind() const { return m_kind; }
    uint32_t Status() const { return m_status.load(std::memory_order_acquire); }
    // Lifetime in seconds of a successful Refresh or Allocate.
    uint32_t Lifetime() const { return m_lifetime.load(std::memory_order_relaxed); }
    // The nonce a stale-nonce answer carried; read only once the status is no longer pending.
    const fStringA& Nonce() const { return m_nonce; }
    // The realm an unauthorised (401) answer named.
    const fStringA& Realm() const { return m_realm; }
    PlatformManualEvent& Event() { return m_event; }

    // The answer: the nonce and lifetime first, then the status, then the event.
    void Complete(uint32_t status, uint32_t lifetime, const fStringA& nonce, const fStringA& realm = fStringA());

private:
    Kind m_kind;
    std::atomic<uint32_t> m_status{kPending};
    std::atomic<uint32_t> m_lifetime{0};
    fStringA m_nonce;
    fStringA m_realm;
    PlatformManualEvent m_event;
};

using fNetStunRequestHandle = fSharedHandle<fNetStunRequest>;
