// The shared-archive registry: keys, requests as holders come and go, listener events at Update,
// and the context slot loader.
#include "ContentTestSupport.h"

#include "kestro/src/core/content/OverlayManager.h"
#include "kestro/src/core/resource/ResourceLoader.h"

#include <string>
#include <vector>

using namespace Resource;

namespace
{
// Keeps the callbacks as text in the order they arrive, so that a test can compare the whole
// history with one string. Released handles are also kept as pointers, for comparison by address.
class RecordingListener : public ArchiveListener
{
public:
    void OnArchiveLoaded(ResourceArchiveHandle* a) override { events.push_back("loaded " + Name(a)); }
    void OnArchiveUnloaded(ResourceArchiveHandle* a) override { events.push_back("unloaded " + Name(a)); }
    void OnArchiveReleased(ResourceArchiveHandle* a) override
    {
        // No name is read here: the handle may already be destroyed when the release is reported,
        // so its pointer is good for comparison only.
        events.push_back("released");
        released.push_back(a);
    }
    std::string Joined() const
    {
        std::string s;
        for (auto& e : events)
            s += (s.empty() ? "" : ",") + e;
        return s;
    }
    static std::string Name(ResourceArchiveHandle* a)
    {
        std::string n = a->CanonicalName().CStr();
        // Keeps what follows the last backslash, so "ovl\a" gives "a". Without a backslash npos +
        // 1 wraps to 0 and the whole name stays.
        return n.substr(n.find_last_of('\\') + 1);
    }
    std::vector<std::string> events;
    std::vector<ResourceArchiveHandle*> released;
};

class OverlayManagerTest : public ContentFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp makes the temporary folder, so the archives can be written only after it.
        ContentFixture::SetUp();
        MakeDirectory("ovl");
        WriteTestArchive(Native("ovl/a"), {"x:txt"});
        WriteTestArchive(Native("ovl/b"), {"y:txt"});
    }
    // Loads wait for frames instead of finishing inside the batched operations.
    void UseFrameLoading() { ASSERT_TRUE(ResourceManager::Get()->InstallTaskSystemScheduler()); }
    // Destroyed with the fixture object, after TearDown has stopped the resource system. The tests
    // therefore release their handles themselves before they end.
    OverlayManager manager;
};
}  // namespace

TEST_F(OverlayManagerTest, OneArchiveHandlePerNameAndOwner)
{
    TestContext owner(1), other(1);
    // The registry key is the name as spelled plus the owner: h1 and h2 share an entry, h3 differs
    // by owner and h4 by case.
    OverlayHandle* h1 = manager.Acquire("ovl\\a", owner);
    OverlayHandle* h2 = manager.Acquire("ovl\\a", owner);
    OverlayHandle* h3 = manager.Acquire("ovl\\a", other);
    OverlayHandle* h4 = manager.Acquire("OVL\\A", owner);  // another registry entry
    ASSERT_TRUE(h1 && h2 && h3 && h4);
    EXPECT_EQ(h1->Shared(), h2->Shared());
    EXPECT_NE(h1->Shared(), h3->Shared());
    EXPECT_NE(h1->Shared(), h4->Shared());
    EXPECT_NE(h1->ArchiveHandle(), h3->ArchiveHandle());
    // The archive-handle registry canonicalises the name, so both entries reach one archive.
    EXPECT_EQ(h1->ArchiveHandle(), h4->ArchiveHandle());
    // Four handles make three entries: "ovl\a" for owner, "ovl\a" for other, and "OVL\A" for
    // owner.
    EXPECT_EQ(manager.RegistrySize(), 3u);
    for (OverlayHandle* h : {h1, h2, h3, h4})
    {
        // ReleaseHandle only detaches the handle from its shared archive; the caller still owns
        // the object and deletes it afterwards.
        manager.ReleaseHandle(h->Shared(), h);
        delete h;
    }
    EXPECT_EQ(manager.RegistrySize(), 0u);
    EXPECT_EQ(ResourceArchiveRegistrySize(), 0u);
}

