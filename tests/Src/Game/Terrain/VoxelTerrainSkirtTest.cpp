// The skirt around a voxel grid: its data quadtree (links, the fine band, coarse tiles), its LOD
// quadtree under focus walks, the tile and border meshes, the border strips' profiles, and what
// happens when the pools run dry.
#include "Src/Game/Terrain/VoxelGridBorderStrips.h"
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"
#include "Src/Game/Terrain/VoxelLODTree.h"
#include "Src/Game/Terrain/VoxelScratchMeshPool.h"
#include "Src/Game/Terrain/VoxelTerrainMeshRequests.h"
#include "Src/Game/Terrain/VoxelTerrainSkirt.h"
#include "tests/Src/Game/Terrain/MeshTestSupport.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace Game::Terrain
{
namespace
{
struct SkirtLog : VoxelTerrainSkirtRequests
{
    int64_t next = 1;
    std::set<int64_t> live;
    std::map<int64_t, std::pair<VoxelBox, int32_t>> tiles;  // requested this frame
    std::vector<std::pair<int64_t, uint32_t>> borders;      // requested this frame
    int errors = 0;
    int64_t NewSkirtMeshId() override
    {
        live.insert(next);
        return next++;
    }
    void RequestSkirtTile(int64_t id, const VoxelBox& box, int32_t scale) override
    {
        errors += live.count(id) ? 0 : 1;
        tiles[id] = {box, scale};
    }
    void RequestSkirtBorder(int64_t id, const VoxelGridBorderStrips*, uint32_t side) override
    {
        errors += live.count(id) ? 0 : 1;
        borders.push_back({id, side});
    }
    void ReleaseSkirtMesh(int64_t id) override { errors += live.erase(id) == 1 ? 0 : 1; }
    void NewFrame()
    {
        tiles.clear();
        borders.clear();
    }
};

struct HillSource : TerrainHeightSource
{
    uint64_t calls = 0;
    std::vector<std::pair<float, float>> first;
    void Sample(float x, float z, float& h, int32_t& attribute) override
    {
        if (first.size() < 40)
            first.push_back({x, z});
        ++calls;
        h = 20.0f * std::sin(x * 0.001f) * std::cos(z * 0.0013f);
        attribute = int32_t(x) ^ int32_t(z);
    }
};

// A grid of blocks x 1 x blocks blocks of the edge, centred on 0, with flat ground at y = 0.
std::shared_ptr<VoxelGrid> MakeSkirtGround(uint32_t blocks = 2, uint32_t edge = 512)
{
    std::shared_ptr<VoxelGrid> grid = TerrainTest::MakeGrid(blocks, 1, blocks, edge);
    const VoxelBox& b = grid->Bounds();
    grid->FillBox(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.max[0], 1, b.max[2]), 0, -1, 0);
    return grid;
}

// A terrain of 2x1x2 blocks of 512 (1024 voxels, centred on 0) with flat ground at y = 0, its
// LOD octree and border strips, and the 8192 skirt around it. The octree, strips and skirt only
// read the grid, so tests that build several terrains over the same ground may share it.
struct SkirtTerrain
{
    std::shared_ptr<VoxelGrid> grid;
    TerrainTest::NullMeshRequests meshes;
    VoxelLODDistanceTable table{64.0f, 128.0f, 32.0f, 10};
    std::unique_ptr<VoxelLODTree> tree;
    std::unique_ptr<VoxelGridBorderStrips> strips;
    SkirtLog log;
    HillSource heights;
    std::unique_ptr<VoxelTerrainSkirt> skirt;

    explicit SkirtTerrain(fParentAllocator* parent = nullptr, bool attach = true, uint32_t blocks = 2,
                          uint32_t edge = 512)
        : SkirtTerrain(MakeSkirtGround(blocks, edge), parent, attach)
    {
    }
    SkirtTerrain(std::shared_ptr<VoxelGrid> ground, fParentAllocator* parent, bool attach = true)
        : grid(std::move(ground))
    {
        tree = std::make_unique<VoxelLODTree>(grid.get(), &meshes, &table);
        tree->MarkRegionChanged(tree->Bounds());
        strips = std::make_unique<VoxelGridBorderStrips>(grid.get(), tree.get());
        skirt = std::make_unique<VoxelTerrainSkirt>(SkirtDesc{1, 1, 8192, -1024, 1024, 1.0f}, &log, &table, parent);
        if (attach)
        {
            skirt->AttachVoxelRegion(strips.get());
            skirt->AddBorderTiles(strips.get());
        }
        skirt->FillEmptyQuadrants();
        skirt->SampleHeights(heights);
    }
    ~SkirtTerrain()
    {
        skirt->DetachVoxelRegion(strips.get());
        skirt.reset();
    }
};

// The data leaf holding (x, z), with its box.
const SkirtDataNode* DataAt(const VoxelTerrainSkirt& s, int32_t x, int32_t z, VoxelBox* boxOut = nullptr)
{
    const VoxelBox& b = s.Bounds();
    if (x < b.min[0] || x >= b.max[0] || z < b.min[2] || z >= b.max[2])
        return nullptr;
    const uint32_t col = uint32_t(x - b.min[0]) / s.RootEdge(), row = uint32_t(z - b.min[2]) / s.RootEdge();
    const SkirtDataNode* n = s.DataRoot(col + s.Cols() * row);
    VoxelBox box = s.RootBox(col, row);
    while (n && n->kind == kSkirtInternal)
    {
        const int32_t q = 2 * (x >= box.min[0] + (box.max[0] - box.min[0]) / 2) + (z >= box.min[2] + (box.max[2] - box.min[2]) / 2);
        n = static_cast<const SkirtDataInternal*>(n)->children[q];
        box = VoxelBox::Quadrant(box, q);
    }
    if (boxOut)
        *boxOut = box;
    return n;
}

void ForEachLODLeaf(const VoxelTerrainSkirt& s, const std::function<void(const SkirtMeshTile&, const SkirtDataNode*)>& f)
{
    std::function<void(const SkirtLODNode*, const SkirtDataNode*)> visit = [&](const SkirtLODNode* n,
                                                                               const SkirtDataNode* d) {
        if (!n)
            return;
        if (!n->IsInternal())
        {
            f(*static_cast<const SkirtMeshTile*>(n), d);
            return;
        }
        ASSERT_TRUE(d && d->kind == kSkirtInternal) << "an LOD split pairs with an internal data node";
        for (int q = 0; q < 4; ++q)
        {
            ASSERT_NE(static_cast<const SkirtLODInternal*>(n)->children[q], nullptr);
            visit(static_cast<const SkirtLODInternal*>(n)->children[q], static_cast<const SkirtDataInternal*>(d)->children[q]);
        }
    };
    for (uint32_t i = 0; i < s.RootCount(); ++i)
        visit(s.LODRoot(i), s.DataRoot(i));
}

TEST(VoxelTerrainSkirt, DescriptionsThatCannotCarryTheGridAreRefused)
{
    const VoxelBox g256 = VoxelBox::Make(-128, -128, -128, 128, 128, 128);
    const VoxelBox g1024 = VoxelBox::Make(-512, -256, -512, 512, 256, 512);
    EXPECT_FALSE(VoxelTerrainSkirt::DescriptionFits({1, 1, 64, -256, 256, 1.0f}, g256));
    EXPECT_TRUE(VoxelTerrainSkirt::DescriptionFits({1, 1, 8192, -1024, 1024, 1.0f}, g1024));
    EXPECT_FALSE(VoxelTerrainSkirt::DescriptionFits({1, 1, 3000, -1024, 1024, 1.0f}, g1024));
    EXPECT_FALSE(VoxelTerrainSkirt::DescriptionFits({1, 1, 512, -1024, 1024, 1.0f}, g1024));  // area too small
    EXPECT_TRUE(VoxelTerrainSkirt::DescriptionFits({2, 2, 512, -1024, 1024, 1.0f}, g1024));
}

TEST(VoxelTerrainSkirt, TheDataQuadtreeLinksTheGridAndBandsItWithFineTiles)
{
    SkirtTerrain t;
    const VoxelTerrainSkirt& s = *t.skirt;
    EXPECT_EQ(s.LevelCount(), 9u);
    EXPECT_EQ(s.Bounds(), VoxelBox::Make(-4096, -1024, -4096, 4096, 1024, 4096));
    ASSERT_EQ(s.BorderSources().Count(), 1u);
    // The grid's area is linked, everywhere.
    for (int32_t x = -512; x < 512; x += 31)
        for (int32_t z = -512; z < 512; z += 37)
        {
            const SkirtDataNode* d = DataAt(s, x, z);
            ASSERT_TRUE(d && d->kind == kSkirtVoxelLink) << x << " " << z;
            EXPECT_EQ(static_cast<const SkirtVoxelLink*>(d)->source, s.BorderSources()[0]);
        }
    // The one-voxel band around it lies in 64-voxel tiles of step 2.
    for (int32_t a = -513; a <= 512; a += 5)
        for (const auto& p : {std::pair{-513, a}, std::pair{512, a}, std::pair{a, -513}, std::pair{a, 512}})
        {
            VoxelBox box;
            const SkirtDataNode* d = DataAt(s, p.first, p.second, &box);
            ASSERT_TRUE(d && d->kind == kSkirtHeightTile) << p.first << " " << p.second;
            EXPECT_EQ(static_cast<const SkirtHeightTile*>(d)->step, 2u);
            EXPECT_EQ(box.max[0] - box.min[0], 64);
        }
    // Every place is covered; tiles span their quadrant; the coarsest have step 64 (2048 voxels).
    uint32_t maxStep = 0;
    for (int32_t x = -4096; x < 4096; x += 61)
        for (int32_t z = -4096; z < 4096; z += 59)
        {
            VoxelBox box;
            const SkirtDataNode* d = DataAt(s, x, z, &box);
            ASSERT_NE(d, nullptr) << x << " " << z;
            if (d->kind == kSkirtHeightTile)
            {
                const uint32_t step = static_cast<const SkirtHeightTile*>(d)->step;
                EXPECT_EQ(uint32_t(box.max[0] - box.min[0]), 32 * step);
                maxStep = std::max(maxStep, step);
            }
        }
    EXPECT_EQ(maxStep, 64u);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(static_cast<const SkirtDataInternal*>(s.DataRoot(0))->children[q]->kind, kSkirtInternal);
    // Heights: one source call per sample, z outer and x inner; stored at 32 z + x.
    VoxelBox box;
    const SkirtHeightTile* tile = static_cast<const SkirtHeightTile*>(DataAt(s, 3000, 3000, &box));
    float h;
    int32_t attr;
    const uint64_t calls = t.heights.calls;
    t.heights.Sample(float(box.min[0] + 5 * 64), float(box.min[2] + 7 * 64), h, attr);
    EXPECT_EQ(tile->heights[7 * 32 + 5], h);
    EXPECT_EQ(tile->attributes[7 * 32 + 5], attr);
    EXPECT_EQ(t.heights.first[1].first - t.heights.first[0].first, t.heights.first[33].first - t.heights.first[32].first);
    EXPECT_EQ(t.heights.first[0].second, t.heights.first[31].second);
    EXPECT_NE(t.heights.first[0].second, t.heights.first[32].second);
    EXPECT_EQ(calls % 1024, 0u);

    // Detaching returns the links only: the grid's area is empty, the nodes above stay.
    t.skirt->DetachVoxelRegion(t.strips.get());
    EXPECT_EQ(s.BorderSources().Count(), 0u);
    EXPECT_EQ(static_cast<const SkirtDataInternal*>(s.DataRoot(0))->linkCount, 0u);
    EXPECT_EQ(DataAt(s, 0, 0), nullptr);
    const SkirtDataNode* band = DataAt(s, -513, 0);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->kind, kSkirtHeightTile);
    EXPECT_EQ(t.log.live.size(), 1u);  // the root tile's id; the four border ids went back
}

