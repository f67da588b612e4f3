// The bulk writers: FillBox, CopyRegion and FillFromHeights against closed forms, with the
// examples of flat ground, a shell of air around a copy and heights 0 and 0.5.
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

using namespace Game::Terrain;
using namespace TerrainTest;

namespace
{
// Every stored leaf is a corner of a cell whose corners differ in sign, and every such cell of the
// grid is complete. Each voxel's point read is taken once (a cell reads its eight corners, a leaf
// the corners of its eight cells) and the cells are judged from those answers.
void ExpectSurfaceLeavesOnly(const VoxelGrid& g, const DenseGrid& d, const char* what)
{
    VoxelReadView whole(g, g.Bounds());
    const VoxelBox& b = g.Bounds();
    DenseGrid read(b, 0);  // the stored leaf's sample, 0 where none is stored
    // A separate flag is needed because 0 is also a legal stored sample, so read alone could not
    // tell a leaf holding 0 from a voxel without a leaf.
    std::vector<uint8_t> stored(read.values.size(), 0);
    for (int32_t z = b.min[2]; z < b.max[2]; ++z)
        for (int32_t y = b.min[1]; y < b.max[1]; ++y)
            for (int32_t x = b.min[0]; x < b.max[0]; ++x)
            {
                const int32_t p[3] = {x, y, z};
                VoxelSample s;
                if (whole.SampleVoxel(p, s))
                {
                    stored[read.Index(x, y, z)] = 1;
                    read.At(x, y, z) = s;
                }
            }
    // Has the shape of a point read, a sample through the reference and whether a leaf is stored
    // as the result, but is served from the two arrays. q must lie inside the bounds, since it is
    // turned into an index unchecked.
    auto answer = [&](const int32_t q[3], VoxelSample& s) {
        s = read.At(q[0], q[1], q[2]);
        return stored[read.Index(q[0], q[1], q[2])] != 0;
    };
    size_t loose = 0;
    ForEachStoredLeaf(g, [&](const VoxelLeafCell&, int32_t x, int32_t y, int32_t z) { loose += !OnSurfaceCellOf(b, answer, x, y, z); });
    EXPECT_EQ(loose, 0u) << what;
    size_t incomplete = 0;
    // The loops stop one voxel short of the maximum on each axis because a cell reaches to x + 1,
    // y + 1 and z + 1. Cells that would hang over the grid's upper faces are not judged.
    for (int32_t z = b.min[2]; z + 1 < b.max[2]; ++z)
        for (int32_t y = b.min[1]; y + 1 < b.max[1]; ++y)
            for (int32_t x = b.min[0]; x + 1 < b.max[0]; ++x)
            {
                int outside = 0, storedCorners = 0;
                for (int j = 0; j < 8; ++j)
                {
                    // The bits of j pick the corner, x from bit 2, y from bit 1 and z from bit 0.
                    // For j = 5 (binary 101) the corner is x + 1, y, z + 1.
                    const int32_t q[3] = {x + ((j >> 2) & 1), y + ((j >> 1) & 1), z + (j & 1)};
                    // The sign comes from the dense copy and not from the stored leaves, so a
                    // corner whose leaf is missing still counts towards its side. A value of 0
                    // counts as inside.
                    outside += d.At(q[0], q[1], q[2]) > 0;
                    storedCorners += stored[read.Index(q[0], q[1], q[2])];
                }
                // With 1 to 7 corners outside, the surface passes through the cell and all eight
                // corners must be stored. With 0 or 8 outside, nothing is asked of the cell here.
                incomplete += outside != 0 && outside != 8 && storedCorners != 8;
            }
    EXPECT_EQ(incomplete, 0u) << what;
}

// Rounds to the nearest integer, ties to the even one under the default rounding mode, then clamps
// to -127..127. So 63.5 gives 64, -31.75 gives -32 and 190.5 gives 127. The clamp comes before the
// cast, which could not hold a larger value, and -128 is never returned.
int8_t HalfEven(double v)
{
    const double s = std::nearbyint(v);
    return int8_t(s > 127 ? 127 : (s < -127 ? -127 : s));
}
} // namespace

