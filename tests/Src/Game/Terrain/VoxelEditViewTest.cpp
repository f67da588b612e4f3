// Views and edits: view shapes, sample and attribute writes with their neighbourhood completion,
// sparsification on close and the listeners' regions, and random brush strokes against a dense
// copy of the values.
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace Game::Terrain;
using namespace TerrainTest;

namespace
{
constexpr uint64_t kDefaultAttributes = 0x0000002A00000007ull;  // A 7, B 42

VoxelBox CubeAround(int32_t x, int32_t y, int32_t z, int32_t extent)
{
    return VoxelBox::Make(x, y, z, x + extent, y + extent, z + extent);
}
} // namespace

TEST(VoxelGridView, ReadViewNodeEdgesFollowTheLargestExtent)
{
    GridPtr g = MakeGrid(1, 1, 1, 64);
    struct Case
    {
        int32_t extent;
        int32_t edge;
    } cases[] = {{1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {32, 32}, {33, 64}};
    for (const Case& c : cases)
    {
        VoxelReadView v(*g, CubeAround(1, 1, 1, c.extent));
        EXPECT_EQ(v.blockEdge, c.extent >= 64 ? 64 : c.edge) << c.extent;
    }
    VoxelReadView whole(*g, VoxelBox::Make(0, 0, 0, 64, 1, 1));
    EXPECT_EQ(whole.blocks, g->Blocks());
    EXPECT_EQ(whole.blockEdge, 64);
}

TEST(VoxelGridView, AbsentNodesOfAReadViewRecordTheirFill)
{
    GridPtr g = MakeGrid(1, 1, 1, 32);
    // Ground below y = 0 by the root's children: octants with the y bit clear get fill 0.
    VoxelOctreeNode* root = g->Blocks()[0];
    for (uint32_t i = 0; i < 8; ++i)
        ASSERT_TRUE(g->NewChild(root, i, (i & 2) ? 1 : 0));
    VoxelReadView v(*g, VoxelBox::Make(2, -2, 2, 5, 1, 5));
    EXPECT_EQ(v.blockEdge, 4);
    ASSERT_EQ(v.blockCount, 8u);
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(v.inlineNodes[i], nullptr);
        const bool upper = (i / 2) % 2 == 1;  // y index of the lattice
        EXPECT_EQ((v.absentMask >> i) & 1, upper ? 1 : 0) << i;
    }
    const int32_t below[3] = {3, -1, 3}, above[3] = {3, 0, 3};
    EXPECT_EQ(v.ReadValue(below), -127);
    EXPECT_EQ(v.ReadValue(above), 127);
    VoxelSample s;
    EXPECT_FALSE(v.SampleVoxel(below, s));
}

TEST(VoxelEditView, EditViewShapes)
{
    GridPtr g = MakeGrid(1, 1, 1, 32);
    {
        // Over absent nodes: the whole grid, so that writes can create nodes.
        VoxelEditView e(*g, CubeAround(1, 1, 1, 3), 0);
        EXPECT_EQ(e.blocks, g->Blocks());
    }
    const int32_t p[3] = {2, 2, 2};
    ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{100, 0, 0, -1}));
    for (int32_t x = 0; x < 16; ++x)
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t z = 0; z < 16; ++z)
            {
                const int32_t q[3] = {x, y, z};
                ASSERT_TRUE(g->SetCell(q, VoxelLeafCell{100, 0, 0, -1}));
            }
    VoxelEditView e(*g, CubeAround(1, 1, 1, 3), 0);
    EXPECT_EQ(e.blockEdge, 8);  // extent 3 + 2
    EXPECT_TRUE(e.CoversSubtrees());
}

TEST(VoxelEditView, ASideChangeInANewGridStoresTheWholeNeighbourhood)
{
    GridPtr g = MakeGrid(1, 1, 1, 16);
    const int32_t p[3] = {3, -2, 5};
    VoxelSample old = 0;
    {
        VoxelEditView e(*g, CubeAround(3, -2, 5, 1), kDefaultAttributes);
        ASSERT_TRUE(e.WriteSample(p, -50, &old));
        EXPECT_EQ(old, 127);
        EXPECT_EQ(e.changeFlags, 1u);
        EXPECT_EQ(CountLeaves(*g), 27u);
        ForEachStoredLeaf(*g, [&](const VoxelLeafCell& l, int32_t x, int32_t y, int32_t z) {
            const bool written = x == p[0] && y == p[1] && z == p[2];
            EXPECT_LE(std::abs(x - p[0]), 1);
            EXPECT_EQ(l.sample, written ? -50 : 127);
            EXPECT_EQ(l.Attributes(), written ? kVoxelWriteAttributes : kDefaultAttributes);
        });
    }
    // Every leaf of the 27 is a corner of one of the eight surface cells around p.
    EXPECT_EQ(CountLeaves(*g), 27u);
}

