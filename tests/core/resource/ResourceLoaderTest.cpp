// The loader's order of picking, admitting, unloading and activating, against scripted archives
// driven step by step, and the completion tracker.
#include "ResourceTestSupport.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

namespace
{
class LoaderTest : public ResourceFixture
{
protected:
    FakeArchive* NewArchive(const char* name)
    {
        archives.push_back(new FakeArchive(nullptr, fStringA(name), nullptr, Loader()));
        return archives.back();
    }
    void TearDown() override
    {
        {
            ResourceLockScope lock;
            for (FakeArchive* a : archives)
                a->Release();
        }
        ResourceFixture::TearDown();
    }
    void Queue(FakeArchive* a, uint32_t part, int32_t priority, uint64_t order)
    {
        Loader()->QueueOpenRequest(ResourceRequest::Create(a, part, fStringA("req"), priority, order));
    }
    // Runs RunStages until the request queue is drained, one chain per call.
    void Drain()
    {
        ResourceLockScope lock;
        for (int i = 0; i < 32 && Loader()->IsBusy(); ++i)
            Loader()->RunStages();
    }
    std::vector<FakeArchive*> archives;
};
} // namespace

TEST_F(LoaderTest, PicksByPriorityThenOrderThenLastArchiveThenMainPart)
{
    struct Case
    {
        const char* what;
        std::vector<std::tuple<int, uint32_t, int32_t, uint64_t>> requests;  // archive, part, priority, order
        const char* expected;
    } cases[] = {
        {"priority first", {{0, 1, 0, 5}, {1, 2, 3, 9}, {2, 3, 1, 0}}, "OpenPart2 b,OpenPart3 c,OpenPart1 a"},
        {"then smaller order", {{0, 1, 0, 7}, {1, 2, 0, 3}, {2, 3, 0, 5}}, "OpenPart2 b,OpenPart3 c,OpenPart1 a"},
        {"then the archive served last, main part first",
         {{0, 1, 0, 0}, {1, 4, 0, 0}, {1, 2, 0, 0}, {1, ResourceArchive::kPartMain, 0, 0}},
         // a's part goes first (no archive was served yet: the first queued wins), then b's
         // first queued part; then b's main part (refused: b is not queued for opening) and
         // b's remaining part.
         "OpenPart1 a,OpenPart4 b,OpenPart2 b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Log() = FakeLog();
        FakeArchive* set[3] = {NewArchive("a"), NewArchive("b"), NewArchive("c")};
        for (auto& [archive, part, priority, order] : c.requests)
            Queue(set[archive], part, priority, order);
        Drain();
        EXPECT_EQ(Log().Joined(), c.expected);
    }
}

TEST_F(LoaderTest, MainPartOfTheLastArchiveWinsATie)
{
    FakeArchive* a = NewArchive("a");
    FakeArchive* b = NewArchive("b");
    Queue(b, 3, 0, 0);
    Drain();  // b is now the archive served last
    a->SetState(ResourceArchive::kLoaded);
    b->SetState(ResourceArchive::kOpenQueued);
    Log() = FakeLog();
    Queue(a, 1, 0, 0);
    Queue(b, 2, 0, 0);
    Queue(b, ResourceArchive::kPartMain, 0, 0);
    Queue(b, 1, 0, 0);
    Drain();
    EXPECT_EQ(Log().Joined(), "OpenMain b,OpenPart1 b,OpenPart2 b,OpenPart1 a");
    EXPECT_EQ(Loader()->ActivationQueueLength(), 5u);
    {
        ResourceLockScope lock;
        Loader()->ProcessCompletedRequests();
    }
    EXPECT_EQ(b->GetState(), ResourceArchive::kLoaded);
}

TEST_F(LoaderTest, UnloadWaitsForTheActivationOfTheArchivesLoad)
{
    FakeArchive* a = NewArchive("a");
    a->SetState(ResourceArchive::kOpenQueued);
    Queue(a, ResourceArchive::kPartMain, 0, 0);
    Drain();
    EXPECT_EQ(a->GetState(), ResourceArchive::kMainLoaded);
    ResourceLockScope lock;
    Loader()->QueueUnloadRequest(ResourceRequest::Create(a, ResourceArchive::kPartMain, fStringA(), 0, 0));
    Loader()->ProcessUnloadRequests();
    EXPECT_EQ(Loader()->UnloadQueueLength(), 1u);
    EXPECT_TRUE(Loader()->HasUnloadRequests());
    Loader()->ProcessCompletedRequests();
    Loader()->ProcessUnloadRequests();
    EXPECT_EQ(Log().Joined(), "OpenMain a,Activate a,Unload a");
    EXPECT_FALSE(Loader()->HasUnloadRequests());
    EXPECT_EQ(a->GetState(), ResourceArchive::kUnloaded);
}

TEST_F(LoaderTest, WholeArchiveUnloadKeepsAQueuedMainRequestAndItsPartsAtTheEnd)
{
    FakeArchive* a = NewArchive("a");
    FakeArchive* b = NewArchive("b");
    a->SetState(ResourceArchive::kLoaded);
    ResourceLockScope lock;
    Queue(a, 2, 0, 0);
    Queue(b, 1, 0, 0);
    Queue(a, ResourceArchive::kPartMain, 0, 0);
    Loader()->QueueUnloadRequest(ResourceRequest::Create(a, 5, fStringA(), 0, 0));
    Loader()->QueueUnloadRequest(ResourceRequest::Create(a, ResourceArchive::kPartMain, fStringA(), 0, 0));
    Loader()->ProcessUnloadRequests();
    // The part unload ran first, then the whole archive; the queued requests of a moved behind b's.
    EXPECT_EQ(Log().Joined(), "UnloadPart5 a,Unload a");
    EXPECT_EQ(Loader()->RequestQueueLength(), 3u);
    EXPECT_EQ(Loader()->UnloadQueueLength(), 0u);

    // Without a main-part request among them, the archive's queued requests go.
    FakeArchive* c = NewArchive("c");
    Queue(c, 7, 0, 0);
    Queue(c, 3, 0, 0);
    Loader()->QueueUnloadRequest(ResourceRequest::Create(c, ResourceArchive::kPartMain, fStringA(), 0, 0));
    Loader()->ProcessUnloadRequests();
    EXPECT_EQ(Loader()->RequestQueueLength(), 3u);
    EXPECT_EQ(c->RefCount(), 1);
}

TEST_F(LoaderTest, RequestWhoseChainsAllFailIsDroppedWithoutActivation)
{
    FakeArchive* a = NewArchive("a");
    a->SetState(ResourceArchive::kOpenQueued);
    a->script = {{ResourceStage::kRunNext}, {ResourceStage::kFailed}};
    Queue(a, ResourceArchive::kPartMain, 0, 0);
    Drain();
    EXPECT_EQ(a->GetState(), ResourceArchive::kFailed);
    EXPECT_EQ(Loader()->ActivationQueueLength(), 0u);
    EXPECT_FALSE(Loader()->IsBusy());
    EXPECT_EQ(a->RefCount(), 1);  // the dropped request released its reference
    EXPECT_EQ(Log().Joined(), "OpenMain a,Failed a");
}

TEST_F(LoaderTest, RefusedStartDropsTheRequestAndPicksAgain)
{
    FakeArchive* a = NewArchive("a");
    FakeArchive* b = NewArchive("b");
    a->refuseOpen = true;
    Queue(a, 1, 5, 0);
    Queue(b, 1, 0, 0);
    Drain();
    EXPECT_EQ(Log().Joined(), "OpenPart1 b");
    EXPECT_EQ(a->RefCount(), 1);
}

TEST_F(LoaderTest, AdmitWithNothingQueuedAnswersFalseButReResolvesDirtyProviders)
{
    FakeProvider* p = new FakeProvider();
    ResourceReference r(fStringA("x:y"), p);
    p->Add("x", "y");
    ResourceLockScope lock;
    p->MarkDirty();
    EXPECT_FALSE(Loader()->AdmitRequests());
    EXPECT_TRUE(r.IsResolved());
    Release(p);
}

TEST_F(LoaderTest, ReleasedPartsDeactivateQueueTheirUnloadAndRefreshEachArchiveOnce)
{
    FakeArchive* a = NewArchive("a");
    FakeArchive* b = NewArchive("b");
    b->selective = true;
    a->parts = {{"p1", 1}, {"p2", 2}};
    b->parts = {{"p1", 1}};
    ResourceLockScope lock;
    a->ReleasePart(fStringA("p1"));
    b->ReleasePart(fStringA("p1"));
    a->ReleasePart(fStringA("p2"));
    Loader()->ProcessCompletedRequests();
    EXPECT_EQ(Log().Joined(), "Deactivate1 a,Deactivate1 b,Deactivate2 a,Refresh a");
    EXPECT_EQ(Loader()->UnloadQueueLength(), 3u);
    Loader()->ProcessUnloadRequests();
    EXPECT_EQ(Loader()->UnloadQueueLength(), 0u);
}

TEST_F(LoaderTest, FailedReadsFreeTheirTrackerSlots)
{
    FakeArchive* a = NewArchive("a");
    ResourceCompletionTracker& tracker = Loader()->Tracker();
    for (int i = 0; i < 50; ++i)
    {
        a->script = {{ResourceStage::kWait, 2}, {ResourceStage::kFailed}};
        Queue(a, 1, 0, 0);
        ResourceLockScope lock;
        Loader()->RunStages();  // starts, takes two slots and waits
        ASSERT_TRUE(Loader()->IsBusy());
        Loader()->RunStages();  // still in flight: nothing happens
        const size_t n = Log().slots.size();
        tracker.SetSlotState(uint32_t(Log().slots[n - 2]), false);
        tracker.SetSlotState(uint32_t(Log().slots[n - 1]), true);
        Loader()->RunStages();  // frees both slots, runs the failing stage
        EXPECT_FALSE(Loader()->IsBusy());
    }
    EXPECT_EQ(tracker.SlotCount(), 2u);
    EXPECT_EQ(tracker.GetSlotState(0), ResourceCompletionTracker::kFree);
    EXPECT_EQ(tracker.GetSlotState(1), ResourceCompletionTracker::kFree);
}

// The tracker keeps its free, in-flight and finished slots without scanning them: over random
// steps its answers match a model that scans, slots are reused before the array grows, and a
// late completion of a slot already freed changes nothing.
TEST(ResourceCompletionTrackerModel, SlotStatesAndPendingMatchAScanningModel)
{
    ResourceCompletionTracker tracker;
    std::vector<uint32_t> model;  // state per slot
    std::mt19937 g(17);
    for (int step = 0; step < 20000; ++step)
    {
        const uint32_t op = g() % 8;
        if (op < 3)
        {
            const int32_t slot = tracker.AllocateSlot(nullptr);
            ASSERT_GE(slot, 0);
            const bool anyFree = std::count(model.begin(), model.end(), uint32_t(ResourceCompletionTracker::kFree)) != 0;
            if (uint32_t(slot) == model.size())
            {
                EXPECT_FALSE(anyFree) << "the array grew while a slot was free";
                model.push_back(ResourceCompletionTracker::kInFlight);
            }
            else
            {
                ASSERT_LT(uint32_t(slot), model.size());
                ASSERT_EQ(model[slot], uint32_t(ResourceCompletionTracker::kFree));
                model[slot] = ResourceCompletionTracker::kInFlight;
            }
        }
        else if (op < 6 && !model.empty())
        {
            const uint32_t slot = g() % uint32_t(model.size());
            const bool success = g() % 2;
            tracker.SetSlotState(slot, success);
            if (model[slot] != ResourceCompletionTracker::kFree)
                model[slot] = success ? ResourceCompletionTracker::kCompleted : ResourceCompletionTracker::kFailed;
        }
        else if (op == 6)
        {
            tracker.FreeFinishedSlots();
            for (uint32_t& state : model)
                if (state == ResourceCompletionTracker::kCompleted || state == ResourceCompletionTracker::kFailed)
                    state = ResourceCompletionTracker::kFree;
        }
        else
        {
            const bool pending =
                std::count(model.begin(), model.end(), uint32_t(ResourceCompletionTracker::kInFlight)) != 0;
            ASSERT_EQ(tracker.AnyPending(), pending) << "step " << step;
        }
        ASSERT_EQ(tracker.SlotCount(), model.size());
        if (!model.empty())
        {
            const uint32_t slot = g() % uint32_t(model.size());
            ASSERT_EQ(tracker.GetSlotState(slot), model[slot]) << "step " << step << ", slot " << slot;
        }
    }
}

TEST_F(LoaderTest, ExternalLoadsHoldTheChainUntilFinished)
{
    FakeArchive* a = NewArchive("a");
    ResourceExternalLoad load;
    a->script = {{ResourceStage::kWait}};
    Queue(a, 1, 0, 0);
    ResourceLockScope lock;
    Loader()->RunStages();
    Loader()->Tracker().AddExternalLoad(&load);
    Loader()->RunStages();
    EXPECT_TRUE(Loader()->IsBusy());
    EXPECT_EQ(Log().stageRuns, 1);
    load.finished.store(1);
    Loader()->RunStages();
    EXPECT_FALSE(Loader()->IsBusy());
    EXPECT_EQ(Log().stageRuns, 2);
}

// The file layer's I/O thread completes slots while the loader steps under the resource lock.
// No frame limit decides the outcome: a frame that starts after the I/O thread has completed
// every slot handed to it must run a stage, so a lost completion fails at once instead of
// spinning until some limit or time-out.
TEST_F(LoaderTest, StressReadsCompletedFromAnotherThread)
{
    constexpr int kArchives = 40;
    std::vector<FakeArchive*> set;
    for (int i = 0; i < kArchives; ++i)
    {
        set.push_back(NewArchive(("s" + std::to_string(i)).c_str()));
        set.back()->script = {{ResourceStage::kWait, 3}, {ResourceStage::kWait, 1}, {ResourceStage::kRunNext},
                              {ResourceStage::kWait, 2}};
    }
    {
        ResourceLockScope lock;
        for (int i = 0; i < kArchives; ++i)
            Queue(set[i], uint32_t(i + 1), i % 3, uint64_t(i));
    }
    std::atomic<bool> stop{false};
    std::atomic<size_t> published{0};
    std::atomic<size_t> completed{0};  // slots the I/O thread has completed, in publication order
    std::vector<int32_t> slotsSeen(4096, -1);
    std::thread io([&] {
        size_t done = 0;
        while (!stop.load())
        {
            const size_t n = published.load(std::memory_order_acquire);
            for (; done < n; ++done)
            {
                Loader()->Tracker().SetSlotState(uint32_t(slotsSeen[done]), true);
                completed.store(done + 1, std::memory_order_release);
            }
            std::this_thread::yield();
        }
    });
    size_t copied = 0;
    while (Loader()->IsBusy())
    {
        ResourceManager::Get()->Lock();
        // Every slot taken so far is completed: nothing is in flight, so this step must run a stage.
        const bool settled = completed.load(std::memory_order_acquire) == copied;
        const int runsBefore = Log().stageRuns;
        Loader()->RunStages();
        const bool stalled = settled && Loader()->IsBusy() && Log().stageRuns == runsBefore;
        for (; copied < Log().slots.size(); ++copied)
            slotsSeen[copied] = Log().slots[copied];
        published.store(copied, std::memory_order_release);
        Loader()->ProcessCompletedRequests();
        ResourceManager::Get()->Unlock();
        if (stalled)
        {
            ADD_FAILURE() << "the loader waits with every read completed: " << copied << " slots taken, "
                          << Loader()->RequestQueueLength() << " requests queued";
            break;
        }
        std::this_thread::yield();
    }
    stop.store(true);
    io.join();
    EXPECT_FALSE(Loader()->IsBusy());
    EXPECT_EQ(Log().events.size(), size_t(2 * kArchives));  // OpenPart and Activate each
    EXPECT_LE(Loader()->Tracker().SlotCount(), 3u);
}

// A chain waiting on its reads sleeps until the I/O thread's last completion wakes it; with
// nothing in flight, or an external load that ends without a wake, it is told at once to keep
// polling.
TEST(ResourceCompletionTrackerWait, ReadWaitEndsWhenTheLastReadEndsAndRefusesWhatCannotWakeIt)
{
    ResourceCompletionTracker tracker;
    EXPECT_FALSE(tracker.WaitForReads());
    constexpr uint32_t kReadsPerStage = 3;
    for (int round = 0; round < 20; ++round)
    {
        uint32_t slots[kReadsPerStage];
        for (uint32_t& slot : slots)
        {
            const int32_t s = tracker.AllocateSlot(nullptr);
            ASSERT_GE(s, 0);
            slot = uint32_t(s);
        }
        std::thread io([&] {
            for (uint32_t slot : slots)
                tracker.SetSlotState(slot, true);
        });
        // Either the reads ended first (nothing in flight, no sleep) or the last one wakes the
        // sleep; a missed wake would hang until the poll timeout at every round. A wait that
        // returns with reads still in flight only timed out, and waiting again is what the
        // loader does.
        while (tracker.WaitForReads())
        {
        }
        io.join();
        for (uint32_t slot : slots)
            EXPECT_EQ(tracker.GetSlotState(slot), uint32_t(ResourceCompletionTracker::kCompleted));
        tracker.FreeFinishedSlots();
    }
    ResourceExternalLoad load;
    ASSERT_GE(tracker.AllocateSlot(nullptr), 0);
    tracker.AddExternalLoad(&load);
    EXPECT_FALSE(tracker.WaitForReads());
    load.finished.store(1);
    EXPECT_TRUE(tracker.AnyPending());
}
