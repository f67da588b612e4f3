// Strokes on a park terrain through the undo system, with the editor's and the terrain's frame
// steps in the world's order on the task system: preview (status, colours, 'tepu' meshes at the
// render side), commit, growth at another corner, a second commit, undo to the bytes from before
// the first change and redo to the committed bytes. Also the list rules that need an editor.
#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelValueStream.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainBrushOperation.h"
#include "Src/Game/TerrainEditor/TerrainEditChangeList.h"
#include "Src/Game/TerrainEditor/TerrainEditPreviewRenderTable.h"
#include "Src/Game/TerrainEditor/TerrainEditPreviewUpdateMessage.h"
#include "Src/Game/TerrainEditor/TerrainEditor.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"
#include "tests/core/tasks/TaskTestSupport.h"
#include "tests/core/world/MessagingTestSupport.h"
#include "undo/UndoChangeList.h"
#include "undo/UndoManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using namespace Game::Terrain;
using Kestro::Undo::CompletionOwner;
using Kestro::Undo::OperationComplete;
using Kestro::Undo::UndoChangeList;

// A terrain of 128^3 voxels of 1 m (bounds -64..64) over rolling hills within 8 m of y = 0, given
// to the manager as a loaded grid.
VoxelGrid* StrokeHills(const VoxelCellCornerTable& table)
{
    VoxelGrid* grid = VoxelGrid::Create(VoxelGridDesc{1, 1, 1, 128, 1.0f}, &table);
    std::vector<float> heights(128 * 128);
    for (int32_t z = 0; z < 128; ++z)
        for (int32_t x = 0; x < 128; ++x)
        {
            const float fx = float(x - 64), fz = float(z - 64);
            heights[size_t(z) * 128 + size_t(x)] = 5.0f * std::sin(fx / 13.0f) * std::cos(fz / 17.0f) + 2.0f * std::sin((fx + fz) / 7.0f);
        }
    grid->FillFromHeights(heights.data(), nullptr, 127.0);
    return grid;
}

std::vector<uint8_t> StrokeGridBytes(const VoxelGrid& grid)
{
    VoxelMemoryValueWriter w;
    grid.Save(w);
    return std::vector<uint8_t>(w.Bytes().begin(), w.Bytes().end());
}

// Voxels whose value or storage differs between two saved grids, as text (at most a few).
std::string StrokeGridDifferences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const VoxelCellCornerTable& table)
{
    auto load = [&](const std::vector<uint8_t>& bytes) {
        VoxelMemoryValueReader r(bytes.data(), bytes.size());
        r.ReadUInt(32);
        return VoxelGrid::Load(r, &table);
    };
    VoxelGrid* ga = load(a);
    VoxelGrid* gb = load(b);
    std::string out;
    int shown = 0, total = 0;
    for (int32_t z = -20; z < 50; ++z)
        for (int32_t y = -30; y < 40; ++y)
            for (int32_t x = -20; x < 50; ++x)
            {
                const int32_t p[3] = {x, y, z};
                VoxelReadView va(*ga, VoxelBox{{x, y, z}, {x + 1, y + 1, z + 1}});
                VoxelReadView vb(*gb, VoxelBox{{x, y, z}, {x + 1, y + 1, z + 1}});
                VoxelSample sa = 0, sb = 0;
                const bool storedA = va.SampleVoxel(p, sa), storedB = vb.SampleVoxel(p, sb);
                uint16_t aa = 0, ab = 0;
                int32_t ba = 0, bb = 0;
                va.ReadCellAttributes(p, aa, ba);
                vb.ReadCellAttributes(p, ab, bb);
                if (ga->ReadSample(p) != gb->ReadSample(p) || storedA != storedB || aa != ab || ba != bb)
                {
                    ++total;
                    if (shown++ < 12)
                        out += "(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "): " +
                               std::to_string(ga->ReadSample(p)) + (storedA ? "s" : "") + " vs " +
                               std::to_string(gb->ReadSample(p)) + (storedB ? "s" : "") + " attr " + std::to_string(aa) + "/" +
                               std::to_string(ba) + " vs " + std::to_string(ab) + "/" + std::to_string(bb) + "\n";
                }
            }
    delete ga;
    delete gb;
    return std::to_string(total) + " differences\n" + out;
}

