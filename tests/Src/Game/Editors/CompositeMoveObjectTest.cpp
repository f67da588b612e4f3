// Composite and operation move objects: grid-aligned bounds against a brute-force cell count,
// rigid moves reproducing every child's pose, children added late, empty composites, the grid cell
// size and control points.
#include "EditorsTestWorld.h"
#include "Src/Game/Editors/CompositeMoveObject.h"
#include "scripting/game/LocalGrid.h"

#include <random>

using namespace EditorsTest;
using Game::PlacementLib::LocalGrid;

namespace
{
// A child that keeps what it is told.
class FakeMoveObject final : public MoveObjectBase
{
public:
    // Style 0 is what the tests pass for a child that counts as a grid child, and style 3 for one
    // that does not. Size and cell are fixed here, while the transform is rewritten whenever the
    // composite moves the child.
    FakeMoveObject(const fTransformQ& t, const fVector3& size, const fVector3& cell, uint8_t style)
        : transform(t), size(size), cell(cell), style(style)
    {
    }
    // Every fake answers with the same id, so children can be told apart only through the handles
    // a test keeps.
    int32_t GetPlacementID() const override { return 1; }
    uint8_t GetMoveObjectType() const override { return 1; }
    void Destroy() override { destroyed = true; }
    void SetTransform(const fTransformQ& t) override { transform = t; }
    fTransformQ GetTransform() const override { return transform; }
    void SetIsGrounded(bool g) override { grounded = g; }
    fVector3 GetSize() const override { return size; }
    fVector3 GetGridCellSize() const override { return cell; }
    // The direction is ignored: the point is the object's own position, so the fake's size has no
    // part in it.
    fVector3 GetControlPoint(const fVector3&) const override { return transform.position; }
    void SetBuildingGroup(int32_t g) override { group = g; }
    int32_t GetBuildingGroup() const override { return group; }
    uint8_t GetGridAlignmentStyle() const override { return style; }
    uint8_t GetSurfacePlacementStyle() const override { return 2; }
    void AddToBuildingPartSet(Game::SceneryLib::Editor::BuildingPartSet&) override {}
    void SetInComposite(bool c) override { inComposite = c; }
    CompositeMoveObject* AsComposite() override { return nullptr; }
    const char* GetPrefabName() const override { return "p"; }
    const char* GetResourceName() const override { return "r"; }

    fTransformQ transform;
    fVector3 size, cell;
    uint8_t style;
    // -1 stands for belonging to no group, the same value an empty composite is expected to
    // report.
    int32_t group = -1;
    bool destroyed = false, grounded = false, inComposite = false;
};

class TransformOp final : public TransformOperation
{
public:
    // The undo steps release their completion view at once and leave t and grounded alone, so what
    // a test reads back from those two can only have come through the setters.
    void Do(Kestro::Undo::CompletionView v) override { v.Release(); }
    void Undo(Kestro::Undo::CompletionView v) override { v.Release(); }
    void Preview(Kestro::Undo::CompletionView v) override { v.Release(); }
    void CancelPreview(Kestro::Undo::CompletionView v) override { v.Release(); }
    void CommitPreview(Kestro::Undo::CompletionView v) override { v.Release(); }
    Kestro::Undo::CommitCheck CanCommitPreview() override { return Kestro::Undo::CommitCheck::Yes; }
    fTransformQ GetTransform() const override { return t; }
    void SetTransform(const fTransformQ& x) override { t = x; }
    void SetIsGrounded(bool g) override { grounded = g; }
    fTransformQ t{fQuaternion::Identity(), M::V3(3, 0, 4)};
    bool grounded = false;
};

// The inner transform is applied first, then the outer: a point p ends at outer.R * (inner.R * p +
// inner.position) + outer.position. Swapping the arguments gives another pose as soon as a
// rotation is involved.
fTransformQ Compose(const fTransformQ& outer, const fTransformQ& inner)
{
    return fTransformQ{M::Mul(outer.orientation, inner.orientation), M::Add(M::Rotate(outer.orientation, inner.position), outer.position)};
}
fTransformQ Inverse(const fTransformQ& t)
{
    // The conjugate is the inverse rotation only for a unit quaternion, which is why
    // RandomRotation normalises. With no rotation and position (3, 0, 4) the result is position
    // (-3, 0, -4).
    const fQuaternion c = M::Conjugate(t.orientation);
    return fTransformQ{c, M::Scale(M::Rotate(c, t.position), -1.0f)};
}
void ExpectPose(const fTransformQ& a, const fTransformQ& b, float tolerance)
{
    // q and -q are one rotation.
    const float sign = a.orientation[3] * b.orientation[3] + a.orientation[0] * b.orientation[0] +
                                   a.orientation[1] * b.orientation[1] + a.orientation[2] * b.orientation[2] <
                               0.0f
                           ? -1.0f
                           : 1.0f;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a.orientation[i], sign * b.orientation[i], tolerance);
    // The tolerance is absolute for coordinates up to 1 and grows with the coordinate beyond that,
    // as float rounding does: 1e-5 allows an error of 2e-4 at 20.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a.position[i], b.position[i], tolerance * std::fmax(1.0f, std::fabs(b.position[i])));
}

