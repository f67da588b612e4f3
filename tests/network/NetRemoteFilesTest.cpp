// The manager's remote files over the loopback stream transport: a client's own connection
// directory, the control file, messages longer than the negotiated size, and many clients at
// once while the frame thread pumps (a stress case for the receiving thread and the queue).
#include "network/fNetCore.h"
#include "network/fNetManager.h"
#include "network/fNetRemoteFileServer.h"
#include "network/fNetStreamTransport.h"
#include "tests/network/NineServerClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Opens a blocking client socket to the loopback address; the caller closes it. A failed connect
// is reported with EXPECT because ASSERT can't be used in a function that returns a value.
int RemoteConnect(uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return s;
}

// The client's own end of the connection as address:port. This is the end the server sees as
// remote, so the text can be compared with its remote_address file.
std::string RemoteLocalAddress(int s)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    char host[32];
    ::inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

struct RemoteFiles : ::testing::Test
{
    // The server, transport and manager are linked before Start, so no client can connect to a
    // half-wired set.
    void SetUp() override
    {
        fNetCore::Startup();
        server.SetTransport(&transport);
        manager.SetTransport(&transport);
        manager.SetFileServer(&server);
        // Port 0 lets the system pick a free port, so test runs don't collide. Port() then gives
        // the one to connect to.
        ASSERT_TRUE(transport.Start(0));
        ASSERT_NE(transport.Port(), 0);
    }
    void TearDown() override
    {
        // The transport is stopped first, while the socket layer is still up and the server and
        // manager it works with still exist.
        transport.Stop();
        fNetCore::Shutdown();
    }

    // Pumps frames until the client has an answer or its connection ended (bounded wait).
    NineAnswer Exchange(int client, uint8_t type, const NineBytes& body, uint16_t tag = 1)
    {
        const std::vector<uint8_t> message = body.Message(type, tag);
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the test program.
        EXPECT_EQ(::send(client, message.data(), message.size(), MSG_NOSIGNAL), ssize_t(message.size()));
        return Await(client);
    }
    // Server and client share this thread, so a plain blocking read would wait for an answer that
    // needs a frame to be made. Each turn runs one frame and then waits at most a millisecond for
    // the client's socket, which also becomes readable when the connection ends.
    NineAnswer Await(int client)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            manager.Update();
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 1) == 1)
                return NineReadAnswer(client);
        }
        return NineAnswer{true};
    }
    // Frames until the condition holds (bounded).
    template <typename Condition>
    bool PumpUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
        {
            manager.Update();
            std::this_thread::yield();
        }
        // Asks once more after the loop, so a condition that came true in the last frame before
        // the deadline still counts.
        return condition();
    }
    // Negotiates the version and attaches fid 1 to the root, where the later walks start. The
    // version request carries the tag 0xFFFF, which 9P reserves for it, and 0xFFFFFFFF as the
    // second fid means no authentication. A failed ASSERT leaves this helper but not the test that
    // called it.
    void Login(int client)
    {
        ASSERT_EQ(Exchange(client, 100, NineBytes().U32(8192).Str("9P2000"), 0xFFFF).type, 101);
        ASSERT_EQ(Exchange(client, 104, NineBytes().U32(1).U32(0xFFFFFFFF).Str("tool").Str("")).type, 105);
    }
    // Walks from fid 1 to a new fid, opens it for reading, reads once from offset 0 and gives the
    // fid back. At most 4096 bytes are returned, so a longer file is cut. Failures come back as
    // text in angle brackets, which makes a failed comparison readable.
    std::string ReadFile(int client, std::vector<std::string> path, uint32_t fid = 7)
    {
        NineBytes walk;
        walk.U32(1).U32(fid).U16(uint16_t(path.size()));
        for (const std::string& name : path)
            walk.Str(name);
        NineAnswer walked = Exchange(client, 110, walk);
        // A walk answers with the number of path elements it passed. Fewer than asked for means
        // the new fid was not made, so there is nothing to give back.
        if (walked.U16() != path.size())
            return "<no such file>";
        Exchange(client, 112, NineBytes().U32(fid).U8(0));
        NineAnswer read = Exchange(client, 116, NineBytes().U32(fid).U64(0).U32(4096));
        // Gives the fid back before the read is judged, so the next call can use the default 7
        // again even if this read failed.
        Exchange(client, 120, NineBytes().U32(fid));
        if (read.type != 117)
            return "<" + read.Error() + ">";
        // The first four bytes of the answer are the data count, not file content.
        return std::string(read.body.begin() + 4, read.body.end());
    }

    fNetRemoteFileServer server;
    // Takes the server's address, so the server is declared before it and destroyed after it.
    fNetStreamTransport transport{&server};
    fNetManager manager;
};
} // namespace

TEST_F(RemoteFiles, AClientReadsItsOwnConnectionFilesAndTheHelpText)
{
    const int client = RemoteConnect(transport.Port());
    Login(client);
    // The first client of a fresh server is connection 1.
    EXPECT_EQ(ReadFile(client, {"connections", "1", "remote_address"}), RemoteLocalAddress(client) + "\n");
    EXPECT_EQ(ReadFile(client, {"connections", "1", "state"}), "open\n");
    const std::string statistics = ReadFile(client, {"connections", "1", "statistics"});
    // rfind at position 0 is a prefix test; the numbers that follow are left unchecked.
    EXPECT_EQ(statistics.rfind("requests ", 0), 0u) << statistics;
    const std::string help = ReadFile(client, {"ctl"});
    EXPECT_EQ(help.rfind("Available commands:\n\n(write commands to the `ctl` file)\n\n", 0), 0u) << help;
    // The root is read-only: nothing under it can be written, removed or made.
    Exchange(client, 110, NineBytes().U32(1).U32(8).U16(1).Str("ctl"));
    // Fid 8 was walked to the control file just above. Message 122 asks to remove it, and 114
    // below asks to create an entry under the root.
    EXPECT_EQ(Exchange(client, 122, NineBytes().U32(8)).Error(), "Permission denied.");
    EXPECT_EQ(Exchange(client, 114, NineBytes().U32(1).Str("new").U32(0644).U8(1)).Error(), "Permission denied.");
    ::close(client);
    // The server learns of the close some time after it happens, so frames run until the directory
    // is gone and no connection is open.
    EXPECT_TRUE(PumpUntil([&] { return server.ConnectionDirectory(1) == nullptr && server.ConnectionsOpen() == 0; }));
}

