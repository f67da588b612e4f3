// The stream manager and its groups: budgets from the specification, loads within the budget and
// the limit of three at once, room made for higher priorities, releasers, purge, the state steps
// and the idle and settled queries.
#include "StreamTestSupport.h"

#include "kestro/src/core/streaming/StreamingResourceTypes.h"

#include <atomic>
#include <deque>
#include <thread>

using namespace Resource;

namespace
{
// Steps a stream manager update by update over fake streams with scripted sizes and load times,
// and compares the provider calls each update made. A test sets a budget, scripts its streams,
// requests them with a priority and then updates; states change only in updates, so the exact
// number of updates is part of what is tested. Requests live in a deque, so references handed out
// stay valid as more are appended. Teardown drops the requests, then the manager's streams, then
// the provider.
struct Harness : SymbolFixture
{
    std::vector<std::string> log;
    StreamManager manager;
    FakeProvider* provider = nullptr;
    SymbolHandle group;
    std::deque<StreamRequest> requests;

    void SetUp() override
    {
        SymbolFixture::SetUp();
        group = SymbolHandle("Default");
        provider = new FakeProvider("pack", "Default", &log);
    }
    void TearDown() override
    {
        requests.clear();
        manager.Clear();
        provider->Release();
        group = SymbolHandle();
        SymbolFixture::TearDown();
    }
    void Script(const char* name, uint64_t cpu, uint64_t gpu = 0, int loadPolls = 0)
    {
        provider->scripts[name] = FakeStreamScript{{cpu, gpu}, true, loadPolls, 0};
    }
    StreamRequest& Request(const char* name, float priority)
    {
        requests.emplace_back();
        manager.RequestStream(requests.back(), group, provider, fStringA(name));
        requests.back().SetPriority(priority);
        return requests.back();
    }
    // Searches the requests held here, so a stream whose requests were cleared is no longer found.
    Stream* Find(const char* name)
    {
        for (StreamRequest& r : requests)
            if (r.GetStream() && strcmp(r.GetStream()->Name().CStr(), name) == 0)
                return r.GetStream();
        return nullptr;
    }
    // Needs a name that is currently requested, since the result of Find is used directly.
    const char* State(const char* name) { return StreamLoadStateName(Find(name)->LoadState()); }
    void Budget(uint64_t cpu, uint64_t gpu) { manager.SetGroupBudget(group, {cpu, gpu}); }
    // The log is cleared first, so the returned copy holds just the calls of this one update.
    std::vector<std::string> Update()
    {
        log.clear();
        manager.Update();
        return log;
    }
    void UpdateUntilQuiet(int frames = 10)
    {
        for (int i = 0; i < frames; ++i)
            manager.Update();
    }
};
using StreamGroupTest = Harness;
using Log = std::vector<std::string>;

// Sizes are in MiB; the test converts the video memory and the expected results to bytes, while
// the CPU budget is passed on in MiB.
struct BudgetCase
{
    const char* what;
    uint32_t cpuMiB;
    std::vector<StreamGroupSpecBudget> table;
    uint64_t videoMiB;
    uint64_t expectCpuMiB, expectGpuMiB;
};
} // namespace

TEST(StreamGroupBudget, FollowsTheSpecificationCases)
{
    // The row with the largest minimum reached decides, whatever the table order: 3000 MiB reaches
    // 0 and 2048 but not 4096, so the result is 512. If that row holds 0, or no row is reached,
    // the result is 512 too; the 300 of the lower row is not used. An empty table gives 2048. 4096
    // MiB is 2^32 bytes, which needs 64-bit arithmetic.
    const BudgetCase cases[] = {
        {"empty table", 100, {}, 256, 100, 2048},
        {"largest minimum reached first", 64, {{0, 256}, {4096, 1024}, {2048, 512}}, 3000, 64, 512},
        {"all reached", 64, {{0, 256}, {4096, 1024}, {2048, 512}}, 8192, 64, 1024},
        {"matching budget 0", 64, {{1024, 0}, {0, 300}}, 2048, 64, 512},
        {"below every minimum", 64, {{1024, 700}}, 512, 64, 512},
        {"4096 MiB does not wrap to 0", 4096, {{0, 4096}}, 8192, 4096, 4096},
        {"6144 MiB is 6 GiB", 6144, {{0, 6144}}, 8192, 6144, 6144},
    };
    for (const BudgetCase& c : cases)
    {
        const StreamMemory b =
            StreamGroupBudget(c.cpuMiB, c.table.data(), uint32_t(c.table.size()), c.videoMiB * kMiB);
        EXPECT_EQ(b.cpu, c.expectCpuMiB * kMiB) << c.what;
        EXPECT_EQ(b.gpu, c.expectGpuMiB * kMiB) << c.what;
    }
}

