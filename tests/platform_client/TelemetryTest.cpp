// Telemetry events, the 16 KB batch and its flush rules, checked on the bodies the loopback
// server receives.
#include "PlatformTestServer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace ovptest;

namespace {

const char kPrefix[] = "{\"app\":7,\"av\":\"1.2\",\"fv\":\"1.0.0\",\"evs\":[";

class Telemetry : public ClientFixture {
protected:
    void StartWithSession()
    {
        ASSERT_EQ(Init(), 0);
        ovp_user* user = nullptr;
        ovp_span name = Span("Zed"), session = Span("sess key/1"), device = Span("dev+key");
        ASSERT_EQ(ovp_user_login_session(&user, 42, &name, &session, &device), 0);
        ASSERT_EQ(ovp_telemetry_set_session_user(user), 0);
    }

    std::vector<LoggedRequest> Batches() { return s_http->Requests("/2.0/telemetry"); }
};

size_t Count(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// The numbers N of the key-value events with the key "eN" in a batch body, in body order.
std::vector<size_t> EventNumbers(const std::string& body)
{
    static const std::string kKey = "\"k\":\"e";
    std::vector<size_t> numbers;
    for (size_t at = body.find(kKey); at != std::string::npos; at = body.find(kKey, at + 1))
        numbers.push_back(std::strtoul(body.c_str() + at + kKey.size(), nullptr, 10));
    return numbers;
}

// "e3..e19, 17 events": batch bodies run to 16 KB, far too long to print whole.
std::string Describe(const std::vector<size_t>& numbers)
{
    if (numbers.empty())
        return "no events";
    return "e" + std::to_string(numbers.front()) + "..e" + std::to_string(numbers.back()) + ", " +
           std::to_string(numbers.size()) + " events";
}

// Where two long texts first differ, with a few bytes of each around that place.
std::string Difference(const std::string& actual, const std::string& expected)
{
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    size_t from = at > 20 ? at - 20 : 0;
    return "lengths " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
           " (expected), first difference at byte " + std::to_string(at) + ": \"" + actual.substr(from, 60) +
           "\" vs \"" + expected.substr(from, 60) + "\"";
}

} // namespace

TEST_F(Telemetry, BatchBodyQueryAndHeadersAreExact)
{
    StartWithSession();
    EXPECT_EQ(ovp_telemetry_send_msg_str(Span("abc")), 0);
    ASSERT_EQ(ovp_exit(30000), 0);
    auto batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].body, "{\"app\":7,\"av\":\"1.2\",\"fv\":\"1.0.0\",\"evs\":[{\"ts\":100,\"ty\":0,\"ev\":\"abc\"},{}]}");
    EXPECT_EQ(batches[0].contentType, "application/json");
    EXPECT_EQ(batches[0].contentEncoding, "-");
    std::string fingerprint = Text(ovp_get_device_fingerprint());
    EXPECT_EQ(batches[0].query,
              "gameId=7&authToken=sess%20key%2F1&machineToken=dev%2Bkey&machineId=" + fingerprint + "&fTime=100");
}

TEST_F(Telemetry, EventFormsWriteTheirMembers)
{
    StartWithSession();
    g_testClock = 123;
    EXPECT_EQ(ovp_telemetry_send_msg_id(-9), 0);
    EXPECT_EQ(ovp_telemetry_send_msg_kv_f64(Span("x"), 1.0), 0);
    EXPECT_EQ(ovp_telemetry_send_msg_kv_bool(Span("b"), 2), 0);
    EXPECT_EQ(ovp_telemetry_send_msg_kv_i32(Span("i"), -5), 0);
    EXPECT_EQ(ovp_telemetry_send_msg_kv_str(Span("s"), Span("q\"t")), 0);
    ovp_telemetry_msg* msg = ovp_telemetry_msg_alloc();
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(ovp_telemetry_msg_add_key(msg, Span("run_time")), 0);
    EXPECT_EQ(ovp_telemetry_msg_add_number(msg, 2.5), 0);
    EXPECT_EQ(ovp_telemetry_msg_add_key(msg, Span("bin")), 0);
    EXPECT_EQ(ovp_telemetry_msg_add_binary(msg, "abc", 3), 0);
    EXPECT_EQ(ovp_telemetry_msg_add_key(msg, Span("list")), 0);
    EXPECT_EQ(ovp_telemetry_msg_begin_array(msg), 0);
    EXPECT_EQ(ovp_telemetry_msg_add_bool(msg, 0x100), 0);
    EXPECT_EQ(ovp_telemetry_msg_begin_map(msg), 0);
    EXPECT_EQ(ovp_telemetry_msg_end_map(msg), 0);
    EXPECT_EQ(ovp_telemetry_msg_end_array(msg), 0);
    const std::string built = "{\"ts\":123,\"ty\":2,\"ev\":{\"run_time\":2.5,\"bin\":\"YWJj\",\"list\":[false,{}]";
    EXPECT_EQ(ovp_telemetry_msg_get_size(msg), built.size());
    EXPECT_EQ(ovp_telemetry_send_msg(msg), 0);
    ASSERT_EQ(ovp_exit(30000), 0);
    auto batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].body, std::string(kPrefix) +
                                   "{\"ts\":123,\"ty\":1,\"ev\":-9},"
                                   "{\"ts\":123,\"ty\":3,\"k\":\"x\",\"v\":1.0},"
                                   "{\"ts\":123,\"ty\":3,\"k\":\"b\",\"v\":true},"
                                   "{\"ts\":123,\"ty\":3,\"k\":\"i\",\"v\":-5},"
                                   "{\"ts\":123,\"ty\":3,\"k\":\"s\",\"v\":\"q\\\"t\"}," +
                                   built + "}},{}]}");
}

