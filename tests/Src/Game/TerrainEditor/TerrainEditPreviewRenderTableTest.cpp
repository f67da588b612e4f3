// The preview render table on the recording device: uploads of 'tepu' geometry into buffers that
// grow in steps of 128 elements, indices of later mesh buffers offset by the vertices before them,
// hiding without freeing, rows and their draws: per view, with the material the editor names as the
// library resolves it, and none (one log line) without a device.
#include "Src/Game/TerrainEditor/TerrainEditPreviewRenderTable.h"

#include "Src/Game/Terrain/Render/VoxelTerrainRenderListener.h"
#include "Src/Game/TerrainEditor/TerrainEditPreviewUpdateMessage.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/material/fMaterial.h"
#include "render/core/material/fMaterialLibrary.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/device/f3dBuffer.h"
#include "render/views/ComponentChangeList.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/SceneGraphMessages.h"
#include "tests/core/world/MessagingTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/views/SceneGraphTestWorld.h"
#include "tests/support/CapturedLogLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Game::Terrain;

// A mesh of n vertices along x (normal word 7, colour word 0xC0000000 + i) and n - 2 triangles.
class FakePreviewMesh final : public VoxelMeshBuffer
{
public:
    // Positions repeat y 1 and z 2, so x alone tells which vertex of the mesh a read-back position
    // came from.
    explicit FakePreviewMesh(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            positions.insert(positions.end(), {float(i), 1.0f, 2.0f});
            normals.push_back(7);
            colours.push_back(0xC0000000u + i);
        }
        // Written as i + 2 < n because n - 2 would wrap for n of 0 or 1; such meshes get no
        // triangles. n = 4 gives (0, 1, 2) and (1, 2, 3). The indices are 16-bit, so n must stay
        // within 65536.
        for (uint32_t i = 0; i + 2 < n; ++i)
            indices.insert(indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    }
    const float* Positions() const override { return positions.data(); }
    const uint32_t* Normals() const override { return normals.data(); }
    const uint32_t* Attributes() const override { return colours.data(); }
    // Counted from the normals, which hold one word per vertex; positions hold three floats per
    // vertex.
    uint64_t VertexCount() const override { return normals.size(); }
    const uint16_t* Indices() const override { return indices.data(); }
    uint64_t IndexCount() const override { return indices.size(); }

    // Filled in the constructor and not resized afterward, so the pointers handed out above hold
    // for as long as the mesh lives.
    std::vector<float> positions;
    std::vector<uint32_t> normals, colours;
    std::vector<uint16_t> indices;

protected:
    // There is no pool behind this mesh, so giving it back destroys it. It must therefore be
    // created with new, and its pointers are dead after the release.
    void ReleaseToPool() override { delete this; }
};

// Applies messages straight to a table and reads back what reached the buffers, so no messaging
// world is needed and the table's state can be checked as soon as Send returns.
class PreviewRenderTable : public RecordingDeviceFixture
{
protected:
    PrivateMessageTypes types;
    const MessageTypeInfo& Type() const { return types.records[kMsg_TerrainEditPreviewUpdateMessage]; }

    void Send(TerrainEditPreviewRenderTable& table, int32_t handle, std::vector<uint32_t> vertexCounts,
              const fVector4& offset = fVector4(0.0f, 0.0f, 0.0f, 0.0f))
    {
        TerrainEditPreviewUpdateMessage m(Type(), handle, offset, nullptr);
        // The message takes the raw pointer and Send keeps none; a mesh goes away through
        // ReleaseToPool, not through a delete in the test.
        for (uint32_t n : vertexCounts)
            m.meshBuffers.PushBack(new FakePreviewMesh(n));
        table.Apply(m);
    }
    // The bytes of a buffer as the recording device holds them.
    std::vector<uint8_t> Contents(f3dBuffer* buffer, size_t bytes)
    {
        GpuMappedSubresource mapped = {};
        EXPECT_EQ(device->PlatformContext()->Map(buffer->Resource()->buffer, 0, kGpuMap_WRITE, 0, &mapped), kGpuOk);
        // The bytes are copied while the buffer is mapped, since the mapped pointer is not to be
        // used after Unmap.
        std::vector<uint8_t> out(static_cast<uint8_t*>(mapped.data), static_cast<uint8_t*>(mapped.data) + bytes);
        device->PlatformContext()->Unmap(buffer->Resource()->buffer, 0);
        return out;
    }
};
} // namespace

