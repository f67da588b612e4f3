// The preview render table on the recording device: uploads of 'tepu' geometry into buffers that
// grow in steps of 128 elements, indices of later mesh buffers offset by the vertices before them,
// hiding without freeing, rows and their draws.
#include "Src/Game/TerrainEditor/TerrainEditPreviewRenderTable.h"

#include "Src/Game/TerrainEditor/TerrainEditPreviewUpdateMessage.h"
#include "render/device/f3dBuffer.h"
#include "tests/core/world/MessagingTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace Game::Terrain;

// A mesh of n vertices along x (normal word 7, colour word 0xC0000000 + i) and n - 2 triangles.
class FakePreviewMesh final : public VoxelMeshBuffer
{
public:
    explicit FakePreviewMesh(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            positions.insert(positions.end(), {float(i), 1.0f, 2.0f});
            normals.push_back(7);
            colours.push_back(0xC0000000u + i);
        }
        for (uint32_t i = 0; i + 2 < n; ++i)
            indices.insert(indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    }
    const float* Positions() const override { return positions.data(); }
    const uint32_t* Normals() const override { return normals.data(); }
    const uint32_t* Attributes() const override { return colours.data(); }
    uint64_t VertexCount() const override { return normals.size(); }
    const uint16_t* Indices() const override { return indices.data(); }
    uint64_t IndexCount() const override { return indices.size(); }

    std::vector<float> positions;
    std::vector<uint32_t> normals, colours;
    std::vector<uint16_t> indices;

protected:
    void ReleaseToPool() override { delete this; }
};

class PreviewRenderTable : public RecordingDeviceFixture
{
protected:
    PrivateMessageTypes types;
    const MessageTypeInfo& Type() const { return types.records[kMsg_TerrainEditPreviewUpdateMessage]; }

    void Send(TerrainEditPreviewRenderTable& table, int32_t handle, std::vector<uint32_t> vertexCounts,
              const fVector4& offset = fVector4(0.0f, 0.0f, 0.0f, 0.0f))
    {
        TerrainEditPreviewUpdateMessage m(Type(), handle, offset, nullptr);
        for (uint32_t n : vertexCounts)
            m.meshBuffers.PushBack(new FakePreviewMesh(n));
        table.Apply(m);
    }
    // The bytes of a buffer as the recording device holds them.
    std::vector<uint8_t> Contents(f3dBuffer* buffer, size_t bytes)
    {
        GpuMappedSubresource mapped = {};
        EXPECT_EQ(device->PlatformContext()->Map(buffer->Resource()->buffer, 0, kGpuMap_WRITE, 0, &mapped), kGpuOk);
        std::vector<uint8_t> out(static_cast<uint8_t*>(mapped.data), static_cast<uint8_t*>(mapped.data) + bytes);
        device->PlatformContext()->Unmap(buffer->Resource()->buffer, 0);
        return out;
    }
};
} // namespace

TEST_F(PreviewRenderTable, BuffersGrowInStepsOf128AndAreReusedAfterward)
{
    TerrainEditPreviewRenderTable table(device);
    table.AddRow(3, "TerrainEditPreview");
    TerrainEditPreviewRenderTable::NodeState node;

    Send(table, 3, {100});
    ASSERT_TRUE(table.GetNode(3, node));
    EXPECT_EQ(node.vertexCapacity, 128u);
    EXPECT_EQ(node.triangles, 98u);
    f3dBuffer* first = node.vertexBuffer;

    Send(table, 3, {130});
    ASSERT_TRUE(table.GetNode(3, node));
    EXPECT_EQ(node.vertexCapacity, 256u) << "130 vertices round up to 256";
    EXPECT_EQ(node.indexCapacity, 384u) << "384 indices fit exactly";
    EXPECT_NE(node.vertexBuffer, first);
    f3dBuffer* grown = node.vertexBuffer;

    Send(table, 3, {200});
    ASSERT_TRUE(table.GetNode(3, node));
    EXPECT_EQ(node.vertexBuffer, grown) << "200 vertices reuse the 256-element buffer";
    EXPECT_EQ(node.vertexCapacity, 256u);
    EXPECT_EQ(node.triangles, 198u);

    // An empty message hides the preview and keeps the buffers.
    Send(table, 3, {});
    ASSERT_TRUE(table.GetNode(3, node));
    EXPECT_EQ(node.triangles, 0u);
    EXPECT_EQ(node.vertexBuffer, grown);
    EXPECT_FALSE(table.Draw(3, device->ImmediateContext())) << "no triangles, no draw";
    EXPECT_EQ(table.TotalTriangles(), 0u);
}

TEST_F(PreviewRenderTable, VerticesTakeTheOffsetAndLaterIndicesFollowTheVerticesBefore)
{
    TerrainEditPreviewRenderTable table(device);
    table.AddRow(1, "TerrainEditPreview");
    Send(table, 1, {4, 3}, fVector4(10.0f, 20.0f, 30.0f, 0.0f));
    TerrainEditPreviewRenderTable::NodeState node;
    ASSERT_TRUE(table.GetNode(1, node));
    ASSERT_EQ(node.triangles, 3u);

    const std::vector<uint8_t> v = Contents(node.vertexBuffer, 7 * 20);
    auto vertex = [&](int i, float pos[3], uint32_t words[2]) {
        std::memcpy(pos, v.data() + 20 * i, 12);
        std::memcpy(words, v.data() + 20 * i + 12, 8);
    };
    float pos[3];
    uint32_t words[2];
    vertex(5, pos, words);  // the second mesh's vertex 1
    EXPECT_FLOAT_EQ(pos[0], 11.0f);
    EXPECT_FLOAT_EQ(pos[1], 21.0f);
    EXPECT_FLOAT_EQ(pos[2], 32.0f);
    EXPECT_EQ(words[0], 7u);
    EXPECT_EQ(words[1], 0xC0000001u);

    const std::vector<uint8_t> ib = Contents(node.indexBuffer, 9 * 4);
    uint32_t indices[9];
    std::memcpy(indices, ib.data(), sizeof indices);
    const uint32_t expected[9] = {0, 1, 2, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(indices[i], expected[i]) << i;

    platform.ClearLog();
    EXPECT_TRUE(table.Draw(1, device->ImmediateContext()));
}

TEST_F(PreviewRenderTable, MessagesForRowsWithoutANodeAreDroppedAndRemovedRowsGo)
{
    TerrainEditPreviewRenderTable table(device);
    Send(table, 9, {10});
    EXPECT_EQ(table.NodeCount(), 0u);
    table.AddRow(9, "A");
    table.AddRow(9, "B");  // already there: kept as it was
    TerrainEditPreviewRenderTable::NodeState node;
    ASSERT_TRUE(table.GetNode(9, node));
    EXPECT_STREQ(node.material.CStr(), "A");
    Send(table, 9, {10});
    EXPECT_EQ(table.TotalTriangles(), 8u);
    const uint32_t buffers = device->BufferCount();
    table.RemoveRow(9);
    EXPECT_FALSE(table.GetNode(9, node));
    f3dObject::DrainDeferred();
    EXPECT_EQ(device->BufferCount(), buffers - 2) << "the node's buffers go with it";

    // Without a device the table keeps what it would draw.
    TerrainEditPreviewRenderTable headless;
    headless.AddRow(0, "A");
    Send(headless, 0, {5, 6});
    EXPECT_EQ(headless.TotalTriangles(), 7u);
    EXPECT_FALSE(headless.Draw(0, device->ImmediateContext()));
}
