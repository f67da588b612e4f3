// Component data table: dense rows, swap-with-last removal, index upkeep across growth.
#include "kestro/src/core/entity/ComponentDataTable.h"

#include <gtest/gtest.h>

#include <unordered_map>
#include <vector>

namespace
{
// {entity id; one 8-byte value}
class TwoColumns final : public ComponentDataLayout
{
public:
    uint16_t StreamCount() const override { return 2; }
    void StreamElement(uint16_t, uint16_t* size, uint16_t* alignment) const override
    {
        *size = 8;
        *alignment = 8;
    }
};

class RecordingListener final : public ComponentDataRowListener
{
public:
    void RowAdded(uint32_t row) override { events.push_back("add " + std::to_string(row)); }
    void RowMoved(uint32_t from, uint32_t to) override
    {
        events.push_back("move " + std::to_string(from) + "->" + std::to_string(to));
    }
    void RowRemoved(uint32_t last) override { events.push_back("remove " + std::to_string(last)); }
    std::vector<std::string> events;
};

struct TableFixture : ::testing::Test
{
    TwoColumns layout;
    ComponentDataTable table{layout};

    void Add(EntityID e)
    {
        uint32_t row = table.AddRow(e);
        ASSERT_NE(row, ComponentDataTable::kNoRow);
        table.ColumnAs<uint64_t>(1)[row] = e * 10;
    }
};
} // namespace

TEST_F(TableFixture, RemovingRowsKeepsRowsDenseAndTheIndexCurrent)
{
    RecordingListener listener;
    table.SetRowListener(&listener);
    Add(100);
    Add(200);
    Add(300);
    // Row 0 of three: the last row moves into it.
    EXPECT_EQ(table.RemoveRow(0), 0);
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.FindRow(300), 0);
    EXPECT_EQ(table.FindRow(200), 1);
    EXPECT_EQ(table.FindRow(100), -1);
    EXPECT_EQ(table.ColumnAs<uint64_t>(1)[0], 3000u);
    EXPECT_EQ(table.ColumnAs<EntityID>(0)[2], 0u);  // the vacated id slot is cleared
    // The last row: nothing moves, the other row stays.
    EXPECT_EQ(table.RemoveRow(1), -1);
    EXPECT_EQ(table.FindRow(300), 0);
    EXPECT_EQ(table.FindRow(200), -1);
    // The only row.
    EXPECT_EQ(table.RemoveRow(0), -1);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.FindRow(300), -1);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"add 0", "add 1", "add 2", "move 2->0", "remove 2",
                                                         "remove 1", "remove 0"}));
}

TEST_F(TableFixture, RefusesASecondRowForOneEntity)
{
    Add(7);
    EXPECT_EQ(table.AddRow(7), ComponentDataTable::kNoRow);
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.FindRow(7), 0);
}

TEST_F(TableFixture, GrowthAndRandomRemovalsMatchAReferenceModel)
{
    std::unordered_map<EntityID, uint64_t> model;
    uint64_t seed = 12345;
    auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
    for (int step = 0; step < 20000; ++step)
    {
        if (model.size() < 50 || next() % 3)
        {
            EntityID e = (next() >> 20) | 1;
            if (model.count(e))
                continue;
            Add(e);
            model[e] = e * 10;
        }
        else
        {
            uint32_t row = uint32_t(next() % table.Count());
            EntityID e = table.EntityAt(row);
            table.RemoveRow(row);
            model.erase(e);
        }
    }
    ASSERT_EQ(table.Count(), model.size());
    for (auto& [e, value] : model)
    {
        int32_t row = table.FindRow(e);
        ASSERT_GE(row, 0);
        EXPECT_EQ(table.EntityAt(uint32_t(row)), e);
        EXPECT_EQ(table.ColumnAs<uint64_t>(1)[row], value);
    }
}

// Lookups in row order take the row after the last one found; removals, re-additions and lookups
// out of order in between must never let that guess answer a wrong row or a removed entity.
TEST_F(TableFixture, LookupsInRowOrderStayCorrectAcrossRemovalsAndReadditions)
{
    for (EntityID e = 1; e <= 12; ++e)
        Add(e);
    auto expectAllRows = [&] {
        for (uint32_t r = 0; r < table.Count(); ++r)
            EXPECT_EQ(table.FindRow(table.EntityAt(r)), int32_t(r));
    };
    expectAllRows();
    // The row the guess points at is now the moved last row.
    EXPECT_EQ(table.FindRow(3), 2);
    EXPECT_EQ(table.FindRow(4), 3);
    table.RemoveRow(4);
    EXPECT_EQ(table.FindRow(5), -1);
    EXPECT_EQ(table.FindRow(12), 4);
    expectAllRows();
    // Walking past the last row, then removing it: the guess points past the end.
    EXPECT_EQ(table.FindRow(table.EntityAt(table.Count() - 2)), int32_t(table.Count() - 2));
    EXPECT_EQ(table.FindRow(table.EntityAt(table.Count() - 1)), int32_t(table.Count() - 1));
    const EntityID lastEntity = table.EntityAt(table.Count() - 1);
    table.RemoveRow(table.Count() - 1);
    EXPECT_EQ(table.FindRow(lastEntity), -1);
    Add(lastEntity);
    EXPECT_EQ(table.FindRow(lastEntity), int32_t(table.Count() - 1));
    expectAllRows();
    for (EntityID e : {EntityID(0), EntityID(99)})
        EXPECT_EQ(table.FindRow(e), -1);
}
