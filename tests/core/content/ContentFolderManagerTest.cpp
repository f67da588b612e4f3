// The content folder manager over a temporary content root: folder order, early and main group
// loading, the content-loaded event and listeners, language fallback, pending packs, the
// enumeration thread.
#include "ContentTestSupport.h"

#include "kestro/src/core/content/ContentFolderManager.h"
#include "kestro/src/core/content/OverlayManager.h"
#include "kestro/src/core/content/OverlayStack.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Resource;

namespace
{
// A content pack made of fixed paths. An empty path stands for an index without content, and the
// numbers of the folders made from the pack are kept in created, so a test can see which were
// taken in and how often.
class TestPack : public PackDescriptor
{
public:
    TestPack(uint32_t id, std::vector<std::string> paths, bool available = true)
        : m_id(id), m_paths(std::move(paths)), m_available(available)
    {
    }
    uint32_t ContentCount() override { return uint32_t(m_paths.size()); }
    bool IsAvailable() override { return m_available; }
    bool HasContent(uint32_t index) override { return !m_paths[index].empty(); }
    fStringA GetContentPath(uint32_t index) override { return fStringA(m_paths[index].c_str()); }
    uint32_t GetId() override { return m_id; }
    void OnContentFolderCreated(ContentFolder* folder) override { created.push_back(folder->GetNumber()); }
    std::vector<int32_t> created;

private:
    uint32_t m_id;
    std::vector<std::string> m_paths;
    bool m_available;
};

// Adds its tag to a list shared with other listeners, so the list shows who was called, in which
// order and how many times. The list is held by reference and must outlive the listener.
class CountingContentListener : public ContentListener
{
public:
    CountingContentListener(std::vector<int>& order, int tag) : m_order(order), m_tag(tag) {}
    void OnContentLoaded() override { m_order.push_back(m_tag); }

private:
    std::vector<int>& m_order;
    int m_tag;
};

class ContentFolderManagerTest : public ContentFixture
{
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        source = new ArchiveSource();
        game = new TestContext(3);
    }
    void TearDown() override
    {
        // The manager goes first because it was built on the context and the archive source, and
        // the base fixture goes last. The pointer is null when a test uses a manager of its own.
        if (manager)
        {
            manager->Unload();
            delete manager;
        }
        delete game;
        delete source;
        ContentFixture::TearDown();
    }
    // Content, Content2 and Content10 with Init, the English Loc group and Main each.
    void WriteThreeFolders()
    {
        for (const char* f : {"Content", "Content2", "Content10"})
        {
            WriteGroup(f, "init");
            WriteGroup(f, "Localised/English/UnitedKingdom/loc");
            WriteGroup(f, "main");
        }
    }
    void Start(const LanguagePackEntry* entry = nullptr)
    {
        manager = new ContentFolderManager(*game);
        // The fallback language is English whatever entry is asked for. Passing none makes English
        // the first choice as well.
        manager->Start(entry ? entry : &english, &english, source);
        // Waits for the thread that looks for packs, so the checks after Start() don't depend on
        // its timing.
        manager->JoinEnumerationThread();
    }
    // What the application does once per frame.
    void Frame()
    {
        // The order matters: Update() can raise the event, the listeners hear of it, and clearing
        // it last keeps the next frame from telling them again.
        manager->Update();
        if (manager->ContentLoadedEvent())
        {
            manager->NotifyContentListeners();
            manager->ClearContentLoadedEvent();
        }
    }
    // Joins the folder numbers in the manager's own order, for instance "10,2,0", where the plain
    // Content folder counts as 0.
    std::string Order() const
    {
        fArray<uint32_t> numbers;
        manager->GetAvailablePacks(numbers);
        std::string s;
        for (uint32_t n : numbers)
            s += (s.empty() ? "" : ",") + std::to_string(n);
        return s;
    }
    std::string Slots() const { return SlotNames(manager->GetContext()); }

    // Kept as members because tests compare the address the manager returns with these entries,
    // not just the names.
    LanguagePackEntry english{"English_UK", "English", "UnitedKingdom"};
    LanguagePackEntry german{"German_DE", "German", "Germany"};
    ArchiveSource* source = nullptr;
    TestContext* game = nullptr;
    ContentFolderManager* manager = nullptr;
};

