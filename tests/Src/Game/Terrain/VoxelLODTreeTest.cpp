// LOD octree lattice, neighbour table, region marking, leaf queries and release.
#include "Src/Game/Terrain/VoxelLODTree.h"
#include "Src/Game/Terrain/VoxelTerrainMeshRequests.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace Game::Terrain
{
namespace
{
using TerrainTest::GridPtr;
using TerrainTest::MakeGrid;

// Records the requests and checks that every id is released once and only after it was given.
struct RecordingMeshes : VoxelTerrainMeshRequests
{
    int64_t nextId = 1;
    std::set<int64_t> liveSurface, liveTransition;
    int releaseErrors = 0;
    int64_t NewMeshId() override
    {
        liveSurface.insert(nextId);
        return nextId++;
    }
    void RequestSurface(int64_t, const VoxelBox&, int32_t) override {}
    void ReleaseMesh(int64_t id) override { releaseErrors += liveSurface.erase(id) == 1 ? 0 : 1; }
    int64_t NewTransitionMeshId() override
    {
        liveTransition.insert(nextId);
        return nextId++;
    }
    void RequestTransition(int64_t, const VoxelBox&, int32_t, uint8_t) override {}
    void ReleaseTransitionMesh(int64_t id) override { releaseErrors += liveTransition.erase(id) == 1 ? 0 : 1; }
};

struct RecordingListener : VoxelLODListener
{
    std::vector<VoxelBox> boxes;
    void OnLODMeshChanged(const VoxelBox& box, bool, bool) override { boxes.push_back(box); }
};

struct CollectLeaves : VoxelLODLeafVisitor
{
    std::vector<VoxelBox> boxes;
    void VisitLeaf(const VoxelBox& box, uint8_t, int32_t, bool) override { boxes.push_back(box); }
};

// Splits a leaf by hand into its present octants (the refinement does this in the game).
void SplitByHand(VoxelLODTree& t, VoxelLODNode& n)
{
    const int32_t half = (n.box.max[0] - n.box.min[0]) / 2;
    for (uint32_t i = 0; i < 8; ++i)
    {
        if ((n.absentMask >> i) & 1u)
            continue;
        VoxelBox b;
        const uint32_t bits[3] = {(i >> 2) & 1u, (i >> 1) & 1u, i & 1u};
        for (int a = 0; a < 3; ++a)
        {
            b.min[a] = n.box.min[a] + int32_t(bits[a]) * half;
            b.max[a] = b.min[a] + half;
        }
        n.children[i] = t.CreateNode(b, n.scale >> 1);
        ASSERT_NE(n.children[i], nullptr);
    }
    n.flags |= VoxelLODNode::kSplit;
}

TEST(VoxelLODTree, TheRootLatticeCoversTheGridFromItsGreatestExtent)
{
    struct Case
    {
        uint32_t nx, ny, nz, edge;
        uint32_t levels, rootEdge, roots[3];
        int32_t boundsMin[3];
    } cases[] = {
        {1, 1, 1, 256, 5, 256, {1, 1, 1}, {-128, -128, -128}},
        {4, 1, 4, 512, 8, 2048, {1, 1, 1}, {-1024, -1024, -1024}},
        {3, 1, 2, 64, 4, 128, {2, 1, 1}, {-128, -64, -64}},
    };
    for (const Case& c : cases)
    {
        GridPtr g = MakeGrid(c.nx, c.ny, c.nz, c.edge);
        ASSERT_TRUE(g);
        RecordingMeshes m;
        VoxelLODTree t(g.get(), &m, nullptr);
        EXPECT_EQ(t.LevelCount(), c.levels);
        EXPECT_EQ(t.RootEdge(), c.rootEdge);
        EXPECT_EQ(t.RootScale(), c.rootEdge / 16);
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_EQ(t.RootCounts(a), c.roots[a]) << a;
            EXPECT_EQ(t.Bounds().min[a], c.boundsMin[a]) << a;
            EXPECT_EQ(t.Bounds().max[a], int32_t(c.boundsMin[a] + c.roots[a] * c.rootEdge)) << a;
        }
        // Every root holds a surface id to extract, but no surface until marked.
        EXPECT_EQ(m.liveSurface.size(), t.RootCount());
        for (uint32_t i = 0; i < t.RootCount(); ++i)
        {
            const VoxelLODNode* r = t.Root(i);
            ASSERT_NE(r, nullptr);
            EXPECT_NE(r->surfaceId, -1);
            EXPECT_EQ(r->flags, VoxelLODNode::kChanged | VoxelLODNode::kSurfaceDirty);
        }
        t.Release();
        EXPECT_TRUE(m.liveSurface.empty());
        EXPECT_EQ(m.releaseErrors, 0);
    }
}

TEST(VoxelLODTree, TheNeighbourTableFindsEachChildsSameLevelNeighbour)
{
    GridPtr g = MakeGrid(1, 1, 1, 256);
    RecordingMeshes m;
    VoxelLODTree t(g.get(), &m, nullptr);
    EXPECT_EQ(t.NeighbourEntry(0, 1)[0], 1);
    EXPECT_EQ(t.NeighbourEntry(0, 1)[1], 4);
    EXPECT_EQ(t.NeighbourEntry(0, 4)[0], 0);
    EXPECT_EQ(t.NeighbourEntry(0, 4)[1], 4);
    // Geometrically: the parent sits at the origin of a lattice of edge 2, its neighbour for entry
    // s at the step of s; the named child of that node must be the child's neighbour in direction e.
    const int step[7][3] = {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t e = 0; e < 7; ++e)
        {
            const uint8_t* p = t.NeighbourEntry(k, e);
            ASSERT_LT(p[0], 7);
            ASSERT_LT(p[1], 8);
            for (int a = 0; a < 3; ++a)
            {
                const int bitK = int((k >> (2 - a)) & 1u), bitN = int((p[1] >> (2 - a)) & 1u);
                EXPECT_EQ(bitK + step[e][a], 2 * step[p[0]][a] + bitN) << k << " " << e << " axis " << a;
            }
        }
}

TEST(VoxelLODTree, OctantsOutsideTheGridAreAbsent)
{
    GridPtr g = MakeGrid(4, 1, 4, 512);
    RecordingMeshes m;
    VoxelLODTree t(g.get(), &m, nullptr);
    VoxelLODNode* root = t.Root(0);
    EXPECT_EQ(root->absentMask, 0);
    SplitByHand(t, *root);
    // The grid spans y -256..256: below a child of edge 1024 over y -1024..0 (midpoint -512)
    // only the upper-y octants reach it; over y 0..1024 (midpoint 512) only the lower ones.
    VoxelLODNode* child = root->children[0];
    EXPECT_EQ(child->absentMask, 0x33);
    VoxelLODNode* upper = root->children[2];  // y 0..1024, midpoint 512
    EXPECT_EQ(upper->absentMask, 0xcc);
    SplitByHand(t, *upper);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(upper->children[i] == nullptr, ((0xcc >> i) & 1u) != 0) << i;
}

TEST(VoxelLODTree, MarkingGivesAndTakesIdsAsLeavesGainAndLoseVoxels)
{
    GridPtr g = MakeGrid(1, 1, 1, 256);
    RecordingMeshes m;
    VoxelLODTree t(g.get(), &m, nullptr);
    VoxelLODNode* root = t.Root(0);
    // A leaf split: drop the root's id as the refinement would.
    m.ReleaseMesh(root->surfaceId);
    root->surfaceId = -1;
    root->flags = 0;
    SplitByHand(t, *root);
    VoxelLODNode* groundLeaf = root->children[0];  // lower octant of everything
    groundLeaf->transitionMask = 1;

    const VoxelBox ground = VoxelBox::Make(-100, -100, -100, -90, -90, -90);
    g->FillBox(ground, 0, -1, 0);
    t.MarkRegionChanged(VoxelBox::Make(-128, -128, -128, 128, 128, 128));
    EXPECT_TRUE(groundLeaf->HasSurface());
    EXPECT_NE(groundLeaf->surfaceId, -1);
    EXPECT_NE(groundLeaf->transitionId, -1);
    EXPECT_TRUE(groundLeaf->flags & VoxelLODNode::kSurfaceDirty);
    EXPECT_TRUE(groundLeaf->flags & VoxelLODNode::kTransitionDirty);
    for (uint32_t i = 1; i < 8; ++i)
    {
        EXPECT_FALSE(root->children[i]->HasSurface()) << i;
        EXPECT_EQ(root->children[i]->surfaceId, -1) << i;
    }

    // Cleaned dirty bits come back on a second change while the voxels stay.
    groundLeaf->flags &= uint8_t(~(VoxelLODNode::kSurfaceDirty | VoxelLODNode::kTransitionDirty));
    t.MarkRegionChanged(ground);
    EXPECT_TRUE(groundLeaf->flags & VoxelLODNode::kSurfaceDirty);
    EXPECT_TRUE(groundLeaf->flags & VoxelLODNode::kTransitionDirty);

    // The voxels go: both ids are given back and the flags cleared.
    g->FillBox(ground, 0, -1, 127);
    ASSERT_FALSE(g->HasDetailInRegion(VoxelBox::Make(-128, -128, -128, 0, 0, 0)));
    t.MarkRegionChanged(ground);
    EXPECT_FALSE(groundLeaf->HasSurface());
    EXPECT_EQ(groundLeaf->surfaceId, -1);
    EXPECT_EQ(groundLeaf->transitionId, -1);
    EXPECT_EQ(groundLeaf->flags & (VoxelLODNode::kSurfaceDirty | VoxelLODNode::kTransitionDirty), 0);
    EXPECT_TRUE(m.liveSurface.empty());
    EXPECT_TRUE(m.liveTransition.empty());
    EXPECT_EQ(m.releaseErrors, 0);

    // A region reaching past the tree is clipped to it.
    g->FillBox(ground, 0, -1, 0);
    t.MarkRegionChanged(VoxelBox::Make(-1000000, -1000000, -1000000, 1000000, 1000000, 1000000));
    EXPECT_TRUE(groundLeaf->HasSurface());
    t.Release();
    EXPECT_TRUE(m.liveSurface.empty());
    EXPECT_TRUE(m.liveTransition.empty());
    EXPECT_EQ(m.releaseErrors, 0);
}

TEST(VoxelLODTree, LeafVisitsAndLeafFacesFollowTheOctantDescent)
{
    GridPtr g = MakeGrid(1, 1, 1, 256);
    RecordingMeshes m;
    VoxelLODTree t(g.get(), &m, nullptr);
    VoxelLODNode* root = t.Root(0);
    SplitByHand(t, *root);
    SplitByHand(t, *root->children[7]);

    CollectLeaves all;
    t.VisitLeavesInRegion(all, t.Bounds());
    EXPECT_EQ(all.boxes.size(), 15u);
    CollectLeaves corner;
    t.VisitLeavesInRegion(corner, VoxelBox::Make(60, 60, 60, 70, 70, 70));
    ASSERT_EQ(corner.boxes.size(), 8u);  // the region holds the split child's midpoint
    EXPECT_EQ(corner.boxes[0].min[0], 0);
    EXPECT_EQ(corner.boxes[7].min[0], 64);

    VoxelLODNode* leaf = root->children[7]->children[0];  // 0..64 on every axis
    leaf->transitionMask = 0x3f;
    VoxelLODLeafFaces f{};
    ASSERT_TRUE(VoxelLODTree::FindLeafFaces(root, VoxelBox::Make(0, 16, 0, 16, 64, 64), f));
    EXPECT_EQ(f.faceMask, 0x01u | 0x04u | 0x10u | 0x20u);
    EXPECT_EQ(f.scale, 4);
    leaf->transitionMask = 0x01;
    ASSERT_TRUE(VoxelLODTree::FindLeafFaces(root, VoxelBox::Make(0, 16, 0, 16, 64, 64), f));
    EXPECT_EQ(f.faceMask, 0x01u);
    // Straddling two children, or empty: no leaf.
    EXPECT_FALSE(VoxelLODTree::FindLeafFaces(root, VoxelBox::Make(60, 0, 0, 70, 16, 16), f));
    EXPECT_FALSE(VoxelLODTree::FindLeafFaces(root, VoxelBox::Make(0, 0, 0, 0, 16, 16), f));
}

TEST(VoxelLODTree, ListenersHearClippedBoxesAndLeaveByEveryEntry)
{
    GridPtr g = MakeGrid(1, 1, 1, 256);
    RecordingMeshes m;
    VoxelLODTree t(g.get(), &m, nullptr);
    RecordingListener a, b;
    t.AddListener(&a);
    t.AddListener(&b);
    t.AddListener(&a);
    t.TellListeners(VoxelBox::Make(100, 100, 100, 200, 200, 200), true, false);
    ASSERT_EQ(a.boxes.size(), 2u);
    EXPECT_EQ(a.boxes[0].max[0], 128);
    t.TellListeners(VoxelBox::Make(128, 0, 0, 200, 16, 16), true, false);  // wholly outside
    EXPECT_EQ(a.boxes.size(), 2u);
    t.RemoveListener(&a);
    t.TellListeners(VoxelBox::Make(0, 0, 0, 16, 16, 16), true, true);
    EXPECT_EQ(a.boxes.size(), 2u);
    EXPECT_EQ(b.boxes.size(), 2u);
}
} // namespace
} // namespace Game::Terrain