// Four independent normal values, scaled to unit length, favour no direction, so the rotations are
// spread evenly and are not tied to the y axis as the grid's are.
fQuaternion RandomRotation(std::mt19937& rng)
{
    std::normal_distribution<float> n;
    float q[4] = {n(rng), n(rng), n(rng), n(rng)};
    const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return fQuaternion(q[0] / l, q[1] / l, q[2] / l, q[3] / l);
}

class CompositeFixture : public EditorsFixture
{
protected:
    void SetUp() override
    {
        EditorsFixture::SetUp();
        h = NewHierarchy();
    }
    // The caller gets the handle. Tests that pass Child(...).Get() straight to AddChild drop it at
    // the end of the statement and rely on the composite holding its own reference; tests that
    // inspect a child later keep the handle.
    fRefHandle<FakeMoveObject> Child(const fTransformQ& t, const fVector3& size, const fVector3& cell = M::V3(1, 1, 1),
                                     uint8_t style = 0)
    {
        return fRefHandle<FakeMoveObject>(new FakeMoveObject(t, size, cell, style));
    }
    // Composites are handed out by this hierarchy as raw pointers, so it is held as a member for
    // the whole test.
    UndoOperationsHierarchyRef h;
};
} // namespace

// Random grid children on grids of mixed cell sizes, jittered by less than 1/32 of a cell: the
// composite spans exactly the cells a brute-force count over whole cells finds.
TEST_F(CompositeFixture, GridBoundsEqualABruteForceCellCount)
{
    // The fixed seed makes a failing round come up again on the next run with the same standard
    // library.
    std::mt19937 rng(7);
    // Starts of -6 to 6 and spans of 1 to 3 keep the occupied cells between the lines -6 and 9,
    // well inside the -40 to 40 scanned below.
    std::uniform_int_distribution<int> cellIndex(-6, 6), extent(1, 3), quarter(0, 3);
    std::uniform_real_distribution<float> jitter(-0.03f, 0.03f), cellPick(0.0f, 1.0f);
    const float cellSizes[] = {0.5f, 1.0f, 2.0f};
    for (int round = 0; round < 200; ++round)
    {
        LocalGrid grid;
        grid.SetYRotation(float(quarter(rng)) * 0.3f);
        grid.origin = fVector4(cellPick(rng) * 3.0f, cellPick(rng), cellPick(rng) * 3.0f, 0.0f);
        // The round number is read as three base-3 digits, one per axis, so 27 consecutive rounds
        // go through each combination of the three cell sizes.
        grid.cellSize = fVector4(cellSizes[round % 3], cellSizes[(round / 3) % 3], cellSizes[(round / 9) % 3], 0.0f);
        CompositeMoveObject* composite = h->CreateCompositeMoveObject();
        // The inverted extremes let the first occupied cell set both ends. They collect over the
        // children of one round and must start afresh for the next.
        int lo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, hi[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
        const int children = 1 + round % 4;
        for (int c = 0; c < children; ++c)
        {
            int start[3], span[3];
            for (int a = 0; a < 3; ++a)
            {
                start[a] = cellIndex(rng);
                span[a] = extent(rng);
            }
            // A quarter turn about y swaps the x and z extents in the grid.
            const int turns = quarter(rng);
            // span is counted along the child's own axes, sx and sz along the grid's. A span of
            // (3, 1, 2) turned once covers 2 cells in x and 3 in z.
            const int sx = (turns % 2) ? span[2] : span[0], sz = (turns % 2) ? span[0] : span[2];
            fVector3 centre = M::V3((start[0] + sx * 0.5f) * grid.cellSize[0], (start[1] + span[1] * 0.5f) * grid.cellSize[1],
                                    (start[2] + sz * 0.5f) * grid.cellSize[2]);
            // Off the cell lines by less than the tolerance on every axis.
            centre = M::Add(centre, M::V3(jitter(rng) * grid.cellSize[0], jitter(rng) * grid.cellSize[1], jitter(rng) * grid.cellSize[2]));
            // The turn is multiplied in on the right, so it happens in the grid's frame before the
            // grid's own rotation. The child stays aligned to the grid whatever the grid's yaw.
            const fTransformQ t{M::Mul(grid.orientation, M::YawQuaternion(float(turns) * 1.5707964f)), grid.FromGridSpace(centre)};
            // The size is in the child's own axes, so after an odd turn its x is measured in the
            // grid's z cells. Span (3, 1, 2) on cells (0.5, 1, 2) gives a size of 6 in x and 1 in
            // z, and that 1 covers the two 0.5 cells along grid x.
            const fVector3 size = M::V3(span[0] * grid.cellSize[turns % 2 ? 2 : 0], span[1] * grid.cellSize[1],
                                        span[2] * grid.cellSize[turns % 2 ? 0 : 2]);
            composite->AddChild(Child(t, size).Get());
            // Brute force: the whole cells whose inside the shrunk box reaches.
            const int s[3] = {sx, span[1], sz};
            // The jitter is left out on purpose, as it must not change the result. Start -2 with 3
            // cells accepts k = -2, -1 and 0, giving lo = -2 and hi = 1.
            for (int a = 0; a < 3; ++a)
                for (int k = -40; k < 40; ++k)
                    if (k < start[a] + s[a] && k + 1 > start[a])
                    {
                        lo[a] = std::min(lo[a], k);
                        hi[a] = std::max(hi[a], k + 1);
                    }
        }
        composite->FitToLocalGrid(grid);
        for (int a = 0; a < 3; ++a)
        {
            SCOPED_TRACE(round);
            EXPECT_NEAR(composite->GetSize()[a], float(hi[a] - lo[a]) * grid.cellSize[a], 1e-4f);
        }
        const fVector3 centre = grid.ToGridSpace(composite->GetTransform().position);
        // The composite's position is the middle of the spanned cells: lo = -2 and hi = 1 put it
        // at -0.5 cells. The tolerance is wider than for the size because the value has gone to
        // world space and back.
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(centre[a], float(hi[a] + lo[a]) * 0.5f * grid.cellSize[a], 1e-3f);
    }
}

TEST_F(CompositeFixture, ACornerAFullSixteenthOfACellOutsideClaimsTheNeighbouringCell)
{
    LocalGrid grid;
    grid.cellSize = fVector4(1, 1, 1, 0);
    // The two values lie on either side of the tolerance. The box runs from x = 0 to 2 + outside,
    // because half of the overhang is added to both its centre and its half size, so only the far
    // face leaves its line. An overhang of 0.03025 still fits 2 cells, while 0.0625 takes a third.
    for (const auto& [outside, cells] : {std::pair{1.0f / 32.0f - 0.001f, 2.0f}, std::pair{1.0f / 16.0f, 3.0f}})
    {
        CompositeMoveObject* composite = h->CreateCompositeMoveObject();
        // Two cells wide along x, reaching `outside` past the line at x = 2.
        composite->AddChild(Child(fTransformQ{fQuaternion::Identity(), M::V3(1.0f + outside * 0.5f, 0.5f, 0.5f)},
                                  M::V3(2.0f + outside, 1, 1))
                                .Get());
        composite->FitToLocalGrid(grid);
        EXPECT_FLOAT_EQ(composite->GetSize()[0], cells);
    }
}

TEST_F(CompositeFixture, NonGridChildrenSpanTheCellsOfTheirPositions)
{
    LocalGrid grid;
    grid.cellSize = fVector4(1, 1, 1, 0);
    CompositeMoveObject* one = h->CreateCompositeMoveObject();
    // The position lies exactly on the cell lines x = 2 and z = 3, so the span starts and ends on
    // the same line and is zero. The child's size of 5 must not count.
    one->AddChild(Child(fTransformQ{fQuaternion::Identity(), M::V3(2, 0, 3)}, M::V3(5, 5, 5), M::V3(1, 1, 1), 3).Get());
    one->FitToLocalGrid(grid);
    EXPECT_EQ(one->GetSize()[0], 0.0f);
    EXPECT_EQ(one->GetSize()[2], 0.0f);
    CompositeMoveObject* two = h->CreateCompositeMoveObject();
    two->AddChild(Child(fTransformQ{fQuaternion::Identity(), M::V3(0.5f, 0, 0)}, M::V3(5, 5, 5), M::V3(1, 1, 1), 3).Get());
    two->AddChild(Child(fTransformQ{fQuaternion::Identity(), M::V3(2.5f, 0, 0)}, M::V3(5, 5, 5), M::V3(1, 1, 1), 3).Get());
    two->FitToLocalGrid(grid);
    EXPECT_EQ(two->GetSize()[0], 3.0f);
    EXPECT_FALSE(two->HasGridChildren());
}

// Composing a new transform with the stored relative transforms reproduces the children's layout,
// for children added before the frame was taken and after it.
TEST_F(CompositeFixture, SetTransformMovesEveryChildRigidlyIncludingLateChildren)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-20.0f, 20.0f);
    for (int round = 0; round < 50; ++round)
    {
        CompositeMoveObject* composite = h->CreateCompositeMoveObject();
        std::vector<fRefHandle<FakeMoveObject>> kids;
        for (int c = 0; c < 4; ++c)
        {
            kids.push_back(Child(fTransformQ{RandomRotation(rng), M::V3(pos(rng), pos(rng), pos(rng))}, M::V3(1, 2, 3)));
            composite->AddChild(kids.back().Get());
        }
        LocalGrid grid;
        grid.SetYRotation(0.4f);
        // Even rounds have a zero cell size, which means no grid, so the fit is also tried where
        // it leaves the frame in place. The choice below depends on round % 3, so both kinds of
        // grid meet both branches.
        grid.cellSize = round % 2 ? fVector4(1, 1, 1, 0) : fVector4(0, 0, 0, 0);
        if (round % 3 == 0)
            composite->CentreOnChildren();
        else
            composite->FitToLocalGrid(grid);
        // A child added after the frame was taken.
        kids.push_back(Child(fTransformQ{RandomRotation(rng), M::V3(pos(rng), pos(rng), pos(rng))}, M::V3(1, 1, 1)));
        // This child's relative transform has to be taken against the frame as it is now. Taken
        // against the initial frame, it would jump at the next SetTransform.
        composite->AddChild(kids.back().Get());

        // The expected layout is worked out from the children's world poses and not from what the
        // composite stored. It must be read before SetTransform, which overwrites those poses.
        const fTransformQ before = composite->GetTransform();
        std::vector<fTransformQ> relative;
        for (const auto& k : kids)
            relative.push_back(Compose(Inverse(before), k->transform));
        const fTransformQ moved{RandomRotation(rng), M::V3(pos(rng), pos(rng), pos(rng))};
        composite->SetTransform(moved);
        for (size_t i = 0; i < kids.size(); ++i)
        {
            SCOPED_TRACE(i);
            ExpectPose(kids[i]->transform, Compose(moved, relative[i]), 1e-5f);
            EXPECT_TRUE(kids[i]->inComposite);
        }
    }
}