// A side change whose neighbourhood the leaf pool cannot complete is not written: left alone, the
// close would fold its sign into its node's fill and flip the voxels around it that were never
// written.
TEST(VoxelEditView, ASideChangeThePoolCannotCompleteIsUndoneAndFails)
{
    // The grid's own blocks, one chunk of nodes and one of leaves (16384), then nothing.
    RationedChunkParent parent(4);
    GridPtr g(VoxelGrid::Create(VoxelGridDesc{1, 1, 1, 32, 1.0f}, &Table(), &parent));
    ASSERT_TRUE(g);
    const VoxelBox& b = g->Bounds();
    const int32_t p[3] = {b.min[0] + 29, b.min[1] + 29, b.min[2] + 29};
    {
        VoxelEditView e(*g, b, kDefaultAttributes);
        // Writes that stay on one side take one leaf each, far from p: all but one leaf goes.
        uint32_t taken = 0;
        for (int32_t x = b.min[0]; x < b.min[0] + 26 && taken + 1 < VoxelNodePools::kBlocksPerChunk; ++x)
            for (int32_t y = b.min[1]; y < b.max[1] && taken + 1 < VoxelNodePools::kBlocksPerChunk; ++y)
                for (int32_t z = b.min[2]; z < b.max[2] && taken + 1 < VoxelNodePools::kBlocksPerChunk; ++z)
                {
                    const int32_t q[3] = {x, y, z};
                    ASSERT_TRUE(e.WriteSample(q, 100)) << taken;
                    ++taken;
                }
        ASSERT_EQ(taken + 1, VoxelNodePools::kBlocksPerChunk);
        VoxelSample old = 0;
        EXPECT_FALSE(e.WriteSample(p, -50, &old));
        EXPECT_EQ(g->ReadSample(p), 127);
    }
    for (int32_t dx = -2; dx <= 2; ++dx)
        for (int32_t dy = -2; dy <= 2; ++dy)
            for (int32_t dz = -2; dz <= 2; ++dz)
            {
                const int32_t q[3] = {p[0] + dx, p[1] + dy, p[2] + dz};
                EXPECT_EQ(g->ReadSample(q), 127) << dx << " " << dy << " " << dz;
            }
    g.reset();  // the pools give their chunks back to the parent
}

TEST(VoxelEditView, AWriteOnOneSideStoresOneLeafThatTheCloseDrops)
{
    GridPtr g = MakeGrid(1, 1, 1, 16);
    RecordingListener listener;
    g->AddListener(&listener);
    const int32_t p[3] = {0, 0, 0};
    {
        VoxelEditView e(*g, CubeAround(0, 0, 0, 1), kDefaultAttributes);
        VoxelSample old;
        ASSERT_TRUE(e.WriteSample(p, 100, &old));
        EXPECT_EQ(old, 127);
        EXPECT_EQ(CountLeaves(*g), 1u);
    }
    EXPECT_EQ(CountLeaves(*g), 0u);
    EXPECT_FALSE(g->Blocks()[0]->HasChildren());
    EXPECT_EQ(g->ReadSample(p), 127);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].box, VoxelBox::Make(-1, -1, -1, 2, 2, 2));
    EXPECT_EQ(listener.calls[0].flags, 1u);
}

TEST(VoxelEditView, WritingTheSameValueStillSparsifiesAndNotifies)
{
    GridPtr g = MakeGrid(1, 1, 1, 16);
    RecordingListener listener;
    g->AddListener(&listener);
    const int32_t p[3] = {2, 2, 2};
    {
        VoxelEditView e(*g, CubeAround(2, 2, 2, 1), 0);
        e.WriteSample(p, 127);
        EXPECT_EQ(e.changeFlags, 1u);
    }
    EXPECT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(CountLeaves(*g), 0u);
}

TEST(VoxelEditView, AttributeWritesNeedAStoredLeafAndDoNotSparsify)
{
    GridPtr g = MakeGrid(1, 1, 1, 16);
    RecordingListener listener;
    g->AddListener(&listener);
    const int32_t p[3] = {1, 1, 1};
    {
        VoxelEditView e(*g, CubeAround(1, 1, 1, 1), 0);
        EXPECT_FALSE(e.WriteCellAttributes(p, 3, 4));
        EXPECT_EQ(e.changeFlags, 0u);
    }
    EXPECT_TRUE(listener.calls.empty());  // nothing written: nobody told

    // A lone leaf (not on a surface cell) survives an attribute-only edit.
    ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{90, 0, 1, 2}));
    {
        VoxelEditView e(*g, CubeAround(1, 1, 1, 1), 0);
        uint64_t old = 0;
        ASSERT_TRUE(e.WriteCellAttributes(p, 0xABCD, -5, &old));
        EXPECT_EQ(old, (uint64_t(2) << 32) | 1u);
    }
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].flags, 2u);
    EXPECT_EQ(CountLeaves(*g), 1u);
    VoxelReadView v(*g, g->Bounds());
    uint16_t a;
    int32_t b;
    ASSERT_TRUE(v.ReadCellAttributes(p, a, b));
    EXPECT_EQ(a, 0xABCD);
    EXPECT_EQ(b, -5);
}

TEST(VoxelEditView, ARegionAtTheGridsEdgeNotifiesAClampedBox)
{
    GridPtr g = MakeGrid(1, 1, 1, 16);
    RecordingListener listener;
    g->AddListener(&listener);
    RecordingListener other;
    g->AddListener(&other);
    g->RemoveListener(&other);
    {
        VoxelEditView e(*g, VoxelBox::Make(-8, 6, -8, -6, 8, -6), 0);
        const int32_t p[3] = {-8, 7, -8};
        e.WriteSample(p, -3);
    }
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].box, VoxelBox::Make(-8, 5, -8, -5, 8, -5));
    EXPECT_TRUE(other.calls.empty());
}

