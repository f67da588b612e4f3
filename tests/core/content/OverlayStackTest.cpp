// Overlay stacks over stand-in archives: placement and context order, the base provider,
// loading state, refusal when full, stepwise release and archives shared between stacks.
#include "ContentTestSupport.h"

#include "kestro/src/core/content/OverlayManager.h"
#include "kestro/src/core/content/OverlayStack.h"

#include <algorithm>

using namespace Resource;

namespace
{
// Writes six loadable archives and a failing one, and provides an archive source for the stacks.
// Stacks made in a test body end before TearDown deletes the source they use.
class OverlayStackTest : public ContentFixture
{
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        MakeDirectory("ovl");
        // Each archive has one resource of its own, such as "aonly:txt", and the common
        // "shared:txt", which shows whose copy wins a lookup.
        for (const char* n : {"a", "b", "c", "d", "e", "f"})
            WriteTestArchive(Native(std::string("ovl/") + n), {std::string(n) + "only:txt", "shared:txt"});
        WriteTestArchive(Native("ovl/broken"), {}, true);
        source = new ArchiveSource();
    }
    void TearDown() override
    {
        delete source;
        ContentFixture::TearDown();
    }
    // Overlay names use a backslash and are relative, unlike the native paths that the archives
    // are written to.
    static fStringA Name(const char* n) { return fStringA((std::string("ovl\\") + n).c_str()); }
    // The value matters for AfterId and BeforeId, where it is the id of the overlay to place next
    // to.
    uint32_t Add(OverlayStack& s, const char* n, OverlayPlacement p = AtBack, uint32_t value = 0)
    {
        return s.AddOverlay(Name(n), p, value);
    }
    static std::string Ids(const OverlayStack& s)
    {
        // Room for 32 ids is more than the largest stack here, which has a capacity of 8, so no
        // list is cut short.
        uint32_t ids[32];
        const uint32_t n = s.OverlayIds(ids, 32);
        std::string out;
        for (uint32_t i = 0; i < n; ++i)
            out += (out.empty() ? "" : ",") + std::to_string(ids[i]);
        return out;
    }
    static std::string Short(ResourceContext* c)
    {
        std::string s = SlotNames(c);
        // Removes the four characters "ovl\" wherever they occur, turning "ovl\c,ovl\a" into
        // "c,a".
        for (size_t p; (p = s.find("ovl\\")) != std::string::npos;)
            s.erase(p, 4);
        return s;
    }

    ArchiveSource* source = nullptr;
};

// A provider that answers nothing: stands for a world's base provider.
class NullProvider : public ResourceProvider
{
public:
    ResourceEntry* Find(const ResourceSymbolText&, uint32_t, uint32_t) override { return nullptr; }
    void VisitArchives(ResourceArchiveVisitor&, void*, void*) override {}
    uint32_t DepthOf(const ResourceProvider*) override { return 0; }
    void EnumerateResources(ResourceEnumerator&, const fStringA&) override {}
    void VisitArchiveNames(ResourceArchiveNameVisitor&) override {}
    int64_t GetMemoryUse(const fStringA&, uint64_t&, uint64_t&) override { return -1; }
    bool RequestPart(const fStringA&, const fStringA&, int32_t, float) override { return false; }
    bool ReleasePart(const fStringA&) override { return false; }
    bool IsPartLoaded(const fStringA&) override { return false; }
    bool HasPart(const fStringA&) override { return false; }
};
}  // namespace

TEST_F(OverlayStackTest, PlacementDecidesTheContextOrder)
{
    OverlayStack stack(8, nullptr, source);
    // Overlays are added after the batch is opened and reach the context together with Apply, so
    // the order is checked only after that call.
    ResourceManager::Get()->BeginBatch();
    const uint32_t a = Add(stack, "a");
    EXPECT_EQ(a, 1u);  // the first id of a new stack
    Add(stack, "b");
    Add(stack, "c", AtFront);
    stack.Apply(true);
    EXPECT_EQ(Short(stack.Context()), "c,a,b");
    EXPECT_EQ(SlotName(stack.Context(), 3), "null");

    ResourceManager::Get()->BeginBatch();
    // From c,a,b, placing d after a gives c,a,d,b and e before a gives c,e,a,d,b. Ids count the
    // additions and not the positions, hence 3,5,1,4,2,6 once f is at the back.
    EXPECT_EQ(Add(stack, "d", AfterId, a), 4u);
    EXPECT_EQ(Add(stack, "e", BeforeId, a), 5u);
    Add(stack, "f", BeforeId, 999);  // no such overlay: to the back
    stack.Apply(true);
    EXPECT_EQ(Short(stack.Context()), "c,e,a,d,b,f");
    EXPECT_EQ(Ids(stack), "3,5,1,4,2,6");
}

