// Derivatives of the trilinear field: the smooth value of the point's cell and of the six cells
// one voxel away, differenced per axis. At most 32 reads through one view.
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelTerrainQueries.h"

#include <cmath>

namespace Game::Terrain
{
namespace
{
// The union of the seven cells' corners: 8 of the cell itself and 4 new ones for each neighbour,
// 32 instead of 56 reads. kSmoothSets and the bit masks refer to entries by position, so
// reordering the rows breaks both.
const int8_t kSmoothOffsets[32][3] = {
    {-1, 0, 0}, {-1, 0, 1}, {-1, 1, 0}, {-1, 1, 1}, {0, -1, 0}, {0, -1, 1}, {0, 0, -1}, {0, 0, 0},
    {0, 0, 1},  {0, 0, 2},  {0, 1, -1}, {0, 1, 0},  {0, 1, 1},  {0, 1, 2},  {0, 2, 0},  {0, 2, 1},
    {1, -1, 0}, {1, -1, 1}, {1, 0, -1}, {1, 0, 0},  {1, 0, 1},  {1, 0, 2},  {1, 1, -1}, {1, 1, 0},
    {1, 1, 1},  {1, 1, 2},  {1, 2, 0},  {1, 2, 1},  {2, 0, 0},  {2, 0, 1},  {2, 1, 0},  {2, 1, 1},
};
// Sets: cell moved by -x, -y, -z, the cell, +x, +y, +z; offsets in corner order 4·bx + 2·by + bz.
const uint8_t kSmoothSets[7][8] = {
    {0, 1, 2, 3, 7, 8, 11, 12},     {4, 5, 7, 8, 16, 17, 19, 20},   {6, 7, 10, 11, 18, 19, 22, 23},
    {7, 8, 11, 12, 19, 20, 23, 24}, {19, 20, 23, 24, 28, 29, 30, 31}, {11, 12, 14, 15, 23, 24, 26, 27},
    {8, 9, 12, 13, 20, 21, 24, 25},
};

uint32_t SmoothSetMask(int set)
{
    // Set 3 has entries 7, 8, 11, 12, 19, 20, 23 and 24, which gives 0x01981980.
    uint32_t m = 0;
    for (uint8_t k : kSmoothSets[set])
        m |= 1u << k;
    return m;
}
} // namespace

fVector4 VoxelTerrain::GetSmoothIsoValuePartialDerivatives(const VoxelGrid& grid, const int32_t cell[3], const float f[3])
{
    const VoxelBox& b = grid.Bounds();
    VoxelBox region;
    for (int k = 0; k < 3; ++k)
    {
        // Offsets run from -1 to 2 and max is exclusive: cell 10 reads voxels 9 to 12, region [9,
        // 13). 64-bit sums keep cells near the int32 limits from wrapping before the clamp.
        const int64_t lo = int64_t(cell[k]) - 1, hi = int64_t(cell[k]) + 3;
        region.min[k] = int32_t(lo < b.min[k] ? b.min[k] : lo);
        region.max[k] = int32_t(hi > b.max[k] ? b.max[k] : hi);
    }
    if (region.IsEmpty())
        return fVector4(0.0f, 0.0f, 0.0f, 0.0f);
    VoxelReadView view(grid, region);
    // Entries outside the clamped region stay unwritten; read one only when its bit in available
    // is set.
    float values[32];
    uint32_t available = 0;
    for (int k = 0; k < 32; ++k)
    {
        const int64_t p64[3] = {int64_t(cell[0]) + kSmoothOffsets[k][0], int64_t(cell[1]) + kSmoothOffsets[k][1],
                                int64_t(cell[2]) + kSmoothOffsets[k][2]};
        bool inside = true;
        for (int a = 0; a < 3; ++a)
            inside &= p64[a] >= region.min[a] && p64[a] < region.max[a];
        if (!inside)
            continue;
        const int32_t p[3] = {int32_t(p64[0]), int32_t(p64[1]), int32_t(p64[2])};
        values[k] = float(view.ReadValue(p)) / 127.0f;
        available |= 1u << k;
    }
    // Every difference below uses the cell's own value, so without all eight of its corners the
    // result is zero.
    const uint32_t own = SmoothSetMask(3);
    if ((available & own) != own)
        return fVector4(0.0f, 0.0f, 0.0f, 0.0f);
    float w[8];
    // Corner j's weight, in the bit order of kSmoothSets, x highest. For f = (0.25, 0, 0), w[0] is
    // 0.75, w[4] is 0.25 and the rest are 0.
    for (int j = 0; j < 8; ++j)
        w[j] = (((j >> 2) & 1) ? f[0] : 1.0f - f[0]) * (((j >> 1) & 1) ? f[1] : 1.0f - f[1]) * ((j & 1) ? f[2] : 1.0f - f[2]);
    float V[7];
    bool has[7];
    for (int s = 0; s < 7; ++s)
    {
        const uint32_t m = SmoothSetMask(s);
        has[s] = (available & m) == m;
        V[s] = 0.0f;
        if (has[s])
            for (int j = 0; j < 8; ++j)
                V[s] += w[j] * values[kSmoothSets[s][j]];
    }
    float g[3];
    // Sets a and a + 4 are the neighbours below and above on axis a. With both present the own
    // value cancels: 0.2 below and 0.6 above give 0.2. The result is per voxel, not per world
    // unit.
    for (int a = 0; a < 3; ++a)
    {
        float sum = 0.0f;
        if (has[a])
            sum += V[3] - V[a];
        if (has[a + 4])
            sum += V[a + 4] - V[3];
        g[a] = 0.5f * sum;
    }
    return fVector4(g[0], g[1], g[2], 0.0f);
}

fVector4 VoxelTerrain::GetSmoothIsoGradientAt(const VoxelGrid& grid, const fVector3& point)
{
    const float inv = 1.0f / grid.VoxelSize();
    const float q[3] = {point.X() * inv, point.Y() * inv, point.Z() * inv};
    const VoxelBox& b = grid.Bounds();
    int32_t cell[3];
    float f[3];
    for (int k = 0; k < 3; ++k)
    {
        if (!std::isfinite(q[k]))
            return fVector4(0.0f, 0.0f, 0.0f, 0.0f);
        int32_t c = VoxelSaturatingToInt32(std::floor(double(q[k])));
        // The cell needs corner c + 1 below the exclusive max: bounds [0, 64) allow at most 62.
        // The min clamp comes last and wins on an axis one voxel thick, where the derivatives then
        // come out zero.
        c = c > b.max[k] - 2 ? b.max[k] - 2 : c;
        c = c < b.min[k] ? b.min[k] : c;
        cell[k] = c;
        const float fr = q[k] - float(c);
        // A point outside the bounds is evaluated on the border cell's nearest face: q = 70 with c
        // = 62 gives 8, clamped to 1.
        f[k] = fr < 0.0f ? 0.0f : (fr > 1.0f ? 1.0f : fr);
    }
    return GetSmoothIsoValuePartialDerivatives(grid, cell, f);
}
} // namespace Game::Terrain
