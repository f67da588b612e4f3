// Half-open integer voxel boxes and the face records of the terrain core, with the box and face
// arithmetic every walk shares. A voxel v is inside a box when min <= v < max on every axis.
#pragma once

#include <cstdint>

namespace Game::Terrain
{
// Axis index into min/max: 0 = x, 1 = y, 2 = z. (Edge-axis codes elsewhere count the other way:
// code 0 = z, 1 = y, 2 = x, the bit of the axis in the octant numbering.)
struct VoxelBox
{
    int32_t min[3];
    int32_t max[3];

    static constexpr int32_t kEmptyMin = 2147483647;
    static constexpr int32_t kEmptyMax = -2147483647 - 1;

    static VoxelBox Make(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1)
    {
        return VoxelBox{{x0, y0, z0}, {x1, y1, z1}};
    }
    // The empty marker box: min 2147483647, max -2147483648 on every axis.
    static VoxelBox Empty() { return VoxelBox{{kEmptyMin, kEmptyMin, kEmptyMin}, {kEmptyMax, kEmptyMax, kEmptyMax}}; }

    bool IsEmpty() const { return min[0] >= max[0] || min[1] >= max[1] || min[2] >= max[2]; }
    bool Contains(const int32_t p[3]) const
    {
        return p[0] >= min[0] && p[0] < max[0] && p[1] >= min[1] && p[1] < max[1] && p[2] >= min[2] && p[2] < max[2];
    }
    bool Overlaps(const VoxelBox& b) const
    {
        return min[0] < b.max[0] && b.min[0] < max[0] && min[1] < b.max[1] && b.min[1] < max[1] &&
               min[2] < b.max[2] && b.min[2] < max[2];
    }
    // Every voxel of b lies in this box (b not empty).
    bool ContainsBox(const VoxelBox& b) const
    {
        return b.min[0] >= min[0] && b.max[0] <= max[0] && b.min[1] >= min[1] && b.max[1] <= max[1] &&
               b.min[2] >= min[2] && b.max[2] <= max[2];
    }
    // Grown by n on every side, saturating at the int32 range.
    VoxelBox Grown(int32_t n) const;
    bool operator==(const VoxelBox& o) const
    {
        return min[0] == o.min[0] && min[1] == o.min[1] && min[2] == o.min[2] && max[0] == o.max[0] &&
               max[1] == o.max[1] && max[2] == o.max[2];
    }

    // Box depth of v: the largest over the axes of max(min - v, v - max + 1): negative inside (-1
    // one layer in), 0 on the outermost layer of voxels, positive outside.
    static int64_t Depth(const int32_t v[3], const VoxelBox& b)
    {
        int64_t d = INT64_MIN;
        for (int a = 0; a < 3; ++a)
        {
            const int64_t lo = int64_t(b.min[a]) - v[a];
            const int64_t hi = int64_t(v[a]) - b.max[a] + 1;
            const int64_t m = lo > hi ? lo : hi;
            d = m > d ? m : d;
        }
        return d;
    }

    // Octant i: per axis the high half [mid, max) when its bit is set (bit 2 x, bit 1 y, bit 0 z),
    // else the low half [min, mid); mid = min + ((max - min) >> 1). Other i give the empty box.
    static VoxelBox Octant(const VoxelBox& box, int32_t i);
    // Per axis [min, centre] or [centre, max] by bit i; the empty box for other i.
    static VoxelBox OctantFromCentre(const int32_t min[3], const int32_t centre[3], const int32_t max[3], int32_t i);
    static void AllOctants(const VoxelBox& box, VoxelBox out[8]);
    // min + (bit 2, bit 1, bit 0 of i).
    static void Corner(const int32_t cellMin[3], int32_t i, int32_t out[3]);
    // Quarter in x and z, y unchanged: 0 x low z low, 1 x low z high, 2 x high z low, 3 x high z high.
    static VoxelBox Quadrant(const VoxelBox& box, int32_t i);
    static VoxelBox Intersect(const VoxelBox& a, const VoxelBox& b);
    // Min rounded down and max up to multiples of n, then intersected with the grid bounds.
    static VoxelBox AlignOutward(const VoxelBox& box, int32_t n, const VoxelBox& bounds);
};

// Float to integer for values that come from scripts or content: saturating, NaN as 0.
inline int32_t VoxelSaturatingToInt32(double v)
{
    if (v != v)
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return int32_t(v);
}

// Bit i set when octant i is reached on every axis: its high half needs that axis's hi bit, its
// low half the lo bit (bit 2 x, bit 1 y, bit 0 z in lo, hi and i).
uint8_t VoxelOctantOverlapMask(uint32_t lo, uint32_t hi);

// A rectangle of voxel faces in one plane. Axis names the normal with the edge-axis codes:
// 0 = normal z (width along x, height along y), 1 = normal y (width x, height z), 2 = normal x
// (width y, height z).
struct VoxelFaceRecord
{
    int32_t origin[3];
    int32_t width;
    int32_t height;
    uint32_t axis;

    bool operator==(const VoxelFaceRecord& o) const
    {
        return origin[0] == o.origin[0] && origin[1] == o.origin[1] && origin[2] == o.origin[2] && width == o.width &&
               height == o.height && axis == o.axis;
    }

    // The in-plane axis indices (x/y/z index) carrying width and height, and the normal's index.
    static int WidthAxis(uint32_t axis) { return axis == 2 ? 1 : 0; }
    static int HeightAxis(uint32_t axis) { return axis == 0 ? 1 : 2; }
    static int NormalAxis(uint32_t axis) { return 2 - int(axis); }

    // The six faces of a box: x = min, y = min, z = min, then x = max, y = max, z = max.
    static void Faces(const VoxelBox& box, VoxelFaceRecord out[6]);
    // True when the box overlaps the face taken as a slab one voxel thick.
    static bool TouchesBox(const VoxelBox& box, const VoxelFaceRecord& face);
    // The face with its in-plane extents clamped into the box; plane coordinate and axis unchanged.
    static VoxelFaceRecord ClipToBox(const VoxelBox& box, const VoxelFaceRecord& face);
    // B's origin lies in A's closed rectangle and B's plane coordinate equals A's.
    static bool Contains(const VoxelFaceRecord& a, const VoxelFaceRecord& b);
    // The zero-thickness box from the origin to the far corner; the empty box for other axes.
    static VoxelBox ToBox(const VoxelFaceRecord& face);
    // Moved by -1 along its normal when it lies on the box's max side; for an axis outside 0..2 the
    // empty box's corner with axis 0.
    static VoxelFaceRecord PullInsideAtMax(const VoxelBox& box, const VoxelFaceRecord& face);
    // The far corner of the face's one-voxel slab.
    static void SlabFarCorner(const VoxelFaceRecord& face, int32_t out[3]);
};
} // namespace Game::Terrain