TEST_F(OverlayStackTest, RelativePlacementIgnoresFreeEntries)
{
    // Capacity 4 with two overlays leaves two free entries, which a search for id 0 could wrongly
    // match.
    OverlayStack stack(4, nullptr, source);
    ResourceManager::Get()->BeginBatch();
    Add(stack, "a");
    Add(stack, "b");
    // Free entries carry id 0; naming 0 must not place next to one of them.
    Add(stack, "c", AfterId, 0);
    Add(stack, "d", BeforeId, 0);
    stack.Apply(true);
    EXPECT_EQ(Short(stack.Context()), "a,b,c,d");
}

TEST_F(OverlayStackTest, BaseProviderFollowsTheLastOverlayAndTheRestIsNulled)
{
    // The base belongs to whoever set it and outlives the stack.
    auto* base = new NullProvider();
    {
        // The inner scope ends the stack before the base is released, since the stack refers to
        // the base without being its only owner.
        OverlayStack stack(4, nullptr, source);
        stack.SetBase(base);
        ResourceManager::Get()->BeginBatch();
        Add(stack, "a");
        Add(stack, "b");
        Add(stack, "c");
        stack.Apply(true);
        // A capacity of 4 gives six slots here: overlays in 0 to 2, the base in 3, and nulls in 4
        // and 5.
        EXPECT_EQ(stack.Context()->SlotCount(), 6u);
        EXPECT_EQ(stack.Context()->Slot(3), base);
        EXPECT_EQ(stack.Context()->Slot(4), nullptr);
        EXPECT_EQ(stack.Context()->Slot(5), nullptr);
        {
            // Earlier overlays hide the same resource in later ones.
            ResourceReference ref(fStringA("shared:txt"), stack.Context());
            ResourceLockScope lock;
            ResourceReference::Resolve(ref);
            ASSERT_TRUE(ref.IsResolved());
            // All three archives hold "shared:txt"; the entry must come from slot 0, where a is.
            EXPECT_EQ(ref.Entry()->archive, static_cast<ResourceArchiveHandle*>(stack.Context()->Slot(0))->Archive());
        }
        // The reference above has left its scope by now, so nothing of the test still points into
        // an archive being released.
        stack.ReleaseAll();
        EXPECT_EQ(stack.Context()->Slot(0), base);  // written into slot 0 again
    }
    ResourceLockScope lock;
    // The stack is gone, so the test gives up the reference it got from new, with the resource
    // lock held.
    Release(base);
}

TEST_F(OverlayStackTest, LoadedOnlyWhenEveryOverlayLoaded)
{
    OverlayStack empty(2, nullptr, source);
    // With no overlays there is nothing to wait for, so an empty stack counts as loaded.
    EXPECT_TRUE(empty.IsLoaded());

    OverlayStack stack(4, nullptr, source);
    ResourceManager::Get()->BeginBatch();
    Add(stack, "a");
    stack.Apply(true);
    EXPECT_TRUE(stack.IsLoaded());

    ResourceManager::Get()->BeginBatch();
    Add(stack, "broken");
    stack.Apply(true);
    // The frames give the broken archive its chance to settle, so the false below means failure
    // and not a load still under way. The archive keeps its place in the context all the same.
    RunFrames();
    EXPECT_FALSE(stack.IsLoaded());  // a failed archive never becomes loaded
    EXPECT_EQ(Short(stack.Context()), "a,broken");
}

