// The tree renderer's device back end on the recording device: layouts from kit declarations,
// buffers by the stride rule, instance buffer growth, injected failures and constant blocks.
#include "render/device/f3dInputLayout.h"
#include "render/trees/graphics/CGeometryBufferRI.h"
#include "render/trees/graphics/CInstancingMgrf3d.h"
#include "render/trees/graphics/CShaderConstantBufferf3d.h"
#include "render/trees/graphics/TreeInstancing.h"
#include "render/trees/kit/KitRenderData.h"
#include "tests/render/trees/graphics/TreeGraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using TreeKit::VertexDecl;

class TreeDeviceBackEnd : public TreeDeviceFixture
{
};

TEST_F(TreeDeviceBackEnd, LayoutsFollowTheDeclaration)
{
    // The 40-byte vertex and 52-byte instance sizes checked here are the strides by which the
    // later tests pick a buffer.
    CGeometryBufferf3d tree;
    ASSERT_TRUE(tree.SetVertexDecl(TreeKit::TreeVertexDecl(), nullptr));
    ASSERT_NE(tree.vertexLayout, nullptr);
    EXPECT_EQ(tree.vertexLayout->totalSize, 40u);
    EXPECT_EQ(tree.instanceLayout, nullptr);
    tree.ReleaseBuffers();

    // Stream-1-only declarations make an instance layout and no vertex layout.
    CGeometryBufferf3d instances;
    ASSERT_TRUE(instances.SetVertexDecl(TreeInstanceVertexDecl(), nullptr));
    EXPECT_EQ(instances.vertexLayout, nullptr);
    ASSERT_NE(instances.instanceLayout, nullptr);
    EXPECT_EQ(instances.instanceLayout->totalSize, 52u);
    instances.ReleaseBuffers();

    // An unsupported attribute stops the walk; what came before still forms the layout.
    VertexDecl half;
    // Three full-float attributes of 3, 2 and 1 elements take 6 * 4 = 24 bytes. Attribute 4 is
    // valid in itself, but stands after the refused one and so must not add to the size.
    half.Set(0, 0, TreeKit::kDataFullFloat, 3);
    half.Set(1, 0, TreeKit::kDataFullFloat, 2);
    half.Set(2, 0, TreeKit::kDataFullFloat, 1);
    half.Set(3, 0, TreeKit::kDataHalfFloat, 3);
    half.Set(4, 0, TreeKit::kDataFullFloat, 4);
    half.vertexSize = 24;
    CGeometryBufferf3d refused;
    // False does not mean that nothing was made: the partial layout exists and still has to be
    // released. The single message shows that the walk reports the first refused attribute and
    // goes no further.
    EXPECT_FALSE(refused.SetVertexDecl(half, nullptr));
    ASSERT_NE(refused.vertexLayout, nullptr);
    EXPECT_EQ(refused.vertexLayout->totalSize, 24u);
    const auto messages = DrainMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("ATTR3, # elements: 3, data type: half float"), std::string::npos) << messages[0];
    refused.ReleaseBuffers();

    // The override declaration wins when its flag is set.
    VertexDecl merged;
    ASSERT_TRUE(VertexDecl::MergeObjectAndInstanceVertexDecls(merged, TreeKit::TreeVertexDecl(), TreeInstanceVertexDecl()));
    CGeometryBufferf3d both;
    // The first argument alone would give no instance layout, so finding both layouts shows that
    // the merged declaration was used.
    ASSERT_TRUE(both.SetVertexDecl(TreeKit::TreeVertexDecl(), &merged));
    ASSERT_NE(both.vertexLayout, nullptr);
    ASSERT_NE(both.instanceLayout, nullptr);
    EXPECT_EQ(both.vertexLayout->totalSize, 40u);
    EXPECT_EQ(both.instanceLayout->totalSize, 52u);
    both.ReleaseBuffers();
    EXPECT_FALSE(CGeometryBufferf3d().SetVertexDecl(VertexDecl(), nullptr));
}

TEST_F(TreeDeviceBackEnd, FormatTable)
{
    struct Case
    {
        uint8_t type;
        uint32_t elements, format;
    } cases[] = {{0, 1, 16}, {0, 2, 11}, {0, 3, 6}, {0, 4, 1}, {1, 1, 0}, {1, 2, 43}, {1, 3, 0}, {1, 4, 38},
                 {2, 1, 59}, {2, 4, 59}, {3, 1, 17}, {3, 2, 12}, {3, 3, 7}, {3, 4, 2}, {4, 1, 0}, {0, 5, 0}, {0, 0, 0}};
    // Format 0 is the answer for a pair that has no format, which covers element counts of 0 and 5
    // as well as gaps within a type, such as type 1 with three elements.
    for (const Case& c : cases)
        EXPECT_EQ(CGeometryBufferf3d::AttributeFormat(c.type, c.elements), c.format) << int(c.type) << " " << c.elements;
}

