// The socket layer: start counts (also under contention), datagram sends, and gathered sends that
// resume after partial and interrupted sends or report a peer that went away.
#include "network/fNetAddress.h"
#include "network/fNetBuffer.h"
#include "network/fNetCore.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// The injected send: fails with EINTR on the calls whose bit is set in g_sendInterruptMask and
// sends at most g_sendChunk bytes per call otherwise.
uint32_t g_sendCall = 0;
// Bit n stands for call n counted from zero, so 0b101 interrupts the first and third calls.
uint32_t g_sendInterruptMask = 0;
size_t g_sendChunk = 0;

// Keeps the contract of send: it returns the number of bytes taken, or -1 with errno set.
// Interrupted calls advance the counter too.
long InterruptingSend(fNetSocket socket, const void* bytes, size_t length, const void*, uint32_t)
{
    const uint32_t call = g_sendCall++;
    // The limit of 32 comes before the shift, because shifting a 32-bit value by 32 or more is
    // undefined.
    if (call < 32 && (g_sendInterruptMask & (1u << call)))
    {
        errno = EINTR;
        return -1;
    }
    // MSG_NOSIGNAL turns a send to a closed peer into an error return; otherwise SIGPIPE could end
    // the test process.
    return ::send(socket, bytes, length < g_sendChunk ? length : g_sendChunk, MSG_NOSIGNAL);
}

// Gives each test a connected stream pair: fds[0] sends and fds[1] receives. A descriptor of -1
// counts as closed, so a test that closes one itself must set it to -1.
struct NetCoreGatheredSend : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // The globals outlive a test, so they are reset before each one.
        g_sendCall = 0;
        g_sendInterruptMask = 0;
        g_sendChunk = 1u << 20;
    }
    void TearDown() override
    {
        fNetCore::SetSendFunction(nullptr);
        if (fds[0] >= 0)
            ::close(fds[0]);
        if (fds[1] >= 0)
            ::close(fds[1]);
    }
    // Loops because a stream may hand over fewer bytes than asked for. It blocks until n bytes
    // have come, and returns a shorter result if the stream ends or fails first.
    std::vector<uint8_t> Receive(size_t n)
    {
        std::vector<uint8_t> out(n);
        size_t at = 0;
        while (at < n)
        {
            const ssize_t r = ::recv(fds[1], out.data() + at, n - at, 0);
            if (r <= 0)
                break;
            at += static_cast<size_t>(r);
        }
        out.resize(at);
        return out;
    }
    int fds[2] = {-1, -1};
};
} // namespace

TEST(NetCore, StartCountsStartAndStopThePlatformOnce)
{
    ASSERT_EQ(fNetCore::StartCount(), 0u);
    EXPECT_FALSE(fNetCore::Shutdown());  // no matching start: nothing changes
    EXPECT_EQ(fNetCore::StartCount(), 0u);
    EXPECT_TRUE(fNetCore::Startup());
    EXPECT_TRUE(fNetCore::Startup());
    EXPECT_TRUE(fNetCore::PlatformRunning());
    // The first of two shutdowns only lowers the count to 1; the platform stops with the second.
    EXPECT_TRUE(fNetCore::Shutdown());
    EXPECT_TRUE(fNetCore::PlatformRunning());
    EXPECT_EQ(fNetCore::StartCount(), 1u);
    EXPECT_TRUE(fNetCore::Shutdown());
    EXPECT_FALSE(fNetCore::PlatformRunning());
    EXPECT_FALSE(fNetCore::Shutdown());
    EXPECT_EQ(fNetCore::StartCount(), 0u);
}

TEST(NetCore, StartAndStopFromManyThreadsBalance)
{
    ASSERT_EQ(fNetCore::StartCount(), 0u);
    ASSERT_TRUE(fNetCore::Startup());  // held across the run: the platform must never stop
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the main thread reads them after the joins, so
    // no lock is needed.
    bool stopped[4] = {};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &stopped] {
            for (int i = 0; i < 500; ++i)
            {
                if (!fNetCore::Startup() || !fNetCore::PlatformRunning() || !fNetCore::Shutdown())
                    stopped[t] = true;
            }
        });
    for (std::thread& th : threads)
        th.join();
    for (bool s : stopped)
        EXPECT_FALSE(s);
    // Four threads of 500 balanced pairs leave just the start made before them.
    EXPECT_EQ(fNetCore::StartCount(), 1u);
    EXPECT_TRUE(fNetCore::Shutdown());
    EXPECT_FALSE(fNetCore::PlatformRunning());
}