// What the slots hold after WriteThreeFolders() and Start() in English: for each folder Init and
// then Loc, with folder 10 before 2 before 0. The names are in lower case although the files were
// written in mixed case.
const char* const kEarly =
    "content10\\init,content10\\localised\\english\\unitedkingdom\\loc,"
    "content2\\init,content2\\localised\\english\\unitedkingdom\\loc,"
    "content\\init,content\\localised\\english\\unitedkingdom\\loc";
}  // namespace

TEST_F(ContentFolderManagerTest, FoldersLoadEarlyGroupsAtStartHighestNumberFirst)
{
    WriteThreeFolders();
    MakeDirectory("win64/ovldata/Other");
    WriteTestArchive(Native("win64/ovldata/Content7"), {});  // a file, not a folder
    Start();
    EXPECT_EQ(Order(), "10,2,0");
    // Three folders with three groups each. Main is counted here although its archives aren't
    // opened yet, which is why six archives are open and not nine.
    EXPECT_EQ(manager->CountGroupLoads(), 9u);
    ASSERT_NE(manager->GetOverlayStack(), nullptr);
    // Sixteen more than the nine group loads. The test that fills the stack starts with one group
    // load and expects 17, the same margin.
    EXPECT_EQ(manager->GetOverlayStack()->EntryCount(), 25);
    EXPECT_EQ(Slots(), kEarly);
    EXPECT_EQ(OpenedArchives().size(), 6u);
    EXPECT_TRUE(manager->GetOverlayStack()->IsLoaded());
    EXPECT_FALSE(manager->IsMainContentRequested());
    EXPECT_STREQ(manager->GetLanguageName(), "English");
    EXPECT_STREQ(manager->GetRegionName(), "UnitedKingdom");
    EXPECT_TRUE(manager->FindIsAvailable(2));
    EXPECT_FALSE(manager->FindIsAvailable(7));

    Frame();
    EXPECT_FALSE(manager->IsContentLoaded());  // main content not requested yet
}

TEST_F(ContentFolderManagerTest, MainContentLoadsOnRequestAndTheEventFiresOnce)
{
    WriteThreeFolders();
    Start();
    // The list comes out as second, then first: removing first drops both of its nodes, and the
    // last call adds it again behind second. Listeners are called in that order, hence 2, 1 below.
    std::vector<int> heard;
    CountingContentListener first(heard, 1), second(heard, 2);
    manager->AddContentListener(&first);
    manager->AddContentListener(&second);
    manager->AddContentListener(&first);
    manager->RemoveContentListener(&first);  // every node holding it
    manager->AddContentListener(&first);

    EXPECT_TRUE(manager->RequestMainContent(true));
    EXPECT_TRUE(manager->IsMainContentRequested());
    EXPECT_TRUE(manager->RequestMainContent(true));  // once only
    // Main overlays go behind all the early ones, not next to their own folder's, and again run
    // from the highest folder number down. The second request has added nothing.
    EXPECT_EQ(Slots(), std::string(kEarly) + ",content10\\main,content2\\main,content\\main");
    EXPECT_EQ(OpenedArchives().size(), 9u);
    EXPECT_TRUE(heard.empty());  // events wait for the update

    Frame();
    EXPECT_TRUE(manager->IsContentLoaded());
    EXPECT_TRUE(manager->HasContentLoaded());
    EXPECT_EQ(heard, (std::vector<int>{2, 1}));
    // The event was cleared in the frame before, so nobody is called again and the list stays at
    // two.
    Frame();
    EXPECT_EQ(heard.size(), 2u);
    // Both listeners are locals and end with this function, while the manager lives until
    // TearDown(), so it must not keep pointers to them.
    manager->RemoveContentListener(&first);
    manager->RemoveContentListener(&second);
}

