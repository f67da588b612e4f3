// Streams and request handles: priorities from the requesters, handle copies and assignment,
// stream lifetime through references, dummy streams, and requests churned from many threads.
#include "StreamTestSupport.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace Resource;

namespace
{
using StreamTest = SymbolFixture;

// Returns a stream with the default script and one reference that the caller must release. A log
// passed in has to outlive the stream, whose destructor writes to it.
FakeStream* MakeStream(const char* name, std::vector<std::string>* log = nullptr)
{
    FakeStream* s = new FakeStream(fStringA(name), FakeStreamScript{}, log);
    s->AddRef();
    return s;
}
} // namespace

TEST_F(StreamTest, PriorityIsTheLargestRequesterPriorityFromZero)
{
    struct Case
    {
        std::vector<float> priorities;
        float expected;
    };
    // The maximum starts from 0, so requesters that are all negative give 0, as does having none,
    // while -2 and 0.1 give 0.1.
    const Case cases[] = {{{}, 0.0f}, {{-1.0f, -0.5f}, 0.0f}, {{0.25f, 0.75f, 0.5f}, 0.75f}, {{-2.0f, 0.1f}, 0.1f}};
    for (const Case& c : cases)
    {
        FakeStream* s = MakeStream("s");
        std::vector<StreamRequest> requests(c.priorities.size());
        for (size_t i = 0; i < requests.size(); ++i)
        {
            requests[i].Reset(s, 0.0f);
            requests[i].SetPriority(c.priorities[i]);
        }
        EXPECT_FLOAT_EQ(s->GetPriority(), c.expected);
        // Drops the handles' references, so the Release that follows is the last one and destroys
        // the stream.
        requests.clear();
        s->Release();
    }
}

TEST_F(StreamTest, TheCachedPriorityStaysUntilMarkedDirty)
{
    FakeStream* s = MakeStream("s");
    {
        StreamRequest r;
        r.Reset(s, 0.0f);
        r.SetPriority(0.8f);
        // This read also fills the cache with 0.8, the value seen again after the request is gone.
        EXPECT_FLOAT_EQ(s->GetPriority(), 0.8f);
    }
    // The last requester left without marking the stream: the old value is still cached.
    EXPECT_FALSE(s->HasRequesters());
    EXPECT_FLOAT_EQ(s->GetPriority(), 0.8f);
    // Marking forces the next read to go over the requesters again; with none left the result is
    // 0.
    s->MarkPriorityDirty();
    EXPECT_FLOAT_EQ(s->GetPriority(), 0.0f);
    s->Release();
}

TEST_F(StreamTest, HandlesCopyAssignAndReleaseTheirStreams)
{
    std::vector<std::string> log;
    FakeStream* a = MakeStream("a", &log);
    FakeStream* b = MakeStream("b", &log);
    {
        StreamRequest r1;
        r1.Reset(a, 0.0f);
        r1.SetPriority(0.5f);
        StreamRequest r2(r1);
        EXPECT_EQ(r2.GetStream(), a);
        EXPECT_FLOAT_EQ(r2.Priority(), 0.5f);
        EXPECT_EQ(a->CountRequesters(), 2u);
        // One reference from MakeStream and one from either handle.
        EXPECT_EQ(a->RefCount(), 3u);
        StreamRequest r3;
        r3.Reset(b, 0.25f);
        // Assignment takes r2 off the first stream's list, links it to the second and carries the
        // priority 0.25 along.
        r2 = r3;
        EXPECT_EQ(r2.GetStream(), b);
        EXPECT_FLOAT_EQ(r2.Priority(), 0.25f);
        EXPECT_EQ(a->CountRequesters(), 1u);
        EXPECT_EQ(b->CountRequesters(), 2u);
        StreamRequest& same = r2; // assigning a request to itself keeps its stream's count
        r2 = same;
        EXPECT_EQ(b->CountRequesters(), 2u);
    }
    // The end of the block destroyed the three handles, leaving the reference MakeStream took.
    EXPECT_EQ(a->CountRequesters(), 0u);
    EXPECT_EQ(a->RefCount(), 1u);
    a->Release();
    b->Release();
    EXPECT_EQ(log, (std::vector<std::string>{"destroy a", "destroy b"}));
}

TEST_F(StreamTest, AStreamLivesWhileAHandleHoldsIt)
{
    std::vector<std::string> log;
    FakeStream* s = MakeStream("s", &log);
    StreamRequest r;
    r.Reset(s, 0.0f);
    // Gives up the test's own reference. The handle's is now the last one, so the stream must
    // survive this call.
    s->Release();
    EXPECT_TRUE(log.empty());
    // Detaching drops the last reference and destroys the stream at once; the pointer must not be
    // used after this.
    r.Reset(nullptr, 0.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"destroy s"}));
}