TEST(NetCore, SendToDeliversADatagramToAParsedAddress)
{
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_in bound = {};
    bound.sin_family = AF_INET;
    // The port stays 0 from the zeroed structure, so the system picks a free one, and getsockname
    // below reads it back.
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    socklen_t boundLength = sizeof bound;
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&bound), &boundLength), 0);

    const fNetAddress target = fNetAddress::FromNative(reinterpret_cast<sockaddr*>(&bound), boundLength);
    bool ok = false;
    // Sends the address through its printed form and back, so printing and parsing must agree.
    const fNetAddress parsed = fNetAddress::Parse(fNetAddress::ToString(target).CStr(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(parsed == target);

    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    EXPECT_TRUE(fNetCore::SendTo(sender, &parsed, "ping", 4));
    // Zero-filled and longer than the message, so the four received bytes end up as a terminated
    // string.
    char buffer[16] = {};
    sockaddr_storage from;
    socklen_t fromLength = sizeof from;
    EXPECT_EQ(::recvfrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 4);
    EXPECT_STREQ(buffer, "ping");
    EXPECT_EQ(fNetAddress::FromNative(reinterpret_cast<sockaddr*>(&from), fromLength).Family(), 2);

    // Unconnected and without an address: the failure is reported, not hidden.
    EXPECT_FALSE(fNetCore::SendTo(sender, nullptr, "ping", 4));
    EXPECT_TRUE(fNetCore::CloseSocket(sender));
    EXPECT_TRUE(fNetCore::CloseSocket(receiver));
    EXPECT_FALSE(fNetCore::CloseSocket(receiver));
}

TEST_F(NetCoreGatheredSend, GatheredSendCompletesThroughInterruptsAndPartialSends)
{
    std::vector<uint8_t> middle(1000);
    // The pattern repeats only after 256 bytes, so resuming at an offset wrong by one piece of 300
    // would change the result.
    for (size_t i = 0; i < middle.size(); ++i)
        middle[i] = static_cast<uint8_t>(i * 7 + 3);
    const uint8_t head[5] = {'h', 'e', 'a', 'd', ':'};
    const uint8_t tail[7] = {':', 't', 'a', 'i', 'l', '!', '\n'};
    // The empty piece with null data must be passed over. The total is 5 + 0 + 1000 + 7 = 1012.
    fNetBuffer buffers[4] = {{5, head}, {0, nullptr}, {1000, middle.data()}, {7, tail}};
    // SendAll takes the pieces as non-const, so this copy lets the loop at the end check that they
    // come back unchanged.
    const fNetBuffer original[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};

    // Interrupted on the first and third attempts; every real send goes out in pieces of 300.
    g_sendInterruptMask = 0b101;
    g_sendChunk = 300;
    fNetCore::SetSendFunction(&InterruptingSend);
    EXPECT_EQ(fNetCore::SendAll(fds[0], buffers, 4, 1012), fNetCore::kSendOk);
    // 1012 bytes in pieces of 300 need at least 4 sends, and the 2 interruptions make 6. Sending
    // piece by piece takes more, hence a lower bound.
    EXPECT_GE(g_sendCall, 6u);

    std::vector<uint8_t> expected(head, head + 5);
    expected.insert(expected.end(), middle.begin(), middle.end());
    expected.insert(expected.end(), tail, tail + 7);
    EXPECT_EQ(Receive(1012), expected);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(buffers[i].length, original[i].length) << i;
        EXPECT_EQ(buffers[i].data, original[i].data) << i;
    }
}

TEST_F(NetCoreGatheredSend, GatheredSendReportsPeerGoneAndShortPieces)
{
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    fNetBuffer one[1] = {{8, bytes}};

    // Pieces that hold less than the total can never finish: a failure, not an endless loop.
    EXPECT_EQ(fNetCore::SendAll(fds[0], one, 1, 9), fNetCore::kSendFailed);
    // The piece must also be restored after a failure, since the calls below use it again.
    EXPECT_EQ(one[0].length, 8u);
    EXPECT_EQ(one[0].data, bytes);
    // Drains the 8 bytes that went out before the shortage showed.
    Receive(8);

    ::close(fds[1]);
    fds[1] = -1;
    EXPECT_EQ(fNetCore::SendAll(fds[0], one, 1, 8), fNetCore::kSendPeerGone);

    // A bad descriptor is reported as a plain failure, apart from a peer that went away.
    EXPECT_EQ(fNetCore::SendAll(-1, one, 1, 8), fNetCore::kSendFailed);
}