// What a terrain holds, as its readers see it: every stored leaf (position, sample, attribute
// words) in order, then every voxel's value in the box the strokes can reach. (Two grids holding
// the same may still save different node layouts: an edit folds a region's emptied nodes into
// their parents' fills, which a freshly filled terrain may not have done.)
std::vector<int64_t> StrokeTerrainContent(const VoxelGrid& grid)
{
    std::vector<int64_t> out;
    TerrainTest::ForEachStoredLeaf(grid, [&](const VoxelLeafCell& leaf, int32_t x, int32_t y, int32_t z) {
        out.insert(out.end(), {x, y, z, leaf.sample, leaf.attributeA, leaf.attributeB});
    });
    for (int32_t z = -20; z < 50; ++z)
        for (int32_t y = -30; y < 40; ++y)
            for (int32_t x = -20; x < 50; ++x)
            {
                const int32_t p[3] = {x, y, z};
                out.push_back(grid.ReadSample(p));
            }
    return out;
}

fVector3 StrokePoint(float x, float y, float z)
{
    return fVector3(x, y, z, 0.0f);
}

// What the render side was sent: per 'tepu' message its handle, offset and vertex colours.
struct SentPreview
{
    int32_t handle;
    fVector4 offset;
    uint64_t buffers;
    uint64_t triangles;
    std::vector<uint32_t> colours;
};

// A headless world of one terrain (entity 1) with a terrain editor, its messaging, an undo manager
// and the frame in the game's order: commit set, terrain edits, preview set, terrain updates, then
// the frame's remaining deliveries.
struct StrokeWorld
{
    static constexpr EntityID kTerrain = 1;

    PrivateMessageTypes types;
    Messaging::Manager messages{nullptr, types.registry};
    VoxelTerrainComponentManager terrains;
    TerrainEditorComponentManager editors;
    UndoManager undo{nullptr};
    Messaging::MessageReceiver* watcher = nullptr;
    std::mutex sentLock;
    std::vector<SentPreview> sent;

