// Tree geometry staging (temporary blocks, accounting names) and the per-base instance streams.
#include "render/trees/graphics/CGeometryBufferRI.h"
#include "render/trees/graphics/TreeInstancing.h"
#include "render/trees/kit/KitRenderData.h"
#include "render/trees/manager/frSpeedTreeForest.h"
#include "tests/render/trees/graphics/TreeGraphicsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Follows geometry from staged bytes to device buffers, then the instance streams built for it,
// and checks the global block and accounting counts along the way. The vertex declaration and
// index format come first because Reserve needs their sizes; the appends fill the locked blocks,
// and the Finish calls make the buffers and give the blocks back. An instancing set has two
// managers that updates use in turn, with `current` naming the one last written. As the counts are
// global, a test must release what it made before it ends.
class TreeGeometryBuffer : public TreeDeviceFixture
{
};

TEST_F(TreeGeometryBuffer, StagesThroughTemporaryBlocksAndAccountsByName)
{
    // Both elements are copies of one prototype, yet their buffer names must differ later on, so a
    // copy may not simply repeat the name of its source.
    std::vector<CGeometryBufferRI> buffers(2, CGeometryBufferRI("3d tree"));
    std::vector<uint8_t> vertices(40 * 4, 1);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    for (CGeometryBufferRI& g : buffers)
    {
        // An empty reservation succeeds even before the vertex size is known, and it locks
        // nothing.
        EXPECT_TRUE(g.Reserve(0, 0));
        EXPECT_EQ(TreeKit::TempBlocks::Global().LockedCount(), 0u);
        ASSERT_TRUE(g.SetVertexDecl(TreeKit::TreeVertexDecl(), nullptr, nullptr));
        g.SetIndexFormat(false);
        ASSERT_TRUE(g.Reserve(4, 6));
        EXPECT_EQ(TreeKit::TempBlocks::Global().LockedCount(), 2u);
        EXPECT_TRUE(g.AppendVertices(vertices.data(), 4));
        EXPECT_FALSE(g.AppendVertices(vertices.data(), 1));  // past the granted block
        EXPECT_TRUE(g.AppendIndices(indices, 6));
        EXPECT_TRUE(g.FinishVertices());
        EXPECT_TRUE(g.FinishIndices());
        EXPECT_EQ(g.vertexBlock, -1);
        EXPECT_EQ(g.indexBlock, -1);
        EXPECT_EQ(g.StagedVertexBytes(), 0u);
        EXPECT_EQ(g.StagedIndexBytes(), 0u);
        // The counts outlast the staged bytes. The refused append of one more vertex left no
        // trace, so the vertex count is 4 and not 5.
        EXPECT_EQ(g.indexCount, 6u);
        EXPECT_EQ(g.vertexCount, 4u);
    }
    EXPECT_NE(buffers[0].VertexBufferName(), buffers[1].VertexBufferName());
    EXPECT_EQ(buffers[0].VertexBufferName().rfind("VB_3d tree_", 0), 0u);
    TreeKit::ResourceAccounting& accounting = TreeKit::ResourceAccounting::Global();
    EXPECT_EQ(accounting.CountOfType(TreeKit::kResourceVertexBuffer), 2u);
    EXPECT_EQ(accounting.CountOfType(TreeKit::kResourceIndexBuffer), 2u);
    // Two buffers of six 16-bit indices: 2 * 6 * 2 = 24 bytes.
    EXPECT_EQ(accounting.BytesOfType(TreeKit::kResourceIndexBuffer), 24u);
    for (CGeometryBufferRI& g : buffers)
        g.ReleaseDeviceObjects();
    EXPECT_EQ(accounting.Count(), 0u);
    EXPECT_TRUE(DrainMessages().empty());

    CGeometryBufferRI unnamed;
    // With no type name nothing stands between the two underscores. rfind with position 0 tests
    // for a prefix.
    EXPECT_EQ(unnamed.IndexBufferName().rfind("IB__", 0), 0u);
    unnamed.ReleaseDeviceObjects();  // never received data: nothing to withdraw
    EXPECT_TRUE(DrainMessages().empty());
}

TEST_F(TreeGeometryBuffer, OrderAndFailureMessages)
{
    CGeometryBufferRI g("3d tree");
    // Cleared by hand so that both sizes are unknown. Reserve must report both in one call and not
    // stop at the first.
    g.indexSize = 0;
    EXPECT_FALSE(g.Reserve(3, 3));
    const auto reserve = DrainMessages();
    EXPECT_TRUE(AnyMessageHas(reserve, "vertex size not yet known"));
    EXPECT_TRUE(AnyMessageHas(reserve, "index size not yet known"));
    const uint32_t index = 0;
    EXPECT_FALSE(g.AppendIndices(&index, 1));
    EXPECT_TRUE(AnyMessageHas(DrainMessages(), "index buffer format must be set first"));
    EXPECT_EQ(g.indexCount, 0u);

    // A device refusal: false, nothing registered, the blocks still returned.
    ASSERT_TRUE(g.SetVertexDecl(TreeKit::TreeVertexDecl(), nullptr, nullptr));
    g.SetIndexFormat(true);
    std::vector<uint8_t> vertices(40 * 3, 0);
    const uint32_t indices[3] = {0, 1, 2};
    ASSERT_TRUE(g.Reserve(3, 3));
    g.AppendVertices(vertices.data(), 3);
    g.AppendIndices(indices, 3);
    // Refuses the next two buffer creations, one for each Finish call below.
    platform.FailCall("CreateBuffer", kGpuInvalidArg, 0, 2);
    EXPECT_FALSE(g.FinishVertices());
    EXPECT_FALSE(g.FinishIndices());
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().Count(), 0u);
    g.ReleaseDeviceObjects();
}