TEST_F(TreeDeviceBackEnd, BuffersByStrideAndFailuresAnswerFalse)
{
    CGeometryBufferf3d g;
    VertexDecl merged;
    ASSERT_TRUE(VertexDecl::MergeObjectAndInstanceVertexDecls(merged, TreeKit::TreeVertexDecl(), TreeInstanceVertexDecl()));
    ASSERT_TRUE(g.SetVertexDecl(TreeKit::TreeVertexDecl(), &merged));
    // Large enough for three records of either stride: 156 bytes, of which the 40-byte vertices
    // use 120.
    std::vector<uint8_t> data(52 * 3, 7);
    EXPECT_FALSE(g.CreateVertexBuffer(false, data.data(), 3, 12));  // no layout of that size
    EXPECT_FALSE(g.CreateVertexBuffer(false, data.data(), 0, 40));
    // The stride alone decides the target: 40 matches the vertex layout and fills vertexBuffer, 52
    // matches the instance layout and fills instanceBuffer. This works only while the two sizes
    // differ, and the declaration must be set first.
    ASSERT_TRUE(g.CreateVertexBuffer(false, data.data(), 3, 40));
    EXPECT_NE(g.vertexBuffer, nullptr);
    EXPECT_EQ(g.instanceBuffer, nullptr);
    ASSERT_TRUE(g.CreateVertexBuffer(true, data.data(), 3, 52));
    ASSERT_NE(g.instanceBuffer, nullptr);
    EXPECT_EQ(TreeBufferBytes(g.instanceBuffer), data);

    // Immutable buffers the device refuses answer false and leave no buffer behind.
    const uint32_t before = device->BufferCount();
    for (bool dynamic : {false, true})
    {
        CGeometryBufferf3d f;
        ASSERT_TRUE(f.SetVertexDecl(TreeKit::TreeVertexDecl(), nullptr));
        // The failure is armed after the declaration is set and again before the index buffer, so
        // each creation meets its own refusal.
        platform.FailCall("CreateBuffer", kGpuInvalidArg);
        EXPECT_FALSE(f.CreateVertexBuffer(dynamic, data.data(), 3, 40)) << dynamic;
        EXPECT_EQ(f.vertexBuffer, nullptr);
        platform.FailCall("CreateBuffer", kGpuInvalidArg);
        EXPECT_FALSE(f.CreateIndexBuffer(dynamic, data.data(), 3)) << dynamic;
        EXPECT_EQ(f.indexBuffer, nullptr);
        f.ReleaseBuffers();
    }
    // Pending releases are carried out first, so a buffer merely waiting to be freed is not
    // counted as left behind.
    f3dObject::DrainDeferred();
    EXPECT_EQ(device->BufferCount(), before);
    g.ReleaseBuffers();
}

TEST_F(TreeDeviceBackEnd, InstanceBuffersGrowToTheExactSize)
{
    // In place: the accounting names hold the buffer's address.
    CInstancingMgrf3d manager;
    manager.ResizeStreams(1);
    CGeometryBufferRI& stream = manager.streams[0].geometry;
    ASSERT_TRUE(stream.SetVertexDecl(TreeInstanceVertexDecl(), nullptr, nullptr));
    ASSERT_TRUE(CInstancingMgrf3d::CreateInstanceStream(stream));
    ASSERT_NE(stream.device.instanceBuffer, nullptr);
    // A new stream starts with room for 1000 records, which at 52 bytes each is the 52000 bytes
    // the accounting reports.
    EXPECT_EQ(stream.device.instanceBuffer->ElementCount(), 1000u);
    EXPECT_TRUE(TreeKit::ResourceAccounting::Global().Has(stream.VertexBufferName().c_str()));
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().BytesOfType(TreeKit::kResourceVertexBuffer), 52000u);

    const f3dBuffer* first = stream.device.instanceBuffer;
    EXPECT_EQ(stream.device.LockInstances(53), nullptr);  // not a whole record
    // A lock of zero bytes still succeeds and keeps the buffer, unlike the 53 bytes above, which
    // are one record and one byte.
    ASSERT_NE(stream.device.LockInstances(0), nullptr);
    stream.device.UnlockInstances();
    EXPECT_EQ(stream.device.instanceBuffer, first);
    // Exactly the capacity fits without growing. One step further, 1234 records give a buffer of
    // 1234, with no rounding up or doubling.
    ASSERT_NE(stream.device.LockInstances(1000 * 52), nullptr);
    stream.device.UnlockInstances();
    EXPECT_EQ(stream.device.instanceBuffer->ElementCount(), 1000u);
    ASSERT_NE(stream.device.LockInstances(1234 * 52), nullptr);
    stream.device.UnlockInstances();
    EXPECT_EQ(stream.device.instanceBuffer->ElementCount(), 1234u);

    // An injected failure makes no stream and registers nothing.
    CGeometryBufferRI failing;
    ASSERT_TRUE(failing.SetVertexDecl(TreeInstanceVertexDecl(), nullptr, nullptr));
    platform.FailCall("CreateBuffer", kGpuInvalidArg);
    EXPECT_FALSE(CInstancingMgrf3d::CreateInstanceStream(failing));
    // The one entry belongs to the manager's stream, so the failed stream added none.
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().Count(), 1u);

    manager.ReleaseStreams();
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().Count(), 0u);
    // No buffer was made, but the declaration gave this object a layout that still has to be
    // released.
    failing.device.ReleaseBuffers();
}