namespace
{
// Checks every value against the dense copy, that each leaf inside the grown region is a corner of
// a surface cell, and that no mark is left.
void ExpectConsistent(const VoxelGrid& g, const DenseGrid& dense, const VoxelBox& grown, const char* what)
{
    const DenseGrid now = DenseCopy(g);
    size_t mismatches = 0;
    for (size_t i = 0; i < now.values.size(); ++i)
        mismatches += now.values[i] != dense.values[i];
    EXPECT_EQ(mismatches, 0u) << what;
    VoxelReadView whole(g, g.Bounds());
    size_t loose = 0, marked = 0;
    ForEachStoredLeaf(g, [&](const VoxelLeafCell& l, int32_t x, int32_t y, int32_t z) {
        marked += l.mark != 0;
        const int32_t p[3] = {x, y, z};
        if (grown.Contains(p) && !OnSurfaceCell(g, whole, x, y, z))
            ++loose;
    });
    EXPECT_EQ(loose, 0u) << what;
    EXPECT_EQ(marked, 0u) << what;
}

int8_t SphereSample(float distance, float radius)
{
    const float s = std::nearbyint((distance - radius) * 63.5f);
    return int8_t(s > 127.0f ? 127 : (s < -127.0f ? -127 : s));
}
} // namespace

TEST(VoxelEditView, RandomBrushStrokesAgreeWithADenseArray)
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    RecordingListener listener;
    g->AddListener(&listener);
    DenseGrid dense(g->Bounds());
    const VoxelBox bounds = g->Bounds();
    std::mt19937 rng(1234);
    auto uniform = [&](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo)); };

    for (int step = 0; step < 160; ++step)
    {
        const int kind = step < 40 ? 0 : int(rng() % 4);  // raise first, so there is ground to work on
        const int32_t c[3] = {uniform(bounds.min[0] - 2, bounds.max[0] + 2), uniform(bounds.min[1] - 1, bounds.max[1] + 1),
                              uniform(bounds.min[2] - 2, bounds.max[2] + 2)};
        const int32_t r = kind == 2 ? 1 : uniform(1, 6);
        const VoxelBox region = VoxelBox::Make(c[0] - r, c[1] - r, c[2] - r, c[0] + r + 1, c[1] + r + 1, c[2] + r + 1);
        const VoxelBox writable = VoxelBox::Intersect(region, bounds);
        uint32_t expectedFlags = 0;
        listener.calls.clear();
        {
            VoxelEditView e(*g, region, VoxelPackAttributes(uint16_t(rng()), int32_t(rng())));
            for (int32_t z = writable.min[2]; z < writable.max[2]; ++z)
                for (int32_t y = writable.min[1]; y < writable.max[1]; ++y)
                    for (int32_t x = writable.min[0]; x < writable.max[0]; ++x)
                    {
                        const int32_t p[3] = {x, y, z};
                        const VoxelSample old = e.ReadValue(p);
                        ASSERT_EQ(old, dense.At(x, y, z));
                        int8_t next = old;
                        if (kind == 0 || kind == 1)
                        {
                            const float d = std::sqrt(float((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) +
                                                            (z - c[2]) * (z - c[2])));
                            const int8_t s = SphereSample(d, float(r));
                            next = kind == 0 ? (s < old ? s : old) : (-s > old ? int8_t(-s) : old);
                            if (next == old)
                                continue;
                        }
                        else if (kind == 2)
                            next = int8_t(int(rng() % 255) - 127);
                        else
                        {
                            uint16_t a;
                            int32_t b;
                            const bool stored = e.ReadCellAttributes(p, a, b);
                            EXPECT_EQ(e.WriteCellAttributes(p, uint16_t(x), int32_t(z)), stored);
                            if (stored)
                                expectedFlags |= 2;
                            continue;
                        }
                        VoxelSample reported;
                        ASSERT_TRUE(e.WriteSample(p, next, &reported));
                        ASSERT_EQ(reported, old);
                        dense.At(x, y, z) = next;
                        expectedFlags |= 1;
                    }
            EXPECT_EQ(e.changeFlags, expectedFlags);
        }
        const VoxelBox grown = VoxelBox::Intersect(region.Grown(1), bounds);
        if (expectedFlags == 0 || grown.IsEmpty())
            EXPECT_TRUE(listener.calls.empty());
        else
        {
            ASSERT_EQ(listener.calls.size(), 1u);
            EXPECT_EQ(listener.calls[0].box, grown);
            EXPECT_EQ(listener.calls[0].flags, expectedFlags);
        }
        if (expectedFlags & 1)
            DenseSparsify(dense, grown);
        if (expectedFlags & 1)
            ExpectConsistent(*g, dense, grown, "after a stroke");
        if (HasFatalFailure() || HasFailure())
            FAIL() << "step " << step << " kind " << kind;
    }
}

