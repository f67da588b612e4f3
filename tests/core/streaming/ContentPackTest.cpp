// Content packs over written archives: declarations, loading while requested, level-of-detail
// sets, parking in the cache and coming back, the cache's releases, failed loads and the quit
// sequence.
#include "PackTestSupport.h"

#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/streaming/StreamGroup.h"
#include "kestro/src/core/streaming/StreamLOD.h"
#include "kestro/src/core/streaming/StreamProvider.h"

#include <thread>

using namespace Resource;

namespace
{
using ContentPackTest = PackFixture;
using ContentPackWriter::Declaration;
using ContentPackWriter::Part;

// Drives packs written to disk through loading, parking, cache release and shutdown. A test that
// loads packs writes their archives first, then loads the base archive that declares them, and
// only then starts streaming, since the manager takes its packs from the base context. Requests
// are plain counts that the test raises and lowers itself; load states move when frames run, so
// most checks sit behind a bounded wait for a state or an empty change queue.
constexpr uint64_t MiB = uint64_t(1) << 20;

// Copies each visited name into its own string, so the list can be sorted and compared after the
// visit has ended.
class NameList : public ContentPackNameVisitor
{
public:
    void VisitName(const fStringA& name) override { names.push_back(name.CStr()); }
    std::vector<std::string> names;
};
} // namespace

TEST_F(ContentPackTest, EachDeclarationMakesAPackFoundByName)
{
    // No archives are written here because neither pack is requested; the declarations alone make
    // both findable. The extra `true` on "Rocks" is what leaves its context without a slot 1.
    LoadBase({{"Trees", PackPath("trees")}, {"Rocks", PackPath("rocks"), true}});
    StartStreaming();
    EXPECT_EQ(packs->GetState(), ContentPackManager::kRunning);
    EXPECT_EQ(packs->PackCount(), 2u);
    NameList names;
    packs->ForEachName(names);
    std::sort(names.names.begin(), names.names.end());
    EXPECT_EQ(names.names, (std::vector<std::string>{"Rocks", "Trees"}));
    EXPECT_STREQ(Pack("Trees")->ContentPath().CStr(), "win64\\ovldata\\packs\\trees");
    EXPECT_NE(Pack("Trees")->Context()->Slot(1), nullptr) << "other packs see the global packs";
    EXPECT_EQ(Pack("Rocks")->Context()->Slot(1), nullptr);

    // A miss is recorded only while recording is on, and a null name adds nothing, so the three
    // failing calls leave one entry.
    EXPECT_EQ(packs->Acquire("Nowhere"), nullptr);
    EXPECT_EQ(packs->MissingNames().Count(), 0u);
    packs->SetRecordMissing(true);
    EXPECT_EQ(packs->Acquire("Nowhere"), nullptr);
    EXPECT_EQ(packs->Acquire(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(packs->MissingNames().Count(), 1u);
}

TEST_F(ContentPackTest, ARequestedPackLoadsWithItsMemoryNullStreamAndLevelSet)
{
    // The static part alone makes up the memory checked below: 3 MiB and 5 MiB, without the few
    // bytes of the streamed parts. Those are named by kind and level, and the level set is built
    // from them.
    WritePack("trees", MakePack(3 * MiB, 5 * MiB, {{"Textures_L0", 1, 2}, {"Models_L0", 3, 4}}));
    WritePack("plain", MakePack(MiB, 0));
    // The level streams need a few bytes, so their group must have a budget; with a budget of zero
    // only streams without memory would start.
    ContentPackWriter::StreamSpec spec;
    spec.groups.push_back({"Default", 64, {}});
    LoadBase({{"Trees", PackPath("trees")}, {"Plain", PackPath("plain")}}, &spec);
    StartStreaming();
    ContentPack* trees = packs->Acquire("Trees");
    ContentPack* plain = packs->Acquire("Plain");
    ASSERT_NE(trees, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return trees->GetLoadState() == 4 && plain->GetLoadState() == 4; }, "loaded"));
    EXPECT_EQ(trees->Memory(), (StreamMemory{3 * MiB, 5 * MiB}));
    EXPECT_EQ(trees->MemoryFlags(), ContentPack::kMemoryKnown);
    EXPECT_EQ(trees->Context()->Slot(0), trees->LiveArchive());
    ASSERT_NE(trees->LODSet(), nullptr);
    // The factor is already above 0 after loading, which gives the level streams a positive
    // priority. That is why the wait below succeeds although the test never sets a factor.
    EXPECT_FLOAT_EQ(trees->LODSet()->Factor(), 0.1f);
    // Both kinds and both levels even though only level 0 exists: the others are dummies.
    const auto& groups = trees->LODSet()->Groups();
    ASSERT_EQ(groups.Count(), 2u);
    // Groups are indexed by kind (1 is the models here) and elements by level, so element 0 is the
    // real Models_L0 and element 1 stands for a part the archive lacks.
    const StreamLODPair& models = groups[1].pairs[0];
    EXPECT_FALSE(models.elements[0].request.GetStream()->IsDummy());
    EXPECT_TRUE(models.elements[1].request.GetStream()->IsDummy());
    EXPECT_EQ(plain->LODSet(), nullptr) << "no level streams, no set";

    ASSERT_TRUE(FramesUntil([&] { return models.elements[0].request.GetStream()->LoadState() == kStreamLoaded; },
                            "level stream loaded"));
    EXPECT_EQ(DefaultGroup()->ProviderCount(), 2u);
    trees->RemoveRequest();
    plain->RemoveRequest();
}