// After an update: ids live exactly for the current leaves and the source's sides; no leaf left
// dirty; a leaf splits only over internal data.
void CheckLOD(SkirtTerrain& t)
{
    std::set<int64_t> ids;
    ForEachLODLeaf(*t.skirt, [&](const SkirtMeshTile& leaf, const SkirtDataNode*) {
        EXPECT_EQ(leaf.flags, 0);
        EXPECT_TRUE(ids.insert(leaf.meshId).second);
        EXPECT_EQ(leaf.box.max[0] - leaf.box.min[0], 32 * leaf.scale);
    });
    for (SkirtBorderSource* src : t.skirt->BorderSources())
        for (int64_t id : src->borderMeshIds)
            ids.insert(id);
    EXPECT_EQ(ids, t.log.live);
    EXPECT_EQ(t.log.errors, 0);
}

TEST(VoxelTerrainSkirt, FocusWalksRequestEveryDirtyTileAndBorderSide)
{
    SkirtTerrain t;
    t.skirt->UpdateLOD(nullptr, 0);
    EXPECT_EQ(t.log.tiles.size(), 1u);  // the root, once
    ASSERT_EQ(t.log.borders.size(), 4u);
    CheckLOD(t);
    t.log.NewFrame();
    t.skirt->UpdateLOD(nullptr, 0);
    EXPECT_TRUE(t.log.tiles.empty());
    EXPECT_TRUE(t.log.borders.empty());

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> jump(-3000.0f, 3000.0f);
    fVector4 focus(-560.0f, 0.0f, 40.0f);
    int minScale = 1 << 20;
    for (int step = 0; step < 80; ++step)
    {
        focus = step % 16 == 15 ? fVector4(jump(rng), 0.0f, jump(rng)) : fVector4(focus[0] + 7.0f, 0.0f, focus[2] - 23.0f);
        std::map<int64_t, int32_t> before;
        ForEachLODLeaf(*t.skirt, [&](const SkirtMeshTile& l, const SkirtDataNode*) { before[l.meshId] = l.scale; });
        t.log.NewFrame();
        t.skirt->UpdateLOD(&focus, 1);
        CheckLOD(t);
        bool linkedTileMeshed = false;
        ForEachLODLeaf(*t.skirt, [&](const SkirtMeshTile& l, const SkirtDataNode* d) {
            minScale = std::min(minScale, l.scale);
            // A new leaf is requested in the frame it appears.
            if (!before.count(l.meshId))
            {
                EXPECT_TRUE(t.log.tiles.count(l.meshId)) << step;
            }
            if (t.log.tiles.count(l.meshId))
            {
                std::function<bool(const SkirtDataNode*)> hasLink = [&](const SkirtDataNode* n) {
                    if (!n)
                        return false;
                    if (n->kind == kSkirtVoxelLink)
                        return true;
                    if (n->kind != kSkirtInternal)
                        return false;
                    for (const SkirtDataNode* c : static_cast<const SkirtDataInternal*>(n)->children)
                        if (hasLink(c))
                            return true;
                    return false;
                };
                linkedTileMeshed |= hasLink(d);
            }
            // A leaf over a height tile is never split; one finer than its data cannot exist.
            if (d && d->kind == kSkirtHeightTile)
            {
                EXPECT_EQ(uint32_t(l.scale), static_cast<const SkirtHeightTile*>(d)->step);
            }
        });
        if (linkedTileMeshed)
        {
            EXPECT_EQ(t.log.borders.size(), 4u) << step;
        }
        if (HasFailure())
            return;
    }
    EXPECT_EQ(minScale, 2);  // next to the grid the walk reaches the step-2 band
    // The tree settles once the focus stops.
    int frames = 0;
    do
    {
        t.log.NewFrame();
        t.skirt->UpdateLOD(&focus, 1);
    } while ((!t.log.tiles.empty() || !t.log.borders.empty()) && ++frames < 40);
    EXPECT_LT(frames, 40);
    // Without focus everything merges back to the root.
    for (int i = 0; i < 40; ++i)
        t.skirt->UpdateLOD(nullptr, 0);
    EXPECT_FALSE(t.skirt->LODRoot(0)->IsInternal());
    CheckLOD(t);
}

