// Interface resource packages over fake streams: shared requests, slots given once a stream has
// loaded, the package context doubling on the ninth package with the first eight kept in place,
// and resolves on another thread while the context grows.
#include "interface/ui/UIResourcePackages.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

using namespace Kestro::UserInterface;

namespace
{
// One stream per name, made on its first request; its resource is a context of its own.
class FakeStreams final : public UIPackageStreams
{
public:
    // The address of one of these is the handle that passes through the interface as a void*, so
    // each method casts it back. A FakeStream must therefore stay where it is for as long as a
    // request may name it.
    struct FakeStream
    {
        int requests = 0;
        bool loaded = false;
        ResourceContext* resource = nullptr;
    };
    ~FakeStreams() override
    {
        // Gives back the reference each resource was made with. The tests declare their streams
        // before their packages, so the packages are destroyed first and can still reach the
        // streams while they go.
        for (auto& entry : streams)
            ::Release(entry.second.resource);
    }
    void* AddRequest(const SymbolHandle& name) override
    {
        // The first request for a name makes its entry. A std::map does not move its entries when
        // others are added, so the pointer returned below stays valid as more names are requested.
        FakeStream& s = streams[name.GetText()];
        // The resource is made once and kept even when the requests fall to zero. A package
        // released and requested again therefore gets the same pointer back.
        if (!s.resource)
            s.resource = new ResourceContext(1);
        // This count goes down again in RemoveRequest, while totalRequests only rises. The first
        // shows whether requests are balanced, the second how often a stream was asked for at all.
        ++s.requests;
        ++totalRequests;
        return &s;
    }
    // Only the count drops: the entry, its loaded flag and its resource stay. A stream that has
    // loaded once is thus still loaded when it is requested again.
    void RemoveRequest(void* stream) override { --static_cast<FakeStream*>(stream)->requests; }
    bool IsLoaded(void* stream) override { return static_cast<FakeStream*>(stream)->loaded; }
    ResourceProvider* Resource(void* stream) override { return static_cast<FakeStream*>(stream)->resource; }
    // Marks the streams known at this moment. A name requested later starts unloaded, so the tests
    // call this again after each new request and before the Update that is to give it a slot.
    void LoadAll()
    {
        for (auto& entry : streams)
            entry.second.loaded = true;
    }
    std::map<std::string, FakeStream> streams;
    int totalRequests = 0;
};

struct InterfaceResourcePackages : ::testing::Test
{
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        ResourceSystemAddUse();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order. The test body's locals, packages and streams included,
        // are already destroyed when this runs.
        ResourceSystemReleaseUse();
        SymbolTable::ReleaseGlobal();
    }
    static SymbolHandle Name(int i) { return SymbolHandle(("Package" + std::to_string(i)).c_str()); }
};
}  // namespace

TEST_F(InterfaceResourcePackages, MoviesShareAPackageUntilTheLastReleasesIt)
{
    FakeStreams streams;
    UIResourcePackages packages(&streams, nullptr);
    // A movie is identified by its address alone, so three ints of the same value are still three
    // different movies.
    const int first = 0, second = 0, third = 0;
    EXPECT_TRUE(packages.AreAllLoaded(&first)) << "nothing requested";
    packages.Request(&first, SymbolHandle("Icons"));
    packages.Request(&second, SymbolHandle("Icons"));
    EXPECT_EQ(streams.totalRequests, 1) << "one stream request for both movies";
    EXPECT_FALSE(packages.AreAllLoaded(&first));
    EXPECT_TRUE(packages.AreAllLoaded(&third));
    packages.Update();
    EXPECT_FALSE(packages.IsLoaded(SymbolHandle("Icons"))) << "no slot before the stream loads";

    // Released before its stream loaded: gone without a slot.
    packages.Request(&third, SymbolHandle("Early"));
    // Takes Early from one request to none, which leaves Icons as the one package counted.
    packages.Release(&third, SymbolHandle("Early"));
    EXPECT_EQ(streams.streams["Early"].requests, 0);
    EXPECT_EQ(packages.PackageCount(), 1u);

    // Loading alone changes nothing for the packages; the Update after it sees the flag and hands
    // out the slot.
    streams.LoadAll();
    packages.Update();
    ASSERT_TRUE(packages.IsLoaded(SymbolHandle("Icons")));
    EXPECT_EQ(packages.SlotOf(SymbolHandle("Icons")), 0);
    // A resolve goes through two levels: slot 0 of the root context gives the package context, and
    // a slot of that gives the stream's resource.
    EXPECT_EQ(packages.PackageContext()->Slot(0), streams.streams["Icons"].resource);
    EXPECT_EQ(packages.RootContext()->Slot(0), packages.PackageContext());
    EXPECT_TRUE(packages.AreAllLoaded(&first));

    packages.Release(&first, SymbolHandle("Icons"));
    EXPECT_TRUE(packages.IsLoaded(SymbolHandle("Icons"))) << "the second movie still holds it";
    packages.Release(&second, SymbolHandle("Nothing"));  // never requested: ignored
    packages.Release(&second, SymbolHandle("Icons"));
    EXPECT_FALSE(packages.IsLoaded(SymbolHandle("Icons")));
    // The slot is emptied by the last Release itself, with no Update in between.
    EXPECT_EQ(packages.PackageContext()->Slot(0), nullptr);
    EXPECT_EQ(streams.streams["Icons"].requests, 0);
    EXPECT_EQ(packages.PackageCount(), 0u);
}