TEST_F(RemoteFiles, AMessageLongerThanTheNegotiatedSizeEndsTheConnection)
{
    const int client = RemoteConnect(transport.Port());
    NineAnswer version = Exchange(client, 100, NineBytes().U32(256).Str("9P2000"), 0xFFFF);
    // The server took the client's smaller size, so 256 is the limit that the next message
    // exceeds.
    ASSERT_EQ(version.U32(), 256u);
    // Only the size field is sent: the refusal comes before the body is waited for or kept.
    const uint8_t header[4] = {0x2D, 0x01, 0, 0};  // 301 bytes
    ASSERT_EQ(::send(client, header, 4, MSG_NOSIGNAL), 4);
    EXPECT_TRUE(Await(client).closed);
    // The client's end closing does not show that the server has cleaned up, so the directory is
    // awaited separately.
    EXPECT_TRUE(PumpUntil([&] { return server.ConnectionDirectory(1) == nullptr; }));
    ::close(client);
}

TEST_F(RemoteFiles, TheControlFileDisconnectsAnotherClient)
{
    const int first = RemoteConnect(transport.Port());
    Login(first);
    const int second = RemoteConnect(transport.Port());
    Login(second);
    Exchange(second, 110, NineBytes().U32(1).U32(3).U16(1).Str("ctl"));
    // Mode 1 opens for writing.
    ASSERT_EQ(Exchange(second, 112, NineBytes().U32(3).U8(1)).type, 113);
    const std::string command = "disconnect 1\n";
    NineBytes write;
    // The write request is the fid, a 64-bit offset and the data count; the command bytes follow
    // without another length.
    write.U32(3).U64(0).U32(uint32_t(command.size()));
    write.b.insert(write.b.end(), command.begin(), command.end());
    NineAnswer written = Exchange(second, 118, write);
    // The returned count covers the whole command, so nothing of it was left over.
    EXPECT_EQ(written.U32(), command.size());
    EXPECT_TRUE(NinePeerClosed(first));
    EXPECT_TRUE(PumpUntil([&] { return server.ConnectionDirectory(1) == nullptr; }));
    EXPECT_EQ(server.Disconnects(), 1u);
    // The command starts after 4 + 8 + 4 = 16 bytes, and "disconnect " is 11 characters long, so
    // this changes the 1 into a 9. No such connection exists, and the second client gets an error
    // while its own connection goes on.
    write.b[4 + 8 + 4 + 11] = '9';
    EXPECT_EQ(Exchange(second, 118, write).Error(), "Path element not found.");
    ::close(first);
    ::close(second);
}

TEST_F(RemoteFiles, ManyClientsAtOnceAreAllAnswered)
{
    constexpr int kClients = 4;
    constexpr int kRounds = 40;
    std::atomic<int> finished{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    const uint16_t port = transport.Port();
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            const int s = RemoteConnect(port);
            // The threads use a blocking read instead of Exchange, which would run the manager's
            // frames on several threads. Here the frames come from the test's main thread.
            auto ask = [&](uint8_t type, const NineBytes& body, uint16_t tag) {
                const std::vector<uint8_t> m = body.Message(type, tag);
                ::send(s, m.data(), m.size(), MSG_NOSIGNAL);
                return NineReadAnswer(s);
            };
            ask(100, NineBytes().U32(8192).Str("9P2000"), 0xFFFF);
            ask(104, NineBytes().U32(1).U32(0xFFFFFFFF).Str("t").Str(""), 1);
            for (int r = 0; r < kRounds; ++r)
            {
                // Each round makes fid 2 and gives it back, so the next round can make it again.
                // The round number is the tag, which shows that an answer belongs to this round's
                // request and not to an earlier one.
                NineAnswer walk = ask(110, NineBytes().U32(1).U32(2).U16(1).Str("ctl"), uint16_t(r));
                NineAnswer clunk = ask(120, NineBytes().U32(2), uint16_t(r));
                if (walk.type == 111 && clunk.type == 121 && walk.tag == uint16_t(r))
                    answered.fetch_add(1);
            }
            ::close(s);
            finished.fetch_add(1);
            (void)c;
        });
    // Frames must run until every client has finished. Joining first would block this thread while
    // the clients wait for answers that its frames produce.
    EXPECT_TRUE(PumpUntil([&] { return finished.load() == kClients; }));
    for (std::thread& t : clients)
        t.join();
    // Four clients with 40 rounds each make 160; one lost, refused or mismatched answer lowers the
    // sum.
    EXPECT_EQ(answered.load(), kClients * kRounds);
    // The closes arrive after the threads have ended, so the open count needs further frames to
    // reach 0.
    EXPECT_TRUE(PumpUntil([&] { return server.ConnectionsOpen() == 0 && server.ConnectionsSeen() == kClients; }));
}
