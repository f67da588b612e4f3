// Start-up, shutdown and the state rules of the platform client, used the way the game uses it.
#include "PlatformTestServer.h"

#include <string.h>
#include <time.h>

using namespace ovptest;

namespace {

// Adds nothing to ClientFixture. It only gives these tests a suite name of their own, while
// Init(), Configure() and the loopback server s_http come from the base.
class ClientCore : public ClientFixture {};

// Reads the monotonic clock, so a change of the wall clock cannot distort a measured span.
// Nanoseconds are cut to whole milliseconds: 12 s and 345678901 ns give 12345. Cutting both ends
// the same way means a wait of at least 300 ms never measures below 300.
uint64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// Global because the allocator callbacks get no context argument, and atomic so that the count
// would stay right if allocations came from more than one thread.
std::atomic<int> g_allocations{0};
void* CountingMalloc(uint64_t size)
{
    ++g_allocations;
    return malloc(size);
}
void* CountingRealloc(void* block, uint64_t size)
{
    ++g_allocations;
    return realloc(block, size);
}
// Releases are not counted. Blocks from both functions above end here, so all three must stay on
// the same C heap.
void CountingFree(void* block) { free(block); }

} // namespace

TEST_F(ClientCore, GameLifecycleInitPumpEveryFrameAndExitWithBudget)
{
    ASSERT_EQ(Init(), 0);
    for (int frame = 0; frame < 10; ++frame) {
        // Preset to a value the call must overwrite; a leftover 99 would show that the count was
        // not written.
        uint32_t running = 99;
        EXPECT_EQ(ovp_do_io(&running, nullptr, nullptr), 0);
        EXPECT_EQ(running, 0u);
    }
    EXPECT_EQ(ovp_exit(5000), 0);
    uint32_t running = 99;
    // After exit the call still writes 0 to the count along with its refusal, so a game loop
    // reading only the count sees nothing running.
    EXPECT_EQ(ovp_do_io(&running, nullptr, nullptr), 2);
    EXPECT_EQ(running, 0u);
}

TEST_F(ClientCore, InitTwiceAndNullParamsAreRefused)
{
    EXPECT_EQ(ovp_init(nullptr), 4);
    EXPECT_EQ(ovp_exit(0), 2) << "a refused init leaves the library uninitialised";
    ASSERT_EQ(Init(), 0);
    std::string fingerprint = Text(ovp_get_device_fingerprint());
    // A second init must fail without touching the live state: the fingerprint is unchanged,
    // pumping still works, and a single exit ends it. Inits are not counted, which is why the
    // second exit below answers 2.
    EXPECT_EQ(Init(), 2);
    EXPECT_EQ(Text(ovp_get_device_fingerprint()), fingerprint);
    uint32_t running = 0;
    EXPECT_EQ(ovp_do_io(&running, nullptr, nullptr), 0) << "the first state stays usable";
    EXPECT_EQ(ovp_exit(0), 0);
    EXPECT_EQ(ovp_exit(0), 2);
}

TEST_F(ClientCore, HostAllocatorServesTheLibrary)
{
    ovp_allocator table{CountingMalloc, CountingRealloc, CountingFree};
    ovp_init_params params{&table, 7, Span("1.2")};
    // Cleared just before start-up and read before ovp_exit, so the allocations counted are those
    // of ovp_init.
    g_allocations = 0;
    ASSERT_EQ(ovp_init(&params), 0);
    EXPECT_GT(g_allocations.load(), 0);
    EXPECT_EQ(ovp_exit(0), 0);
}

// Numbers outside the table give "UNKNOWN" in capitals, distinct from "Unknown" for -1, and the
// comparison is case-sensitive. 11 is a gap between two named values, and -266 is a status a login
// can return that has no name.
TEST_F(ClientCore, StatusNamesMatchTheTable)
{
    const struct {
        int32_t status;
        const char* name;
    } cases[] = {{-2, "NotImplemented"}, {-1, "Unknown"},   {0, "Ok"},          {1, "NoMem"},
                 {2, "InvalidOp"},       {3, "BadHandle"},  {4, "BadParamNotOptional"},
                 {5, "BadParam"},        {6, "WouldBlock"}, {7, "InProgress"},  {8, "Timeout"},
                 {9, "Interrupted"},     {10, "ConnectionFailed"},              {12, "Requires2FA"},
                 {13, "InvalidCredentials"}, {11, "UNKNOWN"}, {14, "UNKNOWN"},  {-3, "UNKNOWN"},
                 {1000, "UNKNOWN"},      {-266, "UNKNOWN"}};
    for (const auto& c : cases)
        EXPECT_STREQ(ovp_strerror(c.status), c.name) << c.status;
}