// With only the root's quadrants (1, 1) and (1, 0) split, a change at quadrant (0, 0) re-meshes its
// edge and corner neighbours' touching leaves: the whole coarser leaf, the two of an edge
// neighbour, the one of a corner neighbour.
TEST(VoxelTerrainSkirt, AChangeReMeshesTheTouchingLeavesOfItsNeighbours)
{
    SkirtTerrain t;
    for (uint32_t level = 0; level < t.table.levelCount; ++level)
    {
        t.table.split[level] = level == 7 ? 1000.0f * 1000.0f : -1.0f;
        t.table.merge[level] = INFINITY;
    }
    t.table.split[8] = INFINITY;
    const fVector4 focus[2] = {fVector4(2048.0f, 0.0f, 2048.0f), fVector4(2048.0f, 0.0f, -2048.0f)};
    for (int i = 0; i < 6; ++i)
        t.skirt->UpdateLOD(focus, 2);
    const SkirtLODInternal* root = static_cast<const SkirtLODInternal*>(t.skirt->LODRoot(0));
    ASSERT_TRUE(root->IsInternal());
    ASSERT_FALSE(root->children[0]->IsInternal());
    ASSERT_FALSE(root->children[1]->IsInternal());
    ASSERT_TRUE(root->children[2]->IsInternal());
    ASSERT_TRUE(root->children[3]->IsInternal());
    auto dirty = [](const SkirtLODNode* n) { return (static_cast<const SkirtMeshTile*>(n)->flags & kSkirtMeshDirty) != 0; };
    auto grandchild = [&](int c, int g) { return static_cast<const SkirtLODInternal*>(root->children[c])->children[g]; };

    t.skirt->MarkNeighbourTiles(t.skirt->ChildNeighbourhood(t.skirt->RootNeighbourhood(0, 0), 0));
    EXPECT_FALSE(dirty(root->children[0]));
    EXPECT_TRUE(dirty(root->children[1]));  // (0, 1): a leaf
    EXPECT_TRUE(dirty(grandchild(2, 0)));   // (1, 0): its two children facing -x
    EXPECT_TRUE(dirty(grandchild(2, 1)));
    EXPECT_FALSE(dirty(grandchild(2, 2)));
    EXPECT_FALSE(dirty(grandchild(2, 3)));
    EXPECT_TRUE(dirty(grandchild(3, 0)));   // (1, 1): the one child at the corner
    for (int g = 1; g < 4; ++g)
        EXPECT_FALSE(dirty(grandchild(3, g))) << g;
}

