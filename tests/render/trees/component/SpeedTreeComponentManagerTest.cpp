// The tree component over a transform manager, a render component table and a context of tree
// resources: adds in batches, refusals, forests, scales and removal beside other components.
#include "render/trees/component/SpeedTreeComponentManager.h"

#include "../../../core/resource/ResourceTestSupport.h"
#include "kestro/src/core/content/ContentFaults.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/trees/kit/TreeKitWriter.h"
#include "render/trees/manager/SpeedTreeResourceData.h"
#include "render/trees/manager/SpeedTreeResourceType.h"
#include "render/trees/manager/frSpeedTreeManager.h"
#include "render/views/ComponentChangeList.h"
#include "render/views/RenderComponentTable.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

namespace
{
class SpeedTreeComponents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SpeedTreeResourceType::Create();
        TreeKit::Species sp;
        std::vector<uint8_t> file;
        ASSERT_TRUE(TreeKit::TreeKitWriter::Write(sp, file));
        SpeedTreeResourceData::Write(file.data(), uint32_t(file.size()), 1.0f, 0, "oak", oak);
        provider.Add("oak", "srt")->data = reinterpret_cast<uint64_t>(oak.data());
        trees.InitRT({});
        table.Attach(&world.messaging, &world.transforms);
        manager.Bind(&world.transforms, nullptr, &trees);
        manager.SetFallbackContext(&provider);
        manager.AttachRender(&table, &backend);
    }
    void TearDown() override
    {
        SpeedTreeResourceType::Destroy();
    }

    bool Add(std::initializer_list<std::pair<EntityID, SpeedTreeSpec>> rows, fStringA* error)
    {
        Entity::NativeAddBatch batch;
        for (const auto& r : rows)
            batch.PushBack({r.first, &r.second});
        return manager.AddComponentsToEntities(batch, error);
    }
    void Remove(std::initializer_list<EntityID> entities)
    {
        fLiteArray<EntityID> list;
        for (EntityID e : entities)
            list.PushBack(e);
        manager.RemoveComponentFromEntities(list);
    }
    // The last record queued for the entity's handle: its kind and flags.
    bool LastRecord(EntityID e, uint32_t* kind, uint8_t* flags)
    {
        ComponentChangeList& list = table.PendingChangeList();
        const RenderTransformID h = table.FindHandle(e);
        for (uint64_t i = list.Count(); i-- > 0;)
            if (list.Handles()[i] == uint32_t(h))
            {
                *kind = list.Kinds()[i];
                *flags = list.Flags()[i];
                return true;
            }
        return false;
    }

    // First in, last out: every member below interns names.
    struct TreeSymbols
    {
        TreeSymbols() { SymbolTable::CreateGlobal(); }
        ~TreeSymbols() { SymbolTable::ReleaseGlobal(); }
    } symbols;
    std::vector<uint8_t> oak;
    FakeProvider provider;
    SceneGraphTestWorld world;
    frSpeedTreeManager trees;
    RenderComponentTable table;
    SceneGraphBackend backend;
    SpeedTreeComponentManager manager;
};
} // namespace

TEST_F(SpeedTreeComponents, ABatchStopsAtItsFirstMissingModel)
{
    for (EntityID e : {1, 2, 3})
        world.AddTransform(e, 0, float(e), 0, 0);
    fStringA error;
    const uint32_t faults = ContentFaults::Count();
    EXPECT_FALSE(Add({{1, {"oak", nullptr, 1.0f}}, {2, {"missing", nullptr, 1.0f}}, {3, {"oak", nullptr, 1.0f}}}, &error));
    EXPECT_EQ(ContentFaults::Count(), faults + 1) << "a tree the content names but lacks fails the run";
    EXPECT_STREQ(error.CStr(), "Failed to find SpeedTree resource named 'missing': Symbol not found.  Check you have "
                               "also included the correct asset packages!");
    EXPECT_NE(manager.FindInstance(1), nullptr);
    EXPECT_EQ(manager.FindInstance(2), nullptr);
    EXPECT_EQ(manager.FindInstance(3), nullptr);
    EXPECT_EQ(trees.GetCounts().instances, 1u);

    // An entity without a transform is refused, and nothing of it is kept.
    fStringA noTransform;
    EXPECT_FALSE(Add({{4, {"oak", nullptr, 1.0f}}}, &noTransform));
    EXPECT_EQ(ContentFaults::Count(), faults + 1) << "a missing transform is not the content's fault";
    EXPECT_NE(std::string(noTransform.CStr()).find("no transform"), std::string::npos);
    EXPECT_FALSE(manager.FindScale(4, nullptr));
    EXPECT_EQ(trees.GetCounts().instances, 1u);
}