TEST_F(Telemetry, BuilderErrorsMapToStatuses)
{
    StartWithSession();
    ovp_telemetry_msg* msg = ovp_telemetry_msg_alloc();
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(ovp_telemetry_msg_add_number(msg, std::nan("")), 2) << "a number in key position";
    ovp_telemetry_msg_free(msg);

    msg = ovp_telemetry_msg_alloc();
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(ovp_telemetry_msg_add_key(msg, Span("k")), 0);
    EXPECT_EQ(ovp_telemetry_msg_add_number(msg, std::nan("")), 5);
    EXPECT_EQ(ovp_telemetry_msg_add_binary(msg, "", 0), -1);
    ovp_telemetry_msg_free(msg);
    EXPECT_EQ(ovp_telemetry_send_msg_kv_f64(Span("x"), std::nan("")), 1);
    EXPECT_EQ(ovp_telemetry_send_msg(nullptr), 3);
    ovp_telemetry_msg_free(nullptr);

    // The event object and the "ev" object take two of the generator's 127 levels.
    msg = ovp_telemetry_msg_alloc();
    ASSERT_NE(msg, nullptr);
    for (int depth = 0; depth < 125; ++depth) {
        ASSERT_EQ(ovp_telemetry_msg_add_key(msg, Span("n")), 0);
        ASSERT_EQ(ovp_telemetry_msg_begin_map(msg), 0) << depth;
    }
    EXPECT_EQ(ovp_telemetry_msg_add_key(msg, Span("n")), 0);
    EXPECT_EQ(ovp_telemetry_msg_begin_array(msg), 2);
    ovp_telemetry_msg_free(msg);
}

TEST_F(Telemetry, NoSessionUserDropsEventsAndKeepsTheBatch)
{
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(ovp_telemetry_send_msg_str(Span("lost")), 2);
    ovp_telemetry_msg* msg = ovp_telemetry_msg_alloc();
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(ovp_telemetry_send_msg(msg), 2);

    ovp_user* user = nullptr;
    ovp_span name = Span("Zed"), session = Span("s"), device = Span("d");
    ASSERT_EQ(ovp_user_login_session(&user, 1, &name, &session, &device), 0);
    ASSERT_EQ(ovp_telemetry_set_session_user(user), 0);
    EXPECT_EQ(ovp_telemetry_send_msg_str(Span("kept")), 0);
    // Logging the session user out ends the session; its batch stays until a user is current.
    EXPECT_EQ(ovp_user_logout(user), 0);
    EXPECT_EQ(ovp_telemetry_send_msg_str(Span("lost")), 2);
    g_testClock = 100 + 601;
    uint32_t running = 0;
    EXPECT_EQ(ovp_do_io(&running, nullptr, nullptr), 0);
    EXPECT_EQ(running, 0u) << "without a session no batch leaves";
    ASSERT_EQ(ovp_user_login_session(&user, 1, &name, &session, &device), 0);
    ASSERT_EQ(ovp_telemetry_set_session_user(user), 0);
    ASSERT_EQ(ovp_exit(30000), 0);
    auto batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(Count(batches[0].body, "kept"), 1u);
    EXPECT_EQ(Count(batches[0].body, "lost"), 0u);
}

TEST_F(Telemetry, PrefixOnlyBatchIsNeverSentAndOversizedEventIsRefused)
{
    StartWithSession();
    std::string huge(16384, 'h');
    EXPECT_EQ(ovp_telemetry_send_msg_str(Span(huge)), 5);
    ASSERT_EQ(ovp_exit(30000), 0);
    EXPECT_TRUE(Batches().empty());
}

