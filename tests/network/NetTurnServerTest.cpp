// The STUN and TURN client against Debian's coturn on 127.0.0.1 with long-term credentials:
// Binding, Allocate (401 first, then signed), Refresh by the allocation's own upkeep with the
// next one 540 s on, ChannelBind 0x4001, a wrong password refused, and a stale nonce replaced.
// Skipped where turnserver is not installed.
#include "network/fNetCore.h"
#include "network/fNetStunClient.h"
#include "network/fNetTurnAllocation.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{
// Runs the client and the allocation against a real TURN server, started as a child process for
// each test. PumpUntil drives everything: it reads datagrams from the client's socket into
// HandleAnswer and runs the upkeep, whose requests leave through UdpSender on that same socket.
// The allocation's times follow TurnClock, real time plus an offset, so a test can make a Refresh
// due without waiting nine minutes. The server doesn't see that offset and goes on in real time.
std::chrono::steady_clock::time_point g_turnStart = std::chrono::steady_clock::now();
// Shared by the tests in this process; TearDown sets it back to zero.
int64_t g_turnOffsetNs = 0;
// Real time (the server's own clock runs too), moved on by the tests to make a request due.
int64_t TurnClock()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - g_turnStart).count() +
           g_turnOffsetNs;
}

int TurnUdpSocket(uint16_t* port)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays zero, so bind picks a free one and getsockname reports which. The caller owns
    // the socket and closes it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return s;
}

class UdpSender : public fNetStunSender
{
public:
    void Send(const fNetAddress& to, const uint8_t* bytes, uint32_t length) override
    {
        fNetCore::SendTo(socket, &to, bytes, length);
    }
    // Set in SetUp and closed by the fixture in TearDown; this class doesn't own it.
    int socket = -1;
};

