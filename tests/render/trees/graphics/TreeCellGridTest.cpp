// Forest cell grids against a brute-force model of cells, boxes and base-tree lists through
// random adds, moves and removals; the kit's cell culling, its limits and its levels.
#include "render/trees/graphics/CVisibleInstancesRI.h"
#include "render/trees/graphics/frSpeedTreeCellGrid.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/trees/kit/KitTree.h"
#include "render/trees/kit/TreeKitWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{
// The tree goes through a full write and load in memory, so tests use what the loader produces,
// not the species description. Checks are EXPECT because gtest's ASSERT macros return without a
// value and this function has to return a tree. The error text is printed only when Load fails.
std::unique_ptr<TreeKit::KitTree> CellGridTestTree(uint32_t seed, float height)
{
    TreeKit::Species sp;
    sp.seed = seed;
    sp.height = height;
    std::vector<uint8_t> file;
    EXPECT_TRUE(TreeKit::TreeKitWriter::Write(sp, file));
    auto tree = std::make_unique<TreeKit::KitTree>();
    char error[128];
    EXPECT_TRUE(tree->Load(file.data(), uint32_t(file.size()), false, 1.0f, error, sizeof error)) << error;
    return tree;
}

// Declaration order matters here: the factory stands before the forest that is given its address,
// and the trees before the instances that point at them. The symbol table must exist before the
// forest's SymbolHandle is made and is released only after the forest is gone.
class TreeCellGrid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        trees.push_back(CellGridTestTree(3, 30.0f));
        trees.push_back(CellGridTestTree(7, 50.0f));
        forest = std::make_unique<frSpeedTreeForest>(SymbolHandle("CellGridTest"), &factory);
        // The cast is unchecked and holds because the forest was built with the cell grid factory.
        // The pointer is borrowed: it dies with the forest in TearDown.
        grid = static_cast<frSpeedTreeCellGrid*>(forest->Culler());
    }
    void TearDown() override
    {
        // Instances a test left behind are erased from the forest before they are deleted, since
        // cells hold raw pointers to their kit part. Erase has to succeed for an instance that
        // lies in no cell too.
        for (frSpeedTreeInstance* i : placed)
        {
            EXPECT_TRUE(forest->Erase(i));
            delete i;
        }
        placed.clear();
        forest.reset();
        SymbolTable::ReleaseGlobal();
    }
    // Tree and scale must be set beforehand, as the cull sphere is computed from them. Height
    // follows x (x = 40 gives y = 20), so a move along x also shifts the box vertically. The right
    // axis stays horizontal and of unit length: yaw 0 gives (1, 0, 0). Only the radius is stored;
    // the sphere's centre is dropped.
    static void Place(frSpeedTreeKitInstance& k, float x, float z, float yaw)
    {
        k.position[0] = x, k.position[1] = 0.5f * x, k.position[2] = z;
        k.up[0] = 0, k.up[1] = 1, k.up[2] = 0;
        k.right[0] = std::cos(yaw), k.right[1] = 0, k.right[2] = std::sin(yaw);
        const TreeKit::CullSphere s = k.tree->ComputeCullSphere(k.position, k.up, k.right, k.scale);
        k.cullRadius = s.radius;
    }
    // The placement is complete before Insert, because the grid files an instance by its position.
    // The instance is owned by the raw pointer in placed until Remove or TearDown deletes it.
    frSpeedTreeInstance* Add(const TreeKit::KitTree* tree, float x, float z, float yaw, float scale)
    {
        auto* i = new frSpeedTreeInstance();
        i->forest = forest.get();
        i->kit.tree = tree;
        i->kit.scale = scale;
        i->kit.user = i;
        Place(i->kit, x, z, yaw);
        forest->Insert(i);
        placed.push_back(i);
        return i;
    }
    // As the manager moves an instance: the culler first, then the placement.
    void Move(frSpeedTreeInstance* i, float x, float z, float yaw, bool force)
    {
        // The new placement is built in a copy, so i->kit still shows the old one while the grid
        // handles the move.
        frSpeedTreeKitInstance next = i->kit;
        Place(next, x, z, yaw);
        // The grid gets the placement only as this matrix: the negated right axis in row 0, up in
        // row 1 and the position in row 3. The model later compares boxes without tolerance, so
        // the axes the grid reads from it must equal those in next.
        const float m[4][4] = {{-next.right[0], -next.right[1], -next.right[2], 0},
                               {next.up[0], next.up[1], next.up[2], 0},
                               {0, 0, 1, 0},
                               {next.position[0], next.position[1], next.position[2], 1}};
        grid->MoveInstance(i, m, force);
        // Assigned in place: the cells refer to the instance by the address of its kit, which must
        // not change.
        i->kit = next;
    }
    // The instance must be in placed, since erasing the end iterator is undefined. It leaves the
    // forest first, while its memory is still valid.
    void Remove(frSpeedTreeInstance* i)
    {
        EXPECT_TRUE(forest->Erase(i));
        placed.erase(std::find(placed.begin(), placed.end(), i));
        delete i;
    }
    // Every cell's instances, base trees and box equal those of the placed instances whose
    // positions fall into it; the largest radius covers every instance in a cell.
    void ExpectGridMatchesModel()
    {
        const frSpeedTreeCellGrid::Range& r = grid->GetRange();
        // The cells form a full rectangle, empty ones included. An emptied grid passes with 0 ==
        // 0. A failed ASSERT only leaves this helper, so a caller that must stop has to ask
        // HasFailure.
        ASSERT_EQ(grid->Cells().size(), size_t(r.columns) * size_t(r.rows));
        std::map<std::pair<int32_t, int32_t>, std::vector<const frSpeedTreeKitInstance*>> model;
        for (const frSpeedTreeInstance* i : placed)
        {
            // The model assumes cells of 100 units, so the grid must have been rebuilt with that
            // size. Columns come from x and rows from z; height plays no part.
            const int32_t c = frSpeedTreeCellGrid::CellNumber(i->kit.position[0], 100.0f);
            const int32_t w = frSpeedTreeCellGrid::CellNumber(i->kit.position[2], 100.0f);
            // An instance outside the range is left out of the model, so it is allowed to be in no
            // cell until a rebuild.
            if (grid->FindCell(c, w))
                model[{c, w}].push_back(&i->kit);
        }
        for (int32_t c = r.minColumn; c <= r.maxColumn; ++c)
            for (int32_t w = r.minRow; w <= r.maxRow; ++w)
            {
                const frSpeedTreeCellGrid::Cell* cell = grid->FindCell(c, w);
                ASSERT_NE(cell, nullptr);
                // Indexing the map creates an empty list for a cell without instances, which then
                // must have no instances and no trees.
                std::vector<const frSpeedTreeKitInstance*> expected = model[{c, w}];
                // The comparison is element by element, so the grid has to keep each cell's
                // instances sorted by address and without duplicates. The std::set below asks the
                // same of the base trees.
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(cell->instances, expected) << c << ", " << w;
                std::set<const TreeKit::KitTree*> kinds;
                // The box starts inside out, so the first extent replaces all six values. A cell
                // without instances must hold exactly these start values.
                float box[6] = {3.4e38f, 3.4e38f, 3.4e38f, -3.4e38f, -3.4e38f, -3.4e38f};
                for (const frSpeedTreeKitInstance* k : expected)
                {
                    kinds.insert(k->tree);
                    float b[6];
                    frSpeedTreeCellGrid::InstanceExtent(*k->tree, k->position, k->up, k->right, k->scale, b);
                    for (int a = 0; a < 3; ++a)
                        box[a] = std::min(box[a], b[a]), box[3 + a] = std::max(box[3 + a], b[3 + a]);
                    // Only a lower bound is asked for: the radius may stay too large after the
                    // biggest instance has left, but one too small would let visible instances be
                    // culled with their cell.
                    EXPECT_GE(grid->LargestRadius(), k->cullRadius);
                }
                EXPECT_EQ(cell->trees, std::vector<const TreeKit::KitTree*>(kinds.begin(), kinds.end()));
                // Exact equality: a box kept up to date through adds, moves and removals must
                // equal one united afresh from the cell's instances.
                for (int a = 0; a < 6; ++a)
                    EXPECT_EQ(cell->box[a], box[a]) << c << ", " << w << " axis " << a;
            }
    }

    frSpeedTreeCellGridFactory factory;
    std::vector<std::unique_ptr<TreeKit::KitTree>> trees;
    std::unique_ptr<frSpeedTreeForest> forest;
    frSpeedTreeCellGrid* grid = nullptr;
    std::vector<frSpeedTreeInstance*> placed;
};
} // namespace