TEST_F(ContentFolderManagerTest, MainContentWaitsForItsArchivesToLoad)
{
    WriteThreeFolders();
    Start();
    // Installed after Start(), so the early groups are already loaded and just the main archives
    // go through the scheduler. The frame that follows must find them still loading.
    ASSERT_TRUE(ResourceManager::Get()->InstallTaskSystemScheduler());
    manager->RequestMainContent(false);
    Frame();
    EXPECT_FALSE(manager->IsContentLoaded());
    EXPECT_FALSE(manager->ContentLoadedEvent());
    RunFrames();
    // Calls Update() directly because Frame() would also clear the event that is checked next.
    manager->Update();
    EXPECT_TRUE(manager->IsContentLoaded());
    EXPECT_TRUE(manager->ContentLoadedEvent());
}

TEST_F(ContentFolderManagerTest, OnePackOnlyGroupComesFromTheHighestFolderAlone)
{
    for (const char* f : {"Content", "Content4"})
    {
        WriteGroup(f, "init");
        WriteGroup(f, "audioinit");
    }
    WriteGroup("Content", "Localised/English/UnitedKingdom/loc");
    Start();
    // Init from both folders, AudioInit from Content4 alone and Loc from Content make four.
    // Content has an AudioInit archive too, but it must neither be counted nor appear in the
    // slots.
    EXPECT_EQ(manager->CountGroupLoads(), 4u);
    EXPECT_EQ(Slots(), "content4\\init,content4\\audioinit,content\\init,content\\localised\\english\\unitedkingdom\\loc");
    EXPECT_TRUE(manager->IsGroupLoaded(ContentGroupAudioInit));
    EXPECT_FALSE(manager->IsGroupLoaded(ContentGroupMain));
}

TEST_F(ContentFolderManagerTest, RootWithoutContentFoldersLoadsAtOnceOnRequest)
{
    // The root exists and has a directory in it, but none that counts as a content folder, so no
    // stack and no context are made.
    MakeDirectory("win64/ovldata/Data");
    Start();
    EXPECT_EQ(manager->CountAvailablePacks(), 0u);
    EXPECT_EQ(manager->GetOverlayStack(), nullptr);
    EXPECT_EQ(manager->GetContext(), nullptr);
    manager->RequestMainContent(false);
    Frame();
    // With no archive to wait for, a single frame after the request is enough, even without asking
    // for the load to finish at once.
    EXPECT_TRUE(manager->IsContentLoaded());
}

TEST_F(ContentFolderManagerTest, LanguageWithoutLocGroupFallsBackToTheFallbackEntry)
{
    WriteThreeFolders();
    Start(&german);
    EXPECT_EQ(manager->GetLanguageEntry(), &english);
    EXPECT_STREQ(manager->GetLanguageName(), "English");
    EXPECT_EQ(Order(), "10,2,0");  // the folders were found again, not twice
    EXPECT_EQ(Slots(), kEarly);

    // With a German Loc group somewhere, German stays and folders without it load no Loc.
    manager->Unload();
    delete manager;
    manager = nullptr;
    // One folder with German text is enough to keep German. Content10 and Content have just
    // English Loc groups, which are then left out and not mixed in.
    WriteGroup("Content2", "Localised/German/Germany/loc");
    Start(&german);
    EXPECT_EQ(manager->GetLanguageEntry(), &german);
    EXPECT_EQ(Slots(), "content10\\init,content2\\init,content2\\localised\\german\\germany\\loc,content\\init");
}

