// Archive handles over scripted archives: sharing by canonical name and context, request
// bookkeeping, loading and unloading end to end under both schedulers, failed archives.
#include "ResourceTestSupport.h"

#include "kestro/src/core/time/fTime.h"

namespace
{
using HandleTest = ResourceFixture;

// Holds the reference that creating a context gives and releases it at the end of the test body,
// which is before the fixture's TearDown. The conversion operator lets it stand wherever a context
// pointer is wanted.
struct Ctx
{
    explicit Ctx(uint32_t n) : c(new ResourceContext(n)) {}
    ~Ctx() { Release(c); }
    ResourceContext* operator->() const { return c; }
    operator ResourceContext*() const { return c; }
    ResourceContext* c;
};

enum class Sched
{
    Direct,
    TaskSystem
};

// Runs each parameterised test once per scheduler. The scheduler is chosen in SetUp, before a test
// acquires its first handle, and a failed installation there keeps the test body from running.
class HandleBothSchedulers : public ResourceFixture, public ::testing::WithParamInterface<Sched>
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        if (GetParam() == Sched::TaskSystem)
        {
            ASSERT_TRUE(ResourceManager::Get()->InstallTaskSystemScheduler());
        }
    }
    // The frames that follow: with the direct scheduler the loads have finished inside the
    // batched operations already, and only released parts wait for a frame to unload.
    void Settle()
    {
        // After these frames both kinds of work must be over, which is what lets the tests compare
        // the whole event log as one exact string.
        RunFrames();
        EXPECT_FALSE(Loader()->IsBusy());
        EXPECT_FALSE(Loader()->HasUnloadRequests());
    }
};
} // namespace

TEST_F(HandleTest, NamesThatCanonicaliseAlikeShareOneHandlePerContext)
{
    Ctx a(1), b(1);
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("\\ovldata\\Main\\Init"), a);
    ASSERT_NE(h, nullptr);
    // The aliases vary letter case, slash direction and dot segments. In the last one "Other\.."
    // cancels out and "." is dropped, which leaves \ovldata\Main\Init and then, in lower case, the
    // canonical name.
    for (const char* alias : {"\\OVLDATA\\main\\init", "/ovldata/main/init", "\\ovldata\\Other\\..\\Main\\.\\Init"})
    {
        ResourceArchiveHandle* same = AcquireArchiveHandle(fStringA(alias), a);
        EXPECT_EQ(same, h) << alias;
    }
    // One reference from the first acquire and one from each of the three aliases.
    EXPECT_EQ(h->RefCount(), 4);
    ResourceArchiveHandle* other = AcquireArchiveHandle(fStringA("\\ovldata\\main\\init"), b);
    EXPECT_NE(other, h);
    EXPECT_NE(other->Archive(), h->Archive());
    EXPECT_STREQ(h->CanonicalName().CStr(), "\\ovldata\\main\\init");
    // Without a context the search gives the handle acquired first, although b's has the same
    // name. Finding adds no reference: the four releases of h and one of other below empty the
    // registry.
    EXPECT_EQ(FindArchiveHandle(fStringA("\\ovldata\\main\\init"), nullptr), h);
    EXPECT_EQ(FindArchiveHandle(fStringA("\\ovldata\\main\\init"), b), other);
    EXPECT_EQ(ResourceArchiveRegistrySize(), 2u);
    for (int i = 0; i < 4; ++i)
        Release(h);
    Release(other);
    EXPECT_EQ(ResourceArchiveRegistrySize(), 0u);
}

TEST_F(HandleTest, RequestPriorityIsTheDeadlineOrNoDeadline)
{
    fStartClock();
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("a"), nullptr);
    ResourceManager::Get()->InstallTaskSystemScheduler();  // admission only: the values stay visible
    EXPECT_TRUE(RequestLoad(h, nullptr, -1.0f));
    EXPECT_EQ(h->Archive()->Priority(), ResourceArchive::kNoDeadline);
    // The deadline is given in seconds from now and kept as an absolute time in milliseconds. The
    // clock is read on both sides of the call because it may advance: with readings of 1000 and
    // 1003, a deadline of 0.5 must land between 1500 and 1503.
    const int64_t before = ResourceNowMs();
    EXPECT_TRUE(RequestLoad(h, nullptr, 0.5f));
    const int64_t after = ResourceNowMs();
    EXPECT_GE(h->Archive()->Priority(), before + 500);
    EXPECT_LE(h->Archive()->Priority(), after + 500);
    EXPECT_EQ(h->Archive()->RequestCount(), 2);
    // Two requests were counted, so the first unload only lowers the count and answers false. The
    // second drops the last one and answers true.
    EXPECT_FALSE(RequestUnload(h));
    EXPECT_TRUE(RequestUnload(h));
    RunFrames();
    Release(h);
}