TEST_F(SpeedTreeComponents, ScalesForestsAndTheRowRecords)
{
    for (EntityID e : {1, 2, 3, 4})
        world.AddTransform(e, 0, float(e), 0, 0);
    // Entity 4 already has a row (another component's): its record is queued with row-is-new clear.
    table.AddEntity(4, uint32_t(world.transforms.GetTransformIndex(4)));
    ASSERT_TRUE(Add({{1, {"oak", nullptr, 1.0f}}, {2, {"oak", "", 2.0f}}, {3, {"oak", "defaultforest", 1.0f}},
                     {4, {"oak", "Woodland", 1.0f}}},
                    nullptr));
    float scale = 0;
    ASSERT_TRUE(manager.FindScale(1, &scale));
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_FLOAT_EQ(manager.FindInstance(1)->kit.scale, 0.3048f);
    EXPECT_FLOAT_EQ(manager.FindInstance(2)->kit.scale, 2.0f * 0.3048f);
    EXPECT_EQ(manager.FindInstance(1)->forest, manager.FindInstance(2)->forest);
    EXPECT_EQ(manager.FindInstance(1)->forest, manager.FindInstance(3)->forest);
    EXPECT_NE(manager.FindInstance(1)->forest, manager.FindInstance(4)->forest);
    EXPECT_EQ(trees.GetCounts().forests, 2u);
    EXPECT_FLOAT_EQ(manager.FindInstance(3)->kit.position[0], 3.0f);
    uint32_t kind = 0;
    uint8_t flags = 0;
    ASSERT_TRUE(LastRecord(1, &kind, &flags));
    EXPECT_EQ(kind, manager.RenderKind());
    EXPECT_EQ(flags & ComponentChangeList::kLifetime, ComponentChangeList::kLifetime);
    ASSERT_TRUE(LastRecord(4, &kind, &flags));
    EXPECT_EQ(flags & ComponentChangeList::kLifetime, 0);
}

TEST_F(SpeedTreeComponents, RemovingLeavesOtherComponentsRowsAlone)
{
    for (EntityID e : {1, 2, 3})
    {
        world.AddTransform(e, 0, float(e), 0, 0);
        table.AddEntity(e, uint32_t(world.transforms.GetTransformIndex(e)));  // another component's row
    }
    ASSERT_TRUE(Add({{1, {"oak", nullptr, 1.0f}}}, nullptr));
    EXPECT_FALSE(Add({{2, {"missing", nullptr, 1.0f}}}, nullptr));
    Remove({1, 2, 3, 99});
    for (EntityID e : {1, 2, 3})
        EXPECT_NE(table.FindHandle(e), kNoRenderTransform) << e;
    EXPECT_EQ(manager.FindInstance(1), nullptr);
    EXPECT_FALSE(manager.FindScale(1, nullptr));
}

// The render side's rows: an applied addition takes the payload's instance (and releases nothing
// it does not hold), an applied removal gives the instance back to the trees' manager.
TEST_F(SpeedTreeComponents, TheRenderRowsOwnTheirInstancesOnceApplied)
{
    for (EntityID e : {1, 2})
        world.AddTransform(e, 0, float(e), 0, 0);
    ASSERT_TRUE(Add({{1, {"oak", nullptr, 1.0f}}, {2, {"oak", nullptr, 1.0f}}}, nullptr));
    SpeedTreeRenderRows rows(&trees);
    ComponentChangeList* list = table.DetachPendingChangeList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2u);
    const uint32_t handles[2] = {list->Handles()[0], list->Handles()[1]};
    rows.ApplyAdditions(handles, list->PayloadOffsets(), list->Payload(), 2);
    rows.AfterAdditions(list->PayloadOffsets(), list->Payload(), 2);
    EXPECT_EQ(rows.RowCount(), 2u);
    delete list;
    rows.ApplyRemovals(&handles[0], nullptr, 1, 0);
    EXPECT_EQ(rows.RowCount(), 1u);
    EXPECT_EQ(trees.GetCounts().instances, 1u);
    EXPECT_EQ(trees.GetCounts().baseTrees, 1u) << "the other row still holds the shared base tree";
    rows.ApplyRemovals(&handles[1], nullptr, 1, 0);
    EXPECT_EQ(trees.GetCounts().instances, 0u);
    EXPECT_EQ(trees.GetCounts().baseTrees, 0u);
}
