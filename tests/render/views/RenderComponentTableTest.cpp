#include "render/views/RenderComponentTable.h"

#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

namespace
{
struct RenderComponentTableFixture : ::testing::Test
{
    SceneGraphTestWorld world;
    RenderComponentTable table;
    RenderComponentTableFixture() { table.Attach(&world.messaging, &world.transforms); }

    RenderComponentTable::AddResult Add(EntityID e)
    {
        if (world.transforms.GetTransformIndex(e) == kNoTransform)
            world.AddTransform(e);
        const uint32_t t = world.transforms.GetTransformIndex(e);
        RenderComponentTable::AddResult r = table.AddEntity(e, t);
        const uint32_t kind = 1;
        // AddEntity leaves the change record to its caller, which passes on whether the handle is
        // new.
        table.PendingChangeList().AddRecord(r.handle, kind, 0, r.isNew);
        return r;
    }
    void Apply()
    {
        // The detached list belongs to the caller, hence the delete.
        delete table.DetachPendingChangeList();
        table.RecycleReleasedHandles();
    }
};

TEST_F(RenderComponentTableFixture, ReferencesShareOneRowAndTheLastRemovalEndsIt)
{
    const auto a = Add(10), b = Add(10);
    EXPECT_EQ(a.handle, b.handle);
    EXPECT_TRUE(a.isNew);
    EXPECT_FALSE(b.isNew);
    EXPECT_EQ(table.RowReferences(0), 2);
    const uint32_t slot = world.transforms.FindSlot(10);
    // The entity's transform carries the handle as its subset 2 value, and all 32 bits set once
    // the row is gone.
    EXPECT_EQ(world.transforms.SubsetValue(world.transforms.GetTransformIndex(10), 2), a.handle);
    table.RemoveEntity(1, a.handle);
    EXPECT_EQ(table.RowCount(), 1u);
    ComponentChangeList& list = table.PendingChangeList();
    EXPECT_EQ(list.Flags()[list.Count() - 1], 0x01);
    table.RemoveEntity(1, a.handle);
    EXPECT_EQ(table.RowCount(), 0u);
    // Bit 0x10 appears only on the removal that ended the row; the earlier one logged plain 0x01.
    EXPECT_EQ(list.Flags()[list.Count() - 1], 0x11);
    EXPECT_EQ(table.FindHandle(10), kNoRenderTransform);
    EXPECT_EQ(world.transforms.SubsetValue(world.transforms.GetTransformIndex(10), 2), 0xFFFFFFFFull);
    (void)slot;
}

TEST_F(RenderComponentTableFixture, RemovingARowMovesTheLastIntoItsPlace)
{
    for (EntityID e = 1; e <= 5; ++e)
        Add(e);
    const RenderTransformID moved = table.FindHandle(5);
    table.RemoveEntity(1, table.FindHandle(2));
    // Entities 1 to 5 sit in rows 0 to 4, so removing entity 2 frees row 1 and entity 5 comes down
    // from row 4.
    EXPECT_EQ(table.RowEntity(1), 5u);
    EXPECT_EQ(table.RowOf(moved), 1);
    EXPECT_EQ(table.FindHandle(5), moved);
}

TEST_F(RenderComponentTableFixture, ReleasedHandlesWaitForTheApplyStepThenComeBackLastFirst)
{
    const auto a = Add(1), b = Add(2);
    table.RemoveEntity(1, a.handle);
    table.RemoveEntity(1, b.handle);
    const auto c = Add(3);  // same frame: a new number, not a released one
    EXPECT_EQ(c.handle, 2u);
    Apply();
    // Handles 0 and 1 were released in that order, so 1 returns first, then 0, and then numbering
    // goes on at 3.
    EXPECT_EQ(Add(4).handle, b.handle);
    EXPECT_EQ(Add(5).handle, a.handle);
    EXPECT_EQ(Add(6).handle, 3u);
}

TEST_F(RenderComponentTableFixture, RemovalAfterTheTransformWentStillFreesTheRow)
{
    const auto a = Add(7);
    fLiteArray<EntityID> gone;
    gone.PushBack(7);
    world.transforms.RemoveComponentFromEntities(gone);
    table.RemoveEntity(1, a.handle);
    EXPECT_EQ(table.RowCount(), 0u);
    EXPECT_EQ(table.FindHandle(7), kNoRenderTransform);
    // A dead handle is ignored rather than read as row -1.
    table.RemoveEntity(1, a.handle);
    table.RemoveEntity(1, 999);
    EXPECT_EQ(table.RowCount(), 0u);
}
} // namespace