// A set whose pieces were deleted leaves the composite without children: the fit keeps its
// group, transform and size instead of sizing from the empty bounds.
TEST_F(CompositeFixture, AnEmptyCompositeKeepsItsGroupTransformAndSize)
{
    CompositeMoveObject* composite = h->CreateCompositeMoveObject();
    LocalGrid grid;
    grid.cellSize = fVector4(1, 1, 1, 0);
    // An origin away from zero, with a valid cell size, would show up in the position if the fit
    // took its frame from the grid despite having no children.
    grid.origin = fVector4(5, 0, 5, 0);
    composite->FitToLocalGrid(grid);
    composite->CentreOnChildren();
    EXPECT_EQ(composite->GetBuildingGroup(), -1);
    EXPECT_EQ(composite->GetTransform().position[0], 0.0f);
    EXPECT_EQ(composite->GetTransform().orientation[3], 1.0f);
    EXPECT_EQ(composite->GetSize()[0], 1.0f);
    EXPECT_EQ(composite->GetSize()[1], 1.0f);
    composite->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(1, 2, 3)});
    // Position y = 2 plus half of the kept size of 1 gives 2.5.
    EXPECT_EQ(composite->GetControlPoint(M::V3(0, 1, 0))[1], 2.5f);
}

TEST_F(CompositeFixture, CellSizeFrameGroupAndControlPointsComeFromTheChildren)
{
    CompositeMoveObject* composite = h->CreateCompositeMoveObject();
    auto a = Child(fTransformQ{fQuaternion::Identity(), M::V3(0.5f, 0.5f, 0.5f)}, M::V3(1, 1, 1), M::V3(1, 1, 1));
    auto b = Child(fTransformQ{fQuaternion::Identity(), M::V3(1.5f, 0.5f, 0.5f)}, M::V3(1, 1, 1), M::V3(0.5f, 1, 2));
    a->group = 42;
    composite->AddChild(a.Get());
    composite->AddChild(b.Get());
    // No grid: the frame stays the identity at the origin; only the relative transforms are kept.
    composite->FitToLocalGrid(LocalGrid());
    // Each axis takes the smallest cell among the children: (1, 1, 1) and (0.5, 1, 2) give (0.5,
    // 1, 1), which neither child has by itself.
    EXPECT_EQ(composite->GetGridCellSize()[0], 0.5f);
    EXPECT_EQ(composite->GetGridCellSize()[1], 1.0f);
    EXPECT_EQ(composite->GetGridCellSize()[2], 1.0f);
    // Only a belongs to a group; b still reports -1, and the composite answers with 42.
    EXPECT_EQ(composite->GetBuildingGroup(), 42);
    EXPECT_EQ(composite->GetTransform().position[0], 0.0f);

    LocalGrid grid;
    grid.cellSize = fVector4(1, 1, 1, 0);
    composite->FitToLocalGrid(grid);
    EXPECT_EQ(composite->GetSize()[0], 2.0f);
    // The fitted box is centred on (1, 0.5, 0.5) with size (2, 1, 1). Choosing y gives (1, 1,
    // 0.5); had x won the tie, the point would have x = 2 and y = 0.5.
    const fVector3 top = composite->GetControlPoint(M::V3(1, 1, 0));  // ties go to y
    EXPECT_NEAR(top[1], 1.0f, 1e-5f);
    EXPECT_NEAR(top[0], 1.0f, 1e-5f);
    composite->SetTransform(fTransformQ{M::YawQuaternion(1.5707964f), M::V3(0, 0, 0)});
    // Turned a quarter: the composite's x side faces world -z.
    const fVector3 side = composite->GetControlPoint(M::V3(0, 0, -1));
    // Half of the x size of 2 gives -1. Choosing the z side by mistake would give -0.5.
    EXPECT_NEAR(side[2], -1.0f, 1e-5f);

    composite->SetBuildingGroup(9);
    composite->SetIsGrounded(true);
    EXPECT_EQ(b->group, 9);
    EXPECT_TRUE(b->grounded);
    composite->Destroy();
    EXPECT_TRUE(a->destroyed && b->destroyed);
}