struct WeldedSkirt
{
    TerrainTest::PositionIds ids;
    TerrainTest::EdgeUses edges;
    uint32_t Id(const VoxelScratchPosition& p) { return ids.Id({p.x, p.y, p.z}); }
    void Add(const VoxelScratchMesh& m)
    {
        for (uint64_t i = 0; i + 2 < m.indices.Count(); i += 3)
        {
            const uint32_t v[3] = {Id(m.positions[m.indices[i]]), Id(m.positions[m.indices[i + 1]]),
                                   Id(m.positions[m.indices[i + 2]])};
            for (int k = 0; k < 3; ++k)
                edges.Add(v[k], v[(k + 1) % 3]);
        }
    }
};

TEST(VoxelTerrainSkirt, AFullTileGivesTheWholeLattice)
{
    SkirtTerrain t(nullptr, false);
    VoxelScratchMeshPool pool;
    VoxelScratchMesh* mesh = pool.Acquire();
    ASSERT_NE(mesh, nullptr);
    t.skirt->ExtractTile(*mesh, t.skirt->RootBox(0, 0), 256);
    EXPECT_EQ(mesh->VertexCount(), 1024u);
    EXPECT_EQ(mesh->IndexCount(), 1922u * 3);
    // A requested box outside the lattice builds nothing.
    mesh->Reset();
    t.skirt->ExtractTile(*mesh, VoxelBox::Make(9000, 0, 0, 9100, 1, 100), 4);
    EXPECT_EQ(mesh->VertexCount(), 0u);
    mesh->Release();
}

