// fNetTurnAllocation: the upkeep of one TURN allocation: a Binding every 15 s to keep the NAT
// mapping, a Refresh before the lifetime ends, and a ChannelBind every 540 s per bound channel; a
// released channel's number stays out of use for 300 s. Guarded by the allocation's lock, taken
// around the upkeep and by UnbindChannel (after a session's, before the STUN client's).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "network/fNetAddress.h"
#include "network/fNetRelayChannels.h"
#include "network/fNetRendezvousUpkeep.h"
#include "network/fNetStunRequest.h"
#include "network/fNetTurnCredentials.h"

#include <cstdint>

class fNetStunClient;

class fNetTurnAllocation : public fNetRelayChannels, public fNetRendezvousUpkeep
{
public:
    // Allocation states: none yet, an Allocate under way, allocated, refused by the server.
    static constexpr uint32_t kUnallocated = 0;
    static constexpr uint32_t kAllocating = 1;
    static constexpr uint32_t kAllocated = 4;
    static constexpr uint32_t kRefused = 5;
    static constexpr uint32_t kChannelBound = 2;
    static constexpr uint32_t kChannelReleased = 0;
    static constexpr int64_t kBindingIntervalNs = 15'000'000'000;
    static constexpr int64_t kChannelRefreshNs = 540'000'000'000;
    static constexpr int64_t kChannelQuarantineNs = 300'000'000'000;

    struct Channel
    {
        fNetAddress peer;
        uint16_t number = 0;
        uint32_t state = kChannelBound;
        int64_t timeNs = 0;
        fNetStunRequestHandle pending;
    };

    fNetTurnAllocation(fNetStunClient* client, const fNetAddress& server, const fNetTurnCredentials& credentials);

    void SetState(uint32_t state);
    uint32_t State();
    // The channel numbers that may be bound (0x4000 to 0x7FFF).
    void AddFreeChannelNumber(uint16_t number);
    // Binds a free number to the peer; its first ChannelBind goes at the next upkeep. 0 when no
    // number is free or the peer has a channel already.
    uint16_t BindChannel(const fNetAddress& peer);

    // The link's per-frame step: time-outs, then the Allocate until allocated, then (while
    // allocated) requests and channels.
    void RunUpkeep() override;
    // Sends the Allocate (first without credentials; the server's 401 gives realm and nonce) and
    // takes its answer; a 401 to an Allocate with credentials refuses the allocation.
    void UpkeepAllocate();
    void UpkeepRequests();
    void UpkeepChannels();
    void UnbindChannel(const fNetAddress& peer) override;

    // Copies for tests and log lines.
    fNetTurnCredentials Credentials();
    int64_t NextRefreshNs();
    int64_t NextBindingNs();
    fArray<Channel> Channels();
    fArray<uint16_t> FreeChannelNumbers();

private:
    Channel* FindChannel(const fNetAddress& peer);

    fCriticalSection m_lock;
    fNetStunClient* m_client;
    fNetAddress m_server;
    fNetTurnCredentials m_credentials;
    uint32_t m_state = 0;
    int64_t m_nextRefreshNs = 0;
    fNetStunRequestHandle m_refresh;
    int64_t m_nextBindingNs = 0;
    fNetStunRequestHandle m_binding;
    fNetStunRequestHandle m_allocate;
    bool m_allocateSigned = false;
    fArray<uint16_t> m_freeNumbers;
    // Few channels are bound at a time; a peer is found by address equality.
    fArray<Channel> m_channels;
};
