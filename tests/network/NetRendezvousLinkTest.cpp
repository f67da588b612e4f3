// The rendezvous link against a fake server on loopback with a driven clock: session ids and
// keep-alives, peer-list sequences, the datagrams that drive a NAT traversal session, and
// datagrams that must change nothing (another sender, overlong counts, cut by the buffer).
#include "network/fNetCore.h"
#include "network/fNetNATTraversalFactory.h"
#include "network/fNetRendezvousLink.h"
#include "network/fNetStunClient.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The time in nanoseconds that the tests move by hand. It is global because the link takes a plain
// function as its clock, which can't carry a fixture with it; SetUp resets it for each test.
int64_t g_rendezvousNow = 0;
int64_t RendezvousClock()
{
    return g_rendezvousNow;
}

constexpr int64_t kSecond = 1'000'000'000;

// Little-endian datagram bytes.
struct Datagram
{
    std::vector<uint8_t> bytes;
    // Writes the 7-byte header: four bytes of magic, two zero bytes and the kind at offset 6.
    // Fields added later start at offset 7.
    explicit Datagram(uint8_t kind)
    {
        U32(fNetRendezvousLink::kMagic);
        U16(0);
        U8(kind);
    }
    Datagram& U8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    // Low byte first, so 0x0102 becomes 02 01. U32 builds on this and gets the same order.
    Datagram& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Datagram& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    // A 16-bit byte count and then the characters, without a terminator.
    Datagram& Str(const std::string& s)
    {
        U16(uint16_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Datagram& Candidate(uint8_t type, const std::string& address) { return U8(type).Str(address); }
};

// Binds to the loopback address with port 0 and then asks which port the system chose; the address
// is known only after the bind. The socket does not block, so reading with nothing there returns
// at once.
fNetSocket RendezvousUdpSocket(fNetAddress* bound)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    *bound = fNetAddress::FromNative(reinterpret_cast<sockaddr*>(&address), length);
    return s;
}

// Waits up to five seconds for data, since even on loopback a datagram need not be there when the
// send returns.
bool RendezvousReadable(int s)
{
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1;
}

struct RendezvousLink : ::testing::Test
{
    void SetUp() override
    {
        fNetCore::Startup();
        // Starting at ten seconds instead of zero puts the link's first keep-alive in the past, so
        // it is due as soon as there is a session id.
        g_rendezvousNow = 10 * kSecond;
        server = RendezvousUdpSocket(&serverAddress);
        // A second sender on the same host but another port, for testing that the link compares
        // more than the host address.
        stranger = RendezvousUdpSocket(&strangerAddress);
        const fNetSocket linkSocket = RendezvousUdpSocket(&linkAddress);
        link = new fNetRendezvousLink(linkSocket, serverAddress, &factory);
        link->SetClock(&RendezvousClock);
    }
    void TearDown() override
    {
        // The link goes before the socket layer is shut down and before the factory it points to,
        // which is a member and outlives TearDown.
        delete link;
        ::close(server);
        ::close(stranger);
        fNetCore::Shutdown();
    }

    // Sends from the server (or another socket) and runs the link's update once it can read.
    void Deliver(const Datagram& d, int from = -1)
    {
        // The default is -1 because a default argument can't name a member of the fixture.
        if (from < 0)
            from = server;
        sockaddr_storage to{};
        const uint32_t length = linkAddress.ToNative(&to);
        ASSERT_EQ(::sendto(from, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), length),
                  static_cast<ssize_t>(d.bytes.size()));
        // The link's socket does not block, so an update before the datagram's arrival would read
        // nothing and the checks that follow would fail by chance.
        ASSERT_TRUE(RendezvousReadable(link->Socket()));
        link->Update();
    }
    // Hands the bytes straight to the handler as if the server had sent them. No socket is
    // involved and Update does not run, so this suits tests of content, not of senders or timing.
    void Handle(const Datagram& d) { link->HandleDatagram(serverAddress, d.bytes.data(), uint32_t(d.bytes.size())); }