TEST_F(PreviewRenderTable, BuffersGrowInStepsOf128AndAreReusedAfterward)
{
    TerrainEditPreviewRenderTable table(device);
    // The row has to exist before the first Send, because a message for an unknown row is dropped.
    table.AddRow(3, "TerrainEditPreview");
    TerrainEditPreviewRenderTable::NodeState node;

    Send(table, 3, {100});
    ASSERT_TRUE(table.GetNode(3, node));
    EXPECT_EQ(node.vertexCapacity, 128u);
    EXPECT_EQ(node.triangles, 98u);
    // Kept only to compare addresses after the buffer has grown; it is not dereferenced.
    f3dBuffer* first = node.vertexBuffer;

    Send(table, 3, {130});
    ASSERT_TRUE(table.GetNode(3, node));
    EXPECT_EQ(node.vertexCapacity, 256u) << "130 vertices round up to 256";
    EXPECT_EQ(node.indexCapacity, 384u) << "384 indices fit exactly";
    EXPECT_NE(node.vertexBuffer, first);
    f3dBuffer* grown = node.vertexBuffer;

    // 200 vertices make 198 triangles and 594 indices, more than the 384 the index buffer held, so
    // only the vertex buffer is expected to stay the same here.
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
    // Two meshes in one message: 4 vertices with 2 triangles, then 3 vertices with 1 triangle,
    // making 7 vertices and 9 indices in shared buffers.
    Send(table, 1, {4, 3}, fVector4(10.0f, 20.0f, 30.0f, 0.0f));
    TerrainEditPreviewRenderTable::NodeState node;
    ASSERT_TRUE(table.GetNode(1, node));
    ASSERT_EQ(node.triangles, 3u);

    // An uploaded vertex takes 20 bytes: 12 of position, then the normal word and the colour word
    // at 4 bytes each.
    const std::vector<uint8_t> v = Contents(node.vertexBuffer, 7 * 20);
    auto vertex = [&](int i, float pos[3], uint32_t words[2]) {
        std::memcpy(pos, v.data() + 20 * i, 12);
        std::memcpy(words, v.data() + 20 * i + 12, 8);
    };
    float pos[3];
    uint32_t words[2];
    vertex(5, pos, words);  // the second mesh's vertex 1
    // The mesh's own vertex 1 is (1, 1, 2); adding the offset (10, 20, 30) gives (11, 21, 32).
    EXPECT_FLOAT_EQ(pos[0], 11.0f);
    EXPECT_FLOAT_EQ(pos[1], 21.0f);
    EXPECT_FLOAT_EQ(pos[2], 32.0f);
    EXPECT_EQ(words[0], 7u);
    // The colour still carries the index within its own mesh, 1 and not 5: attribute words are
    // copied unchanged and only positions and indices are adjusted.
    EXPECT_EQ(words[1], 0xC0000001u);

    // The meshes supply 16-bit indices, but the shared buffer stores them as 32-bit.
    const std::vector<uint8_t> ib = Contents(node.indexBuffer, 9 * 4);
    uint32_t indices[9];
    std::memcpy(indices, ib.data(), sizeof indices);
    // The second mesh's 0, 1, 2 become 4, 5, 6 because four vertices precede it.
    const uint32_t expected[9] = {0, 1, 2, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(indices[i], expected[i]) << i;

    platform.ClearLog();
    EXPECT_TRUE(table.Draw(1, device->ImmediateContext()));
}

TEST_F(PreviewRenderTable, MessagesForRowsWithoutANodeAreDroppedAndRemovedRowsGo)
{
    TerrainEditPreviewRenderTable table(device);
    // Sent before the row exists: the geometry is not held back for a later AddRow.
    Send(table, 9, {10});
    EXPECT_EQ(table.NodeCount(), 0u);
    table.AddRow(9, "A");
    table.AddRow(9, "B");  // already there: kept as it was
    TerrainEditPreviewRenderTable::NodeState node;
    ASSERT_TRUE(table.GetNode(9, node));
    EXPECT_STREQ(node.material.CStr(), "A");
    Send(table, 9, {10});
    EXPECT_EQ(table.TotalTriangles(), 8u);
    // Taken after the upload, so the count includes the node's vertex buffer and index buffer.
    const uint32_t buffers = device->BufferCount();
    table.RemoveRow(9);
    EXPECT_FALSE(table.GetNode(9, node));
    // Released device objects wait in a deferred queue, so the buffer count is compared only after
    // draining it.
    f3dObject::DrainDeferred();
    EXPECT_EQ(device->BufferCount(), buffers - 2) << "the node's buffers go with it";

    // A table without a device of its own takes the program's at its first upload.
    TerrainEditPreviewRenderTable programs;
    programs.AddRow(0, "A");
    Send(programs, 0, {5, 6});
    // Meshes of 5 and 6 vertices give 3 + 4 triangles, and their 11 vertices fit one step of 128.
    EXPECT_EQ(programs.TotalTriangles(), 7u);
    ASSERT_TRUE(programs.GetNode(0, node));
    EXPECT_EQ(node.vertexCapacity, 128u);
    // This table has neither a material source nor a library, yet Draw succeeds: it depends on the
    // uploaded geometry, whereas CollectDraws also needs a resolved material.
    EXPECT_TRUE(programs.Draw(0, device->ImmediateContext()));
}

// The editors' materials: the names asked for, by entity; found as "<name>:fgm".
class PreviewTestMaterials final : public VoxelTerrainMaterialSource
{
public:
    FragmentMaterialReference Find(EntityID entity, const char* name, bool& loaded) override
    {
        // Recorded as "77 PreviewGround", in call order, so a test can compare both which entity
        // asked and how often.
        asked.push_back(std::to_string(entity) + " " + name);
        loaded = true;
        return FragmentMaterialReference(ResourceReference((std::string(name) + ":fgm").c_str(), 0u));
    }
    std::vector<std::string> asked;
};

// Keeps the global symbol table alive for a scope. Declare it before the library and the tables:
// locals are destroyed in reverse order, so the symbols then outlast everything that may use them.
struct PreviewTestSymbols
{
    PreviewTestSymbols() { SymbolTable::CreateGlobal(); }
    ~PreviewTestSymbols() { SymbolTable::ReleaseGlobal(); }
};

// Stores a copy of each submitted draw so that the test can inspect them after CollectDraws
// returns.
struct PreviewTestDraws final : TerrainEditPreviewDrawSink
{
    void Submit(const TerrainEditPreviewDraw& draw) override { draws.push_back(draw); }
    std::vector<TerrainEditPreviewDraw> draws;
};

// A shown preview gives one draw per view that is not excluded, with the material its editor named
// as the library resolves it in the editor's entity; hidden, empty and never-filled previews give
// none. The draw's constants decode the packed normals.
TEST_F(PreviewRenderTable, APreviewGivesItsDrawsWithItsResolvedMaterial)
{
    PreviewTestSymbols symbols;
    fMaterialLibrary library(nullptr);
    PreviewTestMaterials materials;
    {
        // Lives in an inner scope so that its nodes, and the materials they hold, are gone before
        // the library is counted at the end of the test.
        TerrainEditPreviewRenderTable table(device, &materials, &library);
        table.AddRow(3, "PreviewGround", 77);
        table.AddRow(4, "PreviewGround", 78);
        table.AddRow(5, "PreviewGround", 79);
        table.AddRow(6, "", 80);
        // Materials are requested by AddRow, once per row and before any geometry arrives. The row
        // with an empty name makes no request.
        EXPECT_EQ(materials.asked, (std::vector<std::string>{"77 PreviewGround", "78 PreviewGround", "79 PreviewGround"}));
        // 10 and 4 vertices give 8 + 2 = 10 triangles, drawn together as one draw.
        Send(table, 3, {10, 4});
        Send(table, 4, {6});
        Send(table, 4, {});  // hidden
        Send(table, 6, {5});  // no material: nothing to draw with
        // The second view is excluded by 0x100 in its first field and the third by 0x20 in its
        // second. The last has other bits set in both fields and is still drawn, so a nonzero
        // field alone does not exclude a view.
        const SceneViewInfo views[4] = {{0, 0, 1}, {0x100, 0, 2}, {0, 0x20, 4}, {0x80, 0x10, 8}};
        PreviewTestDraws sink;
        // One drawable node times two accepted views. Row 4 is hidden, row 5 never received
        // geometry and row 6 has no material.
        EXPECT_EQ(table.CollectDraws(views, 4, nullptr, sink), 2u);
        TerrainEditPreviewRenderTable::NodeState node;
        ASSERT_TRUE(table.GetNode(3, node));
        ASSERT_NE(node.drawMaterial, nullptr);
        ASSERT_NE(node.drawMaterial->fragmentMaterial, nullptr);
        EXPECT_STREQ(node.drawMaterial->fragmentMaterial->Name().CStr(), "PreviewGround:fgm");
        ASSERT_EQ(sink.draws.size(), 2u);
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(sink.draws[i].handle, 3);
            EXPECT_EQ(sink.draws[i].material, node.drawMaterial);
            EXPECT_EQ(sink.draws[i].triangles, 10u);
        }
        EXPECT_EQ(sink.draws[0].view, 0u);
        // The draw names the view by its position in the array, 3, not by the view's own third
        // field, 8.
        EXPECT_EQ(sink.draws[1].view, 3u);
        EXPECT_EQ(table.LastFrameDraws(), 2u);
        // Frame totals count a preview once per view, 2 x 10, while DrawableTriangles counts it
        // once.
        EXPECT_EQ(table.LastFrameTriangles(), 20u);
        EXPECT_EQ(table.DrawableNodes(), 1u);
        EXPECT_EQ(table.DrawableTriangles(), 10u);
        // 10 triangles from row 3 plus 3 from row 6, whose five vertices were accepted although it
        // cannot be drawn.
        EXPECT_EQ(table.TotalTriangles(), 13u) << "the material-less preview keeps its triangles";

        fRenderDrawConstants constants(nullptr, nullptr, nullptr, device, nullptr, nullptr, false, nullptr);
        TerrainEditPreviewRenderTable::PrepareDraw(constants);
        uint32_t bits = 0;
        std::memcpy(&bits, &constants.posNormalScale[3], 4);
        // The exact bit pattern of 255/127 as a float; the comparison after it tolerates a few
        // units in the last place. Applied with the offset of -1 to a byte read as 0 to 1, this
        // scale turns byte 127 into 0 and byte 254 into 1.
        EXPECT_EQ(bits, 0x40008102u);
        EXPECT_FLOAT_EQ(constants.posNormalScale[3], 255.0f / 127.0f);
        EXPECT_EQ(constants.posNormalOffset[3], -1.0f);
        EXPECT_FALSE(constants.VectorsDirty());
    }
    EXPECT_EQ(library.MaterialCount(), 0u) << "the nodes' materials go with them";
}

