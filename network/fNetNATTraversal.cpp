// The NAT traversal session's states and the operations the rendezvous server's datagrams drive.
// Channels are released with the session's lock held (session, then allocation).
#include "network/fNetNATTraversal.h"

#include "kestro/src/core/log/fLog.h"
#include "network/fNetRelayChannels.h"

KESTRO_LOG_CHANNEL(g_logNetNATTraversal, "fNetNATTraversal");

fNetNATTraversal::fNetNATTraversal(uint32_t remotePeerId, uint8_t options, fNetRelayChannels* relay,
                                   fNetNATTraversalCallbacks* callbacks)
    : m_remotePeerId(remotePeerId), m_options(options), m_relay(relay), m_callbacks(callbacks)
{
}

const char* fNetNATTraversal::StateName(uint32_t state)
{
    static const char* const kNames[] = {
        "State_Inactive",
        "State_GatheringHostCandidates",
        "State_GatheringServerReflexiveCandidates",
        "State_WaitingForRemoteCandidates",
        "State_EstablishingConnection",
        "State_WaitingForTurnCredentials",
        "State_GatheringRelayCandidates",
        "State_WaitingForRemoteRelayCandidates",
        "State_BindingChannels",
        "State_WaitingForEstablishRelayConnection",
        "State_EstablishingRelayConnection",
        "State_WaitingForFinish",
        "State_Finished",
    };
    return state <= State_Finished ? kNames[state] : "State_Unknown";
}

uint32_t fNetNATTraversal::GetState()
{
    fScopedLock hold(m_lock);
    return m_state;
}

uint32_t fNetNATTraversal::Result()
{
    fScopedLock hold(m_lock);
    return m_result;
}

fNetCandidatePair fNetNATTraversal::SelectedPair()
{
    fScopedLock hold(m_lock);
    return m_selected;
}

uint32_t fNetNATTraversal::NextState()
{
    fScopedLock hold(m_lock);
    if (m_state == State_Finished)
        return State_Finished;
    // Each gathering or waiting step is skipped when its option says so; every other state
    // leads to the one after it.
    uint32_t t = m_state + 1;
    for (;;)
    {
        if (t == State_GatheringHostCandidates)
        {
            if (!(m_options & kSkipHostCandidates))
                return t;
            t = State_GatheringServerReflexiveCandidates;
        }
        else if (t == State_GatheringServerReflexiveCandidates)
        {
            if (!(m_options & kSkipServerReflexive))
                return t;
            t = State_WaitingForRemoteCandidates;
        }
        else if (t == State_WaitingForRemoteCandidates)
        {
            if (!m_localCandidates.IsEmpty() && !(m_options & kNoDirectAttempt))
                return t;
            t = State_WaitingForTurnCredentials;
        }
        else if (t == State_WaitingForTurnCredentials)
            return (m_options & kNoRelay) ? State_Finished : State_WaitingForTurnCredentials;
        else
            return t;
    }
}

void fNetNATTraversal::SetState(uint32_t state)
{
    m_lock.Lock();
    if (m_state == state || m_state == State_Finished)
    {
        m_lock.Unlock();
        return;
    }
    m_state = state;
    const uint32_t result = m_result;
    const fNetCandidatePair pair = m_selected;
    m_lock.Unlock();

    fLogInfo(g_logNetNATTraversal, "fNetNATTraversal", "New state: %s", StateName(state));
    if (!m_callbacks)
        return;
    if (state == State_WaitingForTurnCredentials)
        m_callbacks->NeedTurnCredentials(*this);
    else if (state == State_Finished)
        m_callbacks->Finished(*this, result, pair);
}

void fNetNATTraversal::AddLocalCandidate(const fNetCandidate& candidate)
{
    fScopedLock hold(m_lock);
    m_localCandidates.PushBack(candidate);
}

void fNetNATTraversal::OnRemoteCandidates(const fArray<fNetCandidate>& candidates)
{
    fScopedLock hold(m_lock);
    m_remoteCandidates = candidates;
    m_nextCheck = 0;
    m_checks.Clear();
    // Every remote candidate is checked twice, the whole list once and then again.
    for (int pass = 0; pass < 2; ++pass)
        for (const fNetCandidate& remote : m_remoteCandidates)
            m_checks.PushBack(fNetCandidateCheck{remote, {}, 1});
    SetState(NextState());
}

void fNetNATTraversal::OnRelayCandidatesReady()
{
    fScopedLock hold(m_lock);
    m_nextCheck = 0;
    m_checks.Clear();
    // Relay candidates lead each pass, marked; then every remote candidate unmarked.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const fNetCandidate& remote : m_remoteCandidates)
            if (remote.type == fNetCandidate::kRelay)
                m_checks.PushBack(fNetCandidateCheck{remote, {}, 1});
        for (const fNetCandidate& remote : m_remoteCandidates)
            m_checks.PushBack(fNetCandidateCheck{remote, {}, 0});
    }
    SetState(NextState());
}

bool fNetNATTraversal::SetRelayList(const fArray<fNetCandidate>& candidates)
{
    fScopedLock hold(m_lock);
    if (m_hasRelayList)
        return false;
    m_relayList = candidates;
    m_hasRelayList = true;
    return true;
}

bool fNetNATTraversal::HasRelayList()
{
    fScopedLock hold(m_lock);
    return m_hasRelayList;
}

void fNetNATTraversal::ReleaseChannelsExcept(const fNetCandidate* keep)
{
    if (!m_relay)
        return;
    for (const fNetCandidate& remote : m_remoteCandidates)
    {
        if (keep && remote.type == keep->type && remote.address == keep->address)
            continue;
        m_relay->UnbindChannel(remote.address);
    }
}

void fNetNATTraversal::Succeed(const fNetCandidatePair& pair)
{
    fScopedLock hold(m_lock);
    if (m_state == State_Finished)
        return;
    // Over a relay the channel to the chosen peer stays bound; a direct pair needs none.
    ReleaseChannelsExcept(pair.local.type == fNetCandidate::kRelay ? &pair.remote : nullptr);
    m_selected = pair;
    const fStringA local = fNetAddress::ToString(pair.local.address);
    const fStringA remote = fNetAddress::ToString(pair.remote.address);
    fLogInfo(g_logNetNATTraversal, "fNetNATTraversal", "Valid candidate pair found: (%s|%s) -> (%s|%s)",
             fNetCandidate::TypeName(pair.local.type), local.CStr(), fNetCandidate::TypeName(pair.remote.type),
             remote.CStr());
    m_result = kResultSuccess;
    SetState(State_Finished);
}

void fNetNATTraversal::Fail()
{
    fScopedLock hold(m_lock);
    if (m_state == State_Finished)
        return;
    ReleaseChannelsExcept(nullptr);
    m_result = kResultFailure;
    SetState(State_Finished);
}

fArray<fNetCandidateCheck> fNetNATTraversal::Checks()
{
    fScopedLock hold(m_lock);
    return m_checks;
}

fArray<fNetCandidate> fNetNATTraversal::RelayList()
{
    fScopedLock hold(m_lock);
    return m_relayList;
}

uint64_t fNetNATTraversal::NextCheckIndex()
{
    fScopedLock hold(m_lock);
    return m_nextCheck;
}