TEST_F(TreeGeometryBuffer, InstanceStreamsTakeEachEntryInItsLevel)
{
    std::vector<CGeometryBufferRI> geometry(3, CGeometryBufferRI("3d tree"));
    TreeInstancingSet set;
    ASSERT_TRUE(InitTreeInstanceStreams(set, 3, &geometry));
    // Three levels in each of the two managers make six registered streams.
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().Count(), 6u);

    frSpeedTreeKitInstance instances[10];
    TreeVisibleEntry entries[10];
    // Level 0 gets entries 0, 3, 4 and 9, level 1 gets 1 and 5, and level 2 gets 2, 6, 7 and 8,
    // hence the expected counts 4, 2 and 4.
    const int32_t lods[10] = {0, 1, 2, 0, 0, 1, 2, 2, 2, 0};
    for (uint32_t i = 0; i < 10; ++i)
    {
        // Position, blend and fade all carry the entry's index, so a record read back from a
        // device buffer can be traced to its entry.
        instances[i].position[0] = float(i);
        entries[i] = {&instances[i], 100 + i, lods[i], 200 + i};
    }
    ASSERT_TRUE(UpdateTreeInstances(set, 3, entries, 10));
    EXPECT_EQ(set.current, 1u);
    const uint32_t expected[3] = {4, 2, 4};
    uint32_t sum = 0;
    for (uint32_t l = 0; l < 3; ++l)
    {
        const auto& s = set.managers[1].streams[l];
        EXPECT_TRUE(s.locked);
        EXPECT_EQ(s.instanceCount, expected[l]);
        sum += s.instanceCount;
        const auto bytes = TreeBufferBytes(s.geometry.device.instanceBuffer);
        TreeInstanceRecord first;
        std::memcpy(&first, bytes.data(), sizeof first);
        // The levels first occur at entries 0, 1 and 2, so those must be the first records of
        // their streams.
        const uint32_t firstEntry = l == 0 ? 0 : l == 1 ? 1 : 2;
        EXPECT_EQ(first.position[0], float(firstEntry));
        EXPECT_EQ(first.lodBlend, 100 + firstEntry);
        EXPECT_EQ(first.fade, 200 + firstEntry);
    }
    EXPECT_EQ(sum, 10u);
    ASSERT_TRUE(UpdateTreeInstances(set, 3, entries, 10));
    EXPECT_EQ(set.current, 0u);

    // No billboard records in any cell: nothing written, the set's index unchanged.
    TreeInstancingSet billboards;
    std::vector<CGeometryBufferRI> shape(1, CGeometryBufferRI("billboard shape"));
    ASSERT_TRUE(InitBillboardInstanceStreams(billboards, &shape));
    const TreeInstanceRecord* cells[2] = {nullptr, nullptr};
    const uint32_t counts[2] = {0, 0};
    EXPECT_EQ(UpdateBillboardInstances(billboards, cells, counts, 2), 0u);
    EXPECT_EQ(billboards.current, 0u);
    TreeInstanceRecord records[3] = {};
    records[2].tag = 9;
    cells[1] = records;
    // Cell 0 is still null with a count of 0 and has to be passed over. The three records go to
    // manager 1 because the empty update before did not advance the index.
    const uint32_t three[2] = {0, 3};
    EXPECT_EQ(UpdateBillboardInstances(billboards, cells, three, 2), 3u);
    EXPECT_EQ(billboards.managers[1].streams[0].instanceCount, 3u);

    TreePerBaseInstancing record;
    // ReleaseInstanceStreams takes a per-base record, so the streams are swapped into one. The
    // local sets are left with the record's empty streams and nothing is released twice.
    std::swap(record.trees3d.managers[0].streams, set.managers[0].streams);
    std::swap(record.trees3d.managers[1].streams, set.managers[1].streams);
    std::swap(record.billboards.managers[0].streams, billboards.managers[0].streams);
    std::swap(record.billboards.managers[1].streams, billboards.managers[1].streams);
    ReleaseInstanceStreams(record);
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().Count(), 0u);
}

// A set whose set-up failed for one stream is set up again every frame: the good streams keep
// their buffers, so buffers and accounting stay flat.
TEST_F(TreeGeometryBuffer, RepeatedSetUpsStayFlat)
{
    std::vector<CGeometryBufferRI> geometry(2, CGeometryBufferRI("3d tree"));
    TreeInstancingSet set;
    // Lets one creation through and refuses the next. Set-up carries on past the failed stream, so
    // three of the four (two levels in two managers) are registered.
    platform.FailCall("CreateBuffer", kGpuInvalidArg, 1, 1);
    EXPECT_FALSE(InitTreeInstanceStreams(set, 2, &geometry));
    // Objects waiting for their deferred release would otherwise still be in the buffer count.
    f3dObject::DrainDeferred();
    const uint32_t buffers = device->BufferCount();
    const uint32_t accounted = TreeKit::ResourceAccounting::Global().Count();
    EXPECT_EQ(accounted, 3u);
    // With creation refused throughout, a set-up that remade its good streams would lose them, and
    // the counts below would drop.
    platform.FailCall("CreateBuffer", kGpuInvalidArg, 0, 1000000);
    for (int i = 0; i < 1000; ++i)
        EXPECT_FALSE(InitTreeInstanceStreams(set, 2, &geometry));
    platform.ClearFailures();
    f3dObject::DrainDeferred();
    EXPECT_EQ(device->BufferCount(), buffers);
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().Count(), accounted);
    // Just the missing stream is made now, taking the count from 3 to 4.
    EXPECT_TRUE(InitTreeInstanceStreams(set, 2, &geometry));
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().Count(), 4u);
    for (CInstancingMgrf3d& m : set.managers)
        m.ReleaseStreams();
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().Count(), 0u);
}
} // namespace
