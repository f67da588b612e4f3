// Strokes on a park terrain through the undo system, with the editor's and the terrain's frame
// steps in the world's order on the task system: preview (status, colours, 'tepu' meshes at the
// render side), commit, growth at another corner, a second commit, undo to the bytes from before
// the first change and redo to the committed bytes. Also the list rules that need an editor.
#include "tests/Src/Game/TerrainEditor/TerrainStrokeWorld.h"
#include "tests/core/tasks/TaskTestSupport.h"

namespace
{
using namespace Game::Terrain;
using Kestro::Undo::CompletionOwner;
using Kestro::Undo::OperationComplete;
using Kestro::Undo::UndoChangeList;

using namespace TerrainStrokeTest;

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