TEST_F(HandleTest, LoadStateFoldsTheArchiveStates)
{
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("a"), nullptr);
    // Indexed by archive state: 1 to 3 all read as loading (1), 4 as loaded (2), 6 as failed (-1),
    // and 7 reads as 0, like the unloaded state. A new or reordered archive state has to be
    // matched here.
    const int32_t expected[] = {0, 1, 1, 1, 2, 3, -1, 0};
    for (int32_t s = 0; s < 8; ++s)
    {
        h->Archive()->SetState(s);
        EXPECT_EQ(ArchiveLoadState(h), expected[s]) << s;
    }
    // The loop only forced the number and loaded nothing, so the state is put back before the
    // handle goes.
    h->Archive()->SetState(0);
    Release(h);
}

TEST_P(HandleBothSchedulers, LoadResolvesReferencesAndUnloadTakesThemBack)
{
    Ctx game(1);
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("\\content\\main"), game);
    ResourceEntry* e = Fake(h)->AddEntry("fence", "mdl");
    game->SetSlot(0, h);
    // The entry exists and the archive sits in the context's slot, yet the reference stays
    // unresolved until the archive is loaded. "Fence" against "fence" also shows that the match
    // ignores case.
    ResourceReference r(fStringA("Fence:mdl"), game);
    CountingListener listener;
    r.AddListener(&listener);
    EXPECT_FALSE(r.IsResolved());

    EXPECT_TRUE(RequestLoad(h, nullptr, -1.0f));
    EXPECT_TRUE(h->IsRequested());
    // The direct scheduler finishes the load inside RequestLoad. The task system has only queued
    // the open until frames run.
    EXPECT_EQ(h->Archive()->GetState(),
              GetParam() == Sched::Direct ? ResourceArchive::kLoaded : ResourceArchive::kOpenQueued);
    Settle();
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kLoaded);
    EXPECT_EQ(r.Entry(), e);
    EXPECT_GE(listener.calls, 1);
    EXPECT_EQ(Log().Joined(), "OpenMain main,Activate main");

    EXPECT_TRUE(RequestUnload(h));
    EXPECT_FALSE(h->IsRequested());
    Settle();
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kUnloaded);
    EXPECT_FALSE(r.IsResolved());
    EXPECT_FALSE(h->Archive()->HoldsOwnerReference());
    EXPECT_EQ(h->RefCount(), 2);  // the creator's and the slot's
    EXPECT_EQ(Log().Joined(), "OpenMain main,Activate main,Unload main");
    // Gives back the slot's reference, so the Release below drops the last one.
    game->ClearSlots();
    Release(h);
}

TEST_P(HandleBothSchedulers, LinkedArchivesOpenWithTheRequestAndGoWithIt)
{
    Ctx game(1);
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("\\content\\main"), game);
    // Linked names are bare. They are looked up beside the archive that names them and in its
    // context, so "shared" becomes \content\shared.
    Fake(h)->linkedNames = {"shared", "audio"};
    RequestLoad(h, nullptr, -1.0f);
    Settle();
    ResourceArchiveHandle* shared = FindArchiveHandle(fStringA("\\content\\shared"), game);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->Archive()->GetState(), ResourceArchive::kLoaded);
    EXPECT_EQ(shared->Archive()->DependentRequestCount(), 1);
    EXPECT_EQ(h->DepthOf(h), 2u);
    EXPECT_EQ(h->DepthOf(shared), 4u);
    // Linked archives open inside the same request, last linked first (the chain's tail runs).
    EXPECT_EQ(Log().Joined(), "OpenMain main,OpenMain audio,OpenMain shared,Activate main,Activate shared,Activate audio");
    EXPECT_TRUE(RequestUnload(h));
    Settle();
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kUnloaded);
    // The pointer in shared is therefore dead from here on; only h, which the test itself
    // references, is left in the registry.
    EXPECT_EQ(ResourceArchiveRegistrySize(), 1u);  // the linked handles went with the unload
    Release(h);
}

TEST_P(HandleBothSchedulers, FailedArchiveRefusesRequestsUntilReleasedThenLoadsAgain)
{
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("pack"), nullptr);
    // The script fails one open and is then used up, which is why the later request succeeds
    // without a new script.
    Fake(h)->script = {{ResourceStage::kFailed}};
    EXPECT_TRUE(RequestLoad(h, nullptr, -1.0f));
    Settle();
    EXPECT_EQ(ArchiveLoadState(h), -1);
    EXPECT_FALSE(RequestLoad(h, nullptr, -1.0f));  // still requested: refused
    EXPECT_FALSE(h->RequestPart(fStringA("p"), fStringA("me"), 0, -1.0f));

    // Answers true after one call, so the load request refused above was not counted.
    EXPECT_TRUE(RequestUnload(h));
    Settle();
    EXPECT_EQ(ArchiveLoadState(h), 0);
    EXPECT_FALSE(h->Archive()->HoldsOwnerReference());
    EXPECT_EQ(h->RefCount(), 1);

    EXPECT_TRUE(RequestLoad(h, nullptr, -1.0f));  // tried again, and this time it loads
    Settle();
    EXPECT_EQ(ArchiveLoadState(h), 2);
    EXPECT_TRUE(RequestUnload(h));
    Settle();
    Release(h);
}