TEST_F(ContentFolderManagerTest, PendingPackIsPlacedByItsNumber)
{
    WriteThreeFolders();
    Start();
    manager->RequestMainContent(true);
    Frame();
    ASSERT_TRUE(manager->IsContentLoaded());

    MakeDirectory("dlc");
    for (const char* g : {"init", "main"})
    {
        MakeDirectory("dlc/Content5");
        WriteTestArchive(Native(std::string("dlc/Content5/") + g), {});
    }
    // The first path ends in a backslash and must still give folder number 5. The second is empty,
    // so HasContent() is false for it and a single folder results.
    auto* pack = new TestPack(77, {"dlc\\Content5\\", ""});
    manager->AddPendingPack(pack);
    EXPECT_TRUE(manager->IsPendingDLC());
    EXPECT_TRUE(manager->IsPackPending(77));
    EXPECT_FALSE(manager->IsPackPending(78));
    EXPECT_TRUE(manager->AreAllDLCPacksAvailable());
    Frame();
    EXPECT_TRUE(manager->IsPendingDLC());  // only loaded once asked for

    // The earlier frame left the pack waiting; the same call to Frame() takes it in once this
    // request has been made.
    manager->LoadPendingDLC();
    Frame();
    EXPECT_FALSE(manager->IsPendingDLC());
    EXPECT_FALSE(manager->IsPackPending(77));
    EXPECT_EQ(pack->created, (std::vector<int32_t>{5}));
    EXPECT_EQ(Order(), "10,5,2,0");
    // Content5's groups, early and main alike, come just before Content2's first overlay.
    EXPECT_EQ(Slots(), "content10\\init,content10\\localised\\english\\unitedkingdom\\loc,"
                       "dlc\\content5\\init,dlc\\content5\\main,"
                       "content2\\init,content2\\localised\\english\\unitedkingdom\\loc,"
                       "content\\init,content\\localised\\english\\unitedkingdom\\loc,"
                       "content10\\main,content2\\main,content\\main");
    EXPECT_TRUE(manager->IsContentLoaded());
}

TEST_F(ContentFolderManagerTest, PendingPackSkipsFoldersThatAddedNoOverlay)
{
    WriteGroup("Content", "init");
    WriteGroup("Content", "Localised/English/UnitedKingdom/loc");
    // Content3 is the next folder below 6 in order but has no overlay in the stack to be placed in
    // front of. The search for a position has to go on to Content, the next one that has.
    WriteGroup("Content3", "main");  // nothing loaded from it before main content is requested
    Start();
    MakeDirectory("dlc");
    MakeDirectory("dlc/Content6");
    WriteTestArchive(Native("dlc/Content6/init"), {});
    manager->AddPendingPack(new TestPack(1, {"dlc\\Content6"}));
    // Takes the pack in during the call, so the checks need no frame in between.
    manager->LoadPendingPacks(true);
    EXPECT_EQ(Order(), "6,3,0");
    // Before Content's overlays, not behind them: higher numbers override lower ones.
    EXPECT_EQ(Slots(), "dlc\\content6\\init,content\\init,content\\localised\\english\\unitedkingdom\\loc");
}

TEST_F(ContentFolderManagerTest, PendingPacksWithoutAStackStayPending)
{
    Start();
    ASSERT_EQ(manager->GetOverlayStack(), nullptr);
    MakeDirectory("dlc");
    MakeDirectory("dlc/Content1");
    WriteTestArchive(Native("dlc/Content1/init"), {});
    // The pack also reports itself as not available, which AreAllDLCPacksAvailable() has to show.
    auto* pack = new TestPack(5, {"dlc\\Content1"}, false);
    manager->AddPendingPack(pack);
    EXPECT_FALSE(manager->AreAllDLCPacksAvailable());
    manager->LoadPendingDLC();
    Frame();
    // Without a stack there is nothing to add overlays to. The request must leave the pack in the
    // queue, and no folder may be made from it.
    EXPECT_TRUE(manager->IsPendingDLC());
    EXPECT_TRUE(manager->IsPackPending(5));
    EXPECT_TRUE(pack->created.empty());
    EXPECT_EQ(manager->CountAvailablePacks(), 0u);
}