TEST(VoxelTerrainSkirt, TileMeshesWeldWithoutCracksBesideTheRimAndTheHole)
{
    SkirtTerrain t;
    const fVector4 focus(-700.0f, 0.0f, 300.0f);
    for (int i = 0; i < 30; ++i)
        t.skirt->UpdateLOD(&focus, 1);
    VoxelScratchMeshPool pool;
    WeldedSkirt weld;
    uint32_t tiles = 0;
    ForEachLODLeaf(*t.skirt, [&](const SkirtMeshTile& leaf, const SkirtDataNode*) {
        VoxelScratchMesh* mesh = pool.Acquire();
        t.skirt->ExtractTile(*mesh, leaf.box, leaf.scale);
        weld.Add(*mesh);
        mesh->Release();
        ++tiles;
    });
    EXPECT_GT(tiles, 20u);
    int open = 0;
    for (const auto& [e, n] : weld.edges.Counts())
    {
        const auto& a = weld.ids.points[e.first];
        const auto& b = weld.ids.points[e.second];
        auto rim = [](const std::array<float, 3>& p) { return std::fmax(std::fabs(p[0]), std::fabs(p[2])) >= 4096.0f - 256.0f; };
        // The hole's rim lies one cell of the bordering tile's scale outside the grid: up to 32
        // voxels on the side far from the focus.
        auto hole = [](const std::array<float, 3>& p) { return std::fmax(std::fabs(p[0]), std::fabs(p[2])) <= 512.0f + 32.0f; };
        if (n == 2 || (rim(a) && rim(b)) || (hole(a) && hole(b)))
            continue;
        EXPECT_EQ(n, 2) << "edge (" << a[0] << ", " << a[2] << ") - (" << b[0] << ", " << b[2] << ")";
        if (++open > 40)
            break;
    }
}