TEST(VoxelGridFill, FlatGroundFromTheBottomUpToYZero)
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    RecordingListener listener;
    g->AddListener(&listener);
    const VoxelBox& b = g->Bounds();
    // The upper bound is exclusive, so y = 0 is the top layer filled and takes the value 0. The
    // other five faces of the box lie on the grid's own faces and form no surface, which is why
    // everything below reads -127.
    g->FillBox(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.max[0], 1, b.max[2]), 3, 4, 0);
    const DenseGrid d = DenseCopy(*g);
    for (int32_t z = b.min[2]; z < b.max[2]; ++z)
        for (int32_t y = b.min[1]; y < b.max[1]; ++y)
            for (int32_t x = b.min[0]; x < b.max[0]; ++x)
                ASSERT_EQ(d.At(x, y, z), y == 0 ? 0 : (y < 0 ? -127 : 127)) << x << "," << y << "," << z;
    size_t leaves = 0;
    ForEachStoredLeaf(*g, [&](const VoxelLeafCell& l, int32_t, int32_t y, int32_t) {
        ++leaves;
        // The sign changes between y = 0 (value 0, inside) and y = 1 (127, air), so these two
        // layers hold the corners of all the surface cells. The air leaves at y = 1 lie outside
        // the filled box and still carry its attributes.
        EXPECT_TRUE(y == 0 || y == 1);
        EXPECT_EQ(l.sample, y == 0 ? 0 : 127);
        EXPECT_EQ(l.attributeA, 3);
        EXPECT_EQ(l.attributeB, 4);
    });
    // Two layers over 2 * 16 = 32 columns along x and 32 along z.
    EXPECT_EQ(leaves, size_t(2 * 32 * 32));
    ASSERT_EQ(listener.calls.size(), 1u);
    // The reported box is the filled one grown by a voxel and clipped to the grid: the top goes
    // from 1 to 2, while the other faces already lie on the bounds.
    EXPECT_EQ(listener.calls[0].box, VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.max[0], 2, b.max[2]));
    EXPECT_EQ(listener.calls[0].flags, 1u);
}

TEST(VoxelGridFill, RandomBoxesAgreeWithTheirClosedForm)
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    // The model lives through all the rounds, as the grid does, so each fill is checked on top of
    // what the earlier ones left.
    DenseGrid model(g->Bounds(), 127);
    std::mt19937 rng(3);
    const VoxelBox& b = g->Bounds();
    for (int round = 0; round < 40; ++round)
    {
        VoxelBox box;
        for (int k = 0; k < 3; ++k)
        {
            const int32_t ext = b.max[k] - b.min[k];
            box.min[k] = b.min[k] + int32_t(rng() % uint32_t(ext));
            // The minimum lies in the grid and the maximum between min + 1 and the grid's maximum,
            // so a box is never empty. It may be one voxel thick or touch the grid's faces, the
            // two cases the layer rule below has to get right.
            box.max[k] = box.min[k] + 1 + int32_t(rng() % uint32_t(b.max[k] - box.min[k]));
        }
        const int8_t value = int8_t(int(rng() % 255) - 127);
        g->FillBox(box, 0, -1, value);
        // Outer layer (the grid's faces are not the box's faces) gets the value, deeper voxels the
        // value's side; outside the box nothing changes.
        for (int32_t z = box.min[2]; z < box.max[2]; ++z)
            for (int32_t y = box.min[1]; y < box.max[1]; ++y)
                for (int32_t x = box.min[0]; x < box.max[0]; ++x)
                {
                    const int32_t p[3] = {x, y, z};
                    bool layer = false;
                    // A voxel belongs to the layer if it lies on a face of the box along at least
                    // one axis, unless that face is also the grid's. A box starting at the grid's
                    // minimum x has no layer on that side.
                    for (int k = 0; k < 3; ++k)
                        layer |= (p[k] == box.min[k] && box.min[k] != b.min[k]) || (p[k] == box.max[k] - 1 && box.max[k] != b.max[k]);
                    // A value of 0 is on the inside, so a box filled with 0 gets -127 in its
                    // depth.
                    model.At(x, y, z) = layer ? value : (value > 0 ? 127 : -127);
                }
        // The sparsification folds values that sit on no surface cell into their side.
        DenseSparsify(model, VoxelBox::Intersect(box.Grown(1), b));
        const DenseGrid got = DenseCopy(*g);
        size_t mismatches = 0;
        for (size_t i = 0; i < got.values.size(); ++i)
            mismatches += got.values[i] != model.values[i];
        // Stops at the first bad round, since the model and the grid would stay apart in every
        // later one.
        ASSERT_EQ(mismatches, 0u) << "round " << round;
        ExpectSurfaceLeavesOnly(*g, got, "after a box fill");
        if (HasFailure())
            FAIL() << "round " << round;
    }
}