TEST_F(OverlayManagerTest, ArchiveIsRequestedWhileSomeHolderWantsIt)
{
    TestContext owner(1);
    OverlayHandle* h1 = manager.Acquire("ovl\\a", owner);
    OverlayHandle* h2 = manager.Acquire("ovl\\a", owner);
    SharedArchive* shared = h1->Shared();
    // Acquiring a handle requests nothing; loading starts with the first SetWanted.
    EXPECT_FALSE(shared->IsRequested());
    EXPECT_FALSE(h1->IsLoaded());
    manager.SetWanted(h1, true);
    manager.SetWanted(h2, true);
    EXPECT_TRUE(shared->IsRequested());
    // No frames are needed here, because without the task scheduler a load finishes inside the
    // batched operation. The handle h2 sees the load caused by h1, as both look at one shared
    // archive.
    EXPECT_TRUE(h2->IsLoaded());
    EXPECT_EQ(shared->Archive()->Archive()->RequestCount(), 1u);  // one request for both holders
    manager.SetWanted(h1, false);
    EXPECT_TRUE(shared->IsRequested());
    manager.SetWanted(h2, false);
    EXPECT_FALSE(shared->IsRequested());
    // Withdrawing the request does not promise an immediate unload, so frames run before the state
    // is expected to be 0, unloaded.
    RunFrames();
    EXPECT_EQ(ArchiveLoadState(shared->Archive()), 0);
    for (OverlayHandle* h : {h1, h2})
    {
        manager.ReleaseHandle(h->Shared(), h);
        delete h;
    }
}

TEST_F(OverlayManagerTest, ReleasingTheOnlyWantingHandleUnrequestsTheArchiveForTheOthers)
{
    TestContext owner(1);
    OverlayHandle* wanting = manager.Acquire("ovl\\a", owner);
    OverlayHandle* idle = manager.Acquire("ovl\\a", owner);
    // Taken before the release, because the wanting handle is deleted while the shared archive
    // lives on through the idle one.
    SharedArchive* shared = wanting->Shared();
    manager.SetWanted(wanting, true);
    RunFrames();
    ASSERT_TRUE(idle->IsLoaded());
    manager.ReleaseHandle(shared, wanting);
    delete wanting;
    // No holder wants it any more, so the archive goes although a handle remains.
    EXPECT_FALSE(shared->IsRequested());
    RunFrames();
    EXPECT_EQ(ArchiveLoadState(shared->Archive()), 0);
    manager.ReleaseHandle(shared, idle);
    delete idle;
}

TEST_F(OverlayManagerTest, ListenersHearOfLoadStateChangesOnlyAtUpdate)
{
    // Frame loading keeps the request pending across the first Update, which makes the moment of
    // loading visible to the test.
    UseFrameLoading();
    RecordingListener listener;
    manager.AddArchiveListener(&listener);
    TestContext owner(1);
    OverlayHandle* h = manager.Acquire("ovl\\a", owner);
    manager.SetWanted(h, true);
    manager.Update();
    EXPECT_EQ(listener.Joined(), "");
    RunFrames();
    EXPECT_TRUE(h->IsLoaded());
    EXPECT_EQ(listener.Joined(), "");  // nothing until the update
    manager.Update();
    // The second Update must add nothing, as the change was already reported by the first.
    manager.Update();
    EXPECT_EQ(listener.Joined(), "loaded a");

    // An unload and a reload between two updates produce nothing.
    manager.SetWanted(h, false);
    // Frames let the unload really happen before the reload. Update still sees an archive that is
    // loaded as it was last time, so the round trip stays silent.
    RunFrames();
    manager.SetWanted(h, true);
    RunFrames();
    manager.Update();
    EXPECT_EQ(listener.Joined(), "loaded a");

    manager.SetWanted(h, false);
    RunFrames();
    manager.Update();
    EXPECT_EQ(listener.Joined(), "loaded a,unloaded a");
    manager.ReleaseHandle(h->Shared(), h);
    delete h;
    // The listener is a local that dies before the manager, so it must be taken off the list
    // first.
    manager.RemoveArchiveListener(&listener);
}

TEST_F(OverlayManagerTest, LateListenerHearsOfLoadedArchivesThenJoinsTheMainList)
{
    TestContext owner(1);
    OverlayHandle* a = manager.Acquire("ovl\\a", owner);
    manager.SetWanted(a, true);
    // Consumes the change of a before the listener exists; whatever the listener later hears of a
    // comes from its being new.
    manager.Update();
    RecordingListener late;
    manager.AddArchiveListener(&late);
    OverlayHandle* b = manager.Acquire("ovl\\b", owner);
    manager.SetWanted(b, true);
    manager.Update();
    // Every loaded archive as a newcomer; b also as a change, now that it is on the main list.
    EXPECT_EQ(late.Joined(), "loaded a,loaded b");
    manager.Update();
    EXPECT_EQ(late.Joined(), "loaded a,loaded b");

    manager.ReleaseHandle(b->Shared(), b);
    delete b;
    // Dropping the last handle of a loaded archive is reported as "released" alone, with no
    // "unloaded b" before it.
    manager.Update();
    EXPECT_EQ(late.Joined(), "loaded a,loaded b,released");
    manager.ReleaseHandle(a->Shared(), a);
    delete a;
    manager.RemoveArchiveListener(&late);
}