// The level is held apart from the state that ovp_init makes: it can be set before start-up, and
// start-up does not reset it.
TEST_F(ClientCore, GlobalLogLevelStartsAt30AndKeepsTheStoredValueInEveryState)
{
    EXPECT_EQ(static_cast<int32_t>(Orvane::Log::GetGlobalLogLevel()), 30);
    Orvane::Log::SetGlobalLogLevel(static_cast<Orvane::Log::LogLevel>(50));
    EXPECT_EQ(static_cast<int32_t>(Orvane::Log::GetGlobalLogLevel()), 50);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(static_cast<int32_t>(Orvane::Log::GetGlobalLogLevel()), 50);
    // The level belongs to the whole process, so it goes back to 30 for whatever runs next,
    // including a repeat of this test.
    Orvane::Log::SetGlobalLogLevel(static_cast<Orvane::Log::LogLevel>(30));
}

// Every call that needs the library answers 2 before ovp_init and after ovp_exit instead of
// touching state that does not exist.
TEST_F(ClientCore, CallsBeforeInitAndAfterExitReportNotInitialised)
{
    // Round 0 checks a library not started by this test, round 1 one that was started and shut
    // down. The answers must be the same in both.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ASSERT_EQ(Init(), 0);
            ASSERT_EQ(ovp_exit(0), 0);
        }
        uint32_t running = 5;
        ovp_span name = Span("zy");
        ovp_login* login = nullptr;
        ovp_user* user = nullptr;
        EXPECT_EQ(ovp_wait_io(10), 2);
        // Unlike ovp_do_io, this call leaves the count alone when it refuses, hence the check that
        // 5 is still there.
        EXPECT_EQ(ovp_do_io_socket(~0ull, 0, &running, nullptr, nullptr), 2);
        EXPECT_EQ(running, 5u);
        EXPECT_EQ(ovp_set_io_watch_callback(nullptr, nullptr), 2);
        EXPECT_EQ(ovp_set_io_timeout_callback(nullptr, nullptr), 2);
        EXPECT_EQ(ovp_user_login(&login, &name, &name, 0), 2);
        // The handle is really the address of a local integer. The library state has to be checked
        // before the handle is looked at, or this would read memory that is no login.
        EXPECT_EQ(ovp_user_login_result(reinterpret_cast<ovp_login*>(&running), &user), 2);
        EXPECT_EQ(ovp_user_login_2fa(reinterpret_cast<ovp_login*>(&running), &name), 2);
        EXPECT_EQ(ovp_user_records_acquire(), nullptr);
        EXPECT_EQ(ovp_user_records_erase_all(), 2);
        EXPECT_EQ(ovp_user_records_erase_user(&name), 2);
        EXPECT_EQ(ovp_user_records_erase_user_password(&name), 2);
        EXPECT_EQ(ovp_user_records_erase_user_device_authentication(&name), 2);
        EXPECT_EQ(ovp_telemetry_msg_alloc(), nullptr);
        EXPECT_EQ(ovp_telemetry_send_msg_str(name), 2);
        EXPECT_EQ(ovp_telemetry_msg_get_size(nullptr), 0u);
        EXPECT_EQ(ovp_telemetry_set_session_user(nullptr), 2);
        EXPECT_EQ(ovp_exit_async(), 2);
        EXPECT_EQ(ovp_cancel_wait_io(), -2);
        // The size getters answer -1 here because a status of 2 could be taken for a size.
        EXPECT_EQ(ovp_telemetry_get_max_msg_size(), -1);
        EXPECT_EQ(ovp_telemetry_get_max_binary_size(), -1);
    }
}

TEST_F(ClientCore, WaitWithZeroTimeoutAndWithoutTimersReturns)
{
    ASSERT_EQ(Init(), 0);
    // A zero timeout reports 8, but the long wait below ends after the library's own limit with 0.
    // A return of 0 therefore does not prove that any transfer made progress.
    EXPECT_EQ(ovp_wait_io(0), 8);
    EXPECT_EQ(ovp_wait_io(10000), 0) << "with no timer pending the wait ends after its own 500 ms";
    EXPECT_EQ(ovp_cancel_wait_io(), -2);
}

TEST_F(ClientCore, SettingsCannotChangeWhileInitialised)
{
    ASSERT_EQ(Init(), 0);
    ovp_span url = Span("https://elsewhere.invalid");
    EXPECT_EQ(ovp_set_setting(OVP_SETTING_API_BASE_URL, &url), 2);
    EXPECT_EQ(ovp_set_clock(nullptr, nullptr), 2);
    // The state is checked before the key: the unknown setting 99 answers 2 while initialised and
    // 5 once the library is down.
    EXPECT_EQ(ovp_set_setting(99, &url), 2);
    ASSERT_EQ(ovp_exit(0), 0);
    EXPECT_EQ(ovp_set_setting(99, &url), 5);
}