TEST(VoxelGridFill, ABoxOfAirInsideGroundKeepsItsNeighboursThroughLeaves)
{
    GridPtr g = MakeGrid(1, 1, 1, 32);
    g->FillBox(g->Bounds(), 0, -1, -127);
    // The line read below runs along y = z = 0, well inside the box on those axes, so it meets the
    // outer layer at x = -4 and x = 3 alone. Between them the air is 127, and the ground next to
    // the box stays at -127.
    g->FillBox(VoxelBox::Make(-4, -4, -4, 4, 4, 4), 0, -1, 40);
    for (int32_t x = -6; x < 6; ++x)
    {
        const int32_t p[3] = {x, 0, 0};
        const int8_t expected = (x == -4 || x == 3) ? 40 : ((x < -4 || x > 3) ? -127 : 127);
        EXPECT_EQ(g->ReadSample(p), expected) << x;
    }
}

namespace
{
// The source's value as CopyRegion leaves it before sparsification: the copied box, a shell of
// air around it, outside untouched air.
DenseGrid CopyModel(const DenseGrid& source, const VoxelBox& destBounds, const int32_t s[3], const int32_t t[3],
                    const int32_t n[3])
{
    DenseGrid d(destBounds, 127);
    for (int32_t z = t[2]; z < t[2] + n[2]; ++z)
        for (int32_t y = t[1]; y < t[1] + n[1]; ++y)
            for (int32_t x = t[0]; x < t[0] + n[0]; ++x)
                if (d.Inside(x, y, z))
                {
                    // Moves a destination voxel back to its source voxel by the same offset on
                    // each axis: with t = -5 and s = 2, x = -3 reads source x = 4. What falls
                    // beyond the source is taken as ground.
                    const int32_t sx = x - t[0] + s[0], sy = y - t[1] + s[1], sz = z - t[2] + s[2];
                    d.At(x, y, z) = source.Inside(sx, sy, sz) ? source.At(sx, sy, sz) : -127;
                }
    return d;
}
} // namespace

TEST(VoxelGridCopy, ACopyIsClosedByAShellOfAirAndAgreesWithItsSource)
{
    GridPtr source = MakeGrid(2, 1, 2, 16);
    SculptRandomly(*source, 11, 40, 6);
    const DenseGrid sourceDense = DenseCopy(*source);
    GridPtr dest = MakeGrid(1, 1, 1, 32);
    RecordingListener listener;
    dest->AddListener(&listener);
    std::mt19937 rng(21);
    for (int round = 0; round < 12; ++round)
    {
        int32_t s[3], t[3], n[3];
        for (int k = 0; k < 3; ++k)
        {
            n[k] = 2 + int32_t(rng() % 12);
            // The modulus stays positive: the shortest source axis has 16 voxels and n is at most
            // 13. The drawn box lies wholly in the source.
            s[k] = source->Bounds().min[k] + int32_t(rng() % uint32_t(source->Bounds().max[k] - source->Bounds().min[k] - n[k]));
            // t runs from -15 to 0, so the box and its shell stay within the destination's
            // -16..15.
            t[k] = -int32_t(rng() % 16);
        }
        if (round == 0)
            for (int k = 0; k < 3; ++k)
            {
                // The s drawn above belonged to the earlier size, so in this round the box can
                // reach past the source, where the model expects ground.
                n[k] = 10;
                t[k] = -5;
            }
        listener.calls.clear();
        dest->CopyRegion(*source, s, t, n);
        ASSERT_EQ(listener.calls.size(), 1u);
        // The whole grid is reported, not just the copied box: a copy replaces everything the
        // destination held. As dest is reused, the air check further down also proves that the
        // previous round's copy is gone.
        EXPECT_EQ(listener.calls[0].box, dest->Bounds());
        // The shell.
        for (int k = 0; k < 3; ++k)
        {
            // Starts from the middle of the box, so moving one coordinate just past either end
            // lands on the shell's face for that axis and not on an edge or corner.
            int32_t p[3] = {t[0] + n[0] / 2, t[1] + n[1] / 2, t[2] + n[2] / 2};
            p[k] = t[k] - 1;
            if (dest->Bounds().Contains(p))
            {
                EXPECT_EQ(dest->ReadSample(p), 127);
            }
            p[k] = t[k] + n[k];
            if (dest->Bounds().Contains(p))
            {
                EXPECT_EQ(dest->ReadSample(p), 127);
            }
        }
        // Inside, the source's values folded to their side where they sit on no surface cell.
        const DenseGrid model = CopyModel(sourceDense, dest->Bounds(), s, t, n);
        const DenseGrid got = DenseCopy(*dest);
        size_t mismatches = 0;
        for (int32_t z = t[2]; z < t[2] + n[2]; ++z)
            for (int32_t y = t[1]; y < t[1] + n[1]; ++y)
                for (int32_t x = t[0]; x < t[0] + n[0]; ++x)
                {
                    if (!got.Inside(x, y, z))
                        continue;
                    const int8_t want = model.At(x, y, z), have = got.At(x, y, z);
                    // Passes on an equal value, or on a full value of the same side. For a wanted
                    // 12, both 12 and 127 pass while 13 and -127 fail; a wanted 0 may have become
                    // -127.
                    mismatches += !(want == have || ((want > 0) == (have > 0) && (have == 127 || have == -127)));
                }
        EXPECT_EQ(mismatches, 0u) << "round " << round;
        // Outside the shell everything is air.
        for (size_t i = 0; i < got.values.size(); ++i)
        {
            const int32_t w = got.Ext(0), h = got.Ext(1);
            // Undoes the dense index, in which x runs fastest, then y, then z. With 32 voxels per
            // axis, i = 1058 = 1024 + 32 + 2 is two steps from the minimum in x and one in y and
            // z.
            const int32_t x = got.bounds.min[0] + int32_t(i % size_t(w)), y = got.bounds.min[1] + int32_t((i / size_t(w)) % size_t(h)),
                          z = got.bounds.min[2] + int32_t(i / size_t(w * h));
            const bool near = x >= t[0] - 1 && x <= t[0] + n[0] && y >= t[1] - 1 && y <= t[1] + n[1] && z >= t[2] - 1 &&
                              z <= t[2] + n[2];
            if (!near)
            {
                ASSERT_EQ(got.values[i], 127);
            }
        }
        ExpectSurfaceLeavesOnly(*dest, got, "after a copy");
        if (HasFailure())
            FAIL() << "round " << round;
    }
}

