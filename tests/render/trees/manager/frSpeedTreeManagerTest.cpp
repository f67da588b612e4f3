// The tree render manager's base trees, forests and instances, its LOD profiles and its wind.
#include "render/trees/manager/frSpeedTreeManager.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/trees/kit/TreeKitWriter.h"
#include "render/trees/manager/SpeedTreeResourceData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
// The checks are EXPECT and not ASSERT because gtest's ASSERT macros return without a value, which
// does not compile in a function that returns one. A failed write is recorded and the helper
// carries on.
std::vector<uint8_t> TreeManagerTestData(const char* name, uint32_t seed = 1)
{
    TreeKit::Species sp;
    sp.seed = seed;
    std::vector<uint8_t> file, data;
    EXPECT_TRUE(TreeKit::TreeKitWriter::Write(sp, file));
    SpeedTreeResourceData::Write(file.data(), uint32_t(file.size()), 1.0f, 0, name, data);
    return data;
}

// The rotation part is the identity and the last row is the position. Its x and z differ (5 and
// 7), so a mix-up of the two axes shows up in the placement test.
const float kTreeIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 0, 7, 1}};

// Resolves "leaves" to a per-context address: contexts are just distinct pointers here.
class ContextTextureResolver final : public frSpeedTreeTextureResolver
{
public:
    // Two contexts resolve a name to the same data exactly when they are the same pointer,
    // whatever the texture is called.
    const void* Resolve(ResourceProvider* context, const char*) override { return context; }
};

// Context 1 becomes address 16 and context 2 address 32. No object lives there, so these pointers
// may be compared but not dereferenced.
ResourceProvider* TreeTestContext(uintptr_t n) { return reinterpret_cast<ResourceProvider*>(n * 16); }

// Tree names are interned: each case runs with the global symbol table.
class TreeSymbolsFixture : public ::testing::Test
{
protected:
    // gtest calls this before the test body and TearDown after it. The managers and symbol handles
    // are locals of the body, so they are gone before the table they refer to is released.
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
};
} // namespace

using TreeRenderManager = TreeSymbolsFixture;
using frSpeedTreeManagerStress = TreeSymbolsFixture;

TEST(SpeedTreeResourceData, TheTreeFileAndNameMustLieInsideTheBytesRead)
{
    std::vector<uint8_t> data = TreeManagerTestData("oak");
    SpeedTreeResourceView view;
    ASSERT_TRUE(SpeedTreeResourceData::Read(data.data(), data.size(), &view));
    EXPECT_STREQ(view.name, "oak");
    // The layout is a 24-byte header, the tree file, then the name with its NUL. "oak" takes 4
    // bytes, so the tree file is the total less 28.
    EXPECT_EQ(view.treeBytes, data.size() - 24 - 4);
    // One byte short of the header: the size must be checked before any header field is used.
    EXPECT_FALSE(SpeedTreeResourceData::Read(data.data(), 23, nullptr));
    EXPECT_FALSE(SpeedTreeResourceData::Read(data.data(), data.size() - 1, nullptr)) << "name without its NUL";
    // The 8 bytes at offset 8 hold the tree file's length. Setting them to the whole size puts the
    // end of the tree 24 bytes past the buffer.
    uint64_t count = data.size();  // the tree file would run past the end
    std::memcpy(data.data() + 8, &count, 8);
    EXPECT_FALSE(SpeedTreeResourceData::Read(data.data(), data.size(), nullptr));
    // The count is 2^64 - 9, so adding 24 gives 15, which a plain comparison with the buffer size
    // would accept. The length has to be compared with the bytes left after the header.
    count = ~uint64_t(0) - 8;  // 24 + count wraps around
    std::memcpy(data.data() + 8, &count, 8);
    EXPECT_FALSE(SpeedTreeResourceData::Read(data.data(), data.size(), nullptr));
}

