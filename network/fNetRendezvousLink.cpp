// The rendezvous datagrams: a fixed 7-byte head, then the kind's payload, little-endian. Every
// count and string length is checked against the bytes left; a datagram that runs past its end,
// or that comes from anywhere but the server, changes nothing.
#include "network/fNetRendezvousLink.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/time/fTime.h"
#include "network/fNetError.h"
#include "network/fNetNATTraversalFactory.h"
#include "network/fNetStunClient.h"
#include "network/fNetStunMessage.h"
#include "network/fNetWireReader.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace
{
// A string's bytes: a 16-bit length, or 0xFFFF and a 32-bit one.
const uint8_t* RendezvousReadString(fNetWireReader& reader, uint32_t* length)
{
    uint32_t n = reader.U16();
    if (n == 0xFFFF)
        n = reader.U32();
    *length = n;
    // The length comes straight from the datagram, so callers must test Ok() before they use the
    // pointer.
    return reader.Bytes(n);
}

// An address string into *out; a text that does not parse leaves *out as it was.
bool RendezvousReadAddress(fNetWireReader& reader, fNetAddress* out)
{
    uint32_t length = 0;
    const uint8_t* text = RendezvousReadString(reader, &length);
    if (!reader.Ok())
        return false;
    // An overlong text is skipped, but its bytes have already been consumed, so the reader stands
    // at the next field either way. The limit also bounds the copy into the buffer.
    if (length <= fNetAddress::kMaxTextLength)
    {
        char buffer[fNetAddress::kMaxTextLength + 1];
        std::memcpy(buffer, text, length);
        buffer[length] = 0;
        bool ok = false;
        const fNetAddress parsed = fNetAddress::Parse(buffer, &ok);
        if (ok)
            *out = parsed;
    }
    // True means that the reader is still in step, not that the address parsed.
    return true;
}
} // namespace

fNetRendezvousLink::fNetRendezvousLink(fNetSocket socket, const fNetAddress& server, fNetNATTraversalFactory* factory)
    : m_socket(socket), m_server(server), m_factory(factory), m_clock(&fGetTimeSinceStartNs)
{
}

fNetRendezvousLink::~fNetRendezvousLink()
{
    if (m_socket != kInvalidNetSocket)
        fNetCore::CloseSocket(m_socket);
}

void fNetRendezvousLink::Update()
{
    if (m_upkeep)
        m_upkeep->RunUpkeep();
    ReceiveOne();
    // The clock is read after the receive step. A session id that has just arrived gets its first
    // keep-alive in this same update, because the next time starts at 0.
    const int64_t now = m_clock();
    if (m_sessionId != kNoSession && m_nextKeepAliveNs < now)
        SendKeepAlive(now);
    if (m_session && m_session->GetState() == fNetNATTraversal::State_Finished)
    {
        // The link lets go of its own handle before the factory clears out finished sessions. An
        // empty handle also lets a later kind 9 datagram start a new session.
        m_session = fNetNATTraversalHandle();
        if (m_factory)
            m_factory->RemoveFinished();
    }
}

void fNetRendezvousLink::ReceiveOne()
{
    if (m_socket == kInvalidNetSocket)
        return;
    alignas(8) uint8_t buffer[kMaxDatagram];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC gives the datagram's real length: one cut by the buffer is dropped unread.
    const ssize_t received = ::recvfrom(m_socket, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0)
    {
        // The error is fetched before any other call can change it. Having nothing to read is the
        // normal case for a socket polled each frame, so neither that nor a reset is logged.
        const int32_t error = fNetError::Last();
        if (error != fNetError::kWouldBlock && error != fNetError::kConnectionReset)
            fNetCore::LastErrorText("recvfrom");
        return;
    }
    // A 1500-byte datagram reports 1500 here although only 1472 bytes were stored. It counts as
    // ignored but not as read, since HandleDatagram never sees it.
    if (static_cast<size_t>(received) > sizeof buffer)
    {
        ++m_datagramsIgnored;
        return;
    }
    // A STUN message: 0 in its top two bits and the cookie at byte 4 (big-endian).
    if (m_stun && received >= 20 && (buffer[0] & 0xC0) == 0 && buffer[4] == 0x21 && buffer[5] == 0x12 &&
        buffer[6] == 0xA4 && buffer[7] == 0x42)
    {
        // A rendezvous datagram starts with byte 0x13, which passes the top-bit test too; its zero
        // bytes at 4 and 5 are what keep it out of this branch. STUN answers skip the server
        // address check below and both datagram counters.
        m_stun->HandleAnswer(buffer, static_cast<uint32_t>(received));
        return;
    }
    HandleDatagram(fNetAddress::FromNative(reinterpret_cast<const sockaddr*>(&from), fromLength), buffer,
                   static_cast<uint32_t>(received));
}