TEST(TreeCellNumbers, TruncateTowardsZeroAfterShiftingNegativeValues)
{
    // Non-negative values are divided and truncated; negative ones are first shifted down by one
    // cell. So -150 gives -1.5 - 1 = -2.5, truncated to -2. This differs from floor at negative
    // multiples: -100 gives -2, not -1, so cell -1 spans the open interval from -100 to 0.
    const struct
    {
        float v;
        int32_t cell;
    } cases[] = {{0.0f, 0}, {99.9f, 0}, {100.0f, 1}, {-0.5f, -1}, {-100.0f, -2}, {-150.0f, -2}, {-99.5f, -1}, {250.0f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(frSpeedTreeCellGrid::CellNumber(c.v, 100.0f), c.cell) << c.v;
}

TEST_F(TreeCellGrid, TheFirstInstanceOnlyMarksTheGridAndTheRebuildCoversIt)
{
    Add(trees[0].get(), 30, 40, 0.0f, 1.0f);
    EXPECT_TRUE(grid->Dirty());
    EXPECT_TRUE(grid->Cells().empty());
    // Cells appear only here, as Add merely set the dirty flag. Passing 0 also checks that such a
    // size is ignored, which the model relies on with its fixed 100.
    grid->Rebuild(0.0f);
    EXPECT_FALSE(grid->Dirty());
    EXPECT_EQ(grid->CellSize(), 100.0f) << "a size of 1 or less keeps the grid's";
    ASSERT_FALSE(grid->Cells().empty());
    ExpectGridMatchesModel();
}

TEST_F(TreeCellGrid, RandomAddsMovesAndRemovalsMatchTheModel)
{
    // A fixed seed makes a failing step repeatable with the same build. The distributions' results
    // may differ between standard libraries.
    std::mt19937 random(5);
    // Positions within 250 of the origin fall into cells -3 to 2 on both axes, few enough for
    // instances to share cells often.
    std::uniform_real_distribution<float> where(-250.0f, 250.0f), yaw(0.0f, 6.28f), scale(0.5f, 2.0f);
    for (int i = 0; i < 12; ++i)
        Add(trees[size_t(i % 2)].get(), where(random), where(random), yaw(random), scale(random));
    grid->Rebuild(100.0f);
    ExpectGridMatchesModel();
    for (int step = 0; step < 400; ++step)
    {
        // Out of eight values three add, three move and two remove. With fewer than two instances
        // the step always adds, so placed is never empty when indexed and the grid does not lose
        // its last instance here.
        const uint32_t op = random() % 8;
        if (op < 3 || placed.size() < 2)
            Add(trees[random() % 2].get(), where(random), where(random), yaw(random), scale(random));
        else if (op < 6)
        {
            frSpeedTreeInstance* i = placed[random() % placed.size()];
            // Half the moves stay near: many keep their cell.
            const bool near = random() % 2 == 0;
            const float x = near ? i->kit.position[0] + 3.0f : where(random), z = near ? i->kit.position[2] - 2.0f : where(random);
            // A move within the cell without force leaves the grid as it was (a case below):
            // here such moves are forced, so every box follows the placements.
            const bool sameCell = frSpeedTreeCellGrid::CellNumber(x, 100.0f) ==
                                      frSpeedTreeCellGrid::CellNumber(i->kit.position[0], 100.0f) &&
                                  frSpeedTreeCellGrid::CellNumber(z, 100.0f) ==
                                      frSpeedTreeCellGrid::CellNumber(i->kit.position[2], 100.0f);
            // Moves that change the cell are forced about half the time, so both ways of calling
            // are checked against the model.
            Move(i, x, z, yaw(random), sameCell || random() % 2 == 0);
        }
        else
            Remove(placed[random() % placed.size()]);
        // Rebuilding only when the grid asks for it leaves the other steps to the incremental
        // updates. An unconditional rebuild would hide errors in them.
        if (grid->Dirty())
            grid->Rebuild(100.0f);
        ExpectGridMatchesModel();
        // Stops at the first bad step; otherwise one wrong cell would be reported again in the
        // steps that follow.
        if (HasFailure())
            return;
    }
}

TEST_F(TreeCellGrid, AMoveWithinTheCellChangesTheGridOnlyWhenForced)
{
    frSpeedTreeInstance* a = Add(trees[0].get(), 10, 10, 0.0f, 1.0f);
    Add(trees[1].get(), 60, 60, 0.0f, 1.0f);
    grid->Rebuild(100.0f);
    // The cell pointer is kept across both moves, which is possible because neither leaves cell
    // (0, 0) and no rebuild comes between.
    const frSpeedTreeCellGrid::Cell* cell = grid->FindCell(0, 0);
    ASSERT_NE(cell, nullptr);
    float before[6];
    std::memcpy(before, cell->box, sizeof before);
    // Move still stores the new placement in the instance, so from here the box lags behind it.
    // The model would not match until the forced move below.
    Move(a, 40, 30, 1.0f, false);
    EXPECT_EQ(std::memcmp(before, cell->box, sizeof before), 0) << "unforced: nothing changes";
    Move(a, 40, 31, 1.0f, true);
    EXPECT_NE(std::memcmp(before, cell->box, sizeof before), 0) << "forced: the box is recomputed";
    ExpectGridMatchesModel();
}

TEST_F(TreeCellGrid, LastInstanceOfATreeLeavesTheCellsBaseTrees)
{
    // All three instances share cell (0, 0): two of one tree and one of another. The third keeps
    // the cell in use after the first two are gone, so the change in the tree list can be seen.
    frSpeedTreeInstance* a = Add(trees[0].get(), 10, 10, 0.0f, 1.0f);
    frSpeedTreeInstance* b = Add(trees[0].get(), 20, 20, 0.0f, 1.0f);
    Add(trees[1].get(), 30, 30, 0.0f, 1.0f);
    grid->Rebuild(100.0f);
    const frSpeedTreeCellGrid::Cell* cell = grid->FindCell(0, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->trees.size(), 2u);
    Remove(a);
    EXPECT_EQ(cell->trees.size(), 2u) << "another instance of the tree stays";
    Remove(b);
    EXPECT_EQ(cell->trees, std::vector<const TreeKit::KitTree*>{trees[1].get()});
    ExpectGridMatchesModel();
}

// Moved into a cell outside the range: in no cell until the next rebuild, and still removable.
TEST_F(TreeCellGrid, AnInstanceInNoCellIsRemovedAndNeverReturns)
{
    Add(trees[0].get(), 10, 10, 0.0f, 1.0f);
    frSpeedTreeInstance* wanderer = Add(trees[1].get(), 20, 20, 0.0f, 1.0f);
    grid->Rebuild(100.0f);
    // Coordinate 900 belongs to cell 9, far from the instances the grid was built around. The
    // instance leaves its old cell at once, and the dirty flag announces the rebuild that would
    // cover it.
    Move(wanderer, 900, 900, 0.0f, false);
    EXPECT_TRUE(grid->Dirty());
    // Only addresses are compared, so the check reads nothing through the cells' pointers.
    for (const frSpeedTreeCellGrid::Cell& c : grid->Cells())
        EXPECT_EQ(std::count(c.instances.begin(), c.instances.end(), &wanderer->kit), 0);
    Remove(wanderer);  // freed: a grid that kept it would read freed memory below
    // Added and removed between two rebuilds, at column -8, so the grid has to forget an instance
    // it never gave a cell.
    frSpeedTreeInstance* outside = Add(trees[0].get(), -700, 40, 0.0f, 1.0f);
    Remove(outside);
    grid->Rebuild(100.0f);
    EXPECT_EQ(placed.size(), 1u);
    ExpectGridMatchesModel();
    // The last instance gone: the grid empties at once.
    Remove(placed.front());
    EXPECT_TRUE(grid->Cells().empty());
    // With no instances left there is nothing a rebuild could cover, so the earlier request must
    // not linger.
    EXPECT_FALSE(grid->Dirty());
}

TEST(TreeKitLevels, LevelIndexAndFractionFollowTheProfile)
{
    // The rows fit (1 - k) * levels, truncated and held between 0 and levels - 1: k = 0.5 of 3
    // gives 1.5, so index 1, and k = 0 gives 3, held at 2. Without levels the answer is -1,
    // whatever k is.
    const struct
    {
        float k;
        int32_t levels, index;
    } cases[] = {{1.0f, 3, 0}, {1.5f, 3, 0}, {0.0f, 3, 2}, {-1.0f, 3, 2}, {0.5f, 3, 1}, {0.1f, 3, 2},
                 {0.9f, 3, 0},  {0.5f, 1, 0}, {0.0f, 1, 0}, {0.5f, 0, -1}, {1.0f, 0, -1}, {0.0f, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(TreeKit::LodIndex(c.k, c.levels), c.index) << c.k << " of " << c.levels;
    auto tree = CellGridTestTree(1, 30.0f);
    TreeKit::LodProfile p;
    p.highDetail3D = 20, p.lowDetail3D = 80, p.billboardStart = 100, p.billboardFinal = 100;
    ASSERT_TRUE(tree->SetLodProfile(p));
    // Distances are passed squared, yet the fraction is linear in the plain distance: at 50 it is
    // (80 - 50) / (80 - 20) = 0.5. Nearer than 20 it stays at 1, and at 80 it has reached 0.
    EXPECT_EQ(TreeKit::LodFraction(*tree, 10.0f * 10.0f), 1.0f);
    EXPECT_FLOAT_EQ(TreeKit::LodFraction(*tree, 50.0f * 50.0f), 0.5f);
    EXPECT_EQ(TreeKit::LodFraction(*tree, 80.0f * 80.0f), 0.0f);
    const TreeKit::LodLimits limits = TreeKit::LodLimitsOf(*tree);
    // The limits are squares too, 80 * 80 and 100 * 100, so they can be compared with squared
    // distances without a root.
    EXPECT_EQ(limits.limit3D, 6400.0f);
    EXPECT_EQ(limits.billboardStart, 10000.0f);
}

// A view looking along +z from the origin: the cells in front are culled in, those behind out;
// instances at the squared limits fall outside the 3D and billboard lists exactly there.
TEST(TreeKitCulling, VisibleCellsFileInstancesByTheirSquaredLimits)
{
    SymbolTable::CreateGlobal();
    auto tree = CellGridTestTree(2, 30.0f);
    TreeKit::LodProfile p;
    p.highDetail3D = 20, p.lowDetail3D = 80, p.billboardStart = 100, p.billboardFinal = 100;
    ASSERT_TRUE(tree->SetLodProfile(p));
    frSpeedTreeCellGridFactory factory;
    {
        // The inner scope ends the forest's life before the symbol table is released at the end of
        // the test.
        frSpeedTreeForest forest(SymbolHandle("Culling"), &factory);
        auto* grid = static_cast<frSpeedTreeCellGrid*>(forest.Culler());
        // Along the view axis: 3D near, exactly at the 3D limit, between, exactly at the billboard
        // limit, a billboard; one behind the camera and one beside the view.
        const float distances[] = {10.0f, 50.0f, 80.0f, 90.0f, 100.0f, 150.0f, -60.0f, 60.0f};
        // Declared after the forest and therefore destroyed before it, which is why each instance
        // is erased from the forest at the end of the scope.
        std::vector<std::unique_ptr<frSpeedTreeInstance>> instances;
        for (size_t n = 0; n < sizeof distances / sizeof distances[0]; ++n)
        {
            const float d = distances[n];
            auto i = std::make_unique<frSpeedTreeInstance>();
            i->forest = &forest;
            i->kit.tree = tree.get();
            i->kit.position[2] = d;
            // The last stands in a visible cell within the 3D limit, but to the side of the view.
            if (n == 7)
                i->kit.position[0] = 40.0f, i->kit.position[2] = 5.0f;
            // The centre is stored along with the radius, as the instance beside the view shares a
            // visible cell and can only be rejected by its own sphere.
            const TreeKit::CullSphere sphere = tree->ComputeCullSphere(i->kit.position, i->kit.up, i->kit.right, 1.0f);
            std::memcpy(i->kit.cullCentre, sphere.centre, sizeof sphere.centre);
            i->kit.cullRadius = sphere.radius;
            forest.Insert(i.get());
            instances.push_back(std::move(i));
        }
        // Rows by z: 5 to 90 lie in row 0, 100 and 150 in row 1, and -60 in row -1.
        grid->Rebuild(100.0f);
        // Left-handed perspective along +z, depth 0 at near and 1 at far.
        const float n = 1.0f, f = 1000.0f, ys = 1.0f / std::tan(0.5f), xs = ys;
        const float view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, -5, 0, 1}};
        const float projection[4][4] = {{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, -n * f / (f - n), 0}};
        const float eye[3] = {0, 5, 0}, ground[3] = {0, 0, 0};
        TreeKit::View kitView;
        kitView.Set(eye, view, projection, n, f);
        // Distances are measured from the ground below the eye, so they equal z exactly. From the
        // eye, 5 units up, the instance at 80 would be at 6425 squared instead of on the limit of
        // 6400.
        kitView.SetLodReference(ground);
        frSpeedTreeViewEntry entry;
        entry.visible = grid->CreateVisibleInstances();
        ASSERT_NE(entry.visible, nullptr);
        grid->Cull(entry, kitView, 1);
        std::vector<float> in3d, billboards;
        for (const TreeKit::PerBase3DList& l : entry.visible->PerBase3DLists())
            for (const TreeVisibleEntry& e : l.entries)
                in3d.push_back(e.instance->position[2]);
        for (TreeKit::Cell* c : entry.visible->VisibleCells())
        {
            EXPECT_GE(c->row, 0) << "the cells behind the camera are culled";
            for (const TreeKit::Cell::Billboards& b : c->billboards)
                for (const TreeInstanceRecord& r : b.records)
                    billboards.push_back(r.position[2]);
        }
        // The order within the lists is not under test, so the z values are sorted before
        // comparing.
        std::sort(in3d.begin(), in3d.end());
        std::sort(billboards.begin(), billboards.end());
        // Both limits exclude or include by strict comparison: 80 is no longer 3D, 100 is not yet
        // a billboard, and 90 between them is in neither list. The side instance, z = 5, is absent
        // as well.
        EXPECT_EQ(in3d, (std::vector<float>{10.0f, 50.0f}));
        EXPECT_EQ(billboards, (std::vector<float>{150.0f}));
        // The smallest distance is squared: the nearest instance stands at 10.
        for (const TreeKit::PerBase3DList& l : entry.visible->PerBase3DLists())
            EXPECT_EQ(l.smallestDistance, 100.0f);
        // No cell visible (looking down past the ground's far side): the lists empty.
        const float away[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, -5, 2000, 1}};
        // This view turns z into 2000 - z, so even the farthest instance, at 150, lies at depth
        // 1850, past the far plane of 1000. The same entry is culled again, so the earlier results
        // must be cleared, not added to.
        kitView.Set(eye, away, projection, n, f);
        grid->Cull(entry, kitView, 2);
        EXPECT_TRUE(entry.visible->VisibleCells().empty());
        EXPECT_TRUE(entry.visible->PerBase3DLists().empty());
        grid->DestroyVisibleInstances(entry.visible);
        for (auto& i : instances)
            EXPECT_TRUE(forest.Erase(i.get()));
    }
    SymbolTable::ReleaseGlobal();
}