TEST_F(InterfaceResourcePackages, TheNinthPackageDoublesTheContextAndKeepsTheSlots)
{
    FakeStreams streams;
    UIResourcePackages packages(&streams, nullptr);
    const int movie = 0;
    for (int i = 0; i < 8; ++i)
        packages.Request(&movie, Name(i));
    streams.LoadAll();
    packages.Update();
    ResourceContext* eight = packages.PackageContext();
    EXPECT_EQ(eight->SlotCount(), 8u);
    // Indexes are package numbers, not slots; the ninth entry is filled in once Package8 has its
    // slot.
    int32_t before[9];
    for (int i = 0; i < 8; ++i)
        before[i] = packages.SlotOf(Name(i));
    // A freed slot is reused before the context grows.
    packages.Release(&movie, Name(3));
    packages.Request(&movie, Name(8));
    streams.LoadAll();
    packages.Update();
    // Package8 takes the slot Package3 gave up, so eight packages still fit in eight slots and the
    // context is not replaced.
    EXPECT_EQ(packages.SlotOf(Name(8)), before[3]);
    EXPECT_EQ(packages.PackageContext(), eight);
    before[8] = before[3];

    // Packages 0 to 2 and 4 to 8 now fill all eight slots, so Package3 comes back as the ninth and
    // forces the growth from 8 to 16.
    packages.Request(&movie, Name(3));
    streams.LoadAll();
    packages.Update();
    ResourceContext* grown = packages.PackageContext();
    ASSERT_EQ(grown->SlotCount(), 16u);
    // The root must point at the new context after a growth, or resolves would keep walking the
    // old one.
    EXPECT_EQ(packages.RootContext()->Slot(0), grown);
    EXPECT_EQ(packages.SlotOf(Name(3)), 8) << "the first empty slot is the old count";
    for (int i = 0; i < 9; ++i)
    {
        const int32_t slot = packages.SlotOf(Name(i));
        ASSERT_GE(slot, 0) << i;
        EXPECT_EQ(grown->Slot(uint32_t(slot)), streams.streams[Name(i).GetText()].resource) << i;
        // Package3 is the one that moved, from its first slot to slot 8, so its old slot is no
        // guide here.
        if (i != 3)
        {
            EXPECT_EQ(slot, before[i]) << "kept in place";
        }
    }
}

TEST_F(InterfaceResourcePackages, ResolvesOnAnotherThreadSeeEveryGrowthWhole)
{
    FakeStreams streams;
    const int movie = 0;
    // Each round's packages grow from 8 slots to 64 while another thread resolves through them.
    for (int round = 0; round < 12; ++round)
    {
        // Made anew each round, so each round starts again at 8 slots. The streams live on, but
        // the names differ: round 2 uses Package200 to Package239, which have not been loaded yet.
        UIResourcePackages packages(&streams, nullptr);
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> seen{0};
        // The thread uses packages, stop and seen by reference, so it must be joined before the
        // round ends and they are destroyed.
        std::thread resolver([&] {
            while (!stop.load(std::memory_order_acquire))
            {
                // A resolve holds the lock while it walks the context it found (several times
                // over, so that a context released outside the lock would go under it).
                ResourceLockScope lock;
                // Looked up again on every turn, after the lock is taken. A pointer kept from an
                // earlier turn could name a context that a growth has since replaced.
                auto* context = static_cast<ResourceContext*>(packages.RootContext()->Slot(0));
                uint32_t filled = 0;
                for (int pass = 0; pass < 16; ++pass)
                    for (uint32_t i = 0; context && i < context->SlotCount(); ++i)
                        filled += context->Slot(i) ? 1 : 0;
                seen.fetch_add(filled, std::memory_order_relaxed);
            }
        });
        // Updating after each request makes the context grow step by step: to 16 at the ninth
        // package, 32 at the 17th and 64 at the 33rd, three growths a round for the resolver to
        // run into.
        for (int i = 0; i < 40; ++i)
        {
            packages.Request(&movie, Name(round * 100 + i));
            streams.LoadAll();
            packages.Update();
        }
        stop.store(true, std::memory_order_release);
        // From here on only this thread uses the packages, so the checks and releases below race
        // with nothing.
        resolver.join();
        EXPECT_EQ(packages.PackageContext()->SlotCount(), 64u);
        for (int i = 0; i < 40; ++i)
            packages.Release(&movie, Name(round * 100 + i));
        EXPECT_EQ(packages.PackageCount(), 0u);
    }
}