// Passwords and keys must not cross the network in the clear: plain http is accepted only for
// a loopback host; anything else fails start-up and leaves the library uninitialised.
TEST_F(ClientCore, PlainHttpBaseUrlIsRefusedUnlessLoopback)
{
    // Start-up judges the text of the URL and needs no server behind it. A trailing slash is
    // accepted, a query string is not.
    const struct {
        const char* url;
        int32_t status;
    } cases[] = {{"http://platform.example.com", -1}, {"ftp://127.0.0.1", -1},     {"not a url", -1},
                 {"http://127.0.0.1:1/", 0},          {"http://localhost:1", 0},   {"https://platform.example.com/", 0},
                 {"https://platform.example.com/?q=1", -1}};
    for (const auto& c : cases) {
        Configure(c.url);
        EXPECT_EQ(Init(), c.status) << c.url;
        // Needed after an accepted URL, since settings are locked and a further Init() answers 2
        // until the library is down. After a refused URL it just returns 2, which is ignored.
        ovp_exit(0);
    }
}

TEST_F(ClientCore, ExitAsyncWaitsForRunningTransfersThenTearsDown)
{
    // The server holds its reply until released: the final batch is in flight however fast
    // the loopback is.
    s_http->SetMode("{\"hold\": true}");
    ASSERT_EQ(Init(), 0);
    ovp_user* user = nullptr;
    ovp_span a = Span("Zed"), b = Span("session"), c = Span("device");
    // A session login needs no request to the server, so the telemetry batch is the only traffic
    // in this test.
    ASSERT_EQ(ovp_user_login_session(&user, 1, &a, &b, &c), 0);
    ASSERT_EQ(ovp_telemetry_set_session_user(user), 0);
    ASSERT_EQ(ovp_telemetry_send_msg_id(5), 0);
    int32_t status = ovp_exit_async();
    EXPECT_EQ(status, 6) << "the final batch is in flight";
    // Each ovp_exit_async call moves the shutdown on and reports 6 until it is done. This loop
    // stops once the server has logged the batch; 6000 waits of 20 ms bound it at about two
    // minutes.
    for (int i = 0; i < 6000 && status == 6 && s_http->Requests().empty(); ++i) {
        ovp_wait_io(20);
        status = ovp_exit_async();
    }
    ASSERT_EQ(s_http->Requests("/2.0/telemetry").size(), 1u);
    EXPECT_EQ(status, 6) << "the server has the batch but has not answered";
    s_http->SetMode("{}");
    for (int i = 0; i < 6000 && status == 6; ++i) {
        ovp_wait_io(20);
        status = ovp_exit_async();
    }
    EXPECT_EQ(status, 0);
    // The call that returned 0 has already torn the library down, so no ovp_exit follows and a
    // further call is refused.
    EXPECT_EQ(ovp_exit_async(), 2);
    // Calling ovp_exit_async repeatedly must not send the final batch again.
    EXPECT_EQ(s_http->Requests("/2.0/telemetry").size(), 1u);
}

TEST_F(ClientCore, ExitWithZeroBudgetSendsNothing)
{
    ASSERT_EQ(Init(), 0);
    ovp_user* user = nullptr;
    ovp_span a = Span("Zed"), b = Span("session"), c = Span("device");
    ASSERT_EQ(ovp_user_login_session(&user, 1, &a, &b, &c), 0);
    ASSERT_EQ(ovp_telemetry_set_session_user(user), 0);
    ASSERT_EQ(ovp_telemetry_send_msg_id(5), 0);
    // The same queued event as in the test above, but with no time to send it, shutdown drops the
    // event and still reports success.
    EXPECT_EQ(ovp_exit(0), 0);
    EXPECT_TRUE(s_http->Requests().empty());
}

// A transfer that never finishes must not hold shutdown past its budget.
TEST_F(ClientCore, ExitGivesUpOnAHangingServerAfterItsBudget)
{
    s_http->SetMode("{\"hang\": true}");
    ASSERT_EQ(Init(), 0);
    ovp_login* login = nullptr;
    ovp_span name = Span("zy"), password = Span("secret");
    ASSERT_EQ(ovp_user_login(&login, &name, &password, 0), 0);
    // Pumps until the server has logged the request, so that a transfer is really running when the
    // clock starts. Without this, exit might find nothing to wait for.
    for (int i = 0; i < 6000 && s_http->Requests().empty(); ++i) {
        ovp_do_io(nullptr, nullptr, nullptr);
        ovp_wait_io(20);
    }
    ASSERT_EQ(s_http->Requests().size(), 1u);
    uint64_t start = NowMs();
    EXPECT_EQ(ovp_exit(300), 0);
    const uint64_t elapsed = NowMs() - start;
    EXPECT_GE(elapsed, 300u) << "the running transfer is given its whole budget";
    // The extra 250 ms leaves room for scheduling and teardown, so the accepted range is 300 to
    // 550 ms.
    EXPECT_LE(elapsed, 300u + 250u) << "and no more: shutdown does not wait for the hanging server";
    EXPECT_EQ(ovp_exit(0), 2);
}