TEST(VoxelGridCopy, UniformGroundCopiesAsSolidOneLayerInsideTheShell)
{
    GridPtr source = MakeGrid(1, 1, 1, 32);
    source->FillBox(source->Bounds(), 0, -1, -127);
    GridPtr dest = MakeGrid(1, 1, 1, 32);
    // The copy lands one voxel lower than it was taken and covers -6..3 on each axis, with the
    // shell at -7 and 4.
    const int32_t s[3] = {-5, -5, -5}, t[3] = {-6, -6, -6}, n[3] = {10, 10, 10};
    dest->CopyRegion(*source, s, t, n);
    for (int32_t x = -8; x < 6; ++x)
    {
        const int32_t p[3] = {x, -1, -1};
        const int8_t expected = (x < -6 || x > 3) ? 127 : -127;
        EXPECT_EQ(dest->ReadSample(p), expected) << x;
    }
    // Leaves only on the shell and one layer inside it; deeper ground is fills.
    ForEachStoredLeaf(*dest, [&](const VoxelLeafCell&, int32_t x, int32_t y, int32_t z) {
        const int32_t p[3] = {x, y, z};
        int32_t depth = INT32_MIN;
        // Depth is the largest signed distance past the shell over the three axes. Along x, with
        // the other axes deep inside, -7 gives 0 (the shell), -6 gives -1 (the outermost ground)
        // and -5 gives -2, where no leaf may be.
        for (int k = 0; k < 3; ++k)
            depth = std::max({depth, (t[k] - 1) - p[k], p[k] - (t[k] + n[k])});
        EXPECT_TRUE(depth == 0 || depth == -1) << x << "," << y << "," << z;
    });
}

TEST(VoxelGridHeights, HeightsZeroAndOneHalfGiveTheirTwoLayersOfLeaves)
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    const VoxelBox& b = g->Bounds();
    const size_t columns = size_t(b.max[0] - b.min[0]) * size_t(b.max[2] - b.min[2]);
    for (float h : {0.0f, 0.5f})
    {
        std::vector<float> heights(columns, h);
        std::vector<uint64_t> attributes(columns, VoxelPackAttributes(9, 10));
        // The second height is written into the same grid, so the leaf count below also shows that
        // the first fill's leaves do not linger.
        g->FillFromHeights(heights.data(), attributes.data());
        size_t leaves = 0;
        ForEachStoredLeaf(*g, [&](const VoxelLeafCell& l, int32_t, int32_t y, int32_t) {
            ++leaves;
            ASSERT_TRUE(y == 0 || y == 1);
            // The expected samples are (y - h) * 63.5 rounded half to even: for h = 0 they are 0
            // and 63.5, stored as 64; for h = 0.5 they are -31.75 and 31.75, stored as -32 and 32.
            EXPECT_EQ(l.sample, h == 0.0f ? (y == 0 ? 0 : 64) : (y == 0 ? -32 : 32));
            EXPECT_EQ(l.Attributes(), VoxelPackAttributes(9, 10));
        });
        EXPECT_EQ(leaves, 2 * columns);
        const int32_t above[3] = {3, 2, 3}, below[3] = {3, -1, 3};
        // At h = 0.5 the formula gives 1.5 * 63.5 = 95.25 here, but the voxel touches no surface
        // cell and so reads as full air. In the same way the voxel at y = -1 reads -127.
        EXPECT_EQ(g->ReadSample(above), 127);
        EXPECT_EQ(g->ReadSample(below), -127);
    }
}