TEST_F(StreamGroupTest, ConfigureGroupsNamesAndBudgetsEachSpecificationGroup)
{
    const StreamGroupSpecBudget table[] = {{0, 128}};
    const StreamGroupSpec groups[] = {{"Default", 4096, 0, nullptr, 0, 0}, {"Audio", 32, 0, table, 1, 0}};
    const StreamManagerSpecData spec{groups, 2, 0.25f};
    // A null specification is accepted and makes no groups.
    manager.ConfigureGroups(nullptr, 0);
    EXPECT_EQ(manager.GroupCount(), 0u);
    manager.ConfigureGroups(&spec, 1024 * kMiB);
    ASSERT_EQ(manager.GroupCount(), 2u);
    EXPECT_EQ(manager.FindGroup(group)->Budget(), (StreamMemory{4096 * kMiB, 2048 * kMiB}));
    // Found as "audio" although declared as "Audio": symbol lookup ignores case.
    EXPECT_EQ(manager.FindGroup(SymbolHandle("audio"))->Budget(), (StreamMemory{32 * kMiB, 128 * kMiB}));
    EXPECT_FLOAT_EQ(manager.SettleThreshold(), 0.25f);
    EXPECT_EQ(manager.Pages().Count(), 2u);
}

TEST_F(StreamGroupTest, AZeroBudgetStartsOnlyStreamsWithoutMemory)
{
    Script("big", 1);
    Script("free", 0);
    Request("free", 0.5f);
    UpdateUntilQuiet();
    EXPECT_STREQ(State("free"), "Loaded");
    // One byte is already over a budget of zero, so even priority 1 never starts this load.
    Request("big", 1.0f);
    UpdateUntilQuiet();
    EXPECT_STREQ(State("big"), "Unloaded");
}

TEST_F(StreamGroupTest, AFourthLoadWaitsWhileThreeRun)
{
    Budget(100 * kMiB, 100 * kMiB);
    // Three polls keep the first loads running long enough to overlap. All four need 4 MiB of 100,
    // so only the limit on the number of loads can hold "d" back.
    for (const char* n : {"a", "b", "c", "d"})
        Script(n, kMiB, 0, 3);
    Request("a", 0.9f);
    Request("b", 0.8f);
    Request("c", 0.7f);
    Request("d", 0.6f);
    // The first update only marks the three streams; the provider is called in the next one, in
    // order of priority.
    EXPECT_EQ(Update(), Log{});
    EXPECT_STREQ(State("c"), "ReqLoad");
    EXPECT_STREQ(State("d"), "Unloaded");
    EXPECT_EQ(Update(), (Log{"load a", "load b", "load c"}));
    EXPECT_STREQ(State("d"), "Unloaded") << "three loading hold the fourth back";
    UpdateUntilQuiet();
    for (const char* n : {"a", "b", "c", "d"})
        EXPECT_STREQ(State(n), "Loaded") << n;
}