TEST_F(TreeRenderManager, InstancesShareABaseTreeUntilABindingResolvesElsewhere)
{
    frSpeedTreeManager m;
    ContextTextureResolver resolver;
    m.SetTextureResolver(&resolver);
    ASSERT_TRUE(m.InitRT({}));
    const std::vector<uint8_t> oak = TreeManagerTestData("oak");
    const SymbolHandle forest("defaultforest");
    frSpeedTreeInstance* a = m.AddInstance(forest, oak.data(), TreeTestContext(1), kTreeIdentity, 0.3048f);
    frSpeedTreeInstance* b = m.AddInstance(forest, oak.data(), TreeTestContext(1), kTreeIdentity, 0.3048f);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->baseTree, b->baseTree);
    EXPECT_EQ(a->baseTree->instanceCount.load(), 2);
    EXPECT_EQ(m.GetCounts().baseTrees, 1u);
    // Once its textures are bound, a context that resolves them to other data needs its own tree.
    a->baseTree->RecordTextureBinding("leaves", TreeTestContext(1));
    // The binding was recorded for address 16, while context 2 resolves "leaves" to address 32.
    // The source bytes are the same, yet the first tree's textures would be wrong for this
    // instance.
    frSpeedTreeInstance* c = m.AddInstance(forest, oak.data(), TreeTestContext(2), kTreeIdentity, 1.0f);
    ASSERT_TRUE(c);
    EXPECT_NE(c->baseTree, a->baseTree);
    EXPECT_EQ(m.GetCounts().baseTrees, 2u);
    EXPECT_EQ(m.GetCounts().instances, 3u);
    std::vector<const TreeKit::KitTree*> trees;
    m.CollectForestTrees(m.GetForest(forest, nullptr), trees);
    // Three instances stand on two base trees, and each tree is collected once, not once per
    // instance.
    EXPECT_EQ(trees.size(), 2u);

    // The id is copied now because the tree it belongs to goes away with its last instance below.
    const int32_t firstId = a->baseTree->id;
    // c is the sole user of the second tree, so that tree goes with it. a shares the first tree
    // with b, which keeps it alive until b is removed too.
    m.RemoveInstance(c);
    m.RemoveInstance(a);
    EXPECT_EQ(m.GetCounts().baseTrees, 1u);
    m.RemoveInstance(b);
    EXPECT_EQ(m.GetCounts().baseTrees, 0u);
    const frSpeedTreeManager::TableSizes tables = m.GetTableSizes();
    EXPECT_EQ(tables.byId + tables.bySource + tables.byName, 0u) << "the last removal empties all three tables";
    EXPECT_EQ(m.GetCounts().instances, 0u);
    uint32_t walked = 0;
    m.ForEachBaseTree([&](const frSpeedTreeBaseTree&) { ++walked; });
    EXPECT_EQ(walked, 0u);
    frSpeedTreeInstance* again = m.AddInstance(forest, oak.data(), TreeTestContext(1), kTreeIdentity, 1.0f);
    ASSERT_TRUE(again);
    // The same bytes and context come back after a full teardown, but the tree gets a new, larger
    // id. An id kept from the earlier tree therefore cannot match this one.
    EXPECT_GT(again->baseTree->id, firstId);
    EXPECT_EQ(m.GetCounts().forests, 1u) << "empty forests stay";
}

TEST_F(TreeRenderManager, APlacementsRightIsTheKitsMirroredFirstRow)
{
    frSpeedTreeManager m;
    ASSERT_TRUE(m.InitRT({}));
    const std::vector<uint8_t> oak = TreeManagerTestData("oak");
    frSpeedTreeInstance* i = m.AddInstance(SymbolHandle(), oak.data(), nullptr, kTreeIdentity, 2.0f);
    ASSERT_TRUE(i);
    EXPECT_FLOAT_EQ(i->kit.right[0], -1.0f);
    EXPECT_FLOAT_EQ(i->kit.up[1], 1.0f);
    EXPECT_FLOAT_EQ(i->kit.position[0], 5.0f);
    EXPECT_FLOAT_EQ(i->kit.position[2], 7.0f);
    EXPECT_FLOAT_EQ(i->kit.scale, 2.0f);
    // Lower bounds are enough here, since the exact sphere depends on the generated tree.
    EXPECT_GT(i->kit.cullRadius, 10.0f);
    // The kit's record points back at its instance, so code that holds just the kit side can find
    // the owner.
    EXPECT_EQ(i->kit.user, i);
    EXPECT_GT(i->kit.cullCentre[1], 10.0f) << "the sphere sits around the crown, not the foot";
}

