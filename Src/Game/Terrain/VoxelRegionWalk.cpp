// The recursive region walks under the gathers (cells, edge crossings, transition faces and face
// edge crossings), and the coarse sphere and capsule classifiers. Walks visit octants in order 0
// to 7 and keep only sub-tuples with a stored entry, so they cost in proportion to the surface.
#include "Src/Game/Terrain/VoxelRegionWalk.h"

#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelCellTuple.h"
#include "kestro/src/core/kestromath/fShapes.h"

namespace Game::Terrain
{
namespace
{
template <typename Tuple>
void TupleMid(const Tuple& t, int32_t mid[3])
{
    for (int a = 0; a < 3; ++a)
        mid[a] = t.box.min[a] + int32_t(t.size >> 1);
}

// lo/hi bits per axis (bit 2 x, bit 1 y, bit 0 z).
uint32_t AxisBits(bool x, bool y, bool z) { return (x ? 4u : 0u) | (y ? 2u : 0u) | (z ? 1u : 0u); }

// The octant box [min, mid] or [mid, max] per axis against the face's one-voxel slab, with both
// comparisons strict.
bool OctantMeetsFaceSlab(const VoxelBox& octant, const VoxelFaceRecord& face)
{
    int32_t far[3];
    VoxelFaceRecord::SlabFarCorner(face, far);
    for (int a = 0; a < 3; ++a)
        if (!(octant.min[a] < far[a] && face.origin[a] < octant.max[a]))
            return false;
    return true;
}

// The face-touch test of the edge gathers: inclusive on the face's in-plane axes at the box's max
// side; on the normal axis the plane must lie in the octant's half-open extent.
bool OctantTouchesFace(const VoxelBox& octant, const VoxelFaceRecord& face)
{
    const int n = VoxelFaceRecord::NormalAxis(face.axis);
    const int w = VoxelFaceRecord::WidthAxis(face.axis), h = VoxelFaceRecord::HeightAxis(face.axis);
    const int64_t plane = face.origin[n];
    if (!(octant.min[n] <= plane && plane < octant.max[n]))
        return false;
    return octant.min[w] <= int64_t(face.origin[w]) + face.width && face.origin[w] <= octant.max[w] &&
           octant.min[h] <= int64_t(face.origin[h]) + face.height && face.origin[h] <= octant.max[h];
}

fOBB VoxelCentredOctantBox(const VoxelBox& b)
{
    return fOBB{fVector3((float(b.min[0]) + float(b.max[0]) - 1.0f) * 0.5f, (float(b.min[1]) + float(b.max[1]) - 1.0f) * 0.5f,
                         (float(b.min[2]) + float(b.max[2]) - 1.0f) * 0.5f),
                fRotation::Identity(),
                fVector3(float(b.max[0] - b.min[0]) * 0.5f, float(b.max[1] - b.min[1]) * 0.5f,
                         float(b.max[2] - b.min[2]) * 0.5f)};
}

template <typename Shape, typename Test>
bool CoarseDescent(int32_t& shapeClass, const VoxelOctreeNode* node, const VoxelBox& box, const Shape& shape, Test test)
{
    int32_t c = node->fill == 1 ? -1 : 1;
    bool touched = false;
    VoxelBox octants[8];
    VoxelBox::AllOctants(box, octants);
    for (int i = 0; i < 8; ++i)
    {
        if (!test(shape, VoxelCentredOctantBox(octants[i])))
            continue;
        if (node->size == 2)
        {
            touched = true;
            if (node->leaf[i])
            {
                shapeClass = 0;
                return true;
            }
            continue;
        }
        if (const VoxelOctreeNode* child = node->child[i])
        {
            int32_t childClass = -1;
            if (CoarseDescent(childClass, child, octants[i], shape, test))
            {
                if (!touched)
                    c = childClass;
                else if (c != childClass)
                    c = 0;
            }
        }
        touched = true;
        if (c == 0)
        {
            shapeClass = 0;
            return true;
        }
    }
    shapeClass = c;
    return touched;
}

// Visits, in octant order, the sub-tuples of t in the octants set in mask that have a stored entry.
template <typename Visit>
void WalkCellOctants(const VoxelCellCornerTable& table, const VoxelCellTuple& t, const int32_t mid[3], uint8_t mask,
                     bool leaves, Visit&& visit)
{
    for (int i = 0; i < 8; ++i)
    {
        if (!(mask & (1u << i)))
            continue;
        VoxelCellTuple sub;
        if (!VoxelCellTuple::MakeSubTuple(table, t, mid, i, leaves, sub))
            continue;
        visit(sub);
    }
}

// Visits, in octant order, the sub-tuples of t whose octant passes meets against the face and
// that have a stored entry.
template <typename Meets, typename Visit>
void WalkFaceOctants(const VoxelCellCornerTable& table, const VoxelFaceTuple& t, const VoxelFaceRecord& face,
                     Meets&& meets, Visit&& visit)
{
    int32_t mid[3];
    TupleMid(t, mid);
    for (int i = 0; i < 8; ++i)
    {
        if (!meets(VoxelBox::OctantFromCentre(t.box.min, mid, t.box.max, i), face))
            continue;
        VoxelFaceTuple sub;
        if (!VoxelFaceTuple::MakeSubTuple(table, t, face, mid, i, false, sub))
            continue;
        visit(sub);
    }
}
} // namespace

void VoxelRegionWalkCells(const VoxelCellCornerTable& table, const VoxelCellTuple& t, const VoxelBox& region,
                          uint32_t a, VoxelRecordBuffer<VoxelCellRecord>& out)
{
    int32_t mid[3];
    TupleMid(t, mid);
    const uint32_t lo = AxisBits(region.min[0] < mid[0], region.min[1] < mid[1], region.min[2] < mid[2]);
    const uint32_t hi = AxisBits(mid[0] < region.max[0], mid[1] < region.max[1], mid[2] < region.max[2]);
    const uint8_t mask = VoxelOctantOverlapMask(lo, hi);
    const uint32_t half = t.size >> 1;
    WalkCellOctants(table, t, mid, mask, half == 1, [&](const VoxelCellTuple& sub) {
        if (half == a)
            VoxelEmitCell(out, sub, a);
        else
            VoxelRegionWalkCells(table, sub, region, a, out);
    });
}

void VoxelRegionWalkEdgeCrossings(const VoxelCellCornerTable& table, const VoxelCellTuple& t, const VoxelBox& region,
                                  uint32_t a, VoxelRecordBuffer<VoxelEdgeCrossing>& out)
{
    int32_t mid[3];
    TupleMid(t, mid);
    const uint32_t lo = AxisBits(region.min[0] <= mid[0], region.min[1] <= mid[1], region.min[2] <= mid[2]);
    const uint32_t hi = AxisBits(mid[0] < region.max[0], mid[1] < region.max[1], mid[2] < region.max[2]);
    const uint8_t mask = VoxelOctantOverlapMask(lo, hi);
    const uint32_t half = t.size >> 1;
    WalkCellOctants(table, t, mid, mask, false, [&](const VoxelCellTuple& sub) {
        if (half == a)
            VoxelEmitEdgeCrossings(out, sub, region, a);
        else
            VoxelRegionWalkEdgeCrossings(table, sub, region, a, out);
    });
}

void VoxelRegionWalkTransitionFaces(const VoxelCellCornerTable& table, const VoxelFaceTuple& t,
                                    const VoxelFaceRecord& face, uint32_t a,
                                    VoxelRecordBuffer<VoxelTransitionCellRecord>& out)
{
    const uint32_t half = t.size >> 1;
    WalkFaceOctants(table, t, face, OctantMeetsFaceSlab, [&](const VoxelFaceTuple& sub) {
        if (half == a)
            VoxelEmitTransitionCell(out, table, sub, face);
        else
            VoxelRegionWalkTransitionFaces(table, sub, face, a, out);
    });
}

void VoxelRegionWalkFaceEdgeCrossings(const VoxelCellCornerTable& table, const VoxelFaceTuple& t,
                                      const VoxelFaceRecord& face, uint32_t a, uint32_t side,
                                      VoxelRecordBuffer<VoxelEdgeCrossing>& out)
{
    const uint32_t half = t.size >> 1;
    WalkFaceOctants(table, t, face, OctantTouchesFace, [&](const VoxelFaceTuple& sub) {
        if (half == a)
            VoxelEmitFaceEdgeCrossings(out, sub, face, a, side);
        else
            VoxelRegionWalkFaceEdgeCrossings(table, sub, face, a, side, out);
    });
}

bool VoxelCoarseSphereDescent(int32_t& shapeClass, const VoxelOctreeNode* node, const VoxelBox& box, const fSphere& sphere)
{
    return CoarseDescent(shapeClass, node, box, sphere,
                         [](const fSphere& s, const fOBB& b) { return fSphere::IntersectsOBB(s, b); });
}

bool VoxelCoarseCapsuleDescent(int32_t& shapeClass, const VoxelOctreeNode* node, const VoxelBox& box,
                               const fCapsule& capsule)
{
    return CoarseDescent(shapeClass, node, box, capsule,
                         [](const fCapsule& c, const fOBB& b) { return fCapsule::IntersectsOBB(c, b); });
}
} // namespace Game::Terrain