    StrokeWorld()
    {
        messages.Init();
        terrains.SetServices(&messages, nullptr, nullptr);
        editors.SetServices(&messages, &terrains, nullptr);
        watcher = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
            {
                const auto* u = static_cast<const TerrainEditPreviewUpdateMessage*>(m);
                SentPreview s{u->renderRowHandle, u->offset, u->meshBuffers.Count(), 0, {}};
                for (const VoxelMeshBuffer* b : u->meshBuffers)
                {
                    s.triangles += b->IndexCount() / 3;
                    for (uint64_t v = 0; v < b->VertexCount(); ++v)
                        s.colours.push_back(b->Attributes()[v]);
                }
                std::lock_guard<std::mutex> hold(sentLock);
                sent.push_back(std::move(s));
            }
        });
        messages.GetQueue(messages.FindType(TerrainEditPreviewUpdateMessage::kCode)->typeIndex)
            .AddReceiver(&watcher, Messaging::ReceiverKind::Render);
    }
    ~StrokeWorld()
    {
        messages.GetQueue(messages.FindType(TerrainEditPreviewUpdateMessage::kCode)->typeIndex).RemoveReceiver(&watcher);
        watcher->Release();
        editors.Shutdown();
        terrains.Shutdown();
    }
    bool Build()
    {
        VoxelTerrainSpec spec{};
        spec.initialFill = -1;
        terrains.StorePendingLoad(kTerrain, StrokeHills(terrains.CornerTable()), 5);
        const TerrainEditorSpec editorSpec{"TerrainEditPreview"};
        return terrains.AddTerrain(kTerrain, &spec, nullptr) && editors.AddComponentToEntity(kTerrain, &editorSpec, nullptr);
    }
    TerrainEditor& Editor() { return *editors.GetTerrainEditor(kTerrain); }
    const VoxelGrid& Grid() { return *terrains.GetVoxelTerrain(kTerrain)->Grid(); }

    void Frame()
    {
        editors.RunCommitSet();
        terrains.RunEditTasks();
        editors.RunPreviewSet();
        terrains.RunUpdateTasks();
        undo.Update();
        messages.DeliverRemainingMessages();
    }
    // Frames until the step completes (a handful at most).
    void RunUntil(const CompletionOwner& owner)
    {
        for (int i = 0; i < 8 && !owner.IsComplete(); ++i)
            Frame();
        ASSERT_TRUE(owner.IsComplete());
    }
    // One step of the terrain list itself, driven to its end.
    template <typename Step>
    void RunStep(TerrainEditChangeList& list, Step step)
    {
        OperationComplete::Handles h = OperationComplete::Create();
        (list.*step)(std::move(h.view));
        RunUntil(h.owner);
    }
    // The height where the column at (x, z) turns from air to ground.
    float SurfaceY(int32_t x, int32_t z)
    {
        for (int32_t y = 40; y > -40; --y)
        {
            const int32_t p[3] = {x, y, z};
            if (Grid().ReadSample(p) <= 0)
                return float(y);
        }
        return 0.0f;
    }
    SentPreview LastSent()
    {
        std::lock_guard<std::mutex> hold(sentLock);
        return sent.empty() ? SentPreview{-1, {}, 0, 0, {}} : sent.back();
    }
    uint64_t SentCount()
    {
        std::lock_guard<std::mutex> hold(sentLock);
        return sent.size();
    }
};

class TerrainEditorStrokes : public ::testing::TestWithParam<uint32_t>
{
};
} // namespace