TEST(VoxelGridHeights, RandomHeightFieldsAgreeWithTheirClosedForm)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 6; ++round)
    {
        const float voxelSize = round % 2 ? 0.5f : 1.0f;
        GridPtr g = MakeGrid(2, 1, 2, 16, voxelSize);
        const VoxelBox& b = g->Bounds();
        const int32_t w = b.max[0] - b.min[0], d = b.max[2] - b.min[2];
        std::vector<float> heights(size_t(w) * size_t(d));
        // The wave's amplitude is below 4 voxels and the random step adds at most 1.2, so the
        // ground stays between y = -4 and 5.2, inside the grid's -8..7.
        const float a = float(rng() % 100) / 25.0f, f = 0.1f + float(rng() % 100) / 200.0f;
        for (int32_t z = 0; z < d; ++z)
            for (int32_t x = 0; x < w; ++x)
                heights[size_t(z) * size_t(w) + size_t(x)] =
                    (a * std::sin(f * float(x)) * std::cos(f * float(z)) + float(int(rng() % 5)) * 0.3f) * voxelSize;
        g->FillFromHeights(heights.data(), nullptr);
        const DenseGrid got = DenseCopy(*g);
        VoxelReadView whole(*g, b);
        for (int32_t z = b.min[2]; z < b.max[2]; ++z)
            for (int32_t y = b.min[1]; y < b.max[1]; ++y)
                for (int32_t x = b.min[0]; x < b.max[0]; ++x)
                {
                    // Heights are in world units, in rows along x that start at the grid's minimum
                    // corner. Dividing by 1 or 0.5 is exact and brings them back to voxels without
                    // a rounding error of its own.
                    const double h = double(heights[size_t(z - b.min[2]) * size_t(w) + size_t(x - b.min[0])]) / voxelSize;
                    const int8_t formula = HalfEven((double(y) - h) * 63.5);
                    const int32_t p[3] = {x, y, z};
                    VoxelSample stored;
                    // A stored leaf must hold the formula's exact value. Elsewhere the distance
                    // has been folded away and just its side can be compared, with 0 on the
                    // inside.
                    if (whole.SampleVoxel(p, stored))
                    {
                        ASSERT_EQ(stored, formula) << x << "," << y << "," << z;
                    }
                    else
                    {
                        ASSERT_EQ(got.At(x, y, z), formula > 0 ? 127 : -127) << x << "," << y << "," << z;
                    }
                }
        ExpectSurfaceLeavesOnly(*g, got, "after a height import");
    }
}

TEST(VoxelGridCopy, HugeSizesCostOnlyTheDestinationsExtent)
{
    GridPtr source = MakeGrid(1, 1, 1, 16);
    SculptRandomly(*source, 8, 10, 4);
    GridPtr dest = MakeGrid(1, 1, 1, 16);
    // The box spans about 2^91 voxels, so a loop over it would never finish. Adding these sizes to
    // -8 still fits in 32 bits.
    const int32_t s[3] = {-8, -8, -8}, t[3] = {-8, -8, -8}, n[3] = {1 << 30, 2147483647, 1 << 30};
    dest->CopyRegion(*source, s, t, n);
    // The destination lies inside the copied box: it holds the source's values (folded to their
    // side where they sit on no surface cell); beyond the source everything is ground.
    size_t mismatches = 0;
    const DenseGrid a = DenseCopy(*source), b = DenseCopy(*dest);
    // Both grids have the same bounds and s equals t, so the same index names the same voxel in
    // both. Comparing sides is enough to allow for folded values.
    for (size_t i = 0; i < a.values.size(); ++i)
        mismatches += (a.values[i] > 0) != (b.values[i] > 0);
    EXPECT_EQ(mismatches, 0u);
}