bool fNetRendezvousLink::SessionMatches(uint32_t remotePeerId) const
{
    // False without a session, so callers may use m_session directly after a true result.
    return m_session && m_session->RemotePeerId() == remotePeerId;
}

bool fNetRendezvousLink::ReadCandidates(fNetWireReader& reader, fArray<fNetCandidate>* out)
{
    const uint32_t count = reader.U32();
    // A candidate takes at least its type byte and a string length.
    if (!reader.Ok() || count > reader.Left() / 3)
        return false;
    // The count was checked against the bytes left, so a datagram cannot ask for a huge
    // reservation: with 30 bytes left, more than 10 candidates are refused.
    out->Reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        fNetCandidate candidate;
        candidate.type = reader.U8();
        if (!RendezvousReadAddress(reader, &candidate.address))
            return false;
        // A candidate whose address text did not parse is still added, with its default address.
        out->PushBack(candidate);
    }
    return reader.Ok();
}

bool fNetRendezvousLink::ReadPeerList(fNetWireReader& reader)
{
    const uint32_t sequence = reader.U32();
    const uint32_t count = reader.U32();
    // An entry takes at least 4 + 1 + 4 + 2 bytes.
    if (!reader.Ok() || count > reader.Left() / 11)
        return false;
    // The list is built aside, so an entry that fails halfway leaves the current peers untouched.
    fHashMap<uint32_t, fNetPeerInfo> peers;
    for (uint32_t i = 0; i < count; ++i)
    {
        fNetPeerInfo info;
        info.peerId = reader.U32();
        info.peerKind = reader.U8();
        const uint32_t addressCount = reader.U32();
        // Each address needs at least its 2-byte length, which bounds the loop before it starts.
        if (!reader.Ok() || addressCount > reader.Left() / 2)
            return false;
        for (uint32_t a = 0; a < addressCount; ++a)
        {
            fNetAddress address;
            if (!RendezvousReadAddress(reader, &address))
                return false;
            info.addresses.PushBack(address);
        }
        uint32_t nameLength = 0;
        const uint8_t* name = RendezvousReadString(reader, &nameLength);
        if (!reader.Ok())
            return false;
        info.name = fStringA::FromChars(reinterpret_cast<const char*>(name), nameLength);
        // When a peer id occurs twice in one list, the later entry wins.
        peers[info.peerId] = info;
    }
    // UDP can repeat or reorder datagrams, so a list that is not newer is dropped but still counts
    // as handled. As the stored sequence starts at 0, a list numbered 0 is never taken. A
    // malformed list has already returned false, whatever its sequence.
    if (sequence <= m_peerSequence)
        return true;
    // The new list replaces the old one as a whole, so peers missing from it disappear.
    m_peers.Clear();
    for (auto it = peers.begin(); it != peers.end(); ++it)
        m_peers[(*it).Key()] = (*it).Value();
    m_peerSequence = sequence;
    return true;
}