TEST(VoxelTerrainSkirt, FlatGroundProfilesHoldOnePointPerCellAtHeightZero)
{
    SkirtTerrain t;
    const fVector4 focus(-512.0f, 0.0f, 0.0f);
    for (int i = 0; i < 30 && !t.tree->Settled(); ++i)
        t.tree->Update(&focus, 1, 64);
    for (uint32_t side = 0; side < 4; ++side)
        t.strips->UpdateSide(side);
    for (uint32_t side = 0; side < 4; ++side)
    {
        const auto& profile = t.strips->Profile(side);
        ASSERT_GT(profile.Count(), 16u) << side;
        EXPECT_EQ(t.strips->RangeFrom(side), 2147483647);
        for (uint64_t i = 0; i < profile.Count(); ++i)
        {
            EXPECT_EQ(profile[i].height, 0.0f);
            EXPECT_EQ(profile[i].normal, 127u | (254u << 8) | (127u << 16) | (127u << 24)) << side;
            if (i)
            {
                EXPECT_LT(profile[i - 1].along, profile[i].along);
            }
        }
        // Spacing follows the leaves' scales: side 0 runs past the focus at the finest leaves.
        if (side == 0)
        {
            bool unitSpacing = false;
            for (uint64_t i = 1; i < profile.Count(); ++i)
                unitSpacing |= profile[i].along - profile[i - 1].along == 1.0f;
            EXPECT_TRUE(unitSpacing);
        }
    }
    // The border meshes zip the profile to the skirt line just outside each side, here in the
    // step-2 band under focus points all around the grid.
    std::vector<fVector4> around;
    for (float a = -500.0f; a <= 500.0f; a += 100.0f)
        for (const auto& p : {std::pair{a, -520.0f}, std::pair{a, 520.0f}, std::pair{-520.0f, a}, std::pair{520.0f, a}})
            around.push_back(fVector4(p.first, 0.0f, p.second));
    int frames = 0;
    do
    {
        t.log.NewFrame();
        t.skirt->UpdateLOD(around.data(), uint32_t(around.size()));
    } while (!t.log.tiles.empty() && ++frames < 200);
    EXPECT_LT(frames, 200);  // a node waits a frame whenever a neighbour changed: settling takes a while
    VoxelScratchMeshPool pool;
    for (uint32_t side = 0; side < 4; ++side)
    {
        VoxelScratchMesh* mesh = pool.Acquire();
        t.skirt->ExtractBorder(*mesh, *t.strips, side);
        EXPECT_GT(mesh->IndexCount(), 0u) << side;
        // The skirt row lies on the band's first sample column outside the side.
        const uint64_t profileCount = t.strips->Profile(side).Count();
        uint64_t onBand = 0;
        for (uint64_t i = profileCount; i < mesh->VertexCount(); ++i)
        {
            const VoxelScratchPosition& p = mesh->positions[i];
            const float across = (side & 1) ? p.z : p.x;
            if (side < 2)
                EXPECT_LE(across, -513.0f) << side;
            else
                EXPECT_GE(across, 512.0f) << side;
            onBand += across == (side < 2 ? -514.0f : 512.0f);
        }
        EXPECT_EQ(onBand, mesh->VertexCount() - profileCount) << side;
        mesh->Release();
    }
    // A clean range leaves profile and sources alone.
    t.skirt->BorderSources()[0]->sideDirty[1] = 0;
    const uint64_t before = t.strips->Profile(1).Count();
    t.strips->UpdateSide(1);
    EXPECT_EQ(t.strips->Profile(1).Count(), before);
    EXPECT_EQ(t.skirt->BorderSources()[0]->sideDirty[1], 0);
    // Marking a box over side 1 dirties exactly its range there; the update flags the sources.
    t.strips->MarkDirty(VoxelBox::Make(-100, -10, -520, -60, 10, -500), 1);
    EXPECT_EQ(t.strips->RangeFrom(1), -100);
    EXPECT_EQ(t.strips->RangeTo(1), -60);
    t.strips->UpdateSide(1);
    EXPECT_EQ(t.strips->Profile(1).Count(), before);
    EXPECT_EQ(t.skirt->BorderSources()[0]->sideDirty[1], 1);
}

