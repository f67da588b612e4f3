// Asset packages and their cache: sharing by context and ordered packs, the requests a package
// holds, its resource context, and packages found and released on many threads.
#include "PackTestSupport.h"

#include "kestro/src/core/streaming/AssetPackage.h"

#include <thread>

using namespace Resource;

namespace
{
// Supplies two packs and a world context. The pack pointers are borrowed from the base fixture;
// the context is created with one reference, which TearDown gives back before the packs go.
struct AssetPackageTest : PackFixture
{
    ContentPack* a = nullptr;
    ContentPack* b = nullptr;
    ResourceContext* world = nullptr;
    void SetUp() override
    {
        PackFixture::SetUp();
        LoadBase({{"A", PackPath("a")}, {"B", PackPath("b")}});
        StartStreaming();
        a = Pack("A");
        b = Pack("B");
        world = new ResourceContext(1);
    }
    void TearDown() override
    {
        Release(world);
        PackFixture::TearDown();
    }
};
} // namespace

TEST_F(AssetPackageTest, TheSameContextAndPacksInTheSameOrderShareOnePackage)
{
    AssetPackageCache* cache = new AssetPackageCache();
    ContentPack* ab[] = {a, b};
    ContentPack* ba[] = {b, a};
    // Each call gives the caller a reference of its own, also when it finds an existing package,
    // so the two calls with the same key need two releases.
    AssetPackage* first = cache->FindOrCreate(world, ab, 2);
    AssetPackage* again = cache->FindOrCreate(world, ab, 2);
    AssetPackage* other = cache->FindOrCreate(world, ba, 2);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_NE(first, other);
    EXPECT_EQ(cache->NodeCount(), 2u);
    // Entry, key and the cache node's copy: three requests per package.
    EXPECT_EQ(a->RequestCount(), 6u);
    // The first release leaves the package alive for the other holder. The second destroys it,
    // which removes its cache node and its three requests on each pack, taking pack A from 6 to 3.
    first->Release();
    first->Release();
    EXPECT_EQ(a->RequestCount(), 3u);
    EXPECT_EQ(cache->NodeCount(), 1u);
    other->Release();
    EXPECT_EQ(a->RequestCount(), 0u);
    EXPECT_EQ(b->RequestCount(), 0u);
    // The cache is released last, after every package made through it has gone.
    cache->Release();
}

TEST_F(AssetPackageTest, APackageWithoutACacheHoldsOneRequestPerPack)
{
    ContentPack* ab[] = {a, b};
    // With a null cache there is no entry, key or node to hold further requests, so the package's
    // own one per pack is all that is counted. A null context is accepted too.
    AssetPackage* p = AssetPackage::Create(nullptr, ab, 2, nullptr);
    EXPECT_EQ(a->RequestCount(), 1u);
    AssetPackage* q = AssetPackage::Create(nullptr, ab, 2, nullptr);
    EXPECT_NE(p, q) << "never shared";
    p->Release();
    q->Release();
    EXPECT_EQ(a->RequestCount(), 0u);
}

TEST_F(AssetPackageTest, ThePackageContextHasTheGivenContextThenEachPacksOwn)
{
    ContentPack* ab[] = {a, b};
    AssetPackage* p = AssetPackage::Create(world, ab, 2, nullptr);
    // One slot for the given context plus one for each pack: 1 + 2 = 3, with the packs in the
    // order they were passed.
    ASSERT_EQ(p->Context()->SlotCount(), 3u);
    EXPECT_EQ(p->Context()->Slot(0), world);
    EXPECT_EQ(p->Context()->Slot(1), a->Context());
    EXPECT_EQ(p->Context()->Slot(2), b->Context());
    EXPECT_FALSE(p->IsLoaded());
    // A count of 0 allows a null pack list. With nothing to wait for, such a package is loaded
    // from the start, while the one above is not, as no frame has run.
    AssetPackage* only = AssetPackage::Create(world, nullptr, 0, nullptr);
    ASSERT_EQ(only->Context()->SlotCount(), 1u);
    EXPECT_EQ(only->Context()->Slot(0), world);
    EXPECT_TRUE(only->IsLoaded());
    only->Release();
    p->Release();
}

// Eight threads make 300 rounds each on the same key, so the last release on one thread often
// meets a lookup on another. The lookup must then give a live package or build a new one, never
// one whose count has already reached zero.
TEST_F(AssetPackageTest, ConcurrentFindOrCreateAndReleaseNeverRevivesADyingPackage)
{
    AssetPackageCache* cache = new AssetPackageCache();
    ContentPack* ab[] = {a, b};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i)
            {
                AssetPackage* p = cache->FindOrCreate(world, ab, 2);
                ASSERT_NE(p, nullptr);
                // Reads through the package while this thread holds its reference, so a package
                // being destroyed by another thread would show up here. Pointers are not compared,
                // since the package may be destroyed and rebuilt between rounds.
                EXPECT_EQ(p->Context()->Slot(1), a->Context());
                p->Release();
            }
        });
    for (auto& t : threads)
        t.join();
    // Read only after all threads have joined. Balanced calls must leave no node and no request,
    // so a leftover means a reference was lost in a race.
    EXPECT_EQ(cache->NodeCount(), 0u);
    EXPECT_EQ(a->RequestCount(), 0u);
    cache->Release();
}