TEST_F(StreamGroupTest, AHigherPriorityThatDoesNotFitLoadsAfterLowerOnesUnload)
{
    // Budgets and sizes are in bytes here: 60 + 60 = 120 does not fit in 100, so the two streams
    // can never be loaded together.
    Budget(100, 100);
    Script("low", 60);
    Script("high", 60);
    Request("low", 0.5f);
    UpdateUntilQuiet();
    ASSERT_STREQ(State("low"), "Loaded");
    Request("high", 0.9f);
    Update();
    EXPECT_STREQ(State("high"), "Unloaded") << "its memory counts, but it waits";
    EXPECT_STREQ(State("low"), "NtfyUnload");
    EXPECT_TRUE(manager.FindGroup(group)->Evicted());
    EXPECT_EQ(Update(), (Log{"unload low"})) << "the unload starts one update later";
    // "High" is requested in the same update that starts the unload of "low", one update after the
    // eviction was decided.
    EXPECT_STREQ(State("high"), "ReqLoad");
    UpdateUntilQuiet();
    EXPECT_STREQ(State("high"), "Loaded");
    EXPECT_STREQ(State("low"), "Unloaded");
}

TEST_F(StreamGroupTest, ReleasersAreAskedOnlyBeforeAPositivePriorityStreamGoes)
{
    struct Case
    {
        uint64_t highMemory;
        uint64_t releasable;
        Log expectedStates;  // zero, mid
        size_t asks;
    };
    const Case cases[] = {
        // 30 more is needed: the priority-0 stream at the low end covers it, nobody is asked.
        {40, 100, {"NtfyUnload", "Loaded"}, 0},
        // 90 more: the priority-0 stream gives 50, the releaser the other 40 and "mid" stays.
        {100, 100, {"NtfyUnload", "Loaded"}, 1},
        // 90 more and the releaser has only 10: "mid" goes too.
        {100, 10, {"NtfyUnload", "NtfyUnload"}, 1},
    };
    for (const Case& c : cases)
    {
        // Each case starts without streams, so nothing loaded by the previous one counts against
        // the budget.
        requests.clear();
        manager.Clear();
        FakeReleaser releaser;
        releaser.available = {c.releasable, c.releasable};
        // "Zero" and "mid" use 90 of 100. A "high" of 40 makes 130, which is 30 too much; one of
        // 100 makes 190, which is 90 too much. The GPU budget is far larger, so only CPU memory
        // decides.
        Budget(100, 1000);
        manager.AddReleaser(group, &releaser);
        Script("zero", 50);
        Script("mid", 40);
        Script("high", c.highMemory);
        Request("zero", 0.3f);
        Request("mid", 0.5f);
        UpdateUntilQuiet();
        // Loaded while it had a priority; now its only requester wants nothing.
        requests[0].SetPriority(0.0f);
        manager.Update();
        Request("high", 0.9f);
        manager.Update();
        EXPECT_EQ((Log{State("zero"), State("mid")}), c.expectedStates) << c.highMemory << " " << c.releasable;
        EXPECT_EQ(releaser.asked.size(), c.asks);
        // The releaser is local to this round and must be taken out of the group before it is
        // destroyed.
        manager.RemoveReleaser(group, &releaser);
    }
}

TEST_F(StreamGroupTest, PurgeUnloadsStreamsWhoseRequestersWantNothing)
{
    // The two streams use 20 of 100, so no lack of room can cause an unload; only the purge does.
    Budget(100, 100);
    Script("a", 10);
    Script("b", 10);
    StreamRequest& a = Request("a", 1.0f);
    Request("b", 1.0f);
    UpdateUntilQuiet();
    a.SetPriority(0.0f);
    UpdateUntilQuiet();
    EXPECT_STREQ(State("a"), "Loaded") << "still requested";
    manager.RequestPurge();
    Update();
    EXPECT_STREQ(State("a"), "NtfyUnload");
    EXPECT_STREQ(State("b"), "Loaded");
    UpdateUntilQuiet();
    EXPECT_STREQ(State("a"), "Unloaded");
}