// Over hills, every column of a side's face at a leaf's spacing whose ends differ in sign has its
// profile point, and a column with one crossing has it between its ends.
TEST(VoxelTerrainSkirt, SideProfilesHoldEveryColumnCrossingAtTheLeafSpacing)
{
    SkirtTerrain t(nullptr, true, 2, 128);
    const VoxelBox& g = t.grid->Bounds();
    auto hills = [](float x, float y, float z) { return y - 6.0f * std::sin(x / 9.0f) * std::cos(z / 13.0f) - 2.0f; };
    TerrainTest::WriteField(*t.grid, VoxelBox::Make(g.min[0], -12, g.min[2], g.min[0] + 24, 12, g.max[2]), hills);
    TerrainTest::WriteField(*t.grid, VoxelBox::Make(g.max[0] - 24, -12, g.min[2], g.max[0], 12, g.max[2]), hills);
    TerrainTest::WriteField(*t.grid, VoxelBox::Make(g.min[0], -12, g.min[2], g.max[0], 12, g.min[2] + 24), hills);
    TerrainTest::WriteField(*t.grid, VoxelBox::Make(g.min[0], -12, g.max[2] - 24, g.max[0], 12, g.max[2]), hills);
    t.tree->MarkRegionChanged(t.tree->Bounds());
    const fVector4 focus(g.min[0] + 8.0f, 0.0f, g.min[2] + 40.0f);
    for (int i = 0; i < 60 && !t.tree->Settled(); ++i)
        t.tree->Update(&focus, 1, 64);
    ASSERT_TRUE(t.tree->Settled());
    for (uint32_t side = 0; side < 4; ++side)
        t.strips->UpdateSide(side);

    VoxelReadView view(*t.grid, g);
    auto value = [&](int32_t x, int32_t y, int32_t z) {
        const int32_t p[3] = {x, y, z};
        return view.ReadValue(p);
    };
    for (uint32_t side = 0; side < 4; ++side)
    {
        const VoxelFaceRecord& face = t.strips->Face(side);
        const auto& profile = t.strips->Profile(side);
        std::map<float, float> byAlong;
        for (const VoxelBorderProfilePoint& p : profile)
            byAlong[p.along] = p.height;
        ASSERT_EQ(byAlong.size(), profile.Count()) << "no two points share a coordinate";
        struct Leaves : VoxelLODLeafVisitor
        {
            std::vector<std::pair<VoxelBox, int32_t>> found;
            void VisitLeaf(const VoxelBox& b, uint8_t, int32_t scale, bool hasSurface) override
            {
                if (hasSurface)
                    found.push_back({b, scale});
            }
        } leaves;
        t.tree->VisitLeavesInRegion(leaves, g);
        int columns = 0;
        for (const auto& [box, a] : leaves.found)
        {
            if (!VoxelFaceRecord::TouchesBox(box, face))
                continue;
            const bool alongZ = (side & 1u) == 0;
            const int32_t fixed = alongZ ? face.origin[0] : face.origin[2];
            const int alongAxis = alongZ ? 2 : 0;
            for (int32_t p = box.min[alongAxis]; p < box.max[alongAxis]; p += a)
            {
                int crossings = 0;
                int32_t at = 0;
                for (int32_t y = box.min[1]; y + a < g.max[1] && y < box.max[1]; y += a)
                {
                    const int32_t x = alongZ ? fixed : p, z = alongZ ? p : fixed;
                    if ((value(x, y, z) > 0) != (value(x, y + a, z) > 0))
                    {
                        ++crossings;
                        at = y;
                    }
                }
                if (crossings == 0)
                    continue;
                ++columns;
                // p (1 - t) + p t need not be p exactly in floats.
                auto it = byAlong.lower_bound(float(p) - 1e-3f);
                if (it != byAlong.end() && it->first > float(p) + 1e-3f)
                    it = byAlong.end();
                ASSERT_NE(it, byAlong.end()) << "side " << side << " along " << p << " scale " << a;
                if (crossings == 1)
                {
                    EXPECT_GE(it->second, float(at)) << side << " " << p;
                    EXPECT_LE(it->second, float(at + a)) << side << " " << p;
                }
            }
        }
        EXPECT_GT(columns, 40) << side;
    }
}

// A height field that rises linearly in x interpolates exactly across tiles of any step: every
// tile vertex gets the same normal, except beside the grid, where one difference is missing.
TEST(VoxelTerrainSkirt, NormalsFollowTheHeightFieldAcrossTileSteps)
{
    struct Ramp : TerrainHeightSource
    {
        void Sample(float x, float, float& h, int32_t& attribute) override
        {
            h = 0.25f * x;
            attribute = 7;
        }
    } ramp;
    SkirtTerrain t;
    t.skirt->SampleHeights(ramp);
    const fVector4 focus(-560.0f, 0.0f, 0.0f);
    for (int i = 0; i < 40; ++i)
        t.skirt->UpdateLOD(&focus, 1);
    const float len = std::sqrt(0.25f * 0.25f + 1.0f);
    const uint32_t full = PackBorderNormal(-0.25f / len, 1.0f / len, 0.0f, -1.0f);
    const float lenHalf = std::sqrt(0.125f * 0.125f + 1.0f);
    const uint32_t half = PackBorderNormal(-0.125f / lenHalf, 1.0f / lenHalf, 0.0f, -1.0f);
    VoxelScratchMeshPool pool;
    uint64_t vertices = 0, halves = 0;
    ForEachLODLeaf(*t.skirt, [&](const SkirtMeshTile& leaf, const SkirtDataNode*) {
        VoxelScratchMesh* mesh = pool.Acquire();
        t.skirt->ExtractTile(*mesh, leaf.box, leaf.scale);
        for (uint64_t i = 0; i < mesh->VertexCount(); ++i)
        {
            const VoxelScratchPosition& p = mesh->positions[i];
            EXPECT_EQ(p.y, 0.25f * p.x);
            EXPECT_EQ(int32_t(mesh->attributes[i]), 7);
            // A height beside a link has no far corners to interpolate with: two samples deep.
            const bool besideGrid = std::fmax(std::fabs(p.x), std::fabs(p.z)) <= 512.0f + 3.0f * float(leaf.scale);
            const bool rim = std::fmax(std::fabs(p.x), std::fabs(p.z)) >= 4096.0f - 2.0f * float(leaf.scale);
            if (!besideGrid && !rim)
            {
                EXPECT_EQ(mesh->normals[i], full) << p.x << " " << p.z;
            }
            halves += mesh->normals[i] == half;
            ++vertices;
        }
        mesh->Release();
    });
    EXPECT_GT(vertices, 10000u);
    EXPECT_GT(halves, 0u);  // beside the grid, where one side's heights are links
}

