// The "LocalGrid" component rows: the specification copied with a zero fourth lane, one row per
// entity, rows removed by entity.
#include "Src/Game/Placement/LocalGridComponentManager.h"

#include <gtest/gtest.h>

using Game::PlacementLib::LocalGridComponentManager;
using Game::PlacementLib::LocalGridSpec;

TEST(LocalGridComponentManager, AddsCopiesOfTheSpecificationAndRemovesByEntity)
{
    LocalGridComponentManager m;
    EXPECT_EQ(m.GetName(), fStringA("LocalGrid"));
    // The second value needs 33 bits, so a row that kept only 32 of them would fail the comparison
    // below.
    const LocalGridSpec a{{1.0f, 2.0f, 3.0f}, 0x123456789ull, 7};
    const LocalGridSpec b{{4.0f, 5.0f, 6.0f}, 9ull, 1};
    Entity::NativeAddBatch batch;
    batch.PushBack(Entity::AddComponentRequest<const void*>{10, &a});
    batch.PushBack(Entity::AddComponentRequest<const void*>{11, &b});
    fStringA error;
    ASSERT_TRUE(m.AddComponentsToEntities(batch, &error));
    // Entity 10 already has a row, so this batch must fail and set the error. The values read
    // afterwards are still those of a, which shows that the refused request did not overwrite the
    // row.
    Entity::NativeAddBatch again;
    again.PushBack(Entity::AddComponentRequest<const void*>{10, &b});
    EXPECT_FALSE(m.AddComponentsToEntities(again, &error));
    EXPECT_FALSE(error.IsEmpty());
    const auto* r = m.Find(10);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->values[2], 3.0f);
    EXPECT_EQ(r->values[3], 0.0f);
    EXPECT_EQ(r->value, 0x123456789ull);
    EXPECT_EQ(r->flag, 7);
    fLiteArray<EntityID> gone;
    gone.PushBack(10);
    // Entity 99 was never added; removing it along with 10 must leave the row of 11 in place.
    gone.PushBack(99);
    m.RemoveComponentFromEntities(gone);
    EXPECT_EQ(m.Count(), 1u);
    EXPECT_FALSE(m.Find(10));
    ASSERT_TRUE(m.Find(11));
    EXPECT_EQ(m.Find(11)->values[0], 4.0f);
}
