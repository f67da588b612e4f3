// LOD refinement and flush under focus walks, checked against the tree's own invariants: face
// neighbours within one level, transition masks matching finer neighbours, ids only where a
// mesh can exist, every id released once.
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"
#include "Src/Game/Terrain/VoxelLODTree.h"
#include "Src/Game/Terrain/VoxelTerrainMeshRequests.h"
#include "tests/Src/Game/Terrain/MeshTestSupport.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace Game::Terrain
{
namespace
{
using TerrainTest::MakeGrid;

struct RequestLog : VoxelTerrainMeshRequests
{
    int64_t nextId = 1;
    std::set<int64_t> surface, transition;
    uint32_t newSurfaceIds = 0;
    int errors = 0;
    std::set<int64_t> requestedSurface, requestedTransition;
    int64_t NewMeshId() override
    {
        ++newSurfaceIds;
        surface.insert(nextId);
        return nextId++;
    }
    void RequestSurface(int64_t id, const VoxelBox&, int32_t) override
    {
        errors += surface.count(id) ? 0 : 1;
        requestedSurface.insert(id);
    }
    void ReleaseMesh(int64_t id) override { errors += surface.erase(id) == 1 ? 0 : 1; }
    int64_t NewTransitionMeshId() override
    {
        transition.insert(nextId);
        return nextId++;
    }
    void RequestTransition(int64_t id, const VoxelBox&, int32_t, uint8_t mask) override
    {
        errors += transition.count(id) && mask ? 0 : 1;
        requestedTransition.insert(id);
    }
    void ReleaseTransitionMesh(int64_t id) override { errors += transition.erase(id) == 1 ? 0 : 1; }
};

int Level(const VoxelLODNode& n)
{
    return std::countr_zero(uint32_t(n.scale));
}

// The leaf holding a voxel, or null outside the tree or in an absent octant.
const VoxelLODNode* LeafAt(const VoxelLODTree& t, const int32_t p[3])
{
    const VoxelBox& b = t.Bounds();
    if (!b.Contains(p))
        return nullptr;
    uint32_t at[3];
    for (int a = 0; a < 3; ++a)
        at[a] = uint32_t(p[a] - b.min[a]) / t.RootEdge();
    const VoxelLODNode* n = t.Root(at[0] + t.RootCounts(0) * (at[1] + t.RootCounts(1) * at[2]));
    if (!n)
        return nullptr;
    // A child's box is its octant of the parent's, split at the midpoint (CheckNode checks it): the
    // walk keeps the box itself rather than reading each node's. One variable per bound keeps the
    // walk cheap in unoptimised builds too.
    int32_t x0 = n->box.min[0], x1 = n->box.max[0], y0 = n->box.min[1], y1 = n->box.max[1], z0 = n->box.min[2],
            z1 = n->box.max[2];
    const int32_t px = p[0], py = p[1], pz = p[2];
    while (n && n->IsSplit())
    {
        const int32_t mx = x0 + (x1 - x0) / 2, my = y0 + (y1 - y0) / 2, mz = z0 + (z1 - z0) / 2;
        const bool ux = px >= mx, uy = py >= my, uz = pz >= mz;
        if (ux)
            x0 = mx;
        else
            x1 = mx;
        if (uy)
            y0 = my;
        else
            y1 = my;
        if (uz)
            z0 = mz;
        else
            z1 = mz;
        n = n->children[(ux ? 4u : 0u) | (uy ? 2u : 0u) | (uz ? 1u : 0u)];
    }
    return n;
}

struct TreeCheck
{
    std::set<int64_t> surface, transition;
    int leaves = 0;
};

void CheckNode(const VoxelLODTree& t, const VoxelGrid& g, const VoxelLODNode& n, bool isRoot, TreeCheck& out)
{
    if (n.IsSplit())
    {
        EXPECT_EQ(n.surfaceId, -1);
        EXPECT_EQ(n.transitionId, -1);
        for (uint32_t i = 0; i < 8; ++i)
        {
            const bool absent = (n.absentMask >> i) & 1u;
            ASSERT_EQ(n.children[i] == nullptr, absent) << i;
            if (absent)
                continue;
            // Each child holds its octant of the box, split at the midpoint (LeafAt walks by it).
            const VoxelBox& c = n.children[i]->box;
            bool octant = true;
            for (int a = 0; a < 3; ++a)
            {
                const int32_t mid = n.box.min[a] + (n.box.max[a] - n.box.min[a]) / 2;
                const bool upper = ((i >> (2 - a)) & 1u) != 0;
                octant &= c.min[a] == (upper ? mid : n.box.min[a]) && c.max[a] == (upper ? n.box.max[a] : mid);
            }
            EXPECT_TRUE(octant) << "child " << i;
            CheckNode(t, g, *n.children[i], false, out);
        }
        return;
    }
    ++out.leaves;
    const VoxelBox clipped = VoxelBox::Intersect(n.box, g.Bounds());
    const bool detail = !clipped.IsEmpty() && g.HasDetailInRegion(clipped);
    EXPECT_EQ(n.HasSurface(), detail);
    if (n.HasSurface())
    {
        EXPECT_NE(n.surfaceId, -1);
    }
    else if (!isRoot)
    {
        EXPECT_EQ(n.surfaceId, -1);
    }
    EXPECT_EQ(n.transitionId != -1, n.HasSurface() && n.transitionMask != 0);
    if (n.HasSurface())
    {
        EXPECT_EQ(n.flags & (VoxelLODNode::kSurfaceDirty | VoxelLODNode::kTransitionDirty), 0) << "left unrequested";
    }
    if (n.surfaceId != -1)
        out.surface.insert(n.surfaceId);
    if (n.transitionId != -1)
        out.transition.insert(n.transitionId);

    // Probes across each face at its four quarter points.
    const int32_t s = n.box.max[0] - n.box.min[0];
    const int level = Level(n);
    for (int face = 0; face < 6; ++face)
    {
        const int axis = face % 3;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        bool finer = false;
        for (int q = 0; q < 4; ++q)
        {
            int32_t p[3];
            p[axis] = face < 3 ? n.box.min[axis] - 1 : n.box.max[axis];
            p[u] = n.box.min[u] + (q & 1 ? 3 * s / 4 : s / 4);
            p[v] = n.box.min[v] + (q & 2 ? 3 * s / 4 : s / 4);
            const VoxelLODNode* other = LeafAt(t, p);
            if (!other)
                continue;
            const int d = Level(*other) - level;
            EXPECT_LE(std::abs(d), 1) << "face " << face;
            finer |= d == -1;
        }
        EXPECT_EQ(((n.transitionMask >> face) & 1u) != 0, finer) << "face " << face << " level " << level;
    }
}

void CheckTree(const VoxelLODTree& t, const VoxelGrid& g, const RequestLog& log)
{
    TreeCheck c;
    for (uint32_t i = 0; i < t.RootCount(); ++i)
        CheckNode(t, g, *t.Root(i), true, c);
    EXPECT_EQ(c.surface, log.surface) << "ids held by leaves and ids live in the manager differ";
    EXPECT_EQ(c.transition, log.transition);
    EXPECT_EQ(log.errors, 0);
}

// Ground with sculpted hills. A tree only reads its grid, so tests that run several trees over the
// same ground build it once.
std::shared_ptr<VoxelGrid> MakeLODGround(uint32_t blocksXZ = 2, uint32_t edge = 256)
{
    std::shared_ptr<VoxelGrid> grid = MakeGrid(blocksXZ, 1, blocksXZ, edge);
    const VoxelBox& b = grid->Bounds();
    grid->FillBox(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.max[0], 1, b.max[2]), 0, -1, 0);
    TerrainTest::SculptRandomly(*grid, 5, 12, 24);
    return grid;
}

struct LODTerrain
{
    std::shared_ptr<VoxelGrid> grid;
    RequestLog log;
    VoxelLODDistanceTable table{16.0f * 1.4142135f, 32.0f * 1.4142135f, 16.0f, 9};
    std::unique_ptr<VoxelLODTree> tree;

    explicit LODTerrain(fParentAllocator* parent = nullptr, uint32_t blocksXZ = 2, uint32_t edge = 256)
        : LODTerrain(MakeLODGround(blocksXZ, edge), parent)
    {
    }
    explicit LODTerrain(std::shared_ptr<VoxelGrid> ground, fParentAllocator* parent = nullptr) : grid(std::move(ground))
    {
        tree = std::make_unique<VoxelLODTree>(grid.get(), &log, &table, parent);
        tree->MarkRegionChanged(tree->Bounds());
    }
};

TEST(VoxelLODRefine, AFirstUpdateWithoutFocusCreatesNothingAndSettles)
{
    LODTerrain t;
    t.tree->Update(nullptr, 0, 16);
    EXPECT_TRUE(t.tree->Settled());
    EXPECT_FALSE(t.tree->Root(0)->IsSplit());
    CheckTree(*t.tree, *t.grid, t.log);
}

TEST(VoxelLODRefine, FocusWalksKeepTheTreeConsistentAndSettle)
{
    const std::shared_ptr<VoxelGrid> ground = MakeLODGround();
    for (uint32_t budget : {4u, 16u, 64u})
    {
        LODTerrain t(ground);
        std::mt19937 rng(budget);
        std::uniform_real_distribution<float> pos(-300.0f, 300.0f);
        fVector4 focus[2] = {fVector4(0.0f, 0.0f, 0.0f), fVector4(100.0f, 10.0f, -80.0f)};
        for (int step = 0; step < 60; ++step)
        {
            if (step % 10 == 0)
                focus[0] = fVector4(pos(rng), pos(rng) * 0.2f, pos(rng));  // a jump
            else
                focus[0] = fVector4(focus[0][0] + 7.0f, focus[0][1], focus[0][2] - 5.0f);
            const uint32_t before = t.log.newSurfaceIds;
            t.tree->Update(focus, step % 20 < 10 ? 2 : 1, budget);
            // A pass stops once its new meshable leaves reach the budget; the last node it touched
            // may add up to eight.
            EXPECT_LE(t.log.newSurfaceIds - before, budget + 7) << step;
            CheckTree(*t.tree, *t.grid, t.log);
            if (HasFatalFailure() || HasFailure())
                return;
        }
        int frames = 0;
        while (!t.tree->Settled() && frames < 200)
        {
            t.tree->Update(focus, 1, budget);
            ++frames;
        }
        EXPECT_TRUE(t.tree->Settled()) << budget;
        // Near the ground the walk reaches the 16-voxel leaves.
        int deepest = 0;
        for (uint32_t i = 0; i < t.tree->RootCount(); ++i)
            deepest = std::max(deepest, int(t.tree->Root(i)->depth));
        EXPECT_EQ(deepest, int(t.tree->LevelCount()) - 1);
        const uint32_t ids = t.log.newSurfaceIds;
        t.tree->Update(focus, 1, budget);
        EXPECT_EQ(t.log.newSurfaceIds, ids);
        CheckTree(*t.tree, *t.grid, t.log);
        t.tree->Release();
        EXPECT_TRUE(t.log.surface.empty());
        EXPECT_TRUE(t.log.transition.empty());
        EXPECT_EQ(t.log.errors, 0);
    }
}

// The park-sized terrain: 4x1x4 blocks of 512 (eight levels), ground with sculpted hills and a
// floating ball, a focus flying across it. The ball is written once for all three trees: before
// their first update a tree is one root leaf over the whole grid, which has detail with the ball
// as without it.
TEST(VoxelLODRefine, AFlightOverAParkSizedTerrainKeepsTheTreeConsistent)
{
    const std::shared_ptr<VoxelGrid> ground = MakeLODGround(4, 512);
    TerrainTest::WriteField(*ground, VoxelBox::Make(-40, 60, -40, 41, 141, 41), [](float x, float y, float z) {
        return std::sqrt(x * x + (y - 100.0f) * (y - 100.0f) + z * z) - 30.0f;
    });
    for (uint32_t budget : {4u, 16u, 64u})
    {
        LODTerrain t(ground);
        ASSERT_EQ(t.tree->LevelCount(), 8u);
        ASSERT_EQ(t.tree->RootCount(), 1u);
        t.tree->MarkRegionChanged(t.tree->Bounds());
        fVector4 focus(-900.0f, 40.0f, -700.0f);
        for (int step = 0; step < 30; ++step)
        {
            focus = step == 15 ? fVector4(0.0f, 100.0f, 0.0f)  // onto the ball
                               : fVector4(focus[0] + 60.0f, focus[1], focus[2] + 50.0f);
            const uint32_t before = t.log.newSurfaceIds;
            t.tree->Update(&focus, 1, budget);
            EXPECT_LE(t.log.newSurfaceIds - before, budget + 7) << step;
            CheckTree(*t.tree, *t.grid, t.log);
            if (HasFailure())
                return;
        }
        int frames = 0;
        while (!t.tree->Settled() && ++frames < 400)
            t.tree->Update(&focus, 1, budget);
        EXPECT_TRUE(t.tree->Settled()) << budget;
        CheckTree(*t.tree, *t.grid, t.log);
    }
}

TEST(VoxelLODRefine, SmallFocusMovesDoNotRefineAndAMetreDoes)
{
    LODTerrain t;
    fVector4 focus(0.0f, 0.0f, 0.0f);
    int frames = 0;
    do
        t.tree->Update(&focus, 1, 64);
    while (!t.tree->Settled() && ++frames < 100);
    ASSERT_TRUE(t.tree->Settled());
    // From here on every level would split at any distance: only a pass shows it.
    for (uint32_t i = 1; i < t.table.levelCount; ++i)
        t.table.split[i] = 3.4028235e38f;
    const uint32_t ids = t.log.newSurfaceIds;
    const fVector4 near(0.9f, 0.0f, 0.0f);
    t.tree->Update(&near, 1, 1000000);
    EXPECT_EQ(t.log.newSurfaceIds, ids);
    const fVector4 metre(1.0f, 0.0f, 0.0f);  // a metre from the stored origin, not from 0.9
    t.tree->Update(&metre, 1, 1000000);
    EXPECT_GT(t.log.newSurfaceIds, ids);
    CheckTree(*t.tree, *t.grid, t.log);
}

TEST(VoxelLODRefine, ASplitThePoolCannotServeLeavesTheNodeUnsplit)
{
    TerrainTest::RationedChunkParent parent(2);  // 128 nodes: the tree runs out well before it settles
    LODTerrain t(&parent);
    fVector4 focus(0.0f, 0.0f, 0.0f);
    for (int frame = 0; frame < 30; ++frame)
    {
        focus = fVector4(focus[0] + 11.0f, 0.0f, focus[2] + 3.0f);
        t.tree->Update(&focus, 1, 16);
        CheckTree(*t.tree, *t.grid, t.log);
        if (HasFailure())
            return;
    }
    EXPECT_LE(parent.chunksLeft, 0);
    t.tree->Release();
    EXPECT_TRUE(t.log.surface.empty());
    EXPECT_TRUE(t.log.transition.empty());
}

TEST(VoxelLODRefine, RootsThePoolCannotSupplyHoldNothing)
{
    TerrainTest::RationedChunkParent parent(0);
    LODTerrain t(&parent);
    ASSERT_EQ(t.tree->Root(0), nullptr);
    const fVector4 focus(0.0f, 0.0f, 0.0f);
    t.tree->Update(&focus, 1, 16);
    struct Count : VoxelLODLeafVisitor
    {
        int n = 0;
        void VisitLeaf(const VoxelBox&, uint8_t, int32_t, bool) override { ++n; }
    } visits;
    t.tree->VisitLeavesInRegion(visits, t.tree->Bounds());
    EXPECT_EQ(visits.n, 0);
    VoxelLODLeafFaces f{};
    EXPECT_FALSE(VoxelLODTree::FindLeafFaces(t.tree->Root(0), VoxelBox::Make(0, 0, 0, 1, 1, 1), f));
    EXPECT_TRUE(t.log.surface.empty());
    t.tree->Release();
}

// Extracts what the requests of a settled tree ask for and welds it: every edge inside the grid
// is used an even number of times, so levels meet without cracks. The grid's sides are open: an
// odd edge may lie on a min side, or within maxRim voxels of the last sample on a max side, where
// extraction clamps a coarse leaf's last cell to the last sample row and a level seam's surface
// and transition cells no longer meet. Returns how many odd edges those sides hold.
int ExpectSettledMeshesWeld(LODTerrain& t, const fVector4* focus, uint32_t focusCount, float maxRim)
{
    int frames = 0;
    do
        t.tree->Update(focus, focusCount, 64);
    while (!t.tree->Settled() && ++frames < 400);
    EXPECT_TRUE(t.tree->Settled());

    TerrainTest::WeldedMesh w;
    std::set<int> scales;
    struct Extract : VoxelLODLeafVisitor
    {
        const VoxelGrid* g;
        TerrainTest::WeldedMesh* w;
        std::set<int>* scales;
        // One output of each kind, emptied for every leaf.
        TerrainTest::MeshStore m{20000, 120000, 0};
        TerrainTest::MeshStore tm{20000, 120000, 0};
        void VisitLeaf(const VoxelBox& box, uint8_t mask, int32_t scale, bool hasSurface) override
        {
            if (!hasSurface)
                return;
            scales->insert(scale);
            const VoxelBox region = VoxelBox::Intersect(box, g->Bounds());
            m.Clear();
            g->ExtractSurface(TerrainTest::MeshTables(), m.out, region, uint32_t(scale));
            w->Add(m, true);
            if (mask)
            {
                tm.Clear();
                g->ExtractTransition(TerrainTest::MeshTables(), tm.out, region, uint32_t(scale), mask);
                w->Add(tm, true);
            }
        }
    } extract;
    extract.g = t.grid.get();
    extract.w = &w;
    extract.scales = &scales;
    t.tree->VisitLeavesInRegion(extract, t.tree->Bounds());
    EXPECT_GE(scales.size(), 3u);  // two level seams at least
    EXPECT_GT(w.triangles.size(), 1000u);

    // Uses of each undirected edge; the odd ones in edge order.
    TerrainTest::EdgeUses uses;
    for (const auto& tri : w.triangles)
        for (int k = 0; k < 3; ++k)
            uses.Add(tri[k], tri[(k + 1) % 3]);
    std::vector<std::pair<uint32_t, uint32_t>> oddEdges;
    for (const auto& [e, n] : uses.Counts())
        if (n % 2 != 0)
            oddEdges.push_back(e);
    const VoxelBox& b = t.grid->Bounds();
    int odd = 0;
    int rimEdges = 0;
    for (const auto& [from, to] : oddEdges)
    {
        const auto& p = w.points[from];
        const auto& q = w.points[to];
        bool onSide = false;
        for (int a = 0; a < 3; ++a)
        {
            const float lo = std::min(p[a], q[a]), hi = std::max(p[a], q[a]);
            onSide |= hi <= float(b.min[a]) || lo >= float(b.max[a]) - 1.0f - maxRim;
        }
        if (onSide)
            ++rimEdges;
        else if (++odd <= 10)
            ADD_FAILURE() << "odd edge (" << p[0] << ", " << p[1] << ", " << p[2] << ") - (" << q[0] << ", " << q[1]
                          << ", " << q[2] << ")";
    }
    EXPECT_EQ(odd, 0);
    return rimEdges;
}

TEST(VoxelLODRefine, MeshesOfASettledTreeWeldWithoutCracks)
{
    LODTerrain t;
    const fVector4 focus[2] = {fVector4(10.0f, 0.0f, -20.0f), fVector4(-150.0f, 5.0f, 160.0f)};
    EXPECT_GT(ExpectSettledMeshesWeld(t, focus, 2, 4.0f), 0);
}

TEST(VoxelLODRefine, MeshesOfASettledParkSizedTreeWeldWithoutCracks)
{
    LODTerrain t(nullptr, 4, 512);
    TerrainTest::WriteField(*t.grid, VoxelBox::Make(-40, 60, -40, 41, 141, 41), [](float x, float y, float z) {
        return std::sqrt(x * x + (y - 100.0f) * (y - 100.0f) + z * z) - 30.0f;
    });
    t.tree->MarkRegionChanged(t.tree->Bounds());
    const fVector4 focus[2] = {fVector4(0.0f, 100.0f, 0.0f), fVector4(-1000.0f, 10.0f, 900.0f)};
    // The seams that reach the +z side near x = -256 join leaves of scales 4 and 8.
    EXPECT_GT(ExpectSettledMeshesWeld(t, focus, 2, 8.0f), 0);
}

TEST(VoxelLODRefine, ALeafMarkedWhileSettledIsRequestedByTheNextFlush)
{
    LODTerrain t;
    fVector4 focus(0.0f, 0.0f, 0.0f);
    int frames = 0;
    do
        t.tree->Update(&focus, 1, 64);
    while (!t.tree->Settled() && ++frames < 100);
    VoxelLODLeafFaces f{};
    const VoxelBox probe = VoxelBox::Make(0, 0, 0, 1, 1, 1);
    ASSERT_TRUE(VoxelLODTree::FindLeafFaces(t.tree->Root(t.tree->RootCount() - 1), probe, f) ||
                VoxelLODTree::FindLeafFaces(t.tree->Root(0), probe, f));
    t.log.requestedSurface.clear();
    t.tree->MarkRegionChanged(probe);
    t.tree->Update(&focus, 1, 64);
    EXPECT_EQ(t.log.requestedSurface.size(), 1u);
    CheckTree(*t.tree, *t.grid, t.log);
}
} // namespace
} // namespace Game::Terrain
