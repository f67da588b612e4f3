// fNetRendezvousLink: the UDP conversation with one rendezvous server: the session id and its
// keep-alives, the server's peer list, and the datagrams that drive the current NAT traversal
// session. Runs on the frame thread; reads at most one datagram per update and never blocks.
// Only datagrams from the server's own address are read.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "network/fNetAddress.h"
#include "network/fNetCore.h"
#include "network/fNetNATTraversal.h"
#include "network/fNetPeerInfo.h"
#include "network/fNetRendezvousUpkeep.h"

#include <cstdint>

class fNetNATTraversalFactory;
class fNetStunClient;
class fNetWireReader;

class fNetRendezvousLink
{
public:
    static constexpr uint32_t kMagic = 0xFF10BB13u;
    static constexpr uint32_t kMaxDatagram = 1472;
    static constexpr uint32_t kNoSession = 0xFFFFFFFFu;
    static constexpr int64_t kKeepAliveNs = 5'000'000'000;

    using ClockFunction = int64_t (*)();

    // The link owns the socket (non-blocking UDP, bound by the creator) from here on.
    fNetRendezvousLink(fNetSocket socket, const fNetAddress& server, fNetNATTraversalFactory* factory);
    ~fNetRendezvousLink();
    fNetRendezvousLink(const fNetRendezvousLink&) = delete;
    fNetRendezvousLink& operator=(const fNetRendezvousLink&) = delete;

    // The STUN time-outs and TURN upkeep run first in each update when set (not owned).
    void SetUpkeep(fNetRendezvousUpkeep* upkeep) { m_upkeep = upkeep; }
    // STUN and TURN answers that arrive on the link's socket go to this client (not owned); they
    // are told from rendezvous datagrams by the STUN magic cookie and matched by transaction id.
    void SetStunClient(fNetStunClient* client) { m_stun = client; }
    // The clock of keep-alives (fGetTimeSinceStartNs unless a test drives its own).
    void SetClock(ClockFunction clock) { m_clock = clock; }

    void Update();
    // Handles one datagram as if it had been received from source (the receive step's second half).
    void HandleDatagram(const fNetAddress& source, const uint8_t* bytes, uint32_t length);

    uint32_t SessionId() const { return m_sessionId; }
    uint32_t PeerSequence() const { return m_peerSequence; }
    const fHashMap<uint32_t, fNetPeerInfo>& Peers() const { return m_peers; }
    const fNetNATTraversalHandle& CurrentSession() const { return m_session; }
    int64_t NextKeepAliveNs() const { return m_nextKeepAliveNs; }
    fNetSocket Socket() const { return m_socket; }
    // Datagrams read and those ignored (wrong source, magic, kind or a field past the end).
    uint64_t DatagramsRead() const { return m_datagramsRead; }
    uint64_t DatagramsIgnored() const { return m_datagramsIgnored; }

private:
    bool ReadPeerList(fNetWireReader& reader);
    bool ReadCandidates(fNetWireReader& reader, fArray<fNetCandidate>* out);
    bool SessionMatches(uint32_t remotePeerId) const;
    void ReceiveOne();
    void SendKeepAlive(int64_t now);

    fNetSocket m_socket;
    fNetAddress m_server;
    fNetNATTraversalFactory* m_factory;
    fNetRendezvousUpkeep* m_upkeep = nullptr;
    fNetStunClient* m_stun = nullptr;
    ClockFunction m_clock;
    uint32_t m_sessionId = kNoSession;
    int64_t m_nextKeepAliveNs = 0;
    uint32_t m_peerSequence = 0;
    fHashMap<uint32_t, fNetPeerInfo> m_peers;
    fNetNATTraversalHandle m_session;
    uint64_t m_datagramsRead = 0;
    uint64_t m_datagramsIgnored = 0;
};