// On the back end's view slot the previews of shown rows are drawn in every view of the frame;
// a hidden row's preview and one whose row the back end does not hold are not.
TEST_F(PreviewRenderTable, TheBackEndsViewSlotDrawsThePreviewsOfShownRows)
{
    PreviewTestSymbols symbols;
    fMaterialLibrary library(nullptr);
    PreviewTestMaterials materials;
    SceneGraphTestWorld world;
    RenderComponentTable rows;
    SceneGraphBackend backend;
    rows.Attach(&world.messaging, &world.transforms);
    backend.AttachToWorld(&world.messaging, &rows, nullptr);
    backend.Start();
    uint32_t handles[2] = {};
    for (EntityID e : {1u, 2u})
    {
        world.AddTransform(e);
        auto r = rows.AddEntity(e, world.transforms.GetTransformIndex(e));
        // The row is only queued here; the back end learns of it when the pending changes are
        // applied below.
        rows.PendingChangeList().AddRecord(r.handle, 0, 0, r.isNew);
        handles[e - 1] = r.handle;
    }
    backend.ApplyLifetimeDataAndUpdateMessages();
    {
        TerrainEditPreviewRenderTable table(device, &materials, &library);
        table.AttachBackend(&backend);
        // 999 is a handle that was never added to the back end's rows.
        for (int32_t h : {int32_t(handles[0]), int32_t(handles[1]), 999})
        {
            table.AddRow(h, "PreviewGround", 1);
            Send(table, h, {8});
        }
        // Counts nodes with geometry and a material whatever the back end holds, so 999 is
        // included; it is left out only when a frame's draws are gathered.
        EXPECT_EQ(table.DrawableNodes(), 3u);
        const SceneViewInfo views[2] = {{0, 0, 1}, {0, 0, 2}};
        backend.FrameViewsKnown(views, 2);
        EXPECT_EQ(table.LastFrameDraws(), 4u) << "both rows shown, in both views";
        // Eight vertices give 6 triangles, and 4 draws of 6 make 24.
        EXPECT_EQ(table.LastFrameTriangles(), 24u);
        ModifyFlagsMessage::Post(&world.messaging, handles[1], 0x02, 0x02);  // hidden
        // The posted flag change takes effect only when the back end applies its messages, so this
        // has to run before the next frame.
        backend.ApplyLifetimeDataAndUpdateMessages();
        backend.FrameViewsKnown(views, 2);
        EXPECT_EQ(table.LastFrameDraws(), 2u);
        EXPECT_EQ(table.LastFrameTriangles(), 12u);
        table.AttachBackend(nullptr);
        backend.FrameViewsKnown(views, 1);
        // One shown row in a single view would have given 1 draw; the 2 left from the previous
        // frame shows that the table was not called.
        EXPECT_EQ(table.LastFrameDraws(), 2u) << "a detached table hears no frames";
    }
    backend.Stop();
}