TEST_P(TerrainEditorStrokes, PreviewCommitGrowCommitUndoAndRedoThroughTheUndoSystem)
{
    RunAsMainTask(GetParam(), false, [] {
        StrokeWorld w;
        ASSERT_TRUE(w.Build());
        TerrainEditor& editor = w.Editor();
        const std::vector<uint8_t> before = StrokeGridBytes(w.Grid());
        const std::vector<int64_t> contentBefore = StrokeTerrainContent(w.Grid());
        Kestro::Undo::UndoTagRef root(w.undo.CurrentTag());

        // A hill drawn on the ground at (20, 20).
        auto undoList = UndoChangeList::Create(&w.undo, false);
        editor.BeginChangeList();
        editor.AddOperation(new DrawWithTestBrushOperation(StrokePoint(20, w.SurfaceY(20, 20), 20), 6.0f, 0.8f));
        fRefHandle<TerrainEditChangeList> list(editor.CurrentList());
        editor.EndChangeList(undoList.Get());
        ASSERT_EQ(undoList->ChildCount(), 1u);
        EXPECT_EQ(editor.CurrentList(), nullptr);
        EXPECT_EQ(list->Status(), kTerrainEditUndecided);

        w.RunUntil(w.undo.PreviewChangeList(undoList.Get()));
        EXPECT_EQ(list->Status(), kTerrainEditCommittable);
        EXPECT_EQ(w.undo.CanCommitPreview(), Kestro::Undo::CommitCheck::Yes);
        EXPECT_EQ(StrokeGridBytes(w.Grid()), before) << "a preview writes only the editor's own grid";
        const SentPreview first = w.LastSent();
        EXPECT_EQ(first.handle, editor.RenderRowHandle());
        EXPECT_GT(first.triangles, 0u);
        uint32_t wrongColour = 0, strongest = 0;
        for (uint32_t c : first.colours)
        {
            wrongColour += (c & 0x00FFFFFFu) != 0x0000FFFFu;
            strongest = std::max(strongest, c >> 24);
        }
        EXPECT_EQ(wrongColour, 0u) << "every vertex takes the committable colour";
        EXPECT_GT(strongest, 150u) << "alpha follows the brush's falloff";
        TerrainEditPreviewRenderTable::NodeState node;
        ASSERT_TRUE(w.editors.RenderTable()->GetNode(editor.RenderRowHandle(), node));
        EXPECT_EQ(node.triangles, first.triangles);
        EXPECT_STREQ(node.material.CStr(), "TerrainEditPreview");
        EXPECT_TRUE(editor.PreviewShown());

        w.RunUntil(w.undo.CommitPreview());
        const std::vector<uint8_t> committedOnce = StrokeGridBytes(w.Grid());
        EXPECT_NE(committedOnce, before);
        Kestro::Undo::UndoTagRef stroke(w.undo.CurrentTag());

        // The list grows toward a lower corner: its preview box, and with it the preview's offset,
        // moves. Then it is previewed and committed again.
        list->AddOperation(new DrawWithTestBrushOperation(StrokePoint(9, w.SurfaceY(9, 9), 9), 6.0f, 0.8f));
        EXPECT_EQ(list->CanCommitPreview(), Kestro::Undo::CommitCheck::Undecided);
        w.RunStep(*list, &TerrainEditChangeList::Preview);
        EXPECT_EQ(list->Status(), kTerrainEditCommittable);
        const SentPreview second = w.LastSent();
        EXPECT_NE(second.offset.X(), first.offset.X());
        EXPECT_GT(second.triangles, 0u);
        w.RunStep(*list, &TerrainEditChangeList::CommitPreview);
        const std::vector<uint8_t> committedTwice = StrokeGridBytes(w.Grid());
        EXPECT_NE(committedTwice, committedOnce);

        w.RunUntil(w.undo.RestoreState(root.Get()));
        EXPECT_TRUE(StrokeTerrainContent(w.Grid()) == contentBefore) << "undo restores every voxel from before the first change\n"
                                                   << StrokeGridDifferences(before, StrokeGridBytes(w.Grid()), w.terrains.CornerTable());
        w.RunUntil(w.undo.RestoreState(stroke.Get()));
        EXPECT_TRUE(StrokeGridBytes(w.Grid()) == committedTwice) << "redo writes the committed values\n"
                                                           << StrokeGridDifferences(committedTwice, StrokeGridBytes(w.Grid()), w.terrains.CornerTable());
    });
}

INSTANTIATE_TEST_SUITE_P(Workers, TerrainEditorStrokes, ::testing::Values(1u, 8u));

