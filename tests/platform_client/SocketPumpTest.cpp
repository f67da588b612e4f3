// The socket-driven pump: a host that runs its own poll loop over the sockets and timer the
// library asks it to watch.
#include "PlatformTestServer.h"

#include <poll.h>

#include <map>

using namespace ovptest;

namespace {

struct HostLoop {
    std::map<int, uint32_t> watched;
    int32_t timeoutMs = -1;
    int socketDataCalls = 0;
};

void Watch(uint64_t socket, uint32_t events, void** socketData, void* user)
{
    auto* loop = static_cast<HostLoop*>(user);
    if (*socketData == loop)
        ++loop->socketDataCalls;
    *socketData = loop;
    if (events == 8)
        loop->watched.erase(static_cast<int>(socket));
    else
        loop->watched[static_cast<int>(socket)] = events;
}

void Timer(int32_t timeoutMs, void* user) { static_cast<HostLoop*>(user)->timeoutMs = timeoutMs; }

class SocketPump : public ClientFixture {};

} // namespace

TEST_F(SocketPump, LoginRunsThroughHostWatchedSockets)
{
    ASSERT_EQ(Init(), 0);
    HostLoop loop;
    ASSERT_EQ(ovp_set_io_watch_callback(Watch, &loop), 0);
    ASSERT_EQ(ovp_set_io_timeout_callback(Timer, &loop), 0);
    uint32_t running = 77;
    EXPECT_EQ(ovp_do_io_socket(~0ull, 0, &running, nullptr, nullptr), 0);
    EXPECT_EQ(running, 77u) << "with nothing running the host's value stays";

    ovp_login* login = nullptr;
    ovp_span account = Span("zy"), password = Span("secret");
    ASSERT_EQ(ovp_user_login(&login, &account, &password, 0), 0);
    ovp_user* user = nullptr;
    int32_t status = 7;
    for (int i = 0; i < 6000 && status == 7; ++i) {
        std::vector<pollfd> fds;
        for (auto& [fd, events] : loop.watched)
            fds.push_back(pollfd{fd, static_cast<short>(((events & 1) ? POLLIN : 0) | ((events & 2) ? POLLOUT : 0)), 0});
        int wait = loop.timeoutMs < 0 || loop.timeoutMs > 20 ? 20 : loop.timeoutMs;
        int ready = poll(fds.data(), fds.size(), wait);
        if (ready > 0) {
            for (const pollfd& p : fds) {
                uint32_t readiness = ((p.revents & POLLIN) ? 1 : 0) | ((p.revents & POLLOUT) ? 2 : 0);
                if (p.revents & (POLLERR | POLLHUP))
                    readiness = readiness ? readiness : 4;
                if (readiness) {
                    ASSERT_EQ(ovp_do_io_socket(static_cast<uint64_t>(p.fd), readiness, nullptr, nullptr, nullptr), 0);
                }
            }
        } else {
            ASSERT_EQ(ovp_do_io_socket(~0ull, 0, nullptr, nullptr, nullptr), 0);
        }
        status = ovp_user_login_result(login, &user);
    }
    EXPECT_EQ(status, 12);
    EXPECT_GT(loop.socketDataCalls, 0) << "the host's per-socket value comes back to it";
    // The callbacks stay installed until teardown, which may still report sockets to them.
    EXPECT_EQ(ovp_exit(0), 0);
}