TEST_P(HandleBothSchedulers, PartsLoadActivateAndUnloadThroughTheQueues)
{
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("pack"), nullptr);
    Fake(h)->parts = {{"Level1", 1}, {"Level2", 2}};
    RequestLoad(h, nullptr, -1.0f);
    Settle();
    // Level2 is asked for first but with the lower priority, so the order of the two opens tells
    // the schedulers apart: call order under the direct one, priority order under the task system.
    EXPECT_TRUE(h->RequestPart(fStringA("Level2"), fStringA("me"), 0, -1.0f));
    EXPECT_TRUE(h->RequestPart(fStringA("Level1"), fStringA("me"), 5, -1.0f));
    Settle();
    EXPECT_TRUE(h->IsPartLoaded(fStringA("Level1")));
    EXPECT_TRUE(h->IsPartLoaded(fStringA("Level2")));
    EXPECT_TRUE(h->ReleasePart(fStringA("Level1")));
    Settle();
    EXPECT_FALSE(h->IsPartLoaded(fStringA("Level1")));
    // Direct: each request loads inside its own call. Task system: both wait for the frames,
    // and the higher priority goes first.
    EXPECT_EQ(Log().Joined(), GetParam() == Sched::Direct
                                  ? "OpenMain pack,Activate pack,OpenPart2 pack,Activate2 pack,OpenPart1 pack,"
                                    "Activate1 pack,Deactivate1 pack,Refresh pack,UnloadPart1 pack"
                                  : "OpenMain pack,Activate pack,OpenPart1 pack,Activate1 pack,OpenPart2 pack,"
                                    "Activate2 pack,Deactivate1 pack,Refresh pack,UnloadPart1 pack");
    // Level2 is still loaded here and no ReleasePart is made for it; the request for the whole
    // archive is dropped instead.
    RequestUnload(h);
    Settle();
    Release(h);
}

TEST_P(HandleBothSchedulers, DependentRequestKeepsTheArchiveRequested)
{
    // Acquired before the link is followed, so that user's linked name "base" finds this very
    // handle and the test can watch it.
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("\\c\\base"), nullptr);
    ResourceArchiveHandle* user = AcquireArchiveHandle(fStringA("\\c\\user"), nullptr);
    Fake(user)->linkedNames = {"base"};
    RequestLoad(user, nullptr, -1.0f);
    Settle();
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kLoaded);
    EXPECT_FALSE(RequestUnload(h));  // no user request of its own; the dependent one stays
    EXPECT_EQ(h->Archive()->DependentRequestCount(), 1);
    Settle();
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kLoaded);
    // Unloading user takes back its dependent request, the only one that kept base loaded. The
    // handle h itself survives on the test's reference.
    RequestUnload(user);
    Settle();
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kUnloaded);
    Release(h);
    Release(user);
}

INSTANTIATE_TEST_SUITE_P(Schedulers, HandleBothSchedulers, ::testing::Values(Sched::Direct, Sched::TaskSystem),
                         [](const auto& info) { return info.param == Sched::Direct ? "Direct" : "TaskSystem"; });

TEST_F(HandleTest, UnloadRequestedWhileTheOpenRunsUnloadsOnceTheOpenIsOver)
{
    // The direct scheduler would finish the open inside RequestLoad, leaving no moment at which it
    // is still running.
    ResourceManager::Get()->InstallTaskSystemScheduler();
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("slow"), nullptr);
    // The first stage takes one tracker slot and waits for it, so the open stays unfinished until
    // the test completes that slot.
    Fake(h)->script = {{ResourceStage::kWait, 1}};
    RequestLoad(h, nullptr, -1.0f);
    {
        // One step by hand starts the open and brings it to its wait. RunStages is called with the
        // resource lock held.
        ResourceLockScope lock;
        Loader()->RunStages();
    }
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kOpening);
    EXPECT_TRUE(RequestUnload(h));  // admitted at once: nothing to do while opening
    // Completes the read the chain waits on. The frames after it finish the open and then carry
    // out the unload that was asked for meanwhile.
    Loader()->Tracker().SetSlotState(uint32_t(Log().slots[0]), true);
    RunFrames();
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kUnloaded);
    EXPECT_EQ(h->RefCount(), 1);
    Release(h);
}

TEST_F(HandleTest, DroppingTheLastRequestBeforeTheOpenStartsUnloadsToStateZero)
{
    ResourceManager::Get()->InstallTaskSystemScheduler();
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("quick"), nullptr);
    RequestLoad(h, nullptr, -1.0f);
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kOpenQueued);
    EXPECT_EQ(Loader()->RequestQueueLength(), 1u);
    // No frame runs in this test: dropping the last request must itself take the open out of the
    // queue, reset the state and return the references taken for the load.
    RequestUnload(h);
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kUnloaded);
    EXPECT_EQ(Loader()->RequestQueueLength(), 0u);
    EXPECT_EQ(h->RefCount(), 1);
    Release(h);
}

TEST_F(HandleTest, ShutdownUnloadsAndReleasesHandlesStillRegistered)
{
    // Deliberately not released or unloaded by the test, so both the load request and the
    // creator's reference are left for shutdown to deal with.
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("left"), nullptr);
    RequestLoad(h, nullptr, -1.0f);
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kLoaded);
    // The fixture's stop finds the handle registered and unloads it (checked in TearDown).
}