// With no device anywhere the table keeps what it would draw, gives no draws and says so once.
TEST(PreviewRenderTableWithoutDevice, GivesNoDrawsAndOneLogLine)
{
    // A table without a device takes the program's at its first upload, so a global device left
    // behind would defeat the test. The assertion stops it at once in that case.
    ASSERT_EQ(f3dDevice::Global(), nullptr);
    PrivateMessageTypes types;
    // Opened before the table exists, so lines written while adding the row and applying the
    // message count as well.
    CapturedLogLines log("terrain edit preview");
    TerrainEditPreviewRenderTable table;
    table.AddRow(0, "A");
    TerrainEditPreviewUpdateMessage m(types.records[kMsg_TerrainEditPreviewUpdateMessage], 0,
                                      fVector4(0.0f, 0.0f, 0.0f, 0.0f), nullptr);
    m.meshBuffers.PushBack(new FakePreviewMesh(5));
    m.meshBuffers.PushBack(new FakePreviewMesh(6));
    table.Apply(m);
    // The 3 + 4 triangles are recorded even though nothing could be uploaded, while the node does
    // not count as drawable.
    EXPECT_EQ(table.TotalTriangles(), 7u);
    EXPECT_EQ(table.DrawableNodes(), 0u);
    const SceneViewInfo view{0, 0, 1};
    PreviewTestDraws sink;
    // Several frames are collected so that a message repeated per frame would show up in the line
    // count below.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(table.CollectDraws(&view, 1, nullptr, sink), 0u);
    EXPECT_TRUE(sink.draws.empty());
    EXPECT_EQ(log.Lines().size(), 1u);
}