TEST_F(ContentPackTest, ReleasedPacksParkAndComeBackWithoutReadingTheArchiveAgain)
{
    WritePack("trees", MakePack(MiB, 0, {{"Textures_L1", 1, 0}}));
    WritePack("gpu", MakePack(MiB, MiB));
    // This type entry has to match the AudioBank descriptor the fixture hands over in SetUp (same
    // names, extension and version), so that the pack is recognised as holding audio.
    WritePack("sound", [] {
        ContentPackWriter::Pack p = MakePack(MiB, 0);
        p.resourceTypes.push_back({"Kestro", "AudioBank", "bnk", 1});
        return p;
    }());
    LoadBase({{"Trees", PackPath("trees")}, {"Gpu", PackPath("gpu")}, {"Sound", PackPath("sound")}});
    StartStreaming();
    ContentPack* trees = packs->Acquire("Trees");
    // Each call adds one request, so 11 is the smallest count that passes the limit and 11
    // removals are needed later. Pack() only looks the pack up and adds none.
    for (int i = 0; i < 11; ++i)  // a largest request count above 10
        packs->Acquire("Gpu");
    ContentPack* gpu = Pack("Gpu");
    ContentPack* sound = packs->Acquire("Sound");
    ASSERT_TRUE(FramesUntil([&] { return trees->GetLoadState() == 4 && gpu->GetLoadState() == 4 && sound->GetLoadState() == 4; },
                            "loaded"));
    EXPECT_EQ(sound->MemoryFlags(), ContentPack::kMemoryKnown | ContentPack::kHoldsAudio);
    // Kept from before the unload, so the checks after the second request can tell the parked
    // archive from a newly loaded one by its pointer.
    ResourceArchiveHandle* archive = trees->LiveArchive();

    trees->RemoveRequest();
    for (int i = 0; i < 11; ++i)
        gpu->RemoveRequest();
    sound->RemoveRequest();
    ASSERT_TRUE(FramesUntil([&] { return trees->GetLoadState() == 0 && gpu->GetLoadState() == 0 && sound->GetLoadState() == 0; },
                            "unloaded"));
    // One request at most and no GPU memory gives list 0; for the other pack 11 requests give 1
    // and GPU memory gives 2, which makes list 3.
    EXPECT_EQ(trees->CacheListIndex(), 0);
    EXPECT_EQ(gpu->CacheListIndex(), 3) << "requested more than 10 times and holding GPU memory";
    EXPECT_EQ(sound->CacheListIndex(), -1) << "packs with sound banks are dropped";
    EXPECT_EQ(trees->Context()->Slot(0), nullptr);
    EXPECT_EQ(ArchiveLoadState(archive), 2) << "the parked archive stays loaded";
    EXPECT_FLOAT_EQ(trees->LODSet() ? 1.0f : 0.0f, 0.0f);

    // Coming back takes two frames: the first takes the pack off its cache list and puts the same
    // archive back in slot 0, the second reports state 4.
    packs->Acquire("Trees");
    Frame();
    EXPECT_EQ(trees->CacheListIndex(), -1);
    EXPECT_EQ(trees->LiveArchive(), archive);
    EXPECT_EQ(trees->Context()->Slot(0), archive);
    Frame();
    EXPECT_EQ(trees->GetLoadState(), 4u) << "back at the next step: the archive never left memory";
    trees->RemoveRequest();
}