// Views start their descents from the nodes of earlier ones (the last pair, size-8 node, absent
// cube and path); reads in any order, and writes between them, must give what a descent from the
// block roots gives.
TEST(VoxelGridView, ReadsAndWritesInAnyOrderAgreeWithTheGridsOwnDescent)
{
    GridPtr g = MakeGrid(2, 2, 2, 32);
    SculptRandomly(*g, 41, 50, 6);
    ScatterFillIslands(*g, 41, 100);
    const VoxelBox& b = g->Bounds();
    std::mt19937 rng(41);
    auto point = [&](int32_t out[3], const int32_t* near, int32_t step) {
        for (int k = 0; k < 3; ++k)
        {
            int32_t v = near ? near[k] + int32_t(rng() % uint32_t(2 * step + 1)) - step
                             : b.min[k] + int32_t(rng() % uint32_t(b.max[k] - b.min[k]));
            out[k] = v < b.min[k] ? b.min[k] : (v >= b.max[k] ? b.max[k] - 1 : v);
        }
    };
    auto leafOf = [&](const int32_t p[3]) -> const VoxelLeafCell* {
        const VoxelOctreeNode* pair = g->FindNode(p, 2);
        return pair && pair->size == 2 ? pair->leaf[4 * ((p[0] - b.min[0]) & 1) + 2 * ((p[1] - b.min[1]) & 1) + ((p[2] - b.min[2]) & 1)]
                                       : nullptr;
    };
    for (int round = 0; round < 40; ++round)
    {
        // Random jumps, short steps and long steps mixed, through a whole-grid view and a view of
        // a small region's nodes.
        int32_t p[3];
        point(p, nullptr, 0);
        const VoxelBox small = VoxelBox::Make(p[0], p[1], p[2], p[0] + 5, p[1] + 5, p[2] + 5);
        VoxelReadView whole(*g, b), own(*g, VoxelBox::Intersect(small, b));
        for (int i = 0; i < 400; ++i)
        {
            const int kind = int(rng() % 4);
            int32_t q[3];
            point(q, kind == 0 ? nullptr : p, kind == 1 ? 1 : (kind == 2 ? 9 : 40));
            for (int k = 0; k < 3; ++k)
                p[k] = q[k];
            VoxelSample s;
            ASSERT_EQ(whole.ReadValue(p), g->ReadSample(p));
            ASSERT_EQ(whole.SampleVoxel(p, s), leafOf(p) != nullptr);
            if (own.InCoveredBox(p))
            {
                ASSERT_EQ(own.ReadValue(p), g->ReadSample(p));
                ASSERT_EQ(own.SampleVoxel(p, s), leafOf(p) != nullptr);
            }
        }
        // Writes at random points of an edit view's region between reads anywhere in it.
        const VoxelBox region = VoxelBox::Intersect(VoxelBox::Make(p[0] - 6, p[1] - 6, p[2] - 6, p[0] + 7, p[1] + 7, p[2] + 7), b);
        std::vector<VoxelSample> model;
        for (int32_t z = region.min[2]; z < region.max[2]; ++z)
            for (int32_t y = region.min[1]; y < region.max[1]; ++y)
                for (int32_t x = region.min[0]; x < region.max[0]; ++x)
                {
                    const int32_t v[3] = {x, y, z};
                    model.push_back(g->ReadSample(v));
                }
        auto at = [&](const int32_t v[3]) -> VoxelSample& {
            return model[size_t(v[0] - region.min[0]) +
                         size_t(region.max[0] - region.min[0]) *
                             (size_t(v[1] - region.min[1]) + size_t(region.max[1] - region.min[1]) * size_t(v[2] - region.min[2]))];
        };
        VoxelEditView e(*g, region, 0);
        for (int i = 0; i < 300; ++i)
        {
            int32_t v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = region.min[k] + int32_t(rng() % uint32_t(region.max[k] - region.min[k]));
            ASSERT_EQ(e.ReadValue(v), at(v));
            if (rng() % 2)
            {
                const VoxelSample next = VoxelSample(int32_t(rng() % 255u) - 127);
                VoxelSample old;
                ASSERT_TRUE(e.WriteSample(v, next, &old));
                ASSERT_EQ(old, at(v));
                at(v) = next;
            }
        }
        for (int32_t z = region.min[2]; z < region.max[2]; ++z)
            for (int32_t y = region.min[1]; y < region.max[1]; ++y)
                for (int32_t x = region.min[0]; x < region.max[0]; ++x)
                {
                    const int32_t v[3] = {x, y, z};
                    ASSERT_EQ(g->ReadSample(v), at(v));
                }
    }
}

// Read views of small regions decode the cubes their rows keep entering; every read must answer
// as the tree does, in scans along each axis, over sculpted ground and fill islands. Edit views
// scanned the same way between writes read what they wrote.
TEST(VoxelGridView, DecodedCubesReadAsTheTreeAcrossScansAndWrites)
{
    GridPtr g = MakeGrid(2, 1, 2, 64);
    SculptRandomly(*g, 77, 60, 7);
    ScatterFillIslands(*g, 77, 150);
    const VoxelBox& b = g->Bounds();
    std::mt19937 rng(77);
    auto randomBox = [&](int32_t lo, int32_t hi) {
        int32_t mn[3], mx[3];
        for (int k = 0; k < 3; ++k)
        {
            const int32_t extent = lo + int32_t(rng() % uint32_t(hi - lo + 1));
            // Some boxes stick out of the grid: views clamp to the bounds.
            mn[k] = b.min[k] - 3 + int32_t(rng() % uint32_t(b.max[k] - b.min[k] - extent + 6));
            mx[k] = mn[k] + extent;
        }
        return VoxelBox::Intersect(VoxelBox::Make(mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]), b);
    };
    // Rows along each axis in turn, so that every axis is the inner one somewhere.
    auto scan = [&](const VoxelBox& r, int inner, const std::function<void(const int32_t*)>& visit) {
        const int outer = (inner + 1) % 3, middle = (inner + 2) % 3;
        int32_t p[3];
        for (p[outer] = r.min[outer]; p[outer] < r.max[outer]; ++p[outer])
            for (p[middle] = r.min[middle]; p[middle] < r.max[middle]; ++p[middle])
                for (p[inner] = r.min[inner]; p[inner] < r.max[inner]; ++p[inner])
                    visit(p);
    };
    uint32_t decoded = 0;
    for (int round = 0; round < 60; ++round)
    {
        const VoxelBox r = randomBox(5, 30);
        if (r.IsEmpty())
            continue;
        VoxelReadView v(*g, r);
        for (int pass = 0; pass < 3; ++pass)
            scan(r, int(rng() % 3), [&](const int32_t* p) { ASSERT_EQ(v.ReadValue(p), g->ReadSample(p)) << round; });
        decoded += v.DecodedCubeCount();
    }
    EXPECT_GT(decoded, 100u);

    for (int round = 0; round < 40; ++round)
    {
        const VoxelBox r = randomBox(6, 22);
        if (r.IsEmpty())
            continue;
        std::vector<VoxelSample> model;
        scan(r, 0, [&](const int32_t* p) { model.push_back(g->ReadSample(p)); });
        auto at = [&](const int32_t* p) -> VoxelSample& {
            const int32_t w = r.max[0] - r.min[0], h = r.max[2] - r.min[2];
            return model[size_t(p[1] - r.min[1]) * size_t(h) * size_t(w) + size_t(p[2] - r.min[2]) * size_t(w) +
                         size_t(p[0] - r.min[0])];
        };
        {
            VoxelEditView e(*g, r, 0);
            // Dabs: every voxel read, some written (sides change, so neighbourhoods complete).
            for (int pass = 0; pass < 3; ++pass)
            {
                scan(r, int(rng() % 3), [&](const int32_t* p) {
                    ASSERT_EQ(e.ReadValue(p), at(p)) << round;
                    if (rng() % 5 == 0)
                    {
                        const VoxelSample next = VoxelSample(int32_t(rng() % 255u) - 127);
                        VoxelSample old;
                        ASSERT_TRUE(e.WriteSample(p, next, &old));
                        ASSERT_EQ(old, at(p));
                        at(p) = next;
                    }
                });
            }
            // The tree holds what the bricks answered (closing sparsifies: checked before).
            scan(r, 0, [&](const int32_t* p) { ASSERT_EQ(g->ReadSample(p), at(p)) << round; });
        }
    }
}