TEST_F(CompositeFixture, AnOperationMoveObjectForwardsItsTransformToTheOperation)
{
    fRefHandle<TransformOp> op(new TransformOp());
    OperationMoveObject* o = h->CreateOperationMoveObject(op.Get());
    ASSERT_TRUE(o);
    // Creating the move object also enters the operation in the scenery part change list, so the
    // edit carries it along.
    EXPECT_EQ(h->GetSceneryPartChangeList()->ChildCount(), 1u);
    EXPECT_EQ(o->GetTransform().position[0], 3.0f);
    CompositeMoveObject* composite = h->CreateCompositeMoveObject();
    composite->AddChild(o);
    composite->CentreOnChildren();
    // With a single child the centre is that child's position, here the (3, 0, 4) the operation
    // starts with.
    EXPECT_EQ(composite->GetTransform().position[2], 4.0f);
    composite->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(0, 1, 0)});
    // The child sits at the composite's centre, so its relative position is zero and the operation
    // ends exactly where the composite is put.
    EXPECT_EQ(op->t.position[0], 0.0f);
    EXPECT_EQ(op->t.position[1], 1.0f);
    composite->SetIsGrounded(true);
    EXPECT_TRUE(op->grounded);
    // TransformOp defines no cell size, so the 4 does not come from the operation's own data.
    EXPECT_EQ(o->GetGridCellSize()[0], 4.0f);
    // The two counted are the operation's move object and the composite.
    EXPECT_EQ(h->ExtraMoveObjectCount(), 2u);
}