TEST_F(TreeRenderManager, ATreeTheKitCannotLoadIsRefused)
{
    frSpeedTreeManager m;
    ASSERT_TRUE(m.InitRT({}));
    std::vector<uint8_t> data = TreeManagerTestData("oak");
    // Offset 24 is the first byte after the header. The header and name stay valid, so it is the
    // kit's loader that has to refuse the tree, and no half-made base tree may stay counted.
    data[24] ^= 0xFF;  // the tree file's magic
    EXPECT_EQ(m.AddInstance(SymbolHandle(), data.data(), nullptr, kTreeIdentity, 1.0f), nullptr);
    EXPECT_EQ(m.GetCounts().baseTrees, 0u);
    EXPECT_EQ(m.GetCounts().instances, 0u);
}

TEST_F(TreeRenderManager, ProfilesReachTheTreesOfTheirNameAndTheDefaultOnlyUnnamedOnes)
{
    frSpeedTreeRecordingGraphics graphics;  // outlives the manager, which releases through it
    frSpeedTreeManager m;
    frSpeedTreeManager::InitSettings s;
    s.graphics = &graphics;
    ASSERT_TRUE(m.InitRT(s));
    const std::vector<uint8_t> oak = TreeManagerTestData("oak"), unnamed = TreeManagerTestData("");
    frSpeedTreeInstance* o = m.AddInstance(SymbolHandle(), oak.data(), nullptr, kTreeIdentity, 1.0f);
    frSpeedTreeInstance* u = m.AddInstance(SymbolHandle(), unnamed.data(), nullptr, kTreeIdentity, 1.0f);
    ASSERT_TRUE(o && u);
    EXPECT_TRUE(u->baseTree->name.IsNull());
    // Taken by value: the tree's own constants are rewritten by the profile changes below, this
    // copy is not.
    const frSpeedTreeLodConstants c = o->baseTree->lodConstants;
    const float expected[6] = {300, 900, 0.15f, 0.85f, 1170, 130};
    const float got[6] = {c.start3D, c.range3D, c.fadeLow, c.fadeHigh, c.billboardFadeStart, c.billboardFadeRange};
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(got[k], expected[k]) << k;

    TreeKit::LodProfile near;
    near.highDetail3D = 10;
    near.lowDetail3D = 50;
    near.billboardStart = 80;
    near.billboardFinal = 200;
    m.SetLodProfile("", near);
    EXPECT_FLOAT_EQ(u->baseTree->kitTree->GetLodProfile().highDetail3D, 10.0f);
    EXPECT_FLOAT_EQ(o->baseTree->kitTree->GetLodProfile().highDetail3D, 300.0f) << "a named tree keeps its default";
    m.SetLodProfile("oak", near);
    // The range is the low detail distance less the high one: 50 - 10 = 40. The constants must
    // follow the kit's profile whenever it changes.
    EXPECT_FLOAT_EQ(o->baseTree->lodConstants.range3D, 40.0f);
    // Two profiles have been set by now, but the default is not part of this count.
    EXPECT_EQ(m.GetCounts().lodProfiles, 1u);
    TreeKit::LodProfile inverted = near;
    // High detail now ends at 60, beyond the low detail distance of 50, an order the kit rejects.
    inverted.highDetail3D = 60;
    m.SetLodProfile("oak", inverted);
    EXPECT_FLOAT_EQ(o->baseTree->kitTree->GetLodProfile().highDetail3D, 10.0f) << "the kit keeps its old profile";
    // At least four updates: two trees were added and two profile changes were accepted.
    EXPECT_GT(graphics.constantUpdates, 3u);
}