TEST_F(OverlayStackTest, FullStackOrMissingArchiveRefusesTheOverlay)
{
    OverlayStack stack(2, nullptr, source);
    ResourceManager::Get()->BeginBatch();
    EXPECT_EQ(Add(stack, "a"), 1u);
    EXPECT_EQ(Add(stack, "b"), 2u);
    // A full stack refuses even a placement at the front instead of pushing out another overlay.
    // The registry still holds only a and b, so the refusal leaves no entry behind.
    EXPECT_EQ(Add(stack, "c", AtFront), OverlayStack::kNoOverlay);
    stack.Apply(true);
    EXPECT_EQ(Short(stack.Context()), "a,b");
    EXPECT_EQ(source->Manager()->RegistrySize(), 2u);

    OverlayStack other(2, nullptr, source);
    // The setter returns the factory it replaces, which is put back before the second attempt.
    ResourceArchiveFactory factory = SetResourceArchiveFactory(nullptr);
    ResourceManager::Get()->BeginBatch();
    EXPECT_EQ(Add(other, "d"), OverlayStack::kNoOverlay);  // no archive handle can be made
    SetResourceArchiveFactory(factory);
    EXPECT_EQ(Add(other, "d"), 1u);  // the refused attempt took no id
    other.Apply(true);
    EXPECT_EQ(other.OverlayCount(), 1u);
    // The entries are a and b of the first stack and d of the second; the failed attempt has added
    // none.
    EXPECT_EQ(source->Manager()->RegistrySize(), 3u);
}

TEST_F(OverlayStackTest, OverlaysGoTwoAtATimeFromTheLast)
{
    OverlayStack stack(6, nullptr, source);
    ResourceManager::Get()->BeginBatch();
    for (const char* n : {"a", "b", "c", "d", "e"})
        Add(stack, n);
    stack.Apply(true);
    EXPECT_EQ(stack.OverlayCount(), 5u);

    // Each step takes up to two overlays off the back, 5 to 3 to 1 to 0, and returns true only
    // when none is left. The context is rewritten at each step, so it never names a released
    // overlay.
    EXPECT_FALSE(stack.ReleaseStep());
    EXPECT_EQ(Ids(stack), "1,2,3");
    EXPECT_EQ(Short(stack.Context()), "a,b,c");
    EXPECT_FALSE(stack.ReleaseStep());
    EXPECT_EQ(Ids(stack), "1");
    EXPECT_TRUE(stack.ReleaseStep());
    EXPECT_EQ(stack.OverlayCount(), 0u);
    EXPECT_EQ(SlotName(stack.Context(), 0), "null");
    // Both registries are empty right after the last step, without any frames in between.
    EXPECT_EQ(source->Manager()->RegistrySize(), 0u);
    EXPECT_EQ(ResourceArchiveRegistrySize(), 0u);
}

TEST_F(OverlayStackTest, StacksWithOneOwnerShareAnArchiveUntilBothLetGo)
{
    TestContext parent(3);
    // The stacks live on the heap so that the test can end them one at a time and look at the
    // shared archive in between.
    auto* first = new OverlayStack(4, parent, source);
    auto* second = new OverlayStack(4, parent, source);
    ResourceManager::Get()->BeginBatch();
    Add(*first, "a");
    first->Apply(true);
    ResourceManager::Get()->BeginBatch();
    Add(*second, "a");
    Add(*second, "b");
    second->Apply(true);

    // The parent context is the owner in the key, which is why both stacks arrive at the same
    // shared archive.
    SharedArchive* shared = source->Manager()->FindShared("ovl\\a", parent);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->HandleCount(), 2u);
    EXPECT_EQ(first->Context()->Slot(0), second->Context()->Slot(0));
    ResourceArchiveHandle* archive = shared->Archive();
    EXPECT_EQ(ArchiveLoadState(archive), 2);
    // The second stack reuses the open archive, so its file is opened just once.
    EXPECT_EQ(std::count(OpenedArchives().begin(), OpenedArchives().end(), "ovl\\a"), 1);

    delete first;
    EXPECT_EQ(source->Manager()->FindShared("ovl\\a", parent), shared);
    EXPECT_EQ(ArchiveLoadState(archive), 2);  // still held by the second stack
    EXPECT_TRUE(second->IsLoaded());

    delete second;
    EXPECT_EQ(source->Manager()->RegistrySize(), 0u);
    EXPECT_EQ(ResourceArchiveRegistrySize(), 0u);  // unloaded and released
}

TEST_F(OverlayStackTest, StacksWithoutAParentOwnTheirArchivesSeparately)
{
    OverlayStack first(2, nullptr, source);
    OverlayStack second(2, nullptr, source);
    ResourceManager::Get()->BeginBatch();
    Add(first, "a");
    first.Apply(true);
    ResourceManager::Get()->BeginBatch();
    Add(second, "a");
    second.Apply(true);
    // The name is the same but the owners differ, so there are two entries and two archive
    // handles.
    EXPECT_EQ(source->Manager()->RegistrySize(), 2u);
    EXPECT_NE(first.Context()->Slot(0), second.Context()->Slot(0));
}