// Read views of small regions decode the whole region once a reader keeps reading it; every read
// (before and after the decode, inside the region and in the rest of the covered box) answers as
// the tree does, over blocks of several edges, sculpted ground, fill islands and absent nodes.
TEST(VoxelGridView, DecodedRegionsReadAsTheTree)
{
    struct Case
    {
        uint32_t edge;
        int32_t minExtent, maxExtent;
    };
    const Case cases[] = {{16, 2, 12}, {32, 3, 24}, {64, 4, 40}};
    uint32_t decodedRegions = 0, regionsThatFit = 0;
    for (const Case& c : cases)
    {
        GridPtr g = MakeGrid(2, 1, 2, c.edge);
        SculptRandomly(*g, c.edge, 40, c.edge / 8 + 2);
        ScatterFillIslands(*g, c.edge, 200);
        const VoxelBox& b = g->Bounds();
        std::mt19937 rng(c.edge);
        for (int round = 0; round < 80; ++round)
        {
            int32_t mn[3], mx[3];
            for (int k = 0; k < 3; ++k)
            {
                const int32_t extent = c.minExtent + int32_t(rng() % uint32_t(c.maxExtent - c.minExtent + 1));
                // Some regions stick out of the grid: the decoded part is clipped to the covered box.
                mn[k] = b.min[k] - 2 + int32_t(rng() % uint32_t(b.max[k] - b.min[k] - extent + 4));
                mx[k] = mn[k] + extent;
            }
            const VoxelBox r = VoxelBox::Intersect(VoxelBox::Make(mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]), b);
            if (r.IsEmpty())
                continue;
            VoxelReadView v(*g, r);
            auto randomIn = [&](const int32_t* lo, const int32_t* hi, int32_t* p) {
                for (int k = 0; k < 3; ++k)
                    p[k] = lo[k] + int32_t(rng() % uint32_t(hi[k] - lo[k]));
            };
            // A few probes first, then whole scans with a random inner axis, then random reads
            // inside the region and in the covered box around it.
            int32_t p[3];
            for (int i = 0; i < 5; ++i)
            {
                randomIn(r.min, r.max, p);
                ASSERT_EQ(v.ReadValue(p), g->ReadSample(p)) << round;
            }
            const int inner = int(rng() % 3), outer = (inner + 1) % 3, middle = (inner + 2) % 3;
            for (p[outer] = r.min[outer]; p[outer] < r.max[outer]; ++p[outer])
                for (p[middle] = r.min[middle]; p[middle] < r.max[middle]; ++p[middle])
                    for (p[inner] = r.min[inner]; p[inner] < r.max[inner]; ++p[inner])
                        ASSERT_EQ(v.ReadValue(p), g->ReadSample(p)) << round;
            for (int i = 0; i < 400; ++i)
            {
                if (i % 2)
                    randomIn(r.min, r.max, p);
                else
                    randomIn(v.boxMin, v.boxMax, p);
                ASSERT_EQ(v.ReadValue(p), g->ReadSample(p)) << round;
            }
            const int64_t volume = int64_t(r.max[0] - r.min[0]) * (r.max[1] - r.min[1]) * (r.max[2] - r.min[2]);
            if (volume >= 64 && volume <= 8192)
            {
                ++regionsThatFit;
                decodedRegions += v.HoldsDecodedRegion() ? 1u : 0u;
            }
        }
    }
    // Every scanned region that fits the brick was read from its decoded copy.
    EXPECT_GT(regionsThatFit, 100u);
    EXPECT_EQ(decodedRegions, regionsThatFit);
}

