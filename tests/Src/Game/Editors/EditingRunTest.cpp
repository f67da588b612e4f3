// One edit from start to end on the task system, with the terrain editor's and the terrain's
// frame steps on 1 and 8 workers: a grid piece from the database placed, moved and stacked on a
// three-high tower found through the neighbour lists, grouped with a cash delta and a terrain
// stroke, committed through the undo manager; undo and redo restore and repeat the pieces, the
// group, the cash and the terrain's bytes; group numbers keep counting; a cloned path prop gets
// its own id and join key.
#include "EditorsTestWorld.h"
#include "Src/Game/Editors/EditBuildingGroup.h"
#include "Src/Game/Editors/GridStacking.h"
#include "scripting/game/LocalGrid.h"
#include "tests/Src/Game/TerrainEditor/TerrainStrokeWorld.h"
#include "tests/core/tasks/TaskTestSupport.h"

using namespace EditorsTest;
using namespace Game::PlacementLib;

namespace
{
class EditingRun : public EditorsFixture, public ::testing::WithParamInterface<uint32_t>
{
};
} // namespace

TEST_P(EditingRun, APieceStackedGroupedChargedAndStrokedUndoesAndRedoesAsOneEdit)
{
    RunAsMainTask(GetParam(), false, [this] {
        TerrainStrokeTest::StrokeWorld w;
        ASSERT_TRUE(w.Build());
        services.undo = &w.undo;
        services.terrainEditors = &w.editors;
        services.terrainEntity = TerrainStrokeTest::StrokeWorld::kTerrain;
        auto frame = [&] {
            w.Frame();
            Settle();
        };
        auto runUntil = [&](const Kestro::Undo::CompletionOwner& owner) {
            for (int i = 0; i < 16 && !owner.IsComplete(); ++i)
                frame();
            ASSERT_TRUE(owner.IsComplete());
        };

        // The tower: three blocks of 2 m, tops at 2, 4 and 6.
        for (int level = 0; level < 3; ++level)
            Place(M::V3(10.0f, 1.0f + 2.0f * float(level), 10.0f), M::V3(2, 2, 2));
        Neighbours();
        Kestro::Undo::UndoTagRef root(w.undo.CurrentTag());
        const std::vector<uint8_t> bytesBefore = TerrainStrokeTest::StrokeGridBytes(w.Grid());
        const std::vector<int64_t> contentBefore = TerrainStrokeTest::StrokeTerrainContent(w.Grid());

        UndoOperationsHierarchyRef h = NewHierarchy();
        ASSERT_TRUE(h->GetTerrainEditChangeList());
        ASSERT_EQ(h->GetFullUndoChangeList()->ChildCount(), 5u);
        fRefHandle<MoveObjectBase> piece = h->CreateNewSceneryPart(fStringA("Tower"));
        ASSERT_TRUE(piece);
        const int32_t id = piece->GetPlacementID();
        piece->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(0, 1, 0)});
        piece->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(10.5f, 1, 10)});
        LocalGrid grid;
        grid.cellSize = fVector4(1, 1, 1, 0);
        ASSERT_EQ(TryStackGridObjectVertically(services, *piece, grid, -1, M::V3(0, 0, 0)), StackOutcome::Stacked);
        EXPECT_FLOAT_EQ(piece->GetTransform().position[1], 7.0f) << "on the third block";
        fRefHandle<EditBuildingGroup> group = h->CreateNewGroupContainer();
        group->AddMember(piece.Get());
        EXPECT_EQ(Narrow(group->Data()->name), "Building 1");
        h->AddCashDelta(-250);
        h->GetTerrainEditChangeList()->AddOperation(new Game::Terrain::DrawWithTestBrushOperation(
            TerrainStrokeTest::StrokePoint(20, w.SurfaceY(20, 20), 20), 6.0f, 0.8f));

        runUntil(w.undo.PreviewChangeList(h->GetFullUndoChangeList()));
        for (int i = 0; i < 16 && w.undo.CanCommitPreview() != Kestro::Undo::CommitCheck::Yes; ++i)
            frame();
        ASSERT_EQ(w.undo.CanCommitPreview(), Kestro::Undo::CommitCheck::Yes);
        runUntil(w.undo.CommitPreview());
        Kestro::Undo::UndoTagRef committed(w.undo.CurrentTag());
        const std::vector<uint8_t> bytesCommitted = TerrainStrokeTest::StrokeGridBytes(w.Grid());
        EXPECT_NE(bytesCommitted, bytesBefore);
        ASSERT_TRUE(Piece(id));
        EXPECT_FLOAT_EQ(Piece(id)->position[1], 7.0f);
        ASSERT_TRUE(Group(group->GetPlacementID()));
        EXPECT_EQ(Narrow(Group(group->GetPlacementID())->name), "Building 1");
        EXPECT_EQ(cash, 750);
        EXPECT_NE(parts.PlacementIDToEntityID(id), 0u);

        runUntil(w.undo.RestoreState(root.Get()));
        EXPECT_FALSE(parts.PlacementPartExists(id));
        EXPECT_FALSE(parts.PlacementPartExists(group->GetPlacementID()));
        EXPECT_EQ(cash, 1000);
        EXPECT_TRUE(TerrainStrokeTest::StrokeTerrainContent(w.Grid()) == contentBefore);

        runUntil(w.undo.RestoreState(committed.Get()));
        ASSERT_TRUE(Piece(id));
        EXPECT_FLOAT_EQ(Piece(id)->position[1], 7.0f);
        EXPECT_EQ(Piece(id)->buildingGroupPartID, group->GetPlacementID());
        ASSERT_TRUE(Group(group->GetPlacementID()));
        EXPECT_EQ(Group(group->GetPlacementID())->gridMembers.Count(), 1u);
        EXPECT_EQ(cash, 750);
        EXPECT_TRUE(TerrainStrokeTest::StrokeGridBytes(w.Grid()) == bytesCommitted);

        // Group numbers count on across the undo; a clone of a path prop is a piece of its own.
        UndoOperationsHierarchyRef next = NewHierarchy();
        EXPECT_EQ(Narrow(next->CreateNewGroupContainer()->Data()->name), "Building 2");
        fRefHandle<MoveObjectBase> arch = next->CreateNewSceneryPart(fStringA("Arch"));
        runUntil(w.undo.PreviewChangeList(next->GetFullUndoChangeList()));
        for (int i = 0; i < 16 && w.undo.CanCommitPreview() != Kestro::Undo::CommitCheck::Yes; ++i)
            frame();
        runUntil(w.undo.CommitPreview());
        UndoOperationsHierarchyRef copy = NewHierarchy();
        fRefHandle<MoveObjectBase> clone = copy->CloneSceneryPart(arch->GetPlacementID());
        ASSERT_TRUE(clone);
        EXPECT_NE(clone->GetPlacementID(), arch->GetPlacementID());
        auto* original = static_cast<PathPropPartData*>(Piece(arch->GetPlacementID()));
        ASSERT_TRUE(original);
        const uint64_t originalKey = original->joinPartKey;
        EXPECT_NE(static_cast<PathPropPartData*>(static_cast<SceneryPieceMoveObject*>(clone.Get())->Data())->joinPartKey, originalKey);
        h.Release();
        next.Release();
        copy.Release();
    });
}

INSTANTIATE_TEST_SUITE_P(Workers, EditingRun, ::testing::Values(1u, 8u));