TEST_F(StreamGroupTest, UnrequestedStreamsUnloadAndLeaveTheGroupAndTheManagerGoesIdle)
{
    Budget(100, 100);
    Script("a", 10, 0, 1);
    Request("a", 1.0f);
    Update();
    EXPECT_FALSE(manager.IsIdle());
    UpdateUntilQuiet();
    // Dropping the last request does not unload anything by itself. The next three updates do one
    // step each: mark the stream, unload it, destroy it, and only then is the manager idle.
    requests.clear();
    EXPECT_FALSE(manager.IsIdle());
    EXPECT_EQ(Update(), Log{});
    EXPECT_EQ(Update(), (Log{"unload a"}));
    EXPECT_EQ(Update(), (Log{"destroy a"}));
    EXPECT_EQ(manager.FindGroup(group)->ProviderCount(), 0u);
    EXPECT_TRUE(manager.IsIdle());
}

TEST_F(StreamGroupTest, SettledWhenNoPendingPriorityIsAboveTheThreshold)
{
    Budget(100, 100);
    Script("a", 10, 0, 2);
    Request("a", 0.6f);
    manager.Update();
    EXPECT_FALSE(manager.IsSettled());
    UpdateUntilQuiet();
    EXPECT_TRUE(manager.IsSettled());
    // "A" is loaded by now, so the changed answer comes from the provider alone.
    provider->ready = false;
    manager.Update();
    EXPECT_FALSE(manager.IsSettled()) << "a provider that is not ready counts as pending priority 1";
}

TEST_F(StreamGroupTest, APrerequisiteMustBeLoadedBeforeTheStreamStarts)
{
    Budget(100, 100);
    Script("base", 10, 0, 2);
    Script("detail", 10);
    Request("base", 0.5f);
    Request("detail", 0.9f);
    // "Detail" has the higher priority and both fit the budget, so the prerequisite is the only
    // thing that can keep it from starting first.
    Find("detail")->prerequisite = Find("base");
    Update();
    EXPECT_STREQ(State("detail"), "Unloaded");
    UpdateUntilQuiet();
    EXPECT_STREQ(State("detail"), "Loaded");
}

TEST_F(StreamGroupTest, ConcurrentRequestChurnDuringUpdates)
{
    constexpr int kThreads = 8, kStreams = 12, kRounds = 3000;
    // The streams need 10 to 21 bytes, 186 together, against a budget of 50, so the updates have
    // to keep choosing between them while the requests change.
    Budget(50, 50);
    std::vector<StreamRequest*> bases;
    for (int i = 0; i < kStreams; ++i)
    {
        const std::string name = "s" + std::to_string(i);
        Script(name.c_str(), 10 + i, 0, i % 3);
        // These requests stay for the whole test at priority 0. They keep a stream behind each
        // name for the workers to copy from, and they must be the only requesters left at the end.
        bases.push_back(&Request(name.c_str(), 0.0f));
    }
    std::atomic<int> running{kThreads};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            StreamRequest held[3];
            for (int round = 0; round < kRounds; ++round)
            {
                StreamRequest& r = held[round % 3];
                // Assigning replaces the slot's former request while other threads and the updates
                // use the same streams. For t = 1 and round = 7 slot 1 takes stream (5 + 7) % 12 =
                // 0 at priority 0.8, and slot 2 is reset.
                r = *bases[(t * 5 + round) % kStreams];
                r.SetPriority(float((t + round) % 10) / 10.0f);
                if (round % 7 == 0)
                    held[(round + 1) % 3].Reset(nullptr, 0.0f);
            }
            running.fetch_sub(1);
        });
    while (running.load() != 0)
        manager.Update();
    // The counter drops before a worker's held requests are destroyed, so only the join guarantees
    // that the requester counts below are final.
    for (auto& w : workers)
        w.join();
    for (StreamRequest* b : bases)
    {
        EXPECT_EQ(b->GetStream()->CountRequesters(), 1u);
        // Forces the priority to be worked out again from the remaining requester instead of using
        // a stored value.
        b->GetStream()->MarkPriorityDirty();
        EXPECT_FLOAT_EQ(b->GetStream()->GetPriority(), 0.0f);
    }
    UpdateUntilQuiet(20);
    for (StreamRequest* b : bases)
        EXPECT_NE(b->GetStream()->LoadState(), kStreamReqLoad) << "nothing is requested at a positive priority";
}