TEST(TerrainEditorLists, StepsFollowTheListsStatusAndThePreviewBox)
{
    RunAsMainTask(1, false, [] {
        StrokeWorld w;
        ASSERT_TRUE(w.Build());
        TerrainEditor& editor = w.Editor();

        // An empty list never reaches the undo list; the current list is cleared all the same.
        auto undoList = UndoChangeList::Create(&w.undo, false);
        editor.BeginChangeList();
        editor.EndChangeList(undoList.Get());
        EXPECT_EQ(undoList->ChildCount(), 0u);
        EXPECT_EQ(editor.CurrentList(), nullptr);
        editor.AddOperation(new SmoothOperation(StrokePoint(0, 0, 0), 2.0f, 1.0f));  // no current list: destroyed

        // Hiding a preview that was never shown sends nothing.
        editor.ClearPreviewRenderGeometry();
        w.Frame();
        EXPECT_EQ(w.SentCount(), 0u);

        auto previewed = [&](TerrainBrushOperation* op) {
            editor.BeginChangeList();
            editor.AddOperation(op);
            fRefHandle<TerrainEditChangeList> list(editor.CurrentList());
            editor.EndChangeList(undoList.Get());
            w.RunStep(*list, &TerrainEditChangeList::Preview);
            return list;
        };
        // Outside the terrain (x beyond 64): carving is harmless, drawing is refused.
        EXPECT_EQ(previewed(new RemoveSphereOperation(StrokePoint(300, 0, 0), 4.0f))->Status(), kTerrainEditCommittable);
        EXPECT_EQ(previewed(new DrawWithTestBrushOperation(StrokePoint(300, 0, 0), 4.0f, 1.0f))->Status(), kTerrainEditBlocked);
        // 63 voxels on one axis do not fit the preview grid; 62 do.
        EXPECT_EQ(previewed(new RemoveCapsuleOperation(StrokePoint(0, 0, 0), StrokePoint(60, 0, 0), 1.0f))->Status(), kTerrainEditBlocked);
        EXPECT_EQ(previewed(new RemoveCapsuleOperation(StrokePoint(0, 0, 0), StrokePoint(59, 0, 0), 1.0f))->Status(), kTerrainEditCommittable);
        EXPECT_EQ(previewed(new DrawWithTestBrushOperation(StrokePoint(0, 0, 0), 0.2f, 1.0f))->Status(), kTerrainEditCommittable)
            << "a small stroke still spans two voxels";

        // A list changed after its preview is undecided: Do is ignored and writes nothing.
        fRefHandle<TerrainEditChangeList> list = previewed(new DrawWithTestBrushOperation(StrokePoint(0, w.SurfaceY(0, 0), 0), 4.0f, 1.0f));
        const std::vector<uint8_t> before = StrokeGridBytes(w.Grid());
        list->AddOperation(new DrawWithTestBrushOperation(StrokePoint(3, 0, 0), 2.0f, 1.0f));
        w.RunStep(*list, &TerrainEditChangeList::Do);
        EXPECT_TRUE(StrokeGridBytes(w.Grid()) == before);

        // A cancelled preview forgets its edits: a later Do (after a fresh preview) is what writes.
        w.RunStep(*list, &TerrainEditChangeList::CancelPreview);
        EXPECT_EQ(list->Status(), kTerrainEditUndecided);
        EXPECT_EQ(list->redoEdits, nullptr);

        // Hiding a shown preview posts one message without geometry.
        const uint64_t sentBefore = w.SentCount();
        editor.ClearPreviewRenderGeometry();
        w.Frame();
        ASSERT_EQ(w.SentCount(), sentBefore + 1);
        EXPECT_EQ(w.LastSent().buffers, 0u);
        EXPECT_FALSE(editor.PreviewShown());
        TerrainEditPreviewRenderTable::NodeState node;
        ASSERT_TRUE(w.editors.RenderTable()->GetNode(editor.RenderRowHandle(), node));
        EXPECT_EQ(node.triangles, 0u);

        // A preview still queued when its editor goes gives its buffers back into live pools.
        fRefHandle<TerrainEditChangeList> last = previewed(new DrawWithTestBrushOperation(StrokePoint(5, w.SurfaceY(5, 5), 5), 4.0f, 1.0f));
        {
            OperationComplete::Handles h = OperationComplete::Create();
            last->Preview(std::move(h.view));
            w.editors.RunPreviewSet();
        }
        fLiteArray<EntityID> gone;
        gone.PushBack(StrokeWorld::kTerrain);
        w.editors.RemoveComponentFromEntities(gone);
        const uint64_t beforeDelivery = w.SentCount();
        w.messages.DeliverRemainingMessages();
        EXPECT_EQ(w.SentCount(), beforeDelivery + 1);
        EXPECT_EQ(w.editors.RenderTable()->NodeCount(), 0u);
        // Steps of a list whose editor went do nothing.
        w.RunStep(*last, &TerrainEditChangeList::Do);
        const TerrainEditorSpec again{"TerrainEditPreview"};
        ASSERT_TRUE(w.editors.AddComponentToEntity(StrokeWorld::kTerrain, &again, nullptr));

        // A second editor for the entity is refused.
        fStringA error;
        const TerrainEditorSpec spec{"TerrainEditPreview"};
        EXPECT_FALSE(w.editors.AddComponentToEntity(StrokeWorld::kTerrain, &spec, &error));
        EXPECT_STREQ(error.CStr(), "Entity already has a terrain editor");
    });
}