// An edit view's region on a whole grid of small blocks can meet more blocks than a region decode
// lists at once (a long line through blocks of 4): the decoded copy still reads as the tree, and
// reads after writes through the same view see the writes.
TEST(VoxelEditView, DecodedRegionOverManySmallBlocksReadsItsWrites)
{
    GridPtr g = MakeGrid(1, 1, 700, 4);
    SculptRandomly(*g, 11, 300, 2);
    ScatterFillIslands(*g, 12, 300);
    const VoxelBox& b = g->Bounds();
    const VoxelBox line = VoxelBox::Make(b.min[0] + 1, b.min[1] + 2, b.min[2] + 3, b.min[0] + 2, b.min[1] + 3, b.max[2] - 5);
    std::mt19937 rng(13);
    VoxelEditView e(*g, line, 0);
    for (int pass = 0; pass < 3; ++pass)
    {
        int32_t p[3] = {line.min[0], line.min[1], 0};
        for (p[2] = line.min[2]; p[2] < line.max[2]; ++p[2])
            ASSERT_EQ(e.ReadValue(p), g->ReadSample(p)) << pass;
        for (int i = 0; i < 40; ++i)
        {
            p[2] = line.min[2] + int32_t(rng() % uint32_t(line.max[2] - line.min[2]));
            ASSERT_TRUE(e.WriteSample(p, VoxelSample(int32_t(rng() % 255u) - 127)));
        }
    }
    EXPECT_TRUE(e.HoldsDecodedRegion());
}

// Leaves on no surface cell go in octant order, and the fill each leaves behind is the side of
// the last one dropped; emptied nodes pass it up the same way. Two loose leaves of one pair with
// different sides (no complete cell: a grid only SetCell makes) show the order in what the whole
// block reads afterwards, for small regions (row bitmaps) and regions past their limits (marks).
TEST(VoxelEditView, SparsifyLeavesTheSideOfTheLastLeafDropped)
{
    struct Case
    {
        VoxelSample low, high;  // octant 0 and octant 7 of the pair at the origin
        int32_t regionExtent;
        VoxelSample expected;   // what every voxel reads after
    };
    const Case cases[] = {{-50, 50, 4, kVoxelOutside}, {50, -50, 4, kVoxelInside},
                          {-50, 50, 70, kVoxelOutside}, {50, -50, 70, kVoxelInside}};
    for (const Case& c : cases)
    {
        GridPtr g = MakeGrid(1, 1, 1, 128);
        const int32_t low[3] = {0, 0, 0}, high[3] = {1, 1, 1};
        ASSERT_TRUE(g->SetCell(low, VoxelLeafCell{c.low, 0, 0, -1}));
        ASSERT_TRUE(g->SetCell(high, VoxelLeafCell{c.high, 0, 0, -1}));
        g->Sparsify(CubeAround(-1, -1, -1, c.regionExtent));
        EXPECT_FALSE(g->Blocks()[0]->HasChildren()) << c.regionExtent;
        for (const int32_t* p : {low, high})
            EXPECT_EQ(g->ReadSample(p), c.expected) << int(c.low) << " " << c.regionExtent;
        const int32_t far[3] = {-60, 50, 63};
        EXPECT_EQ(g->ReadSample(far), c.expected) << int(c.low) << " " << c.regionExtent;
    }
}

namespace
{
// Whether two grids hold the same tree: the same nodes with the same fills, and the same leaves
// with the same samples, attributes and marks.
bool SameNodes(const VoxelOctreeNode* a, const VoxelOctreeNode* b, std::string& where)
{
    if (!a || !b)
        return a == b || (where = "a node on one side only", false);
    if (a->size != b->size || a->fill != b->fill || a->mark != b->mark)
        return (where = "size " + std::to_string(a->size) + " fill " + std::to_string(a->fill) + " vs " +
                        std::to_string(b->fill)),
               false;
    for (int i = 0; i < 8; ++i)
    {
        if (a->size == 2)
        {
            const VoxelLeafCell* l = a->leaf[i];
            const VoxelLeafCell* m = b->leaf[i];
            if (!l || !m)
            {
                if (l != m)
                    return (where = "a leaf on one side only"), false;
                continue;
            }
            if (l->sample != m->sample || l->mark != m->mark || l->Attributes() != m->Attributes())
                return (where = "leaf " + std::to_string(l->sample) + " vs " + std::to_string(m->sample)), false;
        }
        else if (!SameNodes(a->child[i], b->child[i], where))
            return false;
    }
    return true;
}

::testing::AssertionResult SameTrees(const VoxelGrid& a, const VoxelGrid& b)
{
    for (uint32_t i = 0; i < a.BlockCount(); ++i)
    {
        std::string where;
        if (!SameNodes(a.Blocks()[i], b.Blocks()[i], where))
            return ::testing::AssertionFailure() << "block " << i << ": " << where;
    }
    return ::testing::AssertionSuccess();
}

// Nodes without children (a grid no edit leaves, but one a failed completion may).
void AddEmptyNodes(VoxelGrid& g, uint32_t seed, int count)
{
    std::mt19937 rng(seed);
    const VoxelBox& b = g.Bounds();
    for (int i = 0; i < count; ++i)
    {
        int32_t p[3];
        RandomVoxelIn(rng, b, p);
        const uint32_t size = 4u << (rng() % 2u);
        const uint32_t oct = rng() % 8u;
        const uint8_t fill = uint8_t(rng() % 2u);
        if (VoxelOctreeNode* n = g.FindNode(p, size); n && n->size == size && !n->child[oct])
            g.NewChild(n, oct, fill);
    }
}
} // namespace

