// Ray and capsule walks over the cell tuples: the broad phase of the exact queries. A tuple is
// entered only when the shape meets its closed box, so a query costs in proportion to the stored
// cells along the shape; cells reach the narrow phase in batches of 256.
#include "Src/Game/Terrain/VoxelCellTuple.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"

#include "kestro/src/core/kestromath/fShapes.h"

namespace Game::Terrain
{
namespace
{
// In voxel units. Ray boxes grow by this on every side, at the block level and at the octant level
// alike, to absorb small rounding in the slab test when a ray grazes a face.
constexpr float kRayBoxMargin = 0.0001f;

void ShapeWalkMid(const VoxelCellTuple& t, int32_t mid[3])
{
    for (int k = 0; k < 3; ++k)
        mid[k] = t.box.min[k] + int32_t(t.size >> 1);
}

// Octant i's closed half box: [min, mid] or [mid, max] per axis.
void ShapeWalkHalfBox(const VoxelCellTuple& t, const int32_t mid[3], int i, float lo[3], float hi[3])
{
    // x takes the high bit and z the low one: i = 5 gives (1, 0, 1), the upper half in x and z and
    // the lower in y. MakeSubTuple receives the same i, so both must number octants alike.
    const int bits[3] = {(i >> 2) & 1, (i >> 1) & 1, i & 1};
    for (int k = 0; k < 3; ++k)
    {
        lo[k] = float(bits[k] ? mid[k] : t.box.min[k]);
        hi[k] = float(bits[k] ? t.box.max[k] : mid[k]);
    }
}

fOBB AxisAlignedBox(const float lo[3], const float hi[3])
{
    fOBB box;
    box.centre = fVector3((lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f);
    box.axes = fRotation::Identity();
    box.halfExtents = fVector3((hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f);
    return box;
}

// Walks the top tuples of the region's block lattice that pass the block test.
template <typename BlockTest, typename Walk>
uint32_t WalkBlockLattice(const VoxelGrid& grid, VoxelRecordConsumer<VoxelCellRecord>& consumer, const VoxelBox& region,
                          BlockTest&& test, Walk&& walk)
{
    const VoxelBox& b = grid.Bounds();
    // The walks passed in dereference the corner table, so a grid without one has to end here. The
    // region only selects top tuples; the walks do not clip single cells to it.
    if (region.IsEmpty() || !grid.CornerTable())
        return 0;
    VoxelReadView view(grid, b);
    VoxelRecordBuffer<VoxelCellRecord> buffer(&consumer, 1);
    const uint32_t counts[3] = {grid.BlockCountX(), grid.BlockCountY(), grid.BlockCountZ()};
    int32_t lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
    {
        // Tuple X holds the cells with min corners from b.min + X * edge - 1, hence the + 1. With
        // b.min 0, edge 16 and region [15, 40) this gives f = 16 >> 4 = 1 and t = 40 >> 4 = 2, the
        // tuples from 15 and from 31. The sums are 64-bit so that extreme regions cannot overflow.
        int64_t f = (int64_t(region.min[k]) + 1 - b.min[k]) >> grid.BlockShift();
        int64_t t = (int64_t(region.max[k]) - b.min[k]) >> grid.BlockShift();
        f = f < 0 ? 0 : f;
        // The upper limit is counts[k] itself, not counts[k] - 1: the cells that start on the last
        // voxel layer belong to one more lattice point than there are blocks.
        t = t > int64_t(counts[k]) ? int64_t(counts[k]) : t;
        if (f > t)
            return 0;
        lo[k] = int32_t(f);
        hi[k] = int32_t(t);
    }
    const float edge = float(grid.BlockEdge());
    for (int32_t z = lo[2]; z <= hi[2]; ++z)
        for (int32_t y = lo[1]; y <= hi[1]; ++y)
            for (int32_t x = lo[0]; x <= hi[0]; ++x)
            {
                const int32_t X[3] = {x, y, z};
                float blo[3], bhi[3];
                for (int k = 0; k < 3; ++k)
                {
                    blo[k] = float(int64_t(b.min[k]) + int64_t(X[k]) * grid.BlockEdge() - 1);
                    bhi[k] = blo[k] + edge;
                }
                if (!test(blo, bhi))
                    continue;
                VoxelCellTuple t;
                view.MakeTopTuple(X, 1, t);
                bool any = false;
                for (void* n : t.nodes)
                    any |= n != nullptr;
                if (any)
                    walk(t, buffer);
            }
    // Hands on the cells still waiting in a part-filled batch, so it has to follow the last walk.
    return buffer.Flush();
}
} // namespace

VoxelRaySegment VoxelRaySegment::Make(const float origin[3], const float delta[3])
{
    VoxelRaySegment r;
    for (int k = 0; k < 3; ++k)
    {
        r.origin[k] = origin[k];
        r.delta[k] = delta[k];
        float d = delta[k];
        // Keeps the inverse finite, at most about 1e6 in size, so HitsBox never multiplies 0 by
        // infinity when the origin lies on a box plane. Only the inverse uses the clamped value;
        // delta stays as given.
        if (!(d >= 1e-6f || d <= -1e-6f))
            d = d < 0.0f ? -1e-6f : 1e-6f;
        r.inverse[k] = 1.0f / d;
    }
    return r;
}

bool VoxelRaySegment::HitsBox(const float lo[3], const float hi[3]) const
{
    // Slab test over the segment origin + t * delta: enter starts at 0, which rules out boxes
    // behind the origin, and the final test against 1 rules out those past the end. From x = 0
    // with delta 4, the slab [2, 3] gives enter 0.5 and exit 0.75, a hit; with delta 1 enter is 2,
    // a miss.
    float enter = 0.0f, exit = 3.4028235e38f;
    for (int k = 0; k < 3; ++k)
    {
        float t0 = (lo[k] - origin[k]) * inverse[k], t1 = (hi[k] - origin[k]) * inverse[k];
        if (t0 > t1)
        {
            const float s = t0;
            t0 = t1;
            t1 = s;
        }
        enter = t0 > enter ? t0 : enter;
        exit = t1 < exit ? t1 : exit;
    }
    return enter <= exit && enter <= 1.0f;
}

// Cells come out in octant order, not by distance along the ray, so a consumer cannot take the
// first as the nearest. The size a must be a power of two below t.size, or the halving never lands
// on it.
void VoxelCellTuple::WalkAlongRay(const VoxelCellCornerTable& table, const VoxelCellTuple& t, const VoxelRaySegment& ray,
                                  uint32_t a, VoxelRecordBuffer<VoxelCellRecord>& out)
{
    int32_t mid[3];
    ShapeWalkMid(t, mid);
    const uint32_t half = t.size >> 1;
    for (int i = 0; i < 8; ++i)
    {
        float lo[3], hi[3];
        ShapeWalkHalfBox(t, mid, i, lo, hi);
        for (int k = 0; k < 3; ++k)
        {
            lo[k] -= kRayBoxMargin;
            hi[k] += kRayBoxMargin;
        }
        // The box test comes first so that octants off the ray cost no node lookups.
        if (!ray.HitsBox(lo, hi))
            continue;
        VoxelCellTuple sub;
        if (!MakeSubTuple(table, t, mid, i, t.size == 2, sub))
            continue;
        if (half == a)
            VoxelEmitCell(out, sub, a);
        else
            WalkAlongRay(table, sub, ray, a, out);
    }
}

void VoxelCellTuple::WalkAlongCapsule(const VoxelCellCornerTable& table, const VoxelCellTuple& t, const fCapsule& capsule,
                                      uint32_t a, VoxelRecordBuffer<VoxelCellRecord>& out)
{
    int32_t mid[3];
    ShapeWalkMid(t, mid);
    const uint32_t half = t.size >> 1;
    for (int i = 0; i < 8; ++i)
    {
        float lo[3], hi[3];
        ShapeWalkHalfBox(t, mid, i, lo, hi);
        // Neighbouring half boxes share their mid plane, so a capsule touching it enters both. No
        // cell is emitted twice, as each octant leads to different cells.
        if (!fCapsule::IntersectsOBB(capsule, AxisAlignedBox(lo, hi)))
            continue;
        VoxelCellTuple sub;
        if (!MakeSubTuple(table, t, mid, i, t.size == 2, sub))
            continue;
        if (half == a)
            VoxelEmitCell(out, sub, a);
        else
            WalkAlongCapsule(table, sub, capsule, a, out);
    }
}

uint32_t VoxelGrid::CollectCellsAlongRay(VoxelRecordConsumer<VoxelCellRecord>& consumer, const VoxelBox& region,
                                         const fVector3& origin, const fVector3& direction, float length) const
{
    // Positions and lengths become voxel units here. With voxel size 0.5, length 10 and direction
    // (1, 0, 0), L is 20 and d is (20, 0, 0).
    const float inv = 1.0f / m_voxelSize, L = length * inv;
    const float o[3] = {origin.X() * inv, origin.Y() * inv, origin.Z() * inv};
    const float d[3] = {direction.X() * L, direction.Y() * L, direction.Z() * L};
    // x - x is 0 for finite x and NaN for infinity or NaN. This has to run before Make, whose
    // clamp would turn a NaN component into 1e-6.
    for (int k = 0; k < 3; ++k)
        if (!(o[k] - o[k] == 0.0f) || !(d[k] - d[k] == 0.0f))
            return 0;  // a non-finite shape meets nothing
    const VoxelRaySegment ray = VoxelRaySegment::Make(o, d);
    return WalkBlockLattice(
        *this, consumer, region,
        [&](const float lo[3], const float hi[3]) {
            // The same margin as in WalkAlongRay; a smaller one here could reject a block whose
            // octants would pass.
            const float glo[3] = {lo[0] - kRayBoxMargin, lo[1] - kRayBoxMargin, lo[2] - kRayBoxMargin};
            const float ghi[3] = {hi[0] + kRayBoxMargin, hi[1] + kRayBoxMargin, hi[2] + kRayBoxMargin};
            return ray.HitsBox(glo, ghi);
        },
        [&](const VoxelCellTuple& t, VoxelRecordBuffer<VoxelCellRecord>& buffer) {
            VoxelCellTuple::WalkAlongRay(*m_cornerTable, t, ray, 1, buffer);
        });
}

uint32_t VoxelGrid::CollectCellsAlongCapsule(VoxelRecordConsumer<VoxelCellRecord>& consumer, const VoxelBox& region,
                                             const fCapsule& capsule) const
{
    // The capsule is compared with boxes in voxel coordinates and is not scaled here, so it must
    // already be in voxel units, unlike the ray's arguments.
    return WalkBlockLattice(
        *this, consumer, region,
        [&](const float lo[3], const float hi[3]) { return fCapsule::IntersectsOBB(capsule, AxisAlignedBox(lo, hi)); },
        [&](const VoxelCellTuple& t, VoxelRecordBuffer<VoxelCellRecord>& buffer) {
            VoxelCellTuple::WalkAlongCapsule(*m_cornerTable, t, capsule, 1, buffer);
        });
}
} // namespace Game::Terrain