void fNetRendezvousLink::HandleDatagram(const fNetAddress& source, const uint8_t* bytes, uint32_t length)
{
    // Counted before the checks, so rejected datagrams are included.
    ++m_datagramsRead;
    fNetWireReader reader(bytes, length);
    const uint32_t magic = reader.U32();
    const uint16_t zero = reader.U16();
    const uint8_t kind = reader.U8();
    // Anyone can send to the link's port: only the server may change its session or peers.
    if (!(source == m_server) || !reader.Ok() || magic != kMagic || zero != 0)
    {
        ++m_datagramsIgnored;
        return;
    }

    bool handled = true;
    switch (kind)
    {
    case 1:
    case 5:
    {
        // Read into a local first, so that a datagram cut short cannot overwrite the session id.
        const uint32_t session = reader.U32();
        if ((handled = reader.Ok()))
            m_sessionId = session;
        break;
    }
    case 8: handled = ReadPeerList(reader); break;
    case 9:
    {
        const uint32_t session = reader.U32();
        const uint32_t remotePeer = reader.U32();
        const uint8_t options = reader.U8();
        if (!(handled = reader.Ok()))
            break;
        // The offer must name the link's current session id. While a traversal session is held, a
        // repeated offer does not replace it.
        if (session == m_sessionId && !m_session && m_factory)
            m_session = m_factory->Create(remotePeer, options);
        break;
    }
    case 11:
    case 12:
    {
        const uint32_t remotePeer = reader.U32();
        fArray<fNetCandidate> candidates;
        if (!(handled = reader.Ok() && ReadCandidates(reader, &candidates)))
            break;
        // The candidates are parsed before the peer is compared, so a malformed datagram counts as
        // ignored whichever peer it names. A well-formed one for another peer is dropped without
        // being counted.
        if (!SessionMatches(remotePeer))
            break;
        if (kind == 11)
            m_session->OnRemoteCandidates(candidates);
        else
            m_session->SetRelayList(candidates);
        break;
    }
    case 13:
    {
        const uint32_t remotePeer = reader.U32();
        if ((handled = reader.Ok()) && SessionMatches(remotePeer))
            m_session->OnRelayCandidatesReady();
        break;
    }
    case 14:
    {
        const uint32_t remotePeer = reader.U32();
        const uint32_t result = reader.U32();
        fNetCandidatePair pair;
        // Only result 1 is followed by an address pair; for other results nothing more is read.
        if (reader.Ok() && result == 1)
        {
            pair.local.type = reader.U8();
            RendezvousReadAddress(reader, &pair.local.address);
            pair.remote.type = reader.U8();
            RendezvousReadAddress(reader, &pair.remote.address);
        }
        // One check covers all the pair's fields, so the session never gets a pair from a datagram
        // that ran out.
        if (!(handled = reader.Ok()) || !SessionMatches(remotePeer))
            break;
        if (result == 1)
            m_session->Succeed(pair);
        else
            m_session->Fail();
        // The result ends the session for this link: a repeated kind 14 no longer matches, and a
        // new offer can be accepted.
        m_session = fNetNATTraversalHandle();
        if (m_factory)
            m_factory->RemoveFinished();
        break;
    }
    default: break;
    }
    if (!handled)
        ++m_datagramsIgnored;
}

void fNetRendezvousLink::SendKeepAlive(int64_t now)
{
    // 4 bytes of magic, 2 zero bytes, the kind and 4 bytes of session id make 11. With the low
    // byte first, the magic goes out as 13 BB 10 FF.
    uint8_t datagram[11];
    const uint32_t magic = kMagic;
    for (int i = 0; i < 4; ++i)
        datagram[i] = static_cast<uint8_t>(magic >> (8 * i));
    datagram[4] = 0;
    datagram[5] = 0;
    datagram[6] = 3;
    for (int i = 0; i < 4; ++i)
        datagram[7 + i] = static_cast<uint8_t>(m_sessionId >> (8 * i));
    // A failed send waits for its next time like a sent one.
    fNetCore::SendTo(m_socket, &m_server, datagram, sizeof datagram);
    // The next time counts from now, not from the missed due time, so a long stall is followed by
    // one keep-alive and not by a burst.
    m_nextKeepAliveNs = now + kKeepAliveNs;
}