struct TurnServer : ::testing::Test
{
    void SetUp() override
    {
        struct stat info;
        if (::stat("/usr/bin/turnserver", &info) != 0)
            GTEST_SKIP() << "coturn is not installed";
        fNetCore::Startup();
        // A free port for the server: taken from the system, then handed over.
        uint16_t port = 0;
        ::close(TurnUdpSocket(&port));
        bool ok = false;
        serverAddress = fNetAddress::Parse(("127.0.0.1:" + std::to_string(port)).c_str(), &ok);
        const std::string portText = std::to_string(port);
        // The process id in the name keeps test runs at the same time from sharing a database.
        const std::string db = "/tmp/kestro-turn-" + std::to_string(::getpid()) + ".db";
        server = ::fork();
        // Code after execl runs only if the exec failed. _exit then ends the child at once,
        // without the exit handlers it inherited or the rest of the test.
        if (server == 0)
        {
            // The server logs to stdout, which is sent here to keep its lines out of the test's
            // output.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl("/usr/bin/turnserver", "turnserver", "-n", "--no-cli", "--no-tls", "--no-dtls", "--no-tcp", "--no-rfc5780", "-L", "127.0.0.1",
                    "-p", portText.c_str(), "--relay-ip", "127.0.0.1", "--lt-cred-mech", "--user", "alice:secret",
                    "--realm", "example.org", "--allow-loopback-peers", "--stale-nonce=1", "--log-file", "stdout",
                    "--userdb", db.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        sender.socket = TurnUdpSocket(&clientPort);
        client.SetClock(&TurnClock);
        // Up once a Binding is answered: one goes out every 20 ms until then.
        std::vector<fNetStunRequestHandle> bindings;
        // Set one second back so that the first Binding goes out at once.
        auto lastSent = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        const bool up = PumpUntil([&] {
            // Looks through the whole list, because Bindings sent before the server listened may
            // stay unanswered while a later one succeeds.
            for (const fNetStunRequestHandle& b : bindings)
                if (b->Status() == fNetStunRequest::kSuccess)
                    return true;
            if (std::chrono::steady_clock::now() - lastSent > std::chrono::milliseconds(20))
            {
                bindings.push_back(client.SendBinding(serverAddress));
                lastSent = std::chrono::steady_clock::now();
            }
            return false;
        });
        ASSERT_TRUE(up) << "turnserver answers no Binding on " << portText;
    }
    void TearDown() override
    {
        // The check matters: server is -1 if it was never started, and kill with -1 signals every
        // process this user may signal. waitpid then collects the child so that no zombie stays
        // behind.
        if (server > 0)
        {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
        if (sender.socket >= 0)
            ::close(sender.socket);
        g_turnOffsetNs = 0;
        fNetCore::Shutdown();
    }

    // Reads the answers that came and runs the allocation's upkeep, until the condition holds.
    template <typename Condition>
    bool PumpUntil(Condition condition, fNetTurnAllocation* allocation = nullptr)
    {
        // Measured on the real clock, not TurnClock, so a test that jumps 541 s ahead doesn't use
        // up its ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
        {
            pollfd p{sender.socket, POLLIN, 0};
            // Waits at most 5 ms, so upkeep keeps running while nothing arrives.
            if (::poll(&p, 1, 5) == 1)
            {
                uint8_t datagram[1472];
                const ssize_t n = ::recv(sender.socket, datagram, sizeof datagram, 0);
                if (n > 0)
                    client.HandleAnswer(datagram, uint32_t(n));
            }
            if (allocation)
                allocation->RunUpkeep();
            else
                client.TimeOutTransactions();
        }
        // The condition is evaluated once more after the loop, so it must stay true once it has
        // held and must bear being called again.
        return condition();
    }
    fNetTurnCredentials Credentials(const char* password)
    {
        // Realm and nonce are left unset; the server supplies them with its 401.
        fNetTurnCredentials c;
        c.username = "alice";
        c.password = password;
        return c;
    }

    pid_t server = -1;
    UdpSender sender;
    uint16_t clientPort = 0;
    fNetStunClient client{&sender};
    fNetAddress serverAddress;
};
} // namespace

TEST_F(TurnServer, AllocateRefreshAndChannelBindSucceedWithLongTermCredentials)
{
    fNetTurnAllocation allocation(&client, serverAddress, Credentials("secret"));
    // Real time passes during the exchange, so the due time can't be known exactly. It must lie
    // between 540 s after this moment and 540 s after the check.
    int64_t before = TurnClock();
    ASSERT_TRUE(PumpUntil([&] { return allocation.State() == fNetTurnAllocation::kAllocated; }, &allocation));
    EXPECT_EQ(allocation.Credentials().realm, fStringA("example.org")) << "from the server's 401";
    // coturn's default lifetime is 600 s: the next Refresh is due 540 s on.
    EXPECT_GE(allocation.NextRefreshNs(), before + 540'000'000'000);
    EXPECT_LE(allocation.NextRefreshNs(), TurnClock() + 540'000'000'000);

    // The allocation's own Refresh once it is due.
    g_turnOffsetNs += 541'000'000'000;
    const int64_t due = allocation.NextRefreshNs();
    before = TurnClock();
    // The due time changes when a Refresh has been answered, so a new value shows that the upkeep
    // sent one by itself.
    ASSERT_TRUE(PumpUntil([&] { return allocation.NextRefreshNs() != due; }, &allocation));
    EXPECT_GE(allocation.NextRefreshNs(), before + 540'000'000'000);

    uint16_t peerPort = 0;
    // Holds a real port for the peer's address; nothing is sent to it or read from it here.
    const int peer = TurnUdpSocket(&peerPort);
    bool ok = false;
    const fNetAddress peerAddress = fNetAddress::Parse(("127.0.0.1:" + std::to_string(peerPort)).c_str(), &ok);
    allocation.AddFreeChannelNumber(0x4001);
    ASSERT_EQ(allocation.BindChannel(peerAddress), 0x4001);
    before = TurnClock();
    ASSERT_TRUE(PumpUntil([&] { return allocation.Channels()[0].timeNs > before; }, &allocation));
    EXPECT_GE(allocation.Channels()[0].timeNs, before + 540'000'000'000) << "bound: refreshed 540 s on";
    ::close(peer);
}

TEST_F(TurnServer, AWrongPasswordIsRefusedByTheServer)
{
    fNetTurnAllocation allocation(&client, serverAddress, Credentials("wrong"));
    // The refusal ends in a state of its own, so the wait stops there instead of running to the
    // deadline.
    ASSERT_TRUE(PumpUntil([&] { return allocation.State() == fNetTurnAllocation::kRefused; }, &allocation));
}

TEST_F(TurnServer, AStaleNonceIsReplacedAndTheRefreshSentAgain)
{
    fNetTurnAllocation allocation(&client, serverAddress, Credentials("secret"));
    ASSERT_TRUE(PumpUntil([&] { return allocation.State() == fNetTurnAllocation::kAllocated; }, &allocation));
    const fStringA first = allocation.Credentials().nonce;
    // The server's nonces last 1 s: a Refresh made due until one is answered after a new nonce.
    bool refreshedAfterNewNonce = false;
    const bool done = PumpUntil(
        [&] {
            // Still due means the Refresh is unanswered. A new nonce alone is not enough: the
            // request signed with it must succeed too.
            if (allocation.NextRefreshNs() < TurnClock())
                return false;
            refreshedAfterNewNonce = !(allocation.Credentials().nonce == first);
            // The nonce is still the first one, so the clock jumps 541 s and another Refresh falls
            // due. This starts the first round and repeats until the server's own second has run
            // out and it hands over a new nonce.
            if (!refreshedAfterNewNonce)
                g_turnOffsetNs += 541'000'000'000;
            return refreshedAfterNewNonce;
        },
        &allocation);
    EXPECT_TRUE(done && refreshedAfterNewNonce);
}