TEST_F(ContentPackTest, ARequestReleasedAndMadeAgainWithinAFrameGetsOneStep)
{
    WritePack("trees", MakePack(MiB, 0));
    LoadBase({{"Trees", PackPath("trees")}});
    StartStreaming();
    ContentPack* trees = packs->Acquire("Trees");
    trees->RemoveRequest();
    packs->Acquire("Trees");
    // Three changes of the count before any frame leave one queued change: the pack is not queued
    // again while it waits, and the frame acts on the final count of 1.
    EXPECT_EQ(packs->Cache().ChangeCount(), 1u);
    Frame();
    EXPECT_EQ(trees->GetLoadState(), 2u);
    EXPECT_EQ(trees->RequestCount(), 1u);
    trees->RemoveRequest();
}

TEST_F(ContentPackTest, APackReleasedWhileLoadingFinishesItsLoadThenUnloads)
{
    WritePack("trees", MakePack(MiB, 0));
    LoadBase({{"Trees", PackPath("trees")}});
    StartStreaming();
    ContentPack* trees = packs->Acquire("Trees");
    Frame();
    ASSERT_EQ(trees->GetLoadState(), 2u);
    trees->RemoveRequest();
    // State 0 alone would not prove that the work is over; the empty change queue shows that no
    // further step is waiting for this pack.
    ASSERT_TRUE(FramesUntil([&] { return trees->GetLoadState() == 0 && packs->Cache().ChangeCount() == 0; }, "settled"));
    EXPECT_EQ(trees->FailureCount(), 0u);
    EXPECT_EQ(trees->LiveArchive(), nullptr);
}

