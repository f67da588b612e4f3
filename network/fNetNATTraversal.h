// fNetNATTraversal: one attempt to reach a remote peer that the rendezvous server introduced,
// from gathering candidates to a selected pair or a failure. Every operation holds the session's
// recursive lock; callbacks run after SetState has left it (its callers may still hold it).
// State 12 (finished) is final.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/refcount/fSharedHandle.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "network/fNetCandidate.h"

#include <cstdint>

class fNetNATTraversal;
class fNetRelayChannels;
class fNetStunRequest;

class fNetNATTraversalCallbacks
{
public:
    virtual ~fNetNATTraversalCallbacks() = default;
    // The session entered state 5.
    virtual void NeedTurnCredentials(fNetNATTraversal& session) = 0;
    // The session entered state 12 with result 1 (success, pair set) or 3 (failure).
    virtual void Finished(fNetNATTraversal& session, uint32_t result, const fNetCandidatePair& pair) = 0;
};

// A pair still to check: the remote candidate, the check's request (empty when made) and a mark.
struct fNetCandidateCheck
{
    fNetCandidate remote;
    fSharedHandle<fNetStunRequest> request;
    uint8_t mark = 0;
};

class fNetNATTraversal
{
public:
    enum State : uint32_t
    {
        State_Inactive = 0,
        State_GatheringHostCandidates,
        State_GatheringServerReflexiveCandidates,
        State_WaitingForRemoteCandidates,
        State_EstablishingConnection,
        State_WaitingForTurnCredentials,
        State_GatheringRelayCandidates,
        State_WaitingForRemoteRelayCandidates,
        State_BindingChannels,
        State_WaitingForEstablishRelayConnection,
        State_EstablishingRelayConnection,
        State_WaitingForFinish,
        State_Finished,
    };
    static constexpr uint8_t kSkipHostCandidates = 0x01;
    static constexpr uint8_t kSkipServerReflexive = 0x04;
    static constexpr uint8_t kNoRelay = 0x10;
    static constexpr uint8_t kNoDirectAttempt = 0x20;
    static constexpr uint32_t kResultNone = 0;
    static constexpr uint32_t kResultSuccess = 1;
    static constexpr uint32_t kResultFailure = 3;

    fNetNATTraversal(uint32_t remotePeerId, uint8_t options, fNetRelayChannels* relay,
                     fNetNATTraversalCallbacks* callbacks);
    fNetNATTraversal(const fNetNATTraversal&) = delete;
    fNetNATTraversal& operator=(const fNetNATTraversal&) = delete;

    static const char* StateName(uint32_t state);

    uint32_t RemotePeerId() const { return m_remotePeerId; }
    uint8_t Options() const { return m_options; }
    uint32_t GetState();
    uint32_t Result();
    fNetCandidatePair SelectedPair();

    // The state the session should move to now.
    uint32_t NextState();
    void SetState(uint32_t state);

    // Candidates the local gathering found.
    void AddLocalCandidate(const fNetCandidate& candidate);
    void OnRemoteCandidates(const fArray<fNetCandidate>& candidates);
    void OnRelayCandidatesReady();
    // Stored once; false (and nothing kept) when a relay list was stored before.
    bool SetRelayList(const fArray<fNetCandidate>& candidates);
    bool HasRelayList();
    void Succeed(const fNetCandidatePair& pair);
    void Fail();

    // Copies for callers outside the lock (tests, log lines).
    fArray<fNetCandidateCheck> Checks();
    fArray<fNetCandidate> RelayList();
    uint64_t NextCheckIndex();

private:
    void ReleaseChannelsExcept(const fNetCandidate* keep);

    fCriticalSection m_lock;
    uint32_t m_remotePeerId;
    uint8_t m_options;
    fNetRelayChannels* m_relay;
    fNetNATTraversalCallbacks* m_callbacks;
    uint32_t m_state = State_Inactive;
    fArray<fNetCandidate> m_localCandidates;
    fArray<fNetCandidate> m_remoteCandidates;
    fArray<fNetCandidateCheck> m_checks;
    uint64_t m_nextCheck = 0;
    uint32_t m_result = kResultNone;
    fNetCandidatePair m_selected;
    fArray<fNetCandidate> m_relayList;
    bool m_hasRelayList = false;
};

using fNetNATTraversalHandle = fSharedHandle<fNetNATTraversal>;