// Every batch is its own transfer and several can be in flight at once, so the server may
// receive them in any order: they are put back in order by their first event.
TEST_F(Telemetry, FullBatchIsSentBeforeTheEventThatDoesNotFit)
{
    StartWithSession();
    const size_t count = 60;
    const std::string value(900, 'v');
    std::vector<std::string> events;
    for (size_t i = 0; i < count; ++i) {
        std::string key = "e" + std::to_string(i);
        events.push_back("{\"ts\":100,\"ty\":3,\"k\":\"" + key + "\",\"v\":\"" + value + "\"}");
        ASSERT_EQ(ovp_telemetry_send_msg_kv_str(Span(key), Span(value)), 0);
        ovp_do_io(nullptr, nullptr, nullptr);
    }
    ASSERT_EQ(ovp_exit(30000), 0);
    auto batches = Batches();
    ASSERT_GE(batches.size(), 3u);

    struct Received {
        std::vector<size_t> events;
        std::string body;
    };
    std::vector<Received> received;
    const std::string prefix = kPrefix;
    for (const LoggedRequest& batch : batches) {
        const std::string& body = batch.body;
        EXPECT_LE(body.size(), 16384u);
        ASSERT_GT(body.size(), prefix.size() + 4);
        ASSERT_EQ(body.compare(0, prefix.size(), prefix), 0) << Difference(body.substr(0, prefix.size()), prefix);
        ASSERT_EQ(body.compare(body.size() - 4, 4, "{}]}"), 0) << "ends with " << body.substr(body.size() - 4);
        received.push_back({EventNumbers(body), body});
        ASSERT_FALSE(received.back().events.empty()) << "a batch without events was sent";
    }
    std::sort(received.begin(), received.end(),
              [](const Received& a, const Received& b) { return a.events[0] < b.events[0]; });

    size_t next = 0;
    for (size_t b = 0; b < received.size(); ++b) {
        const std::vector<size_t>& numbers = received[b].events;
        const std::string& body = received[b].body;
        std::string name = "batch " + std::to_string(b) + " (" + Describe(numbers) + ")";
        ASSERT_EQ(numbers[0], next) << name << ": events are missing or repeated before it";
        for (size_t i = 1; i < numbers.size(); ++i)
            ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << name << ": events out of order";
        ASSERT_LT(numbers.back(), events.size()) << name;
        std::string expected = prefix;
        for (size_t n : numbers)
            expected += events[n] + ",";
        expected += "{}]}";
        EXPECT_TRUE(body == expected) << name << ": " << Difference(body, expected);
        next = numbers.back() + 1;
        if (b + 1 < received.size()) {
            EXPECT_GT(body.size() + events[next].size() + 1, 16384u)
                << name << " was sent with room left for e" << next << " (" << body.size() << " bytes)";
        }
    }
    EXPECT_EQ(next, events.size()) << "the last event sent was e" << (next ? next - 1 : 0);
}

TEST_F(Telemetry, PumpFlushesOnlyAfterMoreThan600Seconds)
{
    StartWithSession();
    ASSERT_EQ(ovp_telemetry_send_msg_id(1), 0);
    g_testClock = 100 + 600;
    for (int i = 0; i < 3; ++i)
        ovp_do_io(nullptr, nullptr, nullptr);
    g_testClock = 100 + 601;
    ovp_do_io(nullptr, nullptr, nullptr);
    PumpUntilIdle();
    g_testClock = 900;
    ASSERT_EQ(ovp_telemetry_send_msg_id(2), 0);
    ovp_do_io(nullptr, nullptr, nullptr);
    g_testClock = 1000;
    ASSERT_EQ(ovp_exit(30000), 0);
    auto batches = Batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_NE(batches[0].query.find("&fTime=701"), std::string::npos) << batches[0].query;
    EXPECT_NE(batches[0].body.find("\"ev\":1}"), std::string::npos);
    EXPECT_NE(batches[1].query.find("&fTime=1000"), std::string::npos) << "the pump at 900 was too early";
}

TEST_F(Telemetry, ClockSetBackCountsAsALongWait)
{
    StartWithSession();
    ASSERT_EQ(ovp_telemetry_send_msg_id(1), 0);
    g_testClock = 50;
    ovp_do_io(nullptr, nullptr, nullptr);
    g_testClock = 60;
    ASSERT_EQ(ovp_exit(30000), 0);
    auto batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_NE(batches[0].query.find("&fTime=50"), std::string::npos) << batches[0].query;
}

// Threads send while the game thread pumps: sends fill and flush the batch on their own threads;
// only the pumping thread hands finished batches to the transfer set.
TEST_F(Telemetry, SendsFromManyThreadsWhileThePumpRuns)
{
    StartWithSession();
    const int threads = 4;
    const int perThread = 400;
    std::atomic<int> done{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                if (i % 2) {
                    EXPECT_EQ(ovp_telemetry_send_msg_id(t * 10000 + i), 0);
                } else {  // built piece by piece
                    ovp_telemetry_msg* msg = ovp_telemetry_msg_alloc();
                    ovp_telemetry_msg_add_key(msg, Span("n"));
                    ovp_telemetry_msg_add_number(msg, i);
                    EXPECT_EQ(ovp_telemetry_send_msg(msg), 0);
                }
            }
            ++done;
        });
    }
    while (done.load() < threads) {
        ovp_do_io(nullptr, nullptr, nullptr);
        ovp_wait_io(5);
    }
    for (std::thread& t : senders)
        t.join();
    ASSERT_EQ(ovp_exit(60000), 0);
    size_t ids = 0, maps = 0;
    for (const LoggedRequest& batch : Batches()) {
        ids += Count(batch.body, "\"ty\":1,");
        maps += Count(batch.body, "\"ty\":2,");
    }
    EXPECT_EQ(ids, static_cast<size_t>(threads * perThread / 2));
    EXPECT_EQ(maps, static_cast<size_t>(threads * perThread / 2));
}