TEST_F(ContentPackTest, CacheReleasesServeGpuNeedsFromGpuListsAndStopOnlyWhenNothingIsNeeded)
{
    // One parked pack per list: list = (largest count above 10 ? 1 : 0) + (GPU memory ? 2 : 0).
    WritePack("a", MakePack(60 * MiB, 0));
    // The sizes are chosen so that one pack never covers the larger needs: two CPU packs of 60
    // MiB, and two GPU packs of 30 MiB that also hold 10 MiB of CPU memory.
    WritePack("b", MakePack(60 * MiB, 0));
    WritePack("c", MakePack(10 * MiB, 30 * MiB));
    WritePack("d", MakePack(10 * MiB, 30 * MiB));
    LoadBase({{"A", PackPath("a")}, {"B", PackPath("b")}, {"C", PackPath("c")}, {"D", PackPath("d")}});
    // Packs are released whole, so the freed amount may exceed the need and may include memory of
    // the other kind. In the expected lists -1 means the pack is no longer parked.
    struct Case
    {
        const char* what;
        StreamMemory need;
        StreamMemory expectFreed;
        std::vector<int> expectLists;  // A, B, C, D after the release
    };
    // Traced: for 40 MiB of GPU memory C gives 30, which is short, so D follows and the total is
    // 60, with 20 MiB of CPU memory on the side. For 50 MiB of CPU memory A's 60 is enough. For
    // 100 MiB A is short by 40, so B goes as well and 120 is freed, with C and D untouched.
    const Case cases[] = {
        {"GPU first from lists 2 and 3", {0, 40 * MiB}, {20 * MiB, 60 * MiB}, {0, 1, -1, -1}},
        {"CPU from list 0 first", {50 * MiB, 0}, {60 * MiB, 0}, {-1, 1, 2, 3}},
        {"a need larger than one list goes on to the next", {100 * MiB, 0}, {120 * MiB, 0}, {-1, -1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        // A release changes the cache, so each case gets fresh managers over the same base
        // archive.
        StartStreaming();
        std::vector<ContentPack*> all;
        for (const char* n : {"A", "B", "C", "D"})
        {
            // B and D get 11 requests and so land in the odd lists 1 and 3; A and C get one and
            // land in 0 and 2.
            const bool many = n[0] == 'B' || n[0] == 'D';
            for (int i = 0; i < (many ? 11 : 1); ++i)
                packs->Acquire(n);
            all.push_back(Pack(n));
        }
        ASSERT_TRUE(FramesUntil([&] {
            for (ContentPack* p : all)
                if (p->GetLoadState() != 4)
                    return false;
            return true;
        }, "loaded"));
        for (ContentPack* p : all)
            while (p->RequestCount())
                p->RemoveRequest();
        // Parking happens in frames, not in RemoveRequest, so the lists are only settled once the
        // change queue is empty.
        ASSERT_TRUE(FramesUntil([&] { return packs->Cache().ChangeCount() == 0; }, "parked"));
        auto lists = [&] {
            std::vector<int> l;
            for (ContentPack* p : all)
                l.push_back(p->CacheListIndex());
            return l;
        };
        ASSERT_EQ(lists(), (std::vector<int>{0, 1, 2, 3}));
        StreamMemory freed;
        packs->Cache().Release(freed, c.need);
        EXPECT_EQ(freed, c.expectFreed) << c.what;
        EXPECT_EQ(lists(), c.expectLists) << c.what;
        ASSERT_GE(Quit(), 0) << c.what;
        // Deleted only after the quit sequence has finished, the pack manager first because it was
        // built on the stream manager. The pointers are nulled so that neither TearDown nor a
        // later Frame touches the deleted objects.
        delete packs;
        delete streams;
        packs = nullptr;
        streams = nullptr;
    }
}

TEST_F(ContentPackTest, AGpuNeedEvictsParkedPacksBeforeAnyWantedStream)
{
    WritePack("parked", MakePack(0, 40 * MiB));
    WritePack("wanted", MakePack(0, 0, {{"Textures_L0", 0, 30 * MiB}, {"Textures_L1", 0, 10 * MiB}}));
    WritePack("big", MakePack(0, 0, {{"Models_L1", 0, 50 * MiB}}));
    ContentPackWriter::StreamSpec spec;
    // 100 MiB of CPU memory, and 100 MiB of GPU memory from 0 MiB of video memory upwards. Parked
    // (40) and wanted (30 + 10) use up to 80, so the 50 of "big" would reach 130; dropping the
    // parked 40 brings it to 90 without touching a wanted stream.
    spec.groups.push_back({"Default", 100, {{0, 100}}});
    LoadBase({{"Parked", PackPath("parked")}, {"Wanted", PackPath("wanted")}, {"Big", PackPath("big")}}, &spec);
    StartStreaming();
    EXPECT_EQ(DefaultGroup()->Budget(), (StreamMemory{100 * MiB, 100 * MiB}));
    ContentPack* parked = packs->Acquire("Parked");
    ContentPack* wanted = packs->Acquire("Wanted");
    ASSERT_TRUE(FramesUntil([&] { return parked->GetLoadState() == 4 && wanted->GetLoadState() == 4; }, "loaded"));
    parked->RemoveRequest();
    Stream* l0 = wanted->LODSet()->Groups()[0].pairs[0].elements[0].request.GetStream();
    ASSERT_TRUE(FramesUntil([&] { return parked->IsParked() && l0->LoadState() == kStreamLoaded; }, "parked"));
    EXPECT_GT(l0->GetPriority(), 0.0f);

    ContentPack* big = packs->Acquire("Big");
    ASSERT_TRUE(FramesUntil([&] { return big->GetLoadState() == 4; }, "big loaded"));
    // "Big" has only a level 1 models part, hence group 1 and element 1.
    Stream* models = big->LODSet()->Groups()[1].pairs[0].elements[1].request.GetStream();
    ASSERT_TRUE(FramesUntil([&] { return models->LoadState() == kStreamLoaded; }, "big's level loaded"));
    EXPECT_FALSE(parked->IsParked()) << "the parked pack gave its memory back";
    EXPECT_EQ(l0->LoadState(), kStreamLoaded) << "the wanted stream stayed";
    wanted->RemoveRequest();
    big->RemoveRequest();
}

TEST_F(ContentPackTest, QuitStopsThePacksAndLeavesTheStreamManagerIdle)
{
    WritePack("trees", MakePack(MiB, 0, {{"Textures_L0", MiB, 0}}));
    // "Missing" has no archive: its load fails, and it is released while loading.
    LoadBase({{"Trees", PackPath("trees")}, {"Missing", PackPath("missing")}});
    StartStreaming();
    ContentPack* trees = packs->Acquire("Trees");
    ContentPack* missing = packs->Acquire("Missing");
    Frame();
    // After one frame the pack is in the same loading state as one with an archive; the failure
    // shows only later, so the release below hits a load in progress.
    ASSERT_EQ(missing->GetLoadState(), 2u);
    missing->RemoveRequest();
    ASSERT_TRUE(FramesUntil([&] { return trees->GetLoadState() == 4; }, "loaded"));
    trees->RemoveRequest();
    // Called with the release of "Trees" still unprocessed, so the stop has to deal with a loaded
    // pack as well. No pack remains afterwards, so the two pack pointers are not used again.
    const int frames = Quit();
    EXPECT_GE(frames, 0);
    EXPECT_EQ(packs->GetState(), ContentPackManager::kStopped);
    EXPECT_TRUE(streams->IsIdle());
    EXPECT_EQ(packs->PackCount(), 0u);
}

TEST_F(ContentPackTest, AFailedLoadCountsAndRetriesWhileRequested)
{
    LoadBase({{"Missing", PackPath("missing")}});
    StartStreaming();
    ContentPack* missing = packs->Acquire("Missing");
    // One failure would only show that the load failed; the second shows that it was tried again
    // while the request stood.
    ASSERT_TRUE(FramesUntil([&] { return missing->FailureCount() >= 2; }, "two failures"));
    missing->RemoveRequest();
    ASSERT_TRUE(FramesUntil([&] { return missing->GetLoadState() == 0 && packs->Cache().ChangeCount() == 0; },
                            "settled"));
}

TEST_F(ContentPackTest, ConcurrentRequestsRaiseTheLargestCountToTheHighestReached)
{
    WritePack("trees", MakePack(MiB, 0));
    LoadBase({{"Trees", PackPath("trees")}});
    StartStreaming();
    // Looked up without a request, so the count starts at 0 and ends at exactly 8 * 500 = 4000.
    // Nothing is removed while the threads run, so the largest count must equal the final one.
    ContentPack* trees = Pack("Trees");
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                packs->Acquire("Trees");
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(trees->RequestCount(), uint32_t(kThreads * kEach));
    EXPECT_EQ(trees->LargestRequestCount(), uint32_t(kThreads * kEach));
    // No frame has run, so all 4000 requests together must have queued the pack just once.
    EXPECT_EQ(packs->Cache().ChangeCount(), 1u);
    while (trees->RequestCount())
        trees->RemoveRequest();
}