TEST_F(OverlayManagerTest, ReleasingTheLastHandleWhileLoadingUnloadsAndReportsTheOldHandle)
{
    UseFrameLoading();
    RecordingListener listener;
    manager.AddArchiveListener(&listener);
    // Moves the listener from the newcomers to the main list while nothing is loaded, so that
    // later events reach it as changes.
    manager.Update();
    TestContext owner(1);
    OverlayHandle* h = manager.Acquire("ovl\\a", owner);
    manager.SetWanted(h, true);
    // Remembered only to compare addresses later; the handle behind it is gone by the time the
    // event arrives.
    ResourceArchiveHandle* archive = h->ArchiveHandle();
    // State 1 means loading: the request is made, but no frame has run to finish it.
    EXPECT_EQ(ArchiveLoadState(archive), 1);
    manager.ReleaseHandle(h->Shared(), h);
    delete h;
    // The shared entry goes at once, even in the middle of a load, while the archive handle is
    // checked only after frames have run.
    EXPECT_EQ(manager.RegistrySize(), 0u);
    RunFrames();
    EXPECT_EQ(ResourceArchiveRegistrySize(), 0u);
    manager.Update();
    ASSERT_EQ(listener.released.size(), 1u);
    EXPECT_EQ(listener.released[0], archive);
    // The load was never seen complete at an Update, so neither "loaded" nor "unloaded" appears.
    // The release is reported once and the next Update adds nothing.
    EXPECT_EQ(listener.Joined(), "released");
    manager.Update();
    EXPECT_EQ(listener.released.size(), 1u);
    manager.RemoveArchiveListener(&listener);
}

TEST_F(OverlayManagerTest, RemovingAListenerTakesItOutOfBothLists)
{
    RecordingListener listener;
    manager.AddArchiveListener(&listener);
    manager.Update();
    manager.AddArchiveListener(&listener);  // now in both lists
    // One removal has to clear both lists; an entry left in either would report "loaded a" at the
    // Update below.
    manager.RemoveArchiveListener(&listener);
    TestContext owner(1);
    OverlayHandle* h = manager.Acquire("ovl\\a", owner);
    manager.SetWanted(h, true);
    manager.Update();
    EXPECT_EQ(listener.Joined(), "");
    manager.ReleaseHandle(h->Shared(), h);
    delete h;
}

TEST_F(OverlayManagerTest, ArchiveSourceForwardsToItsManager)
{
    ArchiveSource source;
    uint32_t id = 0;
    // The id is both returned and written through the pointer, and the two must agree.
    EXPECT_EQ(source.GetInterfaceTypeId(&id), ArchiveSource::kInterfaceTypeId);
    EXPECT_EQ(id, ArchiveSource::kInterfaceTypeId);
    TestContext owner(1);
    OverlayHandle* h = source.Acquire(fStringA("ovl\\a"), owner);
    // The string-object and C-string overloads must lead to the same key, or one archive would get
    // two shared entries.
    OverlayHandle* same = source.Acquire("ovl\\a", owner);
    OverlayHandle* none = source.Acquire(fStringA(), owner);  // the empty name still gets a key
    ASSERT_TRUE(h && same && none);
    EXPECT_EQ(h->Shared(), same->Shared());
    EXPECT_EQ(source.Manager()->RegistrySize(), 2u);
    for (OverlayHandle* x : {h, same, none})
    {
        source.Manager()->ReleaseHandle(x->Shared(), x);
        delete x;
    }
}

TEST_F(OverlayManagerTest, ContextSlotLoaderRequestsTheArchiveInSlotZero)
{
    TestContext context(2);
    // The loader makes the handle, puts it into slot 0 and requests it. State 2, loaded, is
    // reached without frames because the task scheduler is not installed here.
    ResourceArchiveHandle* h = ContextSlotLoader(context, fStringA("ovl\\b"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(context->Slot(0), h);
    EXPECT_EQ(ArchiveLoadState(h), 2);
    ResourceEntry* e = LookupInProvider(context, fStringA("y:txt"), SymbolHash("y:txt"));
    EXPECT_NE(e, nullptr);
    {
        ResourceBatch batch;
        // The request, the slot and the returned reference are given up separately, in that order.
        // The caller owns the reference, so without Release the registry would not be empty below.
        RequestUnload(h);
        context->SetSlot(0, nullptr);
        Release(h);
    }
    RunFrames();
    EXPECT_EQ(ResourceArchiveRegistrySize(), 0u);
}