TEST_F(TreeRenderManager, WindSettersSkipEqualValuesAndNewTreesRunAhead)
{
    frSpeedTreeManager m;
    ASSERT_TRUE(m.InitRT({}));
    EXPECT_FLOAT_EQ(m.GetCounts().windTime, 10.0f);
    const std::vector<uint8_t> oak = TreeManagerTestData("oak");
    frSpeedTreeInstance* i = m.AddInstance(SymbolHandle(), oak.data(), nullptr, kTreeIdentity, 1.0f);
    ASSERT_TRUE(i);
    const TreeKit::KitTree* kit = i->baseTree->kitTree;
    // A new tree takes over the manager's clock, which already stands at 10 before any tree
    // exists, instead of starting from zero.
    EXPECT_FLOAT_EQ(kit->WindTime(), 10.0f);
    EXPECT_FLOAT_EQ(kit->WindStrength(), 0.5f);
    EXPECT_TRUE(kit->WindGusting());
    m.SetWindStrength(0.75f);
    m.SetWindGustingEnabled(false);
    const float north[3] = {0, 0, 1};
    m.SetWindDirection(north);
    // The kit is read after this step, so the test does not depend on whether a setter or the step
    // delivers the new values. The clock goes from 10 to 10.25, for the tree and the forest state
    // alike.
    m.AdvanceWind(0.25f);
    EXPECT_FLOAT_EQ(kit->WindStrength(), 0.75f);
    EXPECT_FALSE(kit->WindGusting());
    EXPECT_FLOAT_EQ(kit->WindDirection()[2], 1.0f);
    EXPECT_FLOAT_EQ(kit->WindTime(), 10.25f);
    EXPECT_FLOAT_EQ(m.GetForestState().windTime, 10.25f);
}

// The render thread adds and removes trees of two names while the main thread sets both names'
// profiles and a worker steps the wind: every tree left ends with its name's last profile.
TEST_F(frSpeedTreeManagerStress, ProfilesSetWhileTreesComeAndGoReachEveryTree)
{
    frSpeedTreeManager m;
    ASSERT_TRUE(m.InitRT({}));
    const std::vector<uint8_t> oak = TreeManagerTestData("oak"), fir = TreeManagerTestData("fir", 2);
    std::atomic<bool> done{false};
    std::thread render([&] {
        std::vector<frSpeedTreeInstance*> placed;
        for (int round = 0; round < 300; ++round)
        {
            // Odd rounds place oak and even rounds fir, so neighbouring rounds use different
            // names.
            placed.push_back(m.AddInstance(SymbolHandle(), (round & 1 ? oak : fir).data(), nullptr, kTreeIdentity, 1.0f));
            // Three instances stay placed once the list has filled. The last rounds, 297 to 299,
            // leave oak, fir, oak: two base trees, as counted at the end.
            if (placed.size() > 3)
            {
                m.RemoveInstance(placed.front());
                placed.erase(placed.begin());
            }
        }
        // Set after the last add and removal, so the other two loops keep running against the
        // manager for the whole of this one.
        done.store(true);
    });
    std::thread wind([&] {
        while (!done.load())
            m.AdvanceWind(0.01f);
    });
    TreeKit::LodProfile p;
    // Runs as long as the render thread does, and for at least 50 rounds if that thread finishes
    // early. The last profile may be set before the last tree is added, so an added tree must pick
    // up its name's stored profile.
    for (int k = 0; !done.load() || k < 50; ++k)
    {
        // Each round's value differs from the one before, so a tree left on the previous profile
        // fails the check below.
        p.highDetail3D = float(k % 100);
        m.SetLodProfile("oak", p);
        m.SetLodProfile("fir", p);
    }
    // Both threads must have ended before the walk, which reads the trees' fields directly.
    render.join();
    wind.join();
    uint32_t trees = 0;
    m.ForEachBaseTree([&](const frSpeedTreeBaseTree& t) {
        ++trees;
        // The kit's profile and the constants derived from it are separate copies, so both are
        // compared.
        EXPECT_FLOAT_EQ(t.kitTree->GetLodProfile().highDetail3D, p.highDetail3D);
        EXPECT_FLOAT_EQ(t.lodConstants.start3D, p.highDetail3D);
    });
    EXPECT_EQ(trees, 2u);
}
