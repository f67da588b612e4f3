// The draw and smooth brushes' per-voxel rules evaluated voxel by voxel through a read view: every
// voxel of a box visited, the stored ones inside the radius changed. The reference the brushes'
// leaf walks are checked and measured against.
#pragma once

#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"

#include <cmath>

namespace TerrainBrushReference
{
using namespace Game::Terrain;

inline float Clamp(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// Appends the edits of a draw (smooth false) or smooth stroke of radius R (voxels) at centre
// (grid coordinates) over the voxels of box, read through a view of region.
inline void Stroke(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region, const VoxelBox& box,
                   const float centre[3], float R, float strength, bool smooth)
{
    VoxelReadView view(grid, region);
    const float invR = 1.0f / R;
    int32_t p[3];
    for (p[2] = box.min[2]; p[2] < box.max[2]; ++p[2])
        for (p[1] = box.min[1]; p[1] < box.max[1]; ++p[1])
            for (p[0] = box.min[0]; p[0] < box.max[0]; ++p[0])
            {
                VoxelSample stored;
                if (!view.SampleVoxel(p, stored))
                    continue;
                const float dx = float(p[0]) - centre[0], dy = float(p[1]) - centre[1], dz = float(p[2]) - centre[2];
                const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (!(d < R))
                    continue;
                const float f = Clamp(1.0f - d * invR, 0.0f, 1.0f);
                const float s = float(stored) / 127.0f;
                float value = s - f * strength;
                if (smooth)
                {
                    float sum = s;
                    int used = 0;
                    for (int axis = 0; axis < 3; ++axis)
                    {
                        int32_t lo[3] = {p[0], p[1], p[2]}, hi[3] = {p[0], p[1], p[2]};
                        --lo[axis];
                        ++hi[axis];
                        VoxelSample a, b;
                        if (view.InCoveredBox(lo) && view.InCoveredBox(hi) && view.SampleVoxel(lo, a) && view.SampleVoxel(hi, b))
                        {
                            sum += float(a) / 127.0f + float(b) / 127.0f;
                            ++used;
                        }
                    }
                    const float m = Clamp(sum / float(1 + 2 * used), -1.0f, 1.0f);
                    value = s + f * strength * (m - s);
                }
                const int8_t q = TerrainQuantiseSample(value);
                if (q != stored)
                    edits.AddSampleEdit(p, q);
            }
}
} // namespace TerrainBrushReference