// An edit view that reads its region before it writes holds the sparsification's box decoded and
// sparsifies from it; one that only writes (taking old values from the grid) goes voxel by voxel
// through the tree. Both must leave the very same tree (nodes, fills, leaves, attributes) and tell
// the listeners the same, over sculpted ground, fill islands, loose leaves and empty nodes, at the
// grid's edges, for brush dabs, random samples, attribute writes and writes past the region.
TEST(VoxelEditView, HeldBoxEditsLeaveTheTreeOfVoxelByVoxelWrites)
{
    for (const uint32_t edge : {8u, 32u})
    {
        GridPtr held = MakeGrid(2, 2, 2, edge), plain = MakeGrid(2, 2, 2, edge);
        for (VoxelGrid* g : {held.get(), plain.get()})
        {
            SculptRandomly(*g, 7, 20, 5);
            ScatterFillIslands(*g, 7, 120);
            AddEmptyNodes(*g, 7, 60);
        }
        ASSERT_TRUE(SameTrees(*held, *plain));
        RecordingListener heldCalls, plainCalls;
        held->AddListener(&heldCalls);
        plain->AddListener(&plainCalls);
        const VoxelBox bounds = held->Bounds();
        std::mt19937 rng(edge);
        auto uniform = [&](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo)); };
        struct Write
        {
            int32_t p[3];
            bool attributes;
            VoxelSample sample;
        };
        uint32_t heldViews = 0;
        for (int step = 0; step < 150; ++step)
        {
            const int kind = int(rng() % 4);
            const int32_t r = uniform(1, 9);
            const int32_t c[3] = {uniform(bounds.min[0] - 3, bounds.max[0] + 3), uniform(bounds.min[1] - 3, bounds.max[1] + 3),
                                  uniform(bounds.min[2] - 3, bounds.max[2] + 3)};
            const VoxelBox region = VoxelBox::Make(c[0] - r - 2, c[1] - r - 2, c[2] - r - 2, c[0] + r + 3, c[1] + r + 3, c[2] + r + 3);
            const VoxelBox writable = VoxelBox::Intersect(region, bounds);
            const uint64_t attributes = VoxelPackAttributes(uint16_t(rng()), int32_t(rng()));
            std::vector<Write> writes;
            {
                VoxelEditView e(*held, region, attributes);
                for (int32_t x = writable.min[0]; x < writable.max[0]; ++x)
                    for (int32_t y = writable.min[1]; y < writable.max[1]; ++y)
                        for (int32_t z = writable.min[2]; z < writable.max[2]; ++z)
                        {
                            const int32_t p[3] = {x, y, z};
                            const VoxelSample old = e.ReadValue(p);
                            ASSERT_EQ(old, held->ReadSample(p));
                            const float d = std::sqrt(float((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2])));
                            const VoxelSample s = SphereSample(d, float(r));
                            VoxelSample next = kind == 0 ? (s < old ? s : old) : (kind == 1 ? (-s > old ? VoxelSample(-s) : old) : old);
                            if (kind >= 2 && rng() % 4 == 0)
                                next = VoxelSample(int32_t(rng() % 255u) - 127);
                            if (kind == 3 && rng() % 8 == 0)
                            {
                                e.WriteCellAttributes(p, uint16_t(x), int32_t(y));
                                writes.push_back(Write{{x, y, z}, true, 0});
                            }
                            if (next == old)
                                continue;
                            ASSERT_TRUE(e.WriteSample(p, next));
                            writes.push_back(Write{{x, y, z}, false, next});
                        }
                heldViews += e.HoldsDecodedRegion();
                // Now and then a write past the region (inside the covered box) lets the box go.
                const int32_t past[3] = {writable.max[0], c[1], c[2]};
                if (step % 7 == 0 && !writable.IsEmpty() && e.InCoveredBox(past))
                {
                    ASSERT_TRUE(e.WriteSample(past, VoxelSample(int32_t(rng() % 255u) - 127)));
                    writes.push_back(Write{{past[0], past[1], past[2]}, false, e.ReadValue(past)});
                }
            }
            {
                VoxelEditView e(*plain, region, attributes);
                for (const Write& w : writes)
                {
                    if (w.attributes)
                        e.WriteCellAttributes(w.p, uint16_t(w.p[0]), int32_t(w.p[1]));
                    else
                        ASSERT_TRUE(e.WriteSample(w.p, w.sample));
                }
                EXPECT_FALSE(e.HoldsDecodedRegion());
            }
            ASSERT_TRUE(SameTrees(*held, *plain)) << "edge " << edge << " step " << step << " kind " << kind;
            ASSERT_EQ(heldCalls.calls.size(), plainCalls.calls.size());
            for (size_t i = 0; i < heldCalls.calls.size(); ++i)
            {
                EXPECT_EQ(heldCalls.calls[i].box, plainCalls.calls[i].box);
                EXPECT_EQ(heldCalls.calls[i].flags, plainCalls.calls[i].flags);
            }
            heldCalls.calls.clear();
            plainCalls.calls.clear();
        }
        // Most views read enough of their region to hold it.
        EXPECT_GT(heldViews, 100u);
        held->RemoveListener(&heldCalls);
        plain->RemoveListener(&plainCalls);
    }
}