TEST_F(TreeDeviceBackEnd, ConstantBlocksDeferOffTheDeviceThread)
{
    CShaderConstantBufferf3d block;
    block.Init(32, 5);
    const float row[4] = {1, 2, 3, 4};
    block.Write(16, row, sizeof row);
    // The thread is joined at once, so nothing runs in parallel here; it only serves to call from
    // a thread other than the device's. Update succeeds there by leaving the data pending.
    std::thread([&] {
        EXPECT_TRUE(block.Update());
        EXPECT_TRUE(block.Pending());
        // No buffer yet: a bind off the device thread cannot make one.
        EXPECT_FALSE(block.Bind());
    }).join();
    EXPECT_TRUE(AnyMessageHas(DrainMessages(), "constant buffer wasn't successfully initialized"));
    EXPECT_FALSE(block.HasBuffer());
    // The first bind on the device thread makes the buffer and uploads what the other thread left
    // pending. The row written at offset 16 must arrive in the second half of the 32 bytes.
    ASSERT_TRUE(block.Bind());
    ASSERT_TRUE(block.HasBuffer());
    EXPECT_FALSE(block.Pending());
    const auto bytes = TreeBufferBytes(block.Buffer());
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(std::memcmp(bytes.data() + 16, row, sizeof row), 0);
    block.Release();
    EXPECT_FALSE(block.HasBuffer());

    // Without Init the block has no size, so even the device thread cannot bind it.
    CShaderConstantBufferf3d unset;
    EXPECT_FALSE(unset.Bind());
}

// Eight workers rewrite their own rows while the device thread binds: every uploaded row is one
// worker's whole write, and after the last write a bind uploads every worker's last value.
TEST_F(TreeDeviceBackEnd, ConstantBlocksWrittenFromWorkersWhileBinding)
{
    constexpr uint32_t kWorkers = 8, kWrites = 300;
    CShaderConstantBufferf3d block;
    block.Init(kWorkers * 16, 6);
    ASSERT_TRUE(block.Update());
    std::atomic<uint32_t> done{0};
    std::vector<std::thread> workers;
    for (uint32_t w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (uint32_t i = 1; i <= kWrites; ++i)
            {
                // Values tell worker and write apart: worker 2 writes 2005 on its fifth turn. With
                // 300 writes the ranges do not overlap, and whole numbers up to 7300 are exact in
                // a float.
                const float v = float(w * 1000 + i);
                // Four equal floats make a mixed row visible: an upload that caught half of one
                // write and half of the next would hold two different values.
                const float row[4] = {v, v, v, v};
                block.Write(w * 16, row, sizeof row);
                block.Update();
            }
            // Counted only after the worker's last Update, so the device thread keeps binding
            // until all eight have finished writing.
            done.fetch_add(1);
        });
    bool torn = false;
    while (done.load() < kWorkers)
    {
        ASSERT_TRUE(block.Bind());
        const auto bytes = TreeBufferBytes(block.Buffer());
        for (uint32_t w = 0; w < kWorkers; ++w)
        {
            float row[4];
            std::memcpy(row, bytes.data() + w * 16, sizeof row);
            // The flag gathers over all passes, so one torn row is remembered even if later
            // uploads are whole.
            torn |= row[0] != row[1] || row[1] != row[2] || row[2] != row[3];
        }
    }
    for (auto& t : workers)
        t.join();
    EXPECT_FALSE(torn);
    // The loop's last bind may have run before a worker's final write, so one more is needed after
    // the joins. It must pick up the pending data: worker 7 ends at 7300.
    ASSERT_TRUE(block.Bind());
    const auto bytes = TreeBufferBytes(block.Buffer());
    for (uint32_t w = 0; w < kWorkers; ++w)
    {
        float first;
        std::memcpy(&first, bytes.data() + w * 16, 4);
        EXPECT_EQ(first, float(w * 1000 + kWrites)) << w;
    }
}
} // namespace
