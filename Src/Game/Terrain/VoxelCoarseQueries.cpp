// Coarse terrain queries from the octree's shape alone: a stored leaf with a sample <= 0 is
// ground, a stored leaf near a shape means the surface is near, an absent sub-tree is wholly
// inside or outside by its fill. Voxels are voxel-centred cubes [v - 0.5, v + 0.5).
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelRegionWalk.h"
#include "kestro/src/core/kestromath/fShapes.h"

#include <cmath>

namespace Game::Terrain
{
namespace
{
// Answers ray, sphere, capsule and box queries by walking the block roots of the grid and
// descending only into the nodes that are present. World-space input is first divided by the voxel
// size, so all tests below the public methods run in voxel units. The ray cast clips the segment
// to the grid, then goes from block to block and lets a recursive descent find the nearest cube in
// each. The sphere and capsule tests only build a shape and its padded bounds; one shared loop
// runs the matching descent per block and merges the classes. Nothing is kept between calls.
struct CoarseRay
{
    float o[3];
    float dL[3];   // direction times length, voxel units
    float inv[3];  // 1 / dL with magnitudes below 1e-6 replaced by 1e-6 of the same sign
};

// Segment against the box [a, b]: hit when enter <= exit and enter <= 1; enter >= 0.
bool SlabTest(const CoarseRay& r, const float a[3], const float b[3], float& enter)
{
    // Starting at 0 makes a segment that begins inside the box enter at 0, and rejects a box
    // wholly behind it. With o = 0 and dL = 10 on one axis, the slab [4.5, 5.5] gives 0.45 and
    // 0.55, so enter is 0.45 of the segment.
    float lo = 0.0f, hi = INFINITY;
    for (int k = 0; k < 3; ++k)
    {
        const float t0 = (a[k] - r.o[k]) * r.inv[k];
        const float t1 = (b[k] - r.o[k]) * r.inv[k];
        const float mn = t0 < t1 ? t0 : t1, mx = t0 < t1 ? t1 : t0;
        lo = mn > lo ? mn : lo;
        hi = mx < hi ? mx : hi;
    }
    enter = lo;
    return lo <= hi && lo <= 1.0f;
}

// t is both input and output: the nearest entry so far, as a fraction of the segment. It and voxel
// change only when a strictly nearer cube is found, so on a tie the lower octant stays and a miss
// leaves voxel untouched.
bool CoarseRayNode(const VoxelOctreeNode* node, const int32_t origin[3], const CoarseRay& ray, float& t, int32_t voxel[3])
{
    bool lowered = false;
    const int32_t h = node->size >> 1;
    for (uint32_t i = 0; i < 8; ++i)
    {
        if (!node->child[i])
            continue;
        int32_t o[3];
        VoxelChildOrigin(origin, uint32_t(i), h, o);
        const float a[3] = {float(o[0]) - 0.5f, float(o[1]) - 0.5f, float(o[2]) - 0.5f};
        const float b[3] = {a[0] + float(h), a[1] + float(h), a[2] + float(h)};
        float enter;
        if (node->size == 2)
        {
            if (node->leaf[i]->sample > 0)
                continue;
            if (SlabTest(ray, a, b, enter) && enter < t)
            {
                t = enter;
                voxel[0] = o[0];
                voxel[1] = o[1];
                voxel[2] = o[2];
                lowered = true;
            }
            continue;
        }
        // A leaf cannot be entered before the cube around it, so a sub-tree entered at or after t
        // is skipped whole.
        if (SlabTest(ray, a, b, enter) && enter < t)
            lowered |= CoarseRayNode(node->child[i], o, ray, t, voxel);
    }
    return lowered;
}


// Returns whether the descent accepted any present block; if none did, shapeClass stays -1.
template <typename Shape, typename Descent>
bool CoarseShapeTest(const VoxelGrid& g, const double lo[3], const double hi[3], const Shape& shape, Descent descent,
                     int32_t& shapeClass)
{
    const VoxelBox& b = g.Bounds();
    const uint32_t n[3] = {g.BlockCountX(), g.BlockCountY(), g.BlockCountZ()};
    int64_t from[3], to[3];
    for (int k = 0; k < 3; ++k)
    {
        const int64_t v0 = VoxelSaturatingToInt32(std::floor(lo[k])), v1 = VoxelSaturatingToInt32(std::ceil(hi[k]));
        from[k] = (v0 - b.min[k]) >> g.BlockShift();
        to[k] = (v1 - b.min[k]) >> g.BlockShift();
        // Clamping moves a range that lies off the grid onto the border blocks: with 4 blocks, -3
        // to -1 becomes 0 to 0. The descent then still decides whether the shape is near.
        from[k] = from[k] < 0 ? 0 : (from[k] >= int64_t(n[k]) ? int64_t(n[k]) - 1 : from[k]);
        to[k] = to[k] < 0 ? 0 : (to[k] >= int64_t(n[k]) ? int64_t(n[k]) - 1 : to[k]);
    }
    shapeClass = -1;
    bool tested = false;
    const int32_t edge = int32_t(g.BlockEdge());
    for (int64_t z = from[2]; z <= to[2]; ++z)
        for (int64_t y = from[1]; y <= to[1]; ++y)
            for (int64_t x = from[0]; x <= to[0]; ++x)
            {
                const VoxelOctreeNode* root = g.Blocks()[g.BlockIndex(uint32_t(x), uint32_t(y), uint32_t(z))];
                if (!root)
                    continue;
                int32_t o[3];
                g.BlockOrigin(uint32_t(x), uint32_t(y), uint32_t(z), o);
                const VoxelBox box{{o[0], o[1], o[2]}, {o[0] + edge, o[1] + edge, o[2] + edge}};
                int32_t c = -1;
                if (!descent(c, root, box, shape))
                    continue;
                // The first accepted block sets the class and any later one that differs turns it
                // to 0. No further block can change a 0, so the loop may stop there.
                if (!tested)
                    shapeClass = c;
                else if (c != shapeClass)
                    shapeClass = 0;
                tested = true;
                if (shapeClass == 0)
                    return true;
            }
    return tested;
}

// A pair node counts as detail by its cube alone; which of its leaves are present is not looked
// at.
bool DetailBelow(const VoxelOctreeNode* node, const int32_t origin[3], const VoxelBox& region)
{
    const int32_t h = node->size >> 1;
    if (node->size == 2)
    {
        const VoxelBox cube{{origin[0], origin[1], origin[2]}, {origin[0] + 2, origin[1] + 2, origin[2] + 2}};
        return cube.Overlaps(region);
    }
    for (uint32_t i = 0; i < 8; ++i)
    {
        const VoxelOctreeNode* c = node->child[i];
        if (!c)
            continue;
        int32_t o[3];
        VoxelChildOrigin(origin, uint32_t(i), h, o);
        const VoxelBox cube{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
        // A present child wholly inside the region settles the answer without a descent, which
        // relies on present nodes having detail beneath them.
        if (region.ContainsBox(cube))
            return true;
        if (cube.Overlaps(region) && DetailBelow(c, o, region))
            return true;
    }
    return false;
}
} // namespace

bool VoxelGrid::CoarseRayCast(const fVector3& origin, const fVector3& direction, float length, VoxelCoarseHit& hit) const
{
    CoarseRay ray;
    float d[3] = {direction[0], direction[1], direction[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Written as a negation so that NaN also lands here; a direction without a usable length
    // becomes +z.
    if (!(len > 0.0f) || !std::isfinite(len))
    {
        d[0] = d[1] = 0.0f;
        d[2] = 1.0f;
    }
    else
        for (float& c : d)
            c /= len;
    const float L = length / m_voxelSize;
    // A length of 0 passes: it can still hit the cube that holds the origin, at distance 0.
    if (!std::isfinite(L) || L < 0.0f || !std::isfinite(origin[0]) || !std::isfinite(origin[1]) || !std::isfinite(origin[2]))
        return false;
    for (int k = 0; k < 3; ++k)
    {
        ray.o[k] = origin[k] / m_voxelSize;
        ray.dL[k] = d[k] * L;
        const float m = std::fabs(ray.dL[k]) < 1e-6f ? (ray.dL[k] < 0.0f ? -1e-6f : 1e-6f) : ray.dL[k];
        ray.inv[k] = 1.0f / m;
    }
    const float gridMin[3] = {float(m_bounds.min[0]) - 0.5f, float(m_bounds.min[1]) - 0.5f, float(m_bounds.min[2]) - 0.5f};
    const float gridMax[3] = {float(m_bounds.max[0]) - 0.5f, float(m_bounds.max[1]) - 0.5f, float(m_bounds.max[2]) - 0.5f};
    float enter;
    if (!SlabTest(ray, gridMin, gridMax, enter))
        return false;

    const uint32_t n[3] = {m_nx, m_ny, m_nz};
    int64_t block[3];
    for (int k = 0; k < 3; ++k)
    {
        int64_t v = VoxelSaturatingToInt32(std::nearbyint(double(ray.o[k]) + double(enter) * ray.dL[k]));
        // The entry point lies on a face, where rounding can pick a voxel just outside. With a max
        // of 64, entry at 63.5 rounds to 64 and is pulled back to 63.
        v = v < m_bounds.min[k] ? m_bounds.min[k] : (v >= m_bounds.max[k] ? m_bounds.max[k] - 1 : v);
        block[k] = (v - m_bounds.min[k]) >> m_blockShift;
    }
    const int32_t edge = int32_t(m_blockEdge);
    for (;;)
    {
        if (block[0] < 0 || block[1] < 0 || block[2] < 0 || block[0] >= int64_t(n[0]) || block[1] >= int64_t(n[1]) ||
            block[2] >= int64_t(n[2]))
            return false;
        const VoxelOctreeNode* root = m_blocks[BlockIndex(uint32_t(block[0]), uint32_t(block[1]), uint32_t(block[2]))];
        if (!root)
            return false;
        int32_t o[3];
        BlockOrigin(uint32_t(block[0]), uint32_t(block[1]), uint32_t(block[2]), o);
        // Blocks are visited in ray order, so t can start afresh in each and the first block with
        // a hit holds the nearest one. As the comparison is strict, a cube entered exactly at the
        // segment's end does not count.
        float t = 1.0f;
        if (CoarseRayNode(root, o, ray, t, hit.voxel))
        {
            // For a length of 20 and voxels of 0.5, L is 40; t = 0.25 is then 10 voxels, or a
            // distance of 5.
            hit.distance = t * L * m_voxelSize;
            return true;
        }
        // Step into the neighbours across the nearest exit faces (every axis that ties).
        float exits[3];
        float nearest = INFINITY;
        for (int k = 0; k < 3; ++k)
        {
            const float face = (ray.dL[k] > 0.0f ? float(o[k] + edge) : float(o[k])) - 0.5f;
            // An axis without movement must never be the nearest exit, or the walk would step
            // sideways.
            exits[k] = ray.dL[k] == 0.0f ? INFINITY : (face - ray.o[k]) * ray.inv[k];
            nearest = exits[k] < nearest ? exits[k] : nearest;
        }
        if (!(nearest <= 1.0f))
            return false;  // the segment ends inside this block
        // nearest is a copy of one of the exits, so exact equality matches at least one axis and
        // the walk always advances. Exits of 0.4, 0.4 and 0.9 step x and y together.
        for (int k = 0; k < 3; ++k)
            if (exits[k] == nearest)
                block[k] += ray.dL[k] > 0.0f ? 1 : -1;
    }
}

bool VoxelGrid::CoarseSphereTest(const fVector3& centre, float radius, int32_t& shapeClass) const
{
    const float r = radius / m_voxelSize;
    const fSphere sphere{fVector3(centre[0] / m_voxelSize, centre[1] / m_voxelSize, centre[2] / m_voxelSize), r};
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
    {
        // The extra half voxel takes in voxels whose cube reaches the sphere though their centre
        // lies beyond it: centre 10 and radius 2 give 7.5 to 12.5, widened later to voxels 7 to
        // 13.
        lo[k] = double(sphere.centre[k]) - r - 0.5;
        hi[k] = double(sphere.centre[k]) + r + 0.5;
    }
    return CoarseShapeTest(*this, lo, hi, sphere, VoxelCoarseSphereDescent, shapeClass);
}

bool VoxelGrid::CoarseCapsuleTest(const fVector3& p0, const fVector3& p1, float radius, int32_t& shapeClass) const
{
    const float r = radius / m_voxelSize;
    const fCapsule capsule{fVector3(p0[0] / m_voxelSize, p0[1] / m_voxelSize, p0[2] / m_voxelSize),
                           fVector3(p1[0] / m_voxelSize, p1[1] / m_voxelSize, p1[2] / m_voxelSize), r};
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
    {
        // The ends may come in either order, so each axis sorts them before padding.
        const double a = capsule.start[k], b = capsule.end[k];
        lo[k] = (a < b ? a : b) - r - 0.5;
        hi[k] = (a < b ? b : a) + r + 0.5;
    }
    return CoarseShapeTest(*this, lo, hi, capsule, VoxelCoarseCapsuleDescent, shapeClass);
}

bool VoxelGrid::HasDetailInRegion(const VoxelBox& region) const
{
    bool found = false;
    ForEachBlockIn(region, [&](const VoxelOctreeNode* root, const int32_t o[3]) {
        // The callback returns nothing and so cannot end the walk; once found is set, the short
        // circuit spares the remaining blocks their descent.
        found = found || DetailBelow(root, o, region);
    });
    return found;
}
} // namespace Game::Terrain