    // Keep-alives the server has received: the session id of each.
    std::vector<uint32_t> KeepAlives()
    {
        std::vector<uint32_t> ids;
        uint8_t buffer[64];
        ssize_t n;
        // Empties the socket without waiting, so each call returns the keep-alives since the
        // previous one. Where one is expected, the test first waits with RendezvousReadable.
        while ((n = ::recv(server, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        {
            // Seven header bytes and the 32-bit session id.
            EXPECT_EQ(n, 11);
            EXPECT_EQ(buffer[6], 3);
            uint32_t id;
            // Copied because offset 7 is not aligned for a 32-bit read.
            std::memcpy(&id, buffer + 7, 4);
            ids.push_back(id);
        }
        return ids;
    }

    fNetNATTraversalFactory factory{nullptr, nullptr};
    fNetRendezvousLink* link = nullptr;
    int server = -1, stranger = -1;
    fNetAddress serverAddress, strangerAddress, linkAddress;
};
} // namespace

TEST_F(RendezvousLink, TheSessionIdIsKeptAliveEveryFiveSeconds)
{
    link->Update();
    EXPECT_TRUE(KeepAlives().empty()) << "no keep-alive before a session id";
    Deliver(Datagram(1).U32(77));
    EXPECT_EQ(link->SessionId(), 77u);
    // The first keep-alive goes out in the update that read the session id (its time is past).
    ASSERT_TRUE(RendezvousReadable(server));
    EXPECT_EQ(KeepAlives(), std::vector<uint32_t>{77});
    g_rendezvousNow += 5 * kSecond;
    link->Update();
    EXPECT_TRUE(KeepAlives().empty()) << "the next one is due strictly after 5 s";
    // One nanosecond past the five seconds is enough.
    g_rendezvousNow += 1;
    link->Update();
    ASSERT_TRUE(RendezvousReadable(server));
    EXPECT_EQ(KeepAlives(), std::vector<uint32_t>{77});
    // Kind 5 replaces the id.
    Deliver(Datagram(5).U32(78));
    EXPECT_EQ(link->SessionId(), 78u);
}

TEST_F(RendezvousLink, APeerListReplacesTheMapOnlyWithAGreaterSequence)
{
    auto list = [](uint32_t sequence, uint32_t peer, const char* name) {
        Datagram d(8);
        // The fields are the sequence, a peer count of 1, the peer id, its kind 2, an address
        // count of 1, the address and the name.
        d.U32(sequence).U32(1).U32(peer).U8(2).U32(1).Str("10.1.1.1:99").Str(name);
        return d;
    };
    Handle(list(7, 100, "seven"));
    // Sequence 5 comes after 7 and is older, so peer 200 must not appear.
    Handle(list(5, 200, "five"));
    ASSERT_EQ(link->Peers().Size(), 1u);
    EXPECT_EQ(link->PeerSequence(), 7u);
    EXPECT_TRUE(link->Peers().Contains(100));
    Handle(list(8, 300, "eight"));
    EXPECT_EQ(link->PeerSequence(), 8u);
    ASSERT_TRUE(link->Peers().Contains(300));
    // A newer list replaces the whole map: peer 100 is gone, not merged with 300.
    EXPECT_FALSE(link->Peers().Contains(100));
    const fNetPeerInfo& peer = *link->Peers().Find(300);
    EXPECT_EQ(peer.name, fStringA("eight"));
    EXPECT_EQ(peer.peerKind, 2u);
    ASSERT_EQ(peer.addresses.Count(), 1u);
    EXPECT_EQ(fNetAddress::ToString(peer.addresses[0]), fStringA("10.1.1.1:99"));
}

TEST_F(RendezvousLink, TheServersDatagramsDriveOneTraversalSession)
{
    Handle(Datagram(1).U32(5));
    // The fields are the session id, the peer and the option byte. Id 6 is not the link's 5, so no
    // session starts.
    Handle(Datagram(9).U32(6).U32(40).U8(0x05));
    EXPECT_FALSE(link->CurrentSession()) << "another session id";
    Handle(Datagram(9).U32(5).U32(40).U8(0x05));
    ASSERT_TRUE(link->CurrentSession());
    // A handle of the test's own, so the session can still be examined after the link and the
    // factory have let go of it.
    fNetNATTraversalHandle session = link->CurrentSession();
    Handle(Datagram(9).U32(5).U32(41).U8(0));
    EXPECT_EQ(link->CurrentSession()->RemotePeerId(), 40u) << "one session at a time";

    Datagram remote(11);
    remote.U32(40).U32(2).Candidate(0, "10.0.0.1:1").Candidate(3, "10.0.0.9:9");
    Handle(remote);
    // With options 0x05 and no local candidate the session has nothing to wait for but the
    // credentials.
    EXPECT_EQ(session->GetState(), fNetNATTraversal::State_WaitingForTurnCredentials);
    // Two candidates in two passes; index 2 is the start of the second pass and so the first
    // candidate again.
    ASSERT_EQ(session->Checks().Count(), 4u);
    EXPECT_EQ(fNetAddress::ToString(session->Checks()[2].remote.address), fStringA("10.0.0.1:1"));

    // The session is with peer 40, so candidates for 41 must not reach it.
    Datagram otherPeer(11);
    otherPeer.U32(41).U32(1).Candidate(0, "10.0.0.7:7");
    Handle(otherPeer);
    EXPECT_EQ(session->Checks().Count(), 4u);

    // Both lists name the right peer, but the first one stays: a count of 1 shows the two-entry
    // list was refused.
    Datagram relay1(12), relay2(12);
    relay1.U32(40).U32(1).Candidate(3, "10.0.0.5:5");
    relay2.U32(40).U32(2).Candidate(3, "10.0.0.6:6").Candidate(3, "10.0.0.8:8");
    Handle(relay1);
    Handle(relay2);
    ASSERT_EQ(session->RelayList().Count(), 1u);
    EXPECT_EQ(fNetAddress::ToString(session->RelayList()[0].address), fStringA("10.0.0.5:5"));

    Handle(Datagram(13).U32(40));
    EXPECT_EQ(session->GetState(), fNetNATTraversal::State_GatheringRelayCandidates);
    // Relay first in each pass, marked; then all unmarked.
    ASSERT_EQ(session->Checks().Count(), 6u);
    EXPECT_EQ(session->Checks()[0].remote.type, fNetCandidate::kRelay);
    EXPECT_EQ(session->Checks()[0].mark, 1);
    EXPECT_EQ(session->Checks()[1].mark, 0);

    Datagram done(14);
    // Result 1 is followed by the chosen pair, the local candidate first and the remote one
    // second.
    done.U32(40).U32(1).Candidate(3, "192.168.0.1:3478").Candidate(3, "10.0.0.9:9");
    Handle(done);
    EXPECT_FALSE(link->CurrentSession());
    EXPECT_EQ(session->GetState(), fNetNATTraversal::State_Finished);
    EXPECT_EQ(session->Result(), fNetNATTraversal::kResultSuccess);
    EXPECT_EQ(fNetAddress::ToString(session->SelectedPair().local.address), fStringA("192.168.0.1:3478"));
    EXPECT_EQ(factory.SessionCount(), 0u);

    // A new session may start; result 2 fails it and the link drops it at once.
    Handle(Datagram(9).U32(5).U32(42).U8(0x05));
    fNetNATTraversalHandle second = link->CurrentSession();
    ASSERT_TRUE(second);
    // Result 2 comes without a pair, since a failure has none to report.
    Handle(Datagram(14).U32(42).U32(2));
    EXPECT_FALSE(link->CurrentSession());
    EXPECT_EQ(second->Result(), fNetNATTraversal::kResultFailure);
}

TEST_F(RendezvousLink, DatagramsFromElsewhereOrRunningPastTheirEndChangeNothing)
{
    Deliver(Datagram(1).U32(5));
    ASSERT_EQ(link->SessionId(), 5u);
    KeepAlives();
    // Another port of the same host may not replace the session.
    Deliver(Datagram(1).U32(666), stranger);
    // The stranger's datagram is well formed, so its sender is the sole reason to ignore it.
    EXPECT_EQ(link->SessionId(), 5u);
    Handle(Datagram(9).U32(5).U32(40).U8(0x05));
    ASSERT_TRUE(link->CurrentSession());

    // Each of these is to be dropped as a whole. The lists for peer 40 match the running session,
    // so a partly applied one would show in its checks, relay list or state.
    std::vector<Datagram> bad;
    // Counts far beyond the bytes present.
    bad.push_back(Datagram(8).U32(9).U32(0xFFFFFFFF));
    // The peer count is fine here; the address count inside the peer is the one that runs past the
    // end.
    bad.push_back(Datagram(8).U32(9).U32(1).U32(1).U8(0).U32(0x40000000));
    bad.push_back(Datagram(11).U32(40).U32(0xFFFFFFFF).Candidate(0, "10.0.0.1:1"));
    // A 32-bit string length past the end.
    bad.push_back(Datagram(11).U32(40).U32(1).U8(0).U16(0xFFFF).U32(0xFFFFFFF0));
    // A list that stops in the middle of its last candidate.
    bad.push_back(Datagram(12).U32(40).U32(2).Candidate(3, "10.0.0.5:5").U8(3));
    // A pair cut short, and a wrong magic.
    bad.push_back(Datagram(14).U32(40).U32(1).Candidate(0, "10.0.0.5:5"));
    Datagram wrongMagic(1);
    wrongMagic.U32(9);
    // One flipped bit spoils the magic, while the rest is a valid session id message that would
    // otherwise set the id to 9.
    wrongMagic.bytes[0] ^= 1;
    bad.push_back(wrongMagic);
    for (const Datagram& d : bad)
        Handle(d);
    EXPECT_EQ(link->PeerSequence(), 0u);
    EXPECT_EQ(link->Peers().Size(), 0u);
    ASSERT_TRUE(link->CurrentSession());
    // The list cut in the middle began with a complete candidate, so the zero counts show that
    // candidates are not applied one by one as they are read.
    EXPECT_EQ(link->CurrentSession()->Checks().Count(), 0u);
    EXPECT_FALSE(link->CurrentSession()->HasRelayList());
    EXPECT_EQ(link->CurrentSession()->GetState(), fNetNATTraversal::State_Inactive);
    EXPECT_EQ(link->SessionId(), 5u);
    // The stranger's datagram and the seven bad ones make eight.
    EXPECT_EQ(link->DatagramsIgnored(), 1 + bad.size());

    // A datagram longer than the receive buffer is dropped unread.
    Datagram longOne(1);
    longOne.U32(999);
    // Its beginning is a valid message with id 999 and the rest is zero padding, so its length is
    // what keeps the id at 5.
    longOne.bytes.resize(fNetRendezvousLink::kMaxDatagram + 1);
    Deliver(longOne);
    EXPECT_EQ(link->SessionId(), 5u);
}

TEST_F(RendezvousLink, StunAnswersOnTheLinksSocketCompleteTheirTransactions)
{
    // The requests go out of the link's own socket; the server's answer comes back to it.
    class LinkSender : public fNetStunSender
    {
    public:
        void Send(const fNetAddress& to, const uint8_t* bytes, uint32_t length) override
        {
            last.assign(bytes, bytes + length);
            fNetCore::SendTo(socket, &to, bytes, length);
        }
        // Holds an invalid socket until the test gives it the link's own, which is needed because
        // the answer returns to the socket that sent the request.
        fNetSocket socket = kInvalidNetSocket;
        std::vector<uint8_t> last;
    } sender;
    sender.socket = link->Socket();
    fNetStunClient stun(&sender);
    link->SetStunClient(&stun);
    fNetStunRequestHandle binding = stun.SendBinding(serverAddress);
    ASSERT_TRUE(RendezvousReadable(server));
    uint8_t request[64];
    // A STUN header without attributes is 20 bytes.
    ASSERT_EQ(::recv(server, request, sizeof request, 0), 20);
    Datagram answer(0);
    // Copying the request keeps its transaction id in bytes 8 to 19, by which the client matches
    // an answer to its request. The assignment also removes the rendezvous header that the
    // constructor wrote.
    answer.bytes.assign(request, request + 20);
    answer.bytes[0] = 0x01;  // Binding success
    answer.bytes[1] = 0x01;
    Deliver(answer);
    EXPECT_EQ(binding->Status(), fNetStunRequest::kSuccess);
    // The STUN answer arrives on the same socket but takes another path, so the rendezvous count
    // stays at zero.
    EXPECT_EQ(link->DatagramsRead(), 0u) << "not a rendezvous datagram";
}