// The views of a stroke take over the box the last one kept: dab after dab along a path that
// now and then jumps, with radii that grow past the kept box or shrink inside it. Between dabs
// other writers change the grid (a view that only writes, a view too large to hold a box, a box
// fill, a cell write, an empty node), a dab may write before it reads, or write past its region;
// the next view must then go to the tree. Every value read and the trees after each dab must be
// those of the same writes made voxel by voxel.
TEST(VoxelEditView, StrokeViewsTakingOverTheKeptBoxLeaveTheTreeOfVoxelByVoxelWrites)
{
    for (const uint32_t edge : {8u, 32u})
    {
        GridPtr held = MakeGrid(2, 2, 2, edge), plain = MakeGrid(2, 2, 2, edge);
        for (VoxelGrid* g : {held.get(), plain.get()})
        {
            SculptRandomly(*g, 11, 20, 5);
            ScatterFillIslands(*g, 11, 120);
            AddEmptyNodes(*g, 11, 60);
        }
        ASSERT_TRUE(SameTrees(*held, *plain));
        const VoxelBox bounds = held->Bounds();
        std::mt19937 rng(edge + 1);
        auto uniform = [&](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo)); };
        auto randomSample = [&] { return VoxelSample(int32_t(rng() % 255u) - 127); };
        struct Write
        {
            int32_t p[3];
            VoxelSample sample;
        };
        int32_t c[3];
        for (int a = 0; a < 3; ++a)
            c[a] = (bounds.min[a] + bounds.max[a]) / 2;
        uint32_t tookOver = 0;
        for (int step = 0; step < 300; ++step)
        {
            for (int a = 0; a < 3; ++a)
            {
                c[a] += rng() % 10 == 0 ? uniform(-12, 13) : uniform(-2, 3);
                c[a] = std::clamp(c[a], bounds.min[a] - 3, bounds.max[a] + 3);
            }
            const int32_t r = uniform(1, 9);
            const bool raise = (step / 30) % 2 == 0;
            const VoxelBox region = VoxelBox::Make(c[0] - r - 2, c[1] - r - 2, c[2] - r - 2, c[0] + r + 3, c[1] + r + 3, c[2] + r + 3);
            const VoxelBox writable = VoxelBox::Intersect(region, bounds);
            if (writable.IsEmpty())
                continue;
            auto randomIn = [&](const VoxelBox& b, int32_t p[3]) {
                for (int a = 0; a < 3; ++a)
                    p[a] = uniform(b.min[a], b.max[a]);
            };
            std::vector<Write> writes;
            {
                VoxelEditView e(*held, region, kDefaultAttributes);
                if (rng() % 8 == 0)
                    for (int i = 0; i < 3; ++i)
                    {
                        Write w{{0, 0, 0}, randomSample()};
                        randomIn(writable, w.p);
                        ASSERT_TRUE(e.WriteSample(w.p, w.sample));
                        writes.push_back(w);
                    }
                for (int32_t x = writable.min[0]; x < writable.max[0]; ++x)
                    for (int32_t y = writable.min[1]; y < writable.max[1]; ++y)
                        for (int32_t z = writable.min[2]; z < writable.max[2]; ++z)
                        {
                            const int32_t p[3] = {x, y, z};
                            const VoxelSample old = e.ReadValue(p);
                            ASSERT_EQ(old, held->ReadSample(p)) << "edge " << edge << " step " << step;
                            const float d = std::sqrt(float((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2])));
                            const VoxelSample s = SphereSample(d, float(r));
                            const VoxelSample next = raise ? (s < old ? s : old) : (-s > old ? VoxelSample(-s) : old);
                            if (next == old)
                                continue;
                            ASSERT_TRUE(e.WriteSample(p, next));
                            writes.push_back(Write{{x, y, z}, next});
                        }
                tookOver += e.TookOverHeldBox();
                const int32_t past[3] = {writable.max[0], c[1], c[2]};
                if (rng() % 12 == 0 && e.InCoveredBox(past))
                {
                    writes.push_back(Write{{past[0], past[1], past[2]}, randomSample()});
                    ASSERT_TRUE(e.WriteSample(past, writes.back().sample));
                }
            }
            {
                VoxelEditView e(*plain, region, kDefaultAttributes);
                for (const Write& w : writes)
                    ASSERT_TRUE(e.WriteSample(w.p, w.sample));
            }
            ASSERT_TRUE(SameTrees(*held, *plain)) << "edge " << edge << " step " << step;

            // Now and then another writer, alike on both grids.
            const VoxelBox near = VoxelBox::Intersect(region.Grown(2), bounds);
            int32_t p[3];
            randomIn(near, p);
            const VoxelSample sample = randomSample();
            const uint32_t other = rng() % 12;
            for (VoxelGrid* g : {held.get(), plain.get()})
            {
                if (other == 0)
                {
                    VoxelEditView e(*g, region, kDefaultAttributes);
                    if (e.InCoveredBox(p))
                    {
                        ASSERT_TRUE(e.WriteSample(p, sample));
                    }
                }
                else if (other == 1)
                {
                    VoxelEditView e(*g, bounds, kDefaultAttributes);
                    ASSERT_TRUE(e.WriteSample(p, sample));
                }
                else if (other == 2)
                    g->FillBox(VoxelBox::Make(p[0], p[1], p[2], p[0] + 2, p[1] + 3, p[2] + 1), 1, 2, sample);
                else if (other == 3)
                    ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{sample, 0, 0, -1}));
                else if (other == 4)
                {
                    VoxelOctreeNode* n = g->FindNode(p, 4);
                    if (n && n->size == 4 && !n->child[0])
                        g->NewChild(n, 0, uint8_t(sample > 0));
                }
            }
            ASSERT_TRUE(SameTrees(*held, *plain)) << "edge " << edge << " step " << step << " other " << other;
        }
        // Most dabs took the last box over.
        EXPECT_GT(tookOver, 100u) << edge;
    }
}