TEST_F(StreamTest, ANameNoArchiveHoldsGivesADummyStream)
{
    // The provider is given no archive, so the lookup of the name below finds nothing.
    StreamProvider* provider = new StreamProvider(fStringA("pack"), SymbolHandle("Default"));
    Stream* s = provider->CreateStream(fStringA("Textures_L0"));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsDummy());
    // Starts from nonzero values to show that GetMemory overwrites them with zero.
    StreamMemory m{1, 1};
    s->GetMemory(m);
    EXPECT_TRUE(m.IsZero());
    EXPECT_STREQ(s->Describe().CStr(), "Textures_L0:\nDummy Stream\n");
    StreamRequest r;
    r.Reset(s, 0.0f);
    r.SetPriority(1.0f);
    EXPECT_FLOAT_EQ(s->GetPriority(), 0.0f) << "a dummy stream never tracks priority";
    r.Reset(nullptr, 0.0f);
    s->Release();
    // Asks for a group other than the provider's own, for which it reports no memory.
    EXPECT_TRUE(provider->GetMemory(SymbolHandle("Other")).IsZero());
    provider->Release();
}

TEST_F(StreamTest, ConcurrentRequestChurnKeepsListsAndCountsWhole)
{
    constexpr int kThreads = 8, kStreams = 16, kRounds = 2000;
    std::vector<FakeStream*> streams;
    for (int i = 0; i < kStreams; ++i)
        streams.push_back(MakeStream("s"));
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        // The update thread's view: priorities and requester flags while handles come and go.
        while (!stop.load())
            for (FakeStream* s : streams)
            {
                // Without the mark the read would return the cached value; with it the requesters
                // are gone over while workers link and unlink them.
                s->MarkPriorityDirty();
                const float p = s->GetPriority();
                // Workers set priorities from 0 to 10/10 and the maximum starts at 0, so a value
                // outside 0 to 1 would mean a damaged read.
                EXPECT_GE(p, 0.0f);
                EXPECT_LE(p, 1.0f);
                (void)s->HasRequesters();
            }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            // These handles die with the thread's function, so after the joins no requester may
            // remain.
            StreamRequest held[4];
            for (int round = 0; round < kRounds; ++round)
            {
                StreamRequest& r = held[round % 4];
                // The factor 7 starts the eight threads on different streams (0, 7, 14, 5, 12, 3,
                // 10, 1), and each round moves a thread on by one.
                r.Reset(streams[(t * 7 + round) % kStreams], 0.0f);
                r.SetPriority(float(round % 11) / 10.0f);
                StreamRequest copy(r);
                // Copying into the next slot replaces what it held, so a round covers attach,
                // copy, assignment and detach.
                held[(round + 1) % 4] = copy;
            }
        });
    for (auto& w : workers)
        w.join();
    // Stops the reader after the workers have joined, so it runs alongside them to the end of
    // their churn.
    stop = true;
    reader.join();
    for (FakeStream* s : streams)
    {
        EXPECT_EQ(s->CountRequesters(), 0u);
        EXPECT_FALSE(s->HasRequesters());
        EXPECT_EQ(s->RefCount(), 1u);
        s->Release();
    }
}

TEST_F(StreamTest, HandlesFightingOverTwoStreamsEndLinkedOnceWithTheirReferences)
{
    // Every attach and detach contends: eight threads move their handles between two streams and
    // off them. The handles outlive the threads, so each stream's list, count and references can
    // be checked against the handles that name it.
    constexpr int kThreads = 8, kPerThread = 4, kRounds = 5000;
    FakeStream* streams[2] = {MakeStream("a"), MakeStream("b")};
    std::vector<StreamRequest> handles(kThreads * kPerThread);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            // A thread touches its own four handles and no others; the streams are what the
            // threads contend for.
            StreamRequest* mine = &handles[t * kPerThread];
            for (int round = 0; round < kRounds; ++round)
            {
                const int k = round % kPerThread;
                // Gives each handle its own priority, from 1/64 to 32/64. These are exact in a
                // float, so the maximum can be compared with EXPECT_EQ below.
                const float priority = float(t * kPerThread + k + 1) / 64.0f;
                // A thread stays on one stream for a pass over its four handles, then switches,
                // with neighbouring threads on opposite streams. Every seventh round detaches
                // instead. The last four rounds, 4996 to 4999, detach handle 1 (4997 % 7 is 6) and
                // attach the other three, so either stream ends with 4 threads * 3 = 12 handles.
                mine[k].Reset(round % 7 == 6 ? nullptr : streams[(round / kPerThread + t) % 2], priority);
            }
        });
    for (auto& w : workers)
        w.join();
    for (FakeStream* s : streams)
    {
        uint32_t on = 0;
        float best = 0.0f;
        for (const StreamRequest& h : handles)
            if (h.GetStream() == s)
            {
                ++on;
                best = std::max(best, h.Priority());
            }
        EXPECT_EQ(s->CountRequesters(), on);
        EXPECT_EQ(s->HasRequesters(), on != 0);
        EXPECT_EQ(s->RefCount(), 1u + on);
        // The cached priority may date from before the last change, so it is worked out again
        // before the comparison.
        s->MarkPriorityDirty();
        EXPECT_EQ(s->GetPriority(), best);
    }
    handles.clear();
    for (FakeStream* s : streams)
    {
        EXPECT_EQ(s->CountRequesters(), 0u);
        EXPECT_EQ(s->RefCount(), 1u);
        s->Release();
    }
}