TEST_F(ContentFolderManagerTest, PendingGroupsBeyondTheStacksRoomAreRefused)
{
    WriteGroup("Content", "init");
    Start();
    // Fixes the room before any pack is added: the stack was sized for the one group found at the
    // start, and the packs taken in later have to share what that leaves.
    ASSERT_EQ(manager->GetOverlayStack()->EntryCount(), 17);
    MakeDirectory("dlc");
    for (int p = 1; p <= 6; ++p)
    {
        const std::string folder = "dlc/Content" + std::to_string(p);
        MakeDirectory(folder);
        MakeDirectory(folder + "/Localised");
        MakeDirectory(folder + "/Localised/English");
        MakeDirectory(folder + "/Localised/English/UnitedKingdom");
        for (const char* g : {"init", "audioinit", "Localised/English/UnitedKingdom/loc", "main"})
            WriteTestArchive(Native(folder + "/" + g), {});
        manager->AddPendingPack(new TestPack(p, {"dlc\\Content" + std::to_string(p)}));
    }
    manager->LoadPendingPacks(true);
    // Content and the six pack folders are all listed, including those whose groups found no room.
    // Refused groups don't keep a pack pending either.
    EXPECT_EQ(manager->CountAvailablePacks(), 7u);
    // Content's Init, then 6 x 3 groups and one AudioInit want in: 17 entries take 17 of the 20,
    // the rest is refused and the stack stays whole.
    EXPECT_EQ(manager->GetOverlayStack()->OverlayCount(), 17u);
    EXPECT_TRUE(manager->GetOverlayStack()->IsLoaded());
    EXPECT_FALSE(manager->IsPendingDLC());
}

TEST_F(ContentFolderManagerTest, AvailablePacksAppendToTheGivenArray)
{
    WriteThreeFolders();
    Start();
    fArray<uint32_t> numbers;
    // Put in beforehand to show that existing elements stay in front: the result is 99, 10, 2, 0.
    numbers.PushBack(99);
    manager->GetAvailablePacks(numbers);
    ASSERT_EQ(numbers.Count(), 4u);
    EXPECT_EQ(numbers[0], 99u);
    EXPECT_EQ(numbers[1], 10u);
    EXPECT_EQ(numbers[3], 0u);
}

namespace
{
DebugScreen* FindScreen(const char* name)
{
    DebugScreen* found = nullptr;
    // ForEach visits every screen, so the test on found is what keeps the first match when names
    // repeat. The result is null if none matches.
    DebugScreen::ForEach([&](DebugScreen* s) {
        if (!found && s->GetName() == fStringA(name))
            found = s;
    });
    return found;
}
} // namespace

TEST_F(ContentFolderManagerTest, DebugScreenPageListsEveryFolderAndItsGroups)
{
    WriteGroup("Content2", "init");
    WriteGroup("Content2", "Localised/English/UnitedKingdom/loc");
    WriteGroup("Content", "main");
    Start();
    DebugScreen* screen = FindScreen("CP Manager");
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->GetPageCount(), 1u);
    EXPECT_EQ(screen->GetPage(1), nullptr);
    DebugPage* page = screen->GetPage(0);
    ASSERT_NE(page, nullptr);
    // A heading for each folder, highest number first, then one line for each group found there.
    // Main is listed although it hasn't been requested, so the page shows what exists and not what
    // is loaded.
    const char* const expected[] = {"ID: 2, MaxResourceTypes: 4", "0:\\Init",
                                    "2:Localised\\English\\UnitedKingdom\\\\Loc", "ID: 0, MaxResourceTypes: 4",
                                    "3:\\Main"};
    ASSERT_EQ(page->LineCount(), 5u);
    for (uint64_t i = 0; i < 5; ++i)
        EXPECT_STREQ(page->GetLine(i).CStr(), expected[i]) << i;
    EXPECT_TRUE(page->GetLine(5).IsEmpty());
    // A pack taken in later shows on the same page.
    MakeDirectory("dlc");
    MakeDirectory("dlc/Content7");
    WriteTestArchive(Native("dlc/Content7/init"), {});
    manager->AddPendingPack(new TestPack(7, {"dlc\\Content7"}));
    manager->LoadPendingPacks(true);
    // The new folder adds a heading and one group, 5 + 2 = 7, above the older lines. The page
    // pointer from before is used again, so the page has to be refilled in place.
    ASSERT_EQ(page->LineCount(), 7u);
    EXPECT_STREQ(page->GetLine(0).CStr(), "ID: 7, MaxResourceTypes: 4");
    EXPECT_STREQ(page->GetLine(1).CStr(), "0:\\Init");
    EXPECT_STREQ(page->GetLine(2).CStr(), expected[0]);
    // Unloading takes the screen off the list. TearDown() unloads this manager once more, so a
    // second call has to do no harm.
    manager->Unload();
    EXPECT_EQ(FindScreen("CP Manager"), nullptr);
}