TEST(VoxelTerrainSkirt, PoolsThatRunDryLeaveNullSlotsThatHoldNothing)
{
    const std::shared_ptr<VoxelGrid> ground = MakeSkirtGround();
    for (int chunks : {0, 1, 2, 3, 4, 6, 8, 10, 11})
    {
        TerrainTest::RationedChunkParent parent(chunks);
        SkirtTerrain t(ground, &parent);
        // Focus all around the grid: more LOD leaves than one chunk holds.
        std::vector<fVector4> around;
        for (float a = -500.0f; a <= 500.0f; a += 250.0f)
            for (const auto& p : {std::pair{a, -520.0f}, std::pair{a, 520.0f}, std::pair{-520.0f, a}, std::pair{520.0f, a}})
                around.push_back(fVector4(p.first, 0.0f, p.second));
        for (int i = 0; i < 30; ++i)
        {
            t.log.NewFrame();
            t.skirt->UpdateLOD(around.data(), uint32_t(around.size()));
            CheckLOD(t);
        }
        VoxelScratchMeshPool pool;
        ForEachLODLeaf(*t.skirt, [&](const SkirtMeshTile& leaf, const SkirtDataNode*) {
            VoxelScratchMesh* mesh = pool.Acquire();
            t.skirt->ExtractTile(*mesh, leaf.box, leaf.scale);
            mesh->Release();
        });
        for (int i = 0; i < 12; ++i)
            t.skirt->UpdateLOD(nullptr, 0);
        CheckLOD(t);
        if (HasFailure())
            return;
    }
}
// The LOD pools keep the chunks they have and get no more: a split whose leaves cannot all be had
// gives back what it took and leaves its leaf as it was.
TEST(VoxelTerrainSkirt, ASplitThePoolsCannotServeLeavesTheLeafUnsplit)
{
    struct GatedParent : fParentAllocator
    {
        bool open = true;
        void* Alloc(size_t size) override { return open ? fParentAllocator::Alloc(size) : nullptr; }
        void* AllocAligned(size_t alignment, size_t size) override
        {
            return open ? fParentAllocator::AllocAligned(alignment, size) : nullptr;
        }
    } parent;
    SkirtTerrain t(&parent);
    std::vector<fVector4> around;
    for (float a = -500.0f; a <= 500.0f; a += 100.0f)
        for (const auto& p : {std::pair{a, -520.0f}, std::pair{a, 520.0f}, std::pair{-520.0f, a}, std::pair{520.0f, a}})
            around.push_back(fVector4(p.first, 0.0f, p.second));
    t.skirt->UpdateLOD(around.data(), uint32_t(around.size()));
    parent.open = false;
    size_t most = 0;
    for (int i = 0; i < 60; ++i)
    {
        t.log.NewFrame();
        t.skirt->UpdateLOD(around.data(), uint32_t(around.size()));
        CheckLOD(t);
        size_t leaves = 0;
        ForEachLODLeaf(*t.skirt, [&](const SkirtMeshTile&, const SkirtDataNode*) { ++leaves; });
        most = std::max(most, leaves);
        if (HasFailure())
            return;
    }
    EXPECT_LE(most, 128u);  // one chunk of leaves
    EXPECT_GT(most, 100u);
    for (int i = 0; i < 40; ++i)
        t.skirt->UpdateLOD(nullptr, 0);
    EXPECT_FALSE(t.skirt->LODRoot(0)->IsInternal());
    CheckLOD(t);
    parent.open = true;
}
} // namespace
} // namespace Game::Terrain
