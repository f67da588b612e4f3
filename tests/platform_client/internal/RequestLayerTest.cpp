// The request layer's insides, linked statically from the library's sources: the idle list keeps
// at most 16 requests, and a body is deflated only when that makes it shorter.
#include "../PlatformTestServer.h"

#include "ClientMemory.h"
#include "Request.h"

#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <vector>

using namespace ovptest;

namespace {

// Live blocks of the library, counted through the allocator it is started with.
std::atomic<int64_t> g_live{0};
// Only a successful allocation is counted, so a failed one can't leave the live count too high.
void* CountingMalloc(uint64_t size)
{
    void* block = malloc(size);
    if (block)
        ++g_live;
    return block;
}
// Growing or moving a block leaves the count alone, since one live block replaces another. Only a
// null input adds a block, and a failed call adds none.
void* CountingRealloc(void* block, uint64_t size)
{
    void* moved = realloc(block, size);
    if (!block && moved)
        ++g_live;
    return moved;
}
void CountingFree(void* block)
{
    // Freeing null is a no-op, so it must not lower the count.
    if (block)
        --g_live;
    free(block);
}

using RequestLayer = ClientFixture;

// The size is the expected plain length and caps the output. A stream that inflates to more fails
// and yields the message text, so the caller's comparison shows the mismatch.
std::string Inflate(const std::string& data, size_t size)
{
    std::string out(size, '\0');
    uLongf length = size;
    if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(data.data()),
                   data.size()) != Z_OK)
        return "not a zlib stream";
    out.resize(length);
    return out;
}

} // namespace

TEST_F(RequestLayer, ReleasingA17thRequestWhile16AreIdleDestroysIt)
{
    // Static, so the table outlives the test body even when an ASSERT returns before ovp_exit.
    static const ovp_allocator counting{CountingMalloc, CountingRealloc, CountingFree};
    ovp_init_params params{&counting, 7, Span("1.2")};
    ASSERT_EQ(ovp_init(&params), 0);
    const ovp_span url = ovp::requests::Url(ovp::Endpoint::Telemetry);
    std::vector<ovp::Request*> held;
    // All 17 are held at once, so no Acquire can be served by an earlier release.
    for (int i = 0; i < 17; ++i) {
        held.push_back(ovp::requests::Acquire(url));
        ASSERT_NE(held.back(), nullptr);
    }
    ASSERT_EQ(ovp::requests::IdleCount(), 0u);
    for (int i = 0; i < 16; ++i)
        ovp::requests::Release(held[i]);
    EXPECT_EQ(ovp::requests::IdleCount(), 16u);
    // Taken with the list already full, so the next Release alone accounts for any drop.
    const int64_t live = g_live.load();
    ovp::requests::Release(held[16]);
    EXPECT_EQ(ovp::requests::IdleCount(), 16u);
    EXPECT_LT(g_live.load(), live) << "the 17th request was freed, not kept";
    // Reuse takes the most recently released idle request.
    ovp::Request* again = ovp::requests::Acquire(url);
    // held[16] is gone by now, so the newest idle request is held[15], and taking it brings the
    // count from 16 to 15.
    EXPECT_EQ(again, held[15]);
    EXPECT_EQ(ovp::requests::IdleCount(), 15u);
    ovp::requests::Release(again);
    EXPECT_EQ(ovp_exit(0), 0);
    EXPECT_EQ(g_live.load(), 0) << "teardown frees the idle requests";
}

TEST_F(RequestLayer, DeflateIsUsedOnlyWhenItShrinksTheBody)
{
    ASSERT_NE(s_http, nullptr);
    ASSERT_EQ(Init(), 0);
    std::string noise;
    // The fixed seed gives the same 200 bytes on every run. The top byte is used because the low
    // bits of such a generator repeat after short periods.
    uint32_t state = 12345;
    for (int i = 0; i < 200; ++i) {
        state = state * 1664525u + 1013904223u;
        noise += char(state >> 24);
    }
    struct Case {
        std::string body;
        bool deflated;
    } cases[] = {{"{\"text\": \"" + std::string(4000, 'a') + "\"}", true}, {noise, false}};
    for (const Case& c : cases) {
        s_http->ClearLog();
        ovp::Request* request =
            ovp::requests::Acquire(ovp::requests::Url(ovp::Endpoint::Telemetry), ovp::kContentJson | 2, true);
        ASSERT_NE(request, nullptr);
        ASSERT_TRUE(ovp::requests::SetKind(request, ovp::kRequestKindTelemetry));
        request->flags &= ~ovp::kRequestReport; // the pump releases it when done
        // The block comes from the library's allocator because the test hands it to SetBody and
        // never frees it.
        char* body = static_cast<char*>(ovp::Alloc(c.body.size()));
        ASSERT_NE(body, nullptr);
        memcpy(body, c.body.data(), c.body.size());
        ovp::requests::SetBody(request, body, c.body.size());
        ASSERT_TRUE(ovp::requests::Submit(request));
        PumpUntilIdle();
        std::vector<LoggedRequest> sent = s_http->Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].contentType, "application/json");
        if (c.deflated) {
            EXPECT_EQ(sent[0].contentEncoding, "deflate");
            EXPECT_LT(sent[0].body.size(), c.body.size());
            EXPECT_EQ(Inflate(sent[0].body, c.body.size()), c.body);
        } else {
            EXPECT_EQ(sent[0].contentEncoding, "-") << "sent as it is, without the encoding header";
            EXPECT_EQ(sent[0].body, c.body);
        }
    }
    // One, not two: the second case's Acquire took the request the first had released.
    EXPECT_EQ(ovp::requests::IdleCount(), 1u) << "each request went back to the idle list";
    EXPECT_EQ(ovp_exit(0), 0);
}