namespace
{
// Holds the enumeration thread until released; hands packs in from that thread.
class BlockingManager : public ContentFolderManager
{
public:
    using ContentFolderManager::ContentFolderManager;
    void EnumeratePacks(uint32_t user) override
    {
        // Stored before entered, so a test that has seen entered turn true can rely on the user
        // number.
        seenUser.store(user);
        entered.store(true);
        while (!release.load())
            std::this_thread::yield();
        // These packs have no paths, so they pass through the queue without producing folders.
        // Their ids run from 1000 upwards.
        for (uint32_t i = 0; i < packsToAdd; ++i)
            AddPendingPack(new TestPack(1000 + i, {}));
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<uint32_t> seenUser{0};
    // A plain integer read by the enumeration thread, so it has to be set before that thread is
    // started.
    uint32_t packsToAdd = 0;
};
}  // namespace

TEST_F(ContentFolderManagerTest, EnumerationThreadRunsOnceAtATime)
{
    BlockingManager blocking(*game);
    blocking.StartEnumerateDLC(7);
    // The checks below need the thread to be inside EnumeratePacks(), where it stays until release
    // is set.
    while (!blocking.entered.load())
        std::this_thread::yield();
    EXPECT_TRUE(blocking.IsDLCEnumerateThreadRunning());
    EXPECT_EQ(blocking.EnumerationUser(), ContentFolderManager::kNoEnumerationUser);
    // The user 7 asked for doesn't reach the thread; it gets 254, the value of kNoEnumerationUser.
    // User 2 is passed on unchanged in the second run.
    EXPECT_EQ(blocking.seenUser.load(), 254u);
    EXPECT_FALSE(blocking.IsAnyDlcCorrupt());
    blocking.StartEnumerateDLC(2);  // ignored while the thread runs
    EXPECT_EQ(blocking.EnumerationUser(), 254u);
    // Has to come before the join, which would otherwise wait for a thread that is itself waiting.
    // It stays set, so the second run goes straight through.
    blocking.release.store(true);
    blocking.JoinEnumerationThread();
    EXPECT_FALSE(blocking.IsDLCEnumerateThreadRunning());

    blocking.entered.store(false);
    blocking.StartEnumerateDLC(2);
    blocking.JoinEnumerationThread();
    EXPECT_EQ(blocking.seenUser.load(), 2u);
    // This manager is a local that TearDown() doesn't know of, so the test unloads it itself.
    blocking.Unload();
}

TEST_F(ContentFolderManagerTest, PacksHandedInFromTheEnumerationThreadWhileTheGameThreadPolls)
{
    WriteGroup("Content", "init");
    // How the two threads interleave differs from run to run, so the exchange is repeated with a
    // new manager each time.
    for (int round = 0; round < 20; ++round)
    {
        auto* blocking = new BlockingManager(*game);
        blocking->packsToAdd = 50;
        blocking->release.store(true);
        // Calls the manager's Start() and not the fixture's, which would join the thread and
        // remove the overlap this test is about.
        blocking->Start(&english, &english, source);
        uint32_t seen = 0;
        // The thread is asked about first. Once it has stopped no more packs can arrive, so an
        // empty queue seen after that is final; asked the other way round, packs could slip in
        // between the two checks.
        while (blocking->IsDLCEnumerateThreadRunning() || blocking->IsPendingDLC())
        {
            // The id asked for moves on with each hit, so the lookups reach different entries
            // while the queue is growing and shrinking.
            seen += blocking->IsPackPending(1000 + (seen % 50)) ? 1 : 0;
            blocking->AreAllDLCPacksAvailable();
            blocking->LoadPendingDLC();
            blocking->Update();
        }
        blocking->JoinEnumerationThread();
        blocking->LoadPendingPacks(true);
        EXPECT_FALSE(blocking->IsPendingDLC());
        // The last of the 50 ids, 1000 + 49. With nothing left in the queue,
        // AreAllDLCPacksAvailable() has to answer true.
        EXPECT_FALSE(blocking->IsPackPending(1049));
        EXPECT_TRUE(blocking->AreAllDLCPacksAvailable());
        blocking->Unload();
        delete blocking;
    }
}
